#!/usr/bin/python3
"""End-to-end tests of velkrand_sarvex: the real program under Xvfb, driven through WebKitWebDriver,
against a stand-in maker's site on 127.0.0.1 and against the program's local origin.

    run_e2e.py PROGRAM PORT [--first-display N]

PROGRAM must be a test build whose site is https://127.0.0.1:PORT. Prints one line per test and
"N passed, N failed" at the end; exit code 1 when a test failed.
"""
import argparse
import os
import subprocess
import sys
import time
import traceback

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import Driver, Environment, PYTHON, Site, Xvfb, wait_for, HERE

SRC = os.path.join(os.path.dirname(HERE), "src")
TITLE = "Velkrand Sarvex"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def equal(actual, expected, what):
    if actual != expected:
        raise AssertionError("%s: expected %r, got %r" % (what, expected, actual))


def xdotool(env, *args):
    out = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20)
    return out.stdout.strip()


def main_window(env):
    """The X id of the window titled exactly "Velkrand Sarvex"."""
    ids = wait_for(lambda: xdotool(env, "search", "--onlyvisible", "--name", "^%s$" % TITLE), 20,
                   what="the main window").split()
    equal(len(ids), 1, "visible windows titled %r" % TITLE)
    return ids[0]


def geometry(env, window):
    out = xdotool(env, "getwindowgeometry", "--shell", window)
    return {k: int(v) for k, v in (line.split("=") for line in out.splitlines()) if k in "XYWIDTHHEIGHT"}


class Suite:
    def __init__(self, program, port, first_display):
        self.program = program
        self.env = Environment()
        self.xvfb = Xvfb(first_display)
        self.site = Site(self.env, port)
        self.vars = self.env.env(DISPLAY=self.xvfb.display, SARVEX_TEST_SITE_CERT=self.site.cert)
        self.driver = Driver(self.vars)
        self.page = self.site.origin + "/sarvex.php"
        self.temp = self.env.work

    def session(self):
        if not self.driver.session:
            self.driver.start(self.program)
            wait_for(lambda: self.driver.run("return document.readyState") == "complete", 20, what="page load")
        return self.driver

    def restart(self):
        self.driver.end()
        self.driver.start(self.program)

    def stop(self):
        for part in (self.driver, self.site, self.xvfb):
            try:
                part.stop()
            except Exception:
                pass
        self.env.remove()

    # --- the window and the page ----------------------------------------------------------------

    def test_window_is_centred_1280x820_with_a_minimum(self):
        self.session()
        window = main_window(self.vars)
        g = geometry(self.vars, window)
        equal((g["WIDTH"], g["HEIGHT"]), (1280, 820), "inner size")
        equal((g["X"], g["Y"]), ((1920 - 1280) // 2, (1080 - 820) // 2), "position on a 1920x1080 screen")
        xdotool(self.vars, "windowsize", "--sync", window, "300", "200")
        time.sleep(0.3)
        g = geometry(self.vars, window)
        check(g["WIDTH"] >= 480 and g["HEIGHT"] >= 360, "shrunk below the minimum: %r" % g)
        xdotool(self.vars, "windowsize", "--sync", window, "1700", "1000")
        time.sleep(0.3)
        g = geometry(self.vars, window)
        equal((g["WIDTH"], g["HEIGHT"]), (1700, 1000), "size after growing (no maximum)")
        xdotool(self.vars, "windowsize", "--sync", window, "1280", "820")

    def test_page_is_loaded_from_the_site(self):
        d = self.session()
        equal(d.cmd("GET", "/url"), self.page, "page address")
        equal(d.cmd("GET", "/title"), "Velkrand Sarvex - site de test", "page title")
        equal(d.run("return document.getElementById('bridge').textContent"), "Pont de commandes : présent",
              "the bridge seen by the page's own first script")

    # --- the reply contract through the real transport --------------------------------------------

    def test_text_file_round_trip(self):
        d = self.session()
        path = os.path.join(self.temp, "tableau é.md")
        content = "| a | b |\n|---|---|\n| 1 | ☃ |\n"
        equal(d.invoke("write_text_file", {"path": path, "content": content}), {"ok": True, "value": None},
              "write_text_file reply")
        with open(path, encoding="utf-8") as f:
            equal(f.read(), content, "file written")
        equal(d.invoke("read_text_file", {"path": path}), {"ok": True, "value": content}, "read_text_file reply")

    def test_errors_reject_with_the_string_itself(self):
        d = self.session()
        missing = d.invoke("read_text_file", {"path": os.path.join(self.temp, "absent.md")})
        check(not missing["ok"] and missing["type"] == "string", "a missing file rejects with a string: %r" % missing)
        check(missing["error"].endswith("(os error 2)"), "system error text: %r" % missing["error"])
        cases = [
            ({}, "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"),
            ({"path": 42}, "invalid args `path` for command `read_text_file`: invalid type: number, expected a string"),
            ([1, 2], "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"),
        ]
        for args, text in cases:
            equal(d.invoke("read_text_file", args), {"ok": False, "error": text, "type": "string"}, "reply to %r" % args)
        raw = d.invoke("read_text_file", raw=[104, 105])
        equal(raw["error"], "invalid args `path` for command `read_text_file`: command read_text_file expected a "
              "value for key path but the IPC call used a bytes payload", "byte payload")

    def test_unknown_commands_are_rejected_by_name(self):
        d = self.session()
        for name in ("save_file", "Read_text_file", "plugin:dialog|nope", "plugin:nobody|x"):
            reply = d.invoke(name, {})
            check(not reply["ok"] and reply["type"] == "string", "%s: %r" % (name, reply))
            check(reply["error"] in ("Command %s not found" % name, "Command %s not allowed by ACL" % name),
                  "%s: %r" % (name, reply["error"]))

    # --- what a page cannot do --------------------------------------------------------------------

    def test_requests_without_the_key_run_nothing(self):
        d = self.session()
        target = os.path.join(self.temp, "forged.txt")
        result = d.run_async("""
            const [path, done] = arguments;
            const body = JSON.stringify({path, content: 'forged'});
            const attempt = init => fetch('ipc://localhost/write_text_file', init)
                .then(r => r.text().then(t => 'answered ' + r.status + ' ' + t), e => 'failed');
            Promise.all([
                attempt({method: 'POST', body}),
                attempt({method: 'POST', body, headers: {'X-Sarvex-Key': '0'.repeat(64)}}),
                attempt({method: 'POST', body, mode: 'no-cors'}),
            ]).then(done);
        """, target)
        equal(result, ["failed", "failed", "failed"], "forged requests")
        check(not os.path.exists(target), "a forged request wrote the file")

    def test_a_hooking_page_learns_no_key_and_cannot_replace_the_bridge(self):
        d = self.session()
        result = d.run_async("""
            const done = arguments[0];
            const seen = [];
            const note = x => { try { seen.push(String(x)); } catch (e) {} };
            const wrap = (obj, name) => { const f = obj[name]; obj[name] = function (...a) {
                note(this); a.forEach(note); for (const x of a) if (x && typeof x === 'object')
                    for (const k in x) note(x[k]); return Reflect.apply(f, this, a); }; };
            const realCall = Function.prototype.call, realApply = Function.prototype.apply;
            Function.prototype.call = function (t, ...a) { note(t); a.forEach(note); return Reflect.apply(this, t, a); };
            Function.prototype.apply = function (t, a) { note(t); return Reflect.apply(this, t, a || []); };
            wrap(Object, 'assign'); wrap(JSON, 'stringify'); wrap(window, 'fetch');
            const realThen = Promise.prototype.then;
            Promise.prototype.then = function (...a) { note(this); return Reflect.apply(realThen, this, a); };
            for (const k of ['headers', 'integrity', 'mode', 'signal', 'window', 'priority', 'X-Sarvex-Key'])
                Object.defineProperty(Object.prototype, k, {get() { for (const v in this) note(this[v]); return undefined; },
                    configurable: true});
            const api = window.__SARVEX__;
            window.__SARVEX__ = 1; try { delete window.__SARVEX__; } catch (e) {}
            try { api.core.invoke = () => 'hijacked'; } catch (e) {}
            try { Object.defineProperty(window, '__SARVEX__', {value: 2}); } catch (e) {}
            const replaced = window.__SARVEX__ !== api || api.core.invoke.toString().includes('hijacked');
            api.core.invoke('read_text_file', {path: '/nonexistent-' + Date.now()}).then(null, e => {
                Function.prototype.call = realCall; Function.prototype.apply = realApply;
                Promise.prototype.then = realThen;
                for (const k of ['headers', 'integrity', 'mode', 'signal', 'window', 'priority', 'X-Sarvex-Key'])
                    delete Object.prototype[k];
                done({replaced, error: typeof e, seen: seen.filter(s => /[0-9a-f]{32}/.test(s))});
            });
        """)
        equal(result, {"replaced": False, "error": "string", "seen": []}, "hooks and replacement")

    # --- the local origin -------------------------------------------------------------------------

    def test_local_origin_serves_the_page_files_without_csp(self):
        d = self.session()
        d.navigate("app://localhost/")
        equal(d.cmd("GET", "/title"), "Gestionnaire de fichiers", "local page title")
        result = d.run_async("""
            const done = arguments[0];
            const get = p => fetch(p).then(async r => [r.status, r.headers.get('content-security-policy'), await r.text()]);
            Promise.all(['/index.html', '/main.js', '/styles.css', '/nope.js', '/../etc/passwd'].map(get)).then(done);
        """)
        for path, (status, csp, body) in zip(["index.html", "main.js", "styles.css"], result[:3]):
            with open(os.path.join(SRC, path), encoding="utf-8") as f:
                equal((status, csp, body), (200, None, f.read()), path)
        equal(result[3][0], 404, "a missing file")
        equal(result[4][0], 404, "a path outside the page folder")
        path = os.path.join(self.temp, "local.txt")
        equal(d.invoke("write_text_file", {"path": path, "content": "ok"}), {"ok": True, "value": None},
              "a call from the local page")
        d.navigate(self.page)

    # --- persistence and exit -------------------------------------------------------------------------

    def test_storage_and_cookies_survive_a_restart(self):
        d = self.session()
        d.run("localStorage.setItem('sarvex-e2e', 'persisté');"
              "document.cookie = 'sarvex_e2e=1; Max-Age=86400; Secure; SameSite=Strict';")
        self.restart()
        d.navigate(self.page)
        equal(d.run("return [localStorage.getItem('sarvex-e2e'), document.cookie.includes('sarvex_e2e=1')]"),
              ["persisté", True], "storage and cookie after a restart")

    def test_closing_the_window_exits_with_0(self):
        self.driver.end()  # the program started alone, as a user would, without automation
        proc = subprocess.Popen([self.program], env=self.vars, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        try:
            window = main_window(self.vars)
            time.sleep(0.5)
            subprocess.run([PYTHON, os.path.join(HERE, "xclose.py"), window], env=self.vars, check=True)
            equal(proc.wait(20), 0, "exit code after closing the window")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_no_display_exits_with_101_and_the_message(self):
        env = {k: v for k, v in self.vars.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        out = subprocess.run([self.program], env=env, capture_output=True, text=True, timeout=30)
        equal(out.returncode, 101, "exit code without a display")
        check(out.stderr.startswith("Erreur lors du lancement de l'application: "), "message: %r" % out.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("port", type=int)
    parser.add_argument("--first-display", type=int, default=41)
    parser.add_argument("-k", default="", help="run only the tests whose name contains this")
    options = parser.parse_args()
    suite = Suite(os.path.abspath(options.program), options.port, options.first_display)
    passed = failed = 0
    try:
        for name in [n for n in dir(Suite) if n.startswith("test_") and options.k in n]:
            start = time.monotonic()
            try:
                getattr(suite, name)()
                passed += 1
                print("PASS %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s (%.1f s)\n%s" % (name, time.monotonic() - start, traceback.format_exc()), flush=True)
                try:
                    suite.driver.end()
                except Exception:
                    pass
    finally:
        suite.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
