#!/usr/bin/env python3
"""Writes the symbol map of an ELF program or library for its crash reports.

    gen-map.py <elf file> <map file>

The map has the four tables and the line-number blocks that the map scanner
(foundation/map_file_parser.h) reads: one code class from offset 0, a unit
segment per line-table sequence of each compile unit, the routines from
`nm -n` (names from `c++filt -p`, without parameter lists), and the lines
from the DWARF line table (`objdump --dwarf=decodedline`). Offsets are the
ELF addresses less 4096, so that a run-time address less the module's load
base less 4096 lands on them, as the crash report looks them up.
"""

import os
import re
import subprocess
import sys
import tempfile

BIAS = 4096
ROW = re.compile(r"^(\S+)\s+(\d+|-)\s+(0x[0-9a-fA-F]+)(?:\s|$)")


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, check=True, capture_output=True, text=True).stdout


def symbols(elf):
    """(address, mangled name) of every routine, ascending."""
    out = []
    for line in run(["nm", "-n", "--defined-only", elf]).splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "TtWw" and len(parts[1]) == 1:
            out.append((int(parts[0], 16), parts[2]))
    return out


def readable(names):
    """Demangled names without parameter lists; "(anonymous namespace)" as
    "{anonymous}" so that a name never starts a "(" string of the map."""
    if not names:
        return []
    text = run(["c++filt", "-p"], "\n".join(names) + "\n").splitlines()
    if len(text) != len(names):
        text = names
    return [t.replace("(anonymous namespace)", "{anonymous}").replace("\r", " ") for t in text]


def line_table(elf):
    """Sequences per compile unit: (unit, [(address, line, file)], end)."""
    seqs = []
    unit = "?"
    current = []
    text = run(["objdump", "-w", "--dwarf=decodedline", elf])
    for raw in text.splitlines():
        line = raw.rstrip()
        if line.startswith("CU: "):
            unit = line[4:].rstrip(":")
            continue
        m = ROW.match(line)
        if not m:
            continue
        name, number, addr = m.group(1), m.group(2), int(m.group(3), 16)
        if number == "-":
            if current:
                seqs.append((unit, current, addr))
            current = []
            continue
        current.append((addr, int(number), name))
    return seqs


def unit_name(path):
    base = path
    for prefix in ("./", "../"):
        while base.startswith(prefix):
            base = base[len(prefix):]
    base = os.path.splitext(base)[0]
    return re.sub(r"\s", "_", base) or "?"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen-map.py <elf file> <map file>")
    elf, target = sys.argv[1], sys.argv[2]
    syms = [(a, n) for a, n in symbols(elf) if a >= BIAS]
    names = readable([n for _, n in syms])
    seqs = [(u, rows, end) for u, rows, end in line_table(elf) if rows and rows[0][0] >= BIAS]
    seqs.sort(key=lambda s: s[1][0][0])

    top = max([a for a, _ in syms] + [end for _, _, end in seqs] + [BIAS]) - BIAS + 1

    out = []
    out.append(" Start         Length     Name                   Class")
    out.append(" 0001:00000000 %08XH .text                   CODE" % top)
    out.append("")
    out.append("")
    out.append("Detailed map of segments")
    out.append("")
    for unit, rows, end in seqs:
        start = rows[0][0]
        out.append(" 0001:%08X %08X C=CODE     S=.text    G=(none)   M=%s ACBP=A9"
                   % (start - BIAS, max(end - start, 0), unit_name(unit)))
    out.append("")
    out.append("")
    out.append("  Address         Publics by Name")
    out.append("")
    out.append("")
    out.append("  Address         Publics by Value")
    out.append("")
    for (addr, _), name in zip(syms, names):
        out.append(" 0001:%08X       %s" % (addr - BIAS, name))
    out.append("")

    # Rows ascending by address, the last row of an address kept (as the
    # line lookup of binutils does); a block per run of one source file.
    rows = {}
    for unit, seq, _ in seqs:
        for addr, number, name in seq:
            rows[addr] = (number, name, unit)
    block_file = None
    pending = []

    def flush():
        for i in range(0, len(pending), 4):
            out.append("".join("%6d 0001:%08X" % (n, a - BIAS) for a, n in pending[i:i + 4]))
        pending.clear()

    for addr in sorted(rows):
        number, name, unit = rows[addr]
        if number <= 0:
            continue
        if name != block_file:
            flush()
            block_file = name
            out.append("")
            out.append("Line numbers for %s(%s) segment .text" % (unit_name(unit), name))
            out.append("")
        pending.append((addr, number))
    flush()
    out.append("")

    folder = os.path.dirname(os.path.abspath(target))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".map-")
    with os.fdopen(fd, "w", newline="\r\n") as f:
        f.write("\n".join(out))
        f.flush()
        os.fsync(f.fileno())
    os.chmod(tmp, 0o644)
    os.replace(tmp, target)


if __name__ == "__main__":
    main()
