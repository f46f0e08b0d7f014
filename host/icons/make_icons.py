#!/usr/bin/python3
"""Draws the application icon (a small table grid with a header row) and writes the icon set:
32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns. Run it from this folder; the
images are committed, so the build never runs it."""
import struct
import zlib

HEADER = (0x2E, 0x6B, 0x4F, 0xFF)   # green header row
CELL = (0xFA, 0xFB, 0xFC, 0xFF)
LINE = (0x3C, 0x46, 0x50, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(size, x, y):
    margin = max(1, size // 16)
    if x < margin or y < margin or x >= size - margin or y >= size - margin:
        return CLEAR
    inner = size - 2 * margin
    u, v = (x - margin) / inner, (y - margin) / inner
    line = max(1, size // 32) / inner
    # Outer border, 3 columns and 4 rows.
    if u < line or v < line or u >= 1 - line or v >= 1 - line:
        return LINE
    for k in (1, 2):
        if abs(u - k / 3) < line / 2 + 0.5 / inner:
            return LINE
    for k in (1, 2, 3):
        if abs(v - k / 4) < line / 2 + 0.5 / inner:
            return LINE
    return HEADER if v < 0.25 else CELL


def png(size):
    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in pixel(size, x, y)) for y in range(size))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def icns():
    entries = [(b"icp5", png(32)), (b"ic07", png(128)), (b"ic08", png(256))]
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


if __name__ == "__main__":
    for name, data in (("32x32.png", png(32)), ("128x128.png", png(128)), ("128x128@2x.png", png(256)),
                       ("icon.ico", ico([32, 16, 24, 48, 64, 256])), ("icon.icns", icns())):
        with open(name, "wb") as f:
            f.write(data)
