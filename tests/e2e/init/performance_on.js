// Switches the page's performance recorder on before the page's own scripts run, as a developer would.
try {
  localStorage.setItem("tolv:performance", "true");
} catch {
  // No storage for this page: the recorder stays off.
}
