// Runs in "main" until its web process is killed from outside, and again once the window has loaded its page anew.
const bridge = window.__TOLV_BRIDGE__;
if (lostPages === 0) {
  window.webkit.messageHandlers.e2e.postMessage("READY");
  await new Promise((r) => setTimeout(r, 30000));
  return { lostPages };
}
await new Promise((r) => setTimeout(r, 500));
return {
  lostPages,
  href: location.href,
  dataView: document.documentElement.getAttribute("data-view"),
  placeholder: document.querySelector("[data-window]")?.getAttribute("data-window") ??
    document.querySelector("[data-placeholder]")?.getAttribute("data-placeholder") ?? null,
  windows: await bridge.invoke("plugin:window|get_all_windows"),
};
