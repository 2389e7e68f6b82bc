// The page's side of the host, run as a user script at document start:
// window.__vc.invoke(name, args) answers with the command's JSON value or
// rejects with its text; listen(event, handler) gives back a promise of the
// function that stops it, as unlisten(event, id) does. The host delivers
// events by calling window.__vc.dispatch with the name and the payload's JSON
// text as arguments, so no script is ever built from data.
//
// A reply that is not a JSON text is an object: {reject: JSON text} rejects
// with the parsed value, {bytes: token} is a raw reply the shim takes once, as
// an ArrayBuffer, over the page's bytes socket to the host's loopback server.
// Arguments that are an ArrayBuffer or a typed array travel as a bytes
// payload. A Channel is a socket of its own to that server; it acknowledges
// each message with an empty text frame and hands it to onmessage as an
// ArrayBuffer. In arguments it travels as its reference. The shim is a
// function of the server's URL and the launch's token, which every socket
// offers and which stay in its closure.
#pragma once

#include <string_view>

namespace vc::host {

// The script message handler the shim posts to.
inline constexpr std::string_view kMessageHandler = "vc";

inline constexpr std::string_view kPageShim = R"js(((serverUrl, token) => {
  const handlers = new Map();
  let nextId = 1;
  // The raw replies asked for on the bytes socket, answered in order.
  const asked = [];
  let bytesSocket = null;
  const openBytes = () => new Promise((resolve) => {
    const socket = new WebSocket(serverUrl + '/__vc/bytes', [token]);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => resolve(socket);
    socket.onmessage = (event) => {
      const next = asked.shift();
      if (event.data instanceof ArrayBuffer) next.resolve(event.data);
      else next.reject('the raw reply is gone');
    };
    socket.onclose = () => {
      bytesSocket = null;
      resolve(socket);
      for (const next of asked.splice(0)) next.reject('the raw reply is gone');
    };
  });
  const takeBytes = async (bytesToken) => {
    if (!bytesSocket) bytesSocket = openBytes();
    const socket = await bytesSocket;
    if (socket.readyState !== WebSocket.OPEN) throw 'the raw reply is gone';
    return new Promise((resolve, reject) => {
      asked.push({ resolve, reject });
      socket.send(bytesToken);
    });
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
      const socket = new WebSocket(serverUrl + '/__vc/channel/' + this.#id, [token]);
      socket.binaryType = 'arraybuffer';
      socket.onmessage = (event) => {
        socket.send('');
        if (this.onmessage) this.onmessage(event.data);
      };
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
})
)js";

// The body of the function that delivers one event; `event` and `payload`
// are its arguments.
inline constexpr std::string_view kDispatchEvent = "window.__vc.dispatch(event, payload);";

}  // namespace vc::host
