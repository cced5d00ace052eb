#!/usr/bin/env python3
"""Fails when the services' insides reach a window: a window or the program (src/ui, src/app)
including a private service header (any under src/services/ but its top folder and keys/) or a
Qt SQL / Qt D-Bus header, compiling with a private services folder or a Qt SQL / D-Bus include
path, or (from ninja's header records, when the build has them) having compiled any such header
through another one; and when a public service header includes a private one or Qt SQL / D-Bus.
Of the public ones, a window includes only those docs/architecture.md lists for `src/ui/` under
"What the windows see of the services", and the program those and the ones listed for `src/app/`;
by ninja's records, a window unit compiles no other services header through another one either.

usage: check_service_walls.py SOURCE_DIR BUILD_DIR
"""
import pathlib
import re
import sys

import walls

WINDOWS = ["src/ui", "src/app"]
SEEN_SECTION = "## What the windows see of the services"
QT_BUS_OR_SQL = re.compile(r"(^|/)(QtSql|QtDBus)(/|$)|^QSql|^QDBus")


def service_headers(services):
    public = {p.name for p in services.glob("*.h")} | {p.name for p in (services / "keys").glob("*.h")}
    private = {p.name for p in services.rglob("*.h")} - public
    return public, private


def forbidden(name, private):
    if QT_BUS_OR_SQL.search(name):
        return "Qt SQL / D-Bus"
    if pathlib.PurePath(name).name in private or "services/" in name:
        return "the services' private"
    return None


def seen_headers(source, public):
    """The public service headers each of WINDOWS may include, as the architecture page lists them."""
    page = (source / "docs/architecture.md").read_text(encoding="utf-8").split(SEEN_SECTION)
    if len(page) < 2:
        return None, [f"docs/architecture.md has no section \"{SEEN_SECTION}\""]
    lists = {}
    for line in page[1].split("\n## ")[0].splitlines():
        if match := re.match(r"- `(src/\w+)/`:", line):
            lists[match.group(1)] = set(re.findall(r"`([\w/]+\.h)`", line))
    if set(lists) != set(WINDOWS):
        return None, [f"docs/architecture.md's \"{SEEN_SECTION}\" lists no headers for one of {WINDOWS}"]
    lists["src/app"] |= lists["src/ui"]
    unknown = sorted(set().union(*lists.values()) - public)
    return lists, [f"docs/architecture.md lists \"{name}\", no public service header" for name in unknown]


def source_problems(source, public, private, seen):
    problems = []
    services = source / "src/services"
    files = walls.sources_under(source, WINDOWS) + sorted(services.glob("*.h")) + sorted((services / "keys").glob("*.h"))
    for path in files:
        folder = next((f for f in WINDOWS if path.is_relative_to(source / f)), None)
        for name in walls.includes(path):
            if why := forbidden(name, private):
                problems.append(f"{path.relative_to(source)} includes {why} \"{name}\"")
            elif folder and seen and name in public and name not in seen[folder]:
                problems.append(f"{path.relative_to(source)} includes \"{name}\", not among the services' headers "
                                f"docs/architecture.md lets {folder}/ see")
    return problems


def include_path_problems(source, build):
    services = (source / "src/services").resolve()
    allowed = {services, services / "keys"}
    problems = []
    for file, output, paths in walls.compile_units(build):
        if not walls.made_in(output, WINDOWS):
            continue
        for path in paths:
            resolved = pathlib.Path(path).resolve()
            if resolved.is_relative_to(services) and resolved not in allowed:
                problems.append(f"{file} compiles with the services' private folder {resolved.relative_to(source)}")
            elif QT_BUS_OR_SQL.search(resolved.as_posix()):
                problems.append(f"{file} compiles with the Qt SQL / D-Bus include path {path}")
    return problems


def recorded_header_problems(source, build, seen):
    """What each window object really read, as ninja recorded it while compiling: through any
    header, no private one and, of the public ones, only those its folder may see."""
    services = (source / "src/services").resolve()
    problems, named = [], set()  # the first header of each kind per object
    for target, header in walls.recorded_headers(build):
        folder = next((f for f in WINDOWS if walls.made_in(target, [f])), None)
        if not folder:
            continue
        if header.is_relative_to(services) and header.parent not in (services, services / "keys"):
            kind, shown = "the services' private", header.relative_to(source)
        elif header.is_relative_to(services) and seen and header.name not in seen[folder]:
            kind, shown = f"a services header docs/architecture.md does not let {folder}/ see,", header.relative_to(source)
        elif QT_BUS_OR_SQL.search(header.as_posix()):
            kind, shown = "the Qt SQL / D-Bus header", header
        else:
            continue
        if (target, kind) not in named:
            named.add((target, kind))
            problems.append(f"{target} compiled {kind} {shown}")
    return problems


def problems(source, build):
    public, private = service_headers(source / "src/services")
    if not public or not private:
        return ["no public or no private service headers found"]
    seen, problems = seen_headers(source, public)
    return (problems + source_problems(source, public, private, seen) + include_path_problems(source, build)
            + recorded_header_problems(source, build, seen))


if __name__ == "__main__":
    sys.exit(walls.run(problems))
