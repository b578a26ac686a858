// Runs in "main": a save reaches every window as "settings_changed", a change of the recent list as
// "recent_documents_changed"; a window opened after the save takes its width; the font list answers.
const bridge = window.__TOLV_BRIDGE__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits for a state; the bound only stops a hung run.
const until = async (test) => {
  for (const end = performance.now() + 120000; !test() && performance.now() < end;) await sleep(50);
};
const relayed = [], own = [], recentOwn = [];
await bridge.listen("e2e_relay", (e) => relayed.push(e.payload));
await bridge.listen("settings_changed", (e) => own.push(e.payload));
await bridge.listen("recent_documents_changed", (e) => recentOwn.push(e.payload));
const out = {};
await bridge.invoke("open_settings_window", { section: "reading" });
await until(() => relayed.some((r) => r.label === "settings" && r.event === "ready"));
out.loaded = await bridge.invoke("load_settings");
out.saved = await bridge.invoke("save_settings", {
  settings: { ...out.loaded, theme: "dark", document_width: " wide ", code_font: "builtin:pretendard" },
});
await until(() => relayed.some((r) => r.event === "settings_changed"));
// The list as the document windows of earlier runs left it; removing a path it does not hold keeps it.
out.recentBefore = await bridge.invoke("load_recent_documents");
out.removed = await bridge.invoke("remove_recent_document", { path: "/nowhere/x.md" });
await until(() => relayed.some((r) => r.event === "recent_documents_changed"));
await bridge.invoke("open_empty_window");
await until(() => relayed.some((r) => r.label.startsWith("untitled_") && r.event === "ready"));
await sleep(300);
try { out.fonts = await bridge.invoke("list_system_fonts"); } catch (e) { out.fontsError = String(e); }
out.reloaded = await bridge.invoke("load_settings");
Object.assign(out, { relayed, own, recentOwn });
return out;
