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
    """The sequences of each compile unit as (unit, start, end), and the
    rows by address as (line, file, unit), the last row of an address kept
    (as the line lookup of binutils does). The listing is read as it comes:
    for a large program it runs to hundreds of megabytes."""
    seqs = []
    rows = {}
    unit = "?"
    start = None
    current = []
    names = {}
    proc = subprocess.Popen(["objdump", "-w", "--dwarf=decodedline", elf], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1 << 20)
    for raw in proc.stdout:
        if raw.startswith("CU: "):
            unit = raw[4:].rstrip().rstrip(":")
            continue
        m = ROW.match(raw)
        if not m:
            continue
        name, number, addr = m.group(1), m.group(2), int(m.group(3), 16)
        if number == "-":
            if start is not None:
                seqs.append((unit, start, addr))
                # A row at the sequence's end covers no byte: the address
                # belongs to the sequence that starts there.
                for a, row in current:
                    if a < addr:
                        rows[a] = row
            start = None
            current = []
            continue
        if start is None:
            start = addr
        current.append((addr, (int(number), names.setdefault(name, name), unit)))
    if proc.wait() != 0:
        sys.exit("objdump failed on " + elf)
    return seqs, rows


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
    seqs, rows = line_table(elf)
    seqs = [s for s in seqs if s[1] >= BIAS]
    seqs.sort(key=lambda s: s[1])

    top = max([a for a, _ in syms] + [end for _, _, end in seqs] + [BIAS]) - BIAS + 1

    out = []
    out.append(" Start         Length     Name                   Class")
    out.append(" 0001:00000000 %08XH .text                   CODE" % top)
    out.append("")
    out.append("")
    out.append("Detailed map of segments")
    out.append("")
    for unit, start, end in seqs:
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

    # Rows ascending by address; a block per run of one source file.
    block_file = None
    pending = []

    def flush():
        for i in range(0, len(pending), 4):
            out.append("".join("%6d 0001:%08X" % (n, a - BIAS) for a, n in pending[i:i + 4]))
        pending.clear()

    for addr in sorted(rows):
        number, name, unit = rows[addr]
        if number <= 0 or addr < BIAS:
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
