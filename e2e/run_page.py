#!/usr/bin/python3
"""Tests of the local file-manager page (src/) in two engines:

    run_page.py chromium [--screenshots DIR]
        Debian's Chromium through chromedriver, the page opened from src/ with a stand-in for the
        host's API object (page_standin.js) that answers as the page expects: every algorithm.
    run_page.py program PROGRAM PORT [--first-display N] [--screenshots DIR]
        The real program (a test build whose site is https://127.0.0.1:PORT) under Xvfb through
        WebKitWebDriver, at its local origin: the embedded page starts and shows the host's own
        rejections.

Prints one line per test and "N passed, N failed" at the end; exit code 1 when a test failed.
"""
import argparse
import base64
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import (STARTS, Driver, SiteSuite, wait_for, HERE, add_test_options, run_tests, equal, check,
                     site_port, start_chromium)

SRC = os.path.join(os.path.dirname(HERE), "src")
STANDIN = os.path.join(HERE, "page_standin.js")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
CTRL, SHIFT, META = "\ue009", "\ue008", "\ue03d"
DANGER, DIM = "rgb(243, 139, 168)", "rgb(108, 112, 134)"
BUTTONS = [  # identifier, label, tooltip: left to right
    ("btnNew", "Nouveau", "Nouveau fichier (Ctrl+N)"),
    ("btnOpen", "Ouvrir...", "Ouvrir via dialogue (Ctrl+O)"),
    ("btnSave", "Enregistrer", "Enregistrer (Ctrl+S)"),
    ("btnSaveAs", "Enregistrer sous", "Enregistrer sous"),
    ("btnDelete", "Supprimer", "Supprimer le fichier ouvert"),
    ("btnRefresh", "Actualiser", "Actualiser la liste"),
]




# --- the page as a user sees and works it, in either engine -----------------------------------------

def find(d, css):
    return d.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]


def click(d, css):
    d.cmd("POST", "/element/%s/click" % find(d, css), {})


def type_text(d, css, text):
    d.cmd("POST", "/element/%s/value" % find(d, css), {"text": text})


def press(d, modifiers, key):
    """Holds the modifiers, presses the key, lets everything go."""
    down = [{"type": "keyDown", "value": m} for m in modifiers]
    up = [{"type": "keyUp", "value": m} for m in reversed(modifiers)]
    actions = down + [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}] + up
    d.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})


def text_of(d, element_id):
    return d.run("return document.getElementById(arguments[0]).textContent", element_id)


def status(d):
    """The status line: its text, whether it has the error style, and its colour."""
    return d.run("""const s = document.getElementById('status');
                    return [s.textContent, s.classList.contains('error'), getComputedStyle(s).color];""")


def state(d):
    return d.run("return {currentDir, currentFile, dirty}")


def rows(d):
    """The entry list as the user reads it: kind, icon, label, tooltip and size of each row."""
    return d.run("""
        return [...document.querySelectorAll('#fileList li')].map(li => {
            const part = c => li.querySelector('.' + c);
            return {kind: li.className, icon: part('icon') ? part('icon').textContent : null,
                    name: part('name') ? part('name').textContent : li.textContent,
                    title: part('name') ? part('name').title : '',
                    size: part('size') ? part('size').textContent : null};
        });""")


def click_row(d, name):
    index = [r["name"] for r in rows(d)].index(name)
    click(d, "#fileList li:nth-child(%d)" % (index + 1))


def until(d, script, what, *args, timeout=10):
    """Waits until the script returns a true value in the page."""
    return wait_for(lambda: d.run(script, *args), timeout, step=0.05, what=what)


def until_status(d, text, timeout=10):
    try:
        return wait_for(lambda: status(d)[0] == text, timeout, step=0.05)
    except TimeoutError:
        raise AssertionError("status: expected %r, got %r" % (text, status(d)[0]))


def settled(d):
    """Waits until the page has made no call for three turns of its event loop: the stand-in
    answers a call on the turn after it, and what the page does next comes on that turn."""
    d.run_async("""
        const done = arguments[0];
        let seen = __standin.calls.length, quiet = 0;
        const turn = () => setTimeout(() => {
            if (__standin.calls.length !== seen) { seen = __standin.calls.length; quiet = 0; }
            if (++quiet === 3) done(); else turn();
        }, 0);
        turn();
    """)


def alert_text(d):
    return wait_for(lambda: _alert_text(d), 10, what="a dialog box of the page")


def _alert_text(d):
    try:
        return d.cmd("GET", "/alert/text")
    except Exception:
        return None


def save_png(folder, name, data):
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".png"), "wb") as f:
        f.write(base64.b64decode(data))


# --- Chromium with the stand-in bridge -------------------------------------------------------------------

class ChromiumSuite:
    def __init__(self, shots):
        self.shots = shots
        self.profile = tempfile.mkdtemp(prefix="sarvex-page-")
        self.driver = Driver(dict(os.environ), server="chromedriver")
        try:
            self._start()
        except Exception:
            self.stop()
            raise
        self.loads = 0

    def _start(self):
        with open(STANDIN, encoding="utf-8") as f:
            start_chromium(self.driver, self.profile, f.read())

    def stop(self):
        self.driver.stop()
        shutil.rmtree(self.profile, ignore_errors=True)

    def load(self, hold=()):
        """A fresh page (a new document each time); without holds, waits for the drives."""
        self.loads += 1
        url = "file://%s/index.html?load=%d" % (SRC, self.loads)
        if hold:
            url += "#hold=" + ",".join(hold)
        d = self.driver
        if _alert_text(d) is not None:  # left open by a failed test
            d.cmd("POST", "/alert/dismiss", {})
        d.navigate(url)
        if not hold:
            until_status(d, "Postes de travail")
            self.calls()
        return d

    def shot(self, name):
        """The page at the emulated window size (the driver's own screenshot takes the window's)."""
        if self.shots:
            png = self.driver.cmd("POST", "/goog/cdp/execute", {"cmd": "Page.captureScreenshot", "params": {}})
            save_png(self.shots, name, png["data"])

    def calls(self):
        """The calls since the last look, as [cmd, args]."""
        return [[c["cmd"], c["args"]] for c in self.driver.run("return __standin.calls.splice(0)")]

    def open_folder(self, *names):
        d = self.load()
        for name in names:
            click_row(d, name)
            until(d, "return currentDir.endsWith(arguments[0])"
                     " && document.getElementById('status').textContent === currentDir", "folder " + name, name)
        self.calls()
        return d

    def open_letter(self):
        d = self.open_folder("C:\\", "Docs")
        click_row(d, "lettre.txt")
        until_status(d, "Ouvert : C:\\Docs\\lettre.txt")
        self.calls()
        return d

    # --- start, layout, colours ------------------------------------------------------------------------

    def test_start_state_then_the_drives(self):
        d = self.load(hold=["list_dir"])
        until(d, "return __standin.heldCount('list_dir') === 1", "the first listing")
        equal(d.run("return [document.documentElement.lang, document.characterSet, document.title,"
                    " document.querySelector('meta[name=viewport]').content]"),
              ["fr", "UTF-8", "Gestionnaire de fichiers", "width=device-width, initial-scale=1.0"], "document")
        equal(d.run("return [...document.querySelectorAll('header button')].map(b => [b.id, b.textContent, b.title])"),
              [list(b) for b in BUTTONS], "header buttons, left to right")
        equal([text_of(d, i) for i in ("fileName", "pathDisplay", "btnUp")],
              ["Aucun fichier ouvert", "Postes de travail", "\u2191"], "start texts")
        equal(d.run("return document.getElementById('btnUp').title"), "Dossier parent", "parent button tooltip")
        equal(status(d), ["Pret", False, DIM], "status before the drives arrive")
        equal(rows(d), [], "entry list before the drives arrive")
        equal(d.run("const e = document.activeElement; return [e.id, e.value, e.placeholder]"),
              ["editor", "", "Cliquez sur un fichier a gauche pour l'ouvrir, ou ecrivez votre texte ici..."],
              "focused editor")
        equal(self.calls(), [["list_dir", {"path": ""}]], "calls at start")
        self.shot("chromium-1-start-before-drives")
        d.run("__standin.release('list_dir')")
        until_status(d, "Postes de travail")
        equal(rows(d), [
            {"kind": "dir", "icon": "\U0001F4C1", "name": "C:\\", "title": "C:\\", "size": None},
            {"kind": "dir", "icon": "\U0001F4C1", "name": "D:\\", "title": "D:\\", "size": None},
        ], "drives (no parent row)")
        equal(state(d), {"currentDir": "", "currentFile": None, "dirty": False}, "state")

    def test_layout_and_colours(self):
        d = self.open_folder("C:\\", "Docs")
        colours = {"--bg": "#1e1e2e", "--bg-header": "#181825", "--bg-sidebar": "#181825", "--bg-hover": "#313244",
                   "--text": "#cdd6f4", "--text-dim": "#6c7086", "--accent": "#89b4fa", "--accent-hover": "#a6c8ff",
                   "--danger": "#f38ba8", "--yellow": "#f9e2af", "--border": "#313244"}
        equal(d.run("const s = getComputedStyle(document.documentElement);"
                    "return Object.fromEntries(arguments[0].map(p => [p, s.getPropertyValue(p).trim()]))",
                    list(colours)), colours, "custom properties")
        layout = d.run("""
            const box = id => document.getElementById(id).getBoundingClientRect();
            const style = id => getComputedStyle(document.getElementById(id));
            const side = document.querySelector('.sidebar').getBoundingClientRect();
            const header = document.querySelector('header').getBoundingClientRect();
            const editor = box('editor'), st = box('status');
            return {sideWidth: side.width, editorRight: Math.round(editor.right), width: innerWidth,
                    editorBottom: Math.round(editor.bottom), height: innerHeight,
                    editorLeft: Math.round(editor.left), sideRight: Math.round(side.right),
                    statusRight: Math.round(st.right) <= innerWidth && st.right > innerWidth - 20,
                    statusMax: style('status').maxWidth, resize: style('editor').resize,
                    editorFont: [style('editor').fontSize, style('editor').tabSize],
                    pageScrolls: document.documentElement.scrollHeight > innerHeight,
                    listScrolls: style('fileList').overflowY, pathDirection: style('pathDisplay').direction,
                    headerIcon: getComputedStyle(document.querySelector('.title-icon')).color,
                    folderIcon: getComputedStyle(document.querySelector('#fileList .icon.folder')).color,
                    fileIcon: getComputedStyle(document.querySelector('#fileList .icon.file')).color,
                    headerAbove: header.bottom <= side.top};""")
        equal(layout, {"sideWidth": 280, "editorRight": layout["width"], "width": layout["width"],
                       "editorBottom": layout["height"], "height": layout["height"], "editorLeft": 280,
                       "sideRight": 280,
                       "statusRight": True, "statusMax": "45%", "resize": "none", "editorFont": ["15px", "4"],
                       "pageScrolls": False, "listScrolls": "auto", "pathDirection": "rtl",
                       "headerIcon": "rgb(137, 180, 250)", "folderIcon": "rgb(249, 226, 175)",
                       "fileIcon": "rgb(137, 180, 250)", "headerAbove": True}, "layout")

    # --- the list -------------------------------------------------------------------------------------------

    def test_folder_rows_parent_row_and_empty_folder(self):
        d = self.load()
        click_row(d, "C:\\")
        until_status(d, "C:\\")
        equal(self.calls()[-1], ["list_dir", {"path": "C:\\"}], "listing call")
        equal(rows(d), [
            {"kind": "parent", "icon": "\u2191", "name": "..", "title": "", "size": None},
            {"kind": "dir", "icon": "\U0001F4C1", "name": "Docs", "title": "C:\\Docs", "size": None},
            {"kind": "dir", "icon": "\U0001F4C1", "name": "Vide", "title": "C:\\Vide", "size": None},
            {"kind": "file", "icon": "\U0001F4C4", "name": "notes.txt", "title": "C:\\notes.txt", "size": "1.5 Ko"},
        ], "rows of C:\\")
        equal([text_of(d, "pathDisplay"), state(d)["currentDir"]], ["C:\\", "C:\\"], "path and folder")
        equal(d.run("return getComputedStyle(document.querySelector('#fileList li.parent')).color"), DIM,
              "parent row dimmed")
        click_row(d, "Vide")
        until_status(d, "C:\\Vide")
        equal([r["name"] for r in rows(d)], ["..", "Dossier vide"], "an empty folder: parent row and note")
        click_row(d, "..")
        until_status(d, "C:\\")
        click_row(d, "..")  # the parent is the empty text: the row leads to the drives
        until_status(d, "Postes de travail")
        equal([r["name"] for r in rows(d)], ["C:\\", "D:\\"], "drives again")
        equal(self.calls(), [["list_dir", {"path": "C:\\Vide"}], ["list_dir", {"path": "C:\\"}],
                             ["list_dir", {"path": ""}]], "listing calls")

    def test_parent_button_goes_up_to_folders_only(self):
        d = self.open_folder("C:\\", "Docs", "Projets")
        click(d, "#btnUp")
        until_status(d, "C:\\Docs")
        click(d, "#btnUp")
        until_status(d, "C:\\")
        equal(self.calls(), [["list_dir", {"path": "C:\\Docs\\Projets"}], ["list_dir", {"path": "C:\\Docs"}],
                             ["list_dir", {"path": "C:\\Docs"}], ["list_dir", {"path": "C:\\"}]],
              "each press lists the folder, then its parent")
        click(d, "#btnUp")  # the parent of C:\ is the empty text: the button does nothing more
        until(d, "return __standin.calls.length === 1", "the button's listing")
        settled(d)
        equal(self.calls(), [["list_dir", {"path": "C:\\"}]], "calls of the button at C:\\")
        equal([status(d)[0], state(d)["currentDir"], rows(d)[1]["name"]], ["C:\\", "C:\\", "Docs"],
              "still C:\\ after the button")

    def test_sizes_at_their_boundaries(self):
        cases = [(0, "0 o"), (1, "1 o"), (1023, "1023 o"), (1024, "1.0 Ko"), (1075, "1.0 Ko"), (1076, "1.1 Ko"),
                 (1536, "1.5 Ko"), (1048575, "1024.0 Ko"), (1048576, "1.0 Mo"), (1572864, "1.5 Mo"),
                 (10 * 1048576 + 52429, "10.1 Mo")]
        d = self.load()
        d.run("""__standin.answer.list_dir = () => ({path: 'T:\\\\', parent: null,
                     items: arguments[0].map((size, i) =>
                         ({name: 'f' + i, path: 'T:\\\\f' + i, is_dir: false, size}))});""",
              [size for size, _ in cases])
        click(d, "#btnRefresh")
        until_status(d, "T:\\")
        equal([r["size"] for r in rows(d)], [text for _, text in cases], "size column")
        equal(d.run("return arguments[0].map(formatSize)", [size for size, _ in cases]), [t for _, t in cases],
              "formatSize")

    def test_a_long_path_keeps_its_end_in_view(self):
        d = self.load()
        long_path = "C:\\" + "\\".join("dossier%02d" % i for i in range(12)) + "\\fin"
        d.run("__standin.answer.list_dir = () => ({path: arguments[0], parent: 'C:\\\\', items: []})", long_path)
        click(d, "#btnRefresh")
        until_status(d, long_path)
        view = d.run("""const p = document.getElementById('pathDisplay'), r = p.getBoundingClientRect();
                        const range = document.createRange(); range.selectNodeContents(p.firstChild);
                        const rects = [...range.getClientRects()];
                        return {text: p.textContent, cut: p.scrollWidth > p.clientWidth,
                                endVisible: Math.round(rects[rects.length - 1].right) <= Math.round(r.right)};""")
        equal(view, {"text": long_path, "cut": True, "endVisible": True}, "path display")
        self.shot("chromium-5-long-path-empty-folder")

    # --- files -----------------------------------------------------------------------------------------------

    def test_open_type_save(self):
        d = self.open_folder("C:\\", "Docs")
        click_row(d, "lettre.txt")
        until_status(d, "Ouvert : C:\\Docs\\lettre.txt")
        equal(self.calls(), [["read_text_file", {"path": "C:\\Docs\\lettre.txt"}]], "open call")
        equal([text_of(d, "fileName"), d.run("return editor.value"), state(d)],
              ["lettre.txt", "Bonjour,\nvoici la lettre.\n",
               {"currentDir": "C:\\Docs", "currentFile": "C:\\Docs\\lettre.txt", "dirty": False}], "opened")
        type_text(d, "#editor", "Merci.")
        until(d, "return dirty", "typing")
        equal(text_of(d, "fileName"), "* lettre.txt", "header while modified")
        self.shot("chromium-2-folder-file-modified")
        click(d, "#btnSave")
        until_status(d, "Enregistre : C:\\Docs\\lettre.txt")
        content = d.run("return editor.value")
        equal(self.calls(), [["write_text_file", {"path": "C:\\Docs\\lettre.txt", "content": content}]], "save call")
        equal([text_of(d, "fileName"), state(d)["dirty"], d.run("return __standin.files['C:\\\\Docs\\\\lettre.txt']")],
              ["lettre.txt", False, content], "after saving")
        check("Merci." in content, "typed text saved: %r" % content)
        type_text(d, "#editor", "!")
        click_row(d, "liste.md")  # opening another file replaces the modified text without asking
        until_status(d, "Ouvert : C:\\Docs\\liste.md")
        equal([text_of(d, "fileName"), d.run("return editor.value"), state(d)["dirty"]],
              ["liste.md", "| a | b |\n", False], "another file")

    def test_text_typed_while_saving_stays_marked(self):
        d = self.open_letter()
        type_text(d, "#editor", "Merci.")
        saved = d.run("return editor.value")
        d.run("__standin.hold('write_text_file')")
        click(d, "#btnSave")
        until(d, "return __standin.heldCount('write_text_file') === 1", "the write")
        type_text(d, "#editor", " Encore.")  # while the write is out
        d.run("__standin.release('write_text_file'); __standin.holding.clear()")
        until_status(d, "Enregistre : C:\\Docs\\lettre.txt")
        equal([text_of(d, "fileName"), state(d)["dirty"], d.run("return __standin.files['C:\\\\Docs\\\\lettre.txt']")],
              ["* lettre.txt", True, saved], "the text typed during the save is not saved")
        click(d, "#btnSave")
        until(d, "return !dirty", "the second save")
        equal([text_of(d, "fileName"), d.run("return __standin.files['C:\\\\Docs\\\\lettre.txt'] === editor.value")],
              ["lettre.txt", True], "after saving again")

        # Enregistrer sous: the same.
        type_text(d, "#editor", " Fin.")
        d.run("__standin.hold('save_file'); __standin.dialog = 'C:\\\\Docs\\\\copie.txt'")
        click(d, "#btnSaveAs")
        until(d, "return __standin.heldCount('save_file') === 1", "the save-as")
        type_text(d, "#editor", " Post-scriptum.")
        d.run("__standin.release('save_file'); __standin.holding.clear()")
        until(d, "return currentFile === 'C:\\\\Docs\\\\copie.txt'", "the new name")
        equal([text_of(d, "fileName"), state(d)["dirty"]], ["* copie.txt", True], "typed during the save-as")

        # Another file opened while a save is out keeps its own state.
        d.run("__standin.hold('write_text_file')")
        click(d, "#btnSave")
        until(d, "return __standin.heldCount('write_text_file') === 1", "the write")
        click_row(d, "liste.md")
        until_status(d, "Ouvert : C:\\Docs\\liste.md")
        d.run("__standin.release('write_text_file')")
        until_status(d, "Enregistre : C:\\Docs\\copie.txt")
        equal([text_of(d, "fileName"), state(d)["dirty"], d.run("return editor.value")],
              ["liste.md", False, "| a | b |\n"], "the other file after the first one's save")

    def test_a_file_name_is_shown_as_text(self):
        name = '<img src=x onerror="window.pwned=1">.txt'
        d = self.load()
        d.run("""__standin.answer.list_dir = () => ({path: 'C:\\\\', parent: '', items: [
                     {name: arguments[0], path: 'C:\\\\' + arguments[0], is_dir: false, size: 3},
                     {name: '<b>dossier</b>', path: 'C:\\\\<b>dossier</b>', is_dir: true, size: 0}]});
                 window.pwned = 0;
                 window.errors = 0; addEventListener('error', () => window.errors++, true);""", name)
        click(d, "#btnRefresh")
        until_status(d, "C:\\")
        # An image that would fail to load fires its error a moment later: the page is given time.
        d.run_async("const done = arguments[0]; setTimeout(done, 300);")
        equal([r["name"] for r in rows(d)], ["..", name, "<b>dossier</b>"], "the labels, as text")
        equal(d.run("return [document.querySelectorAll('#fileList img, #fileList b').length, window.pwned,"
                    " window.errors]"), [0, 0, 0], "elements made from the names, script run, load errors")

    def test_save_as(self):
        d = self.open_folder("C:\\", "Docs")
        type_text(d, "#editor", "brouillon")
        until(d, "return dirty", "typing")
        equal(text_of(d, "fileName"), "* Aucun fichier ouvert", "header of a modified text without a file")
        click(d, "#btnSaveAs")  # the dialog is cancelled: nothing happens
        until(d, "return __standin.calls.length >= 1", "the save-as call")
        settled(d)
        equal(self.calls(), [["save_file", {"content": "brouillon", "path": None}]], "save-as call")
        equal([status(d)[0], text_of(d, "fileName"), state(d)["currentFile"], state(d)["dirty"]],
              ["C:\\Docs", "* Aucun fichier ouvert", None, True], "after a cancelled save-as")
        d.run("__standin.dialog = 'C:\\\\Docs\\\\copie.txt'")
        click(d, "#btnSave")  # without an open file, Enregistrer is Enregistrer sous
        until(d, "return currentFile !== null", "the chosen path")
        until(d, "return __standin.calls.length === 2", "the listing after saving")
        equal(self.calls(), [["save_file", {"content": "brouillon", "path": None}], ["list_dir", {"path": "C:\\Docs"}]],
              "calls")
        until_status(d, "C:\\Docs")  # the listing's own status follows the save's
        equal([text_of(d, "fileName"), state(d)["currentFile"], state(d)["dirty"], rows(d)[-1]["name"]],
              ["copie.txt", "C:\\Docs\\copie.txt", False, "copie.txt"], "after save-as")

    def test_new_file(self):
        d = self.load()
        click(d, "#btnNew")
        equal(status(d), ["Naviguez dans un dossier avant de creer un fichier", True, DANGER], "on the drives")
        equal([_alert_text(d), self.calls()], [None, []], "no prompt and no call on the drives")
        d = self.open_folder("C:\\", "Docs")
        for answer in (None, ""):  # cancelled, then an empty name
            click(d, "#btnNew")
            equal(alert_text(d), "Nom du nouveau fichier (dans C:\\Docs) :", "prompt text")
            if answer is None:
                d.cmd("POST", "/alert/dismiss", {})
            else:
                d.cmd("POST", "/alert/text", {"text": answer})
                d.cmd("POST", "/alert/accept", {})
            settled(d)
            equal([self.calls(), status(d)[0]], [[], "C:\\Docs"], "prompt answered %r" % answer)
        click(d, "#btnNew")
        alert_text(d)
        d.cmd("POST", "/alert/accept", {})  # the proposed name
        until(d, "return currentFile !== null", "the new file open")
        until(d, "return __standin.calls.length === 3", "the listing after creating")
        equal(self.calls(), [["create_text_file", {"dir": "C:\\Docs", "name": "nouveau.txt"}],
                             ["read_text_file", {"path": "C:\\Docs\\nouveau.txt"}],
                             ["list_dir", {"path": "C:\\Docs"}]], "calls of a new file")
        until_status(d, "C:\\Docs")
        equal([text_of(d, "fileName"), state(d)["currentFile"], d.run("return editor.value")],
              ["nouveau.txt", "C:\\Docs\\nouveau.txt", ""], "the new file")
        check("nouveau.txt" in [r["name"] for r in rows(d)], "the new file in the list")
        type_text(d, "#editor", "x")
        until(d, "return dirty", "typing")
        equal(text_of(d, "fileName"), "* nouveau.txt", "header after a change to nouveau.txt")

    def test_delete(self):
        d = self.load()
        click(d, "#btnDelete")
        equal(status(d), ["Aucun fichier ouvert a supprimer", True, DANGER], "without a file")
        equal([_alert_text(d), self.calls()], [None, []], "no box and no call without a file")
        d = self.open_letter()
        click(d, "#btnDelete")
        equal(alert_text(d), "Supprimer definitivement ce fichier ?\nC:\\Docs\\lettre.txt", "confirmation text")
        d.cmd("POST", "/alert/dismiss", {})
        settled(d)
        equal([self.calls(), state(d)["currentFile"], status(d)[0]],
              [[], "C:\\Docs\\lettre.txt", "Ouvert : C:\\Docs\\lettre.txt"], "after saying no")
        click(d, "#btnDelete")
        alert_text(d)
        d.cmd("POST", "/alert/accept", {})
        until(d, "return currentFile === null", "the deletion")
        until(d, "return __standin.calls.length === 2", "the listing after deleting")
        equal(self.calls(), [["delete_file", {"path": "C:\\Docs\\lettre.txt"}], ["list_dir", {"path": "C:\\Docs"}]],
              "calls of a deletion")
        until_status(d, "C:\\Docs")
        equal([text_of(d, "fileName"), d.run("return editor.value"), state(d)["dirty"], [r["name"] for r in rows(d)]],
              ["Aucun fichier ouvert", "", False, ["..", "Projets", "liste.md"]], "after the deletion")

    def test_delete_with_a_confirm_that_answers_with_a_promise(self):
        # The host's confirm answers with a promise; only a promise of true deletes.
        cases = [("Promise.resolve(false)", "Ouvert : C:\\Docs\\lettre.txt", False, []),
                 ("Promise.reject('Command dialog.confirm not allowed by ACL')",
                  "Erreur : Command dialog.confirm not allowed by ACL", True, []),
                 ("Promise.resolve(true)", "C:\\Docs", False,
                  [["delete_file", {"path": "C:\\Docs\\lettre.txt"}], ["list_dir", {"path": "C:\\Docs"}]])]
        for answer, final_status, error, calls in cases:
            d = self.open_letter()
            d.run("window.confirm = () => %s" % answer)
            click(d, "#btnDelete")
            until_status(d, final_status)
            settled(d)
            equal([status(d)[1], self.calls()], [error, calls], "confirm answering %s" % answer)
            equal(state(d)["currentFile"], None if calls else "C:\\Docs\\lettre.txt", "open file after %s" % answer)

    def test_open_dialog(self):
        cases = [  # the dialog's path, the header, the listing that follows (None: no listing)
            ("C:\\Docs\\lettre.txt", "lettre.txt", "C:\\Docs"),
            ("C:\\notes.txt", "notes.txt", "C:"),
            ("D:/notes/plan.txt", "plan.txt", None),
            ("\\racine.txt", "racine.txt", None),
        ]
        d = self.load()
        click(d, "#btnOpen")  # cancelled
        until(d, "return __standin.calls.length === 1", "the dialog call")
        settled(d)
        equal(d.run("return __standin.calls.splice(0)"), [{"cmd": "open_file", "args": None, "noArgs": True}],
              "open_file is called without arguments")
        equal([status(d)[0], state(d)["currentFile"]], ["Postes de travail", None], "after a cancelled dialog")
        for path, header, folder in cases:
            d.run("__standin.files[arguments[0]] = 'texte de ' + arguments[0]; __standin.dialog = arguments[0];"
                  "__standin.answer.list_dir = args => ({path: args.path, parent: null, items: []});", path)
            click(d, "#btnOpen")
            until(d, "return currentFile === arguments[0]", "the file " + path, path)
            settled(d)
            expected = [["open_file", None]] + ([["list_dir", {"path": folder}]] if folder else [])
            equal(self.calls(), expected, "calls for %r" % path)
            equal([text_of(d, "fileName"), d.run("return editor.value"), status(d)[0]],
                  [header, "texte de " + path, folder if folder else "Ouvert : " + path], "page for %r" % path)

    # --- keys, status, listings that arrive later ---------------------------------------------------------

    def test_shortcuts_with_and_without_shift(self):
        d = self.open_folder("C:\\", "Docs")
        d.run("window.__keys = []; window.addEventListener('keydown', e => __keys.push([e.key, e.defaultPrevented]));")
        d.run("editor.focus()")
        for modifiers in ([CTRL], [CTRL, SHIFT], [META]):
            shifted = SHIFT in modifiers
            press(d, modifiers, "O" if shifted else "o")
            until(d, "return __standin.calls.length === 1", "open_file from the keys")
            equal(self.calls(), [["open_file", None]], "Ctrl+O with %r" % modifiers)
            press(d, modifiers, "S" if shifted else "s")  # no file open: save-as
            until(d, "return __standin.calls.length === 1", "save_file from the keys")
            equal(self.calls(), [["save_file", {"content": "", "path": None}]], "Ctrl+S with %r" % modifiers)
            press(d, modifiers, "N" if shifted else "n")
            equal(alert_text(d), "Nom du nouveau fichier (dans C:\\Docs) :", "Ctrl+N with %r" % modifiers)
            d.cmd("POST", "/alert/dismiss", {})
            d.cmd("DELETE", "/actions")  # the keys let go while the box was open
            keys = d.run("return __keys.splice(0).filter(k => 'nosNOS'.includes(k[0]))")
            equal(keys, [[k.upper() if shifted else k, True] for k in "osn"],
                  "keys seen with %r, handling suppressed" % modifiers)
        d.run("__standin.dialog = null")
        click_row(d, "lettre.txt")
        until_status(d, "Ouvert : C:\\Docs\\lettre.txt")
        self.calls()
        d.run("editor.focus()")
        press(d, [CTRL, SHIFT], "S")
        until_status(d, "Enregistre : C:\\Docs\\lettre.txt")
        equal(self.calls()[0][0], "write_text_file", "Ctrl+Shift+S with a file open")
        press(d, [], "s")  # without Ctrl: typed, not a shortcut
        until(d, "return dirty", "typing")
        equal([self.calls(), d.run("return __keys.pop()")], [[], ["s", False]], "a plain s")

    def test_status_line_in_and_out_of_the_error_style(self):
        d = self.open_folder("C:\\", "Docs")
        before = rows(d)
        d.run("__standin.refuse.list_dir = 'Acces refuse (os error 5)'")
        click(d, "#btnRefresh")
        until_status(d, "Erreur : Acces refuse (os error 5)")
        equal(status(d)[1:], [True, DANGER], "error style")
        equal([rows(d), state(d)["currentDir"]], [before, "C:\\Docs"], "the list is left as it was")
        self.shot("chromium-3-error-status")
        d.run("delete __standin.refuse.list_dir")
        click_row(d, "Projets")
        until_status(d, "C:\\Docs\\Projets")
        equal(status(d)[1:], [False, DIM], "normal style again")

    def test_failed_calls_change_nothing_else(self):
        cases = [  # command refused, what the user does
            ("read_text_file", lambda d: click_row(d, "liste.md")),
            ("write_text_file", lambda d: click(d, "#btnSave")),
            ("save_file", lambda d: click(d, "#btnSaveAs")),
            ("delete_file", lambda d: (click(d, "#btnDelete"), alert_text(d), d.cmd("POST", "/alert/accept", {}))),
            ("open_file", lambda d: click(d, "#btnOpen")),
            ("list_dir", lambda d: click(d, "#btnUp")),
            ("create_text_file", lambda d: (click(d, "#btnNew"), alert_text(d), d.cmd("POST", "/alert/accept", {}))),
        ]
        for command, act in cases:
            d = self.open_letter()
            type_text(d, "#editor", "modifie ")
            until(d, "return dirty", "typing")
            before = [state(d), rows(d), text_of(d, "fileName"), d.run("return editor.value")]
            text = "Command %s not allowed by ACL" % command
            d.run("__standin.refuse[arguments[0]] = arguments[1]; __standin.dialog = 'C:\\\\Docs\\\\liste.md'",
                  command, text)
            act(d)
            until_status(d, "Erreur : " + text)
            equal(status(d)[1], True, "error style for %s" % command)
            equal([state(d), rows(d), text_of(d, "fileName"), d.run("return editor.value")], before,
                  "page after %s failed" % command)

    def test_a_listing_started_without_waiting_replaces_the_status_when_it_arrives(self):
        def save_as(d):
            d.run("__standin.dialog = 'C:\\\\Docs\\\\autre.txt'")
            click(d, "#btnSaveAs")

        def new_file(d):
            click(d, "#btnNew")
            alert_text(d)
            d.cmd("POST", "/alert/text", {"text": "neuf.txt"})
            d.cmd("POST", "/alert/accept", {})

        def delete(d):
            click(d, "#btnDelete")
            alert_text(d)
            d.cmd("POST", "/alert/accept", {})

        cases = [(save_as, "Enregistre : C:\\Docs\\autre.txt"), (new_file, "Fichier cree : C:\\Docs\\neuf.txt"),
                 (delete, "Fichier supprime")]
        for act, action_status in cases:
            for rejection in (None, "Dossier introuvable : C:\\Docs"):
                d = self.open_letter()
                d.run("__standin.hold('list_dir')")
                act(d)
                until(d, "return __standin.heldCount('list_dir') === 1", "the listing of %s" % act.__name__)
                until_status(d, action_status)
                settled(d)
                equal(status(d), [action_status, False, DIM], "%s while its listing is out" % act.__name__)
                if act is new_file and rejection:
                    self.shot("chromium-4-new-file-created")
                d.run("__standin.release('list_dir', arguments[0] === null ? undefined : arguments[0])", rejection)
                if rejection:
                    until_status(d, "Erreur : " + rejection)
                    equal(status(d)[1], True, "error style of the late listing after %s" % act.__name__)
                else:
                    until_status(d, "C:\\Docs")


# --- the real program at its local origin -------------------------------------------------------------

class ProgramSuite(SiteSuite):
    def __init__(self, program, port, first_display, shots):
        super().__init__(program, port, first_display)
        self.shots = shots

    def shot(self, name):
        if self.shots:
            # After two frames, so that what the page shows is painted.
            self.driver.run_async("const done = arguments[0];"
                                  "requestAnimationFrame(() => requestAnimationFrame(done));")
            save_png(self.shots, name, self.driver.cmd("GET", "/screenshot"))

    def load(self):
        """The local page, freshly loaded; waits for the start's listing to be answered."""
        d = self.driver
        if not d.session:
            d.start(self.program)
        d.navigate("app://localhost/")
        wait_for(lambda: status(d)[0] != "Pret", STARTS, step=0.05, what="the local page's first listing")
        return d

    def test_the_embedded_page_starts_and_shows_the_hosts_rejection(self):
        d = self.load()
        equal(d.cmd("GET", "/url"), "app://localhost/", "address")
        equal(d.cmd("GET", "/title"), "Gestionnaire de fichiers", "title")
        equal(d.run("return [...document.querySelectorAll('header button')].map(b => [b.id, b.textContent, b.title])"),
              [list(b) for b in BUTTONS], "header buttons")
        equal([text_of(d, i) for i in ("fileName", "pathDisplay")], ["Aucun fichier ouvert", "Postes de travail"],
              "start texts")
        equal(d.run("return [document.activeElement.id, getComputedStyle(document.querySelector('.sidebar')).width]"),
              ["editor", "280px"], "focus and side panel from the embedded style sheet")
        # The host's list_dir wants an extension as well, which the page does not send.
        equal(status(d), ["Erreur : invalid args `ext` for command `list_dir`: command list_dir missing required "
                          "key ext", True, DANGER], "status after the start")
        equal([rows(d), state(d)], [[], {"currentDir": "", "currentFile": None, "dirty": False}], "list and state")
        self.shot("program-1-start")

    def test_buttons_and_keys_show_the_refusals(self):
        d = self.load()
        list_error = "Erreur : invalid args `ext` for command `list_dir`: command list_dir missing required key ext"
        cases = [  # what the user does, the status that follows
            (lambda: click(d, "#btnOpen"), "Erreur : Command open_file not allowed by ACL"),
            (lambda: click(d, "#btnSaveAs"), "Erreur : Command save_file not allowed by ACL"),
            (lambda: click(d, "#btnSave"), "Erreur : Command save_file not allowed by ACL"),
            (lambda: press(d, [CTRL, SHIFT], "O"), "Erreur : Command open_file not allowed by ACL"),
            (lambda: press(d, [CTRL], "s"), "Erreur : Command save_file not allowed by ACL"),
            (lambda: click(d, "#btnNew"), "Naviguez dans un dossier avant de creer un fichier"),
            (lambda: press(d, [CTRL], "n"), "Naviguez dans un dossier avant de creer un fichier"),
            (lambda: click(d, "#btnDelete"), "Aucun fichier ouvert a supprimer"),
            (lambda: click(d, "#btnRefresh"), list_error),
            (lambda: click(d, "#btnUp"), list_error),
        ]
        for act, expected in cases:
            d.run("const s = document.getElementById('status'); s.textContent = '-'; s.className = '';")
            act()
            until_status(d, expected)
            equal(status(d)[1:], [True, DANGER], "error style of %r" % expected)
        type_text(d, "#editor", "texte")
        equal([text_of(d, "fileName"), state(d)["dirty"]], ["* Aucun fichier ouvert", True], "after typing")

    def test_create_and_delete_are_refused_without_touching_files(self):
        d = self.load()
        folder = os.path.join(self.env.work, "dossier")
        os.makedirs(folder)
        path = os.path.join(folder, "garde.txt")
        with open(path, "w") as f:
            f.write("garde")
        d.run("currentDir = arguments[0]", folder)
        click(d, "#btnNew")
        equal(alert_text(d), "Nom du nouveau fichier (dans %s) :" % folder, "prompt")
        d.cmd("POST", "/alert/accept", {})
        until_status(d, "Erreur : Command create_text_file not allowed by ACL")
        # The host's confirm is refused by its access rules: the page deletes nothing.
        d.run("currentFile = arguments[0]", path)
        click(d, "#btnDelete")
        until_status(d, "Erreur : Command dialog.confirm not allowed by ACL")
        equal([os.listdir(folder), state(d)["currentFile"]], [["garde.txt"], path], "files and state")
        self.shot("program-2-refused")

    def test_text_typed_while_saving_stays_marked(self):
        d = self.load()
        path = os.path.join(self.env.work, "pendant.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("avant")
        d.run("currentFile = arguments[0]; document.getElementById('editor').value = 'avant';", path)
        type_text(d, "#editor", " enregistré")
        saved = d.run("return document.getElementById('editor').value")
        # The user types in the same turn as the click: the write is then surely still out.
        d.run("""document.getElementById('btnSave').click();
                 const editor = document.getElementById('editor');
                 editor.value += ' tapé pendant';
                 editor.dispatchEvent(new Event('input'));""")
        until_status(d, "Enregistre : " + path)
        with open(path, encoding="utf-8") as f:
            equal(f.read(), saved, "the file holds the text of the save's start")
        equal([text_of(d, "fileName"), state(d)["dirty"]], ["* pendant.txt", True], "the later text is marked")

    def test_saving_an_open_file_writes_it_through_the_host(self):
        # write_text_file is the one call that the host answers as the page expects.
        d = self.load()
        path = os.path.join(self.env.work, "écrit.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("avant")
        d.run("currentFile = arguments[0]; document.getElementById('editor').value = 'avant';", path)
        type_text(d, "#editor", " et après ☃")
        equal(text_of(d, "fileName"), "* écrit.txt", "header while modified")
        click(d, "#btnSave")
        until_status(d, "Enregistre : " + path)
        with open(path, encoding="utf-8") as f:
            equal(f.read(), d.run("return document.getElementById('editor').value"), "file on disk")
        equal([text_of(d, "fileName"), state(d)["dirty"], status(d)[1]], ["écrit.txt", False, False], "after saving")
        self.shot("program-3-saved")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine", choices=["chromium", "program"])
    parser.add_argument("program", nargs="?")
    parser.add_argument("port", nargs="?", type=site_port)
    parser.add_argument("--first-display", type=int, default=71)
    parser.add_argument("--screenshots", default="", help="folder for screenshots of the page")
    add_test_options(parser)
    options = parser.parse_args()
    if options.engine == "chromium":
        suite_class = ChromiumSuite
        make_suite = lambda: ChromiumSuite(options.screenshots)
    else:
        if not options.list and not (options.program and options.port):
            parser.error("program needs PROGRAM and PORT")
        suite_class = ProgramSuite
        make_suite = lambda: ProgramSuite(os.path.abspath(options.program), options.port, options.first_display,
                                          options.screenshots)
    return run_tests(options, [n for n in dir(suite_class) if n.startswith("test_")], make_suite)


if __name__ == "__main__":
    sys.exit(main())
