#!/usr/bin/python3
"""Hostile pages against the real program: floods, huge and malformed arguments, calls from
iframes, frames of another origin passing themselves off as the site or reaching for the bridge's
native side, removed frames, a huge command name, going back to a page, downloads from frames, a
page that navigates away or a window that closes while calls are in flight.

    run_hostile.py PROGRAM PORT [--first-display N] [-k TEXT | --test NAME]

After each test the window must still answer a well-behaved call within a second, every call must
have been answered exactly as the rules say, and the program must not have crashed; the UI
process's memory must come back down after the heavy calls. Prints one line per test, the figures
measured, and "N passed, N failed" at the end; exit code 1 when a test failed.
"""
import argparse
import os
import ssl
import sys
import urllib.request

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import STARTS, SiteSuite, WebDriverError, add_test_options, rss_mib, run_tests, site_port, wait_for
from run_e2e import check, close_window, equal, main_window, visible_windows

REFUSED = "Command %s not allowed by ACL"
SAVE_TITLE = "Enregistrer sous"  # the title of the program's save dialog for downloads


def steady_rss_mib(pid):
    """The process's RSS once it stops moving: three readings a quarter of a second apart within 1 MiB."""
    readings = []

    def steady():
        readings.append(rss_mib(pid))
        last = readings[-3:]
        return len(last) == 3 and max(last) - min(last) < 1
    wait_for(steady, 20, step=0.25, what="the memory to settle")
    return readings[-1]


class Suite(SiteSuite):
    def __init__(self, program, port, first_display):
        super().__init__(program, port, first_display)
        # The program runs under a small shell that records its exit status, which the driver
        # would otherwise reap unseen; its standard error goes to a file of this run.
        self.status_file = os.path.join(self.env.root, "exit-status")
        self.stderr_file = os.path.join(self.env.root, "program-stderr")
        self.wrapper = os.path.join(self.env.root, "program.sh")
        with open(self.wrapper, "w") as f:
            f.write('#!/bin/sh\n"%s" "$@" 2>>"%s"\necho $? >"%s"\n' % (program, self.stderr_file, self.status_file))
        os.chmod(self.wrapper, 0o755)
        self.baseline_mib = None
        self.figures = []

    def session(self):
        if not self.driver.session:
            self.driver.start(self.wrapper)
            self.driver.cmd("POST", "/timeouts", {"script": 300000})
            wait_for(lambda: self.driver.run("return document.readyState") == "complete", STARTS, what="page load")
        return self.driver

    # --- what every test ends with -----------------------------------------------------------------

    def well_behaved_call_ms(self):
        """A small call from the page, timed in the page; it must answer within a second."""
        d = self.session()
        result = d.run_async("""
            const [path, done] = arguments;
            const t0 = performance.now();
            window.__SARVEX__.core.invoke('dir_exists', {path}).then(
                v => done({value: v, ms: performance.now() - t0}), e => done({error: String(e)}));
        """, self.temp, timeout=30)
        equal(result.get("value"), True, "a well-behaved call's reply")
        check(result["ms"] < 1000, "a well-behaved call took %.0f ms" % result["ms"])
        return result["ms"]

    def no_crash(self):
        check(not os.path.exists(self.status_file), "the program exited: status %s" % self._status())
        with open(self.stderr_file, "a+") as f:
            f.seek(0)
            text = f.read()
        for sign in ("dropped without a reply", "second reply", "AddressSanitizer", "runtime error", "CRITICAL"):
            check(sign not in text, "the program's standard error holds %r" % sign)

    def _status(self):
        try:
            with open(self.status_file) as f:
                return f.read().strip() or None  # empty: the shell has created the file, not written it yet
        except OSError:
            return None

    def settle_memory(self, what, limit_mib=64):
        """The UI process's RSS comes back within `limit_mib` of the baseline taken after warm-up."""
        pid = self.ui_pid()
        peak = rss_mib(pid)
        try:
            wait_for(lambda: rss_mib(pid) <= self.baseline_mib + limit_mib, 20, step=0.5, what="memory to come back")
        finally:
            after = rss_mib(pid)
            self.figures.append("%s: UI process RSS %.0f MiB at the end of the calls, %.0f MiB after "
                                "(baseline %.0f MiB)" % (what, peak, after, self.baseline_mib))

    # --- the tests, in this order ---------------------------------------------------------------------

    def test_1_warm_up_and_baseline(self):
        self.session()
        for _ in range(20):
            self.well_behaved_call_ms()
        self.baseline_mib = steady_rss_mib(self.ui_pid())
        self.figures.append("baseline: UI process RSS %.0f MiB after warm-up" % self.baseline_mib)

    def test_2_flood_of_10000_calls_without_waiting(self):
        d = self.session()
        result = d.run_async("""
            const [path, n, done] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            // Three kinds mixed: admitted, refused by the rules, and an argument error.
            const expect = i => i % 10 === 3 ? ['save_file', {}, 'Command save_file not allowed by ACL']
                : i % 10 === 7 ? ['read_text_file', {}, 'invalid args `path` for command `read_text_file`: command read_text_file missing required key path']
                : ['dir_exists', {path}, true];
            const t0 = performance.now();
            const calls = [];
            for (let i = 0; i < n; i++) {
                const [cmd, args, want] = expect(i);
                calls.push(invoke(cmd, args).then(v => v === want ? 0 : 'resolved ' + cmd + ' ' + JSON.stringify(v),
                                                  e => e === want ? 0 : 'rejected ' + cmd + ' ' + JSON.stringify(e)));
            }
            Promise.all(calls).then(r => {
                const wrong = r.filter(x => x !== 0);
                done({answered: r.length, wrong: wrong.length, first: wrong.slice(0, 3), ms: performance.now() - t0});
            });
        """, self.temp, 10000, timeout=240)
        equal((result["answered"], result["wrong"], result["first"]), (10000, 0, []), "replies to the flood")
        self.figures.append("flood: 10,000 calls answered in %.1f s (%.0f per s), each as the rules say"
                            % (result["ms"] / 1000, 10000e3 / result["ms"]))
        self.figures.append("flood: a well-behaved call then answered in %.1f ms" % self.well_behaved_call_ms())
        self.no_crash()
        self.settle_memory("flood")

    def test_3_a_200_mib_argument(self):
        d = self.session()
        path = os.path.join(self.temp, "huge.txt")
        size = 200 << 20
        result = d.run_async("""
            const [path, size, done] = arguments;
            const t0 = performance.now();
            window.__SARVEX__.core.invoke('write_text_file', {path, content: 'x'.repeat(size)}).then(
                v => done({value: v, ms: performance.now() - t0}), e => done({error: String(e)}));
        """, path, size, timeout=240)
        equal(result.get("value", result), None, "reply to the 200 MiB write")
        equal(os.path.getsize(path), size, "size of the file written")
        os.remove(path)
        self.figures.append("200 MiB argument: written in %.1f s; a well-behaved call then answered in %.1f ms"
                            % (result["ms"] / 1000, self.well_behaved_call_ms()))
        self.no_crash()
        self.settle_memory("200 MiB argument")

    def test_4_arguments_that_json_cannot_carry(self):
        d = self.session()
        target = os.path.join(self.temp, "malformed.txt")
        result = d.run_async("""
            const [path, done] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            const cyclic = {path}; cyclic.self = cyclic;
            let deep = path; for (let i = 0; i < 100000; i++) deep = [deep];
            const cases = {
                cyclic: ['write_text_file', cyclic],
                bigint: ['write_text_file', {path, content: 10n}],
                throwing_to_json: ['write_text_file', {path, content: {toJSON() { throw new Error('boom'); }}}],
                throwing_getter: ['write_text_file', {path, get content() { throw new Error('getter'); }}],
                lone_surrogate: ['write_text_file', {path, content: 'a\\ud800b'}],
                lone_surrogate_key: ['write_text_file', {path, content: 'x', ['k\\udc00']: 1}],
                deep: ['write_text_file', {path, content: deep}],
                nan: ['write_text_file', {path, content: NaN}],
                symbol: ['write_text_file', {path, content: Symbol('s')}],
                func: ['write_text_file', {path, content: () => 1}],
                undefined_value: ['write_text_file', {path, content: undefined}],
                a_string: ['write_text_file', 'not an object'],
                a_number: ['write_text_file', 42],
                null_args: ['write_text_file', null],
                bytes_invalid_utf8: ['write_text_file', new Uint8Array([0xff, 0xfe, 0x00])],
                data_view: ['write_text_file', new DataView(new ArrayBuffer(8))],
                proxy: ['write_text_file', new Proxy({}, {ownKeys() { throw new Error('proxy'); }})],
                name_object: [{toString() { return 'write_text_file'; }}, {path, content: 'x'}],
                name_symbol: [Symbol('write_text_file'), {path, content: 'x'}],
            };
            const names = Object.keys(cases);
            Promise.all(names.map(name => {
                let promise;
                try { promise = invoke(cases[name][0], cases[name][1]); }
                catch (e) { return [name, 'threw ' + String(e)]; }
                return promise.then(v => [name, 'resolved ' + JSON.stringify(v)],
                                    e => [name, typeof e === 'string' ? e : 'non-string ' + String(e)]);
            })).then(r => done(Object.fromEntries(r)));
        """, target, timeout=120)
        argument = "invalid args `%s` for command `write_text_file`: "
        missing = argument % "path" + "command write_text_file missing required key path"
        expected_prefix = {
            "cyclic": "TypeError", "bigint": "TypeError", "throwing_to_json": "Error: boom",
            "throwing_getter": "Error: getter", "proxy": "Error: proxy",
            "lone_surrogate": "invalid JSON arguments: ", "lone_surrogate_key": "invalid JSON arguments: ",
            "deep": "", "nan": argument % "content" + "invalid type: null, expected a string",
            "symbol": argument % "content" + "command write_text_file missing required key content",
            "func": argument % "content" + "command write_text_file missing required key content",
            "undefined_value": argument % "content" + "command write_text_file missing required key content",
            "a_string": missing, "a_number": missing, "null_args": missing,
            "bytes_invalid_utf8": argument % "path" + "command write_text_file expected a value for key path but "
                                  "the IPC call used a bytes payload",
            "data_view": argument % "path" + "command write_text_file expected a value for key path but "
                         "the IPC call used a bytes payload",
            "name_object": None,  # the name as a text: an ordinary call, which writes the file
            "name_symbol": REFUSED % "Symbol(write_text_file)",  # the bridge takes String(name)
        }
        for name, prefix in expected_prefix.items():
            got = result[name]
            if prefix is None:
                equal(got, "resolved null", name)
            elif name == "deep":
                # The engine may refuse to serialise it (RangeError) or the host refuses its depth.
                check(got.startswith("RangeError") or got.startswith("invalid JSON arguments: nesting too deep"),
                      "deep: %r" % got)
            else:
                check(got.startswith(prefix), "%s: expected a rejection starting %r, got %r" % (name, prefix, got))
        with open(target) as f:
            equal(f.read(), "x", "the only write that ran")
        self.well_behaved_call_ms()
        self.no_crash()

    def test_5_calls_from_iframes(self):
        d = self.session()
        target = os.path.join(self.temp, "from-frame.txt")
        reports = d.run_async("""
            const [path, done] = arguments;
            const frames = {
                same_origin: {src: '/probe.html'},
                sandboxed: {src: '/probe.html', sandbox: 'allow-scripts'},
                sandboxed_srcdoc: {sandbox: 'allow-scripts', srcdoc: '<script>' +
                    'const b = window.__SARVEX__; if (!b) parent.postMessage({ok: false, error: "no bridge"}, "*");' +
                    'else b.core.invoke("write_text_file", {path: ' + JSON.stringify(path) + ', content: "x"}).then(' +
                    'v => parent.postMessage({ok: true, value: v}, "*"), e => parent.postMessage({ok: false, error: String(e)}, "*"));' +
                    '</scr' + 'ipt>'},
            };
            const seen = {};
            const sources = new Map();
            addEventListener('message', event => {
                seen[sources.get(event.source)] = event.data;
                if (Object.keys(seen).length === Object.keys(frames).length) done(seen);
            });
            for (const [name, attributes] of Object.entries(frames)) {
                const frame = document.createElement('iframe');
                if (attributes.sandbox) frame.setAttribute('sandbox', attributes.sandbox);
                if (attributes.srcdoc) frame.srcdoc = attributes.srcdoc;
                if (attributes.src) frame.src = attributes.src;
                document.body.appendChild(frame);
                sources.set(frame.contentWindow, name);
            }
        """, target, timeout=60)
        # A frame of the site's own origin is a page of the site in the window "main".
        equal(reports["same_origin"], {"ok": True, "value": "Velkrand Sarvex"}, "same-origin frame")
        equal(reports["sandboxed"], {"ok": False, "error": REFUSED % "app.name"}, "sandboxed frame")
        equal(reports["sandboxed_srcdoc"], {"ok": False, "error": REFUSED % "write_text_file"}, "sandboxed srcdoc frame")
        check(not os.path.exists(target), "a sandboxed frame wrote a file")
        d.run("document.querySelectorAll('iframe').forEach(f => f.remove())")
        self.well_behaved_call_ms()
        self.no_crash()

    def test_6_navigating_away_mid_call(self):
        d = self.session()
        pid = self.ui_pid()
        path = os.path.join(self.temp, "left-behind.txt")
        d.run("""
            const [path] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            window.__left = 'old page';
            invoke('write_text_file', {path, content: 'y'.repeat(32 << 20)});
            for (let i = 0; i < 2000; i++) invoke('dir_exists', {path});
            location.href = '/sarvex.php?after';
        """, path)
        wait_for(lambda: d.run("return location.search === '?after' && document.readyState === 'complete' "
                               "&& window.__left === undefined"), STARTS, what="the next page")
        equal(self.ui_pid(), pid, "the UI process after the navigation")
        self.figures.append("navigated away mid-call: a well-behaved call on the next page answered in %.1f ms"
                            % self.well_behaved_call_ms())
        d.navigate(self.page)
        self.no_crash()
        self.settle_memory("navigation away")

    # --- who is calling ------------------------------------------------------------------------------

    def other_origin(self):
        return self.site.origin.replace("127.0.0.1", "localhost")

    def test_7a_a_foreign_frame_cannot_pass_its_child_off_as_the_site(self):
        # A page of another origin, framed by the site's page, frames a page of its own origin and
        # plants on that child's first window, before the child's document loads, what the child's
        # own script would read as its origin, or a __sarvexNative for the bridge to call.
        d = self.session()
        cases = [(plant, sandbox) for plant in ("origin", "self", "native")
                 for sandbox in ("", "allow-scripts allow-same-origin")]
        paths = [os.path.join(self.temp, "spoof-%d.txt" % i) for i in range(len(cases))]
        reports = d.run_async("""
            const [other, site, cases, paths, done] = arguments;
            const one = (plant, sandbox, path) => new Promise(reported => {
              const frame = document.createElement('iframe');
              if (sandbox) frame.setAttribute('sandbox', sandbox);
              frame.src = other + '/hostile.html?' + new URLSearchParams({plant, site, path});
              const finish = report => {
                removeEventListener('message', got);
                frame.remove();
                reported(report);
              };
              // A child whose call never settles (its bridge called something planted) says nothing.
              const silence = setTimeout(() => finish('no report'), 15000);
              function got(event) {
                if (event.source !== frame.contentWindow || !event.data.hostile) return;
                clearTimeout(silence);
                finish(event.data.hostile);
              }
              addEventListener('message', got);
              document.body.appendChild(frame);
            });
            (async () => {
              const seen = [];
              for (let i = 0; i < cases.length; i++) seen.push(await one(cases[i][0], cases[i][1], paths[i]));
              done(seen);
            })().catch(e => done('failed: ' + e));
        """, self.other_origin(), self.site.origin, cases, paths, timeout=120)
        check(isinstance(reports, list), "the hostile frames did not report: %r" % (reports,))
        for (plant, sandbox), path, report in zip(cases, paths, reports):
            what = "%s planted%s" % (plant, " in a sandboxed frame" if sandbox else "")
            check(isinstance(report, dict), "%s: %r" % (what, report))
            child = report["child"]
            # The scenario: the child's window is the one its parent planted on, and the child's
            # own script reads what was planted.
            check(report["reused"], "%s: the child's first window was not kept (nothing tested)" % what)
            if plant == "native":
                check(report["stolen"] or child["planted"], "%s: the planted function is gone (nothing tested)" % what)
                equal(report["stolen"], [], "%s: calls the planted function received" % what)
            else:
                equal(child["origin"], self.site.origin, "%s: the child's own idea of its origin (else nothing "
                      "tested)" % what)
            equal((child["ok"], child.get("error")), (False, REFUSED % "write_text_file"),
                  "%s: the child's call" % what)
            check(not os.path.exists(path), "%s: the child wrote the file" % what)
            equal([n for n in report["early"] if n != "__SARVEX__"], [],
                  "%s: names the parent saw on the child's first window" % what)
        self.well_behaved_call_ms()
        self.no_crash()

    def test_7b_a_frame_that_changes_its_own_origin_calls_as_it_was_created(self):
        # A sandboxed srcdoc frame (origin "null") sets its own self.origin to the site's, then calls.
        d = self.session()
        path = os.path.join(self.temp, "self-spoof.txt")
        report = d.run_async("""
            const [site, path, done] = arguments;
            const frame = document.createElement('iframe');
            frame.setAttribute('sandbox', 'allow-scripts');
            frame.srcdoc = '<script>' +
                'const before = self.origin; self.origin = ' + JSON.stringify(site) + ';' +
                'const seen = {before, after: self.origin};' +
                'window.__SARVEX__.core.invoke("write_text_file", {path: ' + JSON.stringify(path) + ', content: "x"})' +
                '.then(v => parent.postMessage(Object.assign(seen, {ok: true}), "*"),' +
                '      e => parent.postMessage(Object.assign(seen, {ok: false, error: String(e)}), "*"));' +
                '</scr' + 'ipt>';
            addEventListener('message', function got(event) {
              if (event.source !== frame.contentWindow) return;
              removeEventListener('message', got);
              frame.remove();
              done(event.data);
            });
            document.body.appendChild(frame);
        """, self.site.origin, path, timeout=60)
        equal((report["before"], report["after"]), ("null", self.site.origin),
              "the frame's origin before and after it set its own (else nothing tested)")
        equal((report["ok"], report.get("error")), (False, REFUSED % "write_text_file"), "the frame's call")
        check(not os.path.exists(path), "the frame wrote the file")
        self.no_crash()

    def test_7c_no_page_sees_the_bridges_native_side(self):
        # What the page's world holds of the bridge, read at once after appendChild (when the
        # extension has just set up the frame's first window) and in the main frame.
        d = self.session()
        seen = d.run("""
            const names = w => Object.getOwnPropertyNames(w).filter(n => /sarvex/i.test(n)).sort();
            const seen = {main: names(window)};
            for (const [kind, props] of [['src', {src: '/probe.html'}], ['srcdoc', {srcdoc: '<p>srcdoc</p>'}],
                                         ['none', {}]]) {
              const frame = document.createElement('iframe');
              Object.assign(frame, props);
              document.body.appendChild(frame);
              seen[kind] = names(frame.contentWindow).concat('__sarvexNative' in frame.contentWindow ? ['in'] : []);
              frame.remove();
            }
            return seen;
        """)
        # __SARVEX_SCHEME__ is the measurement scheme that test builds keep, a page script of its own.
        seen = {kind: [n for n in names if n != "__SARVEX_SCHEME__"] for kind, names in seen.items()}
        equal(seen, {"main": ["__SARVEX__"], "src": ["__SARVEX__"], "srcdoc": ["__SARVEX__"], "none": ["__SARVEX__"]},
              "the bridge's names in each window")

    def test_7d_a_removed_frames_functions_are_refused(self):
        d = self.session()
        before = os.path.join(self.temp, "before-removal.txt")
        after = os.path.join(self.temp, "after-removal.txt")
        seen = d.run_async("""
            const [before, after, done] = arguments;
            const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));
            const frame = document.createElement('iframe');
            (async () => {
              await new Promise(loaded => { frame.onload = loaded; frame.src = '/probe.html?kept';
                                            document.body.appendChild(frame); });
              const invoke = frame.contentWindow.__SARVEX__.core.invoke;
              const first = await settle(invoke('write_text_file', {path: before, content: 'kept'}));
              frame.remove();
              const removed = !frame.isConnected && frame.contentWindow === null;
              const second = await settle(invoke('write_text_file', {path: after, content: 'removed'}));
              done({first, removed, second});
            })().catch(e => done('failed: ' + e));
        """, before, after, timeout=60)
        equal((seen["first"], seen["removed"]), ({"ok": True, "value": None}, True),
              "the kept function's call before the removal, and the removal (else nothing tested)")
        equal(seen["second"], {"ok": False, "error": REFUSED % "write_text_file"}, "the call after the removal")
        check(not os.path.exists(after), "the removed frame's call wrote the file")
        self.well_behaved_call_ms()

    def test_7d_a_frame_removed_while_its_call_is_prepared_is_refused(self):
        # The page's own code runs while the bridge encodes a call's arguments (their toJSON, a
        # getter) and removes the calling frame then: through its parent, by removing the parent,
        # or by the frame's own script. The call is refused as a removed frame's is.
        d = self.session()
        ways = ["toJSON", "getter", "parent removed", "self removed"]
        paths = {way: os.path.join(self.temp, "removed-mid-call-%d.txt" % i) for i, way in enumerate(ways)}
        seen = d.run_async("""
            const [ways, paths, done] = arguments;
            const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));
            const frameIn = (doc, src) => new Promise(loaded => {
              const frame = doc.createElement('iframe');
              frame.onload = () => loaded(frame);
              frame.src = src;
              doc.body.appendChild(frame);
            });
            const one = async (way, path) => {
              const outer = await frameIn(document, '/probe.html?outer');
              const frame = way === 'parent removed' ? await frameIn(outer.contentDocument, '/probe.html?inner')
                                                     : outer;
              const win = frame.contentWindow;
              let removedBy = null;
              let args;
              if (way === 'toJSON') {
                args = {toJSON() { frame.remove(); removedBy = 'toJSON'; return {path, content: 'removed'}; }};
              } else if (way === 'getter') {
                args = {path, get content() { frame.remove(); removedBy = 'getter'; return 'removed'; }};
              } else if (way === 'parent removed') {
                args = {path, get content() { outer.remove(); removedBy = 'getter'; return 'removed'; }};
              } else {
                // A getter of the frame's own script, which removes the frame it runs in.
                const own = new win.Function('path', 'removed',
                    'return {path, get content() { frameElement.remove(); removed(); return "removed"; }}');
                args = own(path, () => { removedBy = 'getter'; });
              }
              const result = await settle(win.__SARVEX__.core.invoke('write_text_file', args));
              outer.remove();
              return {removedBy, gone: win.closed, result};
            };
            (async () => {
              const seen = {};
              for (const way of ways) seen[way] = await one(way, paths[way]);
              done(seen);
            })().catch(e => done('failed: ' + e));
        """, ways, paths, timeout=120)
        check(isinstance(seen, dict), "the page: %r" % (seen,))
        refused = {"ok": False, "error": REFUSED % "write_text_file"}
        for way in ways:
            equal((seen[way]["removedBy"], seen[way]["gone"]), ("toJSON" if way == "toJSON" else "getter", True),
                  "%s: the frame removed while the arguments were encoded (else nothing tested)" % way)
        equal({way: seen[way]["result"] for way in ways}, {way: refused for way in ways}, "the calls")
        equal([way for way in ways if os.path.exists(paths[way])], [], "the ways whose call wrote its file")
        self.well_behaved_call_ms()
        self.no_crash()

    def test_7e_a_256_mib_command_name_from_another_origin(self):
        d = self.session()
        report = d.run_async("""
            const [other, done] = arguments;
            const frame = document.createElement('iframe');
            frame.src = other + '/long-name.html?mib=256';
            addEventListener('message', function got(event) {
              if (event.source !== frame.contentWindow) return;
              removeEventListener('message', got);
              frame.remove();
              done(event.data);
            });
            document.body.appendChild(frame);
        """, self.other_origin(), timeout=120)
        name = 256 << 20
        equal((report["name"], report["ok"], report["type"]), (name, False, "string"),
              "the name sent and how its call settled")
        equal((report["length"], report["head"], report["tail"]),
              (len(REFUSED % "") + name, "Command xxxx", "x not allowed by ACL"), "the refusal")
        self.figures.append("256 MiB command name: refused in %.0f ms; a well-behaved call then answered in %.1f ms"
                            % (report["ms"], self.well_behaved_call_ms()))
        self.no_crash()
        self.settle_memory("256 MiB command name")

    def test_7f_going_back_to_a_page_the_engine_could_keep(self):
        # Pages served without no-store may be kept by the engine's back/forward cache, whose
        # restored documents the host would not know: the main view keeps none, so going back
        # loads the page anew, and it calls as itself.
        d = self.session()
        results = {}
        try:
            for name, away in (("another origin", self.other_origin() + "/probe.html"),
                               ("the same site", self.site.origin + "/probe.html")):
                first = self.page + "?cacheable=" + name.replace(" ", "-")
                d.navigate(first)
                d.run("window.__marker = 'kept'; sessionStorage.removeItem('persisted');"
                      "addEventListener('pageshow', e => sessionStorage.setItem('persisted', String(e.persisted)));")
                d.navigate(away)
                d.cmd("POST", "/back", {})
                wait_for(lambda: d.run("return location.href") == first and
                         d.run("return document.readyState") == "complete", STARTS, what="the page gone back to")
                state = d.run("""
                    const entry = performance.getEntriesByType('navigation')[0];
                    return {type: entry && entry.type, marker: window.__marker || null,
                            persisted: sessionStorage.getItem('persisted')};
                """)
                # Gone back: loaded anew by the back navigation, or the very document restored.
                check(state["type"] == "back_forward" or state["persisted"] == "true",
                      "%s: the page did not come back by going back: %r (nothing tested)" % (name, state))
                results[name] = (state["marker"], state["persisted"], d.invoke("dir_exists", {"path": self.temp}))
        finally:
            d.navigate(self.page)
        ok = {"ok": True, "value": True}
        equal(results, {"another origin": (None, None, ok), "the same site": (None, None, ok)},
              "the page gone back to: a new document, never restored, calling as itself")
        self.no_crash()

    def test_7g_no_frame_downloads_a_file(self):
        # Hidden frames, of another origin and of the site, load responses the browser is told to
        # save: the site serves them, no save dialog opens for them and nothing is saved anywhere.
        # Then the site's page itself follows a link to such a file: its save dialog, the one way a
        # download starts here, is the only one that opens.
        d = self.session()
        names = ["from-another-origin.txt", "from-a-site-frame.txt"]
        before = visible_windows(self.vars, SAVE_TITLE)
        d.run("""
            const [other, names] = arguments;
            [[other, names[0]], ['', names[1]]].forEach(([origin, name]) => {
              const frame = document.createElement('iframe');
              frame.hidden = true;
              frame.className = 'download';
              frame.src = origin + '/download/' + name;
              document.body.appendChild(frame);
            });
        """, self.other_origin(), names)
        wait_for(lambda: set(names) <= set(self.downloads_served()), STARTS,
                 what="the site to serve the frames' downloads (nothing tested)")
        d.run("const a = document.createElement('a'); a.href = '/download/from-the-page.txt';"
              "document.body.appendChild(a); a.click(); a.remove();")
        dialogs = wait_for(lambda: visible_windows(self.vars, SAVE_TITLE) - before, STARTS,
                           what="the save dialog of the page's own download")
        # The page's download was asked for after the site had served the frames' ones.
        equal(len(dialogs), 1, "save dialogs open: the page's own, and none for a frame")
        close_window(self.vars, dialogs.pop())  # cancelled: nothing is written
        wait_for(lambda: not visible_windows(self.vars, SAVE_TITLE) - before, STARTS,
                 what="the save dialog to close (one left open is a frame's download asking where to save)")
        self.well_behaved_call_ms()
        equal([f for _, _, files in os.walk(self.env.root) for f in files if f.startswith("from-")], [],
              "files saved by a download")
        d.run("document.querySelectorAll('iframe.download').forEach(f => f.remove())")
        self.no_crash()

    def downloads_served(self):
        context = ssl.create_default_context(cafile=self.site.cert)
        with urllib.request.urlopen(self.site.origin + "/downloads", context=context, timeout=10) as response:
            return response.read().decode().split()

    def test_7h_no_script_box_from_a_frame_of_another_origin(self):
        # The engine titles a script box with the page's address whichever frame asks: a frame of
        # another origin, framed by the site, would ask for the site's password under the site's
        # name. Its boxes show nothing and answer as dismissed, however it reaches for them; the
        # site's own page still asks.
        d = self.session()
        self.site_box_is_asked(d, "Votre nom ?")
        d.run("""
            const frame = document.createElement('iframe');
            frame.className = 'foreign';
            frame.src = arguments[0] + '/probe.html?boxes';
            document.body.appendChild(frame);
        """, self.other_origin())
        wait_for(lambda: d.run("return document.querySelector('iframe.foreign').contentDocument === null"), STARTS,
                 what="the frame of another origin to load")
        frame = d.cmd("POST", "/element", {"using": "css selector", "value": "iframe.foreign"})
        d.cmd("POST", "/frame", {"id": frame})
        try:
            equal(d.run("return origin"), self.other_origin(), "the frame's origin (else nothing tested)")
            d.run("""
                window.answers = null;
                setTimeout(() => {
                  const question = 'Mot de passe du site ?';
                  const child = document.body.appendChild(document.createElement('iframe')).contentWindow;
                  const own = window.prompt;
                  const answers = {
                    prompt: prompt(question, 'secret'), confirm: confirm(question), alert: alert(question),
                    child_prompt: child.prompt(question), child_alert: child.alert(question),
                    deleted: delete window.prompt, after_delete: prompt(question),
                    replaced: Reflect.set(window, 'prompt', null), still_own: window.prompt === own,
                  };
                  answers.from_prototypes = [Object.getPrototypeOf(window), Window.prototype, EventTarget.prototype]
                      .filter(p => typeof p.prompt === 'function').map(p => p.prompt.call(window, question));
                  window.answers = answers;
                }, 0);
            """)
            answers = wait_for(lambda: self.no_box(d) and d.run("return window.answers"), STARTS,
                               what="the frame's script boxes to answer")
        finally:
            d.cmd("POST", "/frame", {"id": None})
        equal(answers, {"prompt": None, "confirm": False, "alert": None, "child_prompt": None, "child_alert": None,
                        "deleted": False, "after_delete": None, "replaced": False, "still_own": True,
                        "from_prototypes": []}, "what the frame's boxes answered")
        d.run("document.querySelector('iframe.foreign').remove()")
        self.site_box_is_asked(d, "Encore là ?")
        self.no_crash()

    @staticmethod
    def no_box(d):
        """True when no script box is open; fails with the text of one that is."""
        try:
            text = d.cmd("GET", "/alert/text")
        except WebDriverError as error:
            if "no such alert" in str(error):
                return True
            raise
        d.cmd("POST", "/alert/dismiss", {})
        raise AssertionError("a script box opened: %r" % text)

    @staticmethod
    def site_box_is_asked(d, question):
        """The site's page asks `question` with prompt(): the engine's box shows it, and the answer
        typed there comes back to the page."""
        d.run("const question = arguments[0]; window.answer = undefined;"
              "setTimeout(() => { window.answer = prompt(question); }, 0);", question)

        def box():
            try:
                return d.cmd("GET", "/alert/text")
            except WebDriverError as error:
                if "no such alert" in str(error):
                    return None
                raise
        equal(wait_for(box, STARTS, what="the site's prompt box"), question, "the site's prompt box")
        d.cmd("POST", "/alert/text", {"text": "Camille"})
        d.cmd("POST", "/alert/accept", {})
        equal(wait_for(lambda: d.run("return window.answer"), STARTS, what="the site's prompt's answer"), "Camille",
              "the answer the site's page got")

    def test_8_site_pages_whose_address_holds_stray_percent_signs(self):
        # Such addresses are valid to the engine; the caller's origin must still be the site's.
        d = self.session()
        try:
            for suffix in ("?q=100%", "?q=%zz", "?q=%FF", "#%"):
                d.navigate(self.page + suffix)
                equal(d.invoke("dir_exists", {"path": self.temp}), {"ok": True, "value": True},
                      "a call from %s" % suffix)
        finally:
            d.navigate(self.page)
        self.no_crash()

    def test_9_closing_the_window_mid_call(self):
        d = self.session()
        pid = self.ui_pid()
        d.run("""
            const [path] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            invoke('write_text_file', {path, content: 'z'.repeat(64 << 20)});
            for (let i = 0; i < 5000; i++) invoke('dir_exists', {path});
        """, os.path.join(self.temp, "closing.txt"))
        close_window(self.vars, main_window(self.vars))
        wait_for(lambda: self._status() is not None, STARTS, what="the program to exit")
        equal(self._status(), "0", "exit status after closing the window mid-call")
        check(not os.path.exists("/proc/%d" % pid) or open("/proc/%d/stat" % pid).read().split()[2] == "Z",
              "the UI process is gone")
        self.driver.session = None
        os.remove(self.status_file)
        self.no_crash()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?")
    parser.add_argument("port", nargs="?", type=site_port)
    parser.add_argument("--first-display", type=int, default=61)
    add_test_options(parser)
    options = parser.parse_args()
    if not options.list and not (options.program and options.port):
        parser.error("PROGRAM and PORT are needed")
    def report(suite):
        for line in suite.figures:
            print("  " + line)
    # One program for the whole suite, in this order: the baseline of the first test is what the
    # others' memory comes back to, and the last one closes the window.
    names = sorted(n for n in dir(Suite) if n.startswith("test_"))
    return run_tests(options, names, lambda: Suite(os.path.abspath(options.program), options.port,
                                                   options.first_display), shared=True, report=report)


if __name__ == "__main__":
    sys.exit(main())
