#!/usr/bin/env python3
"""The engine's walls check finds each kind of breach planted in a small tree of its own."""
import pathlib
import unittest

from planted import PlantedTree


class EngineWalls(PlantedTree):
    CHECK = pathlib.Path(__file__).with_name("check_engine_walls.py")

    def make_tree(self, root, window_include='"TagItem.h"', cli_include='"TagItem.h"', flags="", cli_flags=""):
        files = {
            "src/engine/include/TagItem.h": "",
            "src/engine/AudioFile.h": "",
            "src/engine/formats/flac/FlacLayout.h": "",
            "src/services/keys/SettingKeys.h": "",
            "src/ui/Window.cpp": f"#include {window_include}\n",
            "src/cli/Cli.cpp": f"#include {cli_include}\n",
        }
        public = f"-I{root}/src/engine/include"
        units = [{"directory": str(root / "build"), "file": str(root / "src/ui/Window.cpp"),
                  "command": f"c++ {public} {flags} -o src/ui/CMakeFiles/ui.dir/Window.cpp.o -c {root}/src/ui/Window.cpp"},
                 {"directory": str(root / "build"), "file": str(root / "src/cli/Cli.cpp"),
                  "command": f"c++ {public} -I{root}/src/services/keys {cli_flags} "
                             f"-o src/cli/CMakeFiles/cli.dir/Cli.cpp.o -c {root}/src/cli/Cli.cpp"},
                 # A fuzzer compiling a CLI file belongs to the fuzzer's target, which may see the insides.
                 {"directory": str(root / "build"), "file": str(root / "src/cli/Cli.cpp"),
                  "command": f"c++ {public} -I{root}/src/engine -o fuzz/CMakeFiles/f.dir/Cli.cpp.o -c {root}/src/cli/Cli.cpp"}]
        self.write_tree(root, files, units)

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
        self.assert_each_fails_and_is_named(cases)


if __name__ == "__main__":
    unittest.main()
