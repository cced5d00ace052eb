#!/usr/bin/env python3
"""Fails when the services' insides reach a window: a window or the program (src/ui, src/app)
including a private service header (any under src/services/ but its top folder and keys/) or a
Qt SQL / Qt D-Bus header, compiling with a private services folder or a Qt SQL / D-Bus include
path, or (from ninja's header records, when the build has them) having compiled any such header
through another one; and when a public service header includes a private one or Qt SQL / D-Bus.

usage: check_service_walls.py SOURCE_DIR BUILD_DIR
"""
import json
import pathlib
import re
import subprocess
import sys

WINDOWS = ["src/ui", "src/app"]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
QT_BUS_OR_SQL = re.compile(r"(^|/)(QtSql|QtDBus)(/|$)|^QSql|^QDBus")


def service_headers(services):
    public = {p.name for p in services.glob("*.h")} | {p.name for p in (services / "keys").glob("*.h")}
    private = {p.name for p in services.rglob("*.h")} - public
    return public, private


def includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))


def forbidden(name, private):
    if QT_BUS_OR_SQL.search(name):
        return "Qt SQL / D-Bus"
    if pathlib.PurePath(name).name in private or "services/" in name:
        return "the services' private"
    return None


def source_problems(source, private):
    problems = []
    services = source / "src/services"
    files = [p for folder in WINDOWS for p in sorted((source / folder).rglob("*")) if p.suffix in (".h", ".cpp")]
    files += sorted(services.glob("*.h")) + sorted((services / "keys").glob("*.h"))
    for path in files:
        for name in includes(path):
            if why := forbidden(name, private):
                problems.append(f"{path.relative_to(source)} includes {why} \"{name}\"")
    return problems


def window_object(output):
    return any(output.startswith(folder + "/") for folder in WINDOWS)


def include_path_problems(source, build):
    services = (source / "src/services").resolve()
    allowed = {services, services / "keys"}
    problems = []
    for unit in json.loads((build / "compile_commands.json").read_text()):
        command = unit.get("command") or " ".join(unit.get("arguments", []))
        output = re.search(r"\s-o\s+(\S+)", command)
        if not output or not window_object(output.group(1)):
            continue
        file = pathlib.Path(unit["file"]).resolve()
        for path in re.findall(r"(?:^|\s)-(?:I|isystem\s*)\s*(\S+)", command):
            resolved = pathlib.Path(path).resolve()
            if resolved.is_relative_to(services) and resolved not in allowed:
                problems.append(f"{file} compiles with the services' private folder {resolved.relative_to(source)}")
            elif QT_BUS_OR_SQL.search(resolved.as_posix()):
                problems.append(f"{file} compiles with the Qt SQL / D-Bus include path {path}")
    return problems


def recorded_header_problems(source, build):
    """What each window object really read, as ninja recorded it while compiling."""
    if not (build / "build.ninja").exists():
        return []
    try:
        records = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        return [f"ninja's header records cannot be read: {error}"]
    services = (source / "src/services").resolve()
    problems, target, named = [], None, set()  # the first header of each kind per object
    for line in records.splitlines():
        if line and not line[0].isspace():
            target = line.split(":")[0]
            continue
        if not line.strip() or not target or not window_object(target):
            continue
        header = (build / line.strip()).resolve()
        if header.is_relative_to(services) and header.parent not in (services, services / "keys"):
            kind, shown = "the services' private", header.relative_to(source)
        elif QT_BUS_OR_SQL.search(header.as_posix()):
            kind, shown = "the Qt SQL / D-Bus header", header
        else:
            continue
        if (target, kind) not in named:
            named.add((target, kind))
            problems.append(f"{target} compiled {kind} {shown}")
    return problems


def main():
    source, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    public, private = service_headers(source / "src/services")
    if not public or not private:
        print("no public or no private service headers found")
        return 1
    problems = source_problems(source, private) + include_path_problems(source, build)
    problems += recorded_header_problems(source, build)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
