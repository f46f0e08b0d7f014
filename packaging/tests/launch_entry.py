#!/usr/bin/python3
"""launch_entry.py DESKTOP_FILE FILE: launches a desktop entry with one file, as a desktop does
(GIO expands Exec, finds the program on PATH), waits for the program and exits with its code."""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def main():
    entry = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
    if entry is None:
        sys.exit("launch_entry: %s is not a launchable desktop entry (is its Exec on PATH?)" % sys.argv[1])
    pids = []
    entry.launch_uris_as_manager([Gio.File.new_for_path(sys.argv[2]).get_uri()], None,
                                 GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD,
                                 None, None, lambda _info, pid, _data: pids.append(pid), None)
    _, status = os.waitpid(pids[0], 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
