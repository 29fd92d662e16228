#!/usr/bin/env python3
"""Reads header values through Python's email package for the differential
tests. Input and output lines as for gmime_headers (modes addr and date; a
msgid line answers "?", Python has no reader for References values)."""
import sys
from email.utils import getaddresses, parsedate_tz


def hx(s):
    return s.encode("utf-8", "surrogateescape").hex()


def main():
    src, dst = sys.argv[1], sys.argv[2]
    out = []
    with open(src, "r", encoding="ascii") as f:
        for line in f:
            mode, _, h = line.rstrip("\r\n").partition(" ")
            value = bytes.fromhex(h).decode("utf-8", "surrogateescape")
            if mode == "addr":
                pairs = [p for p in getaddresses([value]) if p != ("", "")]
                out.append(" ".join(hx(n) + "," + hx(a) for n, a in pairs) or "-")
            elif mode == "date":
                t = parsedate_tz(value)
                if t is None:
                    out.append("invalid")
                else:
                    off = 0 if t[9] is None else t[9] // 60
                    out.append("%d-%d-%d %d:%d:%d %d" % (t[0], t[1], t[2], t[3], t[4], t[5], off))
            else:
                out.append("?")
    with open(dst, "w", encoding="ascii") as f:
        f.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
