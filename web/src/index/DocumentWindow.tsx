// Stands in for the document window until it is built: it names its view.
export function DocumentWindow() {
  return (
    <main className="view-placeholder" data-placeholder="document">
      <h1>Document window</h1>
    </main>
  );
}
