#!/usr/bin/python3
"""Tests of the stand-in site's table editor (e2e/site/) in two engines:

    editor_e2e.py chromium
        Debian's Chromium through chromedriver, the page served over plain HTTP with a stand-in for
        the host's API object that keeps the files it is given in memory.
    editor_e2e.py program PROGRAM PORT [--first-display N]
        The real program (a test build whose site is https://127.0.0.1:PORT) under Xvfb through
        WebKitWebDriver: the files are read and written on disk by the host's commands.

Files reach the page as a drop does: the host's "drag-drop" event with their paths. Prints one line
per test and "N passed, N failed" at the end; exit code 1 when a test failed.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import (STARTS, Driver, PlainSite, SiteSuite, add_test_options, check, equal, run_tests, site_port,
                     start_chromium, wait_for)
from run_e2e import visible_windows, xdotool  # noqa: E402

SAVE_TITLE = "Enregistrer sous"  # the save dialog's title

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
BOM = "\ufeff"
BIG_ROWS = 60000
NOT_UTF8 = "stream did not contain valid UTF-8"  # the host's answer for such a file
ENTER = "\ue007"  # the WebDriver key: a line break in a text area
CTRL, RELEASE = "\ue009", "\ue000"  # the WebDriver keys: Control held, then every key released

# name, text, cells shown as (row, column, value): the files that must come back byte for byte.
FILES = [
    ("budget.md", BOM + "# Budget\n\nUne ligne | qui n'est pas un tableau\n\n"
                  "| Poste | Montant | Note |\n|:-----|------:|:---:|\n| Loyer | 800 | a\\|b |\n"
                  "|Café \\| thé|3,50|  \\\\|  |\n| vide |  | |\n\nFin du texte.\n",
     [(0, 0, "Poste"), (1, 2, "a|b"), (2, 0, "Café | thé"), (2, 2, "\\|"), (3, 1, "")]),
    ("fenetres.md", "| a | b\r\n| --- | --- \r\n| 1 | 2\r\n| x\\|y | z", [(1, 1, "2"), (2, 0, "x|y")]),
    ("villes.csv", 'Nom,Ville,Note\r\n"Ada","Lyon, France","dit ""oui"""\r\nBob,"deux\r\nlignes",3\r\n,,\r\n',
     [(1, 1, "Lyon, France"), (1, 2, 'dit "oui"'), (2, 1, "deux\nlignes"), (3, 2, "")]),
    ("points-virgules.csv", BOM + 'a;b;c\n1,5;"x;y";"z\n"\n\n2;;', [(0, 0, "a"), (1, 0, "1,5"), (1, 1, "x;y"),
                                                                   (1, 2, "z\n"), (3, 0, "2")]),
    ("notes.tsv", "clé\tvaleur\r\nä\t☃\r\n\"cité\"\t \r\n", [(1, 1, "☃"), (2, 0, '"cité"'), (2, 1, " ")]),
    ("bom.tsv", BOM + "x\ty\nz\t", [(0, 0, "x"), (1, 1, "")]),
]

# name, text, row, column, value typed, the file after the save: one cell edited.
EDITS = [
    ("budget.md", FILES[0][1], 1, 2, 'un | deux "trois"',
     FILES[0][1].replace("| 800 | a\\|b |", '| 800 | un \\| deux "trois" |')),
    ("villes.csv", FILES[2][1], 1, 1, "Paris", FILES[2][1].replace('"Lyon, France"', '"Paris"')),
    ("villes.csv", FILES[2][1], 2, 0, 'Bob "B", fils', FILES[2][1].replace("Bob,", '"Bob ""B"", fils",')),
    ("villes.csv", FILES[2][1], 2, 1, "trois" + ENTER + "lignes", FILES[2][1].replace("deux", "trois")),
    ("points-virgules.csv", FILES[3][1], 3, 1, "a;b", FILES[3][1][:-1] + '"a;b";'),
    ("notes.tsv", FILES[4][1], 1, 0, "ö", FILES[4][1].replace("ä", "ö")),
]


def big_table():
    lines = ["numéro,nom,ville,montant"] + ['%d,Nom %d,"Ville, %d",%d.50' % (i, i, i % 97, i) for i in range(BIG_ROWS)]
    return "\r\n".join(lines) + "\r\n"


# --- the editor as a person uses it, in either engine -----------------------------------------

class EditorTests:
    """The tests; a suite gives them `d` (a session on the editor), put(name, text) -> path,
    stored(path) -> bytes, mark(path) before a save and saved(path) after it."""

    def status(self):
        return self.d.run("return document.getElementById('status').textContent")

    def wait_status(self, text, timeout=STARTS):
        try:
            wait_for(lambda: self.status().startswith(text), timeout, step=0.05)
        except TimeoutError:
            raise AssertionError("status: expected %r..., got %r" % (text, self.status()))

    def open(self, path, timeout=STARTS):
        """Drops `path` on the page as the host reports a drop, and waits until it is open."""
        self.d.run_async("__SARVEX__.event.emit('drag-drop', {paths: [arguments[0]]}).then(arguments[1])", path)
        self.wait_status("Ouvert : " + os.path.basename(path), timeout)

    def cell(self, row, column):
        return self.d.run("const e = document.querySelector('#grid [data-row=\"' + arguments[0] + '\"]"
                          "[data-column=\"' + arguments[1] + '\"]'); return e && e.value", row, column)

    def element(self, css):
        return self.d.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        self.d.cmd("POST", "/element/%s/click" % self.element(css), {})

    def type_into(self, row, column, text):
        cell = self.element('#grid [data-row="%d"][data-column="%d"]' % (row, column))
        self.d.cmd("POST", "/element/%s/clear" % cell, {})
        self.d.cmd("POST", "/element/%s/value" % cell, {"text": text})

    def save(self, path):
        self.mark(path)
        self.click("#save")
        self.wait_status("Enregistré : " + path)
        check(self.saved(path), "nothing was written to " + path)

    def guarded(self, path):
        """The title, the line naming the file (its path left out), and whether leaving the page
        now would ask first."""
        title, line, asks = self.d.run("const e = new Event('beforeunload', {cancelable: true}); dispatchEvent(e);"
                                       "return [document.title, document.getElementById('file').textContent,"
                                       "        e.defaultPrevented]")
        return [title, line.replace(path, "PATH"), asks]

    def view(self):
        """The sheet's scroll position and the focused cell's row and column."""
        return self.d.run("const a = document.activeElement;"
                          "return [document.getElementById('sheet').scrollTop, +a.dataset.row, +a.dataset.column]")

    def test_open_then_save_keeps_every_byte(self):
        for name, text, cells in FILES:
            path = self.put(name, text)
            self.open(path)
            equal([(r, c, self.cell(r, c)) for r, c, _ in cells], cells, name + ": the cells shown")
            equal(self.guarded(path), [name + " – Tableur Markdown", "Fichier : PATH", False],
                  name + ": titles and guard once open")
            self.save(path)
            equal(self.stored(path), text.encode(), name + ": the file after open and save")

    def test_an_edit_changes_only_that_cell(self):
        for name, text, row, column, value, expected in EDITS:
            path = self.put(name, text)
            self.open(path)
            self.type_into(row, column, value)
            equal(self.guarded(path), ["• " + name + " – Tableur Markdown", "Fichier : PATH • modifié", True],
                  name + ": titles and guard once edited")
            self.save(path)
            equal(self.stored(path), expected.encode(), name + ": the file after one edit")
            equal(self.guarded(path), [name + " – Tableur Markdown", "Fichier : PATH", False],
                  name + ": titles and guard once saved")
            equal(self.cell(row, column), value.replace(ENTER, "\n"), name + ": the cell after the save")

    def test_a_60000_row_table_opens_scrolls_to_its_last_row_and_saves_one_cell(self):
        text = big_table()
        path = self.put("grand.csv", text)
        self.d.run("""window.__seen = [];
                      new MutationObserver(() => __seen.push(document.getElementById('status').textContent))
                          .observe(document.getElementById('status'), {childList: true, characterData: true,
                                                                      subtree: true});""")
        self.open(path, timeout=120)
        check(any(s.startswith("Ouverture de grand.csv") for s in self.d.run("return __seen")),
              "no sign of the work while the file was read")
        equal(self.status(), "Ouvert : grand.csv (%d lignes)." % (BIG_ROWS + 1), "the rows read")
        built = self.d.run("return document.querySelectorAll('#grid tr').length")
        check(built < 200, "%d rows built for a window's worth" % built)

        self.d.run("const s = document.getElementById('sheet'); s.scrollTop = s.scrollHeight;")
        wait_for(lambda: self.cell(BIG_ROWS, 0) == str(BIG_ROWS - 1), STARTS, what="the last row built")
        equal(self.d.run("""const s = document.getElementById('sheet').getBoundingClientRect();
                            const r = document.querySelector('#grid [data-row="%d"]').getBoundingClientRect();
                            return r.top >= s.top && r.bottom <= s.bottom;""" % BIG_ROWS), True,
              "the last row in view")
        equal([self.cell(BIG_ROWS, c) for c in range(4)], [str(BIG_ROWS - 1), "Nom %d" % (BIG_ROWS - 1),
                                                          "Ville, %d" % ((BIG_ROWS - 1) % 97), "%d.50" % (BIG_ROWS - 1)],
              "the last row's cells")

        self.type_into(BIG_ROWS, 1, "Dernier")
        self.save(path)
        last = "Nom %d" % (BIG_ROWS - 1)
        text = text[:text.rindex(last)] + "Dernier" + text[text.rindex(last) + len(last):]
        equal(self.stored(path), text.encode(), "the file after an edit of its last row")

        # Ctrl+S typed in a cell of the last rows: the view stays where it is, on the same cell.
        row = BIG_ROWS - 3
        self.d.run("const s = document.getElementById('sheet'); s.scrollTop = s.scrollHeight;")
        wait_for(lambda: self.cell(row, 2) is not None, STARTS, what="row %d built" % row)
        self.type_into(row, 2, "Avant-dernière")
        before = self.view()
        equal(before[1:], [row, 2], "the focused cell before the save")
        check(before[0] > 0, "the sheet is not scrolled")
        self.mark(path)
        self.d.cmd("POST", "/element/%s/value" % self.element('#grid [data-row="%d"][data-column="2"]' % row),
                   {"text": CTRL + "s" + RELEASE})
        self.wait_status("Enregistré : " + path)
        check(self.saved(path), "nothing was written to " + path)
        equal(self.view(), before, "the scroll position and the focused cell after Ctrl+S")
        i = row - 1  # the data line of that row
        line = '%d,Nom %d,"Ville, %d",%d.50\r\n' % (i, i, i % 97, i)
        expected = text.replace(line, '%d,Nom %d,"Avant-dernière",%d.50\r\n' % (i, i, i)).encode()
        check(self.stored(path) == expected, "the file after Ctrl+S is not the one with the edited cell")

    def error_line(self):
        return self.d.run("const e = document.getElementById('status'); return [e.textContent, e.className]")

    def test_a_file_that_is_not_utf8_shows_the_same_red_line_from_the_command_line_as_when_opened(self):
        path = self.put_not_utf8("latin1.csv")
        self.d.run_async("__SARVEX__.event.emit('drag-drop', {paths: [arguments[0]]}).then(arguments[1])", path)
        wait_for(lambda: self.error_line()[1] == "error", STARTS, what="the error line of the file opened")
        equal(self.error_line(), ["Impossible d'ouvrir %s : %s" % (path, NOT_UTF8), "error"], "opened as a drop does")
        self.restart_with_argument(path)
        wait_for(lambda: self.error_line()[1] == "error", STARTS, what="the error line of the command line's file")
        equal(self.error_line(), ["Impossible d'ouvrir le fichier donné au lancement : " + NOT_UTF8, "error"],
              "given on the command line")


# --- Chromium with a stand-in for the host ------------------------------------------------------

# The host's API object as far as the editor uses it: files in memory, and events that go back to
# the page's own listeners as the host's do.
STANDIN = r"""(function () {
  const files = {}, written = [], handlers = [], saveArgs = [];
  // What outlives a reload, as the disk and the command line do: the file the program was started
  // with and the paths of files that are not UTF-8.
  const lasting = JSON.parse(sessionStorage.getItem('standin') || '{"arg": null, "notUtf8": []}');
  const read = (path) => {
    if (lasting.notUtf8.includes(path)) throw 'stream did not contain valid UTF-8';
    if (!(path in files)) throw 'no such file: ' + path;
    return files[path];
  };
  const later = (f) => new Promise((resolve, reject) => setTimeout(() => { try { resolve(f()); } catch (e) { reject(e); } }));
  const core = {
    invoke(cmd, args) {
      return later(() => {
        if (cmd === 'read_text_file') return read(args.path);
        if (cmd === 'write_text_file') { files[args.path] = args.content; written.push(args.path); return null; }
        if (cmd === 'open_from_arg') return lasting.arg === null ? null : { path: lasting.arg, content: read(lasting.arg) };
        if (cmd === 'dialog.save') { saveArgs.push(args); return window.__standin.savePath; }
        throw 'command ' + cmd + ' not found';
      });
    },
  };
  const event = {
    listen(name, handler) { handlers.push([name, handler]); return Promise.resolve(() => {}); },
    emit(name, payload) {
      return later(() => { handlers.forEach(([n, h], id) => n === name && h({ event: name, id, payload })); return null; });
    },
  };
  window.__SARVEX__ = Object.freeze({ core, event });
  window.__standin = { files, written, saveArgs, savePath: null,
                       keep() { sessionStorage.setItem('standin', JSON.stringify(lasting)); }, lasting };
})();"""


class ChromiumSuite(EditorTests):
    FOLDER = "/données"

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="sarvex-editor-")
        self.site = self.driver = None
        try:
            self.site = PlainSite()
            self.driver = Driver(dict(os.environ), server="chromedriver")
            start_chromium(self.driver, self.profile, STANDIN)
            self.driver.navigate(self.site.origin + "/sarvex.php")
        except Exception:
            self.stop()
            raise
        self.d = self.driver

    def put(self, name, text):
        path = self.FOLDER + "/" + name
        self.d.run("__standin.files[arguments[0]] = arguments[1]", path, text)
        return path

    def stored(self, path):
        return self.d.run("return __standin.files[arguments[0]]", path).encode()

    def mark(self, path):
        self.d.run("__standin.written.length = 0")

    def put_not_utf8(self, name):
        path = self.FOLDER + "/" + name
        self.d.run("__standin.lasting.notUtf8.push(arguments[0]); __standin.keep()", path)
        return path

    def restart_with_argument(self, path):
        self.d.run("__standin.lasting.arg = arguments[0]; __standin.keep()", path)
        self.d.cmd("POST", "/refresh", {})

    def saved(self, path):
        return self.d.run("return __standin.written.includes(arguments[0])", path)

    def test_saving_under_another_kind_of_name_writes_the_table_in_that_format(self):
        # The save dialog is the system's own in the program (pickers_e2e.py drives it there).
        cases = [("budget.md", FILES[0][1], "budget.csv",
                  BOM + 'Poste,Montant,Note\nLoyer,800,a|b\nCafé | thé,"3,50",\\|\nvide,,\n'),
                 ("villes.csv", FILES[2][1], "villes.md",
                  '| Nom | Ville | Note |\r\n| --- | --- | --- |\r\n| Ada | Lyon, France | dit "oui" |\r\n'
                  '| Bob | deux lignes | 3 |\r\n|  |  |  |\r\n')]
        for name, text, new_name, expected in cases:
            self.open(self.put(name, text))
            new_path = self.FOLDER + "/" + new_name
            self.d.run("__standin.savePath = arguments[0]; __standin.saveArgs.length = 0", new_path)
            self.mark(new_path)
            self.click("#save-as")
            self.wait_status("Enregistré : " + new_path)
            # The dialog starts in the open file's folder, with its name.
            equal(self.d.run("return __standin.saveArgs"), [{
                "title": "Enregistrer sous", "default_path": self.FOLDER + "/" + name,
                "filters": [{"name": "Tableaux et textes", "extensions": ["csv", "tsv", "md", "txt"]},
                            {"name": "Tous les fichiers", "extensions": ["*"]}]}], name + ": the save dialog asked")
            equal(self.stored(new_path), expected.encode(), new_name + ": the table written afresh")
            equal(self.guarded(new_path), [new_name + " – Tableur Markdown", "Fichier : PATH", False],
                  new_name + ": titles and guard once saved")

    def stop(self):
        for part in (self.driver, self.site):
            if part:
                part.stop()
        shutil.rmtree(self.profile, ignore_errors=True)


# --- the real program -----------------------------------------------------------------------------

class ProgramSuite(SiteSuite, EditorTests):
    def __init__(self, program, port, first_display):
        SiteSuite.__init__(self, program, port, first_display)
        try:
            self.d = self.session()
            self.d.navigate(self.page)
        except Exception:
            self.stop()
            raise

    def put(self, name, text):
        path = os.path.join(self.temp, name)
        with open(path, "wb") as f:
            f.write(text.encode())
        return path

    def stored(self, path):
        with open(path, "rb") as f:
            return f.read()

    def mark(self, path):
        # A time the save must move the file past: the file's bytes alone cannot show a write of
        # the same bytes.
        os.utime(path, (0, 0))

    def saved(self, path):
        return os.stat(path).st_mtime > 0

    def put_not_utf8(self, name):
        path = os.path.join(self.temp, name)
        with open(path, "wb") as f:
            f.write("Ville;Pays\nGenève;Suisse\n".encode("latin-1"))
        return path

    def restart_with_argument(self, path):
        self.d.end()
        self.d.start(self.program, ["--automation", path])
        wait_for(lambda: self.d.run("return document.readyState") == "complete", STARTS, what="page load")

    def test_save_as_starts_in_the_open_files_folder(self):
        folder = os.path.join(self.temp, "dossier ouvert")  # not the program's working folder
        os.makedirs(folder)
        path = os.path.join(folder, "villes.csv")
        with open(path, "w") as f:
            f.write(FILES[2][1])
        self.open(path)
        self.click("#save-as")
        dialog = wait_for(lambda: visible_windows(self.vars, SAVE_TITLE), STARTS, what="the save dialog").pop()
        xdotool(self.vars, "windowfocus", "--sync", dialog)
        # Only a name typed, in place of the one offered: the folder is the one the dialog opened in.
        xdotool(self.vars, "key", "--clearmodifiers", "ctrl+a")
        xdotool(self.vars, "type", "--delay", "30", "copie.csv")
        xdotool(self.vars, "key", "--clearmodifiers", "Return")
        copy = os.path.join(folder, "copie.csv")
        self.wait_status("Enregistré : " + copy)
        equal(self.stored(copy), FILES[2][1].encode(), "the copy, in the open file's folder")


SUITES = {"chromium": ChromiumSuite, "program": ProgramSuite}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine", choices=sorted(SUITES))
    parser.add_argument("program", nargs="?")
    parser.add_argument("port", nargs="?", type=site_port)
    parser.add_argument("--first-display", type=int, default=101)
    add_test_options(parser)
    options = parser.parse_args()
    if options.engine == "chromium":
        make_suite = ChromiumSuite
    else:
        if not options.list and not (options.program and options.port):
            parser.error("program needs PROGRAM and PORT")
        make_suite = lambda: ProgramSuite(os.path.abspath(options.program), options.port, options.first_display)
    suite_class = SUITES[options.engine]
    return run_tests(options, sorted(n for n in dir(suite_class) if n.startswith("test_")), make_suite)


if __name__ == "__main__":
    sys.exit(main())
