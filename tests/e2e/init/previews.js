// Asks the page for its preview-finishing test hook, and keeps every policy violation the page reports.
window.__TOLV_E2E_PREVIEWS__ = true;
window.__tolvPolicyViolations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.__tolvPolicyViolations.push(e.violatedDirective + " " + (e.blockedURI || "") + " " + (e.sample || ""));
});
