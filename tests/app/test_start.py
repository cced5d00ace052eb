"""The Tagwright program started for real, offscreen, in a home of its own."""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = sys.argv.pop(1)


def settings(path):
    """The values of a QSettings .conf file as {section/name: text}."""
    values, section = {}, ""
    with open(path, encoding="utf-8") as conf:
        for line in conf:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif "=" in line:
                name, value = line.split("=", 1)
                values[f"{section}/{name}"] = value
    return values


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


class ProgramStart(unittest.TestCase):
    def start(self, home, *arguments):
        os.makedirs(os.path.join(home, "tmp"), exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TMPDIR=os.path.join(home, "tmp"),
                   QT_QPA_PLATFORM="offscreen", TAGWRIGHT_UPDATE_URL="http://127.0.0.1:9/")
        env.pop("XDG_DOCUMENTS_DIR", None)
        return subprocess.Popen([PROGRAM, *arguments], env=env, stderr=subprocess.PIPE)

    def run_briefly(self, home, *arguments, ready=None):
        process = self.start(home, *arguments)
        data = os.path.join(home, "Documents", "Corviddatafiles", "Tagwright")
        ready = ready or (lambda: os.path.isdir(data))
        deadline = time.monotonic() + 30
        while not ready() and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1.0)  # let the window come up
        process.send_signal(signal.SIGTERM)
        _, stderr = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 0, stderr.decode(errors="replace"))

    def test_first_start_makes_the_folders_and_the_common_tag_options(self):
        with tempfile.TemporaryDirectory() as home:
            self.run_briefly(home)
            documents = os.path.join(home, "Documents", "Corviddatafiles")
            self.assertTrue(os.path.isdir(os.path.join(documents, "Tagwright", "Temp")))
            self.assertTrue(os.path.isdir(os.path.join(documents, "Temp")))
            common = settings(os.path.join(home, ".config", "Corvid", "Common.conf"))
            self.assertEqual([common[f"Tags/{name}"] for name in
                              ("RemoveTagBefore", "WriteUnicode", "ResizeCover", "CoverWidth", "PreserveTags")],
                             ["0", "1", "0", "200", "1"])  # what the file holds is kept
            program = settings(os.path.join(home, ".config", "Corvid", "Tagwright.conf"))
            self.assertEqual(program["General/LogMode"], "0")
            self.assertIn("WindowPosition/frmMain.Width", program)

    def test_the_log_has_the_start_and_close_lines(self):
        with tempfile.TemporaryDirectory() as home:
            os.makedirs(os.path.join(home, ".config", "Corvid"))
            with open(os.path.join(home, ".config", "Corvid", "Tagwright.conf"), "w") as conf:
                conf.write("[General]\nLogMode=1\nCheckUpdates=0\n")
            self.run_briefly(home)
            log = os.path.join(home, "Documents", "Corviddatafiles", "Tagwright", "Corvidlogfile.txt")
            with open(log, encoding="utf-8-sig") as f:
                lines = [line.rstrip() for line in f]
            for expected in ("---------- Program started ----------", "frmMain.FormCreate             - Created",
                             "frmMain.FormShow               - RunMode=0", "frmMain.FormClose              - Exit",
                             "TDM.DataModuleDestroy          - Exit"):
                self.assertTrue(any(expected in line for line in lines), expected)

    def test_an_audio_file_opens_in_the_editor_with_its_folder_behind_it(self):
        with tempfile.TemporaryDirectory() as home:
            os.makedirs(os.path.join(home, ".config", "Corvid"))
            with open(os.path.join(home, ".config", "Corvid", "Tagwright.conf"), "w") as conf:
                conf.write("[General]\nLogMode=1\nCheckUpdates=0\n")
            album = os.path.join(home, "Music", "Album")
            os.makedirs(album)
            data = os.path.join(os.path.dirname(__file__), "..", "data")
            for name in ("stereo.flac", "cbr.mp3"):
                with open(os.path.join(data, name), "rb") as source, open(os.path.join(album, name), "wb") as target:
                    target.write(source.read())
            log = os.path.join(home, "Documents", "Corviddatafiles", "Tagwright", "Corvidlogfile.txt")

            def editor_shown():
                return os.path.exists(log) and "frmShowTags.FormShow" in open(log, encoding="utf-8-sig").read()
            self.run_briefly(home, os.path.join(album, "stereo.flac"), ready=editor_shown)
            with open(log, encoding="utf-8-sig") as f:
                text = f.read()
            self.assertIn("frmShowTags.GetTagInformation", text)
            self.assertNotIn("frmShowTags.ShowReadFailure", text)

    def test_the_temporary_folder_is_emptied_at_the_end(self):
        with tempfile.TemporaryDirectory() as home:
            self.run_briefly(home)
            temp = os.path.join(home, "Documents", "Corviddatafiles", "Tagwright", "Temp")
            with open(os.path.join(temp, "left over ¤ Image.jpg"), "wb") as leftover:
                leftover.write(b"x")
            self.run_briefly(home, home)
            self.assertEqual([name for name in os.listdir(temp) if not name.startswith(".")], [])

    def test_a_blocked_temporary_folder_never_costs_the_user_a_file(self):
        """Each row blocks the usual temporary folder; start and close must leave every file."""
        def temp_is_a_file(documents):
            self.write(os.path.join(documents, "Corviddatafiles", "Tagwright", "Temp"), b"mine")

        def data_folder_is_a_file(documents):
            self.write(os.path.join(documents, "Corviddatafiles", "Tagwright"), b"mine")

        def corvid_folder_is_a_file(documents):
            self.write(os.path.join(documents, "Corviddatafiles"), b"mine")

        def temp_links_to_the_users_folder(documents):
            os.makedirs(os.path.join(documents, "Corviddatafiles", "Tagwright"))
            os.symlink(os.path.join(documents, "Music"), os.path.join(documents, "Corviddatafiles", "Tagwright", "Temp"))

        def temp_holds_the_users_files(documents):
            self.write(os.path.join(documents, "Corviddatafiles", "Tagwright", "Temp", "notes.txt"), b"mine")

        def documents_read_only(documents):
            os.chmod(documents, 0o555)

        def empty_documents_temp_and_no_data_folder(documents):
            os.remove(os.path.join(documents, "Temp", "mine.txt"))
            self.write(os.path.join(documents, "Corviddatafiles"), b"mine")

        rows = [temp_is_a_file, data_folder_is_a_file, corvid_folder_is_a_file, temp_links_to_the_users_folder,
                temp_holds_the_users_files, empty_documents_temp_and_no_data_folder]
        if os.geteuid() != 0:  # root writes into a read-only folder anyway
            rows.append(documents_read_only)
        for block in rows:
            with self.subTest(block.__name__), tempfile.TemporaryDirectory() as home:
                documents = os.path.join(home, "Documents")
                for name in ("song.mp3", "Temp/mine.txt", "Music/a.flac", "Music/deep/b.flac"):
                    self.write(os.path.join(documents, name), b"user data")
                block(documents)
                before = self.files(home)
                user_temp = os.path.join(documents, "Temp")
                temp_before = listing(user_temp)
                # the usual folder is blocked, so a fresh one of the program's own shows the start
                self.run_briefly(home, ready=lambda: os.listdir(os.path.join(home, "tmp")))
                os.chmod(documents, 0o755)
                self.assertEqual([f for f in before if not os.path.lexists(f)], [])
                fresh = [name for name in os.listdir(os.path.join(home, "tmp")) if name != "runtime-root"]  # Qt's own
                self.assertEqual(fresh, [])  # the program's fresh folders end with the run
                self.assertEqual(listing(user_temp), temp_before)  # the user's own, never marked

    @staticmethod
    def write(path, content):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)

    @staticmethod
    def files(root):
        return [os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names]

if __name__ == "__main__":
    unittest.main()
