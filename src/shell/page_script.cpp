#include "shell/page_script.h"

namespace tavrin::shell {

namespace {

// invoke posts {cmd, args} with the arguments as JSON text and settles with the envelope's value,
// or rejects with its error text itself. Event deliveries carry the payload as JSON text, parsed
// here, so nothing the program raises is ever read as script. Events nobody listens to are dropped.
constexpr std::string_view Script = R"js((() => {
  'use strict';
  if (window.__TAVRIN_BRIDGE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tavrin;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();

  async function invoke(cmd, args) {
    const text = await post({ cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) });
    const envelope = JSON.parse(text);
    if (envelope.ok) return envelope.value;
    throw envelope.error;
  }

  function listen(event, callback) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = { callback };
    set.add(entry);
    return () => set.delete(entry);
  }

  function dispatch(name, payloadText) {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (error) {
      console.error('event ' + name + ' carried no JSON', error);
      return;
    }
    for (const entry of [...set]) {
      try {
        entry.callback(payload);
      } catch (error) {
        console.error('listener of ' + name + ' failed', error);
      }
    }
  }

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-tavrin-drag-region]')) return;
    const cmd = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, { label: 'main' }).catch((error) => console.error(cmd, error));
  }, true);

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__TAVRIN_BRIDGE__', { ...fixed, value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__TAVRIN_EVENTS__', { ...fixed, value: Object.freeze({ dispatch }) });
})();
)js";

}  // namespace

std::string_view page_script() { return Script; }

}  // namespace tavrin::shell
