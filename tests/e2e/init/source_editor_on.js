// Asks the page for the source editor's test mount before the page's own scripts run.
window.__TOLV_E2E_HOOKS__ = true;
