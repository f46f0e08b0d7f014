// Files dropped on the page, reported to the host over the engine's web messages. Added to every
// document when it is created, before any page script runs; it acts in the top document only, whose
// messages are the webview's own (a frame's drags stay the frame's). The engine hands the page a
// drag of files from outside as DOM drag events, and the files themselves only at the drop, as File
// objects: those are posted with the drop's report, and the host reads their paths from the
// engine's objects, never from the report. The reports, positions {x, y} in CSS pixels:
//   {drag: 'enter', position}   a drag of files came over the page
//   {drag: 'over', position}    it moved
//   {drag: 'leave'}             it left the page without a drop
//   {drag: 'drop', position}    it was dropped, with the drop's File objects
(() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top || typeof webview.postMessageWithAdditionalObjects !== 'function') return;
  const post = webview.postMessage.bind(webview);
  const postWithFiles = webview.postMessageWithAdditionalObjects.bind(webview);
  // The engine's own events of a drag that carries files; an event a script made up is none.
  const ofFiles = (event) => event.isTrusted && event.dataTransfer !== null && event.dataTransfer.types.includes('Files');
  const at = (event) => ({x: Math.round(event.clientX), y: Math.round(event.clientY)});
  let over = null;  // the position last reported while a drag of files is over the page
  // A drag that comes from outside the page names no element it came from; one that moves between
  // the page's elements names the one it left. (A drag that went into a frame is the frame's until
  // it comes back, and this document hears nothing of it: the next drag from outside enters anew.)
  addEventListener('dragenter', (event) => {
    if (!ofFiles(event) || (over && event.relatedTarget !== null)) return;
    over = at(event);
    post({drag: 'enter', position: over});
  }, true);
  addEventListener('dragover', (event) => {
    if (!ofFiles(event) || !over) return;
    event.preventDefault();  // the page takes the files: the drop may happen, as a copy
    event.dataTransfer.dropEffect = 'copy';
    const position = at(event);
    if (position.x === over.x && position.y === over.y) return;  // repeated while the pointer rests
    over = position;
    post({drag: 'over', position});
  }, true);
  // Likewise a leave names the element the drag moves onto, and none when it leaves the page.
  addEventListener('dragleave', (event) => {
    if (!ofFiles(event) || !over || event.relatedTarget !== null) return;
    over = null;
    post({drag: 'leave'});
  }, true);
  addEventListener('drop', (event) => {
    if (!ofFiles(event)) return;
    event.preventDefault();  // else the engine opens the file in the page's place
    over = null;
    postWithFiles({drag: 'drop', position: at(event)}, event.dataTransfer.files);
  }, true);
})();
