"""Track and album mode as a user starts them: scripts/demo-catalogue on a music folder, then
Tagwright with a track number and with ALBUM,<number>, on a display of their own."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = sys.argv.pop(1)
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(ROOT, "tests", "data")


def bus_call(method):
    """The bus's answer about the catalogue program's name: "boolean true", "uint32 1234", or ""."""
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            f"org.freedesktop.DBus.{method}", "string:org.corvid.DADuzud"], capture_output=True, text=True)
    return reply.stdout.splitlines()[-1].strip() if reply.returncode == 0 else ""


class CatalogueStart(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        TAGWRIGHT_UPDATE_URL="http://127.0.0.1:9/")
        self.env.pop("XDG_DOCUMENTS_DIR", None)
        music = os.path.join(self.home, "Music", "Kind of Blue")
        os.makedirs(music)
        for number, fixture in enumerate(("cover.flac", "tagged-v24.mp3", "stereo.ogg"), 1):
            shutil.copy(os.path.join(DATA, fixture), os.path.join(music, f"{number:02} {fixture}"))
        os.makedirs(os.path.join(self.home, ".config", "Corvid"))
        with open(os.path.join(self.home, ".config", "Corvid", "Tagwright.conf"), "w") as conf:
            conf.write("[General]\nLogMode=1\nCheckUpdates=0\n")
        out = subprocess.run([os.path.join(ROOT, "scripts", "demo-catalogue"), os.path.join(self.home, "Music")],
                             env=self.env, capture_output=True, text=True, check=True).stdout
        self.track = re.search(r"Tagwright (\d+)$", out, re.M).group(1)
        self.album = re.search(r"Tagwright ALBUM,(\d+)$", out, re.M).group(1)
        self.server = os.path.join(os.path.dirname(PROGRAM), "DADuzud")

    def tearDown(self):
        pid = bus_call("GetConnectionUnixProcessID")
        if pid.startswith("uint32 "):
            os.kill(int(pid.split()[1]), signal.SIGTERM)
        shutil.rmtree(self.home)

    def log(self):
        path = os.path.join(self.home, "Documents", "Corviddatafiles", "Tagwright", "Corvidlogfile.txt")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8-sig") as f:
            return f.read()

    def run_until(self, argument, shown):
        """Starts Tagwright, waits until the log says the window is shown, then ends it as a user would."""
        process = subprocess.Popen([PROGRAM, argument], env=self.env, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while shown not in self.log() and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.1)
        time.sleep(0.5)
        process.send_signal(signal.SIGTERM)
        _, stderr = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 0, stderr.decode(errors="replace"))
        return self.log()

    def test_a_track_opens_in_the_editor(self):
        log = self.run_until(self.track, "frmShowTags.FormShow")
        for expected in (r"Connected to RunningInstance", r"is now open", r"frmMain\.FormShow +- RunMode=1",
                         r"frmShowTags\.GetTagInformation +- Enter", r"TDM\.CloseDatabase +- Database is now closed"):
            self.assertRegex(log, expected)
        self.assertNotIn("frmShowTags.ShowReadFailure", log)

    def test_an_album_opens_in_the_gallery(self):
        log = self.run_until(f"ALBUM,{self.album}", "frmShowTagImages.FormShow")
        self.assertIn(f"Enter with AlbumID={self.album}", log)
        self.assertRegex(log, r"frmShowTagImages\.FormClose +- Closed with caFree")

    def test_the_two_printed_commands_work_one_after_the_other(self):
        server = bus_call("GetConnectionUnixProcessID")
        log = self.run_until(self.track, "frmShowTags.FormShow")
        self.assertRegex(log, r"frmShowTags\.GetTagInformation +- Enter")
        # Told to quit at the end of the run, the catalogue program the demo started serves on.
        self.assertEqual(bus_call("NameHasOwner"), "boolean true")
        self.assertEqual(bus_call("GetConnectionUnixProcessID"), server)
        log = self.run_until(f"ALBUM,{self.album}", "frmShowTagImages.FormShow")
        self.assertEqual(log.count("Connected to RunningInstance"), 2)
        self.assertIn(f"Enter with AlbumID={self.album}", log)
        self.assertEqual(bus_call("NameHasOwner"), "boolean true")


if __name__ == "__main__":
    unittest.main()
