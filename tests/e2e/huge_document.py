"""A generated Markdown document of a given size: sections of headings, paragraphs, lists, a table and a code
block repeated, each numbered, so the text is ordinary Markdown and no two sections are the same."""
import pathlib

SECTION = """## Section {n}

Paragraph {n} with **bold**, *emphasis*, `code` and a [link](https://example.com/{n}). The quick brown fox
jumps over the lazy dog, again and again, until the line wraps at least once on a narrow window.

- item one of {n}
- item two with `inline code`
- [ ] a task

| column | value |
| --- | --- |
| row {n} | {n} |

```python
def section_{n}():
    return {n}
```

"""


def write_huge_document(path, size_bytes):
    """Writes at least `size_bytes` bytes of Markdown to `path` (a whole section over); answers the byte count."""
    path = pathlib.Path(path)
    parts = ["# Huge document\n\n"]
    total = len(parts[0])
    n = 0
    while total < size_bytes:
        n += 1
        block = SECTION.format(n=n)
        parts.append(block)
        total += len(block)
    data = "".join(parts).encode("utf-8")
    path.write_bytes(data)
    return len(data)
