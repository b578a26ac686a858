// The recent documents panel: one row per document, the current one marked, each with its own remove button.
import { forwardRef } from "react";
import { FileText, X } from "lucide-react";
import { useMessages } from "../../index/messages/catalogue";
import type { RecentDocument } from "../../index/native/records";
import { recentDisplayFolder, recentDisplayTitle } from "./panelRules";
import "./panels.css";

export interface RecentSidebarProps {
  documents: RecentDocument[];
  currentPath: string | null;
  onOpen: (path: string) => void;
  onRemove: (path: string) => void;
}

export const RecentSidebar = forwardRef<HTMLElement, RecentSidebarProps>(function RecentSidebar(
  { documents, currentPath, onOpen, onRemove },
  ref,
) {
  const { t } = useMessages();
  return (
    <aside ref={ref} className="recent-sidebar" aria-label={t("recentDocuments")}>
      <div className="recent-sidebar-header">
        {t("recentDocuments")}
        <span>{documents.length}</span>
      </div>
      {documents.length === 0 ? (
        <div className="recent-empty">{t("recentDocumentsEmpty")}</div>
      ) : (
        <nav className="recent-document-list">
          {documents.map((doc) => {
            const title = recentDisplayTitle(doc);
            const folder = recentDisplayFolder(doc.path);
            return (
              <div className="recent-document-row" key={doc.path}>
                <button
                  type="button"
                  className="recent-document-button"
                  title={doc.path}
                  aria-current={doc.path === currentPath ? "page" : undefined}
                  onClick={() => onOpen(doc.path)}
                >
                  <FileText size={16} aria-hidden="true" />
                  <span className="recent-document-text">
                    <span className="recent-document-title">{title}</span>
                    {folder && <span className="recent-document-path">{folder}</span>}
                  </span>
                </button>
                <button
                  type="button"
                  className="recent-document-remove"
                  aria-label={t("removeRecentDocument", { title })}
                  title={t("remove")}
                  onClick={() => onRemove(doc.path)}
                >
                  <X size={14} aria-hidden="true" />
                </button>
              </div>
            );
          })}
        </nav>
      )}
    </aside>
  );
});
