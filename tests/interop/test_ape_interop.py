"""APEv2 both ways: mutagen and ffprobe against tagwright-cli, on WavPack, Musepack, Monkey's Audio and AAC."""
import json
import os
import subprocess

from mutagen.apev2 import APEv2, APEValue, BINARY
from mutagen.monkeysaudio import MonkeysAudio
from mutagen.musepack import Musepack
from mutagen.wavpack import WavPack

from clihelper import DATA, CliTestCase
from tagfields import FIELDS, value_for

APE_KEYS = dict(FIELDS, Released="Year", DiscNo="Disc", TrackNo="Track")
STREAMS = {"stereo.wv": WavPack, "stereo.mpc": Musepack, "stereo.ape": MonkeysAudio, "stereo.aac": None}


def audio_part(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"APETAGEX")
    return data if at < 0 else data[:at]


def ffprobe_tags(path):
    out = subprocess.run(["ffprobe", "-loglevel", "error", "-show_entries", "format_tags", "-of", "json", path],
                         capture_output=True, check=True, text=True).stdout
    return {k.lower(): v for k, v in json.loads(out).get("format", {}).get("tags", {}).items()}


class TagwrightWritesPeersRead(CliTestCase):
    def test_every_field_and_the_cover_in_every_format(self):
        sets = [arg for field in APE_KEYS for arg in ("--set", f"{field}={value_for(field)}")]
        for fixture, stream in STREAMS.items():
            with self.subTest(fixture=fixture):
                path = self.copy(fixture)
                before = audio_part(path)
                self.ok("remove", path)  # without a tag: each field gets the key written for it
                self.ok("save", path, *sets, "--cover", os.path.join(DATA, "cover.jpg"))
                self.assertEqual(audio_part(path), before)
                tag = APEv2(path)
                for field, key in APE_KEYS.items():
                    self.assertEqual(str(tag[key]), value_for(field), key)
                cover = tag["Cover Art (front)"]
                self.assertEqual(cover.kind, BINARY)
                self.assertEqual(cover.value, b"c:\\pretend.jpg\0" + self.fixture_bytes("cover.jpg"))
                if stream:
                    self.assertGreater(stream(path).info.length, 0)
                if fixture != "stereo.ape":  # ffmpeg decodes no hand-made Monkey's Audio stream
                    tags = ffprobe_tags(path)
                    self.assertEqual(tags.get("title"), value_for("TrackTitle"))
                    self.assertEqual(tags.get("track"), value_for("TrackNo"))

    def test_removal_leaves_the_audio_alone(self):
        for fixture in STREAMS:
            with self.subTest(fixture=fixture):
                path = self.copy(fixture)
                self.ok("save", path, "--set", "TrackTitle=Soon gone")
                self.ok("remove", path)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), audio_part(os.path.join(DATA, fixture)))


class PeersWriteTagwrightReads(CliTestCase):
    def test_mutagen_items_and_cover(self):
        for fixture in STREAMS:
            with self.subTest(fixture=fixture):
                path = self.copy(fixture)
                tag = APEv2()
                tag["TITLE"] = "Mutagen ☃"
                tag["artist"] = "Üni"
                tag["Year"] = "2004"
                tag["Track"] = "6/12"
                tag["CATALOGNUMBER"] = "X-1"
                tag["Cover Art (Front)"] = APEValue(b"cover.png\0" + self.fixture_bytes("cover.png"), BINARY)
                tag.save(path)
                covers = os.path.join(self.dir, "covers")
                result = self.ok("show", "--json", "--covers", covers, path)
                item = json.loads(result.stdout)
                self.assertEqual((item["TrackTitle"], item["TrackArtist"], item["Released"], item["TrackNo"]),
                                 ("Mutagen ☃", "Üni", "2004", "6/12"))
                self.assertEqual(item["NsTaglist"], "CATALOGNUMBER = X-1")
                with open(item["ImageFn"], "rb") as f:
                    self.assertEqual(f.read(), self.fixture_bytes("cover.png"))

    def test_wavpack_tags(self):
        path = os.path.join(self.dir, "tagged.wv")
        wav = os.path.join(self.dir, "in.wav")
        subprocess.run(["wvunpack", "-q", "-y", os.path.join(DATA, "stereo.wv"), "-o", wav], check=True)
        subprocess.run(["wavpack", "-q", "-y", "-w", "Title=From WavPack", "-w", "Artist=Wv", wav, "-o", path],
                       check=True)
        item = self.read(path)
        self.assertEqual((item["TrackTitle"], item["TrackArtist"]), ("From WavPack", "Wv"))
