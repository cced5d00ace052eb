"""MP4, WMA and WAV both ways: mutagen, ffprobe and ffmpeg against tagwright-cli."""
import os
import subprocess

from mutagen.asf import ASF
from mutagen.mp4 import MP4

from clihelper import DATA, CliTestCase
from test_ape_interop import ffprobe_tags
from test_ogg_interop import audio_md5

SETS = ["--set", "TrackTitle=Title ☃", "--set", "TrackArtist=Artist", "--set", "AlbumTitle=Album",
        "--set", "DiscNo=1/2", "--set", "TrackNo=3/12", "--set", "Compilation=1", "--set", "Genre=Jazz",
        "--set", "Released=2009", "--set", "Comment=the comment"]


class TagwrightWritesPeersRead(CliTestCase):
    def saved(self, fixture):
        path = self.copy(fixture)
        md5 = audio_md5(path)
        self.ok("save", path, *SETS, "--cover", os.path.join(DATA, "cover.jpg"))
        self.assertEqual(audio_md5(path), md5)
        return path

    def test_mp4(self):
        for fixture in ("aac.m4a", "alac.m4a"):
            with self.subTest(fixture=fixture):
                path = self.saved(fixture)
                tags = MP4(path).tags
                self.assertEqual(tags["\xa9nam"], ["Title ☃"])
                self.assertEqual(tags["disk"], [(1, 2)])
                self.assertEqual(tags["trkn"], [(3, 12)])
                self.assertIs(tags["cpil"], True)
                self.assertEqual(tags["\xa9gen"], ["Jazz"])
                self.assertEqual(bytes(tags["covr"][0]), self.fixture_bytes("cover.jpg"))
                probed = ffprobe_tags(path)
                self.assertEqual((probed["title"], probed["disc"], probed["track"], probed["compilation"]),
                                 ("Title ☃", "1/2", "3/12", "1"))

    def test_wma(self):
        path = self.saved("stereo.wma")
        tags = ASF(path).tags
        self.assertEqual(str(tags["Title"][0]), "Title ☃")
        self.assertEqual(str(tags["Author"][0]), "Artist")
        self.assertEqual(str(tags["WM/PartOfSet"][0]), "1/2")
        self.assertEqual(str(tags["WM/TrackNumber"][0]), "3/12")
        self.assertEqual(str(tags["WM/PartOfCompilation"][0]), "1")
        picture = bytes(tags["WM/Picture"][0].value)
        self.assertEqual(picture[0], 3)
        self.assertTrue(picture.endswith(self.fixture_bytes("cover.jpg")))
        self.assertEqual(ffprobe_tags(path)["title"], "Title ☃")

    def test_wav(self):
        path = self.copy("stereo.wav")
        md5 = audio_md5(path)
        self.ok("save", path, *SETS)
        self.assertEqual(audio_md5(path), md5)
        probed = ffprobe_tags(path)
        self.assertEqual((probed["title"], probed["artist"], probed["comment"], probed["date"]),
                         ("Title ☃", "Artist", "the comment", "2009"))


class PeersWriteTagwrightReads(CliTestCase):
    def test_ffmpeg_metadata(self):
        for fixture in ("aac.m4a", "stereo.wma", "stereo.wav"):
            with self.subTest(fixture=fixture):
                out = os.path.join(self.dir, "peer." + fixture.split(".")[-1])
                subprocess.run(["ffmpeg", "-loglevel", "error", "-i", os.path.join(DATA, fixture), "-c", "copy",
                                "-metadata", "title=From ffmpeg", "-metadata", "artist=Ff", out], check=True)
                item = self.read(out)
                self.assertEqual((item["TrackTitle"], item["TrackArtist"]), ("From ffmpeg", "Ff"))

    def test_mutagen_mp4(self):
        path = self.copy("aac.m4a")
        tags = MP4(path)
        tags["\xa9nam"] = "Mutagen ☃"
        tags["aART"] = "Band"
        tags["tmpo"] = [128]
        tags["----:com.apple.iTunes:CONDUCTOR"] = [b"Cond"]
        tags.save()
        item = self.read(path)
        self.assertEqual((item["TrackTitle"], item["AlbumArtist"], item["BPM"], item["Conductor"]),
                         ("Mutagen ☃", "Band", "128", "Cond"))


class WavTrackNumbers(CliTestCase):
    def test_the_track_number_ffmpeg_writes_is_read_kept_and_removed(self):
        path = os.path.join(self.dir, "t.wav")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", os.path.join(DATA, "stereo.wav"), "-metadata", "track=4",
                        "-metadata", "title=T", path], check=True)
        md5 = audio_md5(path)
        self.assertEqual(self.read(path)["TrackNo"], "4")
        self.ok("save", path, "--set", "TrackTitle=New")
        self.assertEqual(ffprobe_tags(path).get("track"), "4")
        self.ok("save", path, "--set", "TrackNo=5")
        self.assertEqual(ffprobe_tags(path).get("track"), "5")
        self.ok("remove", path)
        self.assertNotIn("track", ffprobe_tags(path))
        self.assertEqual(audio_md5(path), md5)
