#!/usr/bin/python3
"""The stand-in site's editor on a 60,000-row CSV file (2.3 MB), run by hand (not in CI):

    bench/editor_bench.py [BUILD_DIR] [--rounds N]

Prints, for Chromium with the stand-in host and (given BUILD_DIR) the real program, the time from
the drop to the table shown, to its last row shown after a jump to the end, and to the file saved
after a one-cell edit (open and save timed in the page); beside them, what they are made of: the
same file read and written by the page through the two commands alone (the host's transfer), and
the page's own reading of the text (its table model's scan) without the host. Then the program's
open and save against Chromium's, each goal with whether it is met.
"""
import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from editor_e2e import BIG_ROWS, ChromiumSuite, ProgramSuite, big_table  # noqa: E402
from harness import check, wait_for  # noqa: E402


# Times measured in the page, from the drop (or the click) to the status line that says it is done:
# the polling of a WebDriver client would add its own latency, which differs between the drivers.
# Each is the mean of several, one after the other with a pause between them, since this engine's
# clock counts whole milliseconds.
WAIT_STATUS = """
  const status = document.getElementById('status');
  const when = (prefix) => new Promise((resolve) => {
    const seen = () => status.textContent.startsWith(prefix) && (observer.disconnect(), resolve(performance.now()));
    const observer = new MutationObserver(seen);
    observer.observe(status, {childList: true, characterData: true, subtree: true});
    seen();
  });
"""
IN_A_ROW = 5


def timed(suite, round_number, text, last_row):
    """Seconds to open, to show the last row, and to save a file holding `text`."""
    names = ["%d-%d-grand.csv" % (round_number, n) for n in range(IN_A_ROW)]
    paths = [suite.put(name, text) for name in names]
    opened = suite.d.run_async(WAIT_STATUS + """
        const [paths, names, done] = arguments;
        (async () => {
          let total = 0;
          for (let i = 0; i < paths.length; i++) {
            await new Promise((resolve) => setTimeout(resolve, 100));
            const start = performance.now();
            __SARVEX__.event.emit('drag-drop', {paths: [paths[i]]});
            total += await when('Ouvert : ' + names[i]) - start;
          }
          done(total / paths.length / 1000);
        })();""", paths, names, timeout=300)
    start = time.monotonic()
    suite.d.run("const s = document.getElementById('sheet'); s.scrollTop = s.scrollHeight;")
    wait_for(lambda: suite.cell(last_row, 0) is not None, 60, step=0.01, what="the last row")
    scrolled = time.monotonic() - start
    path = paths[-1]
    suite.mark(path)
    # Each save after an edit of one cell, made as typing in it does.
    saved = suite.d.run_async(WAIT_STATUS + """
        const [path, row, count, done] = arguments;
        (async () => {
          let total = 0;
          for (let i = 0; i < count; i++) {
            await new Promise((resolve) => setTimeout(resolve, 100));
            const cell = document.querySelector('#grid [data-row="' + row + '"][data-column="0"]');
            cell.value = 'x' + i;
            cell.dispatchEvent(new Event('input', {bubbles: true}));
            const start = performance.now();
            document.getElementById('save').click();
            total += await when('Enregistré : ' + path) - start;
          }
          done(total / count / 1000);
        })();""", path, last_row, IN_A_ROW, timeout=300)
    check(suite.saved(path), "nothing was written to " + path)
    return opened, scrolled, saved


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


def scan_alone(suite, text):
    """Seconds the page's own reading of `text` takes (its table model's scan), without the host."""
    return suite.d.run_async("""
        const [text, done] = arguments;
        const start = performance.now();
        SarvexTable.scan(text, SarvexTable.formatFor('x.csv', text), () => {}).then(
            () => done((performance.now() - start) / 1000), (e) => done(String(e)));""", text, timeout=300)


def run(label, suite, rounds):
    text = big_table()
    try:
        editor = [timed(suite, n, text, BIG_ROWS) for n in range(rounds)]
        alone = [transfer(suite, "%d-seul.csv" % n, text) for n in range(rounds)]
        scans = [scan_alone(suite, text) for n in range(rounds)]
        opened, scrolled, saved = (statistics.median(t[i] for t in editor) for i in range(3))
        read, written = (statistics.median(t[i] for t in alone) for i in range(2))
        print("%-9s %d rows (%.1f MB): open %.3f s, last row %.3f s, save %.3f s; the commands alone: read %.3f s, "
              "write %.3f s; the page's scan alone %.3f s"
              % (label, BIG_ROWS, len(text.encode()) / 1e6, opened, scrolled, saved, read, written,
                 statistics.median(scans)), flush=True)
        return editor
    finally:
        suite.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    chromium = run("chromium", ChromiumSuite(), options.rounds)
    if options.build:
        build = os.path.abspath(options.build)
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            port = int(next(line for line in f if line.startswith("SARVEX_E2E_PORT:")).split("=")[1])
        program = run("program", ProgramSuite(os.path.join(build, "velkrand_sarvex_e2e"), port, 141), options.rounds)
        # The two engines run one after the other, not in turns: each ratio is of the medians.
        for what, index in (("open", 0), ("save after a one-cell edit", 2)):
            ratio = statistics.median(t[index] for t in program) / statistics.median(t[index] for t in chromium)
            print("  %s, the program against Chromium with the stand-in host: ratio %.2fx (goal <= 1.1x) %s"
                  % (what, ratio, "met" if ratio <= 1.1 else "NOT MET"))


if __name__ == "__main__":
    main()
