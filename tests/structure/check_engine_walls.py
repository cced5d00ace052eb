#!/usr/bin/env python3
"""Fails when a window, service, the CLI, the program or the catalogue program reaches past the
engine's public headers: by an include of a private engine header, by a relative path into the
engine, or by an include path into one of the engine's private folders in its compile command;
and when the CLI compiles with a services folder other than the settings' names (keys/).

usage: check_engine_walls.py SOURCE_DIR BUILD_DIR
"""
import pathlib
import sys

import walls

OUTSIDE = ["src/ui", "src/services", "src/cli", "src/app", "tools/dataserver"]


def engine_headers(engine):
    public = {p.name for p in (engine / "include").glob("*.h")}
    private = {p.name for p in engine.rglob("*.h") if p.parent != engine / "include"} - public
    return public, private


def include_problems(source, private):
    problems = []
    for path in walls.sources_under(source, OUTSIDE):
        for name in walls.includes(path, walls.QUOTED_INCLUDE):
            if "engine/" in name or pathlib.PurePath(name).name in private:
                problems.append(f"{path.relative_to(source)} includes the engine's private \"{name}\"")
    return problems


def include_path_problems(source, build):
    engine = (source / "src/engine").resolve()
    public = engine / "include"
    services = (source / "src/services").resolve()
    problems = []
    for file, output, paths in walls.compile_units(build):
        # By the object's folder, its target's: a fuzzer compiling a CLI file may see the insides.
        if not walls.made_in(output, OUTSIDE):
            continue
        for path in map(lambda p: pathlib.Path(p).resolve(), paths):
            if path.is_relative_to(engine) and path != public:
                problems.append(f"{file.relative_to(source)} compiles with the engine's private folder {path.relative_to(source)}")
            # The CLI sees of the services the settings' names alone.
            if output.startswith("src/cli/") and path.is_relative_to(services) and path != services / "keys":
                problems.append(f"{file.relative_to(source)} compiles with the services' folder {path.relative_to(source)}")
    return problems


def problems(source, build):
    public, private = engine_headers(source / "src/engine")
    if not public or not private:
        return ["no public or no private engine headers found"]
    return include_problems(source, private) + include_path_problems(source, build)


if __name__ == "__main__":
    sys.exit(walls.run(problems))
