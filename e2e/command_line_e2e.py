#!/usr/bin/python3
"""End-to-end tests of the file named on the command line: the real program, started with file
paths among its arguments (as a desktop or a console starts it), gives the maker's page that file
through open_from_arg.

    command_line_e2e.py PROGRAM PORT [--first-display N] [-k TEXT | --test NAME]
    command_line_e2e.py --list

PROGRAM must be a test build whose site is https://127.0.0.1:PORT. Each test runs in a program
instance of its own. Prints one line per test and "N passed, N failed" at the end; exit code 1 when
a test failed.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import STARTS, SiteSuite, equal, runner_main, wait_for



def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Suite(SiteSuite):
    def start(self, *arguments):
        """The program started with these arguments after its automation switch; the site's page
        loaded."""
        self.driver.end()
        self.driver.start(self.program, ["--automation", *arguments])
        wait_for(lambda: self.driver.run("return document.readyState") == "complete", STARTS,
                 what="the program's page to load")
        equal(self.driver.cmd("GET", "/url"), self.site.origin + "/sarvex.php", "page shown")
        return self.driver

    def test_the_page_gets_the_first_file_named(self):
        folder = os.path.join(self.temp, "dossier é")
        os.makedirs(folder)
        path = os.path.join(folder, "tableau 😀 é.table.md")
        content = "| a | b |\r\n|---|---|\r\n| 1 | ☃ |\r\n"
        write(path, content.encode())
        other = os.path.join(self.temp, "autre.csv")
        write(other, b"x;y\n")
        d = self.start("--ouvrir", folder, os.path.join(self.temp, "absent.md"), path, other)
        equal(d.invoke("open_from_arg"), {"ok": True, "value": {"path": path, "content": content}}, "first reply")
        keys = d.run_async("""
            const done = arguments[0];
            window.__SARVEX__.core.invoke('open_from_arg').then(v => done(Object.keys(v)), e => done(e));
        """)
        equal(keys, ["path", "content"], "members of the reply, in order")
        # Asked again after the file changed: the same path, the new text; the call's arguments
        # change nothing.
        write(path, "\ufeffnouveau\n".encode())
        equal(d.invoke("open_from_arg", {"path": other}), {"ok": True, "value": {"path": path, "content": "\ufeffnouveau\n"}},
              "reply after an edit")

    def test_without_a_file_the_page_gets_null(self):
        d = self.start(self.temp, "--autre")
        equal(d.invoke("open_from_arg"), {"ok": True, "value": None}, "reply without a file")

    def test_a_file_that_is_not_utf8_rejects_with_the_text(self):
        path = os.path.join(self.temp, "latin1.csv")
        write(path, "café;crème\n".encode("latin-1"))
        d = self.start(path)
        equal(d.invoke("open_from_arg"),
              {"ok": False, "error": "stream did not contain valid UTF-8", "type": "string"}, "reply")


if __name__ == "__main__":
    sys.exit(runner_main(Suite, first_display=81))
