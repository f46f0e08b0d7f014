#!/usr/bin/python3
"""Where a small call's time goes, run by hand (not in CI): the page makes N sequential dir_exists
invokes over the bridge while this script reads, for every thread of the UI process and of the
web process, its time on a processor and its switches, and prints them per call.

    bench/small_calls_profile.py BUILD_DIR [--calls N] [--perf DIR]

With --perf, a second run of N calls is sampled by `perf record` in both processes with call
graphs (DWARF unwinding, which works through the engine's libraries built without frame pointers)
and their scheduler switches, into DIR/calls.data and DIR/sched.data, and the samples are split into
the steps of a call, each in microseconds per call and thread. Sampling slows the calls down, so
the split is also given scaled to the processor time per call of the run without it. A stack
that passes through the engine's compiled script code ends there (no unwinding information covers
it): what the world script itself spends in compiled code counts as the page's loop. `perf report
-i DIR/calls.data --no-children --sort dso,sym` shows the functions; `perf script -i
DIR/sched.data` the order in which the threads hand over to each other.
"""
import argparse
import collections
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Driver, Environment, Site, Xvfb, descendants, free_port, program_pid  # noqa: E402

LOOP = """
const [path, n, done] = arguments;
const invoke = window.__SARVEX__.core.invoke;
(async () => {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) if ((await invoke('dir_exists', {path})) !== true) throw 'dir_exists';
  done(performance.now() - t0);
})().catch(e => done(String(e)));
"""


def threads(pid):
    """{tid: (name, ns on a processor, ns runnable but waiting, switches)} of process `pid`."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as f:
                name = f.read().strip()
            with open(base + "schedstat") as f:
                running, waiting, _ = (int(x) for x in f.read().split())
            switches = 0
            with open(base + "status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            continue
        found[int(tid)] = (name, running, waiting, switches)
    return found


def web_process(driver):
    for pid in descendants(driver.proc.pid):
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % pid)) == "WebKitWebProcess":
                return pid
        except OSError:
            pass
    raise RuntimeError("no web process")


# The steps of a call, each known by a function on the sample's stack: the innermost one found
# names the step (the engine's send called from our native invoke is the engine's, not ours).
STEPS = [
    ("webkit_web_page_send_message_to_view_finish", "engine: the reply's user message taken"),
    ("webkit_web_page_send_message_to_view", "engine: the call's user message sent"),
    ("webkit_user_message_send_reply", "engine: the reply's user message sent"),
    ("jsc_value_new_from_json", "engine: the reply's JSON made a page value"),
    ("jsc_value_function_call", "engine: the page's promise settled"),
    ("jsc_value_new_promise", "engine: the page's promise made"),
    ("jsc_value_object_invoke_method", "bridge: the world script's prepare (arguments' JSON)"),
    ("sarvex::wire::", "bridge: messages encoded and decoded"),
    ("sarvex::webhost::check_call", "bridge: key and access check"),
    ("sarvex::commands::dir_exists", "bridge: the command (a stat)"),
]
OURS = "bridge: the rest (dispatch, reply, invoke)"
THREADS = ("UI main", "UI ReceiveQueue", "web main", "web ReceiveQueue", "other threads")


def step_of(frames, thread):
    """The step one sample's stack (innermost frame first) belongs to."""
    for frame in frames:
        for marker, step in STEPS:
            if marker in frame:
                return step
    # Any other frame of the bridge's own, but the program's main loop, which holds everything.
    if any(("sarvex::" in frame or "libsarvex_bridge_extension" in frame) and "run_host" not in frame
           for frame in frames):
        return OURS
    joined = "\n".join(frames)
    if thread.endswith("ReceiveQueue"):
        if "do_sys_poll" in joined:
            return "engine IPC thread: waiting, woken (poll, switch)"
        return "engine IPC thread: socket read, message handed on"
    if "do_sys_poll" in joined or "schedule" in frames[0]:
        return "main loop: waiting, woken (poll, switch)"
    if "libwebkit2gtk" in joined:
        return "engine: the message dispatched on the main loop"
    if "libjavascriptcoregtk" in joined or "[JIT]" in joined:
        return "engine: the page's loop (await, microtasks, JIT)"
    return "main loop: the rest (GLib sources, X events)"


def profile_table(data, processes, calls, cpu_per_call):
    """Prints the sampled steps of a call, microseconds per call by thread."""
    text = subprocess.run(["perf", "script", "-i", data, "-F", "comm,pid,tid,period,ip,sym,dso"],
                          capture_output=True, text=True, check=True).stdout
    names = {pid: name for name, pid in processes.items()}
    table = collections.defaultdict(lambda: collections.defaultdict(float))
    for sample in text.split("\n\n"):
        lines = [line for line in sample.split("\n") if line.strip()]
        if len(lines) < 2:
            continue
        head = lines[0].split()
        comm_tid, period = head[:-1], float(head[-1])
        pid, tid = (int(x) for x in comm_tid[-1].split("/")) if "/" in comm_tid[-1] else (0, 0)
        process = names.get(pid)
        if process is None:
            continue
        if tid == pid:
            thread = process + " main"
        elif comm_tid[0].startswith("ReceiveQueue"):
            thread = process + " ReceiveQueue"
        else:
            thread = "other threads"
        table[step_of([line.strip() for line in lines[1:]], thread)][thread] += period / 1e3 / calls
    total = sum(sum(row.values()) for row in table.values())
    scale = cpu_per_call / total
    print("\nsampled steps of one call, us per call (sampling slows the calls: %.1f us of processor time per call "
          "sampled, %.1f us without; the last column is scaled to the latter)" % (total, cpu_per_call))
    print("%-56s" % "step" + "".join("%17s" % name for name in THREADS) + "%10s%10s" % ("all", "scaled"))
    for step, row in sorted(table.items(), key=lambda item: -sum(item[1].values())):
        print("%-56s" % step + "".join("%17.1f" % row.get(name, 0) for name in THREADS)
              + "%10.1f%10.1f" % (sum(row.values()), sum(row.values()) * scale))
    ours = sum(sum(row.values()) for step, row in table.items() if step.startswith("bridge"))
    print("  the bridge's own steps: %.1f us scaled (%.0f%%); the engine's, the main loops' and the system's: "
          "%.1f us scaled" % (ours * scale, 100 * ours / total, (total - ours) * scale))


def measured(driver, work, calls, processes):
    """Runs `calls` calls; prints each busy thread's processor time and switches per call, and
    returns the processor time per call of all threads."""
    before = {name: threads(pid) for name, pid in processes.items()}
    page_ms = driver.run_async(LOOP, work, calls, timeout=600)
    after = {name: threads(pid) for name, pid in processes.items()}
    assert isinstance(page_ms, (int, float)), page_ms
    print("%d calls in %.0f ms in the page: %.0f per s, %.1f us per call"
          % (calls, page_ms, calls * 1e3 / page_ms, page_ms * 1e3 / calls))
    print("%-6s %-24s %12s %13s %14s" % ("", "thread", "cpu us/call", "queued us/call", "switches/call"))
    total_cpu = total_switches = 0
    for process, pid in processes.items():
        for tid, (name, running, waiting, switches) in sorted(after[process].items()):
            old = before[process].get(tid, (name, 0, 0, 0))
            cpu = (running - old[1]) / 1e3 / calls
            queued = (waiting - old[2]) / 1e3 / calls
            switched = (switches - old[3]) / calls
            total_cpu += cpu
            total_switches += switched
            if cpu >= 0.5 or switched >= 0.05:
                print("%-6s %-24s %12.1f %13.1f %14.2f" % (process, "%s (%d)" % (name, tid), cpu, queued, switched))
    print("%-6s %-24s %12.1f %13s %14.2f" % ("", "all", total_cpu, "", total_switches), flush=True)
    return total_cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--perf", help="a folder for perf's records")
    parser.add_argument("--first-display", type=int, default=81)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    program = os.path.join(build, "velkrand_sarvex_e2e")
    port = free_port()
    env = Environment()
    xvfb = Xvfb(options.first_display)
    site = Site(env, port)
    driver = Driver(env.env(DISPLAY=xvfb.display, **site.program_vars()))
    recorders = []
    try:
        driver.start(program)
        driver.cmd("POST", "/timeouts", {"script": 600000})
        time.sleep(1)
        processes = {"UI": program_pid(driver, program), "web": web_process(driver)}
        driver.run_async(LOOP, env.work, 500, timeout=60)  # warm up: the bridge's first calls
        cpu_per_call = measured(driver, env.work, options.calls, processes)
        if not options.perf:
            return
        os.makedirs(options.perf, exist_ok=True)
        pids = ",".join(str(pid) for pid in processes.values())
        calls, sched = os.path.join(options.perf, "calls.data"), os.path.join(options.perf, "sched.data")
        recorders = [subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for command in (
            ["perf", "record", "-F", "4000", "--call-graph", "dwarf,16384", "-p", pids, "-o", calls],
            ["perf", "record", "-e", "sched:sched_switch", "-e", "sched:sched_wakeup", "-p", pids, "-o", sched])]
        time.sleep(1)  # perf attached
        print("\nsampled by perf:")
        measured(driver, env.work, options.calls, processes)
        for recorder in recorders:
            recorder.send_signal(signal.SIGINT)
        for recorder in recorders:
            recorder.wait(120)
        # perf's samples cover the run and the second before it, which is idle.
        profile_table(calls, processes, options.calls, cpu_per_call)
    finally:
        for recorder in recorders:
            if recorder.poll() is None:
                recorder.kill()
        driver.stop()
        site.stop()
        xvfb.stop()
        env.remove()


if __name__ == "__main__":
    main()
