"""`tagwright-cli check`: files as other programs leave them, each with what players read in
different ways, made by the programs that make them in the wild (id3v2, eyeD3, mutagen, mp3gain,
metaflac, ffmpeg); a byte edit only where no program at hand writes the case (two ID3v2 tags in a
row, two comment blocks in a FLAC file, two APEv2 tags). Each gets its code, clean files none; after `--fix` the
code is gone, every other item kept (mutagen, ffprobe) and the audio kept (ffmpeg's MD5)."""
import base64
import json
import os
import shutil
import subprocess

import mutagen
from mutagen.apev2 import APEv2, APENoHeaderError, APEValue, BINARY
from mutagen.flac import FLAC, Picture
from mutagen.id3 import (APIC, COMM, ID3, MVIN, MVNM, RVA2, TALB, TDOR, TDRL, TIPL, TIT2, TMCL, TPE1, TSSE,
                         TXXX, USLT)
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

from clihelper import DATA, CliTestCase, run
from tag_items import id3v1_block, items
from test_ogg_interop import audio_md5


def cover_jpeg():
    with open(os.path.join(DATA, "cover.jpg"), "rb") as f:
        return f.read()


def tool(*args):
    subprocess.run(args, check=True, capture_output=True)


def image(path, size, codec_args=()):
    tool("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size={size}:rate=1", "-frames:v", "1",
         *codec_args, path)
    with open(path, "rb") as f:
        return f.read()


# ---- the fixtures: each function makes its file at `path` in the folder `work` ----

def id3v1_differs(work, path):
    """id3v2 writes both tags; eyeD3 then changes only the ID3v2 tag's title."""
    shutil.copyfile(os.path.join(DATA, "cbr.mp3"), path)
    tool("id3v2", "-t", "Old title", "-a", "Artist", "-A", "Album", "-T", "3", path)
    tool("eyeD3", "--quiet", "--to-v2.3", "--v2", "-t", "New title", path)


def two_id3v2_tags(work, path):
    """A tagger that puts its tag in front of the one already there."""
    shutil.copyfile(os.path.join(DATA, "cbr.mp3"), path)
    tag = ID3()
    tag.add(TIT2(encoding=3, text="Title"))
    tag.add(TPE1(encoding=3, text="Artist"))
    tag.save(path, v2_version=3)
    front = os.path.join(work, "front.mp3")
    shutil.copyfile(os.path.join(DATA, "cbr.mp3"), front)
    other = ID3()
    other.add(TALB(encoding=3, text="Album of the other tag"))
    other.add(TPE1(encoding=3, text="Other artist"))
    other.save(front, v2_version=3, padding=lambda info: 0)
    with open(front, "rb") as f:
        head = f.read(10)
        size = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(head[6:10]))
        f.seek(0)
        first = f.read(size)
    with open(path, "rb") as f:
        rest = f.read()
    with open(path, "wb") as f:
        f.write(first + rest)


def mp3gain_ape(work, path):
    """mp3gain keeps its gains in an APEv2 tag behind the audio."""
    shutil.copyfile(os.path.join(DATA, "cbr.mp3"), path)
    tool("id3v2", "-2", "-t", "Title", "-a", "Artist", path)
    tool("mp3gain", "-q", "-s", "a", path)


def ape_tag_bytes(path):
    """The file's trailing APEv2 tag, header included, and the bytes in front of it."""
    with open(path, "rb") as f:
        data = f.read()
    footer = data[-32:]
    assert footer[:8] == b"APETAGEX"
    size = int.from_bytes(footer[12:16], "little")
    start = len(data) - size - (32 if footer[23] & 0x80 else 0)
    return data[:start], data[start:]


def ape_keys(path):
    """The keys of the file's trailing APEv2 tag as stored, in their order (mutagen keeps one of each)."""
    _, tag = ape_tag_bytes(path)
    size, count = int.from_bytes(tag[-20:-16], "little"), int.from_bytes(tag[-16:-12], "little")
    pos, keys = len(tag) - size, []
    for _ in range(count):
        length = int.from_bytes(tag[pos:pos + 4], "little")
        end = tag.index(b"\0", pos + 8)
        keys.append(tag[pos + 8:end].decode("latin-1"))
        pos = end + 1 + length
    return keys


EARLIER_COVER = b"back.jpg\0" + b"\xff\xd8 a picture only the earlier tag holds"


def two_ape_tags(source, damage=None):
    """A tagger that appends its APEv2 tag behind the one already there (byte edit: no tool at
    hand writes a second tag). The earlier tag holds items the later lacks, a picture among them,
    and the release year under another key; `damage` patches the earlier tag's footer."""
    def make(work, path):
        shutil.copyfile(os.path.join(DATA, source), path)
        try:
            tag = APEv2(path)
        except APENoHeaderError:
            tag = APEv2()
        tag.update({"Title": "Earlier title", "Album": "Earlier album", "Catalog": "EARLY-1", "Date": "1999"})
        tag["Cover Art (Back)"] = APEValue(EARLIER_COVER, BINARY)
        tag.save(path)
        audio, first = ape_tag_bytes(path)
        for key in ("Catalog", "Date", "Cover Art (Back)"):
            del tag[key]
        tag.update({"Title": "Title of the second tag", "Album": "Album of the second tag", "Year": "2001"})
        tag.save(path)
        _, second = ape_tag_bytes(path)
        first = bytearray(first)
        for offset, value in (damage or {}).items():  # in the earlier tag's footer
            first[len(first) - 32 + offset:len(first) - 28 + offset] = value.to_bytes(4, "little")
        with open(path, "wb") as f:
            f.write(audio + first + second)
    return make


def id3v2_in_front_of_flac(work, path):
    """id3v2 puts its tag in front of any file."""
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
    tool("metaflac", "--set-tag=TITLE=Title", path)
    tool("id3v2", "-2", "-a", "Artist", path)


def mutagen_id3_in_front_of_flac(work, path):
    """mutagen.id3 writes its tag at the start of whatever file it is given: a FLAC stream with
    comments of its own, and items and a picture only the ID3v2 tag holds."""
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
    tool("metaflac", "--remove-all-tags", "--set-tag=TITLE=Title", "--set-tag=ALBUM=FLAC album", path)
    tag = ID3()
    tag.add(TALB(encoding=3, text="ID3 album"))
    tag.add(TPE1(encoding=3, text=["Artist one", "Artist two"]))
    tag.add(TXXX(encoding=3, desc="replaygain_track_gain", text="-6.50 dB"))
    tag.add(TXXX(encoding=3, desc="MusicBrainz Album Id", text="0a1b"))
    tag.add(COMM(encoding=3, lang="eng", desc="", text="A comment"))
    tag.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=cover_jpeg()))
    tag.save(path, v2_version=4)


def id3v2_frames_in_front_of_flac(work, path):
    """id3v2 (ID3v2.3 only: its ID3v1 block behind the stream would fail `flac -t` before any fix)
    with the frames rippers and encoders fill beyond the fields, and one no other tagger names in a
    comment (TSIZ)."""
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
    tool("metaflac", "--remove-all-tags", "--set-tag=TITLE=Title", path)
    tool("id3v2", "-2", "--TSSE", "LAME 3.100 -V2", "--TENC", "Encoder person", "--TCOP", "2001 Label", "--TSRC",
         "USRC17607839", "--TMED", "CD", "--TIT1", "Grouping", "--TKEY", "Am", "--TPE4", "Remixer", "--TOAL",
         "Original album", "--TORY", "1987", "--WOAR", "https://example.org/artist", "--WCOP",
         "https://example.org/license", "--TPUB", "Label Co", "--TSIZ", "1234", path)


def mid3v2_frames_in_front_of_flac(work, path):
    """mid3v2 (ID3v2.4) with a MusicBrainz recording identifier, a user address, German lyrics and
    a rating; the comment block holds an ISRC of its own."""
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
    tool("metaflac", "--remove-all-tags", "--set-tag=TITLE=Title", "--set-tag=ISRC=BLOCK0000001", path)
    tool("mid3v2", "-e", "--UFID", r"http\://musicbrainz.org:rec-id-1", "--WXXX", r"Shop:https\://example.org/shop",
         "--USLT", "Lyrics:Text auf Deutsch:deu", "--POPM", "a@b.org:196:3", "--TSSE", "enc settings", "--WOAR",
         "https://example.org/artist", "--TSRC", "ID3000000001", "--TXXX", "MusicBrainz Album Id:alb-id", "--TMED",
         "Digital Media", path)


def mutagen_credits_in_front_of_flac(work, path):
    """mutagen (ID3v2.4) with credits, movements, dates besides the release date, a second comment
    and lyrics, iTunes' loudness comment and a user text whose name no comment can have."""
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
    tool("metaflac", "--remove-all-tags", "--set-tag=TITLE=Title", path)
    tag = ID3()
    tag.add(TIPL(encoding=3, people=[["producer", "Pro Ducer"], ["DJ-mix", "Dee Jay"], ["mastering", "Mas Ter"]]))
    tag.add(TMCL(encoding=3, people=[["piano", "Pia Nist"], ["drums", "Drum Mer"]]))
    tag.add(MVNM(encoding=3, text="Allegro"))
    tag.add(MVIN(encoding=3, text="1/4"))
    tag.add(TDOR(encoding=3, text="1969-09-26"))
    tag.add(TDRL(encoding=3, text="2019-09-27"))
    tag.add(TXXX(encoding=3, desc="MusicBrainz Artist Id", text="art-id"))
    tag.add(TXXX(encoding=3, desc="a=b", text="cannot be a comment name"))
    tag.add(COMM(encoding=3, lang="eng", desc="", text="First comment"))
    tag.add(COMM(encoding=3, lang="deu", desc="Notiz", text="Zweiter Kommentar"))
    tag.add(COMM(encoding=3, lang="eng", desc="iTunNORM", text=" 0000044E 00000000"))
    tag.add(USLT(encoding=3, lang="eng", desc="", text="la la"))
    tag.add(TSSE(encoding=3, text="Lavf60"))
    tag.save(path, v2_version=4)


def mutagen_rva2_gains_in_front_of_flac(work, path):
    """mutagen's EasyID3 keeps ReplayGain in relative volume frames (RVA2), not in user texts; a
    volume of another name has no comment to go to."""
    from mutagen.easyid3 import EasyID3
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
    tool("metaflac", "--remove-all-tags", "--set-tag=TITLE=Title", path)
    tag = EasyID3()
    tag["replaygain_track_gain"], tag["replaygain_track_peak"] = "-6.54 dB", "0.988831"
    tag["replaygain_album_gain"], tag["replaygain_album_peak"] = "-7.01 dB", "1.0"
    tag.save(path)
    tag = ID3(path)
    tag.add(RVA2(desc="voice", channel=1, gain=2.5, peak=0.5))
    tag.save(path)


def eyed3_binary_frames_in_front_of_flac(work, path):
    """eyeD3's library writes its tag in front of any file: private data, an object, a rating and
    another owner's identifier have no text form; the rest has."""
    import eyed3.id3
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
    tool("metaflac", "--remove-all-tags", "--set-tag=TITLE=Title", path)
    tag = eyed3.id3.Tag()
    tag.artist = "Artist"
    tag.unique_file_ids.set(b"rec-id-2", b"http://musicbrainz.org")
    tag.unique_file_ids.set(b"\x01\x02", b"http://example.org/ids")
    tag.privates.set(b"\x00\x01\x02", b"www.example.org")
    tag.popularities.set(b"a@b.org", 196, 3)
    tag.objects.set(b"FILE disc.wav WAVE", "application/x-cue", "Cue sheet", "disc.cue")
    tag.user_url_frames.set("https://example.org/shop", "Shop")
    tag.lyrics.set("Text auf Deutsch", "", b"deu")
    tag.comments.set("A comment", "", b"eng")
    tag.save(path, version=eyed3.id3.ID3_V2_4)


def two_comment_blocks(work, path):
    """A second VORBIS_COMMENT block in front of metaflac's, as a broken tagger adds one (metaflac
    itself cannot, so the block is put in by hand)."""
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
    tool("metaflac", "--set-tag=TITLE=Title", "--set-tag=ARTIST=Artist", path)
    other = os.path.join(work, "other.flac")
    shutil.copyfile(os.path.join(DATA, "stereo.flac"), other)
    tool("metaflac", "--remove-all-tags", "--set-tag=ALBUM=Album of the second block", "--set-tag=ARTIST=Other", other)
    block = subprocess.run(["metaflac", "--list", "--block-type=VORBIS_COMMENT", "--data-format=binary", other],
                           capture_output=True, check=True).stdout
    body = block[4:] if block[1:4] == (len(block) - 4).to_bytes(3, "big") else block
    with open(path, "rb") as f:
        data = f.read()
    streaminfo_end = 4 + 4 + 34
    assert data[4] & 0x7F == 0 and not data[4] & 0x80
    header = bytes([4]) + len(body).to_bytes(3, "big")
    with open(path, "wb") as f:
        f.write(data[:streaminfo_end] + header + body + data[streaminfo_end:])


def vorbis_comments(path):
    """Every comment of every VORBIS_COMMENT block, as metaflac lists them (mutagen refuses a second block)."""
    listing = subprocess.run(["metaflac", "--list", "--block-type=VORBIS_COMMENT", path], capture_output=True,
                             text=True, check=True).stdout
    return sorted(line.split(": ", 1)[1] for line in listing.splitlines() if line.strip().startswith("comment["))


def wav_info_and_id3(work, path):
    """ffmpeg writes INFO; mutagen adds an id3 chunk with another title."""
    tool("ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(DATA, "stereo.wav"), "-metadata", "title=INFO title",
         "-metadata", "artist=Artist", path)
    wave = WAVE(path)
    wave.add_tags()
    wave.tags.add(TIT2(encoding=3, text="id3 title"))
    wave.tags.add(TPE1(encoding=3, text="Artist"))
    wave.save()


def ogg_coverart(work, path):
    """The old COVERART form, as early Ogg taggers wrote it."""
    shutil.copyfile(os.path.join(DATA, "stereo.ogg"), path)
    ogg = OggVorbis(path)
    ogg["TITLE"] = "Title"
    ogg["ARTIST"] = "Artist"
    ogg["COVERART"] = base64.b64encode(cover_jpeg()).decode()
    ogg["COVERARTMIME"] = "image/jpeg"
    ogg.save()


def flac_picture(size, codec_args=(), suffix="png", kind=3):
    def make(work, path):
        shutil.copyfile(os.path.join(DATA, "stereo.flac"), path)
        tool("metaflac", "--set-tag=TITLE=Title", path)
        data = image(os.path.join(work, "picture." + suffix), size, codec_args)
        picture = Picture()
        picture.type, picture.mime, picture.data = kind, "image/" + suffix, data
        flac = FLAC(path)
        flac.add_picture(picture)
        flac.save()
    return make


def asf_attribute_in_two_objects(work, path):
    """mutagen writes a value with a stream number into the metadata object, the other into the
    extended content description."""
    from mutagen.asf import ASF, ASFUnicodeAttribute
    shutil.copyfile(os.path.join(DATA, "stereo.wma"), path)
    asf = ASF(path)
    asf["Title"] = ["Title"]
    asf["WM/Genre"] = [ASFUnicodeAttribute("Rock"), ASFUnicodeAttribute("Pop", stream=1)]
    asf.save()


def asf_title_copy_changed(work, path):
    """ffmpeg writes the title into the content description and again as an attribute; mutagen
    then changes only the attribute, which ffprobe shows and Windows players do not."""
    from mutagen.asf import ASF
    ffmpeg_tags("stereo.wma")(work, path)
    asf = ASF(path)
    asf["title"] = ["Other title"]
    asf.save()


def mutagen_cover(source, size):
    """mutagen's cover: MP4's covr, ASF's WM/Picture, a PNG wide beyond car stereos but small in bytes."""
    def make(work, path):
        shutil.copyfile(os.path.join(DATA, source), path)
        data = image(os.path.join(work, "wide.png"), size)
        if path.endswith(".m4a"):
            from mutagen.mp4 import MP4, MP4Cover
            mp4 = MP4(path)
            mp4["covr"] = [MP4Cover(data, MP4Cover.FORMAT_PNG)]
            mp4.save()
        else:
            from mutagen.asf import ASF, ASFByteArrayAttribute
            asf = ASF(path)
            asf["WM/Picture"] = [ASFByteArrayAttribute(b"\x03" + len(data).to_bytes(4, "little") +
                                                       "image/png\0".encode("utf-16-le") + b"\0\0" + data)]
            asf.save()
    return make


def eyed3_large_front_cover(work, path):
    shutil.copyfile(os.path.join(DATA, "cbr.mp3"), path)
    picture = os.path.join(work, "large.png")
    image(picture, "2400x200")
    tool("eyeD3", "--quiet", "-t", "Title", "--add-image", picture + ":FRONT_COVER", path)


def eyed3_back_cover(work, path):
    shutil.copyfile(os.path.join(DATA, "cbr.mp3"), path)
    tool("eyeD3", "--quiet", "-t", "Title", "--add-image", os.path.join(DATA, "cover.jpg") + ":BACK_COVER", path)


# ---- clean files ----

def ffmpeg_id3v24(work, path):
    tool("ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(DATA, "cbr.mp3"), "-c", "copy", "-metadata",
         "title=Title", "-metadata", "artist=Artist", path)


def eyed3_front_cover(work, path):
    shutil.copyfile(os.path.join(DATA, "cbr.mp3"), path)
    tool("eyeD3", "--quiet", "-t", "Title", "--add-image", os.path.join(DATA, "cover.jpg") + ":FRONT_COVER", path)


def id3v2_both_tags(work, path):
    shutil.copyfile(os.path.join(DATA, "cbr.mp3"), path)
    tool("id3v2", "-t", "Title", "-a", "Artist", "-A", "Album", "-y", "2001", "-T", "4", path)


def copy_of(fixture):
    def make(work, path):
        shutil.copyfile(os.path.join(DATA, fixture), path)
    return make


def ffmpeg_tags(source):
    def make(work, path):
        tool("ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(DATA, source), "-c", "copy", "-metadata",
             "title=Title", "-metadata", "artist=Artist", path)
    return make


# name, maker, file name, the codes found, whether --fix mends them all
PROBLEMS = [
    ("ID3v1 block behind an eyeD3 change", id3v1_differs, "a.mp3", ["id3v1-differs"], True),
    ("two ID3v2 tags in a row", two_id3v2_tags, "b.mp3", ["duplicate-tag"], True),
    ("mp3gain's APEv2 tag", mp3gain_ape, "c.mp3", ["extra-tag"], True),
    ("id3v2's tag in front of FLAC", id3v2_in_front_of_flac, "d.flac", ["extra-tag"], True),
    ("mutagen's ID3v2.4 tag in front of FLAC", mutagen_id3_in_front_of_flac, "d1.flac", ["extra-tag"], True),
    ("id3v2's further frames in front of FLAC", id3v2_frames_in_front_of_flac, "d2.flac", ["extra-tag"], True),
    ("mid3v2's further frames in front of FLAC", mid3v2_frames_in_front_of_flac, "d3.flac", ["extra-tag"], True),
    ("mutagen's credits in front of FLAC", mutagen_credits_in_front_of_flac, "d4.flac", ["extra-tag"], True),
    ("eyeD3's binary frames in front of FLAC", eyed3_binary_frames_in_front_of_flac, "d5.flac", ["extra-tag"], True),
    ("mutagen's RVA2 gains in front of FLAC", mutagen_rva2_gains_in_front_of_flac, "d6.flac", ["extra-tag"], True),
    ("two comment blocks in FLAC", two_comment_blocks, "e.flac", ["duplicate-tag"], True),
    ("two APEv2 tags behind WavPack", two_ape_tags("tagged.wv"), "e1.wv", ["duplicate-tag"], True),
    ("an earlier APEv2 tag sized past the file", two_ape_tags("tagged.wv", {12: 0xFFFFFF00}), "e3.wv",
     ["duplicate-tag"], False),
    ("an earlier APEv2 tag counting more items than it holds", two_ape_tags("tagged.wv", {16: 500}), "e4.wv",
     ["duplicate-tag"], False),
    ("WAV INFO beside an id3 chunk", wav_info_and_id3, "f.wav", ["duplicate-field"], True),
    ("Ogg COVERART", ogg_coverart, "g.ogg", ["legacy-cover"], True),
    ("an ASF attribute in two header objects", asf_attribute_in_two_objects, "v.wma", ["duplicate-field"], True),
    ("an ASF title copy changed by mutagen", asf_title_copy_changed, "v1.wma", ["duplicate-field"], True),
    ("a cover 2400 px wide", flac_picture("2400x300"), "h.flac", ["large-cover"], False),
    ("eyeD3's cover 2400 px wide", eyed3_large_front_cover, "i0.mp3", ["large-cover"], False),
    ("a JPEG cover 2100 px wide", flac_picture("2100x64", (), "jpeg"), "i1.flac", ["large-cover"], False),
    ("mutagen's MP4 cover 2100 px wide", mutagen_cover("aac.m4a", "2100x32"), "i3.m4a", ["large-cover"], False),
    ("mutagen's WMA cover 2100 px high", mutagen_cover("stereo.wma", "32x2100"), "i4.wma", ["large-cover"], False),
    ("a GIF cover 2100 px high", flac_picture("64x2100", (), "gif"), "i2.flac", ["large-cover"], False),
    ("a cover above 1 MB", flac_picture("640x640", ("-pix_fmt", "bgr24"), "bmp"), "i.flac", ["large-cover"], False),
    ("only a back cover (eyeD3)", eyed3_back_cover, "j.mp3", ["no-front-cover"], False),
]

# The ID3v2 tag in front of FLAC after the fix: maker, the comments mutagen's FLAC reader shows,
# the frames the fix names as gone with the tag.
CARRIED = [
    (id3v2_frames_in_front_of_flac,
     {"ENCODERSETTINGS": ["LAME 3.100 -V2"], "ENCODEDBY": ["Encoder person"], "COPYRIGHT": ["2001 Label"],
      "ISRC": ["USRC17607839"], "MEDIA": ["CD"], "GROUPING": ["Grouping"], "KEY": ["Am"], "REMIXER": ["Remixer"],
      "ORIGINALALBUM": ["Original album"], "ORIGINALDATE": ["1987"], "WEBSITE": ["https://example.org/artist"],
      "LICENSE": ["https://example.org/license"], "LABEL": ["Label Co"], "TITLE": ["Title"]},
     ["TSIZ (1234)"]),
    (mid3v2_frames_in_front_of_flac,
     {"ISRC": ["BLOCK0000001"], "MUSICBRAINZ_TRACKID": ["rec-id-1"], "Shop": ["https://example.org/shop"],
      "LYRICS": ["Text auf Deutsch"], "ENCODERSETTINGS": ["enc settings"], "WEBSITE": ["https://example.org/artist"],
      "MUSICBRAINZ_ALBUMID": ["alb-id"], "MEDIA": ["Digital Media"]},
     ["POPM (rating 196 by a@b.org, played 3)"]),
    (mutagen_credits_in_front_of_flac,
     {"PRODUCER": ["Pro Ducer"], "DJMIXER": ["Dee Jay"], "MASTERING": ["Mas Ter"],
      "PERFORMER": ["Pia Nist (piano)", "Drum Mer (drums)"], "MOVEMENTNAME": ["Allegro"], "MOVEMENT": ["1"],
      "MOVEMENTTOTAL": ["4"],
      "ORIGINALDATE": ["1969-09-26"], "RELEASEDATE": ["2019-09-27"], "MUSICBRAINZ_ARTISTID": ["art-id"],
      "COMMENT": ["First comment", "Zweiter Kommentar"], "LYRICS": ["la la"], "ENCODERSETTINGS": ["Lavf60"]},
     ["TXXX:a=b (cannot be a comment name)", "COMM:iTunNORM ( 0000044E 00000000)"]),
    (eyed3_binary_frames_in_front_of_flac,
     {"ARTIST": ["Artist"], "MUSICBRAINZ_TRACKID": ["rec-id-2"], "Shop": ["https://example.org/shop"],
      "LYRICS": ["Text auf Deutsch"], "COMMENT": ["A comment"]},
     ["UFID (http://example.org/ids, 2 bytes)", "PRIV (www.example.org, 3 bytes)",
      "POPM (rating 196 by a@b.org, played 3)", "GEOB (Cue sheet, disc.cue, application/x-cue, 18 bytes)"]),
    (mutagen_rva2_gains_in_front_of_flac,
     {"REPLAYGAIN_TRACK_GAIN": ["-6.54 dB"], "REPLAYGAIN_TRACK_PEAK": ["0.98883057"],
      "REPLAYGAIN_ALBUM_GAIN": ["-7.01 dB"], "REPLAYGAIN_ALBUM_PEAK": ["1.00000000"]},
     ["RVA2 (12 bytes)"]),
]

CLEAN = [
    ("ffmpeg's ID3v2.4 tag alone", ffmpeg_id3v24, "k.mp3"),
    ("eyeD3 with a front cover", eyed3_front_cover, "l.mp3"),
    ("id3v2 writing both tags alike", id3v2_both_tags, "m.mp3"),
    ("a FLAC cover of 600 px", flac_picture("600x600", (), "jpeg"), "n.flac"),
    ("FLAC with a cover", copy_of("cover.flac"), "o.flac"),
    ("Ogg with a picture", copy_of("cover-base64.ogg"), "p.ogg"),
    ("ffmpeg's M4A", ffmpeg_tags("aac.m4a"), "q.m4a"),
    ("ffmpeg's WMA", ffmpeg_tags("stereo.wma"), "r.wma"),
    ("an MP4 cover of 600 px", mutagen_cover("aac.m4a", "600x600"), "q1.m4a"),
    ("a WMA cover of 600 px", mutagen_cover("stereo.wma", "600x600"), "r1.wma"),
    ("ffmpeg's WAV", ffmpeg_tags("stereo.wav"), "s.wav"),
    ("True Audio", copy_of("tagged.tta"), "t.tta"),
    ("WavPack", copy_of("tagged.wv"), "u.wv"),
]


def check(*args):
    result = run("check", "--json", *args)
    return result, [json.loads(line) for line in result.stdout.splitlines()]


def codes(found):
    return sorted(finding["Code"] for finding in found["Findings"])


def ape_tag(path):
    try:
        return dict(APEv2(path))
    except APENoHeaderError:
        return None


class CheckTest(CliTestCase):
    def make(self, maker, name):
        path = os.path.join(self.dir, name)
        maker(self.dir, path)
        return path

    def test_each_problem_gets_its_code(self):
        for label, maker, name, expected, _ in PROBLEMS:
            with self.subTest(label):
                path = self.make(maker, name)
                result, objects = check(path)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(codes(objects[0]), expected)
                text = run("check", path)
                self.assertIn(f"{path}: {expected[0]}: ", text.stdout)

    def test_clean_files_have_no_finding(self):
        for label, maker, name in CLEAN:
            with self.subTest(label):
                path = self.make(maker, name)
                result, objects = check(path)
                self.assertEqual(objects[0]["Findings"], [], result.stdout)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_fixes_of_many_files_report_in_their_order_and_a_file_named_again_is_checked_again(self):
        """Enough files for the work to be shared among threads: the output keeps the order given,
        a missing file fails in its place, and a file named again (through a hard link) is mended
        by the first and found clean by the second."""
        makers = [(maker, name) for _, maker, name, _, fixable in PROBLEMS if fixable][:4]
        paths = [self.make(maker, f"{i}-{name}") for i, (maker, name) in
                 enumerate(makers + [(copy_of("stereo.flac"), "clean.flac")] * 20)]
        again = os.path.join(self.dir, "again-" + os.path.basename(paths[0]))
        os.link(paths[0], again)
        missing = os.path.join(self.dir, "missing.flac")
        given = paths[:3] + [missing] + paths[3:12] + [again] + paths[12:]
        result, objects = check("--fix", *given)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual([o["Filename"] for o in objects], given)
        self.assertEqual([line.split(":")[0] for line in result.stderr.splitlines()], [missing])
        fixed = {o["Filename"]: o.get("Fixed", []) for o in objects}
        self.assertTrue(all(fixed[p] for p in paths[:4]), fixed)
        self.assertEqual(fixed[again], [])
        self.assertEqual(run("check", *paths).returncode, 0)

    def test_fix_mends_the_code_and_keeps_every_other_item_and_the_audio(self):
        for label, maker, name, expected, fixable in PROBLEMS:
            with self.subTest(label):
                path = self.make(maker, name)
                comments = vorbis_comments(path) if name.endswith(".flac") else None
                before = items(path) if name != "e.flac" else {}
                md5, mtime = audio_md5(path), os.stat(path).st_mtime_ns
                result, objects = check("--fix", path)
                self.assertEqual(codes(objects[0]), expected)
                self.assertEqual(objects[0]["Fixed"], expected if fixable else [], result.stderr)
                self.assertEqual(result.returncode, 0 if fixable else 3, result.stderr)
                self.assertEqual(audio_md5(path), md5)
                _, again = check(path)
                if not fixable:
                    self.assertEqual(codes(again[0]), expected)
                    self.assertEqual(os.stat(path).st_mtime_ns, mtime)  # not written
                    continue
                self.assertEqual(again[0]["Findings"], [])
                self.assert_kept(name, before, items(path), path)
                if comments is not None and "extra-tag" in expected:  # the ID3v2 tag's items join them
                    self.assertLessEqual(set(comments), set(vorbis_comments(path)))
                elif comments is not None:  # every comment of both blocks is in the one left
                    self.assertEqual(vorbis_comments(path), comments)

    def assert_kept(self, name, before, after, path):
        """Every item of before is in after, as it was, but what the fix changes by design."""
        if name == "a.mp3":  # the ID3v1 block is rewritten from the ID3v2 tag
            self.assertEqual(after.pop("<id3v1>")["artist"], "Artist")
            self.assertEqual(id3v1_block(path)["track"], 3)
            with open(path, "rb") as f:
                f.seek(-125, 2)
                self.assertEqual(f.read(30).rstrip(b"\0 "), b"New title")
            before.pop("<id3v1>")
        if name == "g.ogg":  # the picture changes its form, not its image
            self.assertNotIn("coverart", {key.lower() for key in after})
            picture = Picture(base64.b64decode(OggVorbis(path)["METADATA_BLOCK_PICTURE"][0]))
            self.assertEqual(picture.data, cover_jpeg())
            self.assertEqual(picture.mime, "image/jpeg")
            before = {k: v for k, v in before.items() if k.lower() not in ("coverart", "coverartmime")}
            after = {k: v for k, v in after.items() if k.lower() != "metadata_block_picture"}
        if name == "v.wma":  # the genre's two values become the one text shown, in one place
            before.pop("WM/Genre")
        if name.startswith("d") and before.get("<pictures>") == []:  # the ID3v2 tag's pictures come in
            before.pop("<pictures>")
        for key, value in before.items():
            self.assertEqual(after.get(key), value, key)

    def test_fix_carries_mp3gain_values_into_id3v2_and_removes_the_apev2_tag(self):
        path = self.make(mp3gain_ape, "gain.mp3")
        ape = ape_tag(path)
        self.assertIn("MP3GAIN_MINMAX", ape)
        self.assertEqual(run("check", "--fix", path).returncode, 0)
        self.assertIsNone(ape_tag(path))
        tag = ID3(path)
        self.assertEqual(str(tag["TIT2"]), "Title")
        for key, value in ape.items():
            frames = [f for f in tag.getall("TXXX") if f.desc.lower() == key.lower()]
            self.assertEqual([str(f) for f in frames], [str(value)], key)

    def test_fix_moves_the_id3v2_items_the_flac_comments_lack_and_removes_the_tag(self):
        path = self.make(mutagen_id3_in_front_of_flac, "front.flac")
        self.assertEqual(run("check", "--fix", path).returncode, 0)
        with open(path, "rb") as f:
            self.assertEqual(f.read(4), b"fLaC")
        flac = FLAC(path)
        self.assertEqual(flac["ALBUM"], ["FLAC album"])  # the comment block's own value stays
        self.assertEqual(flac["ARTIST"], ["Artist one", "Artist two"])
        self.assertEqual(flac["REPLAYGAIN_TRACK_GAIN"], ["-6.50 dB"])
        self.assertEqual(flac["MUSICBRAINZ_ALBUMID"], ["0a1b"])  # the name Picard and mutagen give it
        self.assertEqual(flac["COMMENT"], ["A comment"])
        self.assertEqual([(p.type, p.mime, p.desc, p.data) for p in flac.pictures],
                         [(3, "image/jpeg", "front", cover_jpeg())])
        self.assertEqual(subprocess.run(["flac", "-t", "-s", path], capture_output=True).returncode, 0)

    def test_fix_carries_every_frame_with_a_text_form_under_the_name_taggers_read(self):
        for maker, comments, gone in CARRIED:
            with self.subTest(maker.__name__):
                path = self.make(maker, maker.__name__ + ".flac")
                result = run("check", "--fix", path)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(4), b"fLaC")
                flac = FLAC(path)
                for name, values in comments.items():
                    self.assertEqual(flac.get(name), values, name)
                self.assertEqual(subprocess.run(["flac", "-t", "-s", path], capture_output=True).returncode, 0)
                notes = [line.split(": ", 2)[2] for line in result.stderr.splitlines() if "no FLAC comment can hold" in line]
                self.assertLessEqual(len(notes), 1, result.stderr)
                self.assertEqual(sorted("; ".join(notes).split("; ")) if notes else [], sorted(gone))

    def test_fix_merges_the_second_id3v2_tag_into_the_first(self):
        path = self.make(two_id3v2_tags, "two.mp3")
        self.assertEqual(run("check", "--fix", path).returncode, 0)
        tag = ID3(path)
        self.assertEqual(str(tag["TALB"]), "Album of the other tag")
        self.assertEqual(str(tag["TPE1"]), "Other artist")  # the first tag's value wins
        self.assertEqual(str(tag["TIT2"]), "Title")  # only the second had it
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(data.count(b"ID3\x03"), 1)

    def test_fix_merges_the_earlier_apev2_tag_into_the_last(self):
        # ffmpeg decodes an earlier tag behind a Musepack stream as audio packets: the audio is
        # compared with the file the fixture started from.
        for source in ("tagged.wv", "stereo.mpc"):
            with self.subTest(source):
                path = self.make(two_ape_tags(source), "merge" + os.path.splitext(source)[1])
                with open(path, "rb") as f:
                    old = f.read()
                last = dict(APEv2(path))
                result, objects = check("--fix", path)
                self.assertEqual((result.returncode, objects[0]["Fixed"]), (0, ["duplicate-tag"]), result.stderr)
                self.assertEqual(audio_md5(path), audio_md5(os.path.join(DATA, source)))
                with open(path, "rb") as f:
                    data = f.read()
                self.assertEqual(data.count(b"APETAGEX"), 2)  # one tag, header and footer
                start = data.index(b"APETAGEX")
                self.assertEqual(data[:start], old[:start])  # where the earlier tag began
                self.assertEqual(old.index(b"APETAGEX"), start)
                keys = [key.strip().lower() for key in ape_keys(path)]
                self.assertEqual(len(keys), len(set(keys)), keys)
                tag = APEv2(path)
                for key, value in last.items():  # the last tag's items as players read them
                    self.assertEqual(tag[key], value, key)
                self.assertEqual(str(tag["Catalog"]), "EARLY-1")
                self.assertEqual(bytes(tag["Cover Art (Back)"].value), EARLIER_COVER)
                self.assertNotIn("Date", tag)  # the year the last tag shows under "Year"
                self.assertEqual(str(tag["Year"]), "2001")
                self.assertGreater(mutagen.File(path).info.length, 0)
                probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                                       capture_output=True, text=True, check=True)
                tags = {k.lower(): v for k, v in json.loads(probe.stdout)["format"]["tags"].items()}
                self.assertEqual((tags["title"], tags["album"], tags["catalog"]),
                                 ("Title of the second tag", "Album of the second tag", "EARLY-1"))

    def test_fix_refuses_an_earlier_apev2_tag_it_cannot_read(self):
        for damage in ({12: 0xFFFFFF00}, {16: 500}):
            with self.subTest(damage):
                path = self.make(two_ape_tags("tagged.wv", damage), "damaged.wv")
                with open(path, "rb") as f:
                    old = f.read()
                result, objects = check("--fix", path)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertIn("the earlier one cannot be read", objects[0]["Findings"][0]["Message"])
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), old)

    def test_fix_gives_the_id3_chunk_the_value_shown(self):
        path = self.make(wav_info_and_id3, "w.wav")
        shown = self.read(path)["TrackTitle"]
        self.assertEqual(run("check", "--fix", path).returncode, 0)
        self.assertEqual(str(WAVE(path).tags["TIT2"]), shown)
        self.assertEqual(self.read(path)["TrackTitle"], shown)

    def test_fix_gives_every_asf_copy_the_value_shown(self):
        from mutagen.asf import ASF
        for maker, key in ((asf_title_copy_changed, "TrackTitle"), (asf_attribute_in_two_objects, "Genre")):
            with self.subTest(key):
                path = self.make(maker, key + ".wma")
                shown = self.read(path)[key]
                self.assertEqual(run("check", "--fix", path).returncode, 0)
                self.assertEqual(self.read(path)[key], shown)
                tags = ASF(path).tags
                names = ("Title", "title") if key == "TrackTitle" else ("WM/Genre",)
                values = ["; ".join(str(v) for v in tags[name]) for name in names]
                self.assertEqual(values, [shown] * len(names))
                probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                                       capture_output=True, text=True, check=True)
                tag = "title" if key == "TrackTitle" else "genre"
                self.assertEqual(json.loads(probe.stdout)["format"]["tags"][tag], shown)

    def test_exit_status_and_json_over_a_folder(self):
        folder = os.path.join(self.dir, "music")
        os.makedirs(os.path.join(folder, "sub"))
        self.make(ffmpeg_id3v24, "music/clean.mp3")
        self.assertEqual(run("check", "-r", folder).returncode, 0)
        self.make(ogg_coverart, "music/sub/old.ogg")
        self.assertEqual(run("check", folder).returncode, 0)  # not below without -r
        result, objects = check("-r", folder)
        self.assertEqual(result.returncode, 3)
        self.assertEqual([os.path.basename(o["Filename"]) for o in objects], ["clean.mp3", "old.ogg"])
        self.assertEqual(objects[1]["Findings"][0]["Fixable"], True)
        broken = os.path.join(folder, "broken.mp3")
        with open(broken, "wb") as f:
            f.write(b"not audio at all" * 10)
        result, objects = check("-r", folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("ErrorMsg2", objects[0])
        self.assertEqual(run("check").returncode, 2)


if __name__ == "__main__":
    import unittest
    unittest.main()
