#!/usr/bin/python3
"""End-to-end tests of velkrand_sarvex: the real program under Xvfb, driven through WebKitWebDriver,
against a stand-in maker's site on 127.0.0.1 and against the program's local origin.

    run_e2e.py PROGRAM PORT [--first-display N] [--release PROGRAM] [--identifier ID]
               [-k TEXT | --test NAME]
    run_e2e.py --list

PROGRAM must be a test build whose site is https://127.0.0.1:PORT. Each test runs in a program
instance of its own. Prints one line per test and "N passed, N failed" at the end; exit code 1 when
a test failed.
"""
import json
import os
import re
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import (STARTS, PlainSite, PYTHON, SiteSuite, free_port, wait_for, HERE, runner_main, equal, check,
                     holds_for, plant_journal_entry, expect_set_aside, offered_functions, WINDOW_FUNCTIONS)
from drag import DragSource, SOURCE_GRIP, gesture, line_to
import x_windows

SRC = os.path.join(os.path.dirname(HERE), "src")
TITLE = "Velkrand Sarvex"


def json_text(value):
    return json.dumps(value, ensure_ascii=False)




def xdotool(env, *args):
    out = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20)
    return out.stdout.strip()


def main_window(env):
    """The X id of the window titled exactly "Velkrand Sarvex". Once a drag has passed over it,
    GTK keeps a mapped 1x1 helper window off screen, which bears the program's name too."""
    def find():
        return [i for i in visible_windows(env, TITLE) if geometry(env, i).get("WIDTH", 0) > 1]
    ids = wait_for(find, STARTS, what="the main window")
    equal(len(ids), 1, "visible windows titled %r" % TITLE)
    return ids[0]


def visible_windows(env, title):
    return x_windows.visible(env["DISPLAY"], "^%s$" % re.escape(title))


def close_window(env, window):
    subprocess.run([PYTHON, os.path.join(HERE, "xclose.py"), window], env=env, check=True)


def geometry(env, window):
    out = xdotool(env, "getwindowgeometry", "--shell", window)
    return {k: int(v) for k, v in (line.split("=") for line in out.splitlines()) if k in "XYWIDTHHEIGHT"}


def transient_for(env, window):
    """The X id (decimal, as xdotool gives it) of the window that `window` stands over, or None."""
    out = subprocess.run(["xprop", "-id", window, "WM_TRANSIENT_FOR"], env=env, capture_output=True, text=True,
                         timeout=20).stdout
    owner = re.search(r"window id # (0x[0-9a-f]+)", out)
    return str(int(owner.group(1), 16)) if owner else None


def settled_geometry(env, window, accept, what, timeout=STARTS):
    """The window's geometry once `accept` holds for it; fails with the last one seen."""
    seen = []

    def look():
        seen.append(geometry(env, window))
        return accept(seen[-1])
    try:
        wait_for(look, timeout)
    except TimeoutError:
        raise AssertionError("%s: %r" % (what, seen[-1]))
    return seen[-1]


class Suite(SiteSuite):
    def __init__(self, program, port, first_display, release=None, identifier=None):
        super().__init__(program, port, first_display)
        self.identifier = identifier
        self.release = release

    def start_call(self, slot, command, args=None):
        """Calls the bridge without waiting; the outcome lands in window.__e2e[slot]."""
        self.driver.run("""
            const [slot, cmd, args] = arguments;
            window.__e2e = window.__e2e || {};
            window.__e2e[slot] = null;
            window.__SARVEX__.core.invoke(cmd, args === null ? undefined : args).then(
                v => { window.__e2e[slot] = {ok: true, value: v}; },
                e => { window.__e2e[slot] = {ok: false, error: e}; });
        """, slot, command, args)

    def call_result(self, slot):
        return self.driver.run("return (window.__e2e || {})[arguments[0]] || null", slot)

    def new_window(self, title, before):
        """The X id of the one window titled `title` that is not among `before`."""
        found = wait_for(lambda: visible_windows(self.vars, title) - before, STARTS,
                         what="a window titled %r" % title)
        equal(len(found), 1, "new windows titled %r" % title)
        return found.pop()

    def caught_up(self):
        """A call answered by the host: what the host had to do before it is done (a reply that must
        not have come, a window that must not show)."""
        equal(self.driver.invoke("app.name"), {"ok": True, "value": "Velkrand Sarvex"}, "a call after the others")

    def events_caught_up(self):
        """An event sent by the page through the host and back: the host has delivered every event
        it emitted before."""
        result = self.driver.run_async("""
            const done = arguments[0];
            const ev = window.__SARVEX__.event;
            let unlisten;
            ev.listen('e2e-caught-up', () => { unlisten(); done('back'); })
                .then(u => { unlisten = u; return ev.emit('e2e-caught-up', null); })
                .catch(e => done(String(e)));
        """)
        equal(result, "back", "an event through the host")

    def restart(self):
        self.driver.end()
        self.driver.start(self.program)

    # --- the window and the page ----------------------------------------------------------------

    def test_window_is_centred_1280x820_with_a_minimum(self):
        self.session()
        window = main_window(self.vars)
        g = geometry(self.vars, window)
        equal((g["WIDTH"], g["HEIGHT"]), (1280, 820), "inner size")
        equal((g["X"], g["Y"]), ((1920 - 1280) // 2, (1080 - 820) // 2), "position on a 1920x1080 screen")
        # Without a window manager the window takes the size asked, and GTK then restores its minimum.
        xdotool(self.vars, "windowsize", "--sync", window, "300", "200")
        settled_geometry(self.vars, window, lambda g: g["WIDTH"] >= 480 and g["HEIGHT"] >= 360,
                         "shrunk below the minimum")
        xdotool(self.vars, "windowsize", "--sync", window, "1700", "1000")
        settled_geometry(self.vars, window, lambda g: (g["WIDTH"], g["HEIGHT"]) == (1700, 1000),
                         "size after growing to 1700x1000 (no maximum)")
        xdotool(self.vars, "windowsize", "--sync", window, "1280", "820")

    def test_the_window_manager_may_maximize_minimize_and_close_the_window(self):
        self.session()
        equal(offered_functions(self.vars, main_window(self.vars)), set(WINDOW_FUNCTIONS),
              "what the window lets its window manager do")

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

    def test_writes_keep_their_journal_under_the_programs_own_identifier(self):
        """The test program's journal of writes in flight is its own, not the release program's."""
        if not self.identifier:
            raise AssertionError("no identifier given (--identifier)")
        d = self.session()
        path = os.path.join(self.temp, "journal.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write("| old |\n")  # a file with content: its save keeps a copy of it in the journal
        equal(d.invoke("write_text_file", {"path": path, "content": "| a |\n"}), {"ok": True, "value": None},
              "write_text_file reply")
        with open(path, encoding="utf-8") as f:
            equal(f.read(), "| a |\n", "file written")
        state = self.vars["XDG_STATE_HOME"]
        journals = sorted(name for name in os.listdir(state) if os.path.isdir(os.path.join(state, name, "write-journal")))
        equal(journals, [self.identifier], "the state folders holding a write journal")

    def test_the_start_sets_aside_what_a_killed_save_left_without_touching_the_file(self):
        """A save killed midway left its journal entry, among 10,000 entries of files on a drive that
        is away. The program starts, its window opens and its bridge answers; in the background the
        old content is set aside beside the file, which keeps what the kill left; the other entries
        wait for their drive."""
        if not self.identifier:
            raise AssertionError("no identifier given (--identifier)")
        self.session()
        journal = os.path.join(self.vars["XDG_STATE_HOME"], self.identifier, "write-journal")
        target = os.path.join(self.temp, "tableau tué.md")
        left = "| nouv".encode("utf-8")
        old = "| ancien |\n|---|\n| é |\n".encode("utf-8")
        with open(target, "wb") as f:
            f.write(left)
        st = os.stat(target)
        plant_journal_entry(journal, target, old, identity=(st.st_dev, st.st_ino, 0))
        for i in range(10000):
            plant_journal_entry(journal, "/media/absente/%d/t.md" % i, b"old", identity=(1, i + 1, 0))
        self.restart()
        d = self.session()
        equal(d.invoke("dir_exists", {"path": self.temp}), {"ok": True, "value": True}, "a call once started")
        expect_set_aside(self.temp, os.path.basename(target), old, left)
        equal(len(os.listdir(journal)), 20000, "the entries waiting for their drive")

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

    def test_names_that_no_rule_grants_get_the_refusal(self):
        d = self.session()
        for name in ("save_file", "Read_text_file", "dialog.nope", "nobody.x", "", "read\u0000text_file",
                     "list_dir ", "caf\u00e9"):
            equal(d.invoke(name, {}), {"ok": False, "error": "Command %s not allowed by ACL" % name, "type": "string"},
                  "reply to %r" % name)

    def test_names_at_the_length_limit_get_the_hosts_refusal(self):
        # Names up to the limit cross to the host; longer ones are refused in the page's web
        # process, at once (their promise settles before the page's task ends, which no reply of
        # the host can), with the text the host would give: a lone surrogate becomes U+FFFD in
        # both. Compared in the page, since WebDriver's JSON cannot carry a lone surrogate.
        d = self.session()
        limit = 4096  # UTF-16 units (the bridge's world script)
        seen = d.run_async(r"""
            const [lengths, done] = arguments;
            (async () => {
              const seen = {};
              // One answered call first, so that each call measured is made from a reply's task: the
              // first lines of a WebDriver script run in a task of its own, between whose microtasks
              // a reply of the host was seen to come in.
              await window.__SARVEX__.core.invoke('app.name');
              for (const length of lengths) {
                for (const lone of [false, true]) {
                  const name = 'x'.repeat(length - 1) + (lone ? '\ud800' : 'y');
                  const host = 'Command ' + 'x'.repeat(length - 1) + (lone ? '\ufffd' : 'y') + ' not allowed by ACL';
                  const call = window.__SARVEX__.core.invoke(name, {});
                  let settled = false;
                  call.then(() => { settled = true; }, () => { settled = true; });
                  await null;
                  await null;
                  const atOnce = settled;
                  const error = await call.then(() => 'admitted', e => e);
                  seen[length + (lone ? ' with a lone surrogate' : '')] =
                      {name: name.length, atOnce, refusal: error === host, length: String(error).length};
                }
              }
              done(seen);
            })().catch(e => done('failed: ' + e));
        """, [limit - 1, limit, limit + 1])
        check(isinstance(seen, dict), "the page: %r" % (seen,))
        refusal = len("Command  not allowed by ACL")
        equal(seen, {"%d%s" % (length, lone): {"name": length, "atOnce": length > limit, "refusal": True,
                                               "length": refusal + length}
                     for length in (limit - 1, limit, limit + 1) for lone in ("", " with a lone surrogate")},
              "each name's refusal: the host's text, given by the host up to the limit")

    # --- what the page receives: order and exact values ------------------------------------------

    def test_calls_made_without_waiting_run_in_the_order_they_were_made(self):
        d = self.session()
        path = os.path.join(self.temp, "ordre.txt")
        for attempt in range(3):
            # Largest first: a small body is read sooner than a large one made before it.
            result = d.run_async("""
                const [path, attempt, done] = arguments;
                const sizes = [4 << 20, 1 << 20, 256 << 10, 64 << 10, 4096, 512, 64, 5];
                const contents = sizes.map((n, i) => (attempt + '-' + i + ':').padEnd(n, 'x').slice(0, n));
                const calls = contents.map(content =>
                    window.__SARVEX__.core.invoke('write_text_file', {path, content}).then(() => 'ok', e => e));
                Promise.all(calls).then(replies => done({replies, last: contents[contents.length - 1]}));
            """, path, attempt, timeout=60)
            equal(result["replies"], ["ok"] * 8, "replies")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            equal((len(text), text[:12]), (len(result["last"]), result["last"][:12]),
                  "length and start of the file after eight writes, attempt %d" % attempt)
            equal(text, result["last"], "the file after eight writes, attempt %d" % attempt)
        # Reads between writes see each write that was made before them.
        result = d.run_async("""
            const [path, done] = arguments;
            const core = window.__SARVEX__.core;
            const calls = [];
            for (let i = 0; i < 6; i++) {
                calls.push(core.invoke('write_text_file', {path, content: String(i).repeat(i ? 200000 >> i : 300000)}));
                calls.push(core.invoke('read_text_file', {path}).then(t => t.length + ':' + t[0]));
            }
            Promise.all(calls).then(r => done(r.filter((_, i) => i % 2)), e => done(String(e)));
        """, path, timeout=60)
        equal(result, ["300000:0"] + ["%d:%d" % (200000 >> i, i) for i in range(1, 6)], "reads between writes")

    def test_text_reaches_the_page_exactly_as_it_is_on_disk(self):
        d = self.session()
        cases = {"bom-only.txt": "\ufeff", "bom-start.md": "\ufeff| a |\n", "bom-twice.txt": "\ufeff\ufeffx",
                 "nul.txt": "\u0000a\u0000", "empty.txt": ""}
        for name, text in cases.items():
            path = os.path.join(self.temp, name)
            with open(path, "wb") as f:
                f.write(text.encode("utf-8"))
            equal(d.invoke("read_text_file", {"path": path}), {"ok": True, "value": text}, "reading " + name)
            # What the page read, saved back, leaves the same bytes.
            result = d.run_async("""
                const [path, done] = arguments;
                const core = window.__SARVEX__.core;
                core.invoke('read_text_file', {path}).then(t => core.invoke('write_text_file', {path, content: t}))
                    .then(v => done(v), e => done('error ' + e));
            """, path)
            equal(result, None, "saving back " + name)
            with open(path, "rb") as f:
                equal(f.read(), text.encode("utf-8"), "bytes of %s after a read and a save" % name)
        # Every reply kind, through the same decoding.
        folder = os.path.join(self.temp, "\ufeffdossier")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "\ufeffa.md"), "w") as f:
            f.write("x")
        equal(d.invoke("list_dir", {"path": folder, "ext": ".md"}), {"ok": True, "value": ["\ufeffa.md"]},
              "a JSON reply holding a BOM")
        equal(d.invoke("create_dir", {"path": folder}), {"ok": True, "value": None}, "a null reply")
        missing = os.path.join(folder, "\ufeffabsent.md")
        reply = d.invoke("read_text_file", {"path": missing})
        check(not reply["ok"] and reply["error"].endswith("(os error 2)"), "an error reply: %r" % reply)
        equal(d.invoke("read_text_file", raw=[0xEF, 0xBB, 0xBF]),
              {"ok": False, "type": "string", "error": "invalid args `path` for command `read_text_file`: command "
               "read_text_file expected a value for key path but the IPC call used a bytes payload"},
              "a byte payload")

    def test_a_large_text_round_trips_byte_for_byte(self):
        d = self.session()
        path = os.path.join(self.temp, "grand tableau.md")
        row = "| é | ☃ | \U0001F600 | \u0000 | \U00010348 | a\tb |\r\n"
        content = "\ufeff" + row * (3 * (1 << 20) // len(row.encode("utf-8")))
        result = d.run_async("""
            const [path, content, done] = arguments;
            const core = window.__SARVEX__.core;
            core.invoke('write_text_file', {path, content}).then(() => core.invoke('read_text_file', {path}))
                .then(text => done({same: text === content, text}), e => done({error: String(e)}));
        """, path, content, timeout=120)
        check(result.get("same") is True, "the text read back differs from the text written (%r)"
              % {k: v for k, v in result.items() if k != "text"})
        with open(path, "rb") as f:
            on_disk = f.read()
        equal(len(on_disk), len(content.encode("utf-8")), "bytes on disk")
        check(on_disk == content.encode("utf-8"), "the file differs from the text the page sent")
        check(result["text"].encode("utf-8") == on_disk, "the text the page read differs from the file")

    def test_scroll_bars_take_their_own_room(self):
        d = self.session()
        width = d.run("""
            const box = document.createElement('div');
            box.style.cssText = 'position: fixed; top: 0; left: 0; width: 100px; height: 100px; overflow: scroll';
            box.innerHTML = '<div style="height: 1000px"></div>';
            document.body.appendChild(box);
            const room = box.offsetWidth - box.clientWidth;
            box.remove();
            return room;
        """)
        check(width > 0, "a scrolling box has an overlay scroll bar (room taken: %r)" % width)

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
            const core = api.core, invoke = core.invoke;
            const fake = {invoke: () => 'hijacked'};
            try { api.core.invoke = fake.invoke; } catch (e) {}
            try { api.core = fake; } catch (e) {}
            try { delete api.core; } catch (e) {}
            try { Object.defineProperty(api, 'core', {value: fake}); } catch (e) {}
            try { Object.setPrototypeOf(api, {core: fake}); } catch (e) {}
            try { api.event = fake; } catch (e) {}
            try { Object.defineProperty(window, '__SARVEX__', {value: 2}); } catch (e) {}
            const replaced = window.__SARVEX__ !== api || api.core !== core || core.invoke !== invoke ||
                api.event === fake;
            api.core.invoke('read_text_file', {path: '/nonexistent-' + Date.now()}).then(null, e => {
                Function.prototype.call = realCall; Function.prototype.apply = realApply;
                Promise.prototype.then = realThen;
                for (const k of ['headers', 'integrity', 'mode', 'signal', 'window', 'priority', 'X-Sarvex-Key'])
                    delete Object.prototype[k];
                done({replaced, error: typeof e, seen: seen.filter(s => /[0-9a-f]{32}/.test(s))});
            });
        """)
        equal(result, {"replaced": False, "error": "string", "seen": []}, "hooks and replacement")

    # --- who may call what ------------------------------------------------------------------------

    def test_site_page_may_call_built_ins_and_commands(self):
        d = self.session()
        for command, value in [("app.name", "Velkrand Sarvex"), ("app.version", "0.1.0"),
                               ("app.identifier", self.identifier),
                               ("window.list", ["main"])]:
            equal(d.invoke(command), {"ok": True, "value": value}, command)
        with open(os.path.join(self.temp, "liste.csv"), "w") as f:
            f.write("a;b\n")
        listed = d.invoke("list_dir", {"path": self.temp, "ext": ".csv"})
        check(listed["ok"] and "liste.csv" in json_text(listed["value"]), "list_dir from the site: %r" % listed)
        equal(d.invoke("dir_exists", {"path": self.temp}), {"ok": True, "value": True}, "dir_exists from the site")
        for name in ("app.set_name", "dialog.ask", "window.close", "event.emit_to"):
            equal(d.invoke(name), {"ok": False, "error": "Command %s not allowed by ACL" % name, "type": "string"},
                  "a built-in that the rules do not grant")

    def _refused_everywhere(self, page_url):
        d = self.session()
        d.navigate(page_url)
        try:
            equal(d.cmd("GET", "/url"), page_url, "page shown")
            target = os.path.join(self.temp, "refused.txt")
            for command, args in [("app.name", None), ("list_dir", {"path": self.temp, "ext": ""}),
                                  ("write_text_file", {"path": target, "content": "x"}),
                                  ("dialog.message", {"message": "x"})]:
                equal(d.invoke(command, args), {"ok": False, "error": "Command %s not allowed by ACL" % command,
                                                "type": "string"}, "%s from %s" % (command, page_url))
            check(not os.path.exists(target), "a refused call wrote the file")
            equal(visible_windows(self.vars, TITLE) - {main_window(self.vars)}, set(), "no message box shown")
        finally:
            d.navigate(self.page)

    def test_page_of_another_host_may_not_call(self):
        # The same server reached as localhost: another origin than the site's 127.0.0.1.
        self._refused_everywhere(self.site.origin.replace("127.0.0.1", "localhost") + "/sarvex.php")

    def test_page_over_plain_http_may_not_call(self):
        plain = PlainSite()
        try:
            self._refused_everywhere(plain.origin + "/sarvex.php")
        finally:
            plain.stop()

    def test_iframe_of_another_origin_is_refused(self):
        d = self.session()
        d.navigate(self.site.origin + "/frame.html")
        try:
            probe = wait_for(lambda: d.run("return window.probe"), STARTS, what="the frame's report")
            equal(probe, {"origin": self.site.origin.replace("127.0.0.1", "localhost"),
                          "result": {"ok": False, "error": "Command app.name not allowed by ACL"}},
                  "the frame's own call")
            equal(d.invoke("app.name"), {"ok": True, "value": "Velkrand Sarvex"}, "the page's own call")
        finally:
            d.navigate(self.page)

    def test_a_call_without_the_key_gets_no_reply(self):
        d = self.session()
        result = d.run_async("""
            const done = arguments[0];
            fetch('ipc://localhost/plugin%3Aapp%7Cname', {method: 'POST', body: '{}'})
                .then(r => r.text().then(t => 'answered ' + r.status + ' ' + t), e => 'no reply: ' + e.name).then(done);
        """)
        equal(result, "no reply: TypeError", "a keyless call of an allowed command")

    # --- the dialog service -------------------------------------------------------------------------

    def test_confirm_rejects_with_the_refusal_and_shows_no_box(self):
        d = self.session()
        before = visible_windows(self.vars, TITLE)
        result = d.run_async("""
            const done = arguments[0];
            const answer = window.confirm('Supprimer ?');
            const kind = answer instanceof Promise ? 'promise' : typeof answer;
            answer.then(v => done({kind, ok: true, value: v}), e => done({kind, ok: false, error: e}));
        """)
        equal(result, {"kind": "promise", "ok": False, "error": "Command dialog.confirm not allowed by ACL"},
              "window.confirm")
        self.caught_up()
        equal(visible_windows(self.vars, TITLE), before, "windows after confirm")

    def test_alert_returns_at_once_while_the_message_box_shows(self):
        d = self.session()
        before = visible_windows(self.vars, TITLE)
        equal(d.run("return [window.alert('Bonjour de la page'), 'returned']"), [None, "returned"], "alert's value")
        box = self.new_window(TITLE, before)  # shown after alert had returned
        equal(d.run("return 6 * 7"), 42, "the page runs scripts while the box shows")
        equal(d.invoke("app.name"), {"ok": True, "value": "Velkrand Sarvex"}, "a call while the box shows")
        close_window(self.vars, box)
        wait_for(lambda: box not in visible_windows(self.vars, TITLE), STARTS, what="the box to close")

    def test_message_replies_null_when_closed(self):
        self.session()
        self.start_call("message", "dialog.message",
                        {"message": "Enregistré.", "title": "Message E2E", "kind": "warning"})
        box = self.new_window("Message E2E", set())
        equal(transient_for(self.vars, box), main_window(self.vars), "the message box stands over the main window")
        self.caught_up()
        equal(self.call_result("message"), None, "no reply while the box is open")
        close_window(self.vars, box)
        equal(wait_for(lambda: self.call_result("message"), STARTS, what="the reply"), {"ok": True, "value": None},
              "message reply")

    def test_open_dialog_cancelled_gives_null_and_the_window_keeps_answering(self):
        d = self.session()
        self.start_call("open", "dialog.open",
                        {"title": "Ouvrir E2E", "filters": [{"name": "Tableaux", "extensions": ["csv", "md"]}]})
        dialog = self.new_window("Ouvrir E2E", set())
        equal(transient_for(self.vars, dialog), None, "a file dialog leaves the main window usable")
        equal(d.invoke("app.version"), {"ok": True, "value": "0.1.0"}, "a call while the dialog is open")
        equal(self.call_result("open"), None, "no reply while the dialog is open")
        close_window(self.vars, dialog)
        equal(wait_for(lambda: self.call_result("open"), STARTS, what="the reply"), {"ok": True, "value": None},
              "a cancelled open")

    def test_open_dialog_gives_the_chosen_path(self):
        self.session()
        folder = os.path.join(self.temp, "choix")  # xdotool types ASCII only
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "tableau.csv")
        with open(path, "w") as f:
            f.write("a\n")
        self.start_call("open", "dialog.open", {"title": "Choisir E2E"})
        dialog = self.new_window("Choisir E2E", set())
        xdotool(self.vars, "windowfocus", "--sync", dialog)
        xdotool(self.vars, "key", "--clearmodifiers", "ctrl+l")
        xdotool(self.vars, "type", "--delay", "20", folder + "/")
        time.sleep(0.6)  # paces the typing: GTK completes the folder inline first
        xdotool(self.vars, "type", "--delay", "20", "tableau.csv")
        time.sleep(0.3)  # paces the typing: GTK completes the name before Return accepts it
        xdotool(self.vars, "key", "Return")
        equal(wait_for(lambda: self.call_result("open"), STARTS, what="the reply"), {"ok": True, "value": path},
              "the chosen file")

    def test_save_dialog_appends_the_first_filter_extension(self):
        self.session()
        folder = os.path.join(self.temp, "export")
        os.makedirs(folder, exist_ok=True)
        self.start_call("save", "dialog.save",
                        {"title": "Enregistrer E2E", "default_path": os.path.join(folder, "tableau"),
                         "filters": [{"name": "Tableaux", "extensions": ["csv", "md"]},
                                     {"name": "Tous les fichiers", "extensions": ["*"]}]})
        dialog = self.new_window("Enregistrer E2E", set())
        xdotool(self.vars, "windowfocus", "--sync", dialog)
        time.sleep(0.3)  # paces the key: GTK gives the name field the focus after the window's
        xdotool(self.vars, "key", "Return")  # the suggested name, typed without an extension
        equal(wait_for(lambda: self.call_result("save"), STARTS, what="the reply"),
              {"ok": True, "value": os.path.join(folder, "tableau.csv")}, "the saved path")

    # --- events -------------------------------------------------------------------------------------

    def test_events_reach_listeners_until_unlisten(self):
        d = self.session()
        result = d.run_async("""
            const done = arguments[0];
            const seen = [];
            const ev = window.__SARVEX__.event;
            const settle = ms => new Promise(r => setTimeout(r, ms));
            (async () => {
                const unlisten = await ev.listen('e2e-ping', e => seen.push([e.event, e.payload]));
                const other = await ev.listen('e2e-other', e => seen.push(['other', e.payload]));
                await ev.emit('e2e-ping', {n: 1, text: 'é\u2028'});
                await settle(200);
                unlisten();
                await settle(100);
                await ev.emit('e2e-ping', {n: 2});
                await ev.emit('e2e-other', 3);
                await settle(200);
                other();
                let refused;
                try { await ev.listen('bad name', () => {}); } catch (e) { refused = e; }
                done({type: typeof unlisten, seen, refused});
            })().catch(e => done({error: String(e)}));
        """)
        equal(result, {"type": "function", "seen": [["e2e-ping", {"n": 1, "text": "é\u2028"}], ["other", 3]],
                       "refused": "invalid args `event` for command `listen`: an event name has only letters, "
                                  "digits and - / : _"}, "events")

    # --- files dragged onto the window ------------------------------------------------------------

    DRAG_EVENTS = ["drag-enter", "drag-over", "drag-drop", "drag-leave"]

    def record_drag_events(self):
        """The page listens to the drag events through the bridge (once, whatever earlier tests left)
        and keeps them in window.__drag."""
        result = self.session().run_async("""
            const [names, done] = arguments;
            (window.__dragUnlisten || []).forEach(unlisten => unlisten());
            window.__drag = [];
            const record = e => window.__drag.push([e.event, e.payload]);
            Promise.all(names.map(n => window.__SARVEX__.event.listen(n, record)))
                .then(u => { window.__dragUnlisten = u; done('listening'); }, e => done(String(e)));
        """, self.DRAG_EVENTS)
        equal(result, "listening", "drag listeners")

    def drag_events(self):
        events = self.driver.run("return window.__drag || {replaced_by: location.href}")
        if isinstance(events, dict):
            raise AssertionError("the page was replaced by %s" % events["replaced_by"])
        return events

    def drag_onto_window(self, paths, path_points, last_event):
        """Drags `paths` from a source window along path_points(window geometry) and waits for
        `last_event` on the page: (geometry, release point, events). A simulated drag that never
        reached the page at all is tried once more; partial events are the program's fault."""
        source = DragSource(self.vars, paths)
        try:
            geometry_now = geometry(self.vars, main_window(self.vars))
            for attempt in (1, 2):
                self.driver.run("window.__drag = []")
                release = gesture(self.vars, path_points(geometry_now))
                check(source.next_line(5) in ("end", "failed no-target"), "the drag did not end")
                source.next_line(0.5)  # "end" after "failed"
                try:
                    wait_for(lambda: any(e[0] == last_event for e in self.drag_events()), 5 if attempt == 1 else STARTS,
                             what=last_event)
                    return geometry_now, release, self.drag_events()
                except TimeoutError:
                    if attempt == 2 or self.drag_events():
                        raise AssertionError("events seen: %r" % self.drag_events())
                    print("note: the simulated drag reached no listener; gesture tried again", flush=True)
        finally:
            source.stop()

    def test_a_dropped_file_reaches_the_page_which_reads_it(self):
        d = self.session()
        path = os.path.join(self.temp, "glissé tableau #1.md")  # characters that URIs escape
        content = "| a | b |\n|---|---|\n| déposé | ☃ |\n"
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        # Dragged along: a file whose name is not UTF-8 (the page could not use its path) and a web
        # link; neither is reported.
        latin1 = os.path.join(os.fsencode(self.temp), "d\xe9pos\xe9.md".encode("latin-1"))
        with open(latin1, "w") as f:
            f.write("latin-1")
        self.record_drag_events()
        g, (rx, ry), events = self.drag_onto_window(
            [path, latin1, "https://velkrand.example/x.md"], lambda g: line_to((g["X"] + 400, g["Y"] + 300)),
            "drag-drop")
        names = [name for name, _ in events]
        check(names[0] == "drag-enter" and names[-1] == "drag-drop" and len(names) >= 3 and
              set(names[1:-1]) == {"drag-over"}, "event order (no leave before the drop): %r" % names)
        inside = lambda p: 0 <= p["x"] < g["WIDTH"] and 0 <= p["y"] < g["HEIGHT"]
        enter, drop = events[0][1], events[-1][1]
        equal(enter["paths"], [path], "paths on entering")
        check(inside(enter["position"]), "entering position inside the view: %r" % enter)
        for _, over in events[1:-1]:
            check(list(over) == ["position"] and inside(over["position"]), "a drag-over payload: %r" % over)
        equal(drop, {"paths": [path], "position": {"x": rx - g["X"], "y": ry - g["Y"]}}, "the drop")
        equal(d.invoke("read_text_file", {"path": drop["paths"][0]}), {"ok": True, "value": content},
              "the dropped file read by the page")
        # WebKit's own handling of the drop would open the file in place of the page a moment
        # later: it must not, and nothing marks the moment, so the page is watched for a while.
        holds_for(lambda: d.cmd("GET", "/url") == self.page and len(self.drag_events()) == len(events), 0.5,
                  "the page, its address and its events stay as they were after the drop")

    def test_a_drag_that_turns_back_gives_a_leave_and_no_drop(self):
        self.session()
        path = os.path.join(self.temp, "aller-retour.md")
        with open(path, "w") as f:
            f.write("x")
        self.record_drag_events()
        into_view_and_back = lambda g: line_to((g["X"] + 300, g["Y"] + 200)) + [SOURCE_GRIP]
        _, _, events = self.drag_onto_window([path], into_view_and_back, "drag-leave")
        names = [name for name, _ in events]
        check(names[0] == "drag-enter" and names[-1] == "drag-leave" and "drag-drop" not in names,
              "events: %r" % names)
        equal(events[0][1]["paths"], [path], "paths on entering")
        equal(events[-1][1], None, "the leave payload")
        self.events_caught_up()
        equal(len(self.drag_events()), len(events), "events after the leave")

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
            self.site.next_load(STARTS)  # the program running its page, not just its window shown
            subprocess.run([PYTHON, os.path.join(HERE, "xclose.py"), window], env=self.vars, check=True)
            equal(proc.wait(STARTS), 0, "exit code after closing the window")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_the_release_program_shows_its_window_and_the_webviews_error_page(self):
        """The program as it ships (no automation, the maker's site, which is not reachable here)."""
        if not self.release:
            raise AssertionError("no release program given (--release)")
        self.driver.end()
        proc = subprocess.Popen([self.release], env=self.vars, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        try:
            window = main_window(self.vars)
            g = geometry(self.vars, window)
            equal((g["WIDTH"], g["HEIGHT"]), (1280, 820), "inner size")
            equal((g["X"], g["Y"]), ((1920 - 1280) // 2, (1080 - 820) // 2), "position on a 1920x1080 screen")
            icon = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], env=self.vars, capture_output=True,
                                  text=True, timeout=20).stdout
            check("Icon (32 x 32)" in icon, "the window icon: %r" % icon[:80])
            shot = os.path.abspath("release-error-page.png")

            def error_page():
                out = subprocess.run([PYTHON, os.path.join(HERE, "window_shot.py"), window, shot], env=self.vars,
                                     capture_output=True, text=True, timeout=20)
                seen = json.loads(out.stdout)
                # The webview's own page for a failed navigation: a centred column of text, its button.
                rows = seen["dark_rows"]
                return seen if rows and rows[0] > 100 and seen["accent"] else None
            wait_for(error_page, STARTS, step=0.5, what="the webview's error page (screenshot in %s)" % shot)
            close_window(self.vars, window)
            equal(proc.wait(STARTS), 0, "exit code after closing the window")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        env = {k: v for k, v in self.vars.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        out = subprocess.run([self.release], env=env, capture_output=True, text=True, timeout=30)
        equal(out.returncode, 101, "exit code without a display")
        check(out.stderr.startswith("Erreur lors du lancement de l'application: "), "message: %r" % out.stderr)

    def test_the_release_program_ignores_the_engines_inspector_variables(self):
        """Each variable that turns on the engine's remote inspector: the test build keeps it (its
        inspector then listens on the port named), the program as it ships does not."""
        if not self.release:
            raise AssertionError("no release program given (--release)")
        self.driver.end()
        seen = {}
        for variable in ("WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"):
            for name, program in (("test build", self.program), ("release", self.release)):
                port = free_port()
                errors = os.path.join(self.temp, "program-errors.txt")
                with open(errors, "wb") as sink:
                    proc = subprocess.Popen([program], env=dict(self.vars, **{variable: "127.0.0.1:%d" % port}),
                                            stdout=subprocess.DEVNULL, stderr=sink)
                try:
                    try:
                        window = main_window(self.vars)
                    except TimeoutError as e:
                        with open(errors, "rb") as f:
                            said = f.read()[-2000:].decode("utf-8", "replace")
                        raise AssertionError("%s: %s; the program %s; its errors: %r; %s" % (
                            name, e, "is running" if proc.poll() is None else "ended with %r" % proc.returncode, said,
                            self.xvfb.state()))
                    if name == "test build":
                        wait_for(lambda: listening(port), STARTS, what="the test build's inspector (nothing tested)")
                    else:
                        holds_for(lambda: not listening(port), 2, "nothing listens on the inspector's port")
                    seen[(variable, name)] = listening(port)
                    close_window(self.vars, window)
                    proc.wait(STARTS)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
        equal(seen, {(v, n): n == "test build" for v in ("WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER")
                     for n in ("test build", "release")}, "an inspector listening")

    def test_no_display_exits_with_101_and_the_message(self):
        env = {k: v for k, v in self.vars.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        out = subprocess.run([self.program], env=env, capture_output=True, text=True, timeout=30)
        equal(out.returncode, 101, "exit code without a display")
        check(out.stderr.startswith("Erreur lors du lancement de l'application: "), "message: %r" % out.stderr)


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def main():
    def add_options(parser):
        parser.add_argument("--release", help="the program as it ships, for the tests of the shipped program")
        parser.add_argument("--identifier", help="the application identifier the build gave the program")
    return runner_main(Suite, 41, add_options, lambda o: Suite(o.program, o.port, o.first_display,
                                                               o.release and os.path.abspath(o.release),
                                                               o.identifier))


if __name__ == "__main__":
    sys.exit(main())
