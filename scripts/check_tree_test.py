#!/usr/bin/env python3
"""Tests of scripts/check-readme-map and scripts/check-fixture-paths: both pass
on the checkout, and on a small tree each names what it must refuse."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)
README_MAP = os.path.join(HERE, "check-readme-map")
FIXTURE_PATHS = os.path.join(HERE, "check-fixture-paths")

TABLE = """\
pellam_layer(platform)
pellam_layer(foundation     USES platform)
pellam_layer(foundation/ui  USES foundation)
"""

README = """\
- `platform/`: the layer over the system.
- `foundation/`: base types; `foundation/ui/`: boxes.
- `tests/e2e/`: end-to-end tests.
"""


def run(script, root):
    return subprocess.run([sys.executable, script, "--root", root], capture_output=True, text=True)


class TreeChecksTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.write("CMakeLists.txt", TABLE)
        self.write("README.md", README)
        self.write("tests/e2e/walk.sh", "#!/bin/sh\n")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def test_the_checkout_passes_both(self):
        for script in (README_MAP, FIXTURE_PATHS):
            r = run(script, CHECKOUT)
            self.assertEqual(r.returncode, 0, script + ":\n" + r.stdout + r.stderr)

    def test_a_folder_without_a_map_line_is_named(self):
        self.assertEqual(run(README_MAP, self.root).returncode, 0)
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
                r = run(README_MAP, self.root)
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


if __name__ == "__main__":
    unittest.main()
