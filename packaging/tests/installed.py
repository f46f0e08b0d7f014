"""What the checks of the installed tree and of the package share: their command line, the
program's launch error, a PNG's size, and running the installed program the way a desktop would,
without a display."""
import argparse
import os
import struct
import subprocess
import tempfile

# The start of what the program writes when it cannot start (exit code 101).
LAUNCH_ERROR = "Erreur lors du lancement de l'application: "


def parse_expected():
    """BUILD_DIR and what the build says the installed files are: (options, the rest for unittest)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--extension", required=True, help="the web-process extension, under the prefix")
    return parser.parse_known_args()


PACKAGE = "velkrand-sarvex"


def installed_files(options):
    """Every file the installation puts under its prefix, relative to it: the program, its
    web-process extension, the desktop files, the manual page, and what Debian wants in the
    package's documentation folder."""
    files = {"bin/" + options.program, options.extension, "share/applications/%s.desktop" % options.identifier,
             "share/metainfo/%s.metainfo.xml" % options.identifier, "share/man/man1/%s.1.gz" % options.program,
             "share/doc/%s/copyright" % PACKAGE, "share/doc/%s/changelog.gz" % PACKAGE}
    return files | {"share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, options.identifier) for s in (32, 128, 256)}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError("%s is not a PNG image" % path)
    return struct.unpack(">II", head[16:24])


def run_without_display(command, extra_path=None):
    """Runs command with no display and a home of its own; returns (exit code, stdout, stderr)."""
    with tempfile.TemporaryDirectory(prefix="sarvex-home-") as home:
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("XDG_")}
        env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                   XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home)
        if extra_path:
            env["PATH"] = extra_path + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
        return out.returncode, out.stdout, out.stderr
