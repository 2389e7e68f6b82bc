// The page's side of the host, run as a user script at document start:
// window.__vc.invoke(name, args) answers with the command's JSON value or
// rejects with its text; listen(event, handler) gives back a promise of the
// function that stops it, as unlisten(event, id) does. The host delivers
// events by calling window.__vc.dispatch with the name and the payload's JSON
// text as arguments, so no script is ever built from data.
#pragma once

#include <string_view>

namespace vc::host {

// The script message handler the shim posts to.
inline constexpr std::string_view kMessageHandler = "vc";

inline constexpr std::string_view kPageShim = R"js((() => {
  const handlers = new Map();
  let nextId = 1;
  const invoke = (cmd, args) =>
    window.webkit.messageHandlers.vc
      .postMessage({ cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) })
      .then(
        (text) => JSON.parse(text),
        (error) => { throw error instanceof Error ? error.message : String(error); });
  const unlisten = (event, id) => {
    const forEvent = handlers.get(event);
    if (forEvent) forEvent.delete(id);
  };
  const listen = (event, handler) => {
    const id = nextId++;
    if (!handlers.has(event)) handlers.set(event, new Map());
    handlers.get(event).set(id, handler);
    return Promise.resolve(() => unlisten(event, id));
  };
  const dispatch = (event, payload) => {
    const forEvent = handlers.get(event);
    if (!forEvent) return;
    const value = JSON.parse(payload);
    for (const handler of [...forEvent.values()]) handler({ event, payload: value });
  };
  Object.defineProperty(window, '__vc', {
    value: Object.freeze({ invoke, listen, unlisten, dispatch }),
  });
})();
)js";

// The body of the function that delivers one event; `event` and `payload`
// are its arguments.
inline constexpr std::string_view kDispatchEvent = "window.__vc.dispatch(event, payload);";

}  // namespace vc::host
