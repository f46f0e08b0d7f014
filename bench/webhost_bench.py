#!/usr/bin/python3
"""Benchmarks of the webview host, run by hand (not in CI); every figure is printed as a ratio
against a baseline measured in the same run, each goal with whether it is met.

    bench/webhost_bench.py BUILD_DIR [--rounds N] [--transport-only]

1. Start-up to the site page's first paint, and the UI process's RSS then: velkrand_sarvex_e2e
   against WebKitGTK's MiniBrowser showing the same page of the stand-in site. The page reports
   when its navigation started, which splits the time into the program's own start (toolkit, host
   context, web process, window) and the page's (its load and first paint).
2. 2,000 sequential small invokes (dir_exists) over the bridge against the same over the ipc
   scheme that test builds keep as the baseline; and, in each round, what the route alone allows
   (route_bench: a call's and a reply's bytes with no bridge work, over the engine's user messages
   the bridge takes and over a socket pair of the program's own), from which the bridge's own time
   per call and its rate over such a pair are estimated.
3. A 64 MiB argument (write_text_file) and a 64 MiB reply (read_text_file) over both, and the UI
   process's memory one second after each call over the bridge; and each against the page's own
   floor for the same text (TextEncoder.encode, a fatal TextDecoder's decode). Twice: with ASCII
   text, and with text of 1-, 2- and 3-byte characters, which no shortcut for ASCII helps.

Ratios are the median of the rounds' own ratios (each round measures both sides back to back, so
that both see the same machine load); the range over the rounds follows in brackets.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Driver, Environment, Site, Xvfb, free_port, program_pid, rss_mib  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def goal(label, ratios, op, limit):
    """One goal's line: the median ratio over the rounds, their range, the goal, met or not."""
    ratio = statistics.median(ratios)
    met = ratio <= limit if op == "<=" else ratio >= limit
    spread = " [%.2f-%.2fx]" % (min(ratios), max(ratios)) if len(ratios) > 1 else ""
    print("  %s: ratio %.2fx%s (goal %s %sx) %s" % (label, ratio, spread, op, limit, "met" if met else "NOT MET"),
          flush=True)


def start_once(command, env, site):
    """Seconds from the start to the navigation's start and to the first paint, and the UI
    process's RSS once painted."""
    start = time.time()  # the page reports its times against the epoch
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # A browser that dies at start must not hang the benchmark; a late report of an earlier
        # run is not this one's.
        while True:
            _, _, navigation_ms, paint_ms = site.next_line(b"painted", 60, "the page's first paint").split()
            navigation = float(navigation_ms) / 1000 - start
            if navigation >= 0:
                break
        painted = navigation + float(paint_ms) / 1000
        time.sleep(0.3)
        return navigation, painted, rss_mib(proc.pid)
    finally:
        proc.terminate()
        proc.wait(10)


def startup(build, env, site, rounds):
    ours = [os.path.join(build, "velkrand_sarvex_e2e")]
    theirs = [MINIBROWSER, "--ignore-tls-errors", site.origin + "/sarvex.php"]
    runs = {"ours": [], "mini": []}
    for _ in range(rounds):  # alternate, so both see the same machine load
        for name, command in (("ours", ours), ("mini", theirs)):
            runs[name].append(start_once(command, env, site))
    median = lambda name, i: statistics.median(run[i] for run in runs[name])
    print("start-up to first paint: velkrand_sarvex %.3f s (navigation started at %.3f s), MiniBrowser %.3f s "
          "(at %.3f s)" % (median("ours", 1), median("ours", 0), median("mini", 1), median("mini", 0)))
    goal("start-up to first paint against MiniBrowser", [o[1] / m[1] for o, m in zip(runs["ours"], runs["mini"])],
         "<=", 0.85)
    r_ours, r_mini = median("ours", 2), median("mini", 2)
    print("  UI process RSS: velkrand_sarvex %.1f MiB, MiniBrowser %.1f MiB, difference %+.1f MiB (goal <= +10 MB) %s"
          % (r_ours, r_mini, r_ours - r_mini, "met" if (r_ours - r_mini) * 1.048576 <= 10 else "NOT MET"))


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
        small_calls(build, env_vars, driver, work, rounds)
        for label, unit in (("ASCII text", "x"), ("text of 1-, 2- and 3-byte characters", "xé€")):
            large_calls(driver, pid, work, rounds, label, unit)
    finally:
        driver.stop()


def route_rates(build, env_vars, n):
    """One round of route_bench: round trips per second awaited by a page, over the engine's user
    messages and over a socket pair."""
    out = subprocess.run([os.path.join(build, "route_bench"), "--calls", str(n), "--rounds", "1"], env=env_vars,
                         capture_output=True, text=True, timeout=300).stdout
    found = re.search(r"awaited by the page: engine's user messages (\d+) per s .*socket pair (\d+) per s", out)
    assert found, out
    return float(found.group(1)), float(found.group(2))


def small_calls(build, env_vars, driver, work, rounds):
    n = 2000
    rates = {"bridge": [], "scheme": [], "engine": [], "socket": []}
    for _ in range(rounds):
        # The route is measured just before and just after the calls, and the two averaged (in time
        # per trip), so that a load that changes over the round weighs on both sides alike.
        before = route_rates(build, env_vars, n)
        times = driver.run_async(SMALL, work, n, timeout=300)
        after = route_rates(build, env_vars, n)
        assert isinstance(times, list), times
        bridge_ms, scheme_ms = times
        rates["bridge"].append(n * 1e3 / bridge_ms)
        rates["scheme"].append(n * 1e3 / scheme_ms)
        for name, first, second in zip(("engine", "socket"), before, after):
            rates[name].append(2 / (1 / first + 1 / second))
    median = lambda name: statistics.median(rates[name])
    print("%d sequential dir_exists invokes: bridge %.0f per s, ipc scheme %.0f per s" % (n, median("bridge"), median("scheme")))
    goal("small calls, bridge against the ipc scheme", [b / s for b, s in zip(rates["bridge"], rates["scheme"])],
         ">=", 3)
    rounds_of = list(zip(rates["bridge"], rates["scheme"], rates["engine"], rates["socket"]))
    # The bridge's own time per call: what it takes beyond the bare round trip of the same bytes.
    own_us = [1e6 / b - 1e6 / e for b, _, e, _ in rounds_of]
    over_socket = [1 / (1 / b - 1 / e + 1 / k) for b, _, e, k in rounds_of]
    spread = lambda values: "[%.2f-%.2fx]" % (min(values), max(values))
    print("  the route alone, the same bytes awaited by a page (route_bench): the engine's user messages %.0f per s, "
          "a socket pair %.0f per s" % (median("engine"), median("socket")))
    for label, values in (("the engine's route alone against the ipc scheme, the most any bridge on it can reach",
                           [e / s for _, s, e, _ in rounds_of]),
                          ("bridge against the engine's route alone", [b / e for b, _, e, _ in rounds_of]),
                          ("a socket pair against the engine's route", [k / e for _, _, e, k in rounds_of]),
                          ("the bridge over a socket pair (estimated) against the ipc scheme",
                           [o / s for o, (_, s, _, _) in zip(over_socket, rounds_of)])):
        print("  %s: ratio %.2fx %s" % (label, statistics.median(values), spread(values)))
    print("  the bridge's own time per call, beyond the engine's round trip: %.0f us (median); the bridge over a socket "
          "pair, estimated: %.0f per s" % (statistics.median(own_us), statistics.median(over_socket)), flush=True)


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
    median = statistics.median
    for what, index in (("argument", 0), ("reply", 1)):
        print("  64 MiB %s: bridge %.0f ms, ipc scheme %.0f ms, the page's own %s %.0f ms"
              % (what, median(times["bridge"][index]), median(times["scheme"][index]),
                 ("TextEncoder.encode", "fatal TextDecoder.decode")[index], median(floor[index])))
    for what, index, limit in (("write_text_file, 64 MiB argument", 0, 0.15), ("read_text_file, 64 MiB reply", 1, 0.1)):
        goal(what + ", bridge against the ipc scheme",
             [b / s for b, s in zip(times["bridge"][index], times["scheme"][index])], "<=", limit)
    for what, index, limit in (("64 MiB argument against the page's own TextEncoder.encode", 0, 1.3),
                               ("64 MiB reply against the page's own fatal TextDecoder.decode", 1, 1.5)):
        goal(what, [b / p for b, p in zip(times["bridge"][index], floor[index])], "<=", limit)
    difference = median(settled) - start_rss
    print("  UI process RSS: %.1f MiB before the 64 MiB calls, %.1f MiB (median) one second after each bridge "
          "round trip, difference %+.1f MiB (goal: back where it started, within +2 MiB) %s"
          % (start_rss, median(settled), difference, "met" if difference <= 2 else "NOT MET"), flush=True)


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
        with open("/proc/loadavg") as f:
            print("load average at the start: %s" % " ".join(f.read().split()[:3]))
        if not options.transport_only:
            startup(build, env_vars, site, options.rounds)
        transport(build, env_vars, env.work, options.rounds)
    finally:
        site.stop()
        xvfb.stop()
        env.remove()


if __name__ == "__main__":
    main()
