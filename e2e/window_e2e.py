#!/usr/bin/python3
"""The window as people use it, through the real program under Xvfb: closing with unsaved edits,
the webview's own pages for a site that does not answer and for a page whose process stopped, and
links that ask for a new window.

    window_e2e.py PROGRAM PORT [--first-display N] [--shots DIR] [-k TEXT | --test NAME]
    window_e2e.py --list

The runner puts itself in a network namespace of its own (unshare), where only the loopback
interface exists and a test can make the network come back (a default route) as the system would
report it.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import (HERE, PYTHON, STARTS, Site, SiteSuite, check, descendants, equal, holds_for, runner_main,  # noqa: E402
                     wait_for)
from run_e2e import TITLE, close_window, main_window, settled_geometry, visible_windows, xdotool  # noqa: E402

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the WebDriver key of an element reference
NAMESPACE_MARK = "SARVEX_E2E_NETNS"


class WindowSuite(SiteSuite):
    def __init__(self, program, port, first_display, shots):
        super().__init__(program, port, first_display)
        self.port = port
        self.shots = shots
        self.exit_file = os.path.join(self.env.root, "exit-code")

    # --- helpers --------------------------------------------------------------------------------

    def element(self, css):
        return self.driver.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        self.driver.cmd("POST", "/element/%s/click" % self.element(css), {})

    def text(self, css):
        return self.driver.run("const e = document.querySelector(arguments[0]); return e && e.textContent", css)

    def title(self):
        try:
            return self.driver.run("return document.title")
        except Exception:  # the page is being replaced
            return None

    def session_on_error_page(self, title):
        """The program under automation, once it shows the page titled `title` in place of the
        site's: the engine's own failed load comes first, and a script run as it goes fails."""
        self.driver.start(self.program)
        wait_for(lambda: self.title() == title, STARTS, what="the page %r" % title)
        return self.driver

    def start_alone(self, *args):
        """The program as a person starts it (no automation: the engine then asks its leave-page
        question and keeps a page whose process stopped), once its page had the bridge's answer."""
        self.driver.stop()
        errors = os.path.join(self.env.root, "program-errors.txt")
        with open(errors, "wb") as sink:
            self.alone = subprocess.Popen([self.program, *args], env=self.vars, stdout=subprocess.DEVNULL, stderr=sink)
        try:
            window = main_window(self.vars)
            self.site.next_line(b"bridge", STARTS, "the page's first answer from the bridge")
        except TimeoutError as e:
            with open(errors, "rb") as f:
                said = f.read()[-2000:].decode("utf-8", "replace")
            raise AssertionError("%s; the program %s; its errors: %r; %s" % (
                e, "is running" if self.alone.poll() is None else "ended with %r" % self.alone.returncode, said,
                self.xvfb.state()))
        return window

    def stop(self):
        if getattr(self, "alone", None) and self.alone.poll() is None:
            self.alone.kill()
            self.alone.wait()
        super().stop()

    def click_at(self, window, x, y):
        xdotool(self.vars, "mousemove", "--window", window, str(x), str(y), "click", "1")

    def type_in_first_cell(self, window, text):
        """Clicks the editor's first cell under the heading row and types, as a person would: the
        page has unsaved work."""
        self.click_at(window, 120, 170)
        xdotool(self.vars, "type", "--delay", "20", text)
        # The keys reach the page through the UI process: a close asked before the page had them
        # would find nothing unsaved.
        self.site.next_line(b"edited", 20)

    def leave_question(self, before):
        """The X id of the leave-page question, shown above the window."""
        found = wait_for(lambda: visible_windows(self.vars, TITLE) - before, STARTS, what="the leave-page question")
        equal(len(found), 1, "questions shown")
        return found.pop()

    def answer(self, question, button):
        """Answers the question as a person does: Escape for "Annuler", a click on "Quitter" (the
        right one of the two buttons along its bottom edge)."""
        if button == "Annuler":
            xdotool(self.vars, "windowfocus", "--sync", question)
            xdotool(self.vars, "key", "--clearmodifiers", "Escape")
        else:
            g = settled_geometry(self.vars, question, lambda g: g["WIDTH"] > 200, "the question's size")
            self.click_at(question, 3 * g["WIDTH"] // 4, g["HEIGHT"] - 16)
        wait_for(lambda: question not in visible_windows(self.vars, TITLE), STARTS, what="the question to close")

    def screen_shot(self, name):
        os.makedirs(self.shots, exist_ok=True)
        subprocess.run([PYTHON, os.path.join(HERE, "screenshot.py"), os.path.join(self.shots, name)], env=self.vars,
                       check=True, timeout=20)

    def own_page(self, window, name):
        """What `window` shows once it is one of the webview's own pages (its button's blue)."""
        def look():
            out = subprocess.run([PYTHON, os.path.join(HERE, "window_shot.py"), window,
                                  os.path.join(self.shots, name)], env=self.vars, capture_output=True, text=True,
                                 timeout=20)
            return json.loads(out.stdout) if out.returncode == 0 and json.loads(out.stdout)["accent"] else None
        os.makedirs(self.shots, exist_ok=True)
        return wait_for(look, STARTS, step=0.5, what="the webview's own page (screenshot %s)" % name)

    def bridge_answers(self):
        path = os.path.join(self.temp, "pont.txt")
        equal(self.driver.invoke("write_text_file", {"path": path, "content": "de retour"}),
              {"ok": True, "value": None}, "a call through the bridge")
        with open(path) as f:
            equal(f.read(), "de retour", "the file the call wrote")

    # --- closing ----------------------------------------------------------------------------------

    def test_closing_with_unsaved_edits_asks_in_french_and_keeps_them_on_cancel(self):
        table = os.path.join(self.temp, "villes.csv")
        with open(table, "w") as f:
            f.write("Ville,Pays\n,\n")
        window = self.start_alone(table)  # the editor opens it, and saves to it with Ctrl+S
        self.type_in_first_cell(window, "Lyon")
        before = visible_windows(self.vars, TITLE)
        # Leaving the page (here for its help page, F1; reloading and going back alike): the engine's
        # own leave-page question, asked in French.
        xdotool(self.vars, "key", "--clearmodifiers", "F1")
        self.answer(self.leave_question(before), "Annuler")
        close_window(self.vars, window)  # as the title bar's button, Alt+F4 or the desktop ask
        question = self.leave_question(before)
        time.sleep(1)  # for the picture only: the page behind repaints a moment after the question shows
        self.screen_shot("close-question.png")
        self.answer(question, "Annuler")
        holds_for(lambda: self.alone.poll() is None and main_window(self.vars) == window, 0.5,
                  "the program and its window after cancelling")
        # The page kept the typed text, and still works: saved through the editor.
        xdotool(self.vars, "windowfocus", "--sync", window)
        xdotool(self.vars, "key", "--clearmodifiers", "ctrl+s")
        wait_for(lambda: open(table).read() == "Ville,Pays\nLyon,\n", STARTS, what="the table saved with the typed text")

        self.type_in_first_cell(window, "Nice")
        close_window(self.vars, window)
        self.answer(self.leave_question(before), "Quitter")
        equal(self.alone.wait(20), 0, "exit code after confirming")

    def test_closing_without_unsaved_edits_closes_at_once(self):
        window = self.start_alone()
        before = visible_windows(self.vars, TITLE)
        self.click_at(window, 640, 450)  # the page's blank middle: the user's gesture, nothing edited
        close_window(self.vars, window)
        equal(self.alone.wait(20), 0, "exit code")
        equal(visible_windows(self.vars, TITLE) - before, set(), "questions shown")

    # --- the webview's own pages ------------------------------------------------------------------

    FAILED_TITLE = "Page inaccessible"
    EDITOR_TITLE = "Velkrand Sarvex - site de test"

    def failed_pages_shown_anew(self, count):
        """Waits for the failed page to be shown `count` times more, each a new document (the page
        tried again and failed again), and returns when each came, in seconds."""
        def fresh():
            try:  # marks the document: the next one shown has no mark
                return self.driver.run("if (document.title !== arguments[0] || window.__seen) return false;"
                                       "window.__seen = true; return true", self.FAILED_TITLE)
            except Exception:  # the page is being replaced
                return False
        wait_for(fresh, STARTS, step=0.05, what="the failed page")
        shown = []
        for i in range(count):
            wait_for(fresh, STARTS, step=0.05, what="the failed page shown anew (%d of %d)" % (i + 1, count))
            shown.append(time.monotonic())
        return shown

    def editor_page_comes(self, within, what):
        wait_for(lambda: self.title() == self.EDITOR_TITLE, within, what=what)
        self.site.next_load(10)
        self.bridge_answers()

    def fail_again(self):
        """The site stops, and the page is loaded again: the failed page."""
        self.site.stop()
        self.driver.cmd("POST", "/refresh", {}, timeout=60)
        wait_for(lambda: self.title() == self.FAILED_TITLE, STARTS, what="the failed page again")

    def test_a_site_that_does_not_answer_then_answers_by_itself(self):
        self.site.stop()  # nothing listens on the site's port
        d = self.session_on_error_page(self.FAILED_TITLE)
        window = main_window(self.vars)
        equal(d.run("return document.documentElement.lang"), "fr", "the error page's language")
        equal(self.text("#site"), "Le site 127.0.0.1:%d n’a pas pu être joint." % self.port, "the site named")
        equal(self.text("#reason"), "Le site a refusé la connexion : il est peut-être arrêté ou en maintenance.",
              "the reason")
        equal(self.text("#retry"), "La page réessaiera de se charger d’elle-même, de moins en moins souvent tant "
              "que le site ne répond pas.", "what the page promises")
        equal(self.text("#reload"), "Réessayer", "the button")
        page_text = d.run("return document.body.innerText")
        check("Sarvex" not in page_text and "Velkrand" not in page_text, "the error page speaks of the program: %r"
              % page_text)
        self.own_page(window, "error-page.png")

        # While the site is down the page tries again by itself, less and less often.
        shown = self.failed_pages_shown_anew(3)
        gaps = [later - earlier for earlier, later in zip(shown, shown[1:])]
        check(gaps[1] > gaps[0], "the waits between tries do not grow: %r s" % gaps)

        # The site answers again, the network has not changed: the page loads by itself.
        self.site = Site(self.env, self.port)
        self.editor_page_comes(40, "the editor page, by itself")
        equal(d.cmd("GET", "/url"), self.page, "the address")

        # "Réessayer" by hand.
        self.fail_again()
        self.site = Site(self.env, self.port)
        self.click("#reload")
        self.editor_page_comes(20, "the editor page after Réessayer")
        equal(d.cmd("GET", "/url"), self.page, "the address")

    def test_a_failed_page_waits_while_the_window_is_hidden(self):
        d = self.session()
        window = main_window(self.vars)
        self.fail_again()
        xdotool(self.vars, "windowunmap", "--sync", window)
        check(window not in visible_windows(self.vars, TITLE), "the window is still shown")
        self.site = Site(self.env, self.port)
        # A visible window would have tried within two seconds (the first waits are 1 s and 2 s).
        holds_for(lambda: self.title() == self.FAILED_TITLE, 5, "the failed page while the window is hidden")
        xdotool(self.vars, "windowmap", "--sync", window)
        self.editor_page_comes(5, "the editor page once the window shows again")
        equal(d.cmd("GET", "/url"), self.page, "the address")

    def test_a_failed_page_tries_at_once_when_the_network_changes(self):
        self.session()
        self.fail_again()
        self.failed_pages_shown_anew(3)  # tried after 1, 2 and 4 s: the next try waits 8 s
        self.site = Site(self.env, self.port)
        # The system reports the network back (a default route): the page is tried at once.
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
        self.editor_page_comes(4, "the editor page at once, well before the next try")

    def test_the_error_page_speaks_english_to_an_english_user(self):
        self.vars = dict(self.vars, LANG="en_GB.UTF-8", LANGUAGE="en_GB:en")
        self.driver.stop()
        from harness import Driver
        self.driver = Driver(self.vars)
        self.site.stop()
        d = self.session_on_error_page("Page not available")
        equal(self.text("#retry"), "The page will try to load again by itself, less and less often while the site "
              "does not answer.", "what the page promises")
        equal([d.run("return document.documentElement.lang"), self.text("#reload")], ["en", "Try again"],
              "language and button")
        equal(self.text("#site"), "The site 127.0.0.1:%d could not be reached." % self.port, "the site named")

    def test_a_stopped_page_shows_it_and_reloads(self):
        # Without automation: a driver ends its session, and the program, when the page crashes.
        window = self.start_alone()
        ui = self.alone.pid
        killed = {pid for pid in descendants(ui) if process_name(pid) == "WebKitWebProcess"}
        check(killed, "no web process found")
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        seen = self.own_page(window, "stopped-page.png")
        check(self.alone.poll() is None, "the program ended with its page's process")
        left, top, right, bottom = seen["accent"]
        self.click_at(window, (left + right) // 2, (top + bottom) // 2)  # "Recharger la page"
        # The page loaded again and the bridge answered it.
        self.site.next_line(b"bridge", STARTS, "the reloaded page's first answer from the bridge")
        now = {pid for pid in descendants(ui) if process_name(pid) == "WebKitWebProcess"}
        check(now and not (now & killed), "web processes after the reload: %r (killed %r)" % (now, killed))

    # --- links asking for a new window ------------------------------------------------------------

    def stub_browser(self):
        """A desktop entry that handles web and mail addresses by writing them to a file, made the
        user's default for them."""
        data = os.path.join(self.env.root, "share")
        apps = os.path.join(data, "applications")
        os.makedirs(apps)
        log = os.path.join(self.env.root, "opened.txt")
        open(log, "w").close()
        stub = os.path.join(self.env.root, "stub-browser")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % log)
        os.chmod(stub, 0o755)
        with open(os.path.join(apps, "stub-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Stub\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n" % stub)
        config = self.vars["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join("x-scheme-handler/%s=stub-browser.desktop\n" % s
                                                       for s in ("http", "https", "mailto")))
        self.vars = dict(self.vars, XDG_DATA_DIRS=data + ":/usr/local/share:/usr/share")
        self.driver.stop()
        from harness import Driver
        self.driver = Driver(self.vars)
        return log

    def click_element(self, window, css):
        """A click of the user's (through the X server, not the driver) on the element `css`."""
        box = self.driver.run("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                              "return [r.left + r.width / 2, r.top + r.height / 2]", css)
        self.click_at(window, int(box[0]), int(box[1]))

    def test_new_window_links_open_in_the_desktops_handlers_with_a_gesture_only(self):
        log = self.stub_browser()
        d = self.session()
        window = main_window(self.vars)
        links = [  # (href, opened)
            ("https://velkrand.example/aide?q=a%20b#haut", True),
            (self.site.origin + "/aide.html", True),  # the site's own page
            ("http://example.org/", True),
            ("mailto:aide@velkrand.example?subject=Bonjour", True),
            ("file:///etc/passwd", False),
            ("ftp://example.org/x", False),
            ("data:text/html,x", False),
            ("javascript:alert(1)", False),
            ("app://localhost/index.html", False),
        ]
        d.run("""
            const links = arguments[0];
            window.__opened = [];
            const bar = document.createElement('div');
            bar.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 9; background: #fff';
            links.forEach(([href], i) => {
                const a = document.createElement('a');
                a.id = 'e2e-link-' + i; a.href = href; a.target = '_blank'; a.textContent = 'lien ' + i;
                a.style.margin = '6px';
                bar.append(a);
            });
            const button = (id, open) => {
                const b = document.createElement('button');
                b.id = id; b.textContent = id; b.onclick = open; bar.append(b);
            };
            button('e2e-open', () => window.__opened.push(window.open('https://velkrand.example/fenetre', '_blank')));
            // A page that opens tab after tab from one click.
            button('e2e-loop', () => {
                for (let i = 0; i < 5; i++) window.__opened.push(window.open('https://velkrand.example/boucle' + i));
            });
            document.body.prepend(bar);
        """, links)
        for i in range(len(links)):
            self.click_element(window, "#e2e-link-%d" % i)
        self.click_element(window, "#e2e-open")
        self.click_element(window, "#e2e-loop")
        expected = [href for href, opened in links if opened] + ["https://velkrand.example/fenetre",
                                                                 "https://velkrand.example/boucle0"]
        wait_for(lambda: len(open(log).read().splitlines()) >= len(expected), STARTS, what="the stub browser's record")
        # Without a gesture: from a script, from a timer, from a link the script clicks.
        d.run("""
            window.__opened.push(window.open('https://velkrand.example/sans-geste'));
            setTimeout(() => window.__opened.push(window.open('https://velkrand.example/plus-tard')), 1500);
            const a = document.createElement('a'); a.href = 'https://velkrand.example/lien-sans-geste';
            a.target = '_blank'; document.body.append(a); a.click();
        """)
        wait_for(lambda: d.run("return window.__opened.length") == 8, STARTS, what="the timer's window.open")
        equal(d.run("return window.__opened"), [None] * 8, "what window.open gave the page")
        self.caught_up()
        time.sleep(0.5)  # the stub browser is a process of its own: a late record would come in this time
        with open(log) as f:
            equal(f.read().splitlines(), expected, "addresses handed to the desktop, in order")
        equal(d.cmd("GET", "/url"), self.page, "the page's own address")
        equal(visible_windows(self.vars, TITLE), {window}, "windows of the program")

    def caught_up(self):
        equal(self.driver.invoke("app.name"), {"ok": True, "value": "Velkrand Sarvex"}, "a call after the others")


def process_name(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return None


def in_own_network():
    """Runs this runner again inside a network namespace with only the loopback interface up."""
    script = 'ip link set lo up && exec "$@"'
    command = ["unshare", "--net", "--map-root-user", "sh", "-c", script, "sh", PYTHON, os.path.abspath(__file__),
               *sys.argv[1:]]
    return subprocess.call(command, env=dict(os.environ, **{NAMESPACE_MARK: "1"}))


def main():
    if "--list" not in sys.argv and not os.environ.get(NAMESPACE_MARK):
        return in_own_network()

    def add_options(parser):
        parser.add_argument("--shots", default=os.path.abspath("window-shots"), help="where the screenshots go")
    return runner_main(WindowSuite, 81, add_options,
                       lambda o: WindowSuite(o.program, o.port, o.first_display, os.path.abspath(o.shots)))


if __name__ == "__main__":
    sys.exit(main())
