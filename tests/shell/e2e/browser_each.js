// Runs in the other windows of the browser phase: browse the folder above the remembered one, pass on any change
// event to "main", and say so when set.
const bridge = window.__TOLV_BRIDGE__;
const label = bridge.label;
await bridge.listen("file_browser_changed", (e) => bridge.emitTo("main", "e2e_relay", { label, event: "file_browser_changed", payload: e.payload }));
let root;
try {
  await bridge.invoke("initialize_file_browser_root", {});
  root = (await bridge.invoke("go_file_browser_parent")).path;
} catch (e) { root = "error: " + e; }
await bridge.emitTo("main", "e2e_relay", { label, event: "browser-ready", payload: root });
