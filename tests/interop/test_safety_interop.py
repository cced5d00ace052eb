"""Saves that meet other writers (many at once on one file) and files with several names."""
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

from mutagen.flac import FLAC
from mutagen.id3 import ID3
from mutagen.oggvorbis import OggVorbis

from clihelper import CLI, CliTestCase
from test_ogg_interop import audio_md5

TITLES = {"stereo.flac": lambda p: FLAC(p)["title"], "stereo.ogg": lambda p: OggVorbis(p)["title"],
          "cbr.mp3": lambda p: ID3(p)["TIT2"].text}


class ConcurrentSaves(CliTestCase):
    def test_twenty_saves_at_once_leave_one_of_them(self):
        for fixture, title in TITLES.items():
            with self.subTest(fixture):
                path = self.copy(fixture)
                md5 = audio_md5(path)
                names = [f"Title {i} " + "x" * (i * 300) for i in range(20)]  # some in place, some rewrites

                def save(name):
                    return subprocess.run([CLI, "save", path, "--set", f"TrackTitle={name}"], capture_output=True,
                                          text=True, timeout=120)

                with ThreadPoolExecutor(max_workers=20) as pool:
                    results = list(pool.map(save, names))
                for result in results:
                    self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(title(path)[0], names)
                self.assertEqual(audio_md5(path), md5)
                self.assertEqual(os.listdir(self.dir), [fixture])  # no temporary file left
                os.remove(path)



class HardLinks(CliTestCase):
    def test_every_name_sees_the_new_tag(self):
        for fixture, title in TITLES.items():
            for grow in (False, True):  # in place, and a rewrite
                with self.subTest(fixture, grow=grow):
                    path = self.copy(fixture)
                    other = os.path.join(self.dir, "other-" + fixture)
                    os.link(path, other)
                    try:
                        md5 = audio_md5(path)
                        new = "Linked" + ("y" * 5000 if grow else "")
                        self.ok("save", path, "--set", f"TrackTitle={new}")
                        self.assertEqual(title(other), [new])
                        self.assertEqual(os.stat(path).st_ino, os.stat(other).st_ino)
                        self.assertEqual(audio_md5(other), md5)
                        self.assertEqual(sorted(os.listdir(self.dir)), sorted([fixture, "other-" + fixture]))
                    finally:
                        os.remove(other)
                        os.remove(path)
