"""Runs a test command on a session bus of its own while a catalogue program of the same name
serves another session: the tests must find only their own session's catalogue program, and the
other one must come through untouched (it ends on a Quit, so a stray Quit would show).

usage: beside_another_session.py OTHER_CATALOGUE_PROGRAM COMMAND [ARGUMENT]...
"""
import os
import subprocess
import sys
import tempfile
import time

NAME = "org.corvid.DADuzud"


def owned(address):
    reply = subprocess.run(["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", f"string:{NAME}"], capture_output=True, text=True)
    return "boolean true" in reply.stdout


def wait_until_owned(address, server):
    for _ in range(200):
        if owned(address) or server.poll() is not None:
            break
        time.sleep(0.05)
    return owned(address)


def main():
    other_program, command = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as home:
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"))
        other = subprocess.Popen([other_program, "--activated", "--no-database"], env=env)
        try:
            if not wait_until_owned(address, other):
                print("the other session's catalogue program did not start", file=sys.stderr)
                return 1
            code = subprocess.run(["dbus-run-session", "--", *command]).returncode
            if other.poll() is not None or not owned(address):
                print("the other session's catalogue program was disturbed", file=sys.stderr)
                return 1
            return code
        finally:
            other.terminate()
            other.wait()
            bus.terminate()
            bus.wait()


if __name__ == "__main__":
    sys.exit(main())
