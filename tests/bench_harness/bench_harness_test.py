#!/usr/bin/env python3
"""Tests of the benchmark harness: a missed goal makes the program and the
runner of `make bench` exit non-zero; a smoke run prints it without failing."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROBE = sys.argv.pop(1) if len(sys.argv) > 1 else ""
RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run-benches.sh")


def run(args, smoke=False):
    env = dict(os.environ)
    env.pop("PELLAM_BENCH_SMOKE", None)
    if smoke:
        env["PELLAM_BENCH_SMOKE"] = "1"
    return subprocess.run(args, capture_output=True, text=True, env=env)


class BenchHarnessTest(unittest.TestCase):
    def test_the_exit_code_follows_the_goals(self):
        cases = [
            # arguments, smoke run, exit code, a line the output holds
            (["meet"], False, 0, "goal met: one copy of nothing in no time"),
            (["miss"], False, 1, "goal missed: a copy faster than no time at all"),
            (["miss"], True, 0, "smoke run: goals are not judged"),
        ]
        for args, smoke, code, line in cases:
            with self.subTest(args=args, smoke=smoke):
                r = run([PROBE] + args, smoke)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                self.assertIn(line, r.stdout)

    def test_the_runner_fails_with_a_benchmark_that_misses_and_runs_the_rest(self):
        with tempfile.TemporaryDirectory() as build:
            os.mkdir(os.path.join(build, "bench"))
            # A program that misses its goal, and one after it that must still run.
            missing = os.path.join(build, "bench", "a_missing_bench")
            with open(missing, "w") as f:
                f.write(f"#!/bin/sh\nexec '{PROBE}' miss\n")
            shutil.copy(PROBE, os.path.join(build, "bench", "b_meeting_bench"))
            for p in os.listdir(os.path.join(build, "bench")):
                os.chmod(os.path.join(build, "bench", p), 0o755)
            r = run(["bash", RUNNER, build])
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
            self.assertIn("failed benchmarks: a_missing_bench", r.stderr)
            self.assertIn("b_meeting_bench: exit 0", r.stdout)
            r = run(["bash", RUNNER, "--smoke", build])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_a_build_without_benchmarks_fails_loudly(self):
        with tempfile.TemporaryDirectory() as build:
            r = run(["bash", RUNNER, build])
            self.assertEqual(r.returncode, 1)
            self.assertIn("no benchmark programs", r.stderr)


if __name__ == "__main__":
    unittest.main()
