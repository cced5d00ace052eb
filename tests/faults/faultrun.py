"""What the journal's fault tests share: a CLI run with its own journal and, when asked, the
fault shim armed at one operation (or counting them), and a file's bytes."""
import os
import subprocess

from clihelper import CLI

FAULTS = os.environ["TAGWRIGHT_FAULTS"]


def content(path):
    with open(path, "rb") as f:
        return f.read()


def run_cli(args, journal, at=None, kind="", count_file=None, timeout=60):
    env = dict(os.environ, TAGWRIGHT_UNDO=journal)
    if at is not None:
        env.update(LD_PRELOAD=FAULTS, TW_FAULT_AT=str(at), TW_FAULT=kind)
    if count_file:
        env["TW_FAULT_COUNT"] = count_file
    return subprocess.run([CLI, *args], env=env, capture_output=True, text=True, timeout=timeout)
