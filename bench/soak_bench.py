#!/usr/bin/python3
"""Soak benchmark, run by hand (not in CI): 100,000 calls through the real transport in the real
program, the UI process's memory sampled between chunks of calls.

    bench/soak_bench.py BUILD_DIR [--calls N] [--chunk N]

BUILD_DIR is a release build (cmake --preset release && cmake --build --preset release). The calls
are made one after another by the page, a mix of what a page does: a small file read, a folder
test, an argument error and a refused name. Prints the calls per second of the first and the last
chunk, and the slope of the UI process's RSS over the calls after warm-up (the first fifth), which
must be flat: a leak of even a few bytes per call shows as a steady rise.
"""
import argparse
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Driver, Environment, Site, Xvfb, free_port, program_pid, rss_mib, wait_for  # noqa: E402

CHUNK = """
const [file, folder, n, done] = arguments;
const invoke = window.__SARVEX__.core.invoke;
(async () => {
  let wrong = 0;
  const t0 = performance.now();
  for (let i = 0; i < n; i++) {
    switch (i % 4) {
      case 0: if (await invoke('read_text_file', {path: file}) !== '| a | b |\\n') wrong++; break;
      case 1: if (await invoke('dir_exists', {path: folder}) !== true) wrong++; break;
      case 2: await invoke('read_text_file', {}).then(() => wrong++, () => 0); break;
      default: await invoke('save_file', {}).then(() => wrong++, () => 0);
    }
  }
  done({ms: performance.now() - t0, wrong});
})();
"""


def slope(points):
    """Least-squares slope of y over x."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--calls", type=int, default=100000)
    parser.add_argument("--chunk", type=int, default=5000)
    parser.add_argument("--first-display", type=int, default=71)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    port = free_port()  # handed to the program with the site's certificate (program_vars)
    program = os.path.join(build, "velkrand_sarvex_e2e")
    env = Environment()
    xvfb = Xvfb(options.first_display)
    site = Site(env, port)
    driver = Driver(env.env(DISPLAY=xvfb.display, **site.program_vars()))
    try:
        driver.start(program)
        driver.cmd("POST", "/timeouts", {"script": 3600000})
        wait_for(lambda: driver.run("return document.readyState") == "complete", 20, what="page load")
        pid = program_pid(driver, program)
        small = os.path.join(env.work, "small.md")
        with open(small, "w") as f:
            f.write("| a | b |\n")
        samples = [(0, rss_mib(pid) * 1024)]
        rates = []
        done = 0
        print("calls     RSS (MiB)  calls/s")
        while done < options.calls:
            n = min(options.chunk, options.calls - done)
            result = driver.run_async(CHUNK, small, env.work, n, timeout=3600)
            if result["wrong"]:
                raise AssertionError("%d calls answered wrongly" % result["wrong"])
            done += n
            rates.append(n * 1000 / result["ms"])
            samples.append((done, rss_mib(pid) * 1024))
            print("%7d  %9.1f  %7.0f" % (done, samples[-1][1] / 1024, rates[-1]), flush=True)
        warm = [(x, y) for x, y in samples if x >= options.calls // 5]
        per_call = slope(warm) * 1024  # bytes per call
        print("RSS slope after warm-up (%d calls on): %+.3f bytes per call, %+.1f KiB per 10,000 calls"
              % (options.calls // 5, per_call, per_call * 10000 / 1024))
        print("RSS: %.1f MiB at the start, %.1f MiB after warm-up, %.1f MiB at the end"
              % (samples[0][1] / 1024, warm[0][1] / 1024, samples[-1][1] / 1024))
        print("calls per second: %.0f in the first chunk, %.0f in the last (ratio %.2f)"
              % (rates[0], rates[-1], rates[-1] / rates[0]))
    finally:
        driver.stop()
        site.stop()
        xvfb.stop()
        env.remove()


if __name__ == "__main__":
    main()
