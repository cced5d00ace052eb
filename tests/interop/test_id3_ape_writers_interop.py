"""ID3 and APEv2 as other programs write them: what they hold is shown as the peers read it, and a
save that changes only the title keeps every other item byte for byte.

Fixtures are made by the programs that write such files in the wild: kid3-cli, id3lib's id3tag,
eyeD3, id3v2, mutagen, lame with mp3gain, ffmpeg (True Audio, attached pictures), mpcenc and
wavpack; a byte edit only where no such program is at hand (an APEv2 item count one too high).
mutagen, ffprobe and metaflac are the oracles."""
import json
import os
import shutil
import struct
import subprocess

from mutagen.apev2 import APEv2, APEValue, BINARY, EXTERNAL
from mutagen.flac import FLAC
from mutagen.id3 import ID3, TCON, TIT2, TPE1, TXXX

import test_fidelity_interop as fidelity
from clihelper import DATA, CliTestCase
from tag_items import items
from test_ogg_interop import audio_md5


def tool(*args):
    subprocess.run(args, check=True, capture_output=True)


def id3_v23_unseparated(path, frames):
    """Several values of a version 2.3 frame separated by zero bytes, as kid3 and mutagen write them."""
    tag = ID3()
    for frame in frames:
        tag.add(frame)
    tag.save(path, v2_version=3, v23_sep=None)


def lame(source, path):
    tool("lame", "--quiet", "-b", "128", source, path)


# Oracles: what the peer reads, as `show` joins several values.
def id3_values(frame):
    return lambda path: "; ".join(str(v) for v in ID3(path)[frame].text)


def id3_genres(path):
    return "; ".join(ID3(path)["TCON"].genres)


def id3_date(path):
    """mutagen's recording time ("2019-03-15 10:20:00") to the minute, as ID3v2.4 writes it."""
    return str(ID3(path)["TDRC"]).replace(" ", "T")[:16]


def ape_text(key):
    return lambda path: str(APEv2(path)[key])


def ffprobe_tag(key):
    def read(path):
        out = subprocess.run(["ffprobe", "-loglevel", "error", "-show_entries", "format_tags", "-of", "json", path],
                             capture_output=True, check=True, text=True).stdout
        return {k.lower(): v for k, v in json.loads(out).get("format", {}).get("tags", {}).items()}.get(key)
    return read


def ape_items(path):
    """Each APEv2 item's bytes as stored: size, flags, key and value."""
    with open(path, "rb") as f:
        data = f.read()
    footer = data.rfind(b"APETAGEX")
    size, count = struct.unpack_from("<II", data, footer + 12)
    pos, found = footer + 32 - size, {}
    for _ in range(count):
        if pos >= footer:
            break
        length, = struct.unpack_from("<I", data, pos)
        end = data.index(b"\0", pos + 8) + 1 + length
        found[data[pos + 8:data.index(b"\0", pos + 8)].decode()] = data[pos:end]
        pos = end
    return found


class ShownAsThePeersReadThem(CliTestCase):
    def made(self, source, name, make):
        path = os.path.join(self.dir, name)
        if source.endswith(".wav") and name.endswith(".mp3"):
            lame(os.path.join(DATA, source), path)
        else:
            shutil.copyfile(os.path.join(DATA, source), path)
        make(path)
        return path

    def test_several_values_genres_dates_and_gains(self):
        """writer, case: the file, and what `show` must give for each field (mutagen's reading)."""
        rows = [
            ("kid3-cli", "ID3v2.3 artists apart", "cbr.mp3",
             lambda p: tool("kid3-cli", "-c", "set artist 'One|Two'", "-c", "set title t", p),
             {"TrackArtist": id3_values("TPE1")}),
            ("mutagen", "ID3v2.3 zero-separated values", "cbr.mp3",
             lambda p: id3_v23_unseparated(p, [TPE1(encoding=1, text=["One", "Two"]),
                                                TXXX(encoding=1, desc="replaygain_track_gain", text="-2.5 dB"),
                                                TCON(encoding=0, text="(80)(2)Country"), TIT2(encoding=0, text="t")]),
             {"TrackArtist": id3_values("TPE1"), "Genre": id3_genres, "TrackGain": "-2.5 dB"}),
            ("id3lib", "genre reference", "cbr.mp3", lambda p: tool("id3tag", "-2", "-a", "Someone", "-g", "17", p),
             {"TrackArtist": "Someone", "Genre": id3_genres}),
            ("eyeD3", "ID3v2.3 date with its time", "stereo.wav",
             lambda p: tool("eyeD3", "--to-v2.3", "-t", "t", "--recording-date", "2019-03-15T10:20", p),
             {"Released": id3_date}),
            ("mp3gain", "ReplayGain in an APEv2 tag", "stereo.wav", lambda p: tool("mp3gain", "-q", p),
             {"TrackGain": ape_text("REPLAYGAIN_TRACK_GAIN"), "TrackPeak": ape_text("REPLAYGAIN_TRACK_PEAK")}),
            ("ffmpeg", "True Audio's APEv2 tag", "stereo.wav", None,
             {"TrackTitle": ffprobe_tag("title"), "TrackArtist": ffprobe_tag("artist"), "AlbumTitle": ffprobe_tag("album"),
              "Released": ffprobe_tag("date"), "Genre": ffprobe_tag("genre")}),
            ("eyeD3 and id3v2", "ID3v2.4 date beside an ID3v1 year", "stereo.wav",
             lambda p: (tool("eyeD3", "--to-v2.4", "-t", "t", "--recording-date", "2019-03-15", p),
                        tool("id3v2", "-1", "-y", "1999", p)),
             {"Released": id3_date}),
        ]
        for writer, case, source, make, expected in rows:
            with self.subTest(writer=writer, case=case):
                if make is None:  # ffmpeg writes True Audio itself
                    path = os.path.join(self.dir, "ff.tta")
                    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(DATA, source),
                                    *[a for k, v in (("title", "T"), ("artist", "A"), ("album", "Al"),
                                                     ("date", "2001"), ("genre", "Jazz"))
                                      for a in ("-metadata", f"{k}={v}")], path], check=True)
                else:
                    path = self.made(source, "f.mp3", make)
                shown = self.read(path)
                for field, oracle in expected.items():
                    want = oracle(path) if callable(oracle) else oracle
                    self.assertTrue(want, (field, "the oracle read nothing"))
                    self.assertEqual(shown[field], want, field)
                if writer == "mp3gain":
                    self.assertNotEqual(shown["ReplayGainT"], 1)
                    self.assertTrue(shown["APEexist"])

    def test_covers(self):
        """writer, case: the picture `show` takes as the cover, and its bytes."""
        def apev2_cover(p):
            tool("mp3gain", "-q", p)
            tag = APEv2(p)
            tag["COVER ART (FRONT)"] = APEValue(b"cover.jpg\0" + self.fixture_bytes("cover.jpg"), BINARY)
            tag.save()

        def apev2_cover_named(name):
            """The image bytes behind `name` and its zero byte; none at all, as some writers store it."""
            def make(p):
                tag = APEv2()
                tag["Artist"] = "A"
                tag["Cover Art (Front)"] = APEValue((name + b"\0" if name is not None else b"") +
                                                    self.fixture_bytes("cover.jpg"), BINARY)
                tag.save(p)
            return make

        def ffmpeg_other(source, name):
            def make(p):
                out = os.path.join(self.dir, name)
                subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", p, "-i", os.path.join(DATA, "cover.jpg"),
                                "-map", "0", "-map", "1", "-c", "copy", "-disposition:v", "attached_pic", out], check=True)
                os.replace(out, p)
            return make

        rows = [  # the last column: the caption's word for a picture that is not a front cover
            ("mutagen", "APEv2 cover on MP3, key in capitals", "stereo.wav", "a.mp3", apev2_cover, ""),
            ("ffmpeg", "only picture of type Other, MP3", "stereo.wav", "o.mp3", ffmpeg_other("stereo.wav", "x.mp3"),
             "Other picture"),
            ("ffmpeg", "only picture of type Other, FLAC", "stereo.flac", "o.flac",
             ffmpeg_other("stereo.flac", "x.flac"), "Other picture"),
            ("mutagen", "APEv2 cover without a file name, WavPack", "stereo.wv", "n.wv", apev2_cover_named(None), ""),
            ("mutagen", "APEv2 cover without a file name, MP3", "stereo.wav", "n.mp3", apev2_cover_named(None), ""),
            ("mutagen", "APEv2 cover named without an extension", "stereo.wv", "e.wv", apev2_cover_named(b"folder"), ""),
            ("wavpack", "APEv2 key in capitals", "stereo.wv", "c.wv",
             lambda p: tool("wvtag", "-q", "--write-binary-tag", "COVER ART (FRONT)=@" + os.path.join(DATA, "cover.jpg"), p),
             ""),
        ]
        for writer, case, source, name, make, kind in rows:
            with self.subTest(writer=writer, case=case):
                path = self.made(source, name, make)
                covers = os.path.join(self.dir, "covers-" + name)
                os.mkdir(covers)
                result = self.ok("show", "--json", "--covers", covers, path)
                shown = json.loads(result.stdout)
                self.assertEqual(shown["ImageType"], "JPG")
                self.assertEqual(shown["ImageKind"], kind)
                extracted = os.listdir(covers)
                self.assertEqual(len(extracted), 1)
                with open(os.path.join(covers, extracted[0]), "rb") as f:
                    self.assertEqual(f.read(), self.fixture_bytes("cover.jpg"))
                self.assertNotIn("image/", shown["NsTaglist"], "the cover is not listed again")

    def test_apev2_items_no_field_shows(self):
        """writer, case: the item's key, listed in the non-standard items with this text."""
        def mutagen_items(p):
            tag = APEv2()
            tag["Title"] = "t"
            tag["Data"] = APEValue(b"\0\1\2binary", BINARY)
            tag["Homepage"] = APEValue("http://example.org/x", EXTERNAL)
            tag.save(p)

        lyrics = os.path.join(self.dir, "lyrics.txt")
        with open(lyrics, "w") as f:
            f.write("la la\nlo lo\n")
        rows = [
            ("mpcenc", "read-only binary Lyrics", "stereo.mpc", "Lyrics", "binary, read-only, 12 bytes", None),
            ("mutagen", "binary item", "stereo.wv", "Data", "binary, 9 bytes", mutagen_items),
            ("mutagen", "external reference", "stereo.wv", "Homepage", "external reference: http://example.org/x",
             mutagen_items),
        ]
        for writer, case, source, key, text, make in rows:
            with self.subTest(writer=writer, case=case):
                if make is None:
                    path = os.path.join(self.dir, "l.mpc")
                    tool("mpcenc", "--silent", "--overwrite", "--tagfile", f"Lyrics={lyrics}", "--artist", "X",
                         os.path.join(DATA, "stereo.wav"), path)
                else:
                    path = self.made(source, "i" + source[6:], make)
                listed = dict(item.split(" = ", 1) for item in self.read(path)["NsTaglist"].split(";"))
                self.assertEqual(listed.get(key), text)
                self.assertEqual(self.read(path)["Lyrics"], "")


class TitleOnlySaveKeepsTheRest(CliTestCase):
    """The fidelity check of test_fidelity_interop (every item but the title as it was, the fields
    shown as they were, the audio's MD5), with nothing gained from the ID3v1 block or an APEv2 tag;
    the APEv2 items compared byte for byte, flags included."""
    assert_only_title_changes = fidelity.SaveKeepsWhatTheUserDidNotChange.assert_only_title_changes
    payload_md5 = fidelity.SaveKeepsWhatTheUserDidNotChange.payload_md5
    shown = fidelity.SaveKeepsWhatTheUserDidNotChange.shown

    def made(self, source, name, make):
        return ShownAsThePeersReadThem.made(self, source, name, make)

    def test_table(self):
        lyrics = os.path.join(self.dir, "lyrics.txt")
        with open(lyrics, "w") as f:
            f.write("la la\n")

        def count_one_too_high(p):
            tag = APEv2()
            tag["Artist"] = "A"
            tag["Year"] = "1999"
            tag.save(p)
            with open(p, "r+b") as f:
                data = bytearray(f.read())
                for at in (data.find(b"APETAGEX"), data.rfind(b"APETAGEX")):
                    struct.pack_into("<I", data, at + 16, struct.unpack_from("<I", data, at + 16)[0] + 1)
                f.seek(0)
                f.write(data)

        def ape_kinds(p):
            tag = APEv2()
            tag["Artist"] = "A"
            tag["Data"] = APEValue(b"\0\1\2binary", BINARY)
            tag["Homepage"] = APEValue("http://example.org/x", EXTERNAL)
            tag.save(p)

        v1 = ["-a", "V1 Artist", "-A", "V1 Album", "-t", "V1 Title", "-y", "1999", "-T", "7", "-c", "v1 comment",
              "-g", "17"]
        rows = [
            ("id3v2", "ID3v1 only", "stereo.wav", "f.mp3", lambda p: tool("id3v2", "-1", *v1, p)),
            ("id3v2", "comment only in ID3v1", "stereo.wav", "f.mp3",
             lambda p: (tool("id3v2", "-1", *v1, p), tool("id3v2", "-2", "-a", "V2 Artist", p))),
            ("eyeD3", "TDRC beside an ID3v1 year and genre", "stereo.wav", "f.mp3",
             lambda p: (tool("eyeD3", "--to-v2.4", "-t", "t", "--recording-date", "2019-03-15", p),
                        tool("id3v2", "-1", "-y", "1999", "-g", "12", p))),
            ("mutagen", "TCON 12", "cbr.mp3", "f.mp3", lambda p: id3_v23_unseparated(p, [TCON(encoding=0, text="12")])),
            ("mutagen", "ID3v2.3 zero-separated values", "cbr.mp3", "f.mp3",
             lambda p: id3_v23_unseparated(p, [TPE1(encoding=1, text=["One", "Two"]),
                                                TCON(encoding=0, text="(80)(2)Country")])),
            ("kid3-cli", "ID3v2.3 artists apart", "cbr.mp3", "f.mp3",
             lambda p: tool("kid3-cli", "-c", "set artist 'One|Two'", p)),
            ("eyeD3", "ID3v2.3 date with its time", "stereo.wav", "f.mp3",
             lambda p: tool("eyeD3", "--to-v2.3", "--recording-date", "2019-03-15T10:20", p)),
            ("mp3gain", "ReplayGain in an APEv2 tag", "stereo.wav", "f.mp3", lambda p: tool("mp3gain", "-q", p)),
            ("mp3gain and id3v2", "APEv2 and ID3v1", "stereo.wav", "f.mp3",
             lambda p: (tool("mp3gain", "-q", p), tool("id3v2", "-1", *v1, p))),
            ("mpcenc", "read-only binary Lyrics", "stereo.mpc", "f.mpc",
             lambda p: tool("mpcenc", "--silent", "--overwrite", "--tagfile", f"Lyrics={lyrics}", "--artist", "X",
                            os.path.join(DATA, "stereo.wav"), p)),
            ("mutagen", "binary and external-reference items", "stereo.wv", "f.wv", ape_kinds),
            ("mutagen, edited", "APEv2 item count one too high", "stereo.wv", "f.wv", count_one_too_high),
        ]
        for writer, case, source, name, make in rows:
            # Converted to ID3v2.4, a time to the minute reads back without mutagen's ":00" seconds.
            for options in ([], ["--id3v24"]) if name.endswith(".mp3") and "time" not in case else ([],):
                with self.subTest(writer=writer, case=case, options=options):
                    path = self.made(source, name, make)
                    apev2 = ape_items(path) if b"APETAGEX" in open(path, "rb").read() else {}
                    self.assert_only_title_changes(path, *options)
                    kept = ape_items(path) if apev2 else {}
                    self.assertEqual({k: v for k, v in kept.items() if k.lower() != "title"},
                                     {k: v for k, v in apev2.items() if k.lower() != "title"})

    def test_true_audio_from_ffmpeg(self):
        path = os.path.join(self.dir, "ff.tta")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(DATA, "stereo.wav"), "-metadata",
                        "title=T", "-metadata", "artist=A", "-metadata", "genre=Jazz", path], check=True)
        apev2, md5 = ape_items(path), audio_md5(path)
        self.ok("save", path, "--set", "TrackTitle=New")
        kept = ape_items(path)  # the APEv2 tag showed the title and takes the new one
        self.assertEqual({k: v for k, v in kept.items() if k.lower() != "title"},
                         {k: v for k, v in apev2.items() if k.lower() != "title"})
        self.assertEqual(str(APEv2(path)["Title"]), "New")
        self.assertEqual(ffprobe_tag("title")(path), "New")
        self.assertEqual(audio_md5(path), md5)
        shown = self.read(path)
        self.assertEqual((shown["TrackTitle"], shown["TrackArtist"], shown["Genre"]), ("New", "A", "Jazz"))
        self.assertEqual(ffprobe_tag("artist")(path), "A")


def mp3gain_stored(path):
    """What mp3gain reads back of the gains it stored: its check's line for the file, name left out."""
    out = subprocess.run(["mp3gain", "-s", "c", "-o", path], capture_output=True, check=True, text=True).stdout
    return out.splitlines()[1].split("\t")[1:]


def stream_bytes(path):
    """The file without the ID3v2 tag in front and the APEv2 tag and ID3v1 block behind."""
    with open(path, "rb") as f:
        data = f.read()
    start = 0
    if data.startswith(b"ID3"):
        start = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(data[6:10])) + (10 if data[5] & 0x10 else 0)
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    if data[end - 32:end - 24] == b"APETAGEX":
        size, = struct.unpack_from("<I", data, end - 20)
        end -= size + (32 if data[end - 9] & 0x80 else 0)
    return data[start:end]


def id3_frame_ids(path):
    try:
        return sorted({key[:4] for key in ID3(path).keys()})
    except Exception:  # no ID3v2 tag at all
        return []


class SavesChangeTheTrailingAPEv2Tag(CliTestCase):
    """MP3 and True Audio with an APEv2 tag behind the audio: a changed field is written where its
    value was shown from, the APEv2 copy of a field changed in ID3v2 follows it, a removed cover
    leaves no APEv2 picture behind; every other APEv2 item stays byte for byte, the audio (ffmpeg's
    MD5) as it was. mutagen, ffprobe and mp3gain read the result."""

    def made(self, source, name, make):
        return ShownAsThePeersReadThem.made(self, source, name, make)

    def test_table(self):
        def gains_and(**texts):
            def make(p):
                tool("mp3gain", "-q", p)
                tag = APEv2(p)
                for key, value in texts.items():
                    tag[key] = value
                tag["Data"] = APEValue(b"\0\1\2binary", BINARY)
                tag["Homepage"] = APEValue("http://example.org/x", EXTERNAL)
                tag.save()
            return make

        def with_id3(make, *id3v2_args):
            return lambda p: (tool("id3v2", *id3v2_args, p), make(p))

        def apev2_cover(p):
            gains_and(Title="Old")(p)
            tag = APEv2(p)
            tag["Cover Art (Front)"] = APEValue(b"cover.jpg\0" + self.fixture_bytes("cover.jpg"), BINARY)
            tag.save()

        def ffmpeg_tta(p):
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(DATA, "stereo.wav"), "-metadata",
                            "title=Old", "-metadata", "artist=A", "-metadata", "genre=Jazz", p], check=True)

        # writer, case, file, how it is made, the save's arguments, the APEv2 items the save changes
        # ({key: new text, None: gone}), the ID3v2 frames it must have afterwards, what `show` gives
        rows = [
            ("mp3gain and mutagen", "title only in APEv2", "f.mp3", gains_and(Title="Old"),
             ["--set", "TrackTitle=New"], {"Title": "New"}, [], {"TrackTitle": "New"}),
            ("mp3gain and mutagen", "artist only in APEv2, cleared", "f.mp3", gains_and(Title="T", Artist="Old"),
             ["--set", "TrackArtist="], {"Artist": None}, [], {"TrackArtist": "", "TrackTitle": "T"}),
            ("id3v2, mp3gain and mutagen", "title in ID3v2 and APEv2", "f.mp3",
             with_id3(gains_and(Title="Old"), "-2", "-t", "Old"),
             ["--set", "TrackTitle=New"], {"Title": "New"}, ["TIT2"], {"TrackTitle": "New"}),
            ("id3v2, mp3gain and mutagen", "a field APEv2 lacks goes to ID3v2 alone", "f.mp3",
             with_id3(gains_and(Title="T"), "-2", "-t", "T"),
             ["--set", "Composer=C"], {}, ["TCOM", "TIT2"], {"Composer": "C", "TrackTitle": "T"}),
            ("mp3gain and mutagen", "APEv2 cover removed", "f.mp3", apev2_cover,
             ["--no-cover"], {"Cover Art (Front)": None}, [], {"ImageType": "", "TrackTitle": "Old"}),
            ("mp3gain and mutagen", "APEv2 cover replaced", "f.mp3", apev2_cover,
             ["--cover", os.path.join(DATA, "cover.png")], {"Cover Art (Front)": None}, ["APIC"],
             {"ImageType": "PNG"}),
            ("id3v2 and mutagen", "APEv2 behind an ID3v1 block", "f.mp3",
             lambda p: (tool("id3v2", "-1", "-t", "Old", p), gains_and(Title="Old")(p)),
             ["--set", "TrackTitle=New"], {"Title": "New"}, [], {"TrackTitle": "New"}),
            ("ffmpeg", "True Audio, title", "f.tta", ffmpeg_tta,
             ["--set", "TrackTitle=New"], {"Title": "New"}, [], {"TrackTitle": "New", "TrackArtist": "A"}),
            ("lame and id3v2", "no APEv2 tag gets none", "f.mp3", lambda p: tool("id3v2", "-2", "-t", "Old", p),
             ["--set", "TrackTitle=New", "--no-cover"], None, ["TIT2"], {"TrackTitle": "New"}),
        ]
        for writer, case, name, make, args, changes, frames, expected in rows:
            with self.subTest(writer=writer, case=case):
                if name.endswith(".tta"):
                    path = os.path.join(self.dir, name)
                    make(path)
                else:
                    path = self.made("stereo.wav", name, make)
                before, md5, stream = (ape_items(path) if changes is not None else {}), audio_md5(path), stream_bytes(path)
                gains = mp3gain_stored(path) if "mp3gain" in writer else None
                self.ok("save", path, *args)
                self.assertEqual(stream_bytes(path), stream)
                if "cover" not in case:  # ffmpeg decodes a picture in the APEv2 tag as audio frames too
                    self.assertEqual(audio_md5(path), md5)
                if changes is None:
                    self.assertNotIn(b"APETAGEX", open(path, "rb").read())
                else:
                    changed = {key.lower() for key in changes}
                    after = ape_items(path)
                    self.assertEqual({k: v for k, v in after.items() if k.lower() not in changed},
                                     {k: v for k, v in before.items() if k.lower() not in changed})
                    tag = APEv2(path)
                    for key, text in changes.items():
                        self.assertEqual(str(tag[key]) if key in tag else None, text, key)
                self.assertEqual(id3_frame_ids(path), frames)
                shown = self.read(path)
                for field, value in expected.items():
                    self.assertEqual(shown[field], value, field)
                if gains:
                    self.assertEqual(mp3gain_stored(path), gains)
                if name.endswith(".tta"):
                    self.assertEqual(ffprobe_tag("title")(path), "New")
