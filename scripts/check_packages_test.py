#!/usr/bin/env python3
"""Tests of scripts/check-packages on a small CMake project configured in a
temporary folder: a module whose package no list holds, or only the tests'
list when the program needs it, or that nothing provides, is named by file
and line; a listed one passes."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-packages")

# zlib and expat come with the program's list, so every machine that runs
# the tests has their modules.
PROJECT = """\
cmake_minimum_required(VERSION 3.25)
project(x NONE)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZLIB REQUIRED zlib)
add_subdirectory(tests)
"""

TESTS = """\
pkg_check_modules(EXPAT expat)
"""


def deps(program, tests):
    return ("#!/usr/bin/env bash\nPROGRAM_PACKAGES=(\n  # the toolchain\n  %s\n)\n\nTEST_PACKAGES=(\n  %s\n)\n"
            % (" ".join(program), " ".join(tests)))


class CheckPackagesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "src")
        self.build = os.path.join(self.tmp.name, "build")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def check(self, program, tests):
        r = subprocess.run(["cmake", "-S", self.root, "-B", self.build], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        deps_file = os.path.join(self.tmp.name, "install-deps.sh")
        with open(deps_file, "w", encoding="utf-8") as f:
            f.write(deps(program, tests))
        return subprocess.run([sys.executable, SCRIPT, "--root", self.root, "--build", self.build,
                               "--deps", deps_file], capture_output=True, text=True)

    def test_packages_in_their_lists_pass(self):
        self.write("CMakeLists.txt", PROJECT)
        self.write("tests/CMakeLists.txt", TESTS)
        for program, tests in [
            (["pkg-config", "zlib1g-dev"], ["libexpat1-dev"]),
            # What the program's list installs serves the tests too.
            (["pkg-config", "zlib1g-dev", "libexpat1-dev"], []),
        ]:
            with self.subTest(program=program, tests=tests):
                r = self.check(program, tests)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_a_module_without_its_package_is_named(self):
        self.write("CMakeLists.txt", PROJECT)
        self.write("tests/CMakeLists.txt", TESTS)
        for program, tests, where, package, why in [
            (["pkg-config"], ["libexpat1-dev"], "CMakeLists.txt:4", "zlib1g-dev", "the program's list"),
            # The tests' list is not enough for what the program's build needs.
            (["pkg-config"], ["zlib1g-dev", "libexpat1-dev"], "CMakeLists.txt:4", "zlib1g-dev", "test list only"),
            (["pkg-config", "zlib1g-dev"], [], "tests/CMakeLists.txt:1", "libexpat1-dev", "the test list"),
        ]:
            with self.subTest(program=program, tests=tests):
                r = self.check(program, tests)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                line = next((l for l in r.stdout.splitlines() if l.startswith(where + ":")), "")
                self.assertIn(package, line, r.stdout)
                self.assertIn(why, line, r.stdout)

    def test_an_optional_module_found_nowhere_fails(self):
        self.write("CMakeLists.txt", PROJECT)
        self.write("tests/CMakeLists.txt", "pkg_check_modules(NONE pellam-no-such-module)\n")
        r = self.check(["pkg-config", "zlib1g-dev"], [])
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("tests/CMakeLists.txt:1: pkg_check_modules(NONE pellam-no-such-module) found nothing",
                      r.stdout)


if __name__ == "__main__":
    unittest.main()
