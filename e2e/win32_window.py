#!/usr/bin/python3
"""The Windows program's window under Wine on a private Xvfb, with the stand-in WebView2 engine
installed per user where the platform's loader finds the Evergreen runtime. The stand-in writes
what the program asked of the engine, one line per request; xdotool acts as the user.

    win32_window.py PROGRAM_EXE STANDIN_DLL --site URL --identifier ID [--first-display N]
                    [-k TEXT | --test NAME]
    win32_window.py --list

What a stand-in cannot show: the real engine's pages, its own handling of the settings, and its
timing. Prints one line per test and "N passed, N failed".
"""
import argparse
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
from harness import (STARTS, WINDOW_FUNCTIONS, add_test_options, check, equal, expect_set_aside, holds_for, offered_functions,
                     plant_journal_entry, run_tests, wait_for)
from drag import DragSource, SOURCE_GRIP, gesture, line_to
from win32_pickers import OPEN, SAVE, WineSuite, windows_path

TITLE = "Velkrand Sarvex"
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


class WindowSuite(WineSuite):
    def __init__(self, options):
        super().__init__(options.program, options.first_display, "")
        self.options = options
        version_folder = os.path.join(self.temp, "EdgeWebView", "120.0.2210.91")
        engine_folder = os.path.join(version_folder, "EBWebView", "x64")
        os.makedirs(engine_folder)
        shutil.copy(options.standin, os.path.join(engine_folder, "EmbeddedBrowserWebView.dll"))
        subprocess.run(["wine", "reg", "add", RUNTIME_KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d",
                        windows_path(version_folder), "/f"], env=self.vars, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
        self.record_path = os.path.join(self.temp, "engine.txt")
        self.control_path = os.path.join(self.temp, "control.txt")
        self.vars["SARVEX_STANDIN_LOG"] = self.record_path
        self.vars["SARVEX_STANDIN_CONTROL"] = self.control_path
        self.program = None

    def stop(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        super().stop()

    def start(self, **env):
        self.program = subprocess.Popen(["wine", self.options.program], env=dict(self.vars, **env),
                                        stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        window = wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE), STARTS,
                          what="the window %r" % TITLE)
        wait_for(lambda: any(name == "navigate" for name, _ in self.requests()), STARTS, what="the engine asked to navigate")
        return window

    def requests(self):
        """The engine's record: (request, rest of the line), in order."""
        if not os.path.exists(self.record_path):
            return []
        with open(self.record_path, encoding="utf-8") as f:
            return [tuple(line.rstrip("\n").split(" ", 1)) + ("",) * (" " not in line) for line in f]

    def last(self, request):
        found = [rest for name, rest in self.requests() if name == request]
        check(found, "the engine was never asked for %r: %r" % (request, self.requests()))
        return found[-1]

    def bridge_script(self):
        """The bridge's page script: the first added at document creation, before the page modules'."""
        scripts = [rest for name, rest in self.requests() if name == "script"]
        check(scripts, "no script added at document creation: %r" % self.requests())
        return scripts[0]

    def fields(self, request):
        """The NAME=VALUE fields of the request's last line (a value may hold spaces)."""
        return dict(re.findall(r"(\w+)=(.*?)(?= \w+=|$)", self.last(request)))

    def engine_does(self, line):
        with open(self.control_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def send(self, source, call_id, command, args):
        """A document at `source` calls the bridge as its page script does."""
        message = json.dumps({"id": call_id, "cmd": command, "args": args}, separators=(",", ":"))
        self.engine_does("message %s %s" % (source, message))

    def reply(self, call_id):
        """The reply the program gave the webview for a call, if any yet."""
        replies = [json.loads(rest) for name, rest in self.requests() if name == "reply"]
        return next((r for r in replies if r.get("id") == call_id), None)

    def call(self, source, call_id, command, args):
        """A call and the reply the program sent back to the webview."""
        self.send(source, call_id, command, args)
        return wait_for(lambda: self.reply(call_id), STARTS, what="the reply to call %d (%s)" % (call_id, command))

    def frame_reply(self, frame, call_id):
        """The reply the program gave a frame for a call, if any yet."""
        replies = [json.loads(rest.split(" ", 1)[1]) for name, rest in self.requests()
                   if name == "frame-reply" and rest.split(" ", 1)[0] == frame]
        return next((r for r in replies if r.get("id") == call_id), None)

    def frame_call(self, frame, source, call_id, command, args):
        """A call from the document at `source` in a frame, and the reply the program sent that frame."""
        message = json.dumps({"id": call_id, "cmd": command, "args": args}, separators=(",", ":"))
        self.engine_does("frame-message %s %s %s" % (frame, source, message))
        return wait_for(lambda: self.frame_reply(frame, call_id), STARTS,
                        what="the reply to call %d (%s) in frame %s" % (call_id, command, frame))

    def close_window(self, window):
        """Alt+F4, as a user closes the window; the program's exit code."""
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--clearmodifiers", "alt+F4")
        return self.program.wait(timeout=30)

    # --- tests ---------------------------------------------------------------------------------

    def test_window_opens_with_its_webview_set_up_and_closes_with_exit_0(self):
        window = self.start()
        shown = self.fields("window")
        equal(shown["title"], TITLE, "the window's title")
        equal(shown["client"], "1280x820", "the inner size at 96 dpi")
        equal(shown["icon"], "program", "the window's icon")
        left, top, right, bottom = map(int, shown["outer"].split(","))
        work_left, work_top, work_right, work_bottom = map(int, shown["work"].split(","))
        equal(left, work_left + (work_right - work_left - (right - left)) // 2, "the window's left edge")
        equal(top, work_top + (work_bottom - work_top - (bottom - top)) // 2, "the window's top edge")
        equal(self.last("bounds"), "0 0 1280 820", "the webview's bounds: the whole client area")

        environment = self.fields("environment")
        equal(environment["kind"], "0", "the runtime kind: installed")
        user = pwd.getpwuid(os.getuid()).pw_name  # Wine's user folder is named after the Unix user
        equal(environment["data"], "C:\\users\\%s\\AppData\\Local\\%s" % (user, self.options.identifier),
              "the webview's data folder")
        settings = dict(rest.split(" ") for name, rest in self.requests() if name == "setting")
        equal(settings, {"IsScriptEnabled": "1", "IsWebMessageEnabled": "1", "IsZoomControlEnabled": "0",
                         "AreDefaultScriptDialogsEnabled": "0",  # the leave-page question is the program's
                         "AreDevToolsEnabled": "0", "AreBrowserAcceleratorKeysEnabled": "0"},
              "the page settings")
        equal(self.last("navigate"), self.options.site + "/sarvex.php", "the page")
        equal(self.last("document-scripts"), str(self.count("script")),
              "the page scripts that the page's document runs (all of them: the bridge and the modules')")
        equal(self.last("visible"), "1", "the webview shown")

        equal(self.close_window(window), 0, "the exit code after closing the window")
        equal(self.requests()[-1], ("closed", ""), "the engine's last request")

    def test_the_frame_may_be_resized_maximized_and_minimized(self):
        """Wine tells the X window manager what the window's style offers: a sizing border, the
        minimize and maximize buttons."""
        window = self.start()
        equal(offered_functions(self.vars, window), set(WINDOW_FUNCTIONS), "what the window's frame offers")
        self.close_window(window)

    def test_the_start_sets_aside_what_a_killed_save_left_without_touching_the_file(self):
        """A save killed midway left its journal entry in the user's local application data. Once the
        window is shown, the program sets the old content aside beside the file, in the background,
        and leaves the file as the kill left it."""
        user = pwd.getpwuid(os.getuid()).pw_name
        journal = os.path.join(self.vars["WINEPREFIX"], "drive_c", "users", user, "AppData", "Local",
                               self.options.identifier, "write-journal")
        target = os.path.join(self.temp, "tableau tué.md")
        left = "| nouv".encode("utf-8")
        old = "| ancien |\r\n| é |\r\n".encode("utf-8")
        with open(target, "wb") as f:
            f.write(left)
        # The identity of no file: the file at the name is judged another one, and never written.
        plant_journal_entry(journal, windows_path(target), old)
        window = self.start()
        expect_set_aside(self.temp, os.path.basename(target), old, left)
        equal(os.listdir(journal), [], "the journal once settled")
        self.close_window(window)

    def test_the_engine_comes_from_the_browser_folder_override_and_sees_none_of_the_refused_variables(self):
        """A fixed-version runtime named by the loader's variable replaces the installed one. The
        variables that would turn on remote debugging or a script debugger's pipe, or move the site's
        data elsewhere, never reach the engine (nor the browser process it would start)."""
        pinned = os.path.join(self.temp, "Runtimes", "WebView2 119")
        os.makedirs(os.path.join(pinned, "EBWebView", "x64"))
        engine = os.path.join(pinned, "EBWebView", "x64", "EmbeddedBrowserWebView.dll")
        shutil.copy(self.options.standin, engine)
        refused = {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--remote-debugging-port=9222",
                   "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER": "sarvex", "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER": "1",
                   "WEBVIEW2_USER_DATA_FOLDER": windows_path(os.path.join(self.temp, "ailleurs"))}
        window = self.start(WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=windows_path(pinned),
                            WEBVIEW2_RELEASE_CHANNEL_PREFERENCE="1", **refused)
        environment = self.fields("environment")
        equal((environment["kind"], environment["module"]), ("1", windows_path(engine)),
              "the runtime's kind (a fixed version) and the engine loaded")
        user = pwd.getpwuid(os.getuid()).pw_name
        equal(environment["data"], "C:\\users\\%s\\AppData\\Local\\%s" % (user, self.options.identifier),
              "the webview's data folder: the program's own")
        seen = self.fields("engine-sees")
        equal({name: seen[name] for name in refused}, {name: "none" for name in refused},
              "the refused variables as the engine finds them")
        equal((seen["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"], seen["WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"]),
              (windows_path(pinned), "1"), "the variables left to the engine")
        equal(self.close_window(window), 0, "the exit code")
        said = self.program.stderr.read()
        for name in refused:
            check("sarvex: %s is not passed on to the webview" % name in said, "the program says it refused %s: %r"
                  % (name, said))

    def test_webview_follows_resizes_down_to_the_minimum_size(self):
        window = self.start()
        for asked, expected in [((1000, 700), "0 0 1000 700"), ((200, 150), "0 0 480 360")]:
            self.xdotool("windowsize", window, *map(str, asked))
            wait_for(lambda: self.last("bounds") == expected, STARTS,
                     what="bounds %s after asking for %r, last %r" % (expected, asked, self.last("bounds")))
        self.close_window(window)


    def test_per_monitor_dpi_keeps_the_logical_sizes_on_every_monitor(self):
        window = self.start()
        # Per-monitor aware from the start (2: DPI_AWARENESS_PER_MONITOR_AWARE), so that the system
        # tells the window of a monitor of another scale rather than scaling it as a bitmap.
        equal(self.fields("window")["dpi_awareness"], "2", "the program's DPI awareness")
        # The inner size keeps its logical pixels from one monitor to the next, and the minimum its
        # 480 x 360 at every scale.
        steps = [(120, None, "1600x1025"), (120, (200, 150), "600x450"), (144, None, "720x540"),
                 (144, (200, 150), "720x540"), (96, None, "480x360")]
        for dpi, asked, inner in steps:
            if asked:
                self.xdotool("windowsize", window, *map(str, asked))
                width, height = inner.split("x")
                wait_for(lambda: self.last("bounds") == "0 0 %s %s" % (width, height), STARTS,
                         what="the minimum at %d DPI, last bounds %r" % (dpi, self.last("bounds")))
            before = self.count("client")
            self.engine_does("dpichanged %d" % dpi)
            wait_for(lambda: self.count("client") > before, STARTS, what="the window on a monitor of %d DPI" % dpi)
            equal(self.last("client"), inner, "the inner size at %d DPI%s" % (dpi, " after asking for %r" % (asked,)
                                                                                if asked else ""))
        self.close_window(window)

    def test_the_title_bar_follows_the_systems_light_or_dark_apps(self):
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize",
                        "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0", "/f"], env=self.vars,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=60)
        window = self.start()
        themes = lambda: [rest for name, rest in self.requests() if name == "title-bar"]
        wait_for(lambda: themes(), STARTS, what="the title bar's theme set")
        equal(themes(), ["dark=1"], "the title bar of a window opened while the apps are dark")
        for theme, expected in [("light", "dark=0"), ("dark", "dark=1"), ("light", "dark=0")]:
            before = len(themes())
            self.engine_does("theme " + theme)
            wait_for(lambda: len(themes()) > before, STARTS, what="the title bar following the apps turned " + theme)
            equal(themes()[before:], [expected], "the title bar once the apps are " + theme)
        self.close_window(window)

    def test_bridge_call_round_trips_and_other_origins_are_refused(self):
        window = self.start()
        script = self.bridge_script()
        check("window.chrome" in script and "__SARVEX__" in script, "the bridge's page script: %r" % script[:200])
        page = self.options.site + "/sarvex.php"
        table = os.path.join(self.temp, "tableau.md")
        text = "| a | b |\n|---|---|\n| é | 1 |\n"
        equal(self.call(page, 1, "write_text_file", {"path": windows_path(table), "content": text}),
              {"id": 1, "ok": True, "value": None}, "writing from the site's page")
        with open(table, encoding="utf-8") as f:
            equal(f.read(), text, "the file written")
        equal(self.call(page, 2, "read_text_file", {"path": windows_path(table)}),
              {"id": 2, "ok": True, "value": text}, "reading it back")

        # Replies go to the page the window shows, and only when the call came from a document of
        # its origin; a later call that is answered shows that an earlier one has been handled.
        stolen = os.path.join(self.temp, "vol.md")
        write = {"path": windows_path(stolen), "content": "x"}
        self.send("https://other.example/frame.html", 3, "write_text_file", write)
        equal(self.call(page, 4, "dir_exists", {"path": windows_path(self.temp)})["ok"], True, "the site's call")
        equal(self.reply(3), None, "a reply to a frame of another origin, given to the site's page")
        other = "https://other.example/page.html"
        self.engine_does("show " + other)
        refused = self.call(other, 5, "write_text_file", write)
        equal(refused["ok"], False, "a page of another origin shown in the window")
        check("write_text_file" in refused["value"], "the refusal names the command: %r" % refused)
        self.send(page, 6, "write_text_file", write)
        self.call(other, 7, "dir_exists", {"path": windows_path(self.temp)})
        equal(self.reply(6), None, "a reply to the site's document, given to the page that replaced it")
        check(not os.path.exists(stolen), "no refused call wrote its file")

        # The site's page saves a file and the window navigates to another origin before the reply
        # is delivered (both in one turn of the engine): the call runs, but the new page must not
        # receive its answer. The engine's next turn comes after the program has handled the reply.
        self.engine_does("show " + page)
        other = "https://other.example/next.html"
        saved = os.path.join(self.temp, "sauve.md")
        self.engine_does("message %s %s\nshow %s" % (page, json.dumps(
            {"id": 8, "cmd": "write_text_file", "args": {"path": windows_path(saved), "content": text}}), other))
        wait_for(lambda: ("shown", other) in self.requests(), STARTS, what="the window showing %s" % other)
        self.engine_does("show " + page)
        equal(self.call(page, 9, "dir_exists", {"path": windows_path(self.temp)}),
              {"id": 9, "ok": True, "value": True}, "a call once the site's page is shown again")
        check(os.path.exists(saved), "the site's call ran before the window navigated")
        equal(self.reply(8), None, "the answer to the site's page, given to the page that replaced it")
        self.close_window(window)

    def page_keys(self):
        return [rest for name, rest in self.requests() if name in ("page-key", "browser-key", "devtools-opened")]

    def test_the_browsers_tools_and_shortcuts_stay_off_and_the_page_keeps_the_keyboard(self):
        window = self.start()
        self.xdotool("windowfocus", "--sync", window)
        typed = lambda: [rest for name, rest in self.requests() if name == "page-key"]
        self.xdotool("key", "a")
        wait_for(lambda: typed() == ["65"], STARTS, what="the page taking a typed key, got %r" % self.page_keys())
        # The browser's own shortcuts: developer tools, reload, back. Each reaches the page as a plain
        # key (the page may use it), and the browser does nothing of its own.
        shortcuts = [("F12", "123"), ("ctrl+shift+i", "73"), ("F5", "116"), ("ctrl+r", "82"), ("alt+Left", "37")]
        for keys, code in shortcuts:
            before = len(self.page_keys())
            self.xdotool("key", "--clearmodifiers", keys)
            wait_for(lambda: len(self.page_keys()) > before, STARTS, what="the engine handling %s" % keys)
        equal(self.page_keys(), ["65"] + [code for _, code in shortcuts], "the keys, as the page received them")

        # The page gets the keyboard back whenever the window is activated again: after a box of the
        # program's, and after another window took it.
        page = self.options.site + "/sarvex.php"
        self.send(page, 1, "dialog.message", {"message": "Enregistré."})
        self.press(self.box(TITLE, window), "Return")
        wait_for(lambda: self.reply(1), STARTS, what="the box closed")
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "b")
        wait_for(lambda: typed()[-1:] == ["66"], STARTS, what="the page taking a key after the box, got %r" % typed())

        # The engine hears of every move of the window.
        moves = self.count("position-changed")
        self.xdotool("windowmove", "--sync", window, "40", "30")
        wait_for(lambda: self.count("position-changed") > moves, STARTS, what="the engine told of the move")
        equal(self.close_window(window), 0, "the exit code")

    # --- the local origin ----------------------------------------------------------------------

    def responses(self):
        return [json.loads(rest) for name, rest in self.requests() if name == "response"]

    def request(self, uri):
        """The page asks the engine for `uri`; what the program answered, as the engine saw it."""
        before = len(self.responses())
        self.engine_does("request " + uri)
        wait_for(lambda: len(self.responses()) > before, STARTS, what="the engine's record of %s" % uri)
        found = self.responses()[before]
        equal(found["uri"], uri, "the request recorded")
        return found

    def test_local_origin_serves_the_embedded_files_and_nothing_else(self):
        window = self.start()
        check(("filter", "http://app.localhost/* 0") in self.requests(), "the local origin's filter: %r" % [
            r for r in self.requests() if r[0] == "filter"])
        pages = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
        types = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".css": "text/css; charset=utf-8"}
        files = sorted(os.listdir(pages))
        check({"index.html", "main.js", "styles.css"} <= set(files), "the local page's files: %r" % files)
        for name in files + [""]:
            with open(os.path.join(pages, name or "index.html"), "rb") as f:
                content = f.read()
            found = self.request("http://app.localhost/" + name)
            check(found["raised"], "the program was asked for /%s" % name)
            answer = found["answer"]
            equal(answer["status"], 200, "the status of /%s" % name)
            headers = answer["headers"].split("\r\n")
            equal(headers, ["Content-Type: " + types[os.path.splitext(name or "index.html")[1]]],
                  "the headers of /%s (a type, and no content security policy)" % name)
            equal(bytes.fromhex(answer["body"]), content, "the bytes of /%s" % name)
        equal(self.request("http://app.localhost/main.js?v=2")["answer"]["body"],
              self.request("http://app.localhost/main.js")["answer"]["body"], "a file asked with a query")

        # Unknown paths, and paths that try to leave the embedded files, are refused by the program.
        for path in ["nope.html", "../CMakeLists.txt", "%2e%2e/README.md", "src/index.html", "INDEX.HTML",
                     "index.html/", "C:/windows/win.ini"]:
            answer = self.request("http://app.localhost/" + path)["answer"]
            equal(answer["status"], 404, "the status of /%s" % path)
            check(answer["body"], "a 404 page for /%s" % path)

        # Another origin's requests are never answered from the embedded files: the engine does
        # not even raise them for the program, whatever their path.
        for uri in ["https://app.localhost/index.html", "http://app.localhost:8080/index.html",
                    "http://app.localhost.evil.example/index.html", self.options.site + "/index.html",
                    "https://other.example/http://app.localhost/index.html", "app://localhost/index.html"]:
            equal(self.request(uri)["raised"], False, "a request of another origin raised for the program: " + uri)
        self.close_window(window)

    def frame_navigations(self, name):
        """How the engine ended each navigation of frame `name`: (URI, "program"|"network"|"cancelled")."""
        ends = []
        for request, rest in self.requests():
            words = rest.split(" ")
            if request == "frame-shown" and words[0] == name:
                ends.append((words[1], words[2]))
            elif request == "frame-cancelled" and words[0] == name:
                ends.append((words[1], "cancelled"))
        return ends

    def test_the_local_origin_fails_closed_with_user_info_and_in_frames(self):
        window = self.start()
        # A user name or password in the URL: still the local origin, so refused by the program,
        # never left to the network.
        for uri in ["http://user:pw@app.localhost/index.html", "http://user@app.localhost/",
                    "http://:pw@app.localhost/main.js", "http://a@b@app.localhost/index.html"]:
            found = self.request(uri)
            check(found["raised"] and found["answer"], "a request with user info answered by the program: %r" % found)
            equal(found["answer"]["status"], 403, "the status of " + uri)

        # Frames: the engine asks the program for a frame's document only when the frame has the
        # main document's origin, so the local origin is never shown in a frame, whoever frames it,
        # however its URL is written; frames of other origins still load.
        site = self.options.site
        cases = [("autre", "https://other.example/cadre.html", "network"),
                 ("autre", "http://app.localhost/index.html", "cancelled"),
                 ("meme", site + "/cadre.html", "network"),
                 ("meme", "http://app.localhost/", "cancelled"),
                 ("meme", "http://user:pw@app.localhost/index.html", "cancelled"),
                 ("meme", "HTTP://APP.LOCALHOST:80/main.js", "cancelled"),
                 ("local", "http://app.localhost/index.html", "cancelled")]
        created = set()
        for number, (name, uri, end) in enumerate(cases):
            self.engine_does(("frame-navigate %s %s" if name in created else "frame %s %s") % (name, uri))
            created.add(name)
            wait_for(lambda: sum(len(self.frame_navigations(n)) for n in created) > number, STARTS,
                     what="the navigation of frame %s to %s ended" % (name, uri))
            equal(self.frame_navigations(name)[-1], (uri, end), "frame %s navigating to %s" % (name, uri))
        self.close_window(window)

    # --- what the window does by itself ----------------------------------------------------------

    def pages_shown(self):
        """The pages the program gave the engine as text, in order."""
        return [rest for name, rest in self.requests() if name == "page"]

    def next_page(self, before):
        wait_for(lambda: len(self.pages_shown()) > before, STARTS, what="a page of the program's own")
        return self.pages_shown()[before]

    def opened(self):
        """What the desktop's handlers were asked to open, as (handler, address)."""
        if not os.path.exists(self.opened_path):
            return []
        with open(self.opened_path, encoding="utf-8") as f:
            return [tuple(line.rstrip("\n").split(" ", 1)) for line in f]

    def fake_desktop_handlers(self):
        """Wine hands web and mail addresses to the desktop's browser and mail program, named in its
        registry: stand-ins that write down what they were given."""
        self.opened_path = os.path.join(self.temp, "opened.txt")
        for handler, value in [("browser", "Browsers"), ("mailer", "Mailers")]:
            path = os.path.join(self.temp, handler)
            with open(path, "w") as f:
                f.write('#!/bin/sh\nprintf "%%s %%s\\n" %s "$1" >> "%s"\n' % (handler, self.opened_path))
            os.chmod(path, 0o755)
            subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", value, "/t", "REG_SZ",
                            "/d", path, "/f"], env=self.vars, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True, timeout=60)

    def test_failed_and_stopped_pages_new_windows_and_dropped_files(self):
        self.fake_desktop_handlers()
        window = self.start(LANG="fr_FR.UTF-8", LC_ALL="fr_FR.UTF-8")
        page = self.options.site + "/sarvex.php"
        site = self.options.site.split("://", 1)[1]

        # The site does not answer: the window's own page, in place of the site's, with a button
        # that loads the site's page again, and which tries it again by itself.
        tried = self.count_navigations(page)
        self.engine_does("fail 13")  # the host name is not resolved
        failed = self.next_page(0)
        for text in ['<html lang="fr">', "Impossible d’afficher la page",
                     "Le site <strong>%s</strong> n’a pas pu être joint." % site, "Son adresse est introuvable",
                     "La page réessaiera de se charger d’elle-même", ">Réessayer</button>",
                     "location.replace(&quot;%s&quot;)" % page]:
            check(text in failed, "the failed page holds %r: %s" % (text, failed[:600]))
        wait_for(lambda: self.count_navigations(page) > tried, STARTS, what="the site's page tried again by itself")

        # A load stopped or replaced shows nothing; a frame's process stopping leaves the page.
        self.engine_does("fail 14")
        self.engine_does("crash 3")
        # The page's process stops while the failed page stands for the site's page: the stopped
        # page, with a button that loads the site's page again.
        self.engine_does("crash 1")
        stopped = self.next_page(1)
        for text in ["La page s’est arrêtée", ">Recharger la page</button>",
                     "location.replace(&quot;%s&quot;)" % page]:
            check(text in stopped, "the stopped page holds %r: %s" % (text, stopped[:600]))
        equal(len(self.pages_shown()), 2, "pages shown for a cancelled load and a frame's stopped process")

        # Links asking for a new window: with the user's gesture, web and mail addresses go to the
        # desktop's handlers; nothing else, and never a window of the engine's own.
        asks = [(1, "https://example.org/aide?q=1"), (0, "https://example.org/sans-geste"),
                (1, "file:///etc/passwd"), (1, "javascript:alert(1)"), (1, "ms-settings:display"),
                (1, "mailto:contact@example.org")]
        for by_user, uri in asks:
            self.engine_does("newwindow %d %s" % (by_user, uri))
        wait_for(lambda: len([r for r in self.requests() if r[0] == "newwindow"]) == len(asks), STARTS,
                 what="every new-window request handled")
        equal({rest for name, rest in self.requests() if name == "newwindow"}, {"handled=1"},
              "new windows left to the engine")
        expected = [("browser", "https://example.org/aide?q=1"), ("mailer", "mailto:contact@example.org")]
        wait_for(lambda: len(self.opened()) >= len(expected), STARTS, what="the desktop's handlers, got %r" % self.opened())
        holds_for(lambda: len(self.opened()) == len(expected), 2, "only the user's web and mail addresses opened")
        equal(sorted(self.opened()), sorted(expected), "what the desktop's handlers were given")
        # Handed to the desktop once the engine's handler has returned: ShellExecute may show boxes of
        # its own and waits on the program it starts, which the engine's handlers must not do.
        equal([rest for name, rest in self.requests() if name == "shell-open"],
              ["%s in-callback=0" % uri for _, uri in expected], "what the program asked the desktop to open, and when")

        # A file dropped on a page without a drop handler would open in the page's place: turned
        # away, while the page's own navigations go on.
        dropped = [windows_path(os.path.join(self.temp, "tableau.md")), "C:\\windows\\win.ini"]
        dropped = ["file:///" + path.replace("\\", "/") for path in dropped]
        dropped[1] = dropped[1].upper()
        for uri in dropped + [page]:
            self.engine_does("navigation " + uri)
        wait_for(lambda: ("navigated", page) in self.requests(), STARTS, what="the page's own navigation")
        equal([rest for name, rest in self.requests() if name == "cancelled"], dropped, "navigations turned away")

        # Closed while the page is still loading: the interrupted load does not keep the window.
        self.engine_does("loading")
        wait_for(lambda: ("loading", "") in self.requests(), STARTS, what="the page loading")
        equal(self.close_window(window), 0, "the exit code after closing a loading page")

    def children(self):
        """What the program shows inside the main window itself, as the engine last recorded it."""
        before = self.count("children-end")
        self.engine_does("children")
        wait_for(lambda: self.count("children-end") > before, STARTS, what="the main window's children recorded")
        lines = self.requests()
        end = [i for i, (name, _) in enumerate(lines) if name == "children-end"][before]
        start = max([i for i, (name, _) in enumerate(lines[:end]) if name == "children-end"], default=-1)
        return [dict(re.findall(r"(\w+)=(.*?)(?= \w+=|$)", rest)) for name, rest in lines[start + 1:end]
                if name == "child"]

    def stopped_page_shown(self):
        """The program's own stopped page, once it shows one in the window: its texts and its button."""
        shown = self.children()
        buttons = [c for c in shown if c["class"] == "Button"]
        if not buttons:
            return None
        return [c["text"] for c in shown if c["class"] == "Static"], buttons

    def stopped_page_ready(self):
        """The stopped page, once its button can be pressed."""
        shown = self.stopped_page_shown()
        return shown if shown and all(b["enabled"] == "1" for b in shown[1]) else None

    def setup_requests(self, engine):
        """What the program asked of the `engine`-th engine (from 0) as it set it up, up to its first page."""
        lines = self.requests()
        start = [i for i, (name, _) in enumerate(lines) if name == "environment"][engine]
        end = next(i for i, (name, _) in enumerate(lines) if i > start and name == "navigate")
        return [line for line in lines[start:end]
                if line[0] in ("setting", "script", "filter", "external-drop", "bounds", "visible")]

    def test_the_browser_process_exiting_shows_the_stopped_page_whose_button_starts_the_engine_again(self):
        window = self.start(LANG="fr_FR.UTF-8", LC_ALL="fr_FR.UTF-8")
        page = self.options.site + "/sarvex.php"
        site = self.options.site.split("://", 1)[1]
        wait_for(lambda: self.count("document-scripts") == 1, STARTS, what="the site's page shown")
        first = self.setup_requests(0)
        check(first, "the first engine's set-up: %r" % self.requests())
        self.engine_does("crash 0")
        wait_for(lambda: ("browser-exited", "") in self.requests(), STARTS, what="the browser process gone")

        # The engine's webview went with its process: the window shows the stopped page itself, in
        # the user's language, and has closed the dead controller.
        texts, buttons = wait_for(self.stopped_page_shown, STARTS, what="the stopped page")
        equal(texts, ["La page s’est arrêtée", site, "Le contenu de la page a cessé de fonctionner. Les modifications "
                      "qui n’avaient pas été enregistrées sont peut-être perdues."], "the stopped page's texts")
        equal([(b["text"], b["focused"]) for b in buttons], [("Recharger la page", "1")],
              "the stopped page's button, with the keyboard")
        equal(self.count("closed"), 1, "the dead controller closed")

        # Its button starts the engine again. A runtime that cannot start then leaves the stopped
        # page, whose button can be pressed again.
        self.engine_does("environment-fails")
        wait_for(lambda: ("environment-fails", "") in self.requests(), STARTS, what="the runtime about to fail")
        self.click_middle(buttons[0])
        wait_for(lambda: ("environment-failed", "") in self.requests(), STARTS, what="the new environment refused")
        texts, buttons = wait_for(self.stopped_page_ready, STARTS, what="the stopped page ready again")
        equal(texts[0], "La page s’est arrêtée", "the stopped page after a failed start")
        # A new environment and controller set up as the first were, and the site's page once its
        # scripts are in place.
        self.click_middle(buttons[0])
        wait_for(lambda: self.count_navigations(page) == 2, STARTS, what="the site's page in a new engine")
        equal(self.count("environment"), 3, "environments asked for")
        equal(self.setup_requests(2), first, "what the new engine was set up with")
        equal(self.last("document-scripts"), str(self.count("script") // 2), "the page scripts the new page runs")
        equal(self.stopped_page_shown(), None, "the stopped page once the site's page is back")
        equal(self.call(page, 1, "dir_exists", {"path": windows_path(self.temp)}), {"id": 1, "ok": True, "value": True},
              "a call of the site's page in the new engine")
        # The page's own events are the new webview's: its page process stopping shows the webview's
        # stopped page.
        self.engine_does("crash 1")
        check("La page s’est arrêtée" in self.next_page(0), "the webview's stopped page: %r" % self.pages_shown())
        equal(self.close_window(window), 0, "the exit code")
        check("sarvex: the webview cannot be started again: " in self.program.stderr.read(),
              "the failed start said on the error stream")

    def click_middle(self, child):
        """A click in the middle of one of the program's controls in the main window."""
        left, top, right, bottom = map(int, child["rect"].split(","))
        self.xdotool("mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1")

    def test_a_window_whose_browser_process_exited_closes_at_once(self):
        window = self.start()
        self.engine_does("crash 0")
        wait_for(lambda: ("browser-exited", "") in self.requests(), STARTS, what="the browser process gone")
        equal(self.close_window(window), 0, "the exit code after one request to close")

    def count_navigations(self, uri):
        return sum(1 for name, rest in self.requests() if (name, rest) == ("navigate", uri))

    def count(self, request):
        return sum(1 for name, _ in self.requests() if name == request)

    def unix_path(self, path):
        """Where a path of the Wine prefix lies on this machine."""
        return subprocess.run(["winepath", "-u", path], env=self.vars, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, check=True, timeout=60).stdout.strip()

    def downloads(self):
        """What became of each download the engine started: (outcome, URI or path), in order."""
        return [(name, rest) for name, rest in self.requests()
                if name in ("download-saved", "download-saved-unasked", "download-cancelled")]

    def next_download(self, before):
        wait_for(lambda: len(self.downloads()) > before, STARTS, what="the download's outcome")
        return self.downloads()[before]

    def test_downloads_ask_the_user_and_errors_of_the_site_leave_its_page(self):
        window = self.start()
        site = self.options.site
        page = site + "/sarvex.php"
        # Navigations the engine calls unsuccessful that are no failure of the page: the site's own
        # error pages (4xx, 5xx) and a login or proxy prompt the user cancelled stay shown.
        endings = ["httperror 404", "httperror 503", "fail 17", "fail 18"]
        for line in endings:
            self.engine_does(line)
        wait_for(lambda: self.count("completed") >= len(endings), STARTS, what="the navigations ended")
        equal(self.pages_shown(), [], "pages of the program's own after error pages of the site and a cancelled login")

        # The site's page downloads a file in the main document: the save dialog, over the window,
        # with the suggested name in the user's Downloads folder; the file goes where the user said.
        # The navigation that became the download ends unsuccessfully and leaves the page too.
        self.engine_does("download %s/export?table=1 tableau exporté.csv" % site)
        box = self.dialog(SAVE)
        equal(self.dialog_boxes(), ([(SAVE, "main")], False), "the save dialog, modal to the main window")
        equal(self.downloads(), [], "downloads settled before the user answered")
        self.press(box, "Return")  # the suggested name, in the folder the dialog opened on
        outcome, saved = self.next_download(0)
        equal(outcome, "download-saved", "the download of the site's page, once the user chose")
        check(saved.startswith("C:\\") and saved.endswith("\\Downloads\\tableau exporté.csv"),
              "the suggested name in the user's Downloads folder: %r" % saved)
        with open(self.unix_path(saved), encoding="utf-8") as f:
            equal(f.read(), "downloaded from %s/export?table=1" % site, "the file saved")

        # The user cancels the dialog: nothing is saved.
        self.engine_does("download %s/export?table=2 second.csv" % site)
        self.press(self.dialog(SAVE), "Escape")
        equal(self.next_download(1), ("download-cancelled", site + "/export?table=2"), "a download the user cancelled")

        # Refused without a dialog: another origin's file, a frame's download (even of the site's
        # origin), and any download while the window shows another origin's page.
        other = "https://other.example/page.html"
        self.engine_does("frame meme %s/cadre.html" % site)
        refused = [("download https://other.example/setup.exe setup.exe", "https://other.example/setup.exe"),
                   ("frame-download meme %s/export?table=3 cadre.csv" % site, site + "/export?table=3"),
                   ("show %s\ndownload %s/export?table=4 autre.csv" % (other, site), site + "/export?table=4")]
        for asked, (line, uri) in enumerate(refused, 2):
            self.engine_does(line)
            equal(self.next_download(asked), ("download-cancelled", uri), "a download refused: %s" % line)
        equal(self.dialog_boxes(), ([], True), "dialogs after the refused downloads")

        # None of these replaced the page; a name that does not resolve still does.
        equal(self.pages_shown(), [], "pages of the program's own after errors of the site and downloads")
        self.engine_does("fail 13")
        check("<html" in self.next_page(0), "the failed page once the site's name does not resolve")
        equal(self.close_window(window), 0, "the exit code")

    def test_closing_with_unsaved_work_asks_first(self):
        window = self.start(LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8")
        # The window's own pages follow the user's language (French for the other test's user).
        self.engine_does("fail 7")  # timed out
        failed = self.next_page(0)
        for text in ['<html lang="en">', "The site did not answer in time.", "The page will try to load again by itself",
                     ">Try again</button>"]:
            check(text in failed, "the failed page holds %r: %s" % (text, failed[:600]))
        # It does, and the site's page is shown again: the page that then holds unsaved work.
        page = self.options.site + "/sarvex.php"
        wait_for(lambda: self.count_navigations(page) > 1, STARTS, what="the site's page tried again by itself")
        navigated = self.count("navigate")

        self.engine_does("unsaved 1")
        wait_for(lambda: ("unsaved", "1") in self.requests(), STARTS, what="the page holding unsaved work")
        questions = lambda: [w for w in self.xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE).split()
                             if w != window]
        for asked, (keys, left) in enumerate([("Return", "0"), ("Tab space", "1")]):  # Return: "Annuler"
            self.xdotool("windowfocus", "--sync", window)
            self.xdotool("key", "--clearmodifiers", "alt+F4")
            wait_for(lambda: self.count("dialog") > asked, STARTS, what="the engine running the page's leave handlers")
            question = wait_for(questions, STARTS, what="the program's question")
            self.xdotool("windowfocus", "--sync", question[0])
            for key in keys.split():
                self.xdotool("key", key)
            wait_for(lambda: self.count("left") > asked, STARTS, what="the answer given to the engine")
            equal(self.last("left"), left, "the page let go after %r" % keys)
            if left == "0":
                wait_for(lambda: not questions(), STARTS, what="the question gone")
                check(self.program.poll() is None, "the program still runs after keeping the work")
                equal(self.count("navigate"), navigated, "navigations once the work was kept")
        equal(self.program.wait(timeout=30), 0, "the exit code after leaving the unsaved work")
        equal(self.requests()[-1], ("closed", ""), "the engine's last request")

    def test_frames_call_as_the_engine_names_them_and_get_their_own_replies(self):
        window = self.start()
        site = self.options.site
        page, same, other = site + "/sarvex.php", site + "/cadre.html", "https://other.example/cadre.html"
        # A frame of the page's origin: the engine runs the bridge's script in it, and its calls have
        # the page's rights, as on every platform; the answer goes to that frame alone.
        self.engine_does("frame meme " + same)
        wait_for(lambda: any(name == "frame-script" and rest.startswith("meme ") and "__SARVEX__" in rest
                             for name, rest in self.requests()), STARTS, what="the bridge's script run in the frame")
        table = os.path.join(self.temp, "cadre.md")
        equal(self.frame_call("meme", same, 1, "write_text_file", {"path": windows_path(table), "content": "| a |\n"}),
              {"id": 1, "ok": True, "value": None}, "a call from a frame of the page's origin")
        with open(table, encoding="utf-8") as f:
            equal(f.read(), "| a |\n", "the file the frame wrote")

        # A frame of another origin is refused with the usual refusal, whatever it calls, and only it
        # hears so; the page's own call of the same number is answered to the page alone.
        self.engine_does("frame autre " + other)
        stolen = os.path.join(self.temp, "vol.md")
        refused = self.frame_call("autre", other, 2, "write_text_file", {"path": windows_path(stolen), "content": "x"})
        equal(refused, {"id": 2, "ok": False, "value": "Command write_text_file not allowed by ACL"},
              "a call from a frame of another origin")
        equal(self.call(page, 2, "dir_exists", {"path": windows_path(self.temp)}), {"id": 2, "ok": True, "value": True},
              "the page's call with the same number")
        equal([name for name, rest in self.requests() if name == "reply"], ["reply"], "replies given to the page")
        equal([rest.split(" ")[0] for name, rest in self.requests() if name == "frame-reply"], ["meme", "autre"],
              "replies given to frames, in order")

        # A frame that leaves for another origin, or goes, before its answer is delivered (both in one
        # turn of the engine) gets nothing; the call itself ran. A later answered call shows that the
        # program has handled them.
        moved = os.path.join(self.temp, "parti.md")
        self.engine_does("frame-message meme %s %s\nframe-navigate meme %s" % (same, json.dumps(
            {"id": 3, "cmd": "write_text_file", "args": {"path": windows_path(moved), "content": "y"}}), other))
        self.engine_does("frame-message autre %s %s\nframe-gone autre" % (other, json.dumps(
            {"id": 4, "cmd": "dir_exists", "args": {"path": windows_path(self.temp)}})))
        wait_for(lambda: ("frame-gone", "autre") in self.requests(), STARTS, what="the frame removed")
        equal(self.call(page, 5, "dir_exists", {"path": windows_path(self.temp)})["ok"], True, "the page's next call")
        check(os.path.exists(moved), "the call of the frame that left ran")
        equal((self.frame_reply("meme", 3), self.frame_reply("autre", 4)), (None, None),
              "answers to a frame that left and to one that went")
        check(not os.path.exists(stolen), "no refused call wrote its file")
        equal(self.close_window(window), 0, "the exit code")

    def test_replies_reach_the_calling_document_only(self):
        window = self.start()
        site = self.options.site
        page, next_page, frame_page = site + "/sarvex.php", site + "/suite.html", site + "/cadre.html"
        call = lambda call_id, path: json.dumps({"id": call_id, "cmd": "write_text_file",
                                                 "args": {"path": windows_path(path), "content": "z"}})
        # The page calls and is replaced by another document of its own origin before the answer is
        # delivered (both in one turn of the engine); so is a frame's document. The calls ran; the
        # new documents hear nothing of them, and get the answers to their own calls.
        self.engine_does("show " + page)
        self.engine_does("frame meme " + frame_page)
        wait_for(lambda: any(name == "frame-script" and rest.startswith("meme ") for name, rest in self.requests()),
                 STARTS, what="the frame shown")
        replaced, frame_replaced = os.path.join(self.temp, "avant.md"), os.path.join(self.temp, "cadre-avant.md")
        self.engine_does("message %s %s\nshow %s" % (page, call(1, replaced), next_page))
        self.engine_does("frame-message meme %s %s\nframe-navigate meme %s" % (frame_page, call(2, frame_replaced),
                                                                              frame_page + "?2"))
        equal(self.call(next_page, 3, "dir_exists", {"path": windows_path(self.temp)}),
              {"id": 3, "ok": True, "value": True}, "the next document's own call")
        equal(self.frame_call("meme", frame_page + "?2", 4, "dir_exists", {"path": windows_path(self.temp)}),
              {"id": 4, "ok": True, "value": True}, "the frame's next document's own call")
        check(os.path.exists(replaced) and os.path.exists(frame_replaced), "the calls of the documents replaced ran")
        equal((self.reply(1), self.frame_reply("meme", 2)), (None, None),
              "answers to replaced documents, given to their successors")
        equal(self.close_window(window), 0, "the exit code")

    def test_a_frame_is_answered_until_its_next_document_commits(self):
        window = self.start()
        site = self.options.site
        frame_page, next_page = site + "/cadre.html", site + "/suite.html"
        self.engine_does("frame meme " + frame_page)
        wait_for(lambda: any(name == "frame-script" and rest.startswith("meme ") for name, rest in self.requests()),
                 STARTS, what="the frame shown")
        message = lambda call_id, command, args: json.dumps({"id": call_id, "cmd": command, "args": args},
                                                             separators=(",", ":"))
        probe = {"path": windows_path(self.temp)}
        # The frame calls, and a navigation of it starts before the answer is delivered (both in one
        # turn of the engine) but replaces nothing: it ends as a download (the program refuses a
        # frame's), is cancelled (the program keeps frames off the local origin), or still waits
        # for its answer. The caller is still the frame's document, and gets its answer.
        cases = [
            ("frame-download meme %s/export?table=9 cadre.csv" % site, ("download-cancelled", site + "/export?table=9")),
            ("frame-navigate meme http://app.localhost/index.html",
             ("frame-cancelled", "meme http://app.localhost/index.html")),
            ("frame-pending meme " + next_page, ("frame-pending", "meme " + next_page)),
        ]
        for call_id, (navigation, ended) in enumerate(cases, 1):
            self.engine_does("frame-message meme %s %s\n%s" % (frame_page, message(call_id, "dir_exists", probe),
                                                               navigation))
            wait_for(lambda: ended in self.requests(), STARTS, what="the navigation %r ended as %r" % (navigation, ended))
            equal(wait_for(lambda: self.frame_reply("meme", call_id), STARTS,
                           what="the answer to the frame's call %d (%s)" % (call_id, navigation)),
                  {"id": call_id, "ok": True, "value": True}, "the answer to the call before %r" % navigation)

        # The navigation still waiting gets its answer: its document commits before the answer to a
        # call of the old one, made meanwhile, is delivered (both in one turn). The call ran; the new
        # document hears nothing of it, and gets the answer to its own call.
        late = os.path.join(self.temp, "tardif.md")
        self.engine_does("frame-message meme %s %s\nframe-answered meme" % (
            frame_page, message(4, "write_text_file", {"path": windows_path(late), "content": "z"})))
        wait_for(lambda: ("frame-shown", "meme %s network" % next_page) in self.requests(), STARTS,
                 what="the frame's next document shown")
        equal(self.frame_call("meme", next_page, 5, "dir_exists", probe), {"id": 5, "ok": True, "value": True},
              "the next document's own call")
        check(os.path.exists(late), "the old document's call ran")
        equal(self.frame_reply("meme", 4), None, "the answer to the old document, given to the next one")
        equal(self.close_window(window), 0, "the exit code")

    def test_frames_inside_frames_get_the_bridge_checked_by_their_own_origin(self):
        window = self.start()
        site = self.options.site
        same, other = site + "/cadre.html", "https://other.example/cadre.html"
        self.engine_does("frame meme %s\nframe autre %s" % (same, other))
        wait_for(lambda: ("frame-shown", "autre %s network" % other) in self.requests(), STARTS, what="the frames shown")
        refusal = {"id": 0, "ok": False, "value": "Command write_text_file not allowed by ACL"}
        # A frame inside a frame, reported by its parent frame: the engine runs the bridge's script in
        # it, and its calls are checked as a frame of the page's: by the origin of its own document,
        # whatever its parent's.
        cases = [("meme", "petit", site + "/petit.html", True),
                 ("autre", "enclave", site + "/enclave.html", True),
                 ("meme", "etranger", "https://other.example/pub.html", False),
                 ("autre", "voisin", "https://other.example/voisin.html", False)]
        for call_id, (parent, name, document, admitted) in enumerate(cases, 1):
            self.engine_does("frame-in %s %s %s" % (parent, name, document))
            wait_for(lambda: any(request == "frame-script" and rest.startswith(name + " ") and "__SARVEX__" in rest
                                 for request, rest in self.requests()), STARTS,
                     what="the bridge's script run in frame %s inside %s" % (name, parent))
            written = os.path.join(self.temp, name + ".md")
            answer = self.frame_call(name, document, call_id, "write_text_file",
                                     {"path": windows_path(written), "content": name})
            equal(answer, {"id": call_id, "ok": True, "value": None} if admitted else dict(refusal, id=call_id),
                  "the answer to frame %s (%s) inside %s" % (name, document, parent))
            equal(os.path.exists(written), admitted, "whether frame %s wrote its file" % name)
        # Nor may one show the local origin, as no frame may.
        self.engine_does("frame-navigate petit http://app.localhost/index.html")
        wait_for(lambda: ("frame-cancelled", "petit http://app.localhost/index.html") in self.requests(), STARTS,
                 what="the frame inside a frame kept off the local origin")

        # Its answers go to the document that called, as a frame's of the page: one that has been
        # replaced by its next document meanwhile (both in one turn) hears nothing of its call.
        replaced = os.path.join(self.temp, "petit-avant.md")
        self.engine_does("frame-message petit %s/petit.html %s\nframe-navigate petit %s/petit.html?2" % (
            site, json.dumps({"id": 5, "cmd": "write_text_file", "args": {"path": windows_path(replaced),
                                                                            "content": "z"}}), site))
        equal(self.frame_call("petit", site + "/petit.html?2", 6, "dir_exists", {"path": windows_path(self.temp)}),
              {"id": 6, "ok": True, "value": True}, "the next document's own call")
        check(os.path.exists(replaced), "the replaced document's call ran")
        equal(self.frame_reply("petit", 5), None, "the answer to the replaced document, given to its successor")
        equal(self.close_window(window), 0, "the exit code")

    def test_pickers_show_the_system_dialogs_and_leave_the_window_usable(self):
        window = self.start()
        page = self.options.site + "/sarvex.php"
        # The open dialog: shown by the system while the window goes on answering calls; it has no
        # owner, so the main window still takes input. Cancelling answers null.
        self.send(page, 1, "pick_open_path", {})
        dialog = self.dialog(OPEN)
        self.engine_does("windows")
        wait_for(lambda: any(name == "dialog" for name, _ in self.requests()), STARTS, what="the dialogs recorded")
        equal(self.fields("windows"), {"main_enabled": "1"}, "the main window while the dialog is open")
        equal([dict(re.findall(r"(\w+)=(.*?)(?= \w+=|$)", rest)) for name, rest in self.requests() if name == "dialog"],
              [{"title": OPEN, "owner": "none"}], "the program's dialogs")
        equal(self.call(page, 2, "dir_exists", {"path": windows_path(self.temp)}), {"id": 2, "ok": True, "value": True},
              "a call while the dialog is open")
        equal(self.reply(1), None, "the picker's answer before the dialog closes")
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("key", "Escape")
        equal(wait_for(lambda: self.reply(1), STARTS, what="the answer once cancelled"), {"id": 1, "ok": True, "value": None},
              "the open dialog cancelled")

        # The save dialog: the suggested name, a name typed without extension, the chosen path back.
        folder = os.path.join(self.temp, "enregistrer")
        os.makedirs(folder)
        self.send(page, 3, "pick_save_path", {"filename": "tableau"})
        self.dialog(SAVE)
        self.type_name(windows_path(os.path.join(folder, "nouveau")))
        equal(wait_for(lambda: self.reply(3), STARTS, what="the save dialog's answer"),
              {"id": 3, "ok": True, "value": windows_path(os.path.join(folder, "nouveau.csv"))}, "the path chosen")
        equal(self.close_window(window), 0, "the exit code")

    def test_the_hosts_own_calls_answer_and_deliver_events_to_the_page_shown(self):
        window = self.start()
        check("_dispatch" in self.bridge_script(), "the page API's event module in the page script")
        page = self.options.site + "/sarvex.php"
        value = lambda call_id, command, args={}: self.call(page, call_id, command, args)["value"]
        equal([value(1, "app.name"), value(2, "app.version"), value(3, "app.identifier"), value(4, "window.list")],
              [TITLE, "0.1.0", self.options.identifier, ["main"]], "the application's identity and windows")

        executed = lambda: [rest for name, rest in self.requests() if name == "execute"]
        listener = value(5, "event.listen", {"event": "tableau:ouvert"})
        equal(value(6, "event.emit", {"event": "tableau:ouvert", "payload": {"lignes": 2}}), None, "an emit")
        equal(executed(), ['window.__SARVEX__.event._dispatch("tableau:ouvert",{"lignes":2});'],
              "the script that hands the event to the page's listeners")
        value(7, "event.emit", {"event": "autre", "payload": None})  # no listener of that name
        equal(value(8, "event.unlisten", {"event": "tableau:ouvert", "id": listener}), None, "unlisten")
        value(9, "event.emit", {"event": "tableau:ouvert", "payload": None})
        equal(len(executed()), 1, "scripts run for events without listeners")
        equal(self.call(page, 10, "event.listen", {"event": "mauvais nom"})["ok"], False, "an event name with a space")

        # The listeners belong to the page that registered them: a new document starts with none.
        value(11, "event.listen", {"event": "tableau:ouvert"})
        self.engine_does("show " + page)
        value(12, "event.emit", {"event": "tableau:ouvert", "payload": None})
        equal(len(executed()), 1, "scripts run for a listener of the page before")

        # The same access check as every call: a frame of another origin is refused them.
        other = "https://other.example/cadre.html"
        self.engine_does("frame autre " + other)
        equal(self.frame_call("autre", other, 13, "app.name", {}),
              {"id": 13, "ok": False, "value": "Command app.name not allowed by ACL"}, "a frame of another origin")
        equal(self.close_window(window), 0, "the exit code")

    # --- files dragged onto the window -----------------------------------------------------------

    DRAG_EVENTS = ["drag-enter", "drag-over", "drag-drop", "drag-leave"]

    def page_events(self):
        """The events the program handed to the page's listeners, in order: (name, payload)."""
        found = []
        for name, rest in self.requests():
            dispatched = re.fullmatch(r'window\.__SARVEX__\.event\._dispatch\(("[^"]*"),(.*)\);', rest)
            if name == "execute" and dispatched:
                found.append((json.loads(dispatched[1]), json.loads(dispatched[2])))
        return found

    def page_drags(self, after=0):
        """What the page's document got of the drags over it, from record line `after` on: (event,
        [x, y][, files])."""
        return [rest.split(" ") for name, rest in self.requests()[after:] if name == "page-drag"]

    def play_page_script(self, drags, source):
        """Posts, from the document at `source`, what the program's drop script (file_drops.js,
        checked in Chromium by win32_page_drops.py) posts on these DOM events of a drag: the
        stand-in runs no script. Returns once the program has handled every report."""
        lines, last = [], None
        for event, *rest in drags:
            files = rest[2] != "files=0" if len(rest) > 2 else last is not None
            position = {"x": int(rest[0]), "y": int(rest[1])} if rest else None
            if event == "enter" and files and last is None:
                lines.append("message %s %s" % (source, json.dumps({"drag": "enter", "position": position})))
                last = position
            elif event == "over" and last is not None and position != last:
                lines.append("message %s %s" % (source, json.dumps({"drag": "over", "position": position})))
                last = position
            elif event == "leave" and last is not None:
                lines.append("message %s %s" % (source, json.dumps({"drag": "leave"})))
                last = None
            elif event == "drop" and files:
                lines.append("message-files %s %s" % (source, json.dumps({"drag": "drop", "position": position})))
                last = None
        self.engine_does("\n".join(lines + [self.handled_line()]))
        self.wait_handled()

    def handled_line(self):
        """A call of the site's page: once answered, every line the engine read before it was handled."""
        self.sync_id = getattr(self, "sync_id", 1000) + 1
        message = {"id": self.sync_id, "cmd": "dir_exists", "args": {"path": "C:\\"}}
        return "message %s/sarvex.php %s" % (self.options.site, json.dumps(message, separators=(",", ":")))

    def wait_handled(self):
        wait_for(lambda: self.reply(self.sync_id), STARTS, what="the program through the lines before call %d" % self.sync_id)

    def drop_on_page(self, paths, path_points):
        """Drags `paths` from an X drag source (as a Linux file manager offers files: a URI list) along
        path_points(client origin): Wine turns the X drag into the system's drag and drop, whose
        target over the page is the engine's. The page script's reports follow what the document
        got. The DOM events, the events the page received, the release point in the client area,
        and how the drag ended for its source."""
        source = DragSource(self.vars, paths)
        try:
            before, recorded = len(self.page_events()), len(self.requests())
            origin = self.client_origin()
            release = gesture(self.vars, path_points(origin))
            ended = source.next_line(10)
            check(ended in ("end", "failed no-target"), "the drag did not end: %r" % ended)
            source.next_line(0.5)  # "end" after "failed"
            drags = self.page_drags(recorded)
            self.play_page_script(drags, self.options.site + "/sarvex.php")
            return drags, self.page_events()[before:], (release[0] - origin[0], release[1] - origin[1]), ended
        finally:
            source.stop()

    def client_origin(self):
        before = self.count("origin")
        self.engine_does("origin")
        wait_for(lambda: self.count("origin") > before, STARTS, what="the client area's origin")
        return tuple(map(int, self.last("origin").split()))

    def listen_to_drags(self, page):
        for call_id, name in enumerate(self.DRAG_EVENTS, 1):
            self.call(page, call_id, "event.listen", {"event": name})

    def test_files_dropped_on_the_page_reach_its_listeners_with_their_paths(self):
        window = self.start()
        equal(self.last("external-drop"), "1", "the engine's own drop of outside drags (it hands the page the files)")
        page = self.options.site + "/sarvex.php"
        self.listen_to_drags(page)
        path = os.path.join(self.temp, "glissé tableau #1.md")  # characters that URIs escape
        content = "| a | b |\n|---|---|\n| déposé | ☃ |\n"
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        dropped = windows_path(path)
        inside = lambda p: 0 <= p["x"] < 1280 and 0 <= p["y"] < 820

        # Dropped along with a web link, which is no file and is not reported. The drag is the
        # engine's: it reached the page's document, and the program's window had no part in it.
        drags, events, (x, y), ended = self.drop_on_page([path, "https://velkrand.example/x.md"],
                                                         lambda o: line_to((o[0] + 400, o[1] + 300)))
        equal([d[0] for d in drags[:1] + drags[-1:]], ["enter", "drop"], "the drag as the page's document got it")
        names = [name for name, _ in events]
        check(names[:1] == ["drag-enter"] and names[-1:] == ["drag-drop"] and len(names) >= 3 and
              set(names[1:-1]) == {"drag-over"}, "event order (no leave before the drop): %r" % names)
        enter, drop = events[0][1], events[-1][1]
        # Entering carries no path on this engine: it shows the page a drag's files only at the drop.
        equal(enter["paths"], [], "paths on entering")
        check(inside(enter["position"]), "entering position inside the client area: %r" % enter)
        for _, over in events[1:-1]:
            check(list(over) == ["position"] and inside(over["position"]), "a drag-over payload: %r" % over)
        equal(drop, {"paths": [dropped], "position": {"x": x, "y": y}}, "the drop")
        equal(ended, "end", "the drop accepted, as a copy")
        equal(self.call(page, 5, "read_text_file", {"path": drop["paths"][0]}), {"id": 5, "ok": True, "value": content},
              "the dropped file read by the page")
        equal(self.count("navigate"), 1, "navigations after the drop (the page stays)")

        # A drag that turns back: a leave and no drop.
        into_view_and_back = lambda o: line_to((o[0] + 300, o[1] + 200)) + [SOURCE_GRIP]
        _, events, _, _ = self.drop_on_page([path], into_view_and_back)
        names = [name for name, _ in events]
        check(names[:1] == ["drag-enter"] and names[-1:] == ["drag-leave"] and "drag-drop" not in names,
              "events of a drag that turns back: %r" % names)
        equal(events[-1][1], None, "the leave payload")

        # A drag of a web link alone, along the same way and dropped. Wine hands it over as a list
        # of files that names none (an empty name and a stray character), which the engine makes
        # File objects of: the page takes the drop, but hears of no path, and the drag ends as one
        # that left.
        _, events, _, _ = self.drop_on_page(["https://velkrand.example/x.md"], lambda o: line_to((o[0] + 400, o[1] + 300)))
        names = [name for name, _ in events]
        check("drag-drop" not in names and (not names or (names[0], names[-1]) == ("drag-enter", "drag-leave")),
              "events of a drop of files the page cannot use: %r" % names)
        equal(self.count("navigate"), 1, "navigations after the drags")
        equal(self.close_window(window), 0, "the exit code")

    def test_only_the_sites_page_hands_in_dropped_files_and_only_the_engines(self):
        window = self.start()
        site = self.options.site
        page, same, other = site + "/sarvex.php", site + "/cadre.html", "https://other.example/cadre.html"
        self.listen_to_drags(page)
        self.engine_does("frame meme " + same)
        self.engine_does("frame autre " + other)
        path = os.path.join(self.temp, "vrai.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write("| vrai |\n")
        dropped = windows_path(path)
        _, events, _, _ = self.drop_on_page([path], lambda o: line_to((o[0] + 400, o[1] + 300)))
        equal(events[-1:], [("drag-drop", events[-1][1])], "the drop on the page")
        equal(events[-1][1]["paths"], [dropped], "the paths of the drop on the page")

        # Reports of a drop that the program does not take: it has handled each by the time it has
        # answered the site's call after it, and the page heard of none.
        drop = lambda extra={}: json.dumps(dict({"drag": "drop", "position": {"x": 10, "y": 10}}, **extra))
        forged = [("frame-message-files autre %s %s" % (other, drop()), "a frame of another origin, with the drop's files"),
                  ("frame-message-files meme %s %s" % (same, drop()), "a frame of the site's origin, with the drop's files"),
                  ("message-files %s %s" % (other, drop()), "a document of another origin than the page shown"),
                  ("message %s %s" % (page, drop({"paths": ["C:\\windows\\win.ini"]})),
                   "the page itself, with paths of its own and no File object")]
        before = len(self.page_events())
        for line, what in forged:
            self.engine_does(line + "\n" + self.handled_line())
            self.wait_handled()
            equal(self.page_events()[before:], [], "the page's events after a report from " + what)

        # The page's own report, with the engine's File objects: taken, as a drop that came unannounced.
        self.engine_does("message-files %s %s\n%s" % (page, drop(), self.handled_line()))
        self.wait_handled()
        position = {"x": 10, "y": 10}
        equal(self.page_events()[before:], [("drag-enter", {"paths": [dropped], "position": position}),
                                            ("drag-drop", {"paths": [dropped], "position": position})],
              "the page's events after its own report")
        equal(self.close_window(window), 0, "the exit code")

    # --- the dialog service and the page's script dialogs ------------------------------------------

    def dialog_boxes(self):
        """The program's other windows as the engine last recorded them: (title, owner), and whether
        the main window took input then."""
        before = self.count("windows-end")
        self.engine_does("windows")
        wait_for(lambda: self.count("windows-end") > before, STARTS, what="the windows recorded")
        lines = self.requests()
        start = max(i for i, (name, _) in enumerate(lines) if name == "windows")
        boxes = []
        for name, rest in lines[start + 1:]:
            if name != "dialog":
                break
            fields = dict(re.findall(r"(\w+)=(.*?)(?= \w+=|$)", rest))
            boxes.append((fields["title"], fields["owner"]))
        return boxes, self.fields("windows")["main_enabled"] == "1"

    def dialog_text(self, title):
        """The texts that the program's box titled `title` shows."""
        before = self.count("dialog-text")
        self.engine_does("dialogtext " + title)
        wait_for(lambda: self.count("dialog-text") > before, STARTS, what="the texts of %r" % title)
        return self.fields("dialog-text")["text"]

    def box(self, title, window):
        """The program's one box titled `title` (besides the main window), once shown."""
        found = wait_for(lambda: [w for w in self.xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(title))
                                  .split() if w != window], STARTS, what="a box titled %r" % title)
        equal(len(found), 1, "boxes titled %r" % title)
        return found[0]

    def press(self, box, *keys):
        self.xdotool("windowfocus", "--sync", box)
        time.sleep(0.3)  # paces the keys: Wine gives the box its focus after mapping it
        self.xdotool("key", *keys)

    def script_dialog(self, kind, source, message, default=None):
        """A document at `source` opens a script dialog in the engine, which shows none of its own."""
        tail = "" if default is None else "\t" + default
        self.engine_does("scriptdialog %d %s %s%s" % (kind, source, message, tail))

    def answers(self):
        return [dict(re.findall(r"(\w+)=(.*?)(?= \w+=|$)", rest)) for name, rest in self.requests()
                if name == "scriptdialog-answer"]

    def test_the_dialog_service_and_the_pages_script_dialogs_show_real_boxes(self):
        window = self.start()
        page = self.options.site + "/sarvex.php"
        site = self.options.site.split("://", 1)[1]
        # The dialog service's module in the page API, and its page script right after the bridge's:
        # it replaces window.alert by a dialog.message call of {message} and window.confirm by
        # dialog.confirm (a stand-in runs no script: the Linux program's tests run the same one).
        scripts = [rest for name, rest in self.requests() if name == "script"]
        equal(len(scripts), 3, "scripts added at document creation")
        check('"dialog": freeze((' in scripts[0] and '"event": freeze((' in scripts[0],
              "the page API's dialog and event modules in the bridge's script")
        check("set(G, 'alert', function alert(" in scripts[1] and "dialog.message(" in scripts[1],
              "the dialog service's page script second: %r" % scripts[1][:200])
        check("postMessageWithAdditionalObjects" in scripts[2], "the drop script third: %r" % scripts[2][:200])

        # dialog.message: a real message box over the main window, with the page's text and title;
        # the call is answered null once it is closed, and other calls meanwhile.
        self.send(page, 1, "dialog.message", {"message": "Enregistré.", "title": "Message E2E", "kind": "warning"})
        box = self.box("Message E2E", window)
        equal(self.dialog_boxes(), ([("Message E2E", "main")], False), "the box, modal to the main window")
        equal(self.dialog_text("Message E2E"), "Enregistré.", "the box's text")
        equal(self.call(page, 2, "dir_exists", {"path": windows_path(self.temp)})["value"], True, "a call meanwhile")
        equal(self.reply(1), None, "the message's answer while its box is open")
        self.press(box, "Return")
        equal(wait_for(lambda: self.reply(1), STARTS, what="the message's answer"), {"id": 1, "ok": True, "value": None},
              "dialog.message once closed")

        # window.alert's call as the page script makes it: the product's name as the box's title.
        self.send(page, 3, "dialog.message", {"message": "Bonjour de la page"})
        box = self.box(TITLE, window)
        equal(self.dialog_boxes(), ([(TITLE, "main")], False), "the alert's box, modal to the main window")
        equal(self.dialog_text(TITLE), "Bonjour de la page", "the alert's text")
        self.press(box, "Return")
        equal(wait_for(lambda: self.reply(3), STARTS, what="the alert's answer")["ok"], True, "the alert closed")

        # window.confirm's call is refused by the access rules, with no box; a page of another origin
        # is refused the message too.
        equal(self.call(page, 4, "dialog.confirm", {"message": "Supprimer ?"}),
              {"id": 4, "ok": False, "value": "Command dialog.confirm not allowed by ACL"}, "dialog.confirm")
        self.engine_does("frame autre https://other.example/cadre.html")
        equal(self.frame_call("autre", "https://other.example/cadre.html", 5, "dialog.message", {"message": "x"}),
              {"id": 5, "ok": False, "value": "Command dialog.message not allowed by ACL"}, "a frame of another origin")
        equal(self.dialog_boxes(), ([], True), "boxes after the refused calls")

        # dialog.open and dialog.save: the system's file dialogs, with no owner; cancelled, null.
        for call_id, command, args in [(6, "dialog.open", {"title": "Ouvrir E2E"}),
                                       (7, "dialog.save", {"title": "Enregistrer E2E",
                                                           "default_path": windows_path(self.temp) + "\\t.csv"})]:
            self.send(page, call_id, command, args)
            self.dialog(args["title"])
            equal(self.dialog_boxes(), ([(args["title"], "none")], True), "the %s dialog leaves the window usable" % command)
            self.xdotool("key", "Escape")
            equal(wait_for(lambda: self.reply(call_id), STARTS, what="the answer to %s" % command),
                  {"id": call_id, "ok": True, "value": None}, "%s cancelled" % command)

        # What still reaches the engine's script dialogs (a frame where the page script did not run,
        # a prompt) is asked by the program over the main window, titled with the asking site.
        frame = "https://other.example/cadre.html"
        cases = [(0, frame, "Bonjour du cadre", None, ["Return"], {"accepted": "1", "text": ""}),
                 (1, page, "Supprimer la ligne ?", None, ["Return"], {"accepted": "1", "text": ""}),
                 (1, page, "Supprimer la ligne ?", None, ["Escape"], {"accepted": "0", "text": ""}),
                 (2, page, "Nom du nouveau fichier :", "nouveau.txt", ["End", "BackSpace", "BackSpace", "BackSpace",
                                                                      "m", "d", "Return"],
                  {"accepted": "1", "text": "nouveau.md"}),
                 (2, page, "Nom du nouveau fichier :", "nouveau.txt", ["Escape"], {"accepted": "0", "text": ""})]
        for asked, (kind, source, message, default, keys, answer) in enumerate(cases):
            self.script_dialog(kind, source, message, default)
            title = source.split("://", 1)[1].split("/", 1)[0]
            box = self.box(title, window)
            equal(self.dialog_boxes(), ([(title, "main")], False), "script dialog %d: modal to the main window" % asked)
            equal(self.dialog_text(title), message, "script dialog %d: the page's text" % asked)
            equal(self.answers()[asked:], [], "script dialog %d answered before the user" % asked)
            self.press(box, *keys)
            wait_for(lambda: len(self.answers()) > asked, STARTS, what="the answer to script dialog %d" % asked)
            equal(self.answers()[asked], answer, "script dialog %d: %s pressed" % (asked, " ".join(keys)))
        equal(self.close_window(window), 0, "the exit code")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?")
    parser.add_argument("standin", nargs="?")
    parser.add_argument("--site", default="")
    parser.add_argument("--identifier", default="")
    parser.add_argument("--first-display", type=int, default=85)
    add_test_options(parser)
    options = parser.parse_args()
    if not options.list and not (options.program and options.standin and options.site and options.identifier):
        parser.error("PROGRAM_EXE, STANDIN_DLL, --site and --identifier are needed")
    names = sorted(n for n in vars(WindowSuite) if n.startswith("test_"))
    return run_tests(options, names, lambda: WindowSuite(options))


if __name__ == "__main__":
    sys.exit(main())
