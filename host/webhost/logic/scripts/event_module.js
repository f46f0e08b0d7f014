// window.__SARVEX__.event, an expression that the bridge's page script evaluates with invoke and
// freeze in scope: listen(name, handler) -> Promise of the unlisten function; emit(name, payload)
// -> Promise; _dispatch(name, payload), which the host runs in the page for each event, calls the
// handlers of that name with {event, id, payload}. Handlers are kept here, by listener id. Async
// functions make the promises: the page's Promise may be the page's own by then.
function () {
  const handlers = { __proto__: null };
  const quietly = async function (promise) { try { await promise; } catch (e) {} };
  return {
    listen: async function (name, handler) {
      if (typeof handler !== 'function') throw 'the event handler must be a function';
      const event = `${name}`;
      const id = await invoke('event.listen', { event: event });
      handlers[id] = { __proto__: null, event: event, handler: handler };
      return freeze(function unlisten() {
        if (handlers[id] === undefined) return;
        delete handlers[id];
        quietly(invoke('event.unlisten', { event: event, id: id }));
      });
    },
    emit: function (name, payload) {
      return invoke('event.emit', { event: `${name}`, payload: payload === undefined ? null : payload });
    },
    _dispatch: function (event, payload) {
      for (const id in handlers) {
        const entry = handlers[id];
        if (entry.event !== event) continue;
        const handler = entry.handler;
        try {
          handler(freeze({ event: event, id: +id, payload: payload }));
        } catch (e) {
          // Reported as an unhandled rejection; the other handlers still run.
          (async function () { throw e; })();
        }
      }
    },
  };
}()
