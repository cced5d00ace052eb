"""Desktop integration: the menu entry is valid, and the install step puts the program, its
entry, its icons and the catalogue program's bus activation where the desktop looks."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv.pop(1)
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class Desktop(unittest.TestCase):
    def test_the_entry_is_valid(self):
        result = subprocess.run(["desktop-file-validate", os.path.join(ROOT, "data", "tagwright.desktop")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")  # not even a hint

    def test_the_install_step_puts_everything_in_place(self):
        with tempfile.TemporaryDirectory() as destdir:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr/local"], env=dict(os.environ, DESTDIR=destdir),
                           check=True, capture_output=True)
            share = os.path.join(destdir, "usr/local/share")
            for program in ("Tagwright", "tagwright-cli", "DADuzud"):
                self.assertTrue(os.access(os.path.join(destdir, "usr/local/bin", program), os.X_OK), program)
            with open(os.path.join(share, "applications/tagwright.desktop")) as f:
                entry = f.read()
            self.assertIn("Exec=Tagwright %F", entry)  # several files open together
            for mime in ("audio/flac", "audio/mpeg", "audio/x-wavpack", "inode/directory"):
                self.assertIn(mime, entry)
            self.assertTrue(os.path.isfile(os.path.join(share, "icons/hicolor/scalable/apps/tagwright.svg")))
            for size in (16, 22, 24, 32, 48, 64, 128, 256):
                self.assertEqual(png_size(os.path.join(share, f"icons/hicolor/{size}x{size}/apps/tagwright.png")),
                                 (size, size))
            with open(os.path.join(share, "dbus-1/services/org.corvid.DADuzud.service")) as f:
                self.assertIn("Exec=/usr/local/bin/DADuzud --activated\n", f.read())  # its client's Quit ends it


if __name__ == "__main__":
    unittest.main()
