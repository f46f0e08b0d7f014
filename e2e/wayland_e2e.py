#!/usr/bin/python3
"""The program on a Wayland desktop: weston's headless compositor, the stand-in site, the program
driven through WebKitWebDriver. One program for the whole suite, its tests in order.

    wayland_e2e.py PROGRAM PORT --identifier ID [-k TEXT | --test NAME]
    wayland_e2e.py --list

What the program says to the compositor is read from libwayland's own record of the client's
requests (WAYLAND_DEBUG=client, on the program's standard error). Weston's headless backend has no
input devices: a test cannot type into a dialog there, so the picker is seen to open, not cancelled.
"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import (STARTS, Driver, Environment, Site, add_test_options, check, equal, run_tests,  # noqa: E402
                     end_process, site_port, start_parts, wait_for)

SOCKET = "wayland-sarvex"
# Assertions GTK and the engine hit by themselves on a compositor without a seat, whatever the
# program does (seen in backtraces): GTK's key bindings set up in gtk_init and the engine's key
# handling when its view is made ask for the keyboard; GTK's tooltips, on the file dialog's
# widgets, ask for the pointer and the window under it. Any other critical warning fails the suite:
# a program that asks GTK to place its window, for one, gets gdk_device_get_position_double's.
SEATLESS = ("gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed",
            "gdk_seat_get_pointer: assertion 'GDK_IS_SEAT (seat)' failed",
            "gdk_device_get_window_at_position_double: assertion 'GDK_IS_DEVICE (device)' failed")
REQUEST = re.compile(r"-> (xdg_toplevel@\d+)\.(set_app_id|set_title)\(\"(.*)\"\)")


class Weston:
    """weston with its headless backend on a socket of its own in XDG_RUNTIME_DIR."""

    def __init__(self, env_vars):
        runtime = env_vars["XDG_RUNTIME_DIR"]
        self.log = open(os.path.join(runtime, "..", "weston.log"), "w")
        self.proc = subprocess.Popen(["weston", "--backend=headless-backend.so", "--width=1920", "--height=1080",
                                      "--socket=" + SOCKET, "--idle-time=0"], env=env_vars, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: os.path.exists(os.path.join(runtime, SOCKET)) or self.proc.poll() is not None, STARTS,
                     what="weston's socket")
            check(self.proc.poll() is None, "weston stopped at start (%s)" % self.log.name)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        end_process(self.proc)
        self.log.close()


class WaylandSuite:
    def __init__(self, program, port, identifier):
        self.program = program
        self.identifier = identifier
        self.env = Environment()
        base = {k: v for k, v in self.env.env().items() if k != "DISPLAY"}
        self.stderr = os.path.join(self.env.root, "program.log")
        parts = []
        try:
            start_parts(parts, lambda: Weston(base), lambda: Site(self.env, port),
                        lambda: Driver(dict(base, WAYLAND_DISPLAY=SOCKET, GDK_BACKEND="wayland",
                                            WAYLAND_DEBUG="client", **parts[1].program_vars()), log=self.stderr))
        except BaseException:
            self.env.remove()
            raise
        self.weston, self.site, self.driver = parts
        self.page = self.site.origin + "/sarvex.php"
        self.vars = self.driver.env_vars
        try:
            self.driver.start(program)
            wait_for(lambda: self.driver.run("return document.readyState") == "complete", STARTS,
                     what="the program's page to load")
        except BaseException:
            self.stop()
            raise

    def program_log(self):
        with open(self.stderr, errors="replace") as f:
            return f.read()

    def toplevels(self):
        """Each toplevel the program's UI process made: {object: {"set_title": ..., "set_app_id": ...}},
        the last value it sent for each."""
        seen = {}
        for line in self.program_log().splitlines():
            if "WebKitWebProcess" in line:
                continue
            match = REQUEST.search(line)
            if match:
                seen.setdefault(match.group(1), {})[match.group(2)] = match.group(3)
        return seen

    def stop(self):
        for part in (self.driver, self.site, self.weston):
            try:
                part.stop()
            except Exception:
                pass
        self.env.remove()

    # --- the tests, in order ---------------------------------------------------------------------

    def test_1_the_window_opens_at_its_size_and_names_its_desktop_entry(self):
        d = self.driver
        equal(d.cmd("GET", "/url"), self.page, "page address")
        equal(d.run("return [innerWidth, innerHeight]"), [1280, 820], "the page's size in the window")
        main = [t for t in self.toplevels().values() if t.get("set_title") == "Velkrand Sarvex"]
        equal(len(main), 1, "toplevels titled Velkrand Sarvex (%r)" % self.toplevels())
        # The desktop finds the icon from the desktop entry named by the application id.
        equal(main[0].get("set_app_id"), self.identifier, "the application id")

    def test_2_a_call_round_trips(self):
        path = os.path.join(self.env.work, "wayland.md")
        text = "| a | ☃ |\n"
        equal(self.driver.invoke("write_text_file", {"path": path, "content": text}), {"ok": True, "value": None},
              "write_text_file")
        equal(self.driver.invoke("read_text_file", {"path": path}), {"ok": True, "value": text}, "read_text_file")

    def test_3_a_picker_opens(self):
        d = self.driver
        d.run("""
            window.__picked = 'pending';
            window.__SARVEX__.core.invoke('dialog.open', {title: 'Ouvrir Wayland'})
                .then(v => { window.__picked = v; }, e => { window.__picked = 'error ' + e; });
        """)
        wait_for(lambda: any(t.get("set_title") == "Ouvrir Wayland" for t in self.toplevels().values()), STARTS,
                 what="the dialog's toplevel")
        equal(d.invoke("app.name"), {"ok": True, "value": "Velkrand Sarvex"}, "a call while the dialog is open")
        equal(d.run("return window.__picked"), "pending", "the picker's reply while its dialog is open")

    def test_4_no_critical_warning_of_the_programs_own(self):
        criticals = [line for line in self.program_log().splitlines() if "-CRITICAL **" in line]
        others = [line for line in criticals if not line.endswith(SEATLESS)]
        equal(others, [], "critical warnings")


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?")
    parser.add_argument("port", nargs="?", type=site_port)
    parser.add_argument("--identifier", help="the application identifier the build gave the program")
    add_test_options(parser)
    options = parser.parse_args()
    if not options.list and not (options.program and options.port and options.identifier):
        parser.error("PROGRAM, PORT and --identifier are needed")
    names = sorted(n for n in dir(WaylandSuite) if n.startswith("test_"))
    return run_tests(options, names,
                     lambda: WaylandSuite(os.path.abspath(options.program), options.port, options.identifier),
                     shared=True)


if __name__ == "__main__":
    sys.exit(main())
