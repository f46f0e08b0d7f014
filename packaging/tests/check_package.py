#!/usr/bin/python3
"""The Debian package: built with CPack from a build folder into a temporary folder, then its
control fields, its contents and its dependencies checked, installed with dpkg into a throw-away
root, and the installed program run to its start-up failure without a display.

    check_package.py BUILD_DIR --identifier ID --version X.Y.Z --program NAME --site URL --extension PATH
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installed import LAUNCH_ERROR, PACKAGE, installed_files, parse_expected, run_without_display  # noqa: E402

OPTIONS = None


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def declares_minimum_version(package):
    """Whether the package's own dependency information (a symbols file, or a versioned entry in
    its shlibs file) gives dpkg-shlibdeps a minimum version to write."""
    info = "/var/lib/dpkg/info"
    names = [n for n in os.listdir(info) if n.rsplit(".", 1)[0].split(":")[0] == package]
    if any(n.endswith(".symbols") for n in names):
        return True
    for name in (n for n in names if n.endswith(".shlibs")):
        with open(os.path.join(info, name)) as f:
            if any("(" in line for line in f):
                return True
    return False


def package_owning(path):
    """The Debian package that installed a library, looked up under both its /lib and /usr/lib names."""
    candidates = [path]
    if path.startswith("/usr/"):
        candidates.append(path[len("/usr"):])
    else:
        candidates.append("/usr" + path)
    for candidate in candidates:
        found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    raise AssertionError("no package owns " + path)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="sarvex-deb-")
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.tmp], cwd=OPTIONS.build_dir, check=True,
                       stdout=subprocess.DEVNULL)
        arch = output("dpkg", "--print-architecture").strip()
        cls.deb = os.path.join(cls.tmp, "%s_%s_%s.deb" % (PACKAGE, OPTIONS.version, arch))
        cls.arch = arch

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def field(self, name):
        return output("dpkg-deb", "--field", self.deb, name).strip()

    def depends(self):
        """Depends as a list of (package, version constraint) for each clause's first alternative."""
        clauses = [c.strip() for c in self.field("Depends").split(",") if c.strip()]
        return [re.match(r"^([a-z0-9][a-z0-9.+-]*)(?::\S+)?\s*(\(.*\))?", c.split("|")[0].strip()).groups()
                for c in clauses]

    def test_control_fields(self):
        for name, value in [("Package", PACKAGE), ("Version", OPTIONS.version), ("Architecture", self.arch),
                            ("Section", "editors"), ("Priority", "optional"),
                            ("Homepage", OPTIONS.site)]:
            with self.subTest(field=name):
                self.assertEqual(self.field(name), value)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        description = self.field("Description").splitlines()
        self.assertEqual(description[0], "Velkrand Sarvex - tableur Markdown")
        self.assertGreater(len(description), 1, "a long description follows the summary")
        for line in description:
            self.assertLessEqual(len(line), 80, "Debian wraps descriptions at 80 columns")

    def test_contents(self):
        listing = output("dpkg-deb", "--contents", self.deb).splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            if not mode.startswith("d"):
                files[path] = (mode, owner)
        program = "bin/" + OPTIONS.program
        self.assertEqual(files, {"./usr/" + path: ("-rwxr-xr-x" if path == program else "-rw-r--r--", "root/root")
                                 for path in installed_files(OPTIONS)})

    def test_depends_are_the_libraries_the_program_links(self):
        # dpkg-shlibdeps computed Depends: every library the program needs (as the dynamic loader
        # resolves it here) comes from a package in Depends, and Depends holds nothing else.
        with tempfile.TemporaryDirectory() as unpacked:
            subprocess.run(["dpkg-deb", "--extract", self.deb, unpacked], check=True)
            owners = set()
            for binary in ("usr/bin/" + OPTIONS.program, "usr/" + OPTIONS.extension):
                path = os.path.join(unpacked, binary)
                needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", output("readelf", "--dynamic", path))
                resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", output("ldd", path), re.M))
                self.assertIn("libwebkit2gtk-4.1.so.0", needed, binary)
                owners |= {package_owning(resolved[library]) for library in needed}
        depends = self.depends()
        self.assertEqual({name for name, _ in depends}, owners)
        for name, constraint in depends:
            with self.subTest(package=name):
                if declares_minimum_version(name):
                    self.assertRegex(constraint or "", r"^\(>= \S+\)$", "a minimum version from the symbols files")
                else:  # e.g. libjavascriptcoregtk-4.1-0, whose shlibs entry has no version
                    self.assertIsNone(constraint, "a version the package does not declare")
                self.assertFalse(name.endswith("-dev"))

    def test_lintian_finds_no_error_and_no_warning(self):
        # Debian's own checks of a package, each override shipped in the package with its reason.
        out = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning",
                              "--tag-display-limit", "0", self.deb], capture_output=True, text=True)
        self.assertEqual((out.returncode, out.stdout), (0, ""), out.stdout + out.stderr)

    def test_apt_can_install_it_here(self):
        # What the README's install command asks of apt, simulated: every dependency resolves.
        out = subprocess.run(["apt-get", "install", "--simulate", "--no-install-recommends", self.deb],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_installed_program_stops_without_a_display(self):
        # dpkg installs the package into a root of its own; the dependencies are this machine's
        # (the test above), so the root's empty package database is told to ignore them.
        root = os.path.join(self.tmp, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "status"), "w").close()
        install = subprocess.run(["dpkg", "--root=" + root, "--force-depends", "--install", self.deb],
                                 capture_output=True, text=True)
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        status = output("dpkg-query", "--admindir=" + admin, "--show", "--showformat=${Status} ${Version}", PACKAGE)
        self.assertEqual(status, "install ok installed " + OPTIONS.version)

        code, out, err = run_without_display([os.path.join(root, "usr/bin", OPTIONS.program)])
        self.assertEqual(code, 101, err)
        self.assertTrue(err.startswith(LAUNCH_ERROR), err)
        self.assertRegex(err, r"^[^\n]+: [^\n]+\n$", "one line: the lead-in, then the host's description")
        # The display is the one thing missing: the program found its web-process extension, which
        # it looks for first.
        self.assertIn("cannot open display", err)
        self.assertEqual(out, "")


def main():
    global OPTIONS
    OPTIONS, rest = parse_expected()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
