// Runs in "main": marks the front end ready, waits for a later launch's request, and opens the settings window
// twice.
const bridge = window.__TOLV_BRIDGE__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits for a state; the bound only stops a hung run.
const until = async (test) => {
  for (const end = performance.now() + 120000; !(await test()) && performance.now() < end;) await sleep(50);
};
const windows = () => bridge.invoke("plugin:window|get_all_windows");
const out = { requests: [] };
out.startupPaths = await bridge.invoke("startup_paths");
let resolveFirst;
const first = new Promise((r) => (resolveFirst = r));
await bridge.listen("document_open_requested", (e) => { out.requests.push(e.payload); resolveFirst(); });
window.webkit.messageHandlers.e2e.postMessage("READY");
await Promise.race([first, sleep(120000)]);
// The window opens the request (and has the host forget it); a second request would come meanwhile.
await until(() => document.querySelector(".editor-document-surface h1")?.textContent === "Second");
await sleep(500);
out.queued = await bridge.invoke("take_open_document_requests");
// The handed-over document arrives approved for opening.
out.shown = document.querySelector(".editor-document-surface h1")?.textContent ?? null;
try { out.handedOver = (await bridge.invoke("open_document", { path: out.requests[0].paths[0] })).source; } catch (e) { out.handedOver = "error: " + e; }
await bridge.invoke("open_settings_window", { section: "print" });
await until(async () => (await windows()).includes("settings"));
await bridge.invoke("open_settings_window", { section: "ai" });
await sleep(1000);  // room for a second window, which must not come
out.windows = await windows();

// Page events reach only the addressed window, in the order sent.
const probes = [];
await bridge.listen("probe", (e) => probes.push(e.payload));
await bridge.emitTo("settings", "probe", "to settings");
await bridge.emitTo("main", "probe", { n: 1 });
await bridge.emit("probe", "to all");
await bridge.emitTo("main", "probe", [2, "</script>"]);
await until(() => probes.length >= 3);
await sleep(500);  // room for the one addressed elsewhere, which must not come
out.probes = probes;

// A page without a close listener lets its window go. (The document window's own answer is its flows'.)
await bridge.invoke("plugin:window|close", { label: "settings" });
await until(async () => !(await windows()).includes("settings"));
out.windowsAfterClose = await windows();
return out;
