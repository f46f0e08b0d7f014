// Runs in every frame after the bridge script, before the page's own scripts: window.alert shows
// the message box without waiting for it, window.confirm gives the promise of the confirmation.
(function () {
'use strict';
const G = globalThis;
const api = G.__SARVEX__;
if (api === undefined || api.dialog === undefined) return;
const dialog = api.dialog;
const apply = G.Reflect.apply;
// Leaves a box the host fixed in place (a frame of another origin than the page's) as it is.
const set = G.Reflect.set;
const then = G.Promise.prototype.then;
const ignore = function () {};
// Shows the message box and returns at once; the box closes by itself, whatever the page does.
set(G, 'alert', function alert(message) {
  apply(then, dialog.message(message === undefined ? '' : message), [ignore, ignore]);
});
// A promise instead of a boolean.
set(G, 'confirm', function confirm(message) {
  return dialog.confirm(message === undefined ? '' : message);
});
})();
