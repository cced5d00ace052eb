"""A save that changes only the title leaves every other tag item as it was, on every format.

Fixtures are made by the tools that write such files in the wild (mutagen, id3v2, metaflac,
vorbiscomment, ffmpeg); mutagen (ffprobe for WAV) is the oracle that lists the items before and
after `save --set TrackTitle=...`."""
import hashlib
import json
import os
import shutil
import struct
import subprocess

import mutagen
from mutagen._vorbis import VComment
from mutagen.apev2 import APEv2, APEValue, BINARY
from mutagen.flac import FLAC, Picture
from mutagen.id3 import (ID3, ID3NoHeaderError, APIC, COMM, PRIV, TALB, TCON, TDRC, TIT2, TPE1, TPE2, TRCK, TXXX, UFID, USLT,
                         Encoding)
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggvorbis import OggVorbis

from clihelper import DATA, CliTestCase, run
from tag_items import items
from tagfields import FIELDS
from test_ogg_interop import audio_md5


def playable_md5(path):
    """The decoded audio's MD5 where ffmpeg decodes the format."""
    try:
        return audio_md5(path)
    except subprocess.CalledProcessError:
        return None

NEW_TITLE = "Fixed typo"
TITLE_KEYS = {"TIT2", "TITLE", "©nam"}


def id3v22(path, frames):
    """An ID3v2.2 tag in front of the file, as iTunes wrote them: {three-letter id: Latin-1 text}."""
    body = b"".join(fid.encode() + struct.pack(">I", len(text) + 1)[1:] + b"\0" + text.encode("latin-1")
                    for fid, text in frames.items())
    size = bytes((len(body) >> shift) & 0x7F for shift in (21, 14, 7, 0))
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(b"ID3\2\0\0" + size + body + audio)


def id3(path, frames, version, v1=0):
    tag = ID3()
    for frame in frames:
        tag.add(frame)
    tag.save(path, v2_version=version, v1=v1)


class SaveKeepsWhatTheUserDidNotChange(CliTestCase):
    def fixture(self, source, name, make):
        path = self.copy(source, name)
        make(path)
        return path

    def assert_only_title_changes(self, path, *options, gains=()):
        """`gains`: items the ID3v2 tag may gain from the ID3v1 block, which fills what it lacks.
        Without options: what a user who names none gets."""
        before, shown, md5 = items(path), self.shown(path), playable_md5(path)
        payload = self.payload_md5(path)
        result = self.ok("save", path, "--set", f"TrackTitle={NEW_TITLE}", *options)
        if not options:
            self.assertNotIn("Saving will remove", result.stderr)
        self.assertEqual(self.payload_md5(path), payload)
        self.assertEqual(self.read(path)["TrackTitle"], NEW_TITLE)
        after = items(path)
        self.assertEqual({k: v for k, v in after.items() if k not in gains or k in before}, before)
        self.assertEqual(self.shown(path), shown)
        self.assertEqual(playable_md5(path), md5)

    def payload_md5(self, path):
        result = self.ok("show", "--json", "--audio-md5", path)
        value = json.loads(result.stdout)["MD5value"]
        self.assertRegex(value, "^[0-9a-f]{32}$")
        return value

    def test_audio_md5_is_the_payload_without_tags(self):
        path = self.fixture("cbr.mp3", "p.mp3", lambda p: id3(p, [TIT2(encoding=3, text="t")], 3, v1=2))
        with open(path, "rb") as f:
            data = f.read()
        size = 10 + sum((b & 0x7F) << shift for b, shift in zip(data[6:10], (21, 14, 7, 0)))
        self.assertEqual(self.payload_md5(path), hashlib.md5(data[size:-128]).hexdigest())

    def shown(self, path):
        """The fields the editor shows, but the title."""
        fields = self.read(path)
        return {k: fields.get(k) for k in FIELDS if k != "TrackTitle"}

    def test_mp3(self):
        cases = {
            "v1-only": lambda p: subprocess.run(["id3v2", "-1", "-a", "V1 Artist", "-A", "V1 Album", "-t", "V1 Title",
                                                 "-y", "1999", "-T", "7", "-c", "v1 comment", "-g", "17", p],
                                                check=True, capture_output=True),
            "v1-and-partial-v2": lambda p: (
                subprocess.run(["id3v2", "-1", "-a", "V1 Artist", "-A", "V1 Album", "-y", "2001", "-T", "3",
                                "-g", "8", p], check=True, capture_output=True),
                id3(p, [TIT2(encoding=3, text="v2 title"), TPE1(encoding=1, text="v2 artist")], 3, v1=1)),
            "multi-value-v24": lambda p: id3(p, [TPE1(encoding=3, text=["A", "B"]), TCON(encoding=3, text=["Rock", "Pop"]),
                                                 TIT2(encoding=3, text="t")], 4),
            "many-frames": lambda p: id3(p, [TXXX(encoding=1, desc=f"user {i}", text=f"value {i}") for i in range(60)] +
                                     [COMM(encoding=1, lang="eng", desc=f"c{i}", text=f"comment {i}") for i in range(8)] +
                                     [TXXX(encoding=1, desc="replaygain_track_gain", text="-6.5 dB"),
                                      PRIV(owner="www.example.com", data=b"\x00\x01"),
                                      UFID(owner="http://musicbrainz.org", data=b"abc"),
                                      USLT(encoding=1, lang="deu", desc="Lied", text="la la")], 3),
            "itunes-comments": lambda p: id3(p, [COMM(encoding=1, lang="eng", desc="iTunNORM", text=" 0000044E 00000000"),
                                                 COMM(encoding=1, lang="eng", desc="", text="a real comment"),
                                                 COMM(encoding=1, lang="eng", desc="iTunSMPB", text=" 00000000")], 3),
            "utf8-picture-v24": lambda p: id3(p, [APIC(encoding=3, mime="image/jpeg", type=3, desc="Vorderseite ü",
                                                       data=self.fixture_bytes("cover.jpg")),
                                                  APIC(encoding=3, mime="image/png", type=4, desc="back",
                                                       data=self.fixture_bytes("cover.png")),
                                                  COMM(encoding=3, lang="deu", desc="Kommentar", text="ünïcode")], 4),
        }
        cases["v22-itunes"] = lambda p: id3v22(p, {"TT2": "old", "TP1": "Artist", "TCP": "1", "TST": "Title Sort",
                                                   "TSA": "Album Sort", "TSP": "Artist Sort", "TS2": "Band Sort",
                                                   "TSC": "Composer Sort"})
        for genre in ("(3)", "(3)Dance", "12", "(RX)", "(CR)"):
            cases[f"genre {genre}"] = lambda p, g=genre: id3(p, [TCON(encoding=0, text=g)], 3)
        for name, make in cases.items():
            for options in ([], ["--id3v24"]):
                with self.subTest(name, options=options):  # nothing copied from the ID3v1 block
                    self.assert_only_title_changes(self.fixture("cbr.mp3", "f.mp3", make), *options)

    def test_a_v22_frame_without_a_later_name_is_reported(self):
        path = self.fixture("cbr.mp3", "v22.mp3", lambda p: id3v22(p, {"TT2": "old", "XYZ": "no later name"}))
        result = self.ok("save", path, "--set", "TrackTitle=new")
        self.assertIn("XYZ", result.stderr)
        self.assertEqual(self.read(path)["TrackTitle"], "new")

    def test_true_audio(self):
        def tag(p):
            subprocess.run(["id3v2", "-1", "-a", "V1 Artist", "-A", "V1 Album", "-y", "2001", "-T", "3", "-g", "8", p],
                           check=True, capture_output=True)
            id3(p, [TIT2(encoding=3, text="v2 title"), TPE1(encoding=1, text=["v2 artist", "second"]),
                    TXXX(encoding=3, desc="CATALOGNUMBER", text="CAT-1")], 4, v1=1)
        for options in ([], ["--id3v24"]):
            with self.subTest(options=options):
                self.assert_only_title_changes(self.fixture("stereo.tta", "t.tta", tag), *options)

    def test_mp3_genre_names(self):
        for stored, shown in (("(3)", "Dance"), ("(3)Dance", "Dance"), ("12", "Other"), ("(RX)", "Remix"),
                              ("(CR)", "Cover")):
            with self.subTest(stored):
                path = self.fixture("cbr.mp3", "g.mp3", lambda p: id3(p, [TCON(encoding=0, text=stored)], 3))
                self.assertEqual(self.read(path)["Genre"], shown)

    def test_mp3_date_with_time_saved_as_23(self):
        path = self.fixture("cbr.mp3", "d.mp3", lambda p: id3(p, [TDRC(encoding=3, text="2019-03-15T10:20:30")], 4))
        self.ok("save", path, "--set", "TrackTitle=x", "--id3v23")
        raw = ID3(path, translate=False)
        self.assertEqual(raw.version, (2, 3, 0))
        self.assertEqual([str(raw[k].text[0]) for k in ("TYER", "TDAT", "TIME")], ["2019", "1503", "1020"])

    def test_flac_and_ogg(self):
        comments = [("ARTIST", "First"), ("ARTIST", "Second"), ("ALBUMARTIST", "Band"), ("ORGANIZATION", "Label Co"),
                    ("DESCRIPTION", "described"), ("TOTALTRACKS", "12"), ("YEAR", "1987"), ("GENRE", "Rock"),
                    ("GENRE", "Pop"), ("replaygain_track_gain", "-3.2 dB")] + [(f"CUSTOM{i}", f"v{i}") for i in range(25)]

        def vorbis(p, cls):
            f = cls(p)
            f.delete() if cls is OggVorbis else f.clear()
            for key, value in comments:
                f.tags.append((key, value))
            if cls is FLAC:
                for kind, image in ((3, "cover.jpg"), (4, "cover.png")):
                    pic = Picture()
                    pic.type, pic.mime, pic.desc, pic.data = kind, "image/" + image[6:].replace("jpg", "jpeg"), image, \
                        self.fixture_bytes(image)
                    f.add_picture(pic)
            f.save()

        for source, cls in (("stereo.flac", FLAC), ("stereo.ogg", OggVorbis)):
            with self.subTest(source):
                self.assert_only_title_changes(self.fixture(source, "v" + source[6:], lambda p: vorbis(p, cls)))

    def test_apev2(self):
        def ape(p):
            tag = APEv2()
            tag["Artist"] = ["One", "Two"]
            tag["ALBUMARTIST"] = "Band"
            tag["Year"] = "1999"
            tag["Cover Art (Front)"] = APEValue(b"front.jpg\x00" + self.fixture_bytes("cover.jpg"), BINARY)
            tag["Cover Art (Back)"] = APEValue(b"back.png\x00" + self.fixture_bytes("cover.png"), BINARY)
            for i in range(25):
                tag[f"Custom{i}"] = f"value {i}"
            tag.save(p)

        for source in ("stereo.ape", "stereo.wv", "stereo.mpc", "adts-cbr.aac"):
            with self.subTest(source):
                self.assert_only_title_changes(self.fixture(source, "a" + source[6:], ape))

    def test_mp4(self):
        def mp4(p):
            f = MP4(p)
            f["©ART"] = ["One", "Two"]
            f["©gen"] = ["Jazz"]
            f["covr"] = [MP4Cover(self.fixture_bytes("cover.jpg"), MP4Cover.FORMAT_JPEG),
                         MP4Cover(self.fixture_bytes("cover.png"), MP4Cover.FORMAT_PNG)]
            f["----:com.apple.iTunes:replaygain_track_gain"] = [b"-1.0 dB"]
            for i in range(25):
                f[f"----:com.example:item{i}"] = [f"value {i}".encode()]
            f.save()

        self.assert_only_title_changes(self.fixture("aac.m4a", "m.m4a", mp4))

    def test_wma_from_ffmpeg_and_wav(self):
        for name in ("f.wma", "f.wav"):
            with self.subTest(name):
                path = os.path.join(self.dir, name)
                subprocess.run(["ffmpeg", "-loglevel", "error", "-i", os.path.join(DATA, "stereo.wav"), "-metadata",
                                "title=T", "-metadata", "artist=A", "-metadata", "album=Al", "-metadata", "genre=Rock",
                                "-metadata", "comment=C", "-metadata", "date=2001", "-metadata", "track=4", path],
                               check=True)
                self.assert_only_title_changes(path)
                fields = self.read(path)
                self.assertEqual((fields["Released"], fields["Comment"], fields["TrackNo"]), ("2001", "C", "4"))


class ChangedFieldsKeepTheirKeys(CliTestCase):
    """A changed field is written under the key the file used, its "; "-separated values apart."""

    def test_every_format(self):
        def apev2(p):
            tag = APEv2()
            tag["ARTIST"] = ["One", "Two"]
            tag.save(p)

        def vorbis(cls):
            def make(p):
                f = cls(p)
                f.tags["artist"] = ["One", "Two"]
                f.save()
            return make

        def mp4(p):
            f = MP4(p)
            f["©ART"] = ["One", "Two"]
            f.save()

        cases = [
            ("cbr.mp3", lambda p: id3(p, [TPE1(encoding=3, text=["One", "Two"])], 4), ["--id3v24"],
             lambda p: ID3(p)["TPE1"].text),
            ("stereo.flac", vorbis(FLAC), [], lambda p: [v for k, v in FLAC(p).tags if k == "artist"]),
            ("stereo.ogg", vorbis(OggVorbis), [], lambda p: [v for k, v in OggVorbis(p).tags if k == "artist"]),
            ("stereo.wv", apev2, [], lambda p: list(APEv2(p)["ARTIST"]) if "ARTIST" in APEv2(p).keys() else None),
            ("aac.m4a", mp4, [], lambda p: MP4(p)["©ART"]),
        ]
        for fixture, make, options, artists in cases:
            with self.subTest(fixture):
                path = self.copy(fixture)
                make(path)
                self.assertEqual(self.read(path)["TrackArtist"], "One; Two")
                self.ok("save", path, "--set", "TrackArtist=Three; Four", "--keep-cover", "--preserve", *options)
                self.assertEqual(artists(path), ["Three", "Four"])
                self.assertEqual(self.read(path)["TrackArtist"], "Three; Four")
