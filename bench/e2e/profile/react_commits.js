// Counts, per React commit, the components that rendered (a development aid for the typing profile). Installed
// before the page's scripts as the hook React looks for; only names and counts are kept.
(() => {
  const counts = new Map();
  let commits = 0;
  const nameOf = (fiber) => {
    const t = fiber.type;
    if (!t || typeof t === "string") return null;
    return t.displayName || t.name || (t.render && (t.render.displayName || t.render.name)) || (t.type && (t.type.displayName || t.type.name)) || null;
  };
  const walk = (fiber) => {
    for (let f = fiber; f; f = f.sibling) {
      // PerformedWork: the component's function ran in this commit.
      if ((f.flags & 1) !== 0) {
        const name = nameOf(f);
        if (name) counts.set(name, (counts.get(name) || 0) + 1);
      }
      if (f.child) walk(f.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject(renderer) { this.renderers.set(this.renderers.size + 1, renderer); return this.renderers.size; },
    onCommitFiberRoot(_id, root) { commits++; walk(root.current.child); },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    checkDCE() {},
  };
  window.__reactCommits = {
    reset() { counts.clear(); commits = 0; },
    read() { return { commits, components: Object.fromEntries([...counts].sort((a, b) => b[1] - a[1])) }; },
  };
})();
try {
  localStorage.setItem("tolv:performance", "true");
} catch {
  // No storage for this page.
}
