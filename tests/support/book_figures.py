#!/usr/bin/env python3
"""Figures of an address book file in the plain layout, read on their own
from the bytes: live entries other than the settings record, the bytes the
data takes (rooms included), the bytes really used, damaged records and the
file size. One "ID value" line each, for the tests of the book's checker."""
import struct
import sys
import zlib

BOOK_SIGN, RECORD_SIGN, LARGE_VALUE = 0x19988991, 0x19744791, -1974
SETTINGS, GROUP, HISTORY = 3, 1, 4


def crc(data):
    # The table CRC-32 from all bits set without the final inversion.
    return (~zlib.crc32(data)) & 0xFFFFFFFF


def record(buf, at):
    """(room, size, crc ok) of the record at an offset, None when its header
    is incomplete, unsigned or has a room below its size."""
    if at < 0 or at + 28 > len(buf):
        return None
    sign, _id, _time, mark, room, size, want = struct.unpack_from("<IIIiiiI", buf, at)
    if sign != RECORD_SIGN or size < 0 or room < size:
        return None
    body = buf[at + 28:at + 28 + size]
    return room, size, mark, len(body) == size and crc(body) == want, body


def fields(body):
    """(number, bytes) of a contact body up to its terminator."""
    at = 0
    while at + 4 <= len(body):
        (n,) = struct.unpack_from("<i", body, at)
        at += 4
        if n == -90 or at + 4 > len(body):
            return
        (length,) = struct.unpack_from("<i", body, at)
        at += 4
        if length < 0 or at + length > len(body):
            return
        yield n, body[at:at + length]
        at += length


def position(text):
    try:
        s = text.decode("ascii")
        return int(s[1:], 16) if s.startswith("$") else int(s)
    except ValueError:
        return -1


def figures(buf):
    size = len(buf)
    if size < 24:
        return None
    sign, hsize, _next, _last, count, capacity = struct.unpack_from("<Iiiiii", buf, 0)
    if sign != BOOK_SIGN or hsize < 24 or hsize > size or count < 0 or capacity < count or capacity > size // 13:
        return None
    data = hsize + 13 * capacity
    records = errors = 0
    taken, used = data, hsize
    for i in range(count):
        at = hsize + 13 * i
        if at + 13 > size:
            continue
        _id, change, ptr, kind = struct.unpack_from("<IiiB", buf, at)
        if change == -1:
            continue
        used += 13
        if kind != SETTINGS:
            records += 1
        r = record(buf, data + ptr) if ptr >= 0 else None
        if r is None:
            errors += 1
            continue
        room, rsize, _mark, ok, body = r
        taken += room + 28
        used += rsize + 28
        if not ok:
            errors += 1
            continue
        if kind in (GROUP, SETTINGS, HISTORY) or rsize == 0:
            continue
        for n, value in fields(body):
            if n not in (-91, -92, -94):
                continue
            pos = position(value)
            if pos <= 0:
                continue
            v = record(buf, data + pos) if pos < size else None
            if v is None or v[2] != LARGE_VALUE:
                errors += 1
                continue
            taken += v[0] + 28
            used += v[1] + 28
            if not v[3]:
                errors += 1
    return records, taken, used, errors, size


def main():
    with open(sys.argv[1], "rb") as f:
        result = figures(f.read())
    if result is None:
        print("header unreadable")
        return 1
    for ident, value in zip(range(3301, 3306), result):
        print(ident, value)
    return 0


if __name__ == "__main__":
    sys.exit(main())
