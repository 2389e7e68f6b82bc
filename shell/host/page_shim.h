// The page's side of the host, run as a user script at document start:
// window.__vc.invoke(name, args) answers with the command's JSON value or
// rejects with its text; listen(event, handler) gives back a promise of the
// function that stops it, as unlisten(event, id) does. The host delivers
// events by calling window.__vc.dispatch with the name and the payload's JSON
// text as arguments, so no script is ever built from data.
//
// A reply that is not a JSON text is an object: {reject: JSON text} rejects
// with the parsed value, {bytes: token} is a raw reply the shim takes once, as
// an ArrayBuffer, from the host's web-process extension. Arguments that are an
// ArrayBuffer or a typed array travel as a bytes payload. A Channel tells the
// extension its id and gets each message from it as an ArrayBuffer, which it
// hands to onmessage; in arguments it travels as its reference. The extension's
// object is taken into the shim's closure and deleted from window before any
// other script of the page runs.
#pragma once

#include <string_view>

namespace vc::host {

// The script message handler the shim posts to.
inline constexpr std::string_view kMessageHandler = "vc";

inline constexpr std::string_view kPageShim = R"js((() => {
  const native = window.__vcNative;
  delete window.__vcNative;
  const handlers = new Map();
  let nextId = 1;
  // Each channel's delivery to its onmessage, by id.
  const channels = new Map();
  if (native) native.listen((id, buffer) => {
    const deliver = channels.get(id);
    if (deliver) deliver(buffer);
  });
  const takeBytes = (bytesToken) => {
    const buffer = native ? native.take(bytesToken) : undefined;
    if (!(buffer instanceof ArrayBuffer)) throw 'the raw reply is gone';
    return buffer;
  };
  const answer = (reply) => {
    if (typeof reply === 'string') return JSON.parse(reply);
    if (reply.reject !== undefined) throw JSON.parse(reply.reject);
    return takeBytes(reply.bytes);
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
      channels.set(this.#id, (buffer) => {
        if (this.onmessage) this.onmessage(buffer);
      });
      if (native) native.opened(this.#id);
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
