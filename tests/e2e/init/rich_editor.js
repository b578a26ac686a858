// Asks the page for its rich-editor test hook, and switches the performance recorder on.
window.__TOLV_E2E_RICH_EDITOR__ = true;
try {
  localStorage.setItem("tolv:performance", "true");
} catch {
  // No storage for this page: the recorder stays off.
}
