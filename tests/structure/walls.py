"""What the wall checks share: the includes a source file names, the compile commands' units
with their include paths, ninja's records of the headers each object read, and the checks'
command line (SOURCE_DIR BUILD_DIR; each problem printed on a line; status 1 when any)."""
import json
import pathlib
import re
import subprocess
import sys

QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


def includes(path, pattern=ANY_INCLUDE):
    return pattern.findall(path.read_text(encoding="utf-8", errors="replace"))


def sources_under(source, folders):
    return [p for folder in folders for p in sorted((source / folder).rglob("*")) if p.suffix in (".h", ".cpp")]


def made_in(output, folders):
    """Whether an object file (a path relative to the build folder) belongs to one of the folders' targets."""
    return any(output.startswith(folder + "/") for folder in folders)


def compile_units(build):
    """(source file, object file, the include paths as written) for each unit of compile_commands.json."""
    for unit in json.loads((build / "compile_commands.json").read_text()):
        command = unit.get("command") or " ".join(unit.get("arguments", []))
        output = re.search(r"\s-o\s+(\S+)", command)
        if not output:
            continue
        paths = re.findall(r"(?:^|\s)-(?:I|isystem\s*)\s*(\S+)", command)
        yield pathlib.Path(unit["file"]).resolve(), output.group(1), paths


def recorded_headers(build):
    """(object file, header) for each header ninja recorded an object reading; none without ninja's files."""
    if not (build / "build.ninja").exists():
        return
    try:
        records = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit(f"ninja's header records cannot be read: {error}")
    target = None
    for line in records.splitlines():
        if line and not line[0].isspace():
            target = line.split(":")[0]
        elif line.strip() and target:
            yield target, (build / line.strip()).resolve()


def run(find_problems):
    """The checks' main: find_problems(source, build) gives the problems' texts."""
    source, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    problems = find_problems(source, build)
    for problem in problems:
        print(problem)
    return 1 if problems else 0
