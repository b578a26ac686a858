// Runs in every window but "main": passes the host's broadcast events on to "main", tagged with this window's label,
// and says when it listens (with the page's inner width).
const bridge = window.__TOLV_BRIDGE__;
const label = bridge.label;
for (const event of ["settings_changed", "recent_documents_changed"]) {
  await bridge.listen(event, (e) => bridge.emitTo("main", "e2e_relay", { label, event, payload: e.payload }));
}
await bridge.emitTo("main", "e2e_relay", { label, event: "ready", payload: window.innerWidth });
