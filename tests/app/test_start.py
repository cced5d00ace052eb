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


class ProgramStart(unittest.TestCase):
    def start(self, home, *arguments):
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   QT_QPA_PLATFORM="offscreen", TAGWRIGHT_UPDATE_URL="http://127.0.0.1:9/")
        env.pop("XDG_DOCUMENTS_DIR", None)
        return subprocess.Popen([PROGRAM, *arguments], env=env, stderr=subprocess.PIPE)

    def run_briefly(self, home, *arguments):
        process = self.start(home, *arguments)
        data = os.path.join(home, "Documents", "Corviddatafiles", "Tagwright")
        deadline = time.monotonic() + 30
        while not os.path.isdir(data) and time.monotonic() < deadline:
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
                             ["1", "0", "1", "200", "0"])
            program = settings(os.path.join(home, ".config", "Corvid", "Tagwright.conf"))
            self.assertEqual(program["General/LogMode"], "0")
            self.assertIn("WindowPosition/frmMain.Width", program)

    def test_the_temporary_folder_is_emptied_at_the_end(self):
        with tempfile.TemporaryDirectory() as home:
            temp = os.path.join(home, "Documents", "Corviddatafiles", "Tagwright", "Temp")
            os.makedirs(temp)
            with open(os.path.join(temp, "left over ¤ Image.jpg"), "wb") as leftover:
                leftover.write(b"x")
            self.run_briefly(home, home)
            self.assertEqual(os.listdir(temp), [])


if __name__ == "__main__":
    unittest.main()
