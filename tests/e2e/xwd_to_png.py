#!/usr/bin/env python3
"""Writes a PNG of an XWD screen image (Xvfb's -fbdir frame buffer), or of a
rectangle of it:

    xwd_to_png.py SCREEN.xwd OUT.png [X Y WIDTH HEIGHT]

Only the standard library: the frame buffer is read through its header's
masks (24-bit colour in 32-bit pixels), the PNG written with zlib."""

import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    if version != 7:
        raise SystemExit("not an XWD image of version 7")
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if bits_per_pixel != 32:
        raise SystemExit("only 32-bit pixels are read, not %d" % bits_per_pixel)
    start = header_size + ncolors * 12
    return width, height, byte_order, bytes_per_line, masks, data[start:]


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def main():
    if len(sys.argv) not in (3, 7):
        raise SystemExit(__doc__)
    width, height, byte_order, bpl, masks, pixels = read_xwd(sys.argv[1])
    x, y, w, h = 0, 0, width, height
    if len(sys.argv) == 7:
        x, y, w, h = (int(v) for v in sys.argv[3:7])
        x, y = max(0, x), max(0, y)
        w, h = min(w, width - x), min(h, height - y)
    fmt = "<I" if byte_order == 0 else ">I"
    shifts = [shift_of(m) for m in masks]
    rows = bytearray()
    for row in range(y, y + h):
        rows.append(0)
        base = row * bpl
        for col in range(x, x + w):
            (p,) = struct.unpack_from(fmt, pixels, base + col * 4)
            rows += bytes(((p & m) >> s) & 0xFF for m, s in zip(masks, shifts))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    with open(sys.argv[2], "wb") as f:
        f.write(png)


main()
