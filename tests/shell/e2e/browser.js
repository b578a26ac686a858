// Runs in "main": its document's folder becomes its file browser's root; a file made by another process is
// announced to this window; an untitled window browsing the folder above hears nothing of it.
const bridge = window.__TOLV_BRIDGE__;
const out = { changed: [], relayed: [] };
const doc = (await bridge.invoke("startup_paths"))[0];
await bridge.invoke("open_document", { path: doc });
let changed;
const first = new Promise((r) => (changed = r));
await bridge.listen("file_browser_changed", (e) => { out.changed.push(e.payload); changed(); });
let otherReady;
const ready = new Promise((r) => (otherReady = r));
await bridge.listen("e2e_relay", (e) => {
  if (e.payload.event === "browser-ready") otherReady(e.payload.payload);
  else out.relayed.push(e.payload);
});
try { out.root = await bridge.invoke("initialize_file_browser_root", { activeDocumentPath: doc }); } catch (e) { out.root = "error: " + e; }
await bridge.invoke("open_empty_window");
out.otherRoot = await Promise.race([ready, new Promise((r) => setTimeout(() => r("no answer"), 20000))]);
window.webkit.messageHandlers.e2e.postMessage("READY");
await Promise.race([first, new Promise((r) => setTimeout(r, 10000))]);
await new Promise((r) => setTimeout(r, 1000));
out.refreshed = (await bridge.invoke("refresh_file_browser_directory", { directoryId: out.root.id })).entries.map((e) => e.name);
const created = await bridge.invoke("create_file_browser_markdown", { directoryId: out.root.id });
out.created = created.entry.name;
try { out.createdOpens = (await bridge.invoke("open_document", { path: created.entry.path })).source === ""; } catch (e) { out.createdOpens = "error: " + e; }
try { await bridge.invoke("list_file_browser_directory", { entryId: out.root.id }); } catch (e) { out.wrongId = e; }
return out;
