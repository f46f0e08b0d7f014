#!/usr/bin/python3
"""The Windows setup program under Wine: installed silently, read back as Windows reads it (files,
Start-menu shortcut, uninstall entry, resources), the installed program started against the
stand-in WebView2 engine, a second install over the first, and the silent uninstall. Each test has
a Wine prefix and a private Xvfb of its own; win32_setup_probe reads what Windows would show.

    win32_setup.py SETUP_EXE PROGRAM_EXE STANDIN_DLL PROBE_EXE --site URL --identifier ID
                   --icon ICON_ICO [--first-display N] [-k TEXT | --test NAME]
    win32_setup.py --list

Prints one line per test and "N passed, N failed".
"""
import argparse
import json
import os
import pwd
import re
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from harness import STARTS, add_test_options, check, equal, run_tests, wait_for
from win32_window import RUNTIME_KEY, WindowSuite

PRODUCT = "Velkrand Sarvex"
PROGRAM_FILE = "velkrand_sarvex.exe"
UNINSTALLER = "uninstall.exe"
EXTENSIONS = (".table.md", ".md", ".csv", ".tsv")
CLASSES = "Software\\Classes"
APPLICATION_KEY = CLASSES + "\\Applications\\" + PROGRAM_FILE
# Where the program sets old contents aside after a crash, in the person's documents.
PREVIOUS_CONTENTS = "Velkrand Sarvex \u2013 contenus pr\u00e9c\u00e9dents"
RUNTIME_WARNING = "Le moteur Microsoft Edge WebView2 n'est pas installé sur cet ordinateur."
WELCOME = "Bienvenue dans le programme d'installation de Velkrand Sarvex"


def ico_entries(path):
    """The images of an .ico file as a resource group lists them: width, height, bits, bytes."""
    with open(path, "rb") as f:
        data = f.read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    entries = []
    for i in range(count):
        width, height, _, _, _, bits, size, _ = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        entries.append([width or 256, height or 256, bits, size])
    return entries


def coff_symbols(path):
    """The COFF header's symbol table pointer and count: both 0 in a stripped program file."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    equal(data[pe:pe + 4], b"PE\0\0", "the PE signature of %s" % path)
    return struct.unpack_from("<II", data, pe + 12)


class SetupSuite(WindowSuite):
    """A fresh prefix with the stand-in engine registered per user, where the program finds it."""

    def __init__(self, options):
        super().__init__(options)
        self.setup_options = options
        user = pwd.getpwuid(os.getuid()).pw_name  # Wine's user folder is named after the Unix user
        self.user_folder = os.path.join(self.vars["WINEPREFIX"], "drive_c", "users", user)
        self.install_folder = os.path.join(self.user_folder, "AppData", "Local", "Programs", PRODUCT)
        self.install_path = "C:\\users\\%s\\AppData\\Local\\Programs\\%s" % (user, PRODUCT)
        self.shortcut = os.path.join(self.user_folder, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                     "Programs", PRODUCT + ".lnk")
        self.data_folder = os.path.join(self.user_folder, "AppData", "Local", options.identifier)
        self.data_path = "C:\\users\\%s\\AppData\\Local\\%s" % (user, options.identifier)
        self.uninstall_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + options.identifier
        # The program is started as the shortcut starts it: by its Windows path, which is the path
        # it registers for its file types.
        self.options = argparse.Namespace(**dict(vars(options), program=self.install_path + "\\" + PROGRAM_FILE))

    def wine(self, *argv, timeout=120):
        """A Windows program run to its end; its output is read from files, not pipes: a Wine process
        it starts (the desktop's) would hold a pipe open long after it ended."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(["wine", *argv], env=self.vars, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())

    def probe(self, *args):
        done = self.wine(self.setup_options.probe, *args, timeout=60)
        equal(done.returncode, 0, "the probe's exit code for %r (%r)" % (args, done.stderr[-500:]))
        return json.loads(done.stdout.decode("utf-8"))

    def values(self, key):
        return self.probe("values", key)

    def reg(self, action, key, *args):
        """reg.exe on a key of HKEY_CURRENT_USER, as a person or another program changes it."""
        key = key if key.startswith("HKCU\\") else "HKCU\\" + key
        done = self.wine("reg", action, key, *args, "/f")
        equal(done.returncode, 0, "reg %s %s %r (%r)" % (action, key, args, done.stdout + done.stderr))

    def install(self):
        equal(self.wine(self.setup_options.setup, "/S").returncode, 0, "the silent install's exit code")
        check(os.path.isfile(os.path.join(self.install_folder, PROGRAM_FILE)), "nothing installed")

    def uninstall(self):
        """The entry's quiet uninstall command, as a management tool runs it. The uninstaller hands
        its work to a copy of itself and returns at once: the prefix's processes are waited for."""
        command = self.values(self.uninstall_key)["QuietUninstallString"]
        program, arguments = re.fullmatch(r'"([^"]+)" (.*)', command).groups()
        equal(self.wine(program, *arguments.split()).returncode, 0, "the uninstaller's exit code")
        subprocess.run(["wineserver", "-w"], env=self.vars, stdin=subprocess.DEVNULL, timeout=120)

    def files(self):
        return sorted(os.listdir(self.install_folder))

    def entry_expected(self):
        size = sum(os.path.getsize(os.path.join(self.install_folder, name)) for name in self.files())
        program = self.install_path + "\\" + PROGRAM_FILE
        uninstaller = '"%s\\%s"' % (self.install_path, UNINSTALLER)
        return {"DisplayName": PRODUCT, "DisplayVersion": "0.1.0", "Publisher": "velkrand",
                "DisplayIcon": program + ",0", "InstallLocation": self.install_path,
                "UninstallString": uninstaller, "QuietUninstallString": uninstaller + " /S",
                "NoModify": 1, "NoRepair": 1, "EstimatedSize": size // 1024}

    def associations(self):
        """What the program's associate_files writes, as the registry holds it now."""
        found = {APPLICATION_KEY: self.values(APPLICATION_KEY),
                 APPLICATION_KEY + "\\shell\\open\\command": self.values(APPLICATION_KEY + "\\shell\\open\\command")}
        for extension in EXTENSIONS:
            found[CLASSES + "\\" + extension] = self.values(CLASSES + "\\" + extension)
            found[CLASSES + "\\" + extension + "\\OpenWithList"] = self.values(CLASSES + "\\" + extension + "\\OpenWithList")
        return found

    def associate_through_the_program(self):
        """The installed program started, and its page asking it to register its file types."""
        window = self.start()
        program = self.install_path + "\\" + PROGRAM_FILE
        equal(self.call(self.options.site + "/sarvex.php", 1, "associate_files", {}),
              {"id": 1, "ok": True, "value": "Fichiers associés à %s (%s) : .table.md, .md, .csv, .tsv" % (PROGRAM_FILE, program)},
              "the installed program's answer")
        # The folder the uninstaller keeps, or removes when asked, is the one the program uses.
        equal(self.fields("environment")["data"], self.data_path, "the webview's data folder")
        equal(self.close_window(window), 0, "the program's exit code")
        equal(self.values(APPLICATION_KEY + "\\shell\\open\\command"), {"": '"%s" "%%1"' % program},
              "the command the program registered")

    def make_data(self):
        """What a person's use leaves: the webview's data, the journal, old contents set aside."""
        made = {}
        for folder, name, text in [(os.path.join(self.data_folder, "EBWebView", "Default"), "Cookies", "session=1"),
                                   (os.path.join(self.data_folder, "write-journal"), "entry", "journal"),
                                   (os.path.join(self.user_folder, "Documents", PREVIOUS_CONTENTS), "tableau.md", "| ancien |")]:
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
            made[os.path.join(folder, name)] = text
        return made

    def data_as_it_is(self, made):
        found = {}
        for path in made:
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    found[path] = f.read()
        return found

    def page_texts(self):
        return " ".join(" ".join(window["texts"]) for window in self.windows())

    def uninstall_by_hand(self, tick_data):
        """The uninstaller's pages as a person goes through them: the confirmation, then the
        components with "Mes données" ticked or not, then Désinstaller, and Fermer at the end."""
        uninstaller = subprocess.Popen(["wine", self.install_path + "\\" + UNINSTALLER], env=self.vars,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for page, keys in [("Supprimer Velkrand Sarvex de votre ordinateur.", ["Return"]),
                               # The list of components has the focus, on its first entry, the program.
                               ("Cochez les composants de Velkrand Sarvex", ["Down", "space"] * tick_data + ["Return"]),
                               ("La désinstallation s'est terminée avec succès.", ["Return"])]:
                wait_for(lambda: page in self.page_texts(), STARTS, what="the uninstaller's page %r" % page)
                box = self.xdotool("search", "--onlyvisible", "--name", "^Désinstallation de Velkrand Sarvex").split()
                equal(len(box), 1, "the uninstaller's windows")
                self.xdotool("windowfocus", "--sync", box[0])
                for key in keys:
                    time.sleep(0.3)  # paces the keys: Wine's list takes each before the next
                    self.xdotool("key", key)
        finally:
            uninstaller.wait(timeout=60)  # the uninstaller hands its work to a copy of itself at once
        subprocess.run(["wineserver", "-w"], env=self.vars, stdin=subprocess.DEVNULL, timeout=120)

    def windows(self):
        """The setup program's windows on the screen, with their texts."""
        return self.probe("windows", PRODUCT)

    # --- tests ---------------------------------------------------------------------------------

    def test_silent_install_leaves_the_program_its_shortcut_and_entry_and_no_association(self):
        # No runtime this time: the warning must not fail or stop a silent install.
        self.reg("delete", RUNTIME_KEY)
        classes_before = self.associations()
        self.install()
        equal(self.files(), sorted([PROGRAM_FILE, UNINSTALLER]), "the installed files")
        with open(os.path.join(self.install_folder, PROGRAM_FILE), "rb") as f, open(self.setup_options.program, "rb") as g:
            check(f.read() == g.read(), "the installed program is not the release lane's program file")
        for path in (self.setup_options.program, self.setup_options.sarvex_call):
            equal(coff_symbols(path), (0, 0), "the symbol table of %s (stripped)" % os.path.basename(path))

        program = self.install_path + "\\" + PROGRAM_FILE
        equal(self.probe("shortcut", self.shortcut),
              {"target": program, "arguments": "", "working_folder": self.install_path, "icon": program,
               "icon_index": 0}, "the Start-menu shortcut")
        equal(self.values(self.uninstall_key), self.entry_expected(), "the uninstall entry")
        equal(self.associations(), classes_before, "the file-type keys (the program writes them, not the setup)")
        check(all(value is None for value in classes_before.values()), "file-type keys before the install: %r" % classes_before)

        resources = self.probe("resources", self.setup_options.setup)
        equal(resources["icons"], ico_entries(self.setup_options.icon), "the setup program's icon")
        equal(resources["fixed_version"], "0.1.0.0", "the setup program's fixed version")
        equal(resources["version"], {"(block)": "040c04e4",  # French, in its Windows code page
                                     "CompanyName": "velkrand", "FileDescription": "Installation de Velkrand Sarvex",
                                     "FileVersion": "0.1.0", "ProductName": PRODUCT, "ProductVersion": "0.1.0",
                                     "LegalCopyright": "velkrand"},
              "the setup program's version information")

    def test_a_missing_runtime_is_told_in_french_before_installing(self):
        registered = self.values(RUNTIME_KEY.split("\\", 1)[1])
        check(registered and registered.get("EBWebView"), "the stand-in runtime registered: %r" % registered)
        for runtime in (True, False):
            if not runtime:
                self.reg("delete", RUNTIME_KEY)
            setup = subprocess.Popen(["wine", self.setup_options.setup], env=self.vars, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                shown = wait_for(self.windows, STARTS,
                                 what="a window of the setup program")
                texts = " ".join(" ".join(w["texts"]) for w in shown)
                if runtime:
                    check(WELCOME in texts and RUNTIME_WARNING not in texts,
                          "with the runtime, the wizard and no warning: %r" % shown)
                else:
                    equal(len(shown), 1, "the setup's windows while it warns")
                    check(RUNTIME_WARNING in texts and WELCOME not in texts,
                          "without the runtime, the warning before the wizard: %r" % shown)
                    check("Velkrand Sarvex s'installe quand même" in texts, "the warning says it installs: %r" % shown)
                    box = self.xdotool("search", "--onlyvisible", "--name", re.escape(shown[0]["title"]))
                    self.xdotool("windowfocus", "--sync", box.split()[0])
                    self.xdotool("key", "Return")
                    wait_for(lambda: WELCOME in json.dumps(self.windows(), ensure_ascii=False), STARTS,
                             what="the wizard after the warning")
                check(setup.poll() is None, "the setup program ended on its own")
            finally:
                setup.kill()
                setup.wait()
            subprocess.run(["wineserver", "-k"], env=self.vars, stdin=subprocess.DEVNULL, timeout=60)

    def test_installed_program_answers_and_upgrade_and_uninstall_keep_the_persons_data(self):
        # The person's own entries for Markdown files, which are not the program's.
        self.reg("add", CLASSES + "\\.md", "/ve", "/d", "mdfile")
        self.reg("add", CLASSES + "\\.md\\OpenWithList", "/v", "notepad.exe", "/d", "")
        self.install()
        entry = self.values(self.uninstall_key)
        self.associate_through_the_program()
        associated = self.associations()
        made = self.make_data()

        # A second install over the first replaces the program in place and keeps everything else.
        with open(os.path.join(self.install_folder, PROGRAM_FILE), "wb") as f:
            f.write(b"an older program")
        self.install()
        with open(os.path.join(self.install_folder, PROGRAM_FILE), "rb") as f, open(self.setup_options.program, "rb") as g:
            check(f.read() == g.read(), "the second install did not replace the program")
        equal(self.files(), sorted([PROGRAM_FILE, UNINSTALLER]), "the files after the second install")
        equal(self.values(self.uninstall_key), entry, "the uninstall entry after the second install")
        check(os.path.isfile(self.shortcut), "the shortcut after the second install")
        equal(self.associations(), associated, "the program's associations after the second install")
        equal(self.data_as_it_is(made), made, "the person's data after the second install")

        self.uninstall()
        equal(self.files() if os.path.exists(self.install_folder) else None, None, "what is left of the program's folder")
        check(not os.path.exists(self.shortcut), "the shortcut is left")
        equal(self.values(self.uninstall_key), None, "the uninstall entry")
        expected = {key: None for key in associated}
        expected[CLASSES + "\\.md"] = {"": "mdfile"}
        expected[CLASSES + "\\.md\\OpenWithList"] = {"notepad.exe": ""}
        equal(self.associations(), expected, "the file-type keys after the uninstall")
        equal(self.data_as_it_is(made), made, "the person's data after the uninstall")

    def test_the_uninstaller_removes_the_data_only_when_its_checkbox_is_ticked(self):
        for tick_data in (False, True):
            self.install()
            made = self.make_data()
            self.uninstall_by_hand(tick_data)
            equal(self.values(self.uninstall_key), None, "the uninstall entry (data ticked: %s)" % tick_data)
            equal(os.path.exists(self.install_folder), False, "the program's folder is there")
            previous = {path: text for path, text in made.items() if PREVIOUS_CONTENTS in path}
            equal(self.data_as_it_is(made), made if not tick_data else previous,
                  "the data left with the checkbox %s" % ("ticked" if tick_data else "unticked"))
            equal(os.path.exists(self.data_folder), not tick_data, "the data folder is there")

    def test_uninstall_keeps_an_association_pointed_at_another_copy(self):
        self.install()
        self.associate_through_the_program()
        other = '"C:\\Outils\\%s" "%%1"' % PROGRAM_FILE
        self.reg("add", APPLICATION_KEY + "\\shell\\open\\command", "/ve", "/d", other)
        pointed_elsewhere = self.associations()
        self.uninstall()
        equal(self.files() if os.path.exists(self.install_folder) else None, None, "what is left of the program's folder")
        equal(self.values(self.uninstall_key), None, "the uninstall entry")
        equal(self.associations(), pointed_elsewhere, "the file-type keys of the other copy")


def main():
    parser = argparse.ArgumentParser()
    for name in ("setup", "program", "standin", "probe"):
        parser.add_argument(name, nargs="?")
    parser.add_argument("--sarvex-call", default="")
    parser.add_argument("--site", default="")
    parser.add_argument("--identifier", default="")
    parser.add_argument("--icon", default="")
    parser.add_argument("--first-display", type=int, default=125)
    add_test_options(parser)
    options = parser.parse_args()
    if not options.list and not all((options.setup, options.program, options.standin, options.probe, options.site,
                                     options.identifier, options.icon, options.sarvex_call)):
        parser.error("SETUP_EXE PROGRAM_EXE STANDIN_DLL PROBE_EXE, --sarvex-call, --site, --identifier and --icon are needed")
    names = sorted(n for n in vars(SetupSuite) if n.startswith("test_"))
    return run_tests(options, names, lambda: SetupSuite(options))


if __name__ == "__main__":
    sys.exit(main())
