// Runs in the main window's page: a document picked in the real dialog opens; a cancelled dialog approves nothing;
// the clipboard answers in the real program.
const bridge = window.__TOLV_BRIDGE__;
const out = {};
const attempt = async (f) => { try { return await f(); } catch (e) { return "error: " + e; } };
out.picked = await attempt(() => bridge.invoke("pick_markdown_file"));
out.opened = await attempt(async () => (await bridge.invoke("open_document", { path: out.picked })).source);
const never = String(out.picked).replace(/[^/]*$/, "never.md");
out.cancelled = await attempt(() => bridge.invoke("pick_markdown_file"));
out.afterCancel = await attempt(() => bridge.invoke("open_document", { path: never }));
out.saveCancelled = await attempt(() => bridge.invoke("pick_save_path", { defaultPath: never }));
out.saveAfterCancel = await attempt(() => bridge.invoke("save_document", {
  request: { path: never, source: "x", line_ending: "LF", encoding: "Utf8" },
}));
out.clipboardWrite = await attempt(() => bridge.invoke("write_clipboard_content", {
  content: { text: "e2e text", html: "<b>e2e</b>", image: null },
}));
out.clipboard = await attempt(() => bridge.invoke("read_clipboard_content"));
return out;
