"""Dragging files onto the program's window under Xvfb: a drag-source window (drag_source.py)
and the pointer gesture that xdotool performs on it."""
import os
import queue
import subprocess
import threading

from harness import HERE, PYTHON

# Where the source window sits: left of the centred 1280x820 main window on a 1920x1080 screen.
SOURCE_ORIGIN = (20, 20)
SOURCE_GRIP = (120, 80)  # a point inside it


class DragSource:
    """drag_source.py offering `paths` (str or bytes; URIs as they are); its report lines ("ready", "end", "failed ...") in a queue."""

    def __init__(self, env, paths, timeout=10):
        self.proc = subprocess.Popen([PYTHON, os.path.join(HERE, "drag_source.py"), *map(str, SOURCE_ORIGIN),
                                      *map(os.fsencode, paths)],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        if self.next_line(timeout) != "ready":
            self.stop()
            raise RuntimeError("the drag source window did not show")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def next_line(self, timeout):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def gesture(env, path_points, step=0.08, pause=0.3):
    """Presses button 1 on the source, moves through `path_points` one step apart, pauses, nudges
    the pointer by a few pixels (GTK needs a motion after the pause to settle the target) and
    releases. One xdotool process, so that the timing holds."""
    args = ["mousemove", *map(str, SOURCE_GRIP), "sleep", "0.1", "mousedown", "1"]
    for x, y in path_points:
        args += ["sleep", str(step), "mousemove", str(x), str(y)]
    last_x, last_y = path_points[-1]
    args += ["sleep", str(pause), "mousemove", str(last_x + 3), str(last_y + 3), "sleep", "0.1", "mouseup", "1"]
    subprocess.run(["xdotool", *args], env=env, check=True, timeout=20)
    return last_x + 3, last_y + 3


def line_to(target, steps=8):
    """`steps` points from the source's grip to `target`, the last one on it."""
    (x0, y0), (x1, y1) = SOURCE_GRIP, target
    return [(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps) for i in range(1, steps + 1)]
