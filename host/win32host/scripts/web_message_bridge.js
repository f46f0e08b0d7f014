// The command bridge's page side over the engine's web messages, added to every document (frames
// included) when it is created, before any page script runs. The engine's postMessage and the
// built-ins the bridge uses are taken now, so that no page script can replace them afterwards.
// A call posts {id, cmd, args}; the host answers {id, ok, value} to the same document. The host
// puts the page API's builder where the marker comment stands: a function of (invoke, freeze)
// returning window.__SARVEX__, the same on every platform (webhost/logic/scripts/bridge_page.js).
(() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const pending = new Map();
  const freeze = Object.freeze;
  let next = 1;
  listen('message', (event) => {
    const reply = event.data;
    const settle = reply && pending.get(reply.id);
    if (!settle) return;
    pending.delete(reply.id);
    settle(reply);
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, (reply) => (reply.ok ? resolve(reply.value) : reject(reply.value)));
    post({id, cmd: String(cmd), args: args === undefined ? {} : args});
  });
  const api = (/* page API */)(invoke, freeze);
  Object.defineProperty(window, '__SARVEX__', {value: api, enumerable: true});
})();
