"""Album mode against what a catalogue can hold and what its program can answer: an album of
ten thousand tracks, and a catalogue program whose answers are 100 MB texts. The real programs,
offscreen, on this test's session bus; the peak memory of Tagwright from getrusage."""
import glob
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = sys.argv.pop(1)
SERVER = os.path.join(os.path.dirname(PROGRAM), "DADuzud")
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(ROOT, "tests", "data")
MOST_TILES = 1000
PEAK_LIMIT_KB = 300 * 1024


def owned():
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.corvid.DADuzud"],
                           capture_output=True, text=True)
    return "boolean true" in reply.stdout


def wait_for(condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.1)


class CatalogueBounds(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp()
        config = os.path.join(self.home, ".config")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=config,
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"), QT_QPA_PLATFORM="offscreen",
                        TAGWRIGHT_UPDATE_URL="http://127.0.0.1:9/")
        self.env.pop("XDG_DOCUMENTS_DIR", None)
        self.music = os.path.join(self.home, "Music")
        os.makedirs(os.path.join(self.music, "Album"))
        shutil.copy(os.path.join(DATA, "cover.flac"), os.path.join(self.music, "Album", "01.flac"))
        os.makedirs(os.path.join(config, "Corvid"))
        with open(os.path.join(config, "Corvid", "Tagwright.conf"), "w") as conf:
            conf.write("[General]\nLogMode=1\nCheckUpdates=0\n")
        self.database = os.path.join(self.home, "cat.db")
        subprocess.run([SERVER, "--build", self.music, "--database", self.database], env=self.env,
                       capture_output=True, check=True)
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.terminate()
            self.server.wait(timeout=60)
        shutil.rmtree(self.home)

    def start_server(self, config_home):
        self.server = subprocess.Popen([SERVER], env=dict(self.env, XDG_CONFIG_HOME=config_home),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(owned, "the catalogue program on the bus")

    def log(self):
        path = os.path.join(self.home, "Documents", "Corviddatafiles", "Tagwright", "Corvidlogfile.txt")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8-sig", errors="replace") as f:
            return f.read()

    def run_until(self, argument, reached):
        """Tagwright until reached() holds, then SIGTERM; its exit status and peak memory (KB)."""
        with open(os.path.join(self.home, "stderr"), "w") as stderr:
            process = subprocess.Popen([PROGRAM, argument], env=self.env, stderr=stderr)
        ended = lambda: os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
        try:
            wait_for(lambda: reached() or ended(), "Tagwright to get there")
            process.send_signal(signal.SIGTERM)
            wait_for(ended, "Tagwright to end on SIGTERM")
        except AssertionError:
            process.kill()
            raise
        finally:
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
        return process.returncode, usage.ru_maxrss

    def covers_extracted(self):
        return len(glob.glob(os.path.join(self.home, "**", "gallery", "*"), recursive=True))

    def test_an_album_of_ten_thousand_tracks_shows_the_first_ones_and_ends_on_sigterm(self):
        with sqlite3.connect(self.database) as db:
            album, = db.execute("SELECT AlbumID FROM Album").fetchone()
            for index in range(2, 10001):
                track = db.execute("INSERT INTO Track (AlbumID, DiscNo, Side, \"Index\", Title) VALUES (?, 1, 0, ?, ?)",
                                   (album, index, f"Track {index}")).lastrowid
                db.execute("INSERT INTO AudioFileLink (TrackID, Folder, Filename) VALUES (?, 'Album', '01.flac')", (track,))
        self.start_server(os.path.join(self.home, ".config"))
        # While the tracks are listed and the covers read.
        status, peak = self.run_until(f"ALBUM,{album}", lambda: "frmShowTagImages.FormShow" in self.log())
        self.assertEqual(status, 0)
        self.assertRegex(self.log(), r"frmShowTagImages\.FormClose +- Closed with caFree")
        self.assertLess(peak, PEAK_LIMIT_KB)
        # Once every shown tile has its cover.
        os.remove(os.path.join(self.home, "Documents", "Corviddatafiles", "Tagwright", "Corvidlogfile.txt"))
        status, peak = self.run_until(f"ALBUM,{album}", lambda: self.covers_extracted() >= MOST_TILES)
        self.assertEqual(status, 0)
        self.assertLess(peak, PEAK_LIMIT_KB)
        self.assertRegex(self.log(), r"frmShowTagImages\.FormClose +- Closed with caFree")

    def test_answers_of_100_mb_from_the_catalogue_program_are_refused(self):
        # The catalogue program's own settings name a 100 MB data folder, which it answers as the
        # open database and the template folder; Tagwright's copy of its settings is sound.
        server_config = os.path.join(self.home, "server-config")
        os.makedirs(os.path.join(server_config, "Fnp"))
        # Written a megabyte at a time: a child's peak memory starts from this process's own.
        with open(os.path.join(server_config, "Fnp", "DADuzud.conf"), "w") as conf:
            conf.write("[Config]\nDataFolder=/")
            for _ in range(100):
                conf.write("d" * (1024 * 1024))
            conf.write("/\n[Databases_v9]\n1=cat.db\n")
        self.start_server(server_config)
        status, peak = self.run_until("1", lambda: "was refused" in self.log())
        self.assertEqual(status, 0)
        log = self.log()
        self.assertRegex(log, r"TDM\.ConnectToDataServer +- Error: The answer of org\.corvid\.DADuzud to Database was refused: "
                              r"it was larger than the 16 KB Tagwright accepts")
        self.assertLess(len(log), 64 * 1024)
        self.assertLess(peak, 100 * 1024)


if __name__ == "__main__":
    unittest.main()
