"""Saves that meet other writers (many at once on one file) and files with several names."""
import json
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

import mutagen
from mutagen.flac import FLAC
from mutagen.id3 import ID3
from mutagen.mp4 import MP4
from mutagen.oggvorbis import OggVorbis

from clihelper import CLI, CliTestCase, run
from test_ogg_interop import audio_md5

TITLES = {"stereo.flac": lambda p: FLAC(p)["title"], "stereo.ogg": lambda p: OggVorbis(p)["title"],
          "cbr.mp3": lambda p: ID3(p)["TIT2"].text}


class ConcurrentSaves(CliTestCase):
    def test_twenty_saves_at_once_leave_one_of_them(self):
        for fixture, title in TITLES.items():
            with self.subTest(fixture):
                path = self.copy(fixture)
                md5 = audio_md5(path)
                # Some in place, some rewrites; no blank at an end, which a save trims.
                names = [f"Title {i}:" + "x" * (i * 300) for i in range(20)]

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


class NamesThatAreNotUtf8(CliTestCase):
    """A name written in Latin-1 or of any bytes is listed, read, saved and removed by its bytes."""
    NAMES = {b"caf\xe9.flac": "stereo.flac", b"b\xff\xfe.mp3": "cbr.mp3", b"-\xe9.ogg": "stereo.ogg"}

    def cli(self, *args):
        result = subprocess.run([CLI.encode(), *args], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def setUp(self):
        super().setUp()
        self.folder = os.fsencode(self.dir)
        for name, fixture in self.NAMES.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(self.fixture_bytes(fixture))

    def test_listed_and_read_by_their_bytes(self):
        shown = [json.loads(line) for line in self.cli(b"show", b"--json", self.folder).splitlines()]
        self.assertEqual(sorted(os.fsencode(item["Filename"]) for item in shown),
                         sorted(os.path.join(self.folder, name) for name in self.NAMES))
        self.assertTrue(all(item["BitRate_num"] > 0 for item in shown), shown)
        text = self.cli(b"show", self.folder)
        for name in self.NAMES:
            self.assertIn(b"Filename: " + os.path.join(self.folder, name) + b"\n", text)

    def test_saved_and_removed_by_their_bytes(self):
        def title(path):
            return (mutagen.File(path, easy=True).tags or {}).get("title")

        for name in self.NAMES:
            for new in ("Short", "Long " + "y" * 5000):  # in place, and a rewrite
                with self.subTest(name, new=new[:5]):
                    path = os.path.join(self.folder, name)
                    md5 = audio_md5(path)
                    self.cli(b"save", b"--set", b"TrackTitle=" + new.encode(), b"--", path)
                    self.assertEqual(title(path), [new])
                    self.assertEqual(audio_md5(path), md5)
            self.cli(b"remove", b"--", path)
            self.assertFalse(title(path))
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(self.NAMES))  # nothing left beside them


class ItemCountBound(CliTestCase):
    """An MP4 tag of up to 10,000 items is read and saved whole; beyond, it is refused, untouched."""

    def with_items(self, count):
        path = self.copy("aac.m4a", f"items-{count}.m4a")
        tags = MP4(path)
        for i in range(count - len(tags.tags or {})):
            tags[f"----:com.example:k{i}"] = [b"v%d" % i]
        tags.save()
        return path

    def test_a_tag_within_the_bound_is_saved_whole(self):
        path = self.with_items(9_999)  # the title the save adds is the 10,000th
        before = {key: value for key, value in MP4(path).tags.items() if key != "\xa9nam"}
        self.ok("save", path, "--set", "TrackTitle=Bounded", "--keep-cover")
        after = MP4(path).tags
        self.assertEqual(after["\xa9nam"], ["Bounded"])
        self.assertEqual({key: value for key, value in after.items() if key != "\xa9nam"}, before)
        self.assertEqual(self.read(path)["TrackTitle"], "Bounded")  # and Tagwright reads what it wrote

    def test_a_save_that_would_pass_the_bound_is_refused(self):
        path = self.with_items(10_000)
        with open(path, "rb") as f:
            original = f.read()
        result = run("save", path, "--set", "TrackTitle=x")
        self.assertEqual(result.returncode, 1)
        self.assertIn("more than 10000 items", result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), original)

    def test_a_tag_beyond_the_bound_is_refused(self):
        path = self.with_items(10_001)
        with open(path, "rb") as f:
            original = f.read()
        for args in (("show", path), ("save", path, "--set", "TrackTitle=x")):
            result = run(*args)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn("more than 10000 items", result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), original)
