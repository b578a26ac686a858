#pragma once
// The page side of the bridge, injected at document start into the top frame of every view. It defines two frozen
// globals: __TOLV_BRIDGE__ for the front end and __TOLV_BRIDGE_INTERNAL__, whose dispatch() the host calls to
// deliver events. Listeners live in the page; the host only delivers.
#include <string>
#include <string_view>

#include "support/text.hpp"

namespace tolv::shell {

inline constexpr std::string_view kBridgeScriptTemplate = R"JS((() => {
  "use strict";
  if (window.__TOLV_BRIDGE__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolv;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const LABEL = __TOLV_LABEL__;
  const handlers = new Map();
  let nextId = 1;
  async function invoke(cmd, args) {
    const answer = parse(await post(stringify({ cmd: String(cmd), args: args === undefined ? {} : args })));
    if (answer.ok) return answer.value;
    throw answer.error;
  }
  async function listen(event, handler) {
    const id = nextId++;
    handlers.set(id, { event: String(event), handler });
    return async () => { handlers.delete(id); };
  }
  const emit = (event, payload) => invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload });
  const emitTo = (target, event, payload) =>
    invoke("plugin:event|emit_to", { target, event, payload: payload === undefined ? null : payload });
  const internal = Object.freeze({
    dispatch(text) {
      const message = parse(text);
      let taken = false;
      for (const [id, entry] of Array.from(handlers)) {
        if (entry.event !== message.event) continue;
        taken = true;
        try { entry.handler({ event: message.event, id, payload: message.payload }); } catch (error) { console.error(error); }
      }
      return taken;
    },
  });
  const define = (name, value) => Object.defineProperty(window, name, { value, writable: false, configurable: false, enumerable: false });
  define("__TOLV_BRIDGE_INTERNAL__", internal);
  define("__TOLV_BRIDGE__", Object.freeze({ version: 1, label: LABEL, invoke, listen, emit, emitTo }));
})();
)JS";

inline std::string bridge_script(std::string_view label) {
  std::string script(kBridgeScriptTemplate);
  static constexpr std::string_view kPlaceholder = "__TOLV_LABEL__";
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), text::json_quote(label));
  return script;
}

// Called by the host with the event message as the argument `m`.
inline constexpr std::string_view kDispatchFunction =
    "return window.__TOLV_BRIDGE_INTERNAL__ ? window.__TOLV_BRIDGE_INTERNAL__.dispatch(m) : false;";

}  // namespace tolv::shell
