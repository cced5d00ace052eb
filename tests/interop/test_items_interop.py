"""What the editor shows is what the file holds, and a save or removal touches only what it should.

Files are made by the tools that write such items in the wild (mutagen, metaflac, vorbiscomment,
ffmpeg); mutagen is the oracle for what a save kept, a byte check for what a removal left."""
import base64
import json
import os
import struct
import subprocess

from mutagen.apev2 import APEv2, APENoHeaderError, APEValue, BINARY
from mutagen.asf import ASF, ASFByteArrayAttribute
from mutagen.flac import FLAC, Picture
from mutagen.id3 import (ID3, ID3NoHeaderError, APIC, COMM, GEOB, MCDI, PCNT, POPM, PRIV, TIPL, TIT2, TKEY, TPE1,
                         TXXX, UFID, WOAR, WXXX)
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggvorbis import OggVorbis

from clihelper import CliTestCase
from test_ogg_interop import audio_md5


def png_size(case):
    return f"{len(case.fixture_bytes('cover.png')):,}"


def id3(path, frames, version, v1=0):
    tag = ID3()
    for frame in frames:
        tag.add(frame)
    tag.save(path, v2_version=version, v1=v1)


def flac_picture(kind, mime, desc, data):
    picture = Picture()
    picture.type, picture.mime, picture.desc, picture.data = kind, mime, desc, data
    return picture


def asf_picture(kind, mime, desc, data):
    """WM/Picture as ASF stores it: type, data length, MIME type and description (UTF-16, ended), data."""
    text = lambda s: s.encode("utf-16-le") + b"\0\0"
    return ASFByteArrayAttribute(bytes([kind]) + struct.pack("<I", len(data)) + text(mime) + text(desc) + data)


class PicturesOfEveryFormat:
    """Per format: how mutagen adds a front (JPEG) and a back (PNG) picture, and lists (type, data) of
    every picture in file order; None as the type where the format has none (MP4)."""

    def __init__(self, case):
        self.front, self.back = case.fixture_bytes("cover.jpg"), case.fixture_bytes("cover.png")

    def mp3(self, path):
        id3(path, [TIT2(encoding=3, text="t"), APIC(encoding=3, mime="image/png", type=4, desc="back", data=self.back),
                   APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=self.front)], 3)

    def flac(self, path):
        f = FLAC(path)
        f.clear_pictures()
        f.add_picture(flac_picture(4, "image/png", "back", self.back))
        f.add_picture(flac_picture(3, "image/jpeg", "front", self.front))
        f.save()

    def ogg(self, path):
        f = OggVorbis(path)
        f["metadata_block_picture"] = [base64.b64encode(flac_picture(*p).write()).decode("ascii") for p in
                                       ((4, "image/png", "back", self.back), (3, "image/jpeg", "front", self.front))]
        f.save()

    def ape(self, path):
        tag = APEv2()
        tag["Title"] = "t"
        tag["Cover Art (Back)"] = APEValue(b"back.png\0" + self.back, BINARY)
        tag["Cover Art (Front)"] = APEValue(b"front.jpg\0" + self.front, BINARY)
        tag.save(path)

    def mp4(self, path):
        f = MP4(path)
        f["covr"] = [MP4Cover(self.front, MP4Cover.FORMAT_JPEG), MP4Cover(self.back, MP4Cover.FORMAT_PNG)]
        f.save()

    def wma(self, path):
        f = ASF(path)
        f["WM/Picture"] = [asf_picture(4, "image/png", "back", self.back), asf_picture(3, "image/jpeg", "", self.front)]
        f.save()

    @staticmethod
    def listed(path):
        if path.endswith((".mp3", ".tta")):
            try:
                return [(p.type, p.data) for p in ID3(path).getall("APIC")]
            except ID3NoHeaderError:
                return []
        if path.endswith(".flac"):
            return [(p.type, p.data) for p in FLAC(path).pictures]
        if path.endswith(".ogg"):
            return [(p.type, p.data) for p in (Picture(base64.b64decode(v))
                                                for v in OggVorbis(path).get("metadata_block_picture", []))]
        if path.endswith(".m4a"):
            return [(None, bytes(c)) for c in (MP4(path).tags or {}).get("covr", [])]
        if path.endswith(".wma"):
            found = []
            for attribute in (ASF(path).tags or {}).get("WM/Picture", []):
                value = attribute.value
                end = 5
                for _ in range(2):  # the MIME type and the description, UTF-16 ended by a zero unit
                    while value[end:end + 2] != b"\0\0":
                        end += 2
                    end += 2
                found.append((value[0], value[end:]))
            return found
        try:
            tag = APEv2(path)
        except APENoHeaderError:
            return []
        kinds = {"cover art (front)": 3, "cover art (back)": 4}
        return [(kinds[k.lower()], bytes(v.value).split(b"\0", 1)[1]) for k, v in tag.items() if k.lower() in kinds]


# fixture, the maker above, the back picture's entry in the non-standard list
PICTURE_CASES = [
    ("cbr.mp3", "mp3", "APIC:back = Back cover, image/png, {png} bytes"),
    ("stereo.tta", "mp3", "APIC:back = Back cover, image/png, {png} bytes"),
    ("stereo.flac", "flac", "PICTURE:back = Back cover, image/png, {png} bytes"),
    ("stereo.ogg", "ogg", "METADATA_BLOCK_PICTURE:back = Back cover, image/png, {png} bytes"),
    ("stereo.wv", "ape", "Cover Art (Back) = Back cover, image/png, {png} bytes"),
    ("stereo.ape", "ape", "Cover Art (Back) = Back cover, image/png, {png} bytes"),
    ("aac.m4a", "mp4", "covr = Picture, image/png, {png} bytes"),
    ("stereo.wma", "wma", "WM/Picture = Back cover, image/png, {png} bytes"),
]


class WhatNoFieldShowsIsListed(CliTestCase):
    def test_id3v2_frames_no_field_shows(self):
        frames = [
            (TXXX(encoding=3, desc="MusicBrainz Album Id", text="abc-123"), "TXXX:MusicBrainz Album Id = abc-123"),
            (TXXX(encoding=1, desc="two", text=["a", "b"]), "TXXX:two = a"),  # "a; b", or "a/b" as mutagen writes 2.3
            (UFID(owner="http://musicbrainz.org", data=b"0123456789"), "UFID = http://musicbrainz.org, 10 bytes"),
            (POPM(email="x@y", rating=196, count=3), "POPM = rating 196 by x@y, played 3"),
            (PCNT(count=42), "PCNT = 42"),
            (PRIV(owner="www.example.com", data=b"\0\1\2"), "PRIV = www.example.com, 3 bytes"),
            (WXXX(encoding=1, desc="shop", url="http://example.com/buy"), "WXXX:shop = http://example.com/buy"),
            (WOAR(url="http://example.com/artist"), "WOAR = http://example.com/artist"),
            (MCDI(data=b"\1\2\3\4"), "MCDI = 4 bytes"),
            (GEOB(encoding=3, mime="application/x-test", filename="f.bin", desc="blob", data=b"12345"),
             "GEOB = blob, f.bin, application/x-test, 5 bytes"),
            (COMM(encoding=1, lang="eng", desc="iTunNORM", text="0000044E"), "COMM:iTunNORM = 0000044E"),
            (TKEY(encoding=3, text="Am"), "TKEY = Am"),
            (TIPL(encoding=3, people=[["producer", "Ann"], ["mixer", "Bo"]]), "= producer: Ann; mixer: Bo"),
        ]
        shown = [TIT2(encoding=3, text="Title"), TPE1(encoding=3, text="Artist"),
                 COMM(encoding=3, lang="eng", desc="", text="the comment")]
        for fixture in ("cbr.mp3", "stereo.tta"):
            for version in (3, 4):
                with self.subTest(fixture, version=version):
                    path = self.copy(fixture, "f" + fixture[-4:])
                    id3(path, shown + [frame for frame, _ in frames], version)
                    item = self.read(path)
                    self.assertIs(item["NsTagsExist"], True)
                    listed = item["NsTaglist"]
                    for _, entry in frames:
                        self.assertIn(entry, listed)
                    self.assertIn("TXXX:two = a; b" if version == 4 else "TXXX:two = a/b", listed)
                    for field_frame in ("TIT2", "TPE1", "COMM = the comment"):
                        self.assertNotIn(field_frame, listed)
                    before = ID3(path)
                    version_option = ["--id3v24"] if version == 4 else []
                    self.ok("save", path, "--set", "TrackTitle=New", "--keep-cover", "--preserve", *version_option)
                    after = ID3(path)
                    self.assertEqual(sorted(k for k in after.keys() if k != "TIT2"),
                                     sorted(k for k in before.keys() if k != "TIT2"))
                    if version == 3:  # mutagen writes 2.4's TIPL into a 2.3 tag; a 2.3 save names it IPLS
                        listed = listed.replace("TIPL =", "IPLS =")
                    self.assertEqual(self.read(path)["NsTaglist"], listed)

    def test_every_picture_but_the_cover_in_every_format(self):
        make = PicturesOfEveryFormat(self)
        for fixture, maker, entry in PICTURE_CASES:
            with self.subTest(fixture):
                path = self.copy(fixture, "p" + fixture[fixture.rindex("."):])
                getattr(make, maker)(path)
                item = self.read(path)
                self.assertEqual(item["ImageType"], "JPG")  # the front cover is the one shown
                self.assertIs(item["NsTagsExist"], True)
                self.assertIn(entry.format(png=png_size(self)), item["NsTaglist"])
                self.assertNotIn("image/jpeg", item["NsTaglist"])


def vorbis_items(path):
    return list((FLAC if path.endswith(".flac") else OggVorbis)(path).tags or [])


def set_vorbis(path, comments):
    """The comments as metaflac or vorbiscomment write them, replacing the file's."""
    if path.endswith(".flac"):
        subprocess.run(["metaflac", "--remove-all-tags", *[f"--set-tag={k}={v}" for k, v in comments], path],
                       check=True)
    else:
        args = [arg for k, v in comments for arg in ("-t", f"{k}={v}")]
        subprocess.run(["vorbiscomment", "-w", *args, path], check=True)


class TotalsAndOtherNamesShowInTheirFields(CliTestCase):
    # comments in the file, the value set (None: only the title changes), the field shown before,
    # the number and total items after the save
    TOTALS = [
        ([("TRACKNUMBER", "3"), ("TRACKTOTAL", "12")], None, "3/12", [("TRACKNUMBER", "3"), ("TRACKTOTAL", "12")]),
        ([("TRACKNUMBER", "3/12"), ("TRACKTOTAL", "12")], None, "3/12",
         [("TRACKNUMBER", "3/12"), ("TRACKTOTAL", "12")]),
        ([("TRACKTOTAL", "12")], None, "/12", [("TRACKTOTAL", "12")]),
        ([("TRACKNUMBER", "3"), ("TRACKTOTAL", "12")], "4/12", "3/12", [("TRACKNUMBER", "4"), ("TRACKTOTAL", "12")]),
        ([("TRACKTOTAL", "12"), ("TRACKNUMBER", "3")], "4/13", "3/12", [("TRACKTOTAL", "13"), ("TRACKNUMBER", "4")]),
        ([("TRACKNUMBER", "3"), ("TOTALTRACKS", "12")], "4/13", "3/12", [("TRACKNUMBER", "4"), ("TOTALTRACKS", "13")]),
        ([("TRACKNUMBER", "3"), ("TRACKTOTAL", "12")], "4", "3/12", [("TRACKNUMBER", "4")]),
        ([("TRACKNUMBER", "3"), ("TRACKTOTAL", "12")], "", "3/12", []),
        ([("TRACKNUMBER", "3")], "4/12", "3", [("TRACKNUMBER", "4/12")]),
        ([("TRACKTOTAL", "12")], "5/12", "/12", [("TRACKTOTAL", "12"), ("TRACKNUMBER", "5")]),
        ([("DISCNUMBER", "1"), ("DISCTOTAL", "2")], None, "1/2", [("DISCNUMBER", "1"), ("DISCTOTAL", "2")]),
        ([("DISCNUMBER", "1"), ("TOTALDISCS", "2")], "2/3", "1/2", [("DISCNUMBER", "2"), ("TOTALDISCS", "3")]),
    ]

    def test_track_and_disc_totals(self):
        for fixture in ("stereo.flac", "stereo.ogg"):
            for comments, new, shown, after in self.TOTALS:
                field = "DiscNo" if "DISC" in comments[0][0] else "TrackNo"
                with self.subTest(fixture, comments=comments, new=new):
                    path = self.copy(fixture, "t" + fixture[6:])
                    set_vorbis(path, [("TITLE", "t"), ("GENRE", "Rock")] + comments)
                    item = self.read(path)
                    self.assertEqual(item[field], shown)
                    self.assertNotIn("TOTAL", item["NsTaglist"])
                    before = vorbis_items(path)
                    sets = ["--set", "TrackTitle=New"] + ([] if new is None else ["--set", f"{field}={new}"])
                    self.ok("save", path, *sets, "--keep-cover", "--preserve")
                    items = [(k.upper(), v) for k, v in vorbis_items(path)]
                    self.assertEqual([i for i in items if i[0] not in ("TITLE", "GENRE")], after)
                    self.assertIn(("GENRE", "Rock"), items)
                    if new is None:  # every item but the title as it was, in its place
                        self.assertEqual([i for i in vorbis_items(path) if i[0].upper() != "TITLE"],
                                         [i for i in before if i[0].upper() != "TITLE"])
                    self.assertEqual(self.read(path)[field], shown if new is None else new)

    def test_unsynced_lyrics_are_the_lyrics_when_there_are_no_others(self):
        cases = [  # comments, the lyrics shown, the items after setting "new words"
            ([("UNSYNCEDLYRICS", "la la")], "la la", [("UNSYNCEDLYRICS", "new words")]),
            ([("LYRICS", "main"), ("UNSYNCEDLYRICS", "other")], "main", [("LYRICS", "new words")]),
        ]
        for fixture in ("stereo.flac", "stereo.ogg"):
            for comments, shown, after in cases:
                with self.subTest(fixture, comments=comments):
                    path = self.copy(fixture, "l" + fixture[6:])
                    set_vorbis(path, comments)
                    item = self.read(path)
                    self.assertEqual(item["Lyrics"], shown)
                    self.assertNotIn("UNSYNCEDLYRICS", item["NsTaglist"])
                    self.ok("save", path, "--set", "Lyrics=new words", "--keep-cover", "--preserve")
                    self.assertEqual([(k.upper(), v) for k, v in vorbis_items(path)], after)


class CoverOperationsTouchOnlyTheCover(CliTestCase):
    def new_cover(self):
        path = os.path.join(self.dir, "new.jpg")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=green:s=4x4",
                        "-frames:v", "1", path], check=True)
        with open(path, "rb") as f:
            return path, f.read()

    def test_replacing_or_removing_the_cover_keeps_the_other_pictures(self):
        make = PicturesOfEveryFormat(self)
        new_path, new_data = self.new_cover()
        for fixture, maker, _ in PICTURE_CASES:
            with self.subTest(fixture):
                path = self.copy(fixture, "c" + fixture[fixture.rindex("."):])
                getattr(make, maker)(path)
                pictures = PicturesOfEveryFormat.listed(path)
                back = [p for p in pictures if p[1] == make.back]
                self.assertEqual(len(back), 1)

                self.ok("save", path, "--set", "TrackTitle=x", "--cover", new_path)
                after = PicturesOfEveryFormat.listed(path)
                self.assertEqual(sorted(p[1] for p in after), sorted([new_data, make.back]))
                self.assertIn(back[0], after)  # byte for byte, its type too
                self.assertEqual(self.read(path)["NsTaglist"].count("bytes"), 1)

                self.ok("save", path, "--set", "TrackTitle=y", "--no-cover")
                self.assertEqual(PicturesOfEveryFormat.listed(path), back)
                # Without a front cover, these formats show the picture there is; ID3v2 and WMA none.
                shows_any = not fixture.endswith((".mp3", ".tta", ".wma"))
                self.assertEqual(self.read(path)["ImageType"], "PNG" if shows_any else "")

                self.ok("remove", path)
                self.assertEqual(PicturesOfEveryFormat.listed(path), [])


class RemovalLeavesNoTag(CliTestCase):
    def three_tags(self, ape_first):
        """ID3v2.3 in front; APEv2 and ID3v1 at the end, in either order: an APEv2 tag written before
        the ID3v1 block, or mutagen's, which it appends behind the block."""
        path = self.copy("cbr.mp3", "three.mp3")
        ape = APEv2()
        ape["Title"] = "from ape"
        tag = ID3()
        tag.add(TIT2(encoding=3, text="from id3v2"))
        steps = [lambda: ape.save(path), lambda: tag.save(path, v2_version=3, v1=2)]
        for step in steps if ape_first else reversed(steps):
            step()
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"ID3\x03"))
        self.assertEqual(data[-160:-152] == b"APETAGEX", ape_first)
        self.assertEqual(data[-128:-125] == b"TAG", ape_first)
        return path

    def assert_no_tag_at_the_end(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.assertNotIn(b"APETAGEX", data)
        self.assertNotIn(b"TAGfrom id3v2", data)
        self.assertRaises(APENoHeaderError, APEv2, path)

    def test_mp3_with_id3v2_apev2_and_id3v1(self):
        for ape_first in (True, False):
            with self.subTest(ape_first=ape_first):
                path = self.three_tags(ape_first)
                payload, md5 = self.payload_md5(path), audio_md5(path)
                self.ok("remove", path)
                self.assert_no_tag_at_the_end(path)
                with open(path, "rb") as f:
                    self.assertFalse(f.read().startswith(b"ID3"))
                self.assertRaises(ID3NoHeaderError, ID3, path)
                self.assertIs(self.read(path)["ID3v2exist"], False)
                self.assertEqual(audio_md5(path), md5)
                self.assertEqual(self.payload_md5(path), payload)

    def test_a_save_after_removing_the_tags_keeps_the_audio(self):
        for ape_first in (True, False):
            with self.subTest(ape_first=ape_first):
                path = self.three_tags(ape_first)
                payload, md5 = self.payload_md5(path), audio_md5(path)
                self.ok("save", path, "--remove-before", "--set", "TrackTitle=new")
                self.assert_no_tag_at_the_end(path)
                self.assertEqual(ID3(path)["TIT2"].text, ["new"])
                self.assertEqual(audio_md5(path), md5)
                self.assertEqual(self.payload_md5(path), payload)

    def payload_md5(self, path):
        return json.loads(self.ok("show", "--json", "--audio-md5", path).stdout)["MD5value"]

    def test_apev2_behind_an_id3v1_block(self):
        """As mutagen appends an APEv2 tag to a file that ends with an ID3v1 block: the block is kept by
        a save, written behind the new tag, and cut off with the tag by a removal."""
        v1 = b"TAG" + b"v1 title".ljust(30, b"\0") + bytes(94) + b"\x11"
        for fixture in ("stereo.wv", "stereo.ape", "stereo.mpc"):
            with self.subTest(fixture):
                path = os.path.join(self.dir, "b" + fixture[6:])
                audio = self.fixture_bytes(fixture)
                audio = audio[:audio.find(b"APETAGEX")] if b"APETAGEX" in audio else audio  # the stream alone
                with open(path, "wb") as f:
                    f.write(audio + v1)
                ape = APEv2()
                ape["Title"] = "from ape"
                ape["Artist"] = "Artist"
                ape.save(path)
                with open(path, "rb") as f:
                    self.assertEqual(f.read()[len(audio):len(audio) + 128], v1)  # the layout mutagen made
                payload = self.payload_md5(path)
                self.assertEqual(self.read(path)["TrackTitle"], "from ape")

                self.ok("save", path, "--set", "TrackTitle=new", "--keep-cover", "--preserve")
                with open(path, "rb") as f:
                    data = f.read()
                self.assertTrue(data.startswith(audio))
                self.assertEqual(data[-128:], v1)
                self.assertEqual(data.count(b"TAGv1 title"), 1)
                self.assertEqual(dict(APEv2(path)), {"Title": "new", "Artist": "Artist"})
                self.assertEqual(self.payload_md5(path), payload)

                self.ok("remove", path)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), audio)
