-- Schema and a few queries
CREATE TABLE IF NOT EXISTS documents (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  title VARCHAR(255) DEFAULT 'Untitled',
  size_bytes BIGINT CHECK (size_bytes >= 0),
  opened_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_documents_opened ON documents (opened_at DESC);

/* Recently opened, with counts */
SELECT d.id, d.title, COUNT(t.id) AS tag_count, MAX(d.opened_at) last_open
FROM documents AS d
LEFT JOIN tags t ON t.document_id = d.id
WHERE d.path LIKE '%.md' AND d.size_bytes BETWEEN 10 AND 1e6
GROUP BY d.id, d.title
HAVING COUNT(t.id) > 0
ORDER BY last_open DESC
LIMIT 20 OFFSET 0;

INSERT INTO documents (path, title) VALUES ('/tmp/a.md', 'It''s a test'), ("/tmp/b.md", NULL);
UPDATE documents SET title = UPPER(title) WHERE id IN (SELECT id FROM documents WHERE title IS NULL);
DELETE FROM documents WHERE opened_at < DATE('now', '-30 days');
