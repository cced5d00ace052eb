"""Ogg Vorbis both ways: oggz-validate, ogginfo, ffmpeg, vorbiscomment and mutagen against tagwright-cli."""
import base64
import os
import subprocess

from mutagen.flac import Picture
from mutagen.oggvorbis import OggVorbis

from clihelper import DATA, CliTestCase
from tagfields import FIELDS, value_for


def audio_md5(path):
    return subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"],
                          capture_output=True, check=True, text=True).stdout


class OggTestCase(CliTestCase):
    def assert_valid_and_audio_unchanged(self, path, original_md5):
        subprocess.run(["oggz-validate", path], check=True, capture_output=True)
        info = subprocess.run(["ogginfo", path], capture_output=True, text=True)
        self.assertEqual(info.returncode, 0, info.stdout)
        self.assertNotIn("WARNING", info.stdout)
        self.assertEqual(audio_md5(path), original_md5)

    def large_picture(self):
        path = os.path.join(self.dir, "large.png")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "nullsrc=s=256x256,geq=random(1)*255:128:128", "-frames:v", "1", path], check=True)
        return path


class TagwrightWritesPeersRead(OggTestCase):
    def test_every_field_and_the_cover(self):
        path = self.copy("stereo.ogg")
        md5 = audio_md5(path)
        sets = [arg for field in FIELDS for arg in ("--set", f"{field}={value_for(field)}")]
        self.ok("remove", path)  # a file without comments: each field gets the name written for it
        self.ok("save", path, *sets, "--cover", os.path.join(DATA, "cover.jpg"))
        self.assert_valid_and_audio_unchanged(path, md5)

        listed = subprocess.run(["vorbiscomment", "-l", "-e", path], capture_output=True, check=True,
                                text=True).stdout
        for field, name in FIELDS.items():
            escaped = value_for(field).replace("\\", "\\\\").replace("\n", "\\n")
            self.assertIn(f"{name}={escaped}\n", listed, name)
        audio = OggVorbis(path)
        for field, name in FIELDS.items():
            self.assertEqual(audio[name], [value_for(field)], name)
        picture = Picture(base64.b64decode(audio["METADATA_BLOCK_PICTURE"][0]))
        self.assertEqual((picture.type, picture.mime), (3, "image/jpeg"))
        self.assertEqual(picture.data, self.fixture_bytes("cover.jpg"))

    def test_header_over_many_pages_and_back(self):
        path = self.copy("stereo.ogg")
        md5 = audio_md5(path)
        picture = self.large_picture()
        self.ok("save", path, "--set", "TrackTitle=Big cover", "--cover", picture)
        self.assert_valid_and_audio_unchanged(path, md5)
        audio = OggVorbis(path)
        with open(picture, "rb") as f:
            self.assertEqual(Picture(base64.b64decode(audio["METADATA_BLOCK_PICTURE"][0])).data, f.read())
        self.ok("save", path, "--set", "TrackTitle=Small again")
        self.assert_valid_and_audio_unchanged(path, md5)
        self.assertEqual(OggVorbis(path)["Title"], ["Small again"])


class PeersWriteTagwrightReads(OggTestCase):
    def test_vorbiscomment_and_ffmpeg_tags(self):
        path = self.copy("mono.ogg")
        subprocess.run(["vorbiscomment", "-w", "-t", "TITLE=From vorbiscomment", "-t", "TRACKNUMBER=4",
                        "-t", "DATE=2003", "-t", "ALBUMARTIST=Band", "-t", "LYRICS=one\\ntwo", "-e", path],
                       check=True)
        item = self.read(path)
        self.assertEqual((item["TrackTitle"], item["TrackNo"], item["Released"], item["AlbumArtist"], item["Lyrics"]),
                         ("From vorbiscomment", "4", "2003", "Band", "one\ntwo"))

        out = os.path.join(self.dir, "ffmpeg.ogg")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-c", "copy", "-map_metadata", "-1",
                        "-metadata", "title=From ffmpeg",
                        "-metadata", "artist=Ff", out], check=True)
        item = self.read(out)
        self.assertEqual((item["TrackTitle"], item["TrackArtist"]), ("From ffmpeg", "Ff"))
        md5 = audio_md5(out)
        self.ok("save", out, "--set", "Genre=Tone")
        self.assert_valid_and_audio_unchanged(out, md5)

    def test_mutagen_picture(self):
        path = self.copy("stereo.ogg")
        audio = OggVorbis(path)
        picture = Picture()
        picture.type, picture.mime, picture.data = 3, "image/png", self.fixture_bytes("cover.png")
        audio["metadata_block_picture"] = [base64.b64encode(picture.write()).decode()]
        audio["title"] = "Mutagen ☃"
        audio.save()
        covers = os.path.join(self.dir, "covers")
        self.ok("show", "--covers", covers, path)
        with open(os.path.join(covers, "stereo.png"), "rb") as f:
            self.assertEqual(f.read(), picture.data)
        self.assertEqual(self.read(path)["TrackTitle"], "Mutagen ☃")
