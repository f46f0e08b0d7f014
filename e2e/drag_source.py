#!/usr/bin/python3
"""A small window that offers files as a drag source, as a file manager would (text/uri-list).

    drag_source.py X Y ITEM...

Each ITEM is a file path (names that are not UTF-8 allowed) or, when it holds "://", a URI
offered as it is.

Shows a 200x120 window at X, Y on the screen; a press and drag of button 1 inside it drags the
files. Prints "ready" once the window is on screen, then one line per drag: "end" or
"failed RESULT". Runs until stdin closes or it is terminated.
"""
import os
import signal
import sys

ITEMS = sys.argv[1:]
del sys.argv[1:]  # GTK reads the command line as UTF-8, which file names need not be

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

SIZE = (200, 120)


def say(line):
    print(line, flush=True)


def main():
    x, y, items = int(ITEMS[0]), int(ITEMS[1]), ITEMS[2:]
    uris = [item if "://" in item else Gio.File.new_for_path(os.fsencode(item)).get_uri() for item in items]

    window = Gtk.Window(title="Source de glisser")
    window.set_default_size(*SIZE)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="Glisser"))
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                         Gdk.DragAction.COPY)
    area.connect("drag-data-get", lambda _w, _c, selection, _i, _t: selection.set_uris(uris))
    area.connect("drag-end", lambda *_: say("end"))
    area.connect("drag-failed", lambda _w, _c, result: say("failed %s" % result.value_nick) or False)

    window.connect("map-event", lambda *_: GLib.idle_add(lambda: say("ready") or False) and False)
    window.connect("destroy", Gtk.main_quit)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.HUP | GLib.IOCondition.IN, lambda *_: Gtk.main_quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
