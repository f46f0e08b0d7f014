#!/usr/bin/python3
"""Benchmarks of the webview host, run by hand (not in CI); every figure is printed as a ratio
against a baseline measured in the same run.

    bench/webhost_bench.py BUILD_DIR [--rounds N] [--transport-only]

1. Start-up to the page's load event, and the UI process's RSS then: velkrand_sarvex_e2e against
   WebKitGTK's MiniBrowser loading the same page of the stand-in site.
2. 2,000 sequential small invokes (dir_exists) over the bridge against the same over the ipc
   scheme that test builds keep as the baseline.
3. A 64 MiB argument (write_text_file) and a 64 MiB reply (read_text_file) over both, and the UI
   process's memory one second after each call over the bridge; and each against the page's own
   floor for the same text (TextEncoder.encode, a fatal TextDecoder's decode). Twice: with ASCII
   text, and with text of 1-, 2- and 3-byte characters, which no shortcut for ASCII helps.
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
from harness import Driver, Environment, Site, Xvfb, free_port, program_pid, rss_mib  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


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


# Both transports in one page: the bridge (the web-process extension's messages) and the ipc
# scheme that test builds keep as the baseline. Rounds alternate, so both see the same load.
SMALL = """
const [path, n, done] = arguments;
const bridge = window.__SARVEX__.core.invoke, scheme = window.__SARVEX_SCHEME__.invoke;
(async () => {
  const time = async invoke => {
    const t0 = performance.now();
    for (let i = 0; i < n; i++) if ((await invoke('dir_exists', {path})) !== true) throw 'dir_exists';
    return performance.now() - t0;
  };
  done([await time(bridge), await time(scheme)]);
})().catch(e => done(String(e)));
"""

LARGE = """
const [path, size, which, unit, done] = arguments;
const invoke = which === 'bridge' ? window.__SARVEX__.core.invoke : window.__SARVEX_SCHEME__.invoke;
(async () => {
  const text = unit.repeat(Math.floor(size / new TextEncoder().encode(unit).length));
  const t0 = performance.now();
  await invoke('write_text_file', {path, content: text});
  const t1 = performance.now();
  const back = await invoke('read_text_file', {path});
  const t2 = performance.now();
  // The page's own floor for the same text: encoding it, and a fatal decode of its bytes.
  const bytes = new TextEncoder().encode(text);
  const t3 = performance.now();
  const decoded = new TextDecoder('utf-8', {fatal: true}).decode(bytes);
  const t4 = performance.now();
  done([t1 - t0, t2 - t1, back === text && decoded === text, t3 - t2, t4 - t3]);
})().catch(e => done(String(e)));
"""


def transport(build, env_vars, work, rounds):
    driver = Driver(env_vars)
    try:
        driver.start(os.path.join(build, "velkrand_sarvex_e2e"))
        driver.cmd("POST", "/timeouts", {"script": 600000})
        time.sleep(1)
        pid = program_pid(driver, os.path.join(build, "velkrand_sarvex_e2e"))
        small_calls(driver, work, rounds)
        for label, unit in (("ASCII text", "x"), ("text of 1-, 2- and 3-byte characters", "xé€")):
            large_calls(driver, pid, work, rounds, label, unit)
    finally:
        driver.stop()


def small_calls(driver, work, rounds):
    n = 2000
    rates = {"bridge": [], "scheme": []}
    for _ in range(rounds):
        times = driver.run_async(SMALL, work, n, timeout=300)
        assert isinstance(times, list), times
        bridge_ms, scheme_ms = times
        rates["bridge"].append(n * 1e3 / bridge_ms)
        rates["scheme"].append(n * 1e3 / scheme_ms)
    bridge, scheme = statistics.median(rates["bridge"]), statistics.median(rates["scheme"])
    print("%d sequential dir_exists invokes: bridge %.0f per s, ipc scheme %.0f per s, ratio %.2fx (goal >= 3x)"
          % (n, bridge, scheme, bridge / scheme))


def large_calls(driver, pid, work, rounds, label, unit):
    print("64 MiB of %s:" % label)
    size = 64 << 20
    path = os.path.join(work, "large.txt")
    times = {"bridge": ([], []), "scheme": ([], [])}
    floor = ([], [])  # the page's encode and decode, measured after each bridge round trip
    start_rss = rss_mib(pid)
    settled = []
    for _ in range(rounds):
        for which in ("bridge", "scheme"):
            times_ms = driver.run_async(LARGE, path, size, which, unit, timeout=300)
            assert isinstance(times_ms, list), times_ms
            write_ms, read_ms, same, encode_ms, decode_ms = times_ms
            assert same is True, same
            times[which][0].append(write_ms)
            times[which][1].append(read_ms)
            if which == "bridge":
                floor[0].append(encode_ms)
                floor[1].append(decode_ms)
                time.sleep(1)
                settled.append(rss_mib(pid))
    for label, index, goal in (("write_text_file, 64 MiB argument", 0, 0.15),
                               ("read_text_file, 64 MiB reply", 1, 0.1)):
        ours, base = statistics.median(times["bridge"][index]), statistics.median(times["scheme"][index])
        print("  %s: bridge %.0f ms, ipc scheme %.0f ms, ratio %.3fx (goal <= %.2gx)" % (label, ours, base, ours / base, goal))
    for label, index, what, goal in (("64 MiB argument", 0, "TextEncoder.encode", 1.3),
                                     ("64 MiB reply", 1, "fatal TextDecoder.decode", 1.5)):
        ours, page = statistics.median(times["bridge"][index]), statistics.median(floor[index])
        print("  %s against the page's own %s: %.0f ms against %.0f ms, ratio %.2fx (goal <= %.1fx)"
              % (label, what, ours, page, ours / page, goal))
    print("  UI process RSS: %.1f MiB before the 64 MiB calls, %.1f MiB (median) one second after each bridge "
          "round trip, difference %+.1f MiB" % (start_rss, statistics.median(settled),
                                                statistics.median(settled) - start_rss))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--first-display", type=int, default=41)
    parser.add_argument("--transport-only", action="store_true", help="skip the start-up comparison")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    port = free_port()  # handed to the program with the site's certificate (program_vars)
    env = Environment()
    xvfb = Xvfb(options.first_display)
    site = Site(env, port)
    env_vars = env.env(DISPLAY=xvfb.display, **site.program_vars())
    try:
        if not options.transport_only:
            startup(build, env_vars, site, options.rounds)
        transport(build, env_vars, env.work, options.rounds)
    finally:
        site.stop()
        xvfb.stop()
        env.remove()


if __name__ == "__main__":
    main()
