"""What the end-to-end tests share: a private environment, Xvfb, the stand-in site, and a small
WebDriver client speaking plain HTTP+JSON to WebKitWebDriver."""
import json
import os
import random
import struct
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, with gi for screenshots
# The longest a program, a window, a server or a page may take to appear, on a machine busy with
# other builds and test runs (a load of 8 on two cores): a bound for what must happen, not a pause.
STARTS = 90


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def site_port(text):
    """The stand-in site's port from a runner's command line: 0 for a free one, picked now."""
    port = int(text)
    return port or free_port()


def wait_for(predicate, timeout, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise TimeoutError("timed out after %g s waiting for %s" % (timeout, what))


def end_process(proc, grace=10):
    """Ends `proc` and every process below it: asked first, then killed."""
    below = descendants(proc.pid)
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    for pid in below:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def start_parts(parts, *makers):
    """Appends to `parts` what each of `makers` makes, in order; when one fails, stops those made
    before it (their stop()) and raises: a suite that cannot start leaves nothing running."""
    try:
        for make in makers:
            parts.append(make())
    except BaseException:
        for part in reversed(parts):
            try:
                part.stop()
            except Exception:
                pass
        raise
    return parts


class Environment:
    """A throw-away HOME and XDG folders, so no run sees another's data."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="sarvex-e2e-")
        self.home = os.path.join(self.root, "home")
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        self.vars = {
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local/state"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
        }
        for path in self.vars.values():
            if path.startswith(self.root):
                os.makedirs(path, mode=0o700, exist_ok=True)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "WAYLAND_DISPLAY"}
        env.update(self.vars)
        env.update(extra)
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Xvfb:
    """A 1920x1080 X screen on the first free display from `first` on. The X server tells when it
    accepts clients (-displayfd).

    With -displayfd the server takes no lock file, and the only other sign of a display in use, its
    abstract socket, belongs to one network namespace: a server of another namespace (the window
    tests run in namespaces of their own) would take the same number, and with it the socket file
    /tmp/.X11-unix/X<n> that clients of other namespaces reach, such as the engine's sandboxed web
    process; and the first to end would remove it. So the display is locked here, with the lock
    file every X server honours, before its server starts."""

    def __init__(self, first):
        for number in range(first, first + 40):
            if not self._lock(number):
                continue  # another server's, or being taken by another suite
            read, write = os.pipe()
            try:
                self.proc = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write), "-screen", "0",
                                              "1920x1080x24", "-nolisten", "tcp"], pass_fds=(write,),
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except BaseException:
                os.close(write)
                os.close(read)
                self._unlock(number)
                raise
            os.close(write)
            try:
                read_line(read, STARTS, "the X server on display :%d" % number)
                self.display = ":%d" % number
                self.number = number
                self.socket_inode = self._inode("/tmp/.X11-unix/X%d" % number)
                return
            except EOFError:
                self.proc.wait()  # the display is a server's that takes no lock, in this namespace
                self._unlock(number)
            except BaseException:
                end_process(self.proc)
                self._unlock(number)
                raise
            finally:
                os.close(read)
        raise RuntimeError("no free X display from :%d to :%d" % (first, first + 39))

    @staticmethod
    def _lock_path(number):
        return "/tmp/.X%d-lock" % number

    def _lock(self, number):
        """Takes the display's lock file as X servers do (the holder's process id, in ten places):
        made only where there is none, or in place of one whose process is gone."""
        path = self._lock_path(number)
        for _ in range(2):
            try:
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                try:
                    with open(path) as f:
                        holder = int(f.read().strip() or 0)
                except (OSError, ValueError):
                    return False  # being written, or no lock of a process: someone's
                if holder <= 0 or _alive(holder):
                    return False
                try:
                    os.unlink(path)  # its holder is gone: the lock is stale
                except FileNotFoundError:
                    pass
                continue
            with os.fdopen(fd, "w") as f:
                f.write("%10d\n" % os.getpid())
            return True
        return False

    def _unlock(self, number):
        path = self._lock_path(number)
        try:
            with open(path) as f:
                ours = f.read().strip() == str(os.getpid())
            if ours:
                os.unlink(path)
        except OSError:
            pass

    def stop(self):
        end_process(self.proc)
        self._unlock(self.number)

    @staticmethod
    def _inode(path):
        try:
            return os.stat(path).st_ino
        except OSError:
            return None

    def state(self):
        """What a client of this display would find: whether the server runs, whether its socket file
        is the one it made, and which process the display's lock file names."""
        try:
            with open("/tmp/.X%d-lock" % self.number) as f:
                locked_by = f.read().strip()
        except OSError as e:
            locked_by = "no lock file (%s)" % e.strerror
        inode = self._inode("/tmp/.X11-unix/X%d" % self.number)
        return "X server %s (pid %d) %s; its socket file %s; the lock file names %s" % (
            self.display, self.proc.pid, "runs" if self.proc.poll() is None else "ended with %r" % self.proc.returncode,
            "is its own" if inode is not None and inode == self.socket_inode else
            "is gone" if inode is None else "was replaced", locked_by)


def _alive(pid):
    """Whether process `pid` runs (one of another user namespace may not be signalled: it runs)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def read_line(fd, timeout, what):
    """The first line written to `fd`, within `timeout` seconds."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError("timed out after %g s waiting for %s" % (timeout, what))
        chunk = os.read(fd, 256)
        if not chunk:
            raise EOFError("no %s: the process ended first" % what)
        data += chunk
    return data.split(b"\n")[0].decode()


class Site:
    """The stand-in maker's site over HTTPS, with a certificate made for this run."""

    def __init__(self, env, port):
        self.cert = os.path.join(env.root, "site-cert.pem")
        key = os.path.join(env.root, "site-key.pem")
        errors = os.path.join(env.root, "site-errors-%d.txt" % port)
        with open(errors, "w") as stderr:
            self.proc = subprocess.Popen([PYTHON, os.path.join(HERE, "site.py"), str(port), self.cert, key],
                                         stdout=subprocess.PIPE, stderr=stderr)
        self._unread = b""
        try:
            self.next_line(b"ready", STARTS, what="the stand-in site to listen on port %d" % port)
        except BaseException as failure:
            end_process(self.proc)
            with open(errors) as f:
                raise RuntimeError("the stand-in site did not start on port %d: %s\n%s" % (port, failure, f.read()))
        self.port = port
        self.origin = "https://127.0.0.1:%d" % port

    def program_vars(self):
        """What the test build needs in its environment to show this site: its certificate, which
        it trusts, and its port."""
        return {"SARVEX_TEST_SITE_CERT": self.cert, "SARVEX_E2E_PORT": str(self.port)}

    def next_load(self, timeout):
        """Waits for the next page load that the site's test page reports (its line "loaded T")."""
        self.next_line(b"loaded", timeout)

    def next_line(self, start, timeout, what=None):
        """Waits for the site's next line that begins with `start` ("bridge": the test page had its
        first answer from the bridge), and gives that line."""
        fd = self.proc.stdout.fileno()
        deadline = time.monotonic() + timeout
        while True:
            line, newline, rest = self._unread.partition(b"\n")
            if newline:
                self._unread = rest
                if line.startswith(start):
                    return line.decode()
                continue
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise TimeoutError("timed out after %g s waiting for %s" % (timeout, what or "%r from the site" % start))
            chunk = os.read(fd, 4096)
            if not chunk:
                raise RuntimeError("the stand-in site stopped")
            self._unread += chunk

    def stop(self):
        end_process(self.proc)


class PlainSite:
    """The same files over plain HTTP on 127.0.0.1: a page that may not call the bridge."""

    def __init__(self):
        port = free_port()
        self.proc = subprocess.Popen([PYTHON, os.path.join(HERE, "site.py"), "--plain", str(port)],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            ready = read_line(self.proc.stdout.fileno(), STARTS, "the plain HTTP site on port %d" % port)
        except BaseException:
            end_process(self.proc)
            raise
        if ready != "ready":
            end_process(self.proc)
            raise RuntimeError("the plain HTTP site did not start on port %d" % port)
        self.origin = "http://127.0.0.1:%d" % port

    def stop(self):
        end_process(self.proc)


class WebDriverError(Exception):
    pass


class Driver:
    """A WebDriver server (WebKitWebDriver unless told otherwise), started with the program's
    environment; one session at a time."""

    def __init__(self, env_vars, server="WebKitWebDriver", log=None):
        self.env_vars = env_vars
        self.server = server
        # The program's own output goes where the driver's goes: `log`, else SARVEX_E2E_LOG if set.
        log = log or os.environ.get("SARVEX_E2E_LOG")
        self.log = open(log, "a") if log else subprocess.DEVNULL
        self.session = None
        self._launch()

    def _launch(self):
        self.port = free_port()
        self.proc = subprocess.Popen([self.server, "--port=%d" % self.port], env=self.env_vars,
                                     stdout=self.log, stderr=self.log)
        self.base = "http://127.0.0.1:%d" % self.port
        try:
            wait_for(self._ready, STARTS, what="%s to answer on port %d" % (self.server, self.port))
        except BaseException:
            end_process(self.proc)
            raise

    def _relaunch(self):
        # The program the stalled driver started goes with it (its children, by process id).
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                children = [int(pid) for pid in f.read().split()]
        except OSError:
            children = []
        self.proc.kill()
        self.proc.wait()
        for pid in children:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        self._launch()

    def _ready(self):
        try:
            self.request("GET", "/status", timeout=1)
            return True
        except (urllib.error.URLError, ConnectionError, WebDriverError):
            return False

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError("%s %s: %s" % (method, path, error.read().decode(errors="replace")[:500]))

    def start(self, binary, args=("--automation",)):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        try:
            value = self.request("POST", "/session", caps, timeout=STARTS)
        except (TimeoutError, urllib.error.URLError):
            # The driver sometimes stalls on a new session right after the previous program exited;
            # a fresh driver process starts it normally.
            self._relaunch()
            value = self.request("POST", "/session", caps, timeout=STARTS)
        self.session = value["sessionId"]

    def cmd(self, method, path, body=None, timeout=30):
        return self.request(method, "/session/%s%s" % (self.session, path), body, timeout)

    def end(self):
        if self.session:
            try:
                self.request("DELETE", "/session/" + self.session, timeout=30)
            finally:
                self.session = None

    def run(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args, timeout=30):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)

    def invoke(self, command, args=None, raw=None):
        """Calls the bridge from the page: {'ok': True, 'value': ...} or {'ok': False, 'error': ...}."""
        script = """
            const [cmd, args, raw, done] = arguments;
            const payload = raw === null ? (args === null ? undefined : args) : new Uint8Array(raw);
            window.__SARVEX__.core.invoke(cmd, payload).then(
                v => done({ok: true, value: v}),
                e => done({ok: false, error: e, type: typeof e}));
        """
        return self.run_async(script, command, args, raw)

    def navigate(self, url):
        self.cmd("POST", "/url", {"url": url}, timeout=60)

    def stop(self):
        try:
            self.end()
        except Exception:
            pass
        end_process(self.proc)  # with the program it started, if the session did not end it


CHROMIUM_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1280,820"]


def start_chromium(driver, profile, script):
    """Starts a session of Debian's Chromium on `driver` (a chromedriver), with its profile in
    `profile`, `script` run in every new document before the page's own scripts (as the host's API
    script is), and the main window's inner size."""
    options = {"binary": "/usr/bin/chromium", "args": CHROMIUM_ARGS + ["--user-data-dir=" + profile]}
    caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": options,
                                             "unhandledPromptBehavior": "ignore"}}}
    driver.session = driver.request("POST", "/session", caps, timeout=60)["sessionId"]
    driver.cmd("POST", "/goog/cdp/execute", {"cmd": "Page.addScriptToEvaluateOnNewDocument", "params": {"source": script}})
    driver.cmd("POST", "/goog/cdp/execute", {"cmd": "Emulation.setDeviceMetricsOverride", "params": {
        "width": 1280, "height": 820, "deviceScaleFactor": 1, "mobile": False}})


def rss_mib(pid):
    """The resident memory of process `pid`, in MiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS for %d" % pid)


def descendants(pid):
    """The ids of every process below `pid`."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                for child in f.read().split():
                    found.append(int(child))
                    found.extend(descendants(int(child)))
    except OSError:
        pass
    return found


def program_pid(driver, program):
    """The UI process of `program`, which `driver` started."""
    name = os.path.basename(program)
    for pid in descendants(driver.proc.pid):
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % pid)) == name:
                return pid
        except OSError:
            pass
    raise RuntimeError("the program's UI process was not found")


class SiteSuite:
    """A test suite's world: a private environment, an X screen, the stand-in site, a WebDriver
    server, and the program, started on the site's page the first time session() is asked for."""

    def __init__(self, program, port, first_display):
        self.program = program
        self.env = Environment()
        parts = []
        try:
            start_parts(parts, lambda: Xvfb(first_display), lambda: Site(self.env, port),
                        lambda: Driver(self.env.env(DISPLAY=parts[0].display, **parts[1].program_vars())))
        except BaseException:
            self.env.remove()
            raise
        self.xvfb, self.site, self.driver = parts
        self.vars = self.driver.env_vars
        self.page = self.site.origin + "/sarvex.php"
        self.temp = self.env.work

    def session(self):
        if not self.driver.session:
            self.driver.start(self.program)
            wait_for(lambda: self.driver.run("return document.readyState") == "complete", STARTS,
                     what="the program's page to load")
        return self.driver

    def ui_pid(self):
        return program_pid(self.driver, self.program)

    def stop(self):
        for part in (self.driver, self.site, self.xvfb):
            try:
                part.stop()
            except Exception:
                pass
        self.env.remove()


def runner_main(suite_class, first_display, add_options=None, make_suite=None, **run_options):
    """The command line every runner of a SiteSuite takes: PROGRAM SITE_PORT, --first-display, the
    test options (add_test_options) and the runner's own (`add_options(parser)`); then the tests of
    `suite_class`, each on a suite that make_suite(options) makes (by default from the program, the
    port and the display). Returns the exit code."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?")
    parser.add_argument("port", nargs="?", type=site_port)
    parser.add_argument("--first-display", type=int, default=first_display)
    if add_options:
        add_options(parser)
    add_test_options(parser)
    options = parser.parse_args()
    if not options.list and not (options.program and options.port):
        parser.error("PROGRAM and PORT are needed")
    options.program = options.program and os.path.abspath(options.program)
    names = sorted(n for n in dir(suite_class) if n.startswith("test_"))
    make = make_suite or (lambda o: suite_class(o.program, o.port, o.first_display))
    return run_tests(options, names, lambda: make(options), **run_options)


# The functions of the Motif window-manager hint (_MOTIF_WM_HINTS), what a window lets its window
# manager do with it: Wine writes the hint from a window's style, GTK to take a function away.
WINDOW_FUNCTIONS = {"resize": 0x2, "move": 0x4, "minimize": 0x8, "maximize": 0x10, "close": 0x20}


def offered_functions(env, window):
    """What the X window `window` lets the window manager offer: every function while it has no
    functions hint."""
    out = subprocess.run(["xprop", "-id", window, "_MOTIF_WM_HINTS"], env=env, capture_output=True, text=True,
                         timeout=20)
    if out.returncode == 0 and out.stdout.strip() in ("_MOTIF_WM_HINTS:  not found.",
                                                      "_MOTIF_WM_HINTS:  no such atom on any window."):
        return set(WINDOW_FUNCTIONS)
    hint = out.stdout.partition(" = ")[2]
    check(out.returncode == 0 and hint, "the window's hint: %r %r" % (out.stdout, out.stderr))
    flags, functions = (int(value, 0) for value in hint.split(",")[:2])
    if not flags & 0x1:  # the hint says nothing of the functions
        return set(WINDOW_FUNCTIONS)
    named = {name for name, bit in WINDOW_FUNCTIONS.items() if functions & bit}
    return set(WINDOW_FUNCTIONS) - named if functions & 0x1 else named  # 0x1: all but those named


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def equal(actual, expected, what):
    if actual != expected:
        raise AssertionError("%s: expected %r, got %r" % (what, expected, actual))


def holds_for(predicate, seconds, what, step=0.1):
    """Checks that `predicate` stays true for `seconds`, failing as soon as it is not: for what must
    not happen and has no event of its own to wait for."""
    deadline = time.monotonic() + seconds
    while True:
        if not predicate():
            raise AssertionError("no longer true: " + what)
        if time.monotonic() >= deadline:
            return
        time.sleep(step)


def add_test_options(parser):
    """The options every runner shares: -k TEXT (the tests whose name holds TEXT, by hand), --test
    NAME (that one test: what CTest runs for each entry) and --list (the tests' names, one a line,
    read by CMake when it registers them)."""
    parser.add_argument("-k", default="", metavar="TEXT", help="run only the tests whose name contains TEXT")
    parser.add_argument("--test", action="append", default=[], metavar="NAME",
                        help="run the test of this exact name (may be repeated)")
    parser.add_argument("--list", action="store_true", help="print the names of the tests and exit")


def run_tests(options, names, make_suite, shared=False, report=None):
    """Runs the tests `names` of the suites make_suite() makes, as chosen by add_test_options'
    options: each test on a suite of its own (its own Xvfb, site, driver and program), made for it
    and stopped after it whatever happens, unless `shared`: then one suite runs them all in order,
    for a suite whose tests build on each other. Prints "PASS name (time)" or "FAIL name (time)"
    with the traceback, and "N passed, N failed"; `report(suite)` prints figures after the last
    test of a shared suite. Returns the exit code: 1 when a test failed or none was chosen."""
    if options.list:
        print("\n".join(names))
        return 0
    unknown = [name for name in options.test if name not in names]
    chosen = [name for name in names if options.k in name and (not options.test or name in options.test)]
    if unknown or not chosen:
        print("no such test: %s" % (", ".join(unknown) or options.k), file=sys.stderr)
        return 1
    # CTest ends a test that overruns its time with SIGTERM: the suite is stopped all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    passed = failed = 0
    suite = None
    try:
        for name in chosen:
            start = time.monotonic()
            try:
                if suite is None:
                    suite = make_suite()
                getattr(suite, name)()
                passed += 1
                print("PASS %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s (%.1f s)\n%s" % (name, time.monotonic() - start, traceback.format_exc()), flush=True)
            if not shared and suite is not None:
                suite.stop()
                suite = None
        if report and suite is not None:
            report(suite)
    finally:
        if suite is not None:
            suite.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def plant_journal_entry(journal, target, old, identity=(0, 0, 0), made_at=None):
    """An entry of the program's write journal as a save killed midway leaves it in `journal`: the
    file `target` (its identity as the program reads it: device and inode; volume serial and file
    ID) and a copy of its old content `old` (bytes). Gives the entry's two files."""
    os.makedirs(journal, mode=0o700, exist_ok=True)
    path = target.encode("utf-8")
    stem = os.path.join(journal, "w-%016x-%016x-%016x-%016x" % (*identity, random.getrandbits(64)))
    with open(stem + ".old", "wb") as f:
        f.write(old)
    with open(stem + ".meta", "wb") as f:
        f.write(struct.pack("<8s3QQqQ", b"SarvexJ3", *identity, len(old),
                            int(time.time() if made_at is None else made_at), len(path)) + path)
    return stem + ".meta", stem + ".old"


def expect_set_aside(folder, name, old, left):
    """What the program's start does with a killed save's entry, in the background: the old content
    `old` set aside beside the file `name` of `folder`, once, and the file left holding `left`."""
    stem, extension = os.path.splitext(name)
    aside = os.path.join(folder, "%s (contenu précédent)%s" % (stem, extension))
    wait_for(lambda: os.path.exists(aside), 60, what="the old content set aside beside the file")
    with open(aside, "rb") as f:
        equal(f.read(), old, "the old content set aside")
    with open(os.path.join(folder, name), "rb") as f:
        equal(f.read(), left, "the file as the kill left it")
    equal([n for n in os.listdir(folder) if n.startswith(stem + " (contenu")], [os.path.basename(aside)],
          "the copies beside the file")

