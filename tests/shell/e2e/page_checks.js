// Runs in the main window's page: the scheme, the bridge, the policy and the navigation lock.
const bridge = window.__TOLV_BRIDGE__;
const out = { label: bridge && bridge.label, href: location.href, secure: window.isSecureContext };
const drops = [];
await bridge.listen("tolv://drag-drop", (e) => drops.push(e.payload));
out.dataView = document.documentElement.getAttribute("data-view");
out.bridgeFrozen = Object.isFrozen(bridge);
try { out.startupPaths = await bridge.invoke("startup_paths"); } catch (e) { out.startupPathsError = String(e); }
// The start-up document opens with its text; its neighbour, never given, is refused.
const doc = (out.startupPaths || [])[0] || "";
try { out.opened = (await bridge.invoke("open_document", { path: doc })).source; } catch (e) { out.opened = "error: " + e; }
try { out.reloaded = (await bridge.invoke("stat_document", { path: doc })).exists; } catch (e) { out.reloaded = "error: " + e; }
const neighbour = doc.replace(/[^/]*$/, "second doc.md");
try { await bridge.invoke("open_document", { path: neighbour }); out.neighbour = "opened"; } catch (e) { out.neighbour = e; }
try { out.unknownCommand = await bridge.invoke("no_such_command"); } catch (e) { out.unknownCommand = e; }
try { out.rawMessage = await window.webkit.messageHandlers.tolv.postMessage({ cmd: "startup_paths" }); } catch (e) { out.rawMessage = String(e); }
try { await bridge.invoke("plugin:dialog|open", {}); } catch (e) { out.aclRefusal = e; }
try { await bridge.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }); } catch (e) { out.openerRefusal = e; }
try { out.windows = await bridge.invoke("plugin:window|get_all_windows"); } catch (e) { out.windowsError = String(e); }

await bridge.invoke("open_empty_window");
await bridge.invoke("open_empty_window");
await new Promise((r) => setTimeout(r, 500));
out.withUntitled = await bridge.invoke("plugin:window|get_all_windows");

// A message box shows its texts as they are and answers the pressed button's label.
out.messageAnswer = await bridge.invoke("plugin:dialog|message", {
  message: "Delete <b>%s</b> & _notes_.md?", title: "Delete_File", kind: "warning",
  buttons: { OkCancelCustom: ["_Delete", "Keep <i>it</i>"] },
});

out.initialSize = [window.innerWidth, window.innerHeight];
await bridge.invoke("resize_current_document_window_for_width", { documentWidth: "narrow" });
await new Promise((r) => setTimeout(r, 500));
out.narrowSize = [window.innerWidth, window.innerHeight];

const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
try { out.eval = eval("1 + 1"); } catch (e) { out.eval = "refused: " + e.name; }
window.__inlineRan = false;
const inline = document.createElement("script");
inline.textContent = "window.__inlineRan = true";
document.head.appendChild(inline);
try { await fetch("https://example.invalid/"); out.fetch = "allowed"; } catch (e) { out.fetch = "refused"; }
out.newWindow = window.open("https://example.invalid/") === null ? "refused" : "opened";
const before = location.href;
location.href = "https://example.invalid/";
await new Promise((r) => setTimeout(r, 700));
out.inlineRan = window.__inlineRan;
out.violations = violations;
out.afterNavigation = location.href === before ? "stayed" : location.href;
out.drops = drops;
out.placeholder = document.querySelector("[data-placeholder]")?.getAttribute("data-placeholder") ?? null;
return out;
