// Stands in for the document window until it is built: it names its view, switches its language as the settings
// say, and shows a few of the window's texts in that language.
import { useMessages, type MessageKey } from "./messages/catalogue";
import { useWindowLanguage } from "./messages/windowLanguage";
import { recordMeasure, recordTimestamp } from "./performance";

const SHOWN: MessageKey[] = ["openDocument", "recentDocuments", "fileBrowser", "toc", "codeView", "settings"];

const startup = {
  onStart: () => recordTimestamp("startup-start"),
  onApplied: () => {
    recordTimestamp("startup-complete");
    recordMeasure("startup", "startup-start", "startup-complete");
  },
};

export function DocumentWindow() {
  const { t, language } = useMessages();
  const { loadFailed } = useWindowLanguage("document", startup);
  return (
    <main className="view-placeholder" data-placeholder="document" data-language={language}>
      <h1>{t("appTitle")}</h1>
      <ul>
        {SHOWN.map((key) => (
          <li key={key} data-message={key}>
            {t(key)}
          </li>
        ))}
      </ul>
      {loadFailed && (
        <div className="toast" role="status">
          {t("settingsLoadFailed")}
        </div>
      )}
    </main>
  );
}
