// Stands in for the settings window until it is built: it names its view.
export function SettingsWindow() {
  return (
    <main className="view-placeholder" data-placeholder="settings">
      <h1>Settings window</h1>
    </main>
  );
}
