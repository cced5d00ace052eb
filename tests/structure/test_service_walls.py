#!/usr/bin/env python3
"""The services' walls check finds each kind of breach planted in a small tree of its own."""
import pathlib
import unittest

from planted import PlantedTree


class ServiceWalls(PlantedTree):
    CHECK = pathlib.Path(__file__).with_name("check_service_walls.py")
    SEEN = ("## What the windows see of the services\n\n- `src/ui/`: `Public.h`, `Keys.h`\n"
            "- `src/app/`: those and `Whole.h`\n\n## Next\n\n- `src/ui/`: `Whole.h`\n")

    def make_tree(self, root, window_include='"Public.h"', public_include="<QString>", flags="", seen=SEEN):
        files = {
            "src/services/Public.h": f"#include {public_include}\n",
            "src/services/Whole.h": "",
            "src/services/keys/Keys.h": "",
            "src/services/catalogue/Private.h": "#include <QSqlQuery>\n",
            "src/ui/Window.cpp": f"#include {window_include}\n#include \"Keys.h\"\n",
            "src/app/main.cpp": '#include "Public.h"\n#include "Whole.h"\n',
            "docs/architecture.md": seen,
        }
        units = [{"directory": str(root / "build"), "file": str(root / "src/ui/Window.cpp"),
                  "command": f"c++ -I{root}/src/services -I{root}/src/services/keys {flags} "
                             f"-o src/ui/CMakeFiles/ui.dir/Window.cpp.o -c {root}/src/ui/Window.cpp"}]
        self.write_tree(root, files, units)

    def test_a_clean_tree_passes(self):
        self.assertEqual(self.check(), (0, ""))

    def test_each_breach_fails_and_is_named(self):
        SEEN = self.SEEN
        cases = [
            ({"window_include": '"Private.h"'}, "src/ui/Window.cpp includes the services' private \"Private.h\""),
            ({"window_include": "<QSqlQuery>"}, "src/ui/Window.cpp includes Qt SQL / D-Bus \"QSqlQuery\""),
            ({"window_include": "<QtDBus/QDBusConnection>"}, "includes Qt SQL / D-Bus \"QtDBus/QDBusConnection\""),
            ({"public_include": '"Private.h"'}, "src/services/Public.h includes the services' private \"Private.h\""),
            ({"public_include": "<QDBusReply>"}, "src/services/Public.h includes Qt SQL / D-Bus \"QDBusReply\""),
            ({"flags": "-I{root}/src/services/catalogue"}, "compiles with the services' private folder src/services/catalogue"),
            ({"flags": "-isystem /usr/include/qt6/QtSql"}, "compiles with the Qt SQL / D-Bus include path /usr/include/qt6/QtSql"),
            ({"window_include": '"Whole.h"'}, "src/ui/Window.cpp includes \"Whole.h\", not among the services' headers"),
            ({"seen": SEEN.replace("`Keys.h`", "`Gone.h`")}, "docs/architecture.md lists \"Gone.h\", no public service header"),
            ({"seen": SEEN.replace("`Keys.h`", "`Gone.h`")}, "src/ui/Window.cpp includes \"Keys.h\", not among"),
            ({"seen": SEEN.replace("- `src/app/`", "- the program")}, "lists no headers for one of"),
            ({"seen": "# no such section\n"}, "docs/architecture.md has no section"),
        ]
        self.assert_each_fails_and_is_named(cases)


if __name__ == "__main__":
    unittest.main()
