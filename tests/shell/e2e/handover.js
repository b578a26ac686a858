// Runs in "main": marks the front end ready, waits for a later launch's request, and opens the settings window
// twice.
const bridge = window.__TOLV_BRIDGE__;
const out = { requests: [] };
out.startupPaths = await bridge.invoke("startup_paths");
let resolveFirst;
const first = new Promise((r) => (resolveFirst = r));
await bridge.listen("document_open_requested", (e) => { out.requests.push(e.payload); resolveFirst(); });
window.webkit.messageHandlers.e2e.postMessage("READY");
await Promise.race([first, new Promise((r) => setTimeout(r, 20000))]);
await new Promise((r) => setTimeout(r, 500));
out.queued = await bridge.invoke("take_open_document_requests");
// The handed-over document arrives approved for opening.
out.shown = document.querySelector(".editor-document-surface h1")?.textContent ?? null;
try { out.handedOver = (await bridge.invoke("open_document", { path: out.requests[0].paths[0] })).source; } catch (e) { out.handedOver = "error: " + e; }
await bridge.invoke("open_settings_window", { section: "print" });
await new Promise((r) => setTimeout(r, 300));
await bridge.invoke("open_settings_window", { section: "ai" });
await new Promise((r) => setTimeout(r, 1000));
out.windows = await bridge.invoke("plugin:window|get_all_windows");

// Page events reach only the addressed window, in the order sent.
const probes = [];
await bridge.listen("probe", (e) => probes.push(e.payload));
await bridge.emitTo("settings", "probe", "to settings");
await bridge.emitTo("main", "probe", { n: 1 });
await bridge.emit("probe", "to all");
await bridge.emitTo("main", "probe", [2, "</script>"]);
await new Promise((r) => setTimeout(r, 500));
out.probes = probes;

// A page without a close listener lets its window go. (The document window's own answer is its flows'.)
await bridge.invoke("plugin:window|close", { label: "settings" });
await new Promise((r) => setTimeout(r, 1000));
out.windowsAfterClose = await bridge.invoke("plugin:window|get_all_windows");
return out;
