#!/usr/bin/env python3
"""Tests of scripts/check-folder-map, scripts/check-fixture-paths and
scripts/check-readme-switches: the first two pass on the checkout, and on a
small tree each names what it must refuse."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)
FOLDER_MAP = os.path.join(HERE, "check-folder-map")
FIXTURE_PATHS = os.path.join(HERE, "check-fixture-paths")
README_SWITCHES = os.path.join(HERE, "check-readme-switches")

TABLE = """\
pellam_layer(platform)
pellam_layer(foundation     USES platform)
pellam_layer(foundation/ui  USES foundation)
"""

FOLDER_MAP_TEXT = """\
- `platform/`: the layer over the system.
- `foundation/`: base types; `foundation/ui/`: boxes.
- `tests/e2e/`: end-to-end tests.
"""


HELP = """\
Usage: pellam [SWITCH]...

  -h, --help              show this text and end
      --workdir=FOLDER    keep the mail in FOLDER
  /LOGIN U=NAME;PFD=N     log on as NAME
  /LOGIN U=NAME;P=PASSWORD the same with the password on the command line
  /Reg:NAME               run as a separate instance named NAME
  mailto:ADDRESS          write a new message
Other parameters are files to open.
"""

SWITCH_TABLE = """\
# Pellam

| Switch | Example |
| --- | --- |
| `-h`, `--help` | `pellam --help` |
| `--workdir=FOLDER` | `pellam --workdir=mail` |
| `/LOGIN U=NAME;PFD=N` (or `P=PASSWORD`) | `pellam "/LOGIN U=ann;PFD=0"` |
| `/Reg:NAME` | `pellam /Reg:second` |
| `mailto:ADDRESS` | `pellam mailto:ann@example.org` |

After the table.
"""


def run(script, root):
    return subprocess.run([sys.executable, script, "--root", root], capture_output=True, text=True)


class TreeChecksTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.write("CMakeLists.txt", TABLE)
        self.write("CONTRIBUTING.md", FOLDER_MAP_TEXT)
        self.write("tests/e2e/walk.sh", "#!/bin/sh\n")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def test_the_checkout_passes_both(self):
        for script in (FOLDER_MAP, FIXTURE_PATHS):
            r = run(script, CHECKOUT)
            self.assertEqual(r.returncode, 0, script + ":\n" + r.stdout + r.stderr)

    def test_a_folder_without_a_map_line_is_named(self):
        self.assertEqual(run(FOLDER_MAP, self.root).returncode, 0)
        cases = [
            # A new library folder in the table, and a new folder of tests with code.
            ("table", lambda: self.write("CMakeLists.txt", TABLE + "pellam_layer(widgets USES foundation)\n"),
             "`widgets/`"),
            ("tests", lambda: self.write("tests/crash/demo.cpp", "int main() {}\n"), "`tests/crash/`"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                change()
                r = run(FOLDER_MAP, self.root)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(expected, r.stdout)

    def test_a_test_naming_the_shared_corpus_is_refused_outside_the_helper(self):
        line = 'auto f = Read(PELLAM_SHARED_TESTDATA_DIR "/mime-messages/a.eml");\n'
        self.write("tests/support/fixtures.h", "#pragma once\n" + line)
        self.write("tests/differential/heads_test.cpp", line)
        self.assertEqual(run(FIXTURE_PATHS, self.root).returncode, 0)
        self.write("composer/ui/fill_test.cpp", "// a test\n" + line)
        r = run(FIXTURE_PATHS, self.root)
        self.assertEqual(r.returncode, 1)
        self.assertIn("composer/ui/fill_test.cpp:2:", r.stdout)


class ReadmeSwitchesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        with open(os.path.join(self.root, "help.txt"), "w", encoding="utf-8") as f:
            f.write(HELP)

    def tearDown(self):
        self.tmp.cleanup()

    def check(self, readme):
        with open(os.path.join(self.root, "README.md"), "w", encoding="utf-8") as f:
            f.write(readme)
        return subprocess.run([sys.executable, README_SWITCHES, "--help-text", os.path.join(self.root, "help.txt"),
                               "--root", self.root], capture_output=True, text=True)

    def test_a_table_naming_each_switch_once_passes(self):
        r = self.check(SWITCH_TABLE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_each_difference_is_named(self):
        cases = [
            ("missing", SWITCH_TABLE.replace("| `/Reg:NAME` | `pellam /Reg:second` |\n", ""),
             "does not name /Reg: of pellam --help"),
            ("twice", SWITCH_TABLE.replace("| `mailto:", "| `/Reg:X` | `pellam /Reg:x` |\n| `mailto:"),
             "/Reg: is named again"),
            ("unknown", SWITCH_TABLE.replace("| `mailto:", "| `/NOPE` | `pellam /NOPE` |\n| `mailto:"),
             "/NOPE is not a switch of pellam --help"),
            ("no example", SWITCH_TABLE.replace("`pellam /Reg:second`", "see above"),
             "the example of /Reg: does not run pellam with it"),
            ("no table", "# Pellam\n", "no switch table"),
        ]
        for name, readme, expected in cases:
            with self.subTest(name):
                r = self.check(readme)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(expected, r.stdout)


if __name__ == "__main__":
    unittest.main()
