#!/usr/bin/python3
"""Saves what an X window shows as a PNG and prints what it is made of, as JSON:
window_shot.py WINDOW_ID OUT.png -> {"width", "height", "dark_rows": [first, last] or null,
"non_white_below": count of non-white pixels under the dark rows, "accent": [left, top, right,
bottom] of the pixels in the webview's own pages' button blue, or null}."""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

display = GdkX11.X11Display.get_default()
window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1], 0))
width, height = window.get_width(), window.get_height()
shot = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
shot.savev(sys.argv[2], "png", [], [])
pixels, stride, channels = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()


def pixel(x, y):
    i = y * stride + x * channels
    return pixels[i], pixels[i + 1], pixels[i + 2]


dark = [y for y in range(height) if any(max(pixel(x, y)) < 128 for x in range(0, width, 2))]
last = dark[-1] if dark else -1
non_white = sum(1 for y in range(last + 1, height, 4) for x in range(0, width, 4) if min(pixel(x, y)) < 240)
ACCENT = (0x1a, 0x5f, 0xb4)  # the buttons of the webview's own pages
accent = [(x, y) for y in range(0, height, 2) for x in range(0, width, 2)
          if all(abs(a - b) <= 6 for a, b in zip(pixel(x, y), ACCENT))]
box = [min(x for x, _ in accent), min(y for _, y in accent), max(x for x, _ in accent),
       max(y for _, y in accent)] if accent else None
print(json.dumps({"width": width, "height": height, "dark_rows": [dark[0], last] if dark else None,
                  "non_white_below": non_white, "accent": box}))
