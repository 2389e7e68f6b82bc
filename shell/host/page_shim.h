// The page's side of the host, run as a user script at document start:
// window.__vc.invoke(name, args) answers with the command's JSON value or
// rejects with its text; listen(event, handler) gives back a promise of the
// function that stops it, as unlisten(event, id) does. The host delivers
// events by calling window.__vc.dispatch with the name and the payload's JSON
// text as arguments, so no script is ever built from data.
//
// A reply that is not a JSON text is an object: {reject: JSON text} rejects
// with the parsed value, {bytes: token} is a raw reply the shim fetches once
// from the scheme as an ArrayBuffer. Arguments that are an ArrayBuffer or a
// typed array travel as a bytes payload. A Channel keeps one fetch of its next
// message pending and hands each message to onmessage as an ArrayBuffer; in
// arguments it travels as its reference.
#pragma once

#include <string_view>

namespace vc::host {

// The script message handler the shim posts to.
inline constexpr std::string_view kMessageHandler = "vc";

// The scheme paths of raw replies and channel messages, under the asset scheme.
inline constexpr std::string_view kBytesPath = "/__vc/bytes/";
inline constexpr std::string_view kChannelPath = "/__vc/channel/";

inline constexpr std::string_view kPageShim = R"js((() => {
  const handlers = new Map();
  let nextId = 1;
  const fetchBytes = async (path) => {
    const response = await fetch('vc://app/__vc/' + path);
    if (!response.ok) throw 'the raw reply is gone';
    return response.arrayBuffer();
  };
  const answer = (reply) => {
    if (typeof reply === 'string') return JSON.parse(reply);
    if (reply.reject !== undefined) throw JSON.parse(reply.reject);
    return fetchBytes('bytes/' + reply.bytes);
  };
  const message = (cmd, args) =>
    args instanceof ArrayBuffer || ArrayBuffer.isView(args)
      ? { cmd: String(cmd), bytes: true }
      : { cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) };
  const invoke = (cmd, args) =>
    window.webkit.messageHandlers.vc.postMessage(message(cmd, args)).then(
      answer, (error) => { throw error instanceof Error ? error.message : String(error); });
  class Channel {
    #id;
    constructor() {
      const bits = crypto.getRandomValues(new Uint8Array(16));
      this.#id = Array.from(bits, (b) => b.toString(16).padStart(2, '0')).join('');
      this.onmessage = null;
      this.#receive();
    }
    async #receive() {
      for (;;) {
        let buffer;
        try {
          const response = await fetch('vc://app/__vc/channel/' + this.#id);
          if (response.status !== 200) return;
          buffer = await response.arrayBuffer();
        } catch (error) {
          return;
        }
        if (this.onmessage) this.onmessage(buffer);
      }
    }
    toJSON() { return { __vc_channel: this.#id }; }
  }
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
    value: Object.freeze({ invoke, listen, unlisten, dispatch, Channel }),
  });
})();
)js";

// The body of the function that delivers one event; `event` and `payload`
// are its arguments.
inline constexpr std::string_view kDispatchEvent = "window.__vc.dispatch(event, payload);";

}  // namespace vc::host
