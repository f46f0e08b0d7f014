#!/usr/bin/python3
"""Benchmarks of the webview host, run by hand (not in CI); every figure is printed as a ratio
against a baseline measured in the same run.

    bench/webhost_bench.py BUILD_DIR [--rounds N]

1. Start-up to the page's load event, and the UI process's RSS then: velkrand_sarvex_e2e against
   WebKitGTK's MiniBrowser loading the same page of the stand-in site.
2. 2,000 sequential small invokes against 2,000 bare fetches to the same ipc scheme.
3. A 64 MiB reply (read_text_file) and a 64 MiB argument (write_text_file) against the same bytes
   moved without a command.
"""
import argparse
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Driver, Environment, Site, Xvfb  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


_site_lines = None


def wait_loaded(site, timeout=30):
    """Waits, with a limit, for the site to report a page load: a browser that dies at start must
    not hang the benchmark. The site's output is read by a thread into a queue."""
    global _site_lines
    if _site_lines is None:
        _site_lines = queue.Queue()
        threading.Thread(target=lambda: [_site_lines.put(line) for line in site.proc.stdout], daemon=True).start()
    deadline = time.monotonic() + timeout
    while True:
        try:
            line = _site_lines.get(timeout=max(0.01, deadline - time.monotonic()))
        except queue.Empty:
            raise TimeoutError("the page did not load")
        if line.startswith("loaded"):
            return


def start_once(command, env, site):
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_loaded(site)
        elapsed = time.monotonic() - start
        time.sleep(0.3)
        return elapsed, rss_mib(proc.pid)
    finally:
        proc.terminate()
        proc.wait(10)


def startup(build, env, site, rounds):
    ours = [os.path.join(build, "velkrand_sarvex_e2e")]
    theirs = [MINIBROWSER, "--ignore-tls-errors", site.origin + "/sarvex.php"]
    times = {"ours": [], "mini": []}
    rss = {"ours": [], "mini": []}
    for _ in range(rounds):  # alternate, so both see the same machine load
        for name, command in (("ours", ours), ("mini", theirs)):
            t, r = start_once(command, env, site)
            times[name].append(t)
            rss[name].append(r)
    t_ours, t_mini = statistics.median(times["ours"]), statistics.median(times["mini"])
    r_ours, r_mini = statistics.median(rss["ours"]), statistics.median(rss["mini"])
    print("start-up to load: velkrand_sarvex %.3f s, MiniBrowser %.3f s, ratio %.2fx (goal <= 1.0x)"
          % (t_ours, t_mini, t_ours / t_mini))
    print("UI process RSS: velkrand_sarvex %.1f MiB, MiniBrowser %.1f MiB, difference %+.1f MiB (goal <= +10 MB)"
          % (r_ours, r_mini, r_ours - r_mini))


SMALL = """
const [path, n, done] = arguments;
const invoke = window.__SARVEX__.core.invoke;
(async () => {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await invoke('read_text_file', {path});
  const t1 = performance.now();
  for (let i = 0; i < n; i++) await fetch('ipc://localhost/read_text_file', {method: 'POST', body: '{}'}).catch(() => 0);
  const t2 = performance.now();
  for (let i = 0; i < n; i++) await fetch('/sarvex.php', {cache: 'no-store'}).then(r => r.text());
  const t3 = performance.now();
  done([t1 - t0, t2 - t1, t3 - t2]);
})();
"""

LARGE = """
const [path, size, done] = arguments;
const invoke = window.__SARVEX__.core.invoke;
(async () => {
  const text = 'x'.repeat(size);
  const bytes = new Uint8Array(size).fill(120);
  const t0 = performance.now();
  await invoke('write_text_file', {path, content: text});
  const t1 = performance.now();
  const back = await invoke('read_text_file', {path});
  const t2 = performance.now();
  // The same bytes over the same scheme, no command run on them: an admitted built-in that ignores
  // its arguments (a command the access rules refuse would not have its body read at all).
  await invoke('app.name', bytes);
  const t3 = performance.now();
  // The same bytes in the other direction over the stand-in site (the engine's plain loader).
  const fetched = await fetch('/bytes/' + size, {cache: 'no-store'}).then(r => r.text());
  const t4 = performance.now();
  done([t1 - t0, t2 - t1, t3 - t2, t4 - t3, back.length, fetched.length]);
})();
"""


def transport(build, env_vars, work):
    driver = Driver(env_vars)
    try:
        driver.start(os.path.join(build, "velkrand_sarvex_e2e"))
        driver.cmd("POST", "/timeouts", {"script": 600000})
        time.sleep(1)
        small = os.path.join(work, "small.txt")
        with open(small, "w") as f:
            f.write("| a | b |\n")
        invoke_ms, bare_ms, page_ms = driver.run_async(SMALL, small, 2000, timeout=300)
        print("2,000 sequential invokes: %.0f per s; bare ipc fetches: %.0f per s; ratio (time) %.2fx (goal <= 1.3x)"
              % (2000e3 / invoke_ms, 2000e3 / bare_ms, invoke_ms / bare_ms))
        print("   (bare fetches of a page of the https site for scale: %.0f per s)" % (2000e3 / page_ms))
        size = 64 << 20
        arg_ms, reply_ms, bytes_ms, site_ms, back, fetched = driver.run_async(
            LARGE, os.path.join(work, "large.txt"), size, timeout=300)
        assert back == size and fetched == size, (back, fetched)
        print("64 MiB argument (write_text_file): %.0f ms; same bytes without a command: %.0f ms; ratio %.2fx "
              "(goal <= 1.2x)" % (arg_ms, bytes_ms, arg_ms / bytes_ms))
        print("64 MiB reply (read_text_file): %.0f ms; same bytes from the https site: %.0f ms; ratio %.2fx "
              "(goal <= 1.2x); %.0f ms per MiB" % (reply_ms, site_ms, reply_ms / site_ms, reply_ms / 64))
    finally:
        driver.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--first-display", type=int, default=41)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    port = int([line.split("=")[1] for line in open(os.path.join(build, "CMakeCache.txt"))
                if line.startswith("SARVEX_E2E_PORT:")][0])
    env = Environment()
    xvfb = Xvfb(options.first_display)
    site = Site(env, port)
    env_vars = env.env(DISPLAY=xvfb.display, SARVEX_TEST_SITE_CERT=site.cert)
    try:
        startup(build, env_vars, site, options.rounds)
        transport(build, env_vars, env.work)
    finally:
        site.stop()
        xvfb.stop()
        env.remove()


if __name__ == "__main__":
    main()
