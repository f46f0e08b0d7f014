#!/usr/bin/python3
"""The Win32 pickers under Wine: sarvex-call.exe shows the system's COM dialogs on a private Xvfb,
and xdotool drives them as a person would.

    win32_pickers.py SARVEX_CALL_EXE [--first-display N] [--shots DIR] [-k TEXT | --test NAME]
    win32_pickers.py --list

Each run makes a Wine prefix of its own beside its throw-away HOME and ends its wineserver at the
end: Wine links the prefix's Desktop and Documents to HOME, and its dialogs crash on a prefix whose
HOME has gone. Prints one line per test and "N passed, N failed".
"""
import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
from harness import STARTS, HERE, PYTHON, Environment, Xvfb, wait_for, add_test_options, run_tests, equal, check, holds_for

OPEN, SAVE, FOLDER = "Ouvrir un fichier", "Enregistrer sous", "Choisir un dossier"



def windows_path(path):
    """How Wine names a Unix path: drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


class WineSuite:
    def __init__(self, exe, first_display, shots):
        self.exe = exe
        self.shots = shots
        self.env = Environment()
        self.xvfb = Xvfb(first_display)
        prefix = os.path.join(self.env.root, "wineprefix")
        self.vars = self.env.env(DISPLAY=self.xvfb.display, WINEPREFIX=prefix, WINEDEBUG="-all",
                                 WINEDLLOVERRIDES="mscoree,mshtml=")
        os.makedirs(prefix, exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=self.vars, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        self.temp = self.env.work

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.vars, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        self.xvfb.stop()
        self.env.remove()

    def xdotool(self, *args):
        out = subprocess.run(["xdotool", *args], env=self.vars, capture_output=True, text=True, timeout=20)
        return out.stdout.strip()

    def call(self, command, args=None):
        argv = ["wine", self.exe, command] + ([args] if args is not None else [])
        return subprocess.Popen(argv, env=self.vars, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, encoding="utf-8")

    def dialog(self, title):
        ids = wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split(), STARTS,
                       what="a window titled %r" % title)
        equal(len(ids), 1, "windows titled %r" % title)
        self.xdotool("windowfocus", "--sync", ids[0])
        time.sleep(1.0)  # paces the keys: Wine fills the folder view after mapping the window
        return ids[0]

    def answer(self, proc):
        out, _ = proc.communicate(timeout=60)
        return out

    def screenshot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            subprocess.run([PYTHON, os.path.join(HERE, "screenshot.py"), os.path.join(self.shots, name)],
                           env=self.vars, check=True, timeout=20)

    def type_name(self, text):
        """Replaces the text of the focused name box and accepts it."""
        self.xdotool("key", "--clearmodifiers", "End", "shift+Home")  # Wine's name box has no Ctrl+A
        self.xdotool("type", "--delay", "30", text)
        time.sleep(0.3)  # paces the keys: Wine's name box takes the text before Return
        self.xdotool("key", "Return")

    def folder(self, name):
        path = os.path.join(self.temp, name)
        os.makedirs(path, exist_ok=True)
        return path

    # --- tests ---------------------------------------------------------------------------------

    def test_save_dialog_appends_the_default_extension(self):
        folder = self.folder("enregistrer")
        # Wine 8 appends the default extension to any name whose extension is not the default one
        # ("rapport.md" comes back "rapport.md.csv"), where Windows keeps a typed extension of the
        # selected filter: only the cases where both agree are checked.
        for typed, expected in [("nouveau", "nouveau.csv"), ("rapport.csv", "rapport.csv")]:
            proc = self.call("pick_save_path", '{"filename":"suggestion"}')
            self.dialog(SAVE)
            if typed == "nouveau":
                self.screenshot("wine-save-dialog.png")
            self.type_name(windows_path(os.path.join(folder, typed)))
            equal(self.answer(proc), 'ok "%s"\n' % windows_path(os.path.join(folder, expected)).replace("\\", "\\\\"),
                  "saving as %r" % typed)

    def test_an_existing_file_is_confirmed_first(self):
        folder = self.folder("existant")
        path = os.path.join(folder, "tableau.csv")
        with open(path, "w") as f:
            f.write("garder\n")
        proc = self.call("pick_save_path", '{"filename":""}')
        window = self.dialog(SAVE)
        shown = lambda: set(self.xdotool("search", "--onlyvisible", "--name", ".").split())
        before = shown()
        for answer in ("n", "y"):  # No keeps the dialog open; Yes returns the name
            self.xdotool("windowfocus", "--sync", window)
            self.type_name(windows_path(os.path.join(folder, "tableau")))  # .csv appended, then confirmed
            confirm = wait_for(lambda: shown() - before, STARTS, what="the overwrite confirmation")
            if answer == "n":
                self.screenshot("wine-save-confirmation.png")
            self.xdotool("windowfocus", "--sync", confirm.pop())
            self.xdotool("key", answer)
            if answer == "n":  # the program would end a moment later: watched for a while
                holds_for(lambda: proc.poll() is None, 1.0, "the dialog stays after the overwrite was declined")
        equal(self.answer(proc), 'ok "%s"\n' % windows_path(path).replace("\\", "\\\\"), "a confirmed name")
        with open(path) as f:
            equal(f.read(), "garder\n", "the file (the picker writes nothing)")

    def test_open_dialog_gives_the_typed_file(self):
        folder = self.folder("ouvrir")
        path = os.path.join(folder, "villes.csv")
        with open(path, "w") as f:
            f.write("a;b\n")
        open(os.path.join(folder, "image.png"), "w").close()  # hidden by the first filter
        proc = self.call("pick_open_path")
        self.dialog(OPEN)
        self.type_name(windows_path(folder) + "\\")
        time.sleep(0.8)  # paces the dialog: Wine lists the folder before the screenshot and the next keys
        self.screenshot("wine-open-dialog.png")
        self.xdotool("key", "Tab", "alt+Down")  # the file-type list, open
        time.sleep(0.5)  # paces the dialog: Wine shows the list before the screenshot and the next keys
        self.screenshot("wine-open-dialog-filters.png")
        self.xdotool("key", "Escape", "shift+Tab")
        self.type_name("villes.csv")
        equal(self.answer(proc), 'ok "%s"\n' % windows_path(path).replace("\\", "\\\\"), "the chosen file")

    def listed_by_the_open_dialog(self, folder):
        """The files the open dialog lists in `folder` under its first filter, found as a person
        finds them: the folder opened, a click on the list, Home, then Down once more on each new
        dialog, and Return answers the file under the cursor. The list is known when the last
        answer comes back."""
        listed = []
        for _ in range(10):
            proc = self.call("pick_open_path")
            window = self.dialog(OPEN)
            self.type_name(windows_path(folder) + "\\")
            time.sleep(0.8)  # paces the dialog: Wine lists the folder before the next keys
            self.xdotool("mousemove", "--window", window, "500", "250", "click", "1")  # the list's blank part
            time.sleep(0.3)  # paces the dialog: the list takes the focus before the keys
            self.xdotool("key", "Home", *["Down"] * len(listed))
            time.sleep(0.3)  # paces the dialog: Wine puts the file under the cursor in the name box
            self.xdotool("key", "Return")
            answer = self.answer(proc)
            check(answer.startswith('ok "'), "the dialog's answer: %r" % answer)
            name = answer[len('ok "'):-len('"\n')].split("\\\\")[-1]
            if listed and listed[-1] == name:
                return listed
            listed.append(name)
        raise AssertionError("the open dialog lists more than 9 files: %r" % listed)

    def test_the_first_filter_lists_its_extensions_in_any_case(self):
        folder = self.folder("casse")
        for name in ("villes.csv", "EXPORT.CSV", "notes.md", "Notes.TXT", "image.png", "notes.md.bak"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("x\n")
        equal(sorted(self.listed_by_the_open_dialog(folder)), ["EXPORT.CSV", "Notes.TXT", "notes.md", "villes.csv"],
              "the files listed under \"Tableaux et textes\"")

    def test_open_dialog_takes_the_default_extension_for_a_bare_name(self):
        folder = self.folder("sans-extension")
        for name in ("villes.csv", "villes-nord.csv"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("Nom;Ville\n")
        proc = self.call("pick_open_path")
        self.dialog(OPEN)
        self.type_name(windows_path(os.path.join(folder, "villes")))
        equal(self.answer(proc), 'ok "%s"\n' % windows_path(os.path.join(folder, "villes.csv")).replace("\\", "\\\\"),
              "the file typed without its extension")

    def test_folder_dialog_gives_the_typed_folder(self):
        folder = self.folder(os.path.join("parent", "choisi"))
        proc = self.call("pick_directory")
        self.dialog(FOLDER)
        self.type_name(windows_path(folder))
        try:
            wait_for(lambda: proc.poll() is not None, 2, what="the folder chosen")
        except TimeoutError:  # Wine may open the folder first; the next accept chooses it
            self.xdotool("key", "Return")
        equal(self.answer(proc), 'ok "%s"\n' % windows_path(folder).replace("\\", "\\\\"), "the chosen folder")

    def test_cancel_gives_null(self):
        for command, args, title in [("pick_open_path", None, OPEN), ("pick_save_path", '{"filename":""}', SAVE),
                                     ("pick_directory", None, FOLDER)]:
            proc = self.call(command, args)
            self.dialog(title)
            if command == "pick_directory":
                self.screenshot("wine-folder-dialog.png")
            self.xdotool("key", "Escape")
            equal(self.answer(proc), "ok null\n", "%s cancelled" % command)

    def test_a_suggested_name_outside_the_basic_plane_comes_back_intact(self):
        folder = self.folder("unicode")
        name = "tableau \U0001F600 é.csv"
        proc = self.call("pick_save_path", '{"filename":"%s"}' % name)
        self.dialog(SAVE)
        # Only the folder is typed, in front of the suggested name.
        self.xdotool("key", "--clearmodifiers", "Home")
        self.xdotool("type", "--delay", "30", windows_path(folder) + "\\")
        self.xdotool("key", "Return")
        equal(self.answer(proc), 'ok "%s"\n' % windows_path(os.path.join(folder, name)).replace("\\", "\\\\"),
              "the path with a surrogate pair")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", nargs="?")
    parser.add_argument("--first-display", type=int, default=81)
    parser.add_argument("--shots", default="")
    add_test_options(parser)
    options = parser.parse_args()
    if not options.list and not options.exe:
        parser.error("SARVEX_CALL_EXE is needed")
    names = [n for n in vars(WineSuite) if n.startswith("test_")]
    return run_tests(options, names, lambda: WineSuite(os.path.abspath(options.exe), options.first_display,
                                                       options.shots))


if __name__ == "__main__":
    sys.exit(main())
