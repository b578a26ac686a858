// Stands in for the settings window until it is built: it names its view and shows its section names in the
// language its settings say.
import { useMessages, type MessageKey } from "../index/messages/catalogue";
import { useWindowLanguage } from "../index/messages/windowLanguage";

const SECTIONS: MessageKey[] = ["general", "reading", "print", "accountAndAi", "updates"];

export function SettingsWindow() {
  const { t, language } = useMessages();
  const { loadFailed } = useWindowLanguage("settings");
  return (
    <main className="view-placeholder" data-placeholder="settings" data-language={language}>
      <h1>{t("settings")}</h1>
      <ul>
        {SECTIONS.map((key) => (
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
