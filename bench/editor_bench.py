#!/usr/bin/python3
"""The stand-in site's editor on a 60,000-row CSV file (2.3 MB), run by hand (not in CI):

    bench/editor_bench.py [BUILD_DIR] [--rounds N]

Prints, for Chromium with the stand-in host and (given BUILD_DIR) the real program, the time from
the drop to the table shown, to its last row shown after a jump to the end, and to the file saved;
the baseline is the same file's bytes in 5 rows, whose times are the transfer and page overhead
alone.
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


def run(label, suite, rounds):
    big = big_table()
    # The same bytes in 5 rows: one long cell each.
    few = "".join('"%s"\r\n' % part.replace('"', '""').replace("\r\n", " ")
                  for part in (big[i * len(big) // 5:(i + 1) * len(big) // 5] for i in range(5)))
    try:
        for what, name, text, last in (("60,000 rows", "grand.csv", big, BIG_ROWS), ("5 rows", "peu.csv", few, 4)):
            times = [timed(suite, "%d-%s" % (n, name), text, last) for n in range(rounds)]
            medians = [statistics.median(t[i] for t in times) for i in range(3)]
            print("%-9s %-12s (%.1f MB): open %.2f s, last row %.3f s, save %.2f s" %
                  (label, what, len(text.encode()) / 1e6, *medians), flush=True)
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
