// Keeps every content-policy violation the page reports, from its first script on.
window.__tolvPolicyViolations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.__tolvPolicyViolations.push(e.violatedDirective + " " + (e.blockedURI || "") + " " + (e.sample || ""));
});
