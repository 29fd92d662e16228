#!/usr/bin/env python3
"""Tests of scripts/gen-startup-order on small callgrind files: it lists
the functions that ran in the named program only, resolves the files'
compressed names, drops recursion marks and names without a symbol, and
merges several files whose name numbers differ."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "gen-startup-order")

# The program's object is first named on a call line (cob=), then used by
# number; a function first named as a callee (cfn=) runs later by number.
FIRST = """\
version: 1
cmd: ./pellam
ob=(1) /usr/lib/libQt6Core.so.6
fn=(1) _ZN7QString6appendEv
calls=1 0
cob=(2) /opt/app/bin/pellam
cfn=(2) _Z8LoadListv
1 10
ob=(2)
fn=(2)
1 5
cob=(1)
cfn=(1)
calls=1 0
1 3
fn=(3) _Z4Walkv
1 1
fn=(4) _Z4Stepv'2
1 1
fn=(5) 0x0000000000401000
1 1
fn=(6) (below main)
1 1
ob=(3) /opt/app/lib/pellam/pellam_webview.so
fn=(7) _Z7WebViewv
1 1
"""

# Another file: the same numbers name other things.
SECOND = """\
version: 1
ob=(1) /opt/app/bin/pellam
fn=(1) _ZN12_GLOBAL__N_15StartEv
1 2
fn=(2) _Z8LoadListv
1 2
ob=(2) /usr/lib/libicuuc.so.72
fn=(3) ucnv_open_72
1 2
"""


class GenStartupOrderTest(unittest.TestCase):
    def run_script(self, *texts):
        with tempfile.TemporaryDirectory() as tmp:
            paths = []
            for i, text in enumerate(texts):
                path = os.path.join(tmp, f"start.cg.{i}")
                with open(path, "w") as f:
                    f.write(text)
                paths.append(path)
            out = subprocess.run([sys.executable, SCRIPT, "pellam", *paths], capture_output=True,
                                 text=True, check=True).stdout
        return out.splitlines()

    def test_lists_what_ran_in_the_program(self):
        cases = [
            ((FIRST,), ["_Z4Stepv", "_Z4Walkv", "_Z8LoadListv"]),
            ((SECOND,), ["_Z8LoadListv", "_ZN12_GLOBAL__N_15StartEv"]),
            ((FIRST, SECOND), ["_Z4Stepv", "_Z4Walkv", "_Z8LoadListv", "_ZN12_GLOBAL__N_15StartEv"]),
        ]
        for texts, want in cases:
            with self.subTest(files=len(texts), first=texts[0] is FIRST):
                self.assertEqual(self.run_script(*texts), want)

    def test_without_files_it_says_how_to_call_it(self):
        run = subprocess.run([sys.executable, SCRIPT, "pellam"], capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("usage", run.stderr)


if __name__ == "__main__":
    unittest.main()
