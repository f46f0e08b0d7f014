// window.__SARVEX__.dialog, an expression that the bridge's page script evaluates with invoke and
// freeze in scope: message(text, options), open(options), save(options), confirm(text, options);
// each gives the promise of its command.
function () {
  const options = function (value) {
    if (typeof value === 'string') return { title: value };
    return value === undefined || value === null ? {} : value;
  };
  const box = function (command) {
    return function (text, settings) {
      const o = options(settings);
      return invoke('dialog.' + command, { message: `${text}`, title: o.title, kind: o.kind });
    };
  };
  return {
    message: box('message'),
    confirm: box('confirm'),
    open: function (settings) { return invoke('dialog.open', options(settings)); },
    save: function (settings) { return invoke('dialog.save', options(settings)); },
  };
}()
