#!/usr/bin/python3
"""End-to-end tests of the path pickers: the real program under Xvfb, its GTK dialogs driven with
xdotool as a person would drive them, and the stand-in editor page used through those dialogs.

    pickers_e2e.py PROGRAM PORT SARVEX_CALL [--first-display N] [--shots DIR] [-k TEXT | --test NAME]
    pickers_e2e.py --list

PROGRAM must be a test build whose site is https://127.0.0.1:PORT. Each test runs in a program
instance of its own. Screenshots of the dialogs and of the editor go to DIR when given. Prints one
line per test and "N passed, N failed".
"""
import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
from drag import line_to
import x_windows
from harness import STARTS, HERE, PYTHON, wait_for, add_test_options, run_tests, holds_for, site_port
from run_e2e import Suite, check, equal, geometry, visible_windows, xdotool

OPEN, SAVE, FOLDER = "Ouvrir un fichier", "Enregistrer sous", "Choisir un dossier"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the WebDriver key of an element reference


class PickerSuite(Suite):
    def __init__(self, program, port, first_display, sarvex_call, shots):
        super().__init__(program, port, first_display)
        self.sarvex_call = sarvex_call
        self.shots = shots

    # --- driving a dialog as a person does -------------------------------------------------------

    def dialog(self, title, before=frozenset()):
        window = self.new_window(title, set(before))
        xdotool(self.vars, "windowfocus", "--sync", window)
        time.sleep(0.3)  # paces the keys: GTK settles the focus and the first folder's listing
        return window

    def type_path(self, window, folder, name):
        """Ctrl+L, the folder with a trailing slash, a pause (GTK completes inline as one types),
        then the name and Return."""
        xdotool(self.vars, "windowfocus", "--sync", window)
        xdotool(self.vars, "key", "--clearmodifiers", "ctrl+l")
        xdotool(self.vars, "key", "--clearmodifiers", "ctrl+a")
        xdotool(self.vars, "type", "--delay", "20", folder.rstrip("/") + "/")
        time.sleep(0.6)  # paces the typing: GTK completes the folder inline first
        if name:
            xdotool(self.vars, "type", "--delay", "20", name)
            time.sleep(0.3)  # paces the typing: GTK completes the name before Return accepts it
        xdotool(self.vars, "key", "Return")

    def show_filter_list(self, window):
        """Clicks the file-type button at the dialog's bottom right, which lists the filters in a
        window of their own: returned once shown."""
        before = self.all_windows()
        g = geometry(self.vars, window)
        xdotool(self.vars, "mousemove", "--window", window, str(g["WIDTH"] - 87), str(g["HEIGHT"] - 69),
                "click", "1")
        # GTK maps helper windows along with it: 1x1, or off screen at -100,-100.
        on_screen = lambda g: g["WIDTH"] > 1 and g["X"] >= 0 and g["Y"] >= 0
        shown = wait_for(lambda: [w for w in self.all_windows() - before if on_screen(geometry(self.vars, w))],
                         STARTS, what="the list of filters")
        equal(len(shown), 1, "windows shown by the file-type button")
        return shown[0]

    def press(self, window, key):
        xdotool(self.vars, "windowfocus", "--sync", window)
        xdotool(self.vars, "key", key)

    def alert(self, before):
        """The one new untitled window of some size: the system's confirmation or alert over a
        dialog (GTK also maps 1x1 helper windows and a completion popup named after the program)."""
        def find():
            new = self.all_windows() - before
            return [w for w in new if xdotool(self.vars, "getwindowname", w) == "" and geometry(self.vars, w)["WIDTH"] > 1]
        found = wait_for(find, STARTS, what="the system's confirmation")
        equal(len(found), 1, "confirmations shown")
        return found[0]

    def all_windows(self):
        return x_windows.visible(self.vars["DISPLAY"], "")

    def cancel(self, window, title):
        """Escape until the dialog is gone (a first Escape may only close the location entry)."""
        for _ in range(3):
            self.press(window, "Escape")
            try:
                wait_for(lambda: window not in visible_windows(self.vars, title), 2, what="the dialog to close")
                return
            except TimeoutError:
                pass
        raise AssertionError("Escape did not close the dialog %r" % title)

    def reply(self, slot, timeout=STARTS):
        return wait_for(lambda: self.call_result(slot), timeout, what="the reply of " + slot)

    def still_pending(self, slot, what):
        """No reply comes: a reply would follow the dialog's answer at once, which has no event of its
        own to wait for, so the slot is watched for a while."""
        holds_for(lambda: self.call_result(slot) is None, 0.5, what)

    def screenshot(self, name):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        subprocess.run([PYTHON, os.path.join(HERE, "screenshot.py"), os.path.join(self.shots, name)],
                       env=self.vars, check=True, timeout=20)

    def folder(self, name):
        path = os.path.join(self.temp, name)
        os.makedirs(path, exist_ok=True)
        return path

    # --- the three dialogs ----------------------------------------------------------------------

    def test_open_dialog_gives_an_existing_file_only(self):
        self.session()
        folder = self.folder("ouvrir")
        path = os.path.join(folder, "villes.csv")
        with open(path, "w") as f:
            f.write("Nom;Ville\n")
        for other in ("notes.md", "image.png"):
            open(os.path.join(folder, other), "w").close()
        self.start_call("open", "pick_open_path", {"ignored": 1})
        window = self.dialog(OPEN)
        self.type_path(window, folder, "")  # the folder's listing, as filtered, for the screenshot
        time.sleep(0.8)  # paces the dialog: GTK lists the folder before the screenshot and the next keys
        self.screenshot("open-dialog.png")
        filters = self.show_filter_list(window)
        self.screenshot("open-dialog-filters.png")
        xdotool(self.vars, "key", "Escape")  # closes the list only
        wait_for(lambda: filters not in self.all_windows(), STARTS, what="the list of filters to close")
        before = self.all_windows()
        self.type_path(window, folder, "absent.csv")
        alert = self.alert(before)  # the dialog says the file does not exist
        self.screenshot("open-missing-file.png")
        self.press(alert, "Return")
        self.still_pending("open", "a name that does not exist is not accepted")
        check(window in visible_windows(self.vars, OPEN), "the open dialog closed on a missing file")
        self.type_path(window, folder, "villes.csv")
        equal(self.reply("open"), {"ok": True, "value": path}, "the chosen file")

    def listed_by_the_open_dialog(self, folder):
        """The files the open dialog lists in `folder` under its first filter, found as a person
        finds them: the folder opened, Home, then Down once more on each new dialog, and Return
        answers the file under the cursor. The list is known when the last answer comes back."""
        listed = []
        for _ in range(10):
            self.start_call("list", "pick_open_path", None)
            window = self.dialog(OPEN)
            self.type_path(window, folder, "")  # Return opens the folder; its list takes the keys
            time.sleep(0.8)  # paces the dialog: GTK lists the folder before the keys
            xdotool(self.vars, "key", "Home", *["Down"] * len(listed))
            xdotool(self.vars, "key", "Return")
            name = os.path.basename(self.reply("list")["value"])
            if listed and listed[-1] == name:
                return listed
            listed.append(name)
        raise AssertionError("the open dialog lists more than 9 files: %r" % listed)

    def test_the_first_filter_lists_its_extensions_in_any_case(self):
        self.session()
        folder = self.folder("casse")
        for name in ("villes.csv", "EXPORT.CSV", "notes.md", "Notes.TXT", "image.png", "notes.md.bak"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("x\n")
        equal(sorted(self.listed_by_the_open_dialog(folder)), ["EXPORT.CSV", "Notes.TXT", "notes.md", "villes.csv"],
              "the files listed under \"Tableaux et textes\"")

    def test_open_dialog_takes_the_default_extension_for_a_bare_name(self):
        self.session()
        folder = self.folder("sans-extension")
        path = os.path.join(folder, "villes.csv")
        for name in ("villes.csv", "villes-nord.csv"):  # GTK's inline completion cannot end the name
            with open(os.path.join(folder, name), "w") as f:
                f.write("Nom;Ville\n")
        self.start_call("open", "pick_open_path", None)
        before = self.all_windows()
        self.type_path(self.dialog(OPEN), folder, "villes")
        equal(self.reply("open"), {"ok": True, "value": path}, "the file typed without its extension")
        check(not [w for w in self.all_windows() - before if xdotool(self.vars, "getwindowname", w) == ""
                   and geometry(self.vars, w)["WIDTH"] > 1], "an alert was shown")

    def test_save_dialog_appends_csv_to_a_bare_name_only(self):
        self.session()
        folder = self.folder("enregistrer")
        for typed, expected in [("nouveau", "nouveau.csv"), ("rapport.md", "rapport.md"), ("a.b", "a.b")]:
            self.start_call("save", "pick_save_path", {"filename": ""})
            window = self.dialog(SAVE)
            if typed == "nouveau":
                self.screenshot("save-dialog.png")
            self.type_path(window, folder, typed)
            equal(self.reply("save"), {"ok": True, "value": os.path.join(folder, expected)}, "saving as %r" % typed)
        equal(sorted(os.listdir(folder)), [], "the picker writes nothing")

    def test_saving_over_an_existing_file_asks_first(self):
        self.session()
        folder = self.folder("existant")
        path = os.path.join(folder, "tableau.csv")
        with open(path, "w") as f:
            f.write("garder\n")
        self.start_call("save", "pick_save_path", {"filename": "tableau"})
        window = self.dialog(SAVE)
        before = self.all_windows()
        # Typed without its extension: the confirmation concerns the name with .csv appended.
        self.type_path(window, folder, "tableau")
        confirm = self.alert(before)
        self.screenshot("save-confirmation.png")
        self.still_pending("save", "no reply while the confirmation is asked")
        self.press(confirm, "Escape")  # declined: the dialog stays open
        wait_for(lambda: confirm not in self.all_windows(), STARTS, what="the confirmation to close")
        self.still_pending("save", "a declined overwrite returns nothing")
        check(window in visible_windows(self.vars, SAVE), "the save dialog stays open after a refusal")
        self.type_path(window, folder, "tableau")
        self.press(self.alert(before), "Return")  # replace
        equal(self.reply("save"), {"ok": True, "value": path}, "a confirmed choice")
        with open(path) as f:
            equal(f.read(), "garder\n", "the file itself (the page writes, not the picker)")

    def test_folder_dialog_gives_a_folder(self):
        self.session()
        parent = self.folder("parent")
        chosen = self.folder(os.path.join("parent", "choisi"))
        with open(os.path.join(parent, "fichier.csv"), "w") as f:
            f.write("x\n")
        self.start_call("folder", "pick_directory", None)
        window = self.dialog(FOLDER)
        self.screenshot("folder-dialog.png")
        before = self.all_windows()
        self.type_path(window, parent, "fichier.csv")  # a file is refused with the system's alert
        self.press(self.alert(before), "Return")
        self.still_pending("folder", "a file chosen in the folder dialog")
        self.type_path(window, chosen, "")
        equal(self.reply("folder"), {"ok": True, "value": chosen}, "the chosen folder")

    def test_cancel_gives_null_not_an_error(self):
        self.session()
        for command, args, title in [("pick_open_path", None, OPEN), ("pick_save_path", {"filename": "x.csv"}, SAVE),
                                     ("pick_directory", {}, FOLDER)]:
            self.start_call("cancel", command, args)
            self.cancel(self.dialog(title), title)
            equal(self.reply("cancel"), {"ok": True, "value": None}, "%s cancelled" % command)

    def test_a_download_of_the_sites_page_asks_where_to_save_it(self):
        # The site's page follows a link to a file the site says to save: the save dialog asks
        # where, from the user's download folder (here, without one, the home folder) with the
        # site's name for the file; cancelled, nothing is written; answered, the file is where the
        # user said.
        self.session()
        folder = self.folder("telechargements")
        follow = "const a = document.createElement('a'); a.href = '/download/' + arguments[0]; " \
                 "document.body.appendChild(a); a.click(); a.remove();"
        self.driver.run(follow, "annule.csv")
        self.cancel(self.dialog(SAVE), SAVE)
        self.caught_up()
        check(not [f for _, _, files in os.walk(self.env.root) for f in files if f.startswith("annule")],
              "a cancelled download was written")
        self.driver.run(follow, "suggere.csv")
        self.press(self.dialog(SAVE), "Return")
        suggested = os.path.join(self.env.home, "suggere.csv")
        wait_for(lambda: os.path.exists(suggested) and open(suggested).read() == "a download named suggere.csv\n", STARTS,
                 what="the download under the name suggested, in the home folder")
        self.driver.run(follow, "tableau.csv")
        self.type_path(self.dialog(SAVE), folder, "choisi.csv")
        path = os.path.join(folder, "choisi.csv")
        wait_for(lambda: os.path.exists(path) and open(path).read() == "a download named tableau.csv\n", STARTS,
                 what="the download where the user said")
        equal(os.listdir(folder), ["choisi.csv"], "the files in the folder chosen")
        equal(self.driver.run("return location.href"), self.page, "the page shown after the downloads")

    def test_a_path_outside_the_basic_plane_comes_back_intact(self):
        self.session()
        folder = self.folder("unicode")
        name = "tableau \U0001F600 \U0001D11E é.csv"  # an emoji and a musical symbol: surrogate pairs in UTF-16
        self.start_call("save", "pick_save_path", {"filename": name})
        window = self.dialog(SAVE)
        self.type_folder_keeping_name(window, folder)  # only ASCII is typed; the name is the suggested one
        equal(self.reply("save"), {"ok": True, "value": os.path.join(folder, name)}, "the path as the page gets it")

    def type_folder_keeping_name(self, window, folder):
        """Types the folder before the suggested name (Home, the folder, then Return)."""
        xdotool(self.vars, "windowfocus", "--sync", window)
        xdotool(self.vars, "key", "--clearmodifiers", "Home")
        xdotool(self.vars, "type", "--delay", "20", folder.rstrip("/") + "/")
        time.sleep(0.6)  # paces the typing: GTK completes the folder inline first
        xdotool(self.vars, "key", "End")
        xdotool(self.vars, "key", "Return")

    # --- concurrency and arguments --------------------------------------------------------------

    def test_two_dialogs_each_answered_when_it_closes(self):
        d = self.session()
        folder = self.folder("deux")
        self.start_call("first", "pick_save_path", {"filename": "premier"})
        first = self.dialog(SAVE)
        self.start_call("second", "pick_save_path", {"filename": "second"})
        second = self.dialog(SAVE, {first})
        equal(d.invoke("dir_exists", {"path": folder}), {"ok": True, "value": True}, "dir_exists with two dialogs open")
        self.cancel(second, SAVE)
        equal(self.reply("second"), {"ok": True, "value": None}, "the second dialog, closed first")
        self.still_pending("first", "the first dialog is still open")
        check(first in visible_windows(self.vars, SAVE), "the first dialog is still shown")
        self.type_path(first, folder, "premier")
        equal(self.reply("first"), {"ok": True, "value": os.path.join(folder, "premier.csv")}, "the first dialog")

    def test_other_calls_are_answered_while_a_dialog_is_open(self):
        d = self.session()
        self.start_call("folder", "pick_directory", None)
        window = self.dialog(FOLDER)
        for path, exists in [(self.temp, True), (os.path.join(self.temp, "absent"), False)]:
            equal(d.invoke("dir_exists", {"path": path}), {"ok": True, "value": exists}, "dir_exists %s" % path)
        self.still_pending("folder", "the picker waits for its dialog")
        self.cancel(window, FOLDER)
        equal(self.reply("folder"), {"ok": True, "value": None}, "the picker after the other calls")

    def test_a_bad_filename_is_an_argument_error_and_shows_no_dialog(self):
        d = self.session()
        frame = "invalid args `filename` for command `pick_save_path`: "
        for args, detail in [({}, "command pick_save_path missing required key filename"),
                             ({"filename": None}, "invalid type: null, expected a string"),
                             ({"filename": 3}, "invalid type: number, expected a string")]:
            equal(d.invoke("pick_save_path", args), {"ok": False, "error": frame + detail, "type": "string"},
                  "pick_save_path %r" % args)
        # A dialog would show a moment after the reply: the screen is watched for a while.
        holds_for(lambda: not visible_windows(self.vars, SAVE), 0.5, "no save dialog shows")

    # --- sarvex-call ------------------------------------------------------------------------------

    def test_sarvex_call_shows_the_real_dialog(self):
        folder = self.folder("outil")
        proc = subprocess.Popen([self.sarvex_call, "pick_save_path", '{"filename":"outil"}'], env=self.vars,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            window = self.dialog(SAVE, visible_windows(self.vars, SAVE))
            self.type_path(window, folder, "outil")
            out, _ = proc.communicate(timeout=20)
            equal(out, 'ok "%s"\n' % os.path.join(folder, "outil.csv"), "sarvex-call's answer")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    # --- the stand-in editor, used as a person uses it ------------------------------------------

    def element(self, css):
        return self.driver.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        self.driver.cmd("POST", "/element/%s/click" % self.element(css), {})

    def cell(self, row, column):
        return '#grid input[data-row="%d"][data-column="%d"]' % (row, column)

    def status(self):
        return self.driver.run("return document.getElementById('status').textContent")

    def test_editor_opens_edits_and_saves_through_the_dialogs(self):
        d = self.session()
        d.navigate(self.page)
        folder = self.folder("editeur")
        path = os.path.join(folder, "villes.csv")
        with open(path, "w", encoding="utf-8") as f:
            f.write("Nom;Ville;Pays\nAda;Paris;France\nBob;Lyon;France\n")
        self.click("#open")
        self.type_path(self.dialog(OPEN), folder, "villes.csv")
        wait_for(lambda: self.status().startswith("Ouvert"), STARTS, what="the file in the editor")
        equal(d.run("return document.getElementById('file').textContent"), "Fichier : " + path, "the file shown")
        equal(d.run("return [...document.querySelectorAll('#grid tr')].map(r => [...r.querySelectorAll('input')]"
                    ".map(i => i.value))"),
              [["Nom", "Ville", "Pays"], ["Ada", "Paris", "France"], ["Bob", "Lyon", "France"]], "the table")

        cell = self.element(self.cell(1, 1))  # Ada's town
        d.cmd("POST", "/element/%s/clear" % cell, {})
        d.cmd("POST", "/element/%s/value" % cell, {"text": "Marseille"})
        self.screenshot("editor.png")
        self.click("#save")
        wait_for(lambda: self.status().startswith("Enregistré"), STARTS, what="the save")
        with open(path, encoding="utf-8") as f:
            equal(f.read(), "Nom;Ville;Pays\nAda;Marseille;France\nBob;Lyon;France\n", "the file on disk")

        self.click("#save-as")
        window = self.dialog(SAVE)
        self.type_path(window, folder, "copie")  # no extension typed
        copy = os.path.join(folder, "copie.csv")
        wait_for(lambda: os.path.exists(copy), STARTS, what="copie.csv on disk")
        with open(copy, encoding="utf-8") as f:
            equal(f.read(), "Nom;Ville;Pays\nAda;Marseille;France\nBob;Lyon;France\n", "the copy on disk")
        wait_for(lambda: self.status() == "Enregistré : " + copy, STARTS, what="the editor on the new file")

    def test_editor_opens_a_dropped_file(self):
        d = self.session()
        d.navigate(self.page)
        path = os.path.join(self.folder("depot"), "notes.tsv")
        with open(path, "w", encoding="utf-8") as f:
            f.write("clé\tvaleur\nä\t☃\n")
        self.record_drag_events()
        self.drag_onto_window([path], lambda g: line_to((g["X"] + 600, g["Y"] + 400)), "drag-drop")
        wait_for(lambda: self.status().startswith("Ouvert : notes.tsv"), STARTS, what="the dropped file in the editor")
        equal(d.run("return [...document.querySelectorAll('#grid input')].map(i => i.value)"),
              ["clé", "valeur", "ä", "☃"], "the dropped table's cells")

    def test_editor_lists_a_folder_and_opens_a_markdown_table(self):
        d = self.session()
        d.navigate(self.page)
        folder = self.folder("bibliotheque")
        files = {"a.table.md": "| A | B |\n|---|---|\n| 1 | 2 |\n", "b.tsv": "x\ty\n", "c.txt": "t\n", "d.png": "",
                 "E.CSV": "p,q\n"}
        for name, content in files.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(content)
        self.click("#folder")
        self.type_path(self.dialog(FOLDER), folder, "")
        wait_for(lambda: d.run("return !document.getElementById('files').hidden"), STARTS, what="the folder's list")
        equal(d.run("return [...document.querySelectorAll('#file-list button')].map(b => b.textContent)"),
              ["a.table.md", "b.tsv", "c.txt", "E.CSV"], "the files listed")
        d.cmd("POST", "/element/%s/click" % self.element("#file-list li:first-child button"), {})
        wait_for(lambda: self.status().startswith("Ouvert : a.table.md"), STARTS, what="the table")
        equal(d.run("return [...document.querySelectorAll('#grid input')].map(i => i.value)"), ["A", "B", "1", "2"],
              "the Markdown table's cells")
        self.screenshot("editor-folder.png")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?")
    parser.add_argument("port", nargs="?", type=site_port)
    parser.add_argument("sarvex_call", nargs="?")
    parser.add_argument("--first-display", type=int, default=61)
    parser.add_argument("--shots", default="")
    add_test_options(parser)
    options = parser.parse_args()
    if not options.list and not (options.program and options.port and options.sarvex_call):
        parser.error("PROGRAM, PORT and SARVEX_CALL are needed")
    names = [n for n in vars(PickerSuite) if n.startswith("test_")]
    return run_tests(options, names, lambda: PickerSuite(os.path.abspath(options.program), options.port,
                                                         options.first_display,
                                                         os.path.abspath(options.sarvex_call), options.shots))


if __name__ == "__main__":
    sys.exit(main())
