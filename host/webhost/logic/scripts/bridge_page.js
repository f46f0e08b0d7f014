// Runs in the page's world when its document is created, where the page's globals may already be
// the page's own (a parent of the same origin can set them on a frame's first window): it takes
// nothing by a global name. `invoke` and `freeze` are the extension's native functions. The host
// puts one module per plugin where the marker comment stands.
(function (invoke, freeze) {
'use strict';
return freeze({
core: freeze({ invoke: invoke }),
/* plugin modules */
});
})
