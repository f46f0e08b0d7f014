#!/usr/bin/python3
"""The stand-in site's editor on a 60,000-row CSV file (2.3 MB), run by hand (not in CI):

    bench/editor_bench.py [BUILD_DIR] [--rounds N]

Prints, for Chromium with the stand-in host and (given BUILD_DIR) the real program, the time from
the drop to the table shown, to its last row shown after a jump to the end, and to the file saved
after a one-cell edit; against the baseline of the same file read and written by the page through
the two commands alone, which is what the host's transfer costs.
"""
import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from editor_e2e import BIG_ROWS, ChromiumSuite, ProgramSuite, big_table  # noqa: E402
from harness import wait_for  # noqa: E402


def timed(suite, name, text, last_row):
    """Seconds to open, to show the last row, and to save the file `name` holding `text`."""
    path = suite.put(name, text)
    start = time.monotonic()
    suite.open(path, timeout=300)
    opened = time.monotonic() - start
    start = time.monotonic()
    suite.d.run("const s = document.getElementById('sheet'); s.scrollTop = s.scrollHeight;")
    wait_for(lambda: suite.cell(last_row, 0) is not None, 60, step=0.01, what="the last row")
    scrolled = time.monotonic() - start
    suite.type_into(last_row, 0, "x")
    start = time.monotonic()
    suite.save(path)
    return opened, scrolled, time.monotonic() - start


def transfer(suite, name, text):
    """Seconds to read and to write `text` through the commands alone, from the page."""
    path = suite.put(name, text)
    return suite.d.run_async("""
        const [path, done] = arguments, core = __SARVEX__.core;
        const t0 = performance.now();
        core.invoke('read_text_file', {path}).then((text) => {
            const t1 = performance.now();
            return core.invoke('write_text_file', {path, content: text}).then(() => done([t1 - t0, performance.now() - t1].map((ms) => ms / 1000)));
        }, (e) => done(String(e)));""", path, timeout=300)


def run(label, suite, rounds):
    text = big_table()
    try:
        editor = [timed(suite, "%d-grand.csv" % n, text, BIG_ROWS) for n in range(rounds)]
        alone = [transfer(suite, "%d-seul.csv" % n, text) for n in range(rounds)]
        opened, scrolled, saved = (statistics.median(t[i] for t in editor) for i in range(3))
        read, written = (statistics.median(t[i] for t in alone) for i in range(2))
        ratio = lambda editor_s, alone_s: " x%.1f" % (editor_s / alone_s) if alone_s >= 0.01 else ""
        print("%-9s %d rows (%.1f MB): open %.2f s (read alone %.2f s%s), last row %.3f s, save %.2f s "
              "(write alone %.2f s%s)" % (label, BIG_ROWS, len(text.encode()) / 1e6, opened, read, ratio(opened, read),
                                          scrolled, saved, written, ratio(saved, written)), flush=True)
    finally:
        suite.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    run("chromium", ChromiumSuite(), options.rounds)
    if options.build:
        build = os.path.abspath(options.build)
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            port = int(next(line for line in f if line.startswith("SARVEX_E2E_PORT:")).split("=")[1])
        run("program", ProgramSuite(os.path.join(build, "velkrand_sarvex_e2e"), port, 141), options.rounds)


if __name__ == "__main__":
    main()
