#!/usr/bin/env python3
"""The engine's walls check finds each kind of breach planted in a small tree of its own."""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).with_name("check_engine_walls.py")


class EngineWalls(unittest.TestCase):
    def make_tree(self, root, window_include='"TagItem.h"', cli_include='"TagItem.h"', flags="", cli_flags=""):
        files = {
            "src/engine/include/TagItem.h": "",
            "src/engine/AudioFile.h": "",
            "src/engine/formats/flac/FlacLayout.h": "",
            "src/services/keys/SettingKeys.h": "",
            "src/ui/Window.cpp": f"#include {window_include}\n",
            "src/cli/Cli.cpp": f"#include {cli_include}\n",
        }
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        (root / "build").mkdir()
        public = f"-I{root}/src/engine/include"
        units = [{"directory": str(root / "build"), "file": str(root / "src/ui/Window.cpp"),
                  "command": f"c++ {public} {flags} -o src/ui/CMakeFiles/ui.dir/Window.cpp.o -c {root}/src/ui/Window.cpp"},
                 {"directory": str(root / "build"), "file": str(root / "src/cli/Cli.cpp"),
                  "command": f"c++ {public} -I{root}/src/services/keys {cli_flags} "
                             f"-o src/cli/CMakeFiles/cli.dir/Cli.cpp.o -c {root}/src/cli/Cli.cpp"},
                 # A fuzzer compiling a CLI file belongs to the fuzzer's target, which may see the insides.
                 {"directory": str(root / "build"), "file": str(root / "src/cli/Cli.cpp"),
                  "command": f"c++ {public} -I{root}/src/engine -o fuzz/CMakeFiles/f.dir/Cli.cpp.o -c {root}/src/cli/Cli.cpp"}]
        (root / "build/compile_commands.json").write_text(json.dumps(units))

    def check(self, **tree):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            tree = {key: value.format(root=root) for key, value in tree.items()}
            self.make_tree(root, **tree)
            result = subprocess.run([sys.executable, str(CHECK), str(root), str(root / "build")],
                                    capture_output=True, text=True)
            return result.returncode, result.stdout

    def test_a_clean_tree_passes(self):
        self.assertEqual(self.check(), (0, ""))

    def test_each_breach_fails_and_is_named(self):
        cases = [
            ({"window_include": '"AudioFile.h"'}, "src/ui/Window.cpp includes the engine's private \"AudioFile.h\""),
            ({"cli_include": '"flac/FlacLayout.h"'}, "src/cli/Cli.cpp includes the engine's private \"flac/FlacLayout.h\""),
            ({"window_include": '"../engine/include/TagItem.h"'}, "includes the engine's private \"../engine/include/TagItem.h\""),
            ({"flags": "-I{root}/src/engine"}, "src/ui/Window.cpp compiles with the engine's private folder src/engine"),
            ({"flags": "-isystem {root}/src/engine/formats/flac"}, "compiles with the engine's private folder src/engine/formats/flac"),
            ({"cli_flags": "-I{root}/src/services"}, "src/cli/Cli.cpp compiles with the services' folder src/services"),
        ]
        for tree, expected in cases:
            with self.subTest(tree=tree):
                code, output = self.check(**tree)
                self.assertEqual(code, 1)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
