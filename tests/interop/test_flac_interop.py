"""FLAC both ways: metaflac, mutagen and flac -t against tagwright-cli."""
import json
import os
import subprocess

from mutagen.flac import FLAC, Picture

from clihelper import DATA, CliTestCase
from tagfields import FIELDS, value_for

def metaflac_tags(path):
    out = subprocess.run(["metaflac", "--no-utf8-convert", "--export-tags-to=-", path],
                         capture_output=True, check=True).stdout.decode("utf-8")
    tags, last = {}, None
    for line in out.split("\n"):
        name = line.split("=", 1)[0]
        if "=" in line and all(0x20 <= ord(c) <= 0x7D for c in name):
            last, value = line.split("=", 1)
            tags[last] = value
        elif last and line:  # a value with a line break continues on the next line
            tags[last] += "\n" + line
    return tags


class TagwrightWritesPeersRead(CliTestCase):
    def test_every_field_and_the_cover(self):
        path = self.copy("stereo.flac")
        cover = os.path.join(DATA, "cover.jpg")
        sets = [arg for field in FIELDS for arg in ("--set", f"{field}={value_for(field)}")]
        self.ok("remove", path)  # a file without comments: each field gets the name written for it
        self.ok("save", path, *sets, "--cover", cover)

        expected = {name: value_for(field) for field, name in FIELDS.items()}
        self.assertEqual({k: v for k, v in metaflac_tags(path).items() if k in expected}, expected)

        tags = FLAC(path)
        for field, name in FIELDS.items():
            self.assertEqual(tags[name], [value_for(field)], name)
        self.assertEqual(tags["replaygain_track_gain"], ["-6.54 dB"])
        picture = tags.pictures[0]
        self.assertEqual((picture.type, picture.mime), (3, "image/jpeg"))
        self.assertEqual(picture.data, self.fixture_bytes("cover.jpg"))
        subprocess.run(["flac", "-t", "-s", path], check=True)

    def test_rewrite_keeps_the_audio_verified(self):
        path = self.copy("streaminfo-only.flac")
        self.ok("save", path, "--set", "TrackTitle=Grown", "--cover", os.path.join(DATA, "cover.png"))
        subprocess.run(["flac", "-t", "-s", path], check=True)
        self.assertEqual(FLAC(path)["Title"], ["Grown"])
        self.ok("remove", path)
        subprocess.run(["flac", "-t", "-s", path], check=True)
        self.assertIsNone(FLAC(path).tags)
        self.assertEqual(FLAC(path).pictures, [])


class PeersWriteTagwrightReads(CliTestCase):
    def test_metaflac_tags_and_cover(self):
        path = self.copy("streaminfo-only.flac")
        subprocess.run(["metaflac", "--set-tag=TITLE=Metaflac title", "--set-tag=ALBUMARTIST=Band",
                        "--set-tag=ORGANIZATION=Label Co", "--set-tag=TRACKNUMBER=9",
                        "--set-tag=DISCNUMBER=3", "--set-tag=DATE=2001", "--set-tag=PERFORMER=Conductor X",
                        "--set-tag=DESCRIPTION=Described", "--set-tag=MUSICBRAINZ_TRACKID=abc",
                        f"--import-picture-from=3|image/jpeg|||{os.path.join(DATA, 'cover.jpg')}", path],
                       check=True)
        covers = os.path.join(self.dir, "covers")
        result = self.ok("show", "--json", "--covers", covers, path)
        item = json.loads(result.stdout)
        self.assertEqual((item["TrackTitle"], item["AlbumArtist"], item["AlbumLabel"]),
                         ("Metaflac title", "Band", "Label Co"))
        self.assertEqual((item["TrackNo"], item["DiscNo"], item["Released"]), ("9", "3", "2001"))
        self.assertEqual((item["Conductor"], item["Comment"]), ("Conductor X", "Described"))
        self.assertEqual(item["NsTaglist"], "MUSICBRAINZ_TRACKID = abc")
        with open(item["ImageFn"], "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("cover.jpg"))

    def test_mutagen_tags_and_picture(self):
        path = self.copy("stereo.flac")
        audio = FLAC(path)
        audio.clear()
        audio["title"] = "Mutagen ☃"
        audio["artist"] = "Ünïcødé"
        audio["lyrics"] = "a\nb"
        picture = Picture()
        picture.type, picture.mime = 3, "image/png"
        picture.data = self.fixture_bytes("cover.png")
        audio.add_picture(picture)
        audio.save()
        item = self.read(path)
        self.assertEqual((item["TrackTitle"], item["TrackArtist"], item["Lyrics"]), ("Mutagen ☃", "Ünïcødé", "a\nb"))
        self.assertEqual((item["ImageType"], item["ImageSize"]), ("PNG", str(len(picture.data))))

        # And back: a Tagwright save over mutagen's file keeps the picture and the audio.
        self.ok("save", path, "--set", "Genre=Tone", "--keep-cover")
        audio = FLAC(path)
        self.assertEqual(audio["Genre"], ["Tone"])
        self.assertEqual(audio.pictures[0].data, picture.data)
        subprocess.run(["flac", "-t", "-s", path], check=True)
