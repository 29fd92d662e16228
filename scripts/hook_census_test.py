#!/usr/bin/env python3
"""Tests of scripts/hook-census on a small tree: it counts the registered
tables, names an accessor that keeps a table of its own outside the
registry, and lists a do-nothing slot only while no source assigns it."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CENSUS = os.path.join(HERE, "hook-census")

HEADER = """\
struct TLowHooks {
  std::function<void()> Quiet = [] {};
  std::function<bool(int)> Answer = [](int) { return false; };
  std::function<int()> Worker = [] { return Compute(); };
  std::function<void()> Optional;
};
TLowHooks &LowHooks();

struct TOwnHooks {
  std::function<void()> One = [] {};
  std::function<void()> Two;
};
TOwnHooks &OwnHooks();
"""

LOW = """\
PL_HOOK_TABLE(TLowHooks, LowHooks)
"""

OWN = """\
TOwnHooks &OwnHooks() {
  static TOwnHooks hooks;
  return hooks;
}
"""

FILLER = """\
void Wire() {
  LowHooks().Answer = [](int v) { return v > 2; };
}
"""

# A test that assigns a slot is no filler.
TEST_FILLER = """\
TEST(Low, Quiet) { LowHooks().Quiet = [] {}; }
"""


class HookCensusTest(unittest.TestCase):
    def census(self, files):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            out = subprocess.run([sys.executable, CENSUS, "--root", root, "--list"], capture_output=True,
                                 text=True, check=True)
            return out.stdout

    def test_counts_tables_accessors_and_unfilled_do_nothing_slots(self):
        cases = [
            # files beside the header, the lines the census must print, the ones it must not
            ({"low/low.cpp": LOW, "low/own.cpp": OWN},
             ["registered hook tables: 1", "accessors outside the registry: 1 (2 slots)",
              "  OwnHooks (TOwnHooks, low/own.cpp): 2 slots", "do-nothing slots that no source fills: 2",
              "  LowHooks.Quiet", "  LowHooks.Answer"],
             ["LowHooks.Worker", "LowHooks.Optional"]),
            ({"low/low.cpp": LOW, "high/wire.cpp": FILLER, "low/low_test.cpp": TEST_FILLER},
             ["accessors outside the registry: 0 (0 slots)", "do-nothing slots that no source fills: 1",
              "  LowHooks.Quiet"],
             ["LowHooks.Answer"]),
        ]
        for files, present, absent in cases:
            files = dict(files, **{"low/low.h": HEADER})
            if "low/own.cpp" not in files:
                files["low/low.h"] = HEADER.split("struct TOwnHooks")[0]
            out = self.census(files)
            lines = out.splitlines()
            for line in present:
                self.assertIn(line, lines, out)
            for name in absent:
                self.assertNotIn(name, out, out)


if __name__ == "__main__":
    unittest.main()
