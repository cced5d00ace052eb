#!/usr/bin/env python3
"""Fails when a window, service, the CLI, the program or the catalogue program reaches past the
engine's public headers: by an include of a private engine header, by a relative path into the
engine, or by an include path into one of the engine's private folders in its compile command;
and when the CLI compiles with a services folder other than the settings' names (keys/).

usage: check_engine_walls.py SOURCE_DIR BUILD_DIR
"""
import json
import pathlib
import re
import sys

OUTSIDE = ["src/ui", "src/services", "src/cli", "src/app", "tools/dataserver"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def engine_headers(engine):
    public = {p.name for p in (engine / "include").glob("*.h")}
    private = {p.name for p in engine.rglob("*.h") if p.parent != engine / "include"} - public
    return public, private


def include_problems(source, private):
    problems = []
    for folder in OUTSIDE:
        for path in sorted((source / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if "engine/" in name or pathlib.PurePath(name).name in private:
                    problems.append(f"{path.relative_to(source)} includes the engine's private \"{name}\"")
    return problems


def include_path_problems(source, build):
    engine = (source / "src/engine").resolve()
    public = engine / "include"
    services = (source / "src/services").resolve()
    problems = []
    for unit in json.loads((build / "compile_commands.json").read_text()):
        file = pathlib.Path(unit["file"]).resolve()
        command = unit.get("command") or " ".join(unit.get("arguments", []))
        # By the object's folder, its target's: a fuzzer compiling a CLI file may see the insides.
        output = re.search(r"\s-o\s+(\S+)", command)
        if not output or not any(output.group(1).startswith(folder + "/") for folder in OUTSIDE):
            continue
        for path in re.findall(r"(?:^|\s)-(?:I|isystem\s*)\s*(\S+)", command):
            path = pathlib.Path(path).resolve()
            if path.is_relative_to(engine) and path != public:
                problems.append(f"{file.relative_to(source)} compiles with the engine's private folder {path.relative_to(source)}")
            # The CLI sees of the services the settings' names alone.
            if output.group(1).startswith("src/cli/") and path.is_relative_to(services) and path != services / "keys":
                problems.append(f"{file.relative_to(source)} compiles with the services' folder {path.relative_to(source)}")
    return problems


def main():
    source, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    public, private = engine_headers(source / "src/engine")
    if not public or not private:
        print("no public or no private engine headers found")
        return 1
    problems = include_problems(source, private) + include_path_problems(source, build)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
