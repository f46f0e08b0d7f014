#!/usr/bin/python3
"""End-to-end tests of the bridge's transport in the real program: who the host sees calling from
each kind of frame, a frame's old document after it navigates, pages of several origins in turn,
payloads on both sides of the size at which they leave the message for a memory file, text of
3-byte characters, large JSON replies and errors, 64 MiB both ways, and the web process's sandbox.

    transport_e2e.py PROGRAM SITE_PORT [-k TEXT | --test NAME | --list]
"""
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SiteSuite, check, descendants, equal, runner_main  # noqa: E402

REFUSED = "Command %s not allowed by ACL"
ADMITTED = {"ok": True, "value": "Velkrand Sarvex"}
INLINE_LIMIT = 8 * 1024  # the transport's threshold (host/wire/wire.h)
LARGE_TEXT = 32768  # UTF-16 units from which a string leaves the arguments' JSON (the bridge's world script)
# The bytes of the world script's one array for small calls, its two lengths' 8 bytes first: a call
# goes in it when its name and JSON fit there at 3 bytes per UTF-16 unit.
SMALL_CALL_ARRAY = 65536

# Calls app.name from frames of every kind and reports, per frame, how the call settled. Frames the
# page can reach are called through their own bridge; the others (another origin, sandboxed) call
# from inside and post their result.
FRAMES = """
const [otherOrigin, done] = arguments;
const add = (props, sandbox) => new Promise(loaded => {
  const frame = document.createElement('iframe');
  if (sandbox) frame.setAttribute('sandbox', sandbox);
  Object.assign(frame, props);
  frame.onload = () => loaded(frame);
  document.body.appendChild(frame);
});
const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));
const call = frame => frame.contentWindow.__SARVEX__
    ? settle(frame.contentWindow.__SARVEX__.core.invoke('app.name')) : {ok: false, error: 'no bridge'};
const posted = (props, sandbox) => new Promise(reported => {
  addEventListener('message', function got(event) {
    if (event.source !== frame.contentWindow) return;
    removeEventListener('message', got);
    reported(event.data);
  });
  const frame = document.createElement('iframe');
  if (sandbox) frame.setAttribute('sandbox', sandbox);
  Object.assign(frame, props);
  document.body.appendChild(frame);
});
(async () => {
  const seen = {};
  seen.main_frame = await settle(window.__SARVEX__.core.invoke('app.name'));
  seen.same_origin = await call(await add({src: '/probe.html'}));
  seen.srcdoc = await call(await add({srcdoc: '<p>srcdoc</p>'}));
  seen.about_blank = await call(await add({}));
  seen.nested_same_origin = await call(await add({srcdoc: '<p>outer</p>'}).then(outer =>
      new Promise(loaded => {
        const inner = outer.contentDocument.createElement('iframe');
        inner.onload = () => loaded(inner);
        inner.src = '/probe.html?inner';
        outer.contentDocument.body.appendChild(inner);
      })));
  seen.other_origin = await posted({src: otherOrigin + '/probe.html'});
  seen.sandboxed = await posted({src: '/probe.html?sandboxed'}, 'allow-scripts');
  seen.sandboxed_same_origin = await posted({src: '/probe.html?sandboxed-same'}, 'allow-scripts allow-same-origin');
  seen.native_entry_visible = '__sarvexNative' in window ||
      [...document.querySelectorAll('iframe')].some(f => { try { return '__sarvexNative' in f.contentWindow; }
                                                           catch (e) { return false; } });
  document.querySelectorAll('iframe').forEach(f => f.remove());
  done(seen);
})().catch(e => done('failed: ' + e));
"""


class Suite(SiteSuite):
    def test_each_frame_calls_as_the_document_it_is(self):
        d = self.session()
        other = self.site.origin.replace("127.0.0.1", "localhost")
        seen = d.run_async(FRAMES, other, timeout=60)
        equal(seen, {
            "main_frame": ADMITTED,
            # Documents of the page's own origin: srcdoc and about:blank frames take their parent's.
            "same_origin": ADMITTED,
            "srcdoc": ADMITTED,
            "about_blank": ADMITTED,
            "nested_same_origin": ADMITTED,
            # Another origin, and sandboxed frames, whose origin is "null" (allow-same-origin keeps
            # the site's origin, so that one is the site's).
            "other_origin": {"ok": False, "error": REFUSED % "app.name"},
            "sandboxed": {"ok": False, "error": REFUSED % "app.name"},
            "sandboxed_same_origin": ADMITTED,
            "native_entry_visible": False,
        }, "each frame's call")

    def test_a_frames_old_document_is_refused_once_it_navigates(self):
        # A parent keeps the bridge function of a frame's document, and the frame then shows a
        # new document of the same origin: the old function still works as JavaScript, but its
        # calls come from a document that is no longer shown.
        d = self.session()
        path = os.path.join(self.temp, "stale.txt")
        seen = d.run_async("""
            const [path, done] = arguments;
            const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));
            const frame = document.createElement('iframe');
            (async () => {
              await new Promise(loaded => { frame.onload = loaded; frame.src = '/probe.html?first';
                                            document.body.appendChild(frame); });
              const old = frame.contentWindow.__SARVEX__.core.invoke;
              const before = await settle(old('app.name'));
              await new Promise(loaded => { frame.onload = loaded; frame.src = '/probe.html?second'; });
              const after = await settle(old('write_text_file', {path, content: 'stale'}));
              const fresh = await settle(frame.contentWindow.__SARVEX__.core.invoke('app.name'));
              frame.remove();
              done({before, after, fresh});
            })().catch(e => done('failed: ' + e));
        """, path, timeout=60)
        equal(seen, {"before": ADMITTED, "after": {"ok": False, "error": REFUSED % "write_text_file"},
                     "fresh": ADMITTED}, "calls through the old document's function")
        check(not os.path.exists(path), "the old document's call wrote the file")

    def test_each_page_shown_calls_as_itself_across_origins_in_one_web_process(self):
        # Another site, the local page and back. The engine here keeps one web process for the
        # view throughout (it does not swap processes between origins): the test checks that this
        # is still so, since a swap would make it a different test, and that the documents of the
        # page left never stand for the page shown.
        d = self.session()
        other = self.site.origin.replace("127.0.0.1", "localhost") + "/sarvex.php"
        web = sorted(web_processes(self.driver))
        check(web, "no web process of the program found")
        seen = []
        for url in (other, self.page, "app://localhost/index.html", self.page, other, "app://localhost/index.html"):
            d.navigate(url)
            # A new document each time: what the last one left on its window is gone.
            check(d.run("const fresh = window.__left === undefined; window.__left = 1; return fresh"),
                  "%s: the document before is still shown (nothing tested)" % url)
            seen.append((url, d.invoke("app.name"), sorted(web_processes(self.driver))))
        refused = {"ok": False, "error": REFUSED % "app.name", "type": "string"}
        admitted = {"ok": True, "value": "Velkrand Sarvex"}
        equal(seen, [(other, refused, web), (self.page, admitted, web), ("app://localhost/index.html", admitted, web),
                     (self.page, admitted, web), (other, refused, web), ("app://localhost/index.html", admitted, web)],
              "calls after each navigation, and the web processes then")

    @staticmethod
    def round_trip_in_page(d, path, unit, count, timeout, lead=""):
        """Writes `lead` and `unit` repeated `count` times to `path` from the page, reads it back
        there, and reports what the page saw: the write's value, whether the text came back the
        same, its length."""
        return d.run_async("""
            const [path, unit, count, lead, done] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            const text = lead + unit.repeat(count);
            (async () => {
              const wrote = await invoke('write_text_file', {path, content: text});
              const back = await invoke('read_text_file', {path});
              done({wrote, same: back === text, length: back.length});
            })().catch(e => done({error: String(e)}));
        """, path, unit, count, lead, timeout=timeout)

    def test_text_of_three_byte_characters_both_ways(self):
        # Every character 3 bytes in UTF-8: the most the page's encoder may need per UTF-16 unit,
        # short, and above the size from which it encodes into a larger array.
        d = self.session()
        unit = "東京都千代田区丸の内一丁目"
        for count in (1, (5 << 20) // (3 * len(unit))):
            path = os.path.join(self.temp, "three-byte-%d.txt" % count)
            result = self.round_trip_in_page(d, path, unit, count, timeout=120)
            equal(result, {"wrote": None, "same": True, "length": len(unit) * count},
                  "the round trip of %d UTF-16 units" % (len(unit) * count))
            with open(path, "rb") as f:
                check(f.read() == (unit * count).encode("utf-8"), "the file of %d units on disk" % (len(unit) * count))

    def test_characters_of_two_utf16_units_at_either_alignment_both_ways(self):
        # A large text crosses in slices of UTF-16 units: with every character a surrogate pair,
        # starting at an even and at an odd unit, each slice's end falls inside a pair unless the
        # bridge keeps pairs whole.
        d = self.session()
        unit, count = "\U0001D11E", (4 << 20) // 4
        for lead in ("", "a"):
            path = os.path.join(self.temp, "pairs%s.txt" % lead)
            result = self.round_trip_in_page(d, path, unit, count, timeout=120, lead=lead)
            equal(result, {"wrote": None, "same": True, "length": len(lead) + 2 * count},
                  "the round trip of %d pairs after %r" % (count, lead))
            with open(path, "rb") as f:
                check(f.read() == (lead + unit * count).encode("utf-8"), "the file of pairs after %r on disk" % lead)

    def test_large_json_replies_keep_their_kind(self):
        # Replies above the memory-file threshold: a JSON success arrives as its value, an error
        # as a rejection.
        d = self.session()
        folder = os.path.join(self.temp, "thousand")
        os.makedirs(folder)
        for i in range(1000):
            open(os.path.join(folder, "fichier-%04d.md" % i), "w").close()
        name = "界" * 4000  # a name the host refuses, whose refusal is above the threshold
        result = d.run_async("""
            const [folder, name, done] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error}));
            (async () => {
              const listed = await settle(invoke('list_dir', {path: folder, ext: '.md'}));
              const refused = await settle(invoke(name, {}));
              if (!listed.ok) { done({error: listed.error}); return; }
              done({listed: {ok: listed.ok, array: Array.isArray(listed.value), count: listed.value.length,
                             json: JSON.stringify(listed.value).length},
                    refused: {ok: refused.ok, same: refused.error === 'Command ' + name + ' not allowed by ACL'}});
            })().catch(e => done({error: String(e)}));
        """, folder, name, timeout=60)
        check("listed" in result, "the page: %r" % (result,))
        check(result["listed"]["json"] > INLINE_LIMIT, "the listing's JSON is not above the threshold (nothing tested)")
        equal(result, {"listed": {"ok": True, "array": True, "count": 1000, "json": result["listed"]["json"]},
                       "refused": {"ok": False, "same": True}}, "the large replies")

    def test_payloads_on_both_sides_of_the_memory_file_threshold(self):
        # Replies of read_text_file are the file's text itself, so these sizes fall exactly on
        # either side of the threshold; the arguments carry the same text plus their JSON.
        d = self.session()
        for size in (0, 1, INLINE_LIMIT - 1, INLINE_LIMIT, INLINE_LIMIT + 1, 3 * INLINE_LIMIT + 7):
            path = os.path.join(self.temp, "edge-%d.txt" % size)
            content = ("é☃𝄞\ufeff\x00ab" * (size // 8 + 1)).encode("utf-8")[:size].decode("utf-8", "ignore")
            content += "x" * (size - len(content.encode("utf-8")))
            equal(d.invoke("write_text_file", {"path": path, "content": content}), {"ok": True, "value": None},
                  "write of %d bytes" % size)
            with open(path, "rb") as f:
                equal(f.read(), content.encode("utf-8"), "bytes on disk for %d" % size)
            equal(d.invoke("read_text_file", {"path": path}), {"ok": True, "value": content}, "read of %d bytes" % size)

    def test_arguments_on_both_sides_of_the_small_call_array(self):
        # The JSON's length in UTF-16 units just inside and just outside what the array for small
        # calls takes, and one whose 3-byte characters would overflow the array were it counted by
        # units alone, with characters of every UTF-8 length: the host gets the same command and
        # the same text either way.
        d = self.session()
        name = "write_text_file"
        fits = (SMALL_CALL_ARRAY - 8) // 3 - len(name)
        for units in (fits - 1, fits, fits + 1, LARGE_TEXT - 1024):
            path = os.path.join(self.temp, "small-array-%d.txt" % units)
            content = utf16_prefix("☃☃☃☃☃☃é𝄞x" * units, units - json_units({"path": path, "content": ""}))
            equal(json_units({"path": path, "content": content}), units, "the arguments' JSON in UTF-16 units")
            equal(d.invoke(name, {"path": path, "content": content}), {"ok": True, "value": None},
                  "write of a JSON of %d UTF-16 units" % units)
            with open(path, "rb") as f:
                check(f.read() == content.encode("utf-8"), "bytes on disk for a JSON of %d UTF-16 units" % units)

    def test_small_calls_made_while_another_small_call_is_encoded_keep_their_own(self):
        # The page's code runs while the bridge encodes a call's arguments: a toJSON makes calls of
        # other commands with arguments of their own, all small. Each call reaches the host as
        # itself.
        d = self.session()
        outer = os.path.join(self.temp, "outer-small.txt")
        result = d.run_async("""
            const [outer, folder, done] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));
            const nested = [];
            const middle = {toJSON() {
              nested.push(settle(invoke('dir_exists', {path: folder})));
              nested.push(settle(invoke('read_text_file', {path: folder + '/missing.txt'})));
              return 'é☃';
            }};
            (async () => {
              const wrote = await settle(invoke('write_text_file', {path: outer, middle, content: 'outer €'}));
              done({wrote, nested: await Promise.all(nested)});
            })().catch(e => done({error: String(e)}));
        """, outer, self.temp, timeout=60)
        check("nested" in result and len(result["nested"]) == 2, "the page made no nested call (nothing tested): %r"
              % (result,))
        equal(result["wrote"], {"ok": True, "value": None}, "the outer call")
        equal(result["nested"][0], {"ok": True, "value": True}, "the nested dir_exists")
        equal(result["nested"][1]["ok"], False, "the nested read of a missing file")
        with open(outer, "rb") as f:
            equal(f.read(), "outer €".encode("utf-8"), "the outer call's content on disk")

    def test_texts_on_both_sides_of_the_large_text_threshold(self):
        # The same characters as the 64 MiB round trip, and a text that starts with a NUL (which a
        # short string escapes), just under and over the size from which texts leave the JSON.
        d = self.session()
        for unit in ("| é | ☃ | 𝄞 | \ufeff | \x00 |\r\n\t", "\x00a"):
            for units in (LARGE_TEXT - 1, LARGE_TEXT, LARGE_TEXT + 1):
                text = utf16_prefix(unit * units, units)
                path = os.path.join(self.temp, "threshold-%d.txt" % units)
                equal(d.invoke("write_text_file", {"path": path, "content": text}), {"ok": True, "value": None},
                      "write of %d UTF-16 units" % units)
                with open(path, "rb") as f:
                    check(f.read() == text.encode("utf-8"), "bytes on disk for %d UTF-16 units" % units)
                equal(d.invoke("read_text_file", {"path": path}), {"ok": True, "value": text},
                      "read of %d UTF-16 units" % units)

    def test_ascii_replies_and_ascii_with_one_other_character(self):
        # A reply of ASCII only is read as one byte per character: every ASCII code point must come
        # back as itself, and one character above ASCII, first or last in a text that is otherwise
        # ASCII, must make the whole reply read as UTF-8.
        d = self.session()
        every_ascii = "".join(chr(c) for c in range(128))
        long_ascii = every_ascii * (3 * INLINE_LIMIT // 128 + 1)
        cases = {"small": every_ascii, "large": long_ascii, "first": "é" + long_ascii,
                 "last": long_ascii + "é", "astral last": long_ascii[:-1] + "𝄞"}
        for name, text in cases.items():
            path = os.path.join(self.temp, "ascii-%s.txt" % name.replace(" ", "-"))
            with open(path, "wb") as f:
                f.write(text.encode("utf-8"))
            reply = d.invoke("read_text_file", {"path": path})
            equal(reply.get("ok"), True, "the %s reply's success" % name)
            back = reply["value"]
            differs = next((i for i, (a, b) in enumerate(zip(back, text)) if a != b), min(len(back), len(text)))
            check(back == text, "the %s reply: %d characters for %d, first difference at %d: %r for %r"
                  % (name, len(back), len(text), differs, back[differs:differs + 3], text[differs:differs + 3]))

    def test_large_and_small_texts_in_nested_arguments(self):
        # Large texts before the content, in objects and arrays, and a lone surrogate in a large
        # text: each text lands where it stood, and the lone surrogate is refused as a short one is.
        d = self.session()
        path = os.path.join(self.temp, "nested.txt")
        # A raw string: the escapes are the script's own, so no NUL or lone surrogate is in its source.
        result = d.run_async(r"""
            const [path, large, done] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));
            const a = 'a'.repeat(large), b = '\u00e9'.repeat(large + 5), c = '\u0000\ud834\udd1e'.repeat(large);
            const content = '\ufeffcontent\r\n'.repeat(large);
            (async () => {
              const nested = await settle(invoke('write_text_file', {
                before: {a, list: [b, 'small', {c, d: '\u0000', e: ''}, [a]]}, path, content, after: [c, 'x']}));
              const back = await invoke('read_text_file', {path});
              const lone = await settle(invoke('write_text_file', {path, content: 'y'.repeat(large) + '\ud800'}));
              const lone_short = await settle(invoke('write_text_file', {path, content: 'y\ud800'}));
              done({nested, same: back === content, lone: lone.error.split(':')[0],
                    lone_short: lone_short.error.split(':')[0]});
            })().catch(e => done({error: String(e)}));
        """, path, LARGE_TEXT, timeout=60)
        equal(result, {"nested": {"ok": True, "value": None}, "same": True,
                       "lone": "invalid JSON arguments", "lone_short": "invalid JSON arguments"},
              "the nested arguments")
        with open(path, "rb") as f:
            check(f.read() == ("\ufeffcontent\r\n" * LARGE_TEXT).encode("utf-8"),
                  "the content on disk is the content's text, not another large text of the arguments")

    def test_a_call_made_while_another_calls_texts_are_encoded_keeps_its_own(self):
        # The page's code runs while the bridge encodes a call's arguments: a toJSON between two
        # large texts makes a call with a large text of its own. Each call's texts reach its own
        # command, whole.
        d = self.session()
        outer, inner = os.path.join(self.temp, "outer.txt"), os.path.join(self.temp, "inner.txt")
        result = d.run_async("""
            const [outer, inner, large, done] = arguments;
            const invoke = window.__SARVEX__.core.invoke;
            const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));
            const a = 'a'.repeat(large * 3), b = '\u00e9'.repeat(large * 5), c = '\u20ac'.repeat(large * 7);
            let nested = null;
            const middle = {toJSON() { nested = settle(invoke('write_text_file', {path: inner, content: b})); return 1; }};
            (async () => {
              const wrote = await settle(invoke('write_text_file', {path: outer, before: a, middle, content: c}));
              done({wrote, nested: nested && await nested});
            })().catch(e => done({error: String(e)}));
        """, outer, inner, LARGE_TEXT, timeout=60)
        equal(result, {"wrote": {"ok": True, "value": None}, "nested": {"ok": True, "value": None}}, "the two calls")
        for path, text in ((outer, "\u20ac" * (LARGE_TEXT * 7)), (inner, "\u00e9" * (LARGE_TEXT * 5))):
            with open(path, "rb") as f:
                check(f.read() == text.encode("utf-8"), "%s holds its own call's text" % os.path.basename(path))

    def test_64_mib_both_ways_byte_for_byte(self):
        d = self.session()
        path = os.path.join(self.temp, "large.txt")
        unit = "| é | ☃ | 𝄞 | \ufeff | \x00 |\r\n\t"  # every UTF-8 length, a BOM, a NUL
        count = (64 << 20) // len(unit.encode("utf-8"))
        result = self.round_trip_in_page(d, path, unit, count, timeout=240)
        expected = (unit * count).encode("utf-8")
        equal(result, {"wrote": None, "same": True, "length": len(unit) * count + unit.count("𝄞") * count},
              "the 64 MiB round trip in the page")
        with open(path, "rb") as f:
            check(f.read() == expected, "the 64 MiB file on disk is the page's text, byte for byte")

    def test_without_its_extension_the_program_stops_at_start(self):
        # The program alone in a folder: no web-extensions beside it, nor an installed tree above.
        lone = os.path.join(self.temp, "lone", "bin")
        os.makedirs(lone)
        program = os.path.join(lone, os.path.basename(self.program))
        shutil.copy(self.program, program)
        out = subprocess.run([program], env=self.vars, capture_output=True, text=True, timeout=30)
        equal(out.returncode, 101, "exit code without the extension")
        check(out.stderr.startswith("Erreur lors du lancement de l'application: the bridge's web-process extension "
                                    "is missing (looked for "), "message: %r" % out.stderr)

    def test_the_web_process_runs_in_the_sandbox(self):
        self.session()
        own = os.readlink("/proc/self/ns/pid")
        web = web_processes(self.driver)
        check(web, "no web process of the program found")
        for pid in web:
            check(os.readlink("/proc/%s/ns/pid" % pid) != own, "web process %s shares our pid namespace" % pid)


def json_units(value):
    """The length in UTF-16 units of the page's JSON.stringify of `value` (for values whose strings
    hold no character that JSON escapes)."""
    text = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    return sum(2 if ord(character) > 0xFFFF else 1 for character in text)


def utf16_prefix(text, units):
    """The start of `text` that is `units` UTF-16 units long, as the page counts them (a character
    that would be cut in two is replaced by "z")."""
    out, length = [], 0
    for character in text:
        width = 2 if ord(character) > 0xFFFF else 1
        if length + width > units:
            character, width = "z", 1
        out.append(character)
        length += width
        if length == units:
            break
    return "".join(out)


def web_processes(driver):
    return [pid for pid in descendants(driver.proc.pid) if comm(pid) == "WebKitWebProces"]


def comm(pid):
    try:
        with open("/proc/%s/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


if __name__ == "__main__":
    sys.exit(runner_main(Suite, first_display=121))
