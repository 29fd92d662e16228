#!/usr/bin/env python3
"""Writes the dynamic list of what a module of the program takes from the
program itself: every symbol the module leaves undefined, less those that
the libraries the module is linked with define. (What the module defines
itself of the program's headers, vtables, type information, inline
functions and constants, holds no state: its copies there are harmless.)

    gen-dynamic-list.py NM MODULE OUT

The program exports only these (the linker's --dynamic-list), not all of its
symbols. OUT is rewritten only when the list changes."""

import os
import subprocess
import sys


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    nm, module, out = sys.argv[1:]
    def symbols(path, *options):
        listing = subprocess.run([nm, "-D", "-P", *options, path], check=True, capture_output=True, text=True).stdout
        for line in listing.splitlines():
            fields = line.split()
            if len(fields) >= 2:
                yield fields[0], fields[1]

    # A versioned name comes from a library; a weak undefined one needs no definition.
    names = {n for n, kind in symbols(module) if kind == "U" and "@" not in n}
    loaded = subprocess.run(["ldd", module], check=True, capture_output=True, text=True).stdout
    for line in loaded.splitlines():
        parts = line.split("=>")
        path = parts[1].split("(")[0].strip() if len(parts) == 2 else ""
        if path.startswith("/"):
            names -= {n.split("@")[0] for n, _ in symbols(path, "--defined-only")}
    text = "{\n" + "".join("  %s;\n" % n for n in sorted(names)) + "};\n"
    if os.path.exists(out) and open(out).read() == text:
        return 0
    with open(out + ".tmp", "w") as f:
        f.write(text)
    os.replace(out + ".tmp", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
