#!/usr/bin/env python3
"""Headers are included by folder: a file planted beside the build, compiled with the very
command of one of our sources, finds "management/devicesearch.h" and must not find a
bare "devicesearch.h" of another folder, since each library exports only the root of
its tree (src/, tests/, tools/).

    python3 tests/rules/tst_includepaths.py BUILD_DIR
"""

import json
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build/dev").resolve()

# (whose compile command, the folder-qualified include, the same header by its bare name)
CASES = [
    ("src/ipconfig/setipexchange.cpp", "management/managementpackets.h", "managementpackets.h"),
    ("src/downloadmode/downloadmodesetip.cpp", "ipconfig/addresscheck.h", "addresscheck.h"),
    ("src/cli/setipcommand.cpp", "platform/clock.h", "clock.h"),
    ("src/shell/start.cpp", "ipconfig/setips.h", "setips.h"),
    ("src/firmware/download.cpp", "hostnet/hosthelpers.h", "hosthelpers.h"),
    ("tests/unit/cli/tst_targets.cpp", "cli/targets.h", "targets.h"),
    ("tests/unit/cli/tst_targets.cpp", "support/fakehost.h", "fakehost.h"),
    ("tests/unit/apsim/tst_apsimwireformat.cpp", "apsim/wireformat.h", "wireformat.h"),
]


def compile_commands():
    entries = json.loads((BUILD / "compile_commands.json").read_text())
    return {Path(e["file"]).resolve(): e for e in entries}


def without_output(words, source):
    """The compiler and its flags, without the source, the object and the depfile."""
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-c", "-MT", "-MF", "-MQ"):
            skip = True
        elif word in ("-MD", "-MMD") or Path(word).resolve() == source:
            continue
        else:
            kept.append(word)
    return kept


class IncludePaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.commands = compile_commands()
        cls.source_dir = Path(__file__).resolve().parents[2]
        cls.planted = Path(tempfile.mkdtemp(prefix="include-paths-"))

    @classmethod
    def tearDownClass(cls):
        for f in cls.planted.iterdir():
            f.unlink()
        cls.planted.rmdir()

    def compiles(self, borrowed, include):
        source = (self.source_dir / borrowed).resolve()
        entry = self.commands.get(source)
        self.assertIsNotNone(entry, f"{borrowed} is not in {BUILD / 'compile_commands.json'}")
        planted = self.planted / f"planted_{len(list(self.planted.iterdir()))}.cpp"
        planted.write_text(f'#include "{include}"\n')
        command = without_output(shlex.split(entry["command"]), source)
        run = subprocess.run(
            command + ["-fsyntax-only", str(planted)],
            cwd=entry["directory"],
            capture_output=True,
            text=True,
            timeout=240,
        )
        return run.returncode == 0, run.stderr

    def test_by_folder_compiles_by_bare_name_fails(self):
        for borrowed, qualified, bare in CASES:
            with self.subTest(f"{borrowed}: {bare}"):
                ok, errors = self.compiles(borrowed, qualified)
                self.assertTrue(ok, errors)
                ok, errors = self.compiles(borrowed, bare)
                self.assertFalse(ok, f'#include "{bare}" compiled with the flags of {borrowed}')
                self.assertIn(f"{bare}: No such file", errors)

    def test_no_compile_command_exports_a_folder_below_a_tree_root(self):
        roots = {self.source_dir / name for name in ("src", "tests", "tools")}
        for entry in self.commands.values():
            words = shlex.split(entry["command"])
            for i, word in enumerate(words):
                folder = word[2:] if word.startswith("-I") and len(word) > 2 else None
                if word == "-I" and i + 1 < len(words):
                    folder = words[i + 1]
                if folder is None:
                    continue
                folder = (Path(entry["directory"]) / folder).resolve()
                if folder.is_relative_to(BUILD) or not folder.is_relative_to(self.source_dir):
                    continue
                with self.subTest(entry["file"]):
                    self.assertIn(folder, roots, f"{entry['file']} is compiled with -I{folder}")

if __name__ == "__main__":
    unittest.main(verbosity=2)
