// Runs in the main window's page: the scheme, the bridge, the policy and the navigation lock.
const bridge = window.__TOLV_BRIDGE__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits for a state; the bound only stops a hung run.
const until = async (test) => {
  for (const end = performance.now() + 120000; !(await test()) && performance.now() < end;) await sleep(50);
};
const size = () => [window.innerWidth, window.innerHeight];
const sizeIs = (want) => () => size()[0] === want[0] && size()[1] === want[1];
const out = { label: bridge && bridge.label, href: location.href, secure: window.isSecureContext };
const drops = [];
await bridge.listen("tolv://drag-drop", (e) => drops.push(e.payload));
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

// New windows asked for with a real key press, so that the popup blocker does not answer for the shell: a link's
// target, and a script's window.open. Pressed before the untitled windows open: a window of its own that opens
// takes the focus, and the key made for this one then never reaches its page.
const press = (name) => window.webkit.messageHandlers.e2e.postMessage("KEY " + name);
const link = document.createElement("a");
link.href = "https://example.invalid/linked";
link.target = "_blank";
link.textContent = "elsewhere";
document.body.appendChild(link);
link.focus();
press("Return");
await new Promise((r) => setTimeout(r, 500));
link.remove();
// The letter goes to a field of the check's own: a key at the document's body is the editor's, and the editor's
// input queue may hold such a key (one that comes late, or near a click) and type it itself.
const field = document.createElement("input");
document.body.appendChild(field);
field.focus();
out.newWindow = "not asked";
field.addEventListener("keydown", () => {
  out.newWindow = window.open("https://example.invalid/opened") === null ? "refused" : "opened";
}, { once: true });
press("a");
await until(() => out.newWindow !== "not asked");
field.remove();
await sleep(500);  // room for a window, which must not come
out.windowsAfterNewWindow = await bridge.invoke("plugin:window|get_all_windows");
await bridge.invoke("open_empty_window");
await bridge.invoke("open_empty_window");
await until(async () => (await bridge.invoke("plugin:window|get_all_windows")).length >= 3);
out.withUntitled = await bridge.invoke("plugin:window|get_all_windows");

// A message box shows its texts as they are and answers the pressed button's label.
out.messageAnswer = await bridge.invoke("plugin:dialog|message", {
  message: "Delete <b>%s</b> & _notes_.md?", title: "Delete_File", kind: "warning",
  buttons: { OkCancelCustom: ["_Delete", "Keep <i>it</i>"] },
});

out.initialSize = [window.innerWidth, window.innerHeight];
await bridge.invoke("resize_current_document_window_for_width", { documentWidth: "narrow" });
await until(() => window.innerWidth !== out.initialSize[0]);
out.narrowSize = [window.innerWidth, window.innerHeight];

// Sizes and positions past any screen stay on it; the physical form is taken (the screen's scale is 1). Each
// waits for the size the screen allows (a wrong one shows as the check's failure after the bound).
try {
  await bridge.invoke("plugin:window|set_size", { size: { Logical: { width: 1e300, height: 3e9 } } });
  await until(sizeIs([screen.width, screen.height]));
  out.hugeSize = [window.innerWidth, window.innerHeight];
  await bridge.invoke("plugin:window|set_position", { position: { Logical: { x: 1e300, y: -3e9 } } });
  await bridge.invoke("plugin:window|set_size_constraints", { constraints: { minWidth: 3e9, minHeight: 1e300, maxWidth: 1e300 } });
  await bridge.invoke("plugin:window|set_size_constraints", { constraints: { minWidth: 680, minHeight: 420 } });
  await bridge.invoke("plugin:window|set_position", { position: { Physical: { x: 20, y: 30 } } });
  await bridge.invoke("plugin:window|set_size", { size: { Physical: { width: 775, height: 780 } } });
  await until(sizeIs([775, 780]));
  out.physicalSize = [window.innerWidth, window.innerHeight];
} catch (e) {
  out.sizeError = String(e);
}

// Every answer of the scheme carries the policy; a protocol-relative address leaves the program's host.
const policyOf = async (url) => (url ? (await fetch(url)).headers.get("content-security-policy") : "no url");
out.pagePolicy = await policyOf(location.href);
out.scriptPolicy = await policyOf(document.querySelector("script[type=module]")?.src);
out.stylePolicy = await policyOf(document.querySelector("link[rel=stylesheet]")?.href);
out.foreignScript = await new Promise((resolve) => {
  const s = document.createElement("script");
  s.src = "//evil.example/x.js";
  s.onload = () => resolve({ src: s.src, outcome: "ran" });
  s.onerror = () => resolve({ src: s.src, outcome: "refused" });
  setTimeout(() => resolve({ src: s.src, outcome: "no answer" }), 60000);  // only a hung page
  document.head.appendChild(s);
});
out.webgl = !!(document.createElement("canvas").getContext("webgl") || document.createElement("canvas").getContext("webgl2"));
out.mediaDevices = typeof navigator.mediaDevices;

const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
try { out.eval = eval("1 + 1"); } catch (e) { out.eval = "refused: " + e.name; }
window.__inlineRan = false;
const inline = document.createElement("script");
inline.textContent = "window.__inlineRan = true";
document.head.appendChild(inline);
try { await fetch("https://example.invalid/"); out.fetch = "allowed"; } catch (e) { out.fetch = "refused"; }
const before = location.href;
location.href = "https://example.invalid/";
await new Promise((r) => setTimeout(r, 700));
out.inlineRan = window.__inlineRan;
out.violations = violations;
out.afterNavigation = location.href === before ? "stayed" : location.href;
out.drops = drops;
// Read last: under load the boot may still be mounting when this script starts.
out.dataView = document.documentElement.getAttribute("data-view");
const view = document.querySelector("[data-window], [data-placeholder]");
out.placeholder = view?.getAttribute("data-window") ?? view?.getAttribute("data-placeholder") ?? null;
return out;
