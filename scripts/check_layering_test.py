#!/usr/bin/env python3
"""Tests of scripts/check-layering: it passes on the checkout, and on a small
tree with a table it names each forbidden include by file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-layering")
CHECKOUT = os.path.dirname(HERE)

TABLE = """\
project(x)
pellam_layer(platform)
pellam_layer(foundation     USES platform)
pellam_layer(foundation/ui  USES foundation)
pellam_layer(msgformat      USES foundation)
pellam_layer(crypto         USES foundation)
pellam_layer(config         USES crypto msgformat)
pellam_layer(model          USES config)
pellam_layer(msgbase        USES model PUBLIC folders.h)
pellam_layer(filters        USES msgbase)
pellam_layer(tests/support  USES model)
"""


def run(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)


class CheckLayeringTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.write("CMakeLists.txt", TABLE)
        # A clean ladder: each include goes down or sideways within a folder.
        self.write("platform/utf.h", "#pragma once\n")
        self.write("foundation/streams.h", '#pragma once\n#include "platform/utf.h"\n')
        self.write("msgformat/parser.cpp", '#include "msgformat/parser.h"\n#include "foundation/streams.h"\n')
        self.write("msgformat/parser.h", "#pragma once\n")
        # config may use what crypto and msgformat may use, platform too.
        self.write("config/store.cpp", '#include "crypto/cipher.h"\n#include "platform/utf.h"\n')
        self.write("crypto/cipher.h", '#pragma once\n#include <openssl/evp.h>\n#include "message_table.h"\n')
        self.write("model/maker_test.cpp", '#include "tests/support/views.h"\n#include "model/maker.h"\n')
        self.write("model/maker.h", "#pragma once\n")
        self.write("tests/support/views.h", '#pragma once\n#include "model/maker.h"\n')
        # A folder's own fixtures for its tests may use the shared support too.
        self.write("model/maker_test_support.h", '#pragma once\n#include "tests/support/views.h"\n')
        # The message base's public header for the folders above it; its private
        # headers for itself and for tests.
        self.write("msgbase/folders.h", '#pragma once\n#include "msgbase/store.h"\n')
        self.write("msgbase/store.h", "#pragma once\n")
        self.write("filters/copy.cpp", '#include "msgbase/folders.h"\n')
        self.write("filters/copy_test.cpp", '#include "msgbase/store.h"\n')

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def test_the_checkout_keeps_its_layering(self):
        result = run(CHECKOUT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_clean_tree_passes(self):
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_forbidden_includes_are_named_by_file_and_line(self):
        cases = [
            # (file, text, the file:line expected in the report)
            ("msgformat/upward.cpp", '#include "foundation/streams.h"\n\n#include "model/maker.h"\n',
             "msgformat/upward.cpp:3:"),
            # A sideways step between two folders on one level.
            ("crypto/sideways.h", '#pragma once\n#include "msgformat/parser.h"\n', "crypto/sideways.h:2:"),
            # Code outside ui/ never includes a ui folder of its own folder.
            ("foundation/dialog_user.cpp", '  #  include "foundation/ui/box.h"\n', "foundation/dialog_user.cpp:1:"),
            # Test support is for tests only.
            ("model/maker.cpp", '#include "tests/support/views.h"\n', "model/maker.cpp:1:"),
            ("model/maker_support.h", '#include "tests/support/views.h"\n', "model/maker_support.h:1:"),
            # A folder that has no line of its own cannot be used yet.
            ("model/sender.cpp", '#include "net/smtp.h"\n', "model/sender.cpp:1:"),
            # Angle brackets name the tree's folders as quotes do.
            ("foundation/probe.cpp", '#include <openssl/evp.h>\n#include <model/maker.h>\n', "foundation/probe.cpp:2:"),
            # A test may use what its folder may use and the shared support, nothing higher.
            ("msgformat/parser_test.cpp", '#include "tests/support/views.h"\n#include "model/maker.h"\n',
             "msgformat/parser_test.cpp:2:"),
            ("crypto/cipher_test_support.h", '#pragma once\n#include <config/store.h>\n',
             "crypto/cipher_test_support.h:2:"),
            # A private header of a folder whose line names its public ones.
            ("filters/move.cpp", '#include "msgbase/folders.h"\n#include "msgbase/store.h"\n',
             "filters/move.cpp:2:"),
            # A folder of code without a line would never be built.
            ("search/index.cpp", "int x;\n", "search/: "),
            ("model/ui/window.h", "#pragma once\n", "model/ui/: "),
            ("tests/support/extra/helper.h", "#pragma once\n", "tests/support/extra/: "),
        ]
        os.makedirs(os.path.join(self.root, "net"))
        self.write("config/store.h", "#pragma once\n")
        for rel, text, expected in cases:
            with self.subTest(rel=rel):
                made = not os.path.isdir(os.path.dirname(os.path.join(self.root, rel)))
                self.write(rel, text)
                result = run(self.root)
                os.remove(os.path.join(self.root, rel))
                if made:
                    os.removedirs(os.path.dirname(os.path.join(self.root, rel)))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), 1, result.stdout)
                self.assertTrue(lines[0].startswith(expected), lines[0])

    def test_folders_outside_the_table_by_design_and_system_headers_pass(self):
        for rel, text in (("tests/e2e/helper.cpp", '#include "model/maker.h"\n'),
                          ("bench/parse_bench.cpp", '#include "model/maker.h"\n'),
                          ("build-probe/CMakeCache.txt", ""), ("build-probe/gen/moc.cpp", "int x;\n"),
                          ("foundation/sockets.cpp", "#include <net/if.h>\n#include <sys/socket.h>\n")):
            self.write(rel, text)
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_table_with_a_cycle_a_repeated_line_or_an_unknown_folder_is_refused(self):
        for table in (TABLE.replace("foundation     USES platform", "foundation     USES platform model"),
                      TABLE + "pellam_layer(platform)\n",
                      TABLE.replace("USES crypto msgformat", "USES crypto search"),
                      TABLE.replace("PUBLIC folders.h", "PUBLIC")):
            with self.subTest(table=table[-60:]):
                self.write("CMakeLists.txt", table)
                result = run(self.root)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
