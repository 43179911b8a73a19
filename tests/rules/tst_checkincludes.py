#!/usr/bin/env python3
"""scripts/check-includes.py against a copy of src/ with one fault planted per case.

    python3 tests/rules/tst_checkincludes.py SOURCE_DIR
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = SOURCE / "scripts" / "check-includes.py"

# name: (file under src/ to add or extend, the lines to add, what the report must say)
FAULTS = {
    "core includes a core of a higher tier": (
        "hostnet/planted.cpp",
        '#include "cli/targets.h"\n',
        "core library corvane_hostnet includes corvane_cli_core, which stands above it: "
        'src/hostnet/planted.cpp: #include "cli/targets.h"',
    ),
    "feature cores of one tier include each other": (
        "firmware/planted.cpp",
        '#include "ipconfig/inetaddr.h"\n',
        "core library corvane_firmware_core includes corvane_ipconfig_core, which stands beside it",
    ),
    "core includes a widget library's header that needs no Gui": (
        "cli/planted.cpp",
        '#include "shell/programarguments.h"\n',
        "core library corvane_cli_core includes a header of the widget library corvane_shell",
    ),
    "core includes the prompts of the widget library": (
        "management/planted.cpp",
        '#include "platform/userprompts.h"\n',
        "core library corvane_management includes a header of the widget library corvane_platform_widgets",
    ),
    "core names a Widgets class in a forward declaration": (
        "hostnet/planted.h",
        "#pragma once\nclass QWidget;\nvoid show(QWidget *owner);\n",
        "core library corvane_hostnet names QWidget (Gui/Widgets): src/hostnet/planted.h",
    ),
    "core reaches a Widgets header": (
        "management/planted.cpp",
        "#include <QWidget>\n",
        "core library corvane_management reaches a Gui/Widgets header: src/management/planted.cpp",
    ),
    "core reaches a Widgets header through our own header": (
        "management/planted.cpp",
        '#include "ipconfig/setips.h"\n',
        'src/management/planted.cpp: #include "ipconfig/setips.h" -> #include <QDialog>',
    ),
    "folders in a cycle": (
        "about/planted.cpp",
        '#include "shell/start.h"\n',
        "folders include each other in a cycle: about shell",
    ),
}


class CheckIncludes(unittest.TestCase):
    def setUp(self):
        self.tree = Path(tempfile.mkdtemp(prefix="check-includes-"))
        self.addCleanup(shutil.rmtree, self.tree)
        shutil.copytree(SOURCE / "src", self.tree / "src")

    def check(self):
        run = subprocess.run(
            [sys.executable, str(SCRIPT), "--root", str(self.tree)], capture_output=True, text=True, timeout=120
        )
        return run.returncode, run.stdout + run.stderr

    def plant(self, relative, lines, listed=True):
        path = self.tree / "src" / relative
        with path.open("a") as f:
            f.write(lines)
        if listed:
            lists = path.parent / "CMakeLists.txt"
            text = lists.read_text()
            # Into the folder's first library, the core one where there are two.
            at = text.index("add_library(")
            at = text.index("\n", at)
            lists.write_text(text[:at] + f" {path.name}" + text[at:])

    def test_the_tree_as_it_is_passes(self):
        status, report = self.check()
        self.assertEqual(status, 0, report)
        self.assertIn("in their order", report)

    def test_each_planted_fault_fails(self):
        for name, (relative, lines, expected) in FAULTS.items():
            with self.subTest(name):
                self.setUp()
                self.plant(relative, lines)
                status, report = self.check()
                self.assertEqual(status, 1, report)
                self.assertIn(expected, report)

    def test_a_header_no_target_lists_belongs_to_its_folder_core(self):
        (self.tree / "src" / "hostnet" / "unlisted.h").write_text('#pragma once\n#include "cli/targets.h"\n')
        self.plant("hostnet/hostadapters.cpp", '#include "unlisted.h"\n', listed=False)
        status, report = self.check()
        self.assertEqual(status, 1, report)
        self.assertIn("core library corvane_hostnet includes corvane_cli_core", report)

    def test_a_new_core_library_must_take_its_place_in_the_order(self):
        folder = self.tree / "src" / "devicename"
        folder.mkdir()
        (folder / "setnameexchange.h").write_text('#pragma once\n#include "platform/clock.h"\n')
        (folder / "CMakeLists.txt").write_text(
            "add_library(corvane_devicename_core STATIC setnameexchange.h)\n"
            "target_link_libraries(corvane_devicename_core PUBLIC corvane_platform Qt6::Core)\n"
        )
        status, report = self.check()
        self.assertEqual(status, 1, report)
        self.assertIn("core library corvane_devicename_core has no place in CORE_ORDER", report)


if __name__ == "__main__":
    unittest.main(verbosity=2)
