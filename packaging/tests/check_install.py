#!/usr/bin/python3
"""The installed tree: `cmake --install` of a build folder into a temporary prefix, then the desktop
entry, the AppStream metainfo and the icons checked as a desktop and a software centre read them,
and the program started through its desktop entry.

    check_install.py BUILD_DIR --identifier ID --version X.Y.Z --program NAME --site URL --extension PATH
"""
import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installed import LAUNCH_ERROR, installed_files, parse_expected, png_size, run_without_display  # noqa: E402

OPTIONS = None


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="sarvex-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        subprocess.run(["cmake", "--install", OPTIONS.build_dir, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        cls.id = OPTIONS.identifier
        cls.desktop_file = os.path.join(cls.prefix, "share/applications", cls.id + ".desktop")
        cls.metainfo_file = os.path.join(cls.prefix, "share/metainfo", cls.id + ".metainfo.xml")
        cls.table_file = os.path.join(cls.tmp, "notes.table.md")
        with open(cls.table_file, "w", encoding="utf-8") as f:
            f.write("| a | b |\n|---|---|\n| 1 | 2 |\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def desktop_entry(self):
        parser = configparser.ConfigParser(interpolation=None, strict=True)
        parser.optionxform = str  # keys are case-sensitive
        parser.read(self.desktop_file, encoding="utf-8")
        return parser["Desktop Entry"]

    def test_installs_exactly_the_program_and_its_desktop_files(self):
        found = set()
        for root, _, files in os.walk(self.prefix):
            found.update(os.path.relpath(os.path.join(root, f), self.prefix) for f in files)
        self.assertEqual(found, installed_files(OPTIONS))
        program = os.path.join(self.prefix, "bin", OPTIONS.program)
        self.assertTrue(os.access(program, os.X_OK))
        with open(program, "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")
        # The program of this build folder, not the one built for the end-to-end tests.
        with open(program, "rb") as f, open(os.path.join(OPTIONS.build_dir, OPTIONS.program), "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_the_program_carries_no_test_transport(self):
        """The ipc:// scheme and its page script are built into test programs only."""
        with open(os.path.join(self.prefix, "bin", OPTIONS.program), "rb") as f:
            program = f.read()
        self.assertIn(b"__SARVEX__", program)  # the bridge's own page script is there to be found
        for text in (b"__SARVEX_SCHEME__", b"ipc://localhost", b"X-Sarvex-Key"):
            with self.subTest(text=text):
                self.assertNotIn(text, program)

    def test_the_program_carries_no_fault_seam(self):
        """The failing twin of the calls that change the disk is linked into the tests only."""
        with open(os.path.join(self.prefix, "bin", OPTIONS.program), "rb") as f:
            program = f.read()
        self.assertIn(b"__SARVEX__", program)  # the program's own texts are there to be found
        for text in (b"write stopped as if the process had been killed", b"set_write_fault_hook"):
            with self.subTest(text=text):
                self.assertNotIn(text, program)

    def test_desktop_entry_validates(self):
        out = subprocess.run(["desktop-file-validate", self.desktop_file], capture_output=True, text=True)
        self.assertEqual((out.returncode, out.stdout + out.stderr), (0, ""))

    def test_desktop_entry_fields(self):
        entry = self.desktop_entry()
        for key, value in [("Type", "Application"), ("Name", "Velkrand Sarvex"),
                           ("GenericName", "Tableur Markdown"), ("Comment", "Tableaux Markdown, CSV et TSV"),
                           ("Icon", self.id), ("Exec", OPTIONS.program + " %f"), ("Terminal", "false"),
                           ("StartupWMClass", OPTIONS.program)]:
            with self.subTest(key=key):
                self.assertEqual(entry.get(key), value)
        mime_types = [t for t in entry["MimeType"].split(";") if t]
        self.assertEqual(sorted(mime_types), ["text/csv", "text/markdown", "text/tab-separated-values"])
        # The Exec program and the Icon name resolve in the installed tree.
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "bin", entry["Exec"].split()[0])))
        for size in (32, 128, 256):
            icon = "share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, entry["Icon"])
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, icon)), icon)

    def test_icons_have_their_sizes(self):
        for size in (32, 128, 256):
            with self.subTest(size=size):
                icon = os.path.join(self.prefix, "share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, self.id))
                self.assertEqual(png_size(icon), (size, size))

    def test_metainfo_validates(self):
        out = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", "--explain", self.metainfo_file],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        # No error, warning or hint, not even pedantic ones; but an identifier built from a site
        # under a reserved top-level domain (RFC 2606: the default build setting) is not a known
        # reverse domain name.
        reserved = self.id.split(".")[0] in ("example", "test", "invalid", "localhost")
        lines = [l for l in out.stdout.splitlines() if l.startswith(("E:", "W:", "I:", "P:"))
                 and not (reserved and " cid-maybe-not-rdns " in l)]
        self.assertEqual(lines, [], out.stdout)

    def test_metainfo_fields(self):
        root = ElementTree.parse(self.metainfo_file).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        for path, value in [("id", self.id), ("name", "Velkrand Sarvex"), ("summary", "Tableur Markdown"),
                            ("metadata_license", "CC0-1.0"), ("launchable", self.id + ".desktop"),
                            ("developer_name", "velkrand")]:
            with self.subTest(field=path):
                self.assertEqual(root.findtext(path), value)
        self.assertTrue(root.findtext("project_license"))
        self.assertGreaterEqual(len(root.findall("description/p")), 1)
        images = [i.text for i in root.findall("screenshots/screenshot/image")]
        self.assertEqual(len(images), 1)
        self.assertTrue(images[0].startswith(OPTIONS.site + "/"), images[0])
        self.assertEqual(root.findtext("url[@type='homepage']"), OPTIONS.site)
        releases = root.findall("releases/release")
        self.assertEqual([r.get("version") for r in releases], [OPTIONS.version])
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")
        self.assertEqual(sorted(m.text for m in root.findall("provides/mediatype")),
                         ["text/csv", "text/markdown", "text/tab-separated-values"])

    def test_program_starts_from_its_desktop_entry(self):
        # A desktop launches the entry with a file for %f; without a display the program stops at
        # start-up with exit code 101 and the launch error on its standard error stream.
        code, out, err = run_without_display(
            ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "launch_entry.py"),
             self.desktop_file, self.table_file],
            extra_path=os.path.join(self.prefix, "bin"))
        self.assertEqual(code, 101, err)
        self.assertTrue(err.startswith(LAUNCH_ERROR), err)
        # The display is the one thing missing: the installed program found its web-process
        # extension, which it looks for first.
        self.assertIn("cannot open display", err)
        self.assertEqual(out, "")


def main():
    global OPTIONS
    OPTIONS, rest = parse_expected()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
