"""Prints, for each colour RRGGBB named after a PNG picture, a line
"RRGGBB COUNT X Y": how many pixels have that colour and the middle of their
x and y positions ("- -" without any). Reads the 8-bit RGB and RGBA pictures
that xwd_to_png.py writes.

    python3 png_colours.py PICTURE.png RRGGBB...
"""
import struct
import sys
import zlib


def rows_of(path):
    data = open(path, "rb").read()
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, _depth, ctype = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}[ctype]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * channels
    prev = bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        yield width, channels, bytes(line)
        prev = line


def main():
    wanted = {w.upper(): ([], []) for w in sys.argv[2:]}
    for y, (width, channels, line) in enumerate(rows_of(sys.argv[1])):
        for x in range(width):
            key = line[x * channels:x * channels + 3].hex().upper()
            if key in wanted:
                wanted[key][0].append(x)
                wanted[key][1].append(y)
    for want in sys.argv[2:]:
        xs, ys = wanted[want.upper()]
        if xs:
            print(want, len(xs), sorted(xs)[len(xs) // 2], sorted(ys)[len(ys) // 2])
        else:
            print(want, 0, "-", "-")


main()
