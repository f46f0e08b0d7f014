#!/usr/bin/python3
"""The Windows program's drop script (host/win32host/scripts/file_drops.js) in Debian's Chromium,
an engine of the same family as the program's, through chromedriver: real drags of files made by
the browser itself (the DevTools protocol's Input.dispatchDragEvent), over the stand-in site's page
served over plain HTTP. A stand-in for the engine's chrome.webview records what the script posts.

    win32_page_drops.py SCRIPT [-k TEXT | --test NAME]
    win32_page_drops.py --list

What the engine itself adds (its File objects' paths, its messages to the host) is the Windows
program's, tested under Wine (win32_window.py). Prints one line per test and "N passed, N failed".
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
from harness import STARTS, Driver, PlainSite, add_test_options, check, equal, run_tests, start_chromium, wait_for

# The engine's chrome.webview as far as the script uses it, in every document: what each document
# posted, and whether the page's own listeners saw the drop and the last dragover cancelled.
WEBVIEW = r"""
(() => {
  const posted = [];
  Object.defineProperty(window, '__posted', {value: posted});
  window.chrome = {webview: {
    postMessage(message) { posted.push({message, files: null}); },
    postMessageWithAdditionalObjects(message, objects) {
      posted.push({message, files: Array.from(objects, (file) => file instanceof File ? file.name : String(file))});
    },
    addEventListener() {},
  }};
  window.__page = {dropCancelled: null, overCancelled: null};
  addEventListener('dragover', (event) => { __page.overCancelled = event.defaultPrevented; });
  addEventListener('drop', (event) => { __page.dropCancelled = event.defaultPrevented; });
})();
"""


class DropSuite:
    def __init__(self, options):
        with open(options.script, encoding="utf-8") as f:
            script = f.read()
        self.folder = tempfile.mkdtemp(prefix="sarvex-drops-")
        self.files = []
        for name in ("tableau.md", "villes été.csv"):
            path = os.path.join(self.folder, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write("| a |\n")
            self.files.append(path)
        self.site = self.driver = None
        try:
            self.site = PlainSite()
            self.driver = Driver(dict(os.environ), server="chromedriver")
            # The page script after the engine's object, as the engine adds it before the page's own.
            start_chromium(self.driver, os.path.join(self.folder, "profile"), WEBVIEW + script)
            self.page = self.site.origin + "/sarvex.php"
            self.driver.navigate(self.page)
        except Exception:
            self.stop()
            raise

    def stop(self):
        if self.driver:
            try:
                self.driver.end()
            finally:
                self.driver.proc.kill()
                self.driver.proc.wait()
        if self.site:
            self.site.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def drag(self, steps, files=None, items=()):
        """A drag the browser makes, of `files` (paths) or of `items` (MIME type, data): steps of
        (kind, x, y), the kinds of Input.dispatchDragEvent."""
        data = {"items": [{"mimeType": kind, "data": value} for kind, value in items],
                "files": self.files if files is None else files, "dragOperationsMask": 1}
        for kind, x, y in steps:
            self.driver.cmd("POST", "/goog/cdp/execute", {"cmd": "Input.dispatchDragEvent", "params": {
                "type": kind, "x": x, "y": y, "data": data}})

    def posted(self, frame=None):
        """What the top document (or its frame number `frame`) posted, in order."""
        where = "window" if frame is None else "window.frames[%d]" % frame
        return self.driver.run("return %s.__posted.slice()" % where)

    def settled(self):
        """What the top document posted, once the browser's last drag event reached it: the events
        the browser has sent are handled before the document's next frame. Once a frame was added
        to the page, the headless browser at times draws no further frame of it at all (in about
        one run of three here), so a second is the longest this waits for one."""
        self.driver.run_async("const done = arguments[0];"
                              "requestAnimationFrame(() => setTimeout(done)); setTimeout(done, 1000)")
        return self.posted()

    # --- tests ---------------------------------------------------------------------------------

    def test_a_drop_of_files_is_reported_with_its_file_objects_and_kept_from_the_engine(self):
        self.drag([("dragEnter", 100, 100), ("dragOver", 100, 100), ("dragOver", 300, 200), ("dragOver", 300, 200),
                   ("dragOver", 301, 202), ("drop", 301, 202)])
        names = [os.path.basename(path) for path in self.files]
        equal(self.settled(), [
            {"message": {"drag": "enter", "position": {"x": 100, "y": 100}}, "files": None},
            {"message": {"drag": "over", "position": {"x": 300, "y": 200}}, "files": None},
            {"message": {"drag": "over", "position": {"x": 301, "y": 202}}, "files": None},
            {"message": {"drag": "drop", "position": {"x": 301, "y": 202}}, "files": names},
        ], "what the page posted (a rest at one place, reported once)")
        # The page's own listeners still get the drag; the script cancelled the dragover, so that
        # the drop may happen, and the drop, so that the engine does not open the file instead.
        equal(self.driver.run("return __page"), {"overCancelled": True, "dropCancelled": True},
              "the page's dragover and drop cancelled")
        equal(self.driver.run("return location.href"), self.page, "the page shown after the drop")

    def test_a_drag_that_leaves_the_page_is_reported_once_and_comes_back_as_a_new_enter(self):
        # Over a paragraph, onto the section around it (moves between the page's elements are no
        # leave), out of the page, and back.
        self.drag([("dragEnter", 100, 100), ("dragOver", 110, 120), ("dragOver", 300, 200), ("dragOver", 1500, 1000),
                   ("dragOver", 400, 300), ("dragOver", 1500, 1000), ("dragCancel", 1500, 1000)])
        posted = self.settled()
        kinds = [post["message"]["drag"] for post in posted]
        equal([kind for kind in kinds if kind != "over"], ["enter", "leave", "enter", "leave"],
              "the drag's reports, besides its moves: %r" % kinds)
        equal([post["message"]["position"] for post in posted if post["message"]["drag"] == "enter"],
              [{"x": 100, "y": 100}, {"x": 400, "y": 300}], "where the drag entered")
        moves = [post["message"]["position"] for post in posted[:kinds.index("leave")] if post["message"]["drag"] == "over"]
        check(moves and all(move in ({"x": 110, "y": 120}, {"x": 300, "y": 200}) for move in moves),
              "the moves before the first leave, at places the drag went: %r" % moves)
        equal(posted[-1], {"message": {"drag": "leave"}, "files": None}, "a leave's report")

    def test_drags_of_no_file_and_events_made_up_by_a_script_are_not_reported(self):
        self.drag([("dragEnter", 100, 100), ("dragOver", 300, 200), ("drop", 300, 200)], files=[],
                  items=[("text/plain", "| a |")])
        equal(self.settled(), [], "what the page posted for a drag of text")
        # A page script's own drag events, with a file in them: the script reports none.
        self.driver.run("""
            const data = new DataTransfer();
            data.items.add(new File(['x'], 'made-up.md'));
            for (const kind of ['dragenter', 'dragover', 'drop']) {
              document.body.dispatchEvent(new DragEvent(kind, {dataTransfer: data, bubbles: true, cancelable: true}));
            }""")
        equal(self.settled(), [], "what the page posted for events a script made up")

    def test_a_drag_into_a_frame_of_the_page_is_not_followed_there(self):
        # A frame of the page's own origin, with the script in it too, as the engine adds it to
        # every document.
        self.driver.run_async("""
            const frame = document.createElement('iframe');
            frame.src = '/frame.html';
            frame.style = 'position: fixed; left: 600px; top: 400px; width: 400px; height: 300px; border: 0';
            frame.onload = () => arguments[0]();
            document.body.append(frame);""")
        wait_for(lambda: self.driver.run("return typeof window.frames[0].__posted") == "object", STARTS,
                 what="the frame's document with the engine's object")
        # Into the frame and dropped there: the page's document hears nothing more of the drag, not
        # even that it left, and reports no drop.
        self.drag([("dragEnter", 100, 100), ("dragOver", 300, 200), ("dragOver", 700, 500), ("dragOver", 710, 510),
                   ("drop", 710, 510)])
        equal([post["message"]["drag"] for post in self.settled()], ["enter"],
              "the page's reports of a drag dropped into its frame")
        # The next drag dropped on the page itself is reported.
        self.drag([("dragEnter", 100, 100), ("dragOver", 300, 200), ("dragOver", 301, 201), ("drop", 301, 201)])
        equal(self.settled()[-1], {"message": {"drag": "drop", "position": {"x": 301, "y": 201}},
                                   "files": [os.path.basename(path) for path in self.files]},
              "the report of the next drag, dropped on the page")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("script", nargs="?")
    add_test_options(parser)
    options = parser.parse_args()
    if not options.list and not options.script:
        parser.error("SCRIPT is needed")
    names = sorted(n for n in vars(DropSuite) if n.startswith("test_"))
    return run_tests(options, names, lambda: DropSuite(options))


if __name__ == "__main__":
    sys.exit(main())
