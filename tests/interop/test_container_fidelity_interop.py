"""What a save keeps of the containers other writers leave: the order of FLAC's blocks and WAV's
chunks, the Ogg picture comments as they were written, a WAV "id3 " chunk's tag, and FLAC
metadata too damaged to rewrite. Fixtures come from flac, metaflac, vorbiscomment, ffmpeg,
kid3-cli and mutagen; mutagen, metaflac and ffprobe are the oracles, ffmpeg's MD5 of the decoded
audio shows the audio kept."""
import base64
import os
import re
import subprocess

from mutagen.flac import FLAC, MetadataBlock, Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

from clihelper import DATA, CliTestCase, run
from test_ape_interop import ffprobe_tags
from test_ogg_interop import audio_md5


def sh(*args):
    subprocess.run(args, check=True, capture_output=True)


def flac_block_types(path):
    listing = subprocess.run(["metaflac", "--list", path], capture_output=True, text=True, check=True).stdout
    return [int(t) for t in re.findall(r"^  type: (\d+)", listing, re.M) if t != "1"]  # padding may move


def encoded(path):
    """A FLAC file as the reference encoder makes it: STREAMINFO, SEEKTABLE, VORBIS_COMMENT, PADDING."""
    sh("flac", "-s", "-f", "-o", path, os.path.join(DATA, "stereo.wav"))
    sh("metaflac", "--set-tag=TITLE=Old", "--set-tag=ARTIST=Kept", path)
    return path


def with_picture(path):
    sh("metaflac", "--import-picture-from=3|image/jpeg|front||" + os.path.join(DATA, "cover.jpg"), path)


def with_cuesheet(path):
    cue = path + ".cue"
    with open(cue, "w") as f:
        f.write('FILE "x.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
    sh("metaflac", "--import-cuesheet-from=" + cue, path)


def with_application_first(path):
    f = FLAC(path)
    block = MetadataBlock(b"tWrt" + b"private data")
    block.code = 2
    f.metadata_blocks.insert(1, block)  # between STREAMINFO and the seek table
    f.save()


class FlacSaveKeepsTheBlockOrder(CliTestCase):
    CASES = [  # (writer and case, what is added to the encoder's file)
        ("flac + metaflac picture", [with_picture]),
        ("flac + metaflac cuesheet and picture", [with_cuesheet, with_picture]),
        ("mutagen application block first", [with_application_first, with_picture]),
    ]

    def test_a_title_save_keeps_every_block_where_it_was(self):
        for name, steps in self.CASES:
            with self.subTest(name):
                path = encoded(os.path.join(self.dir, name.replace(" ", "_") + ".flac"))
                for step in steps:
                    step(path)
                order, md5 = flac_block_types(path), audio_md5(path)
                for args in (("--set", "TrackTitle=New"), ("--set", "TrackTitle=" + "Long " * 3000)):
                    self.ok("save", path, *args)
                    self.assertEqual(flac_block_types(path), order)
                    self.assertEqual(FLAC(path)["artist"], ["Kept"])
                    self.assertEqual(audio_md5(path), md5)

    def test_a_new_cover_takes_the_place_of_the_old_one(self):
        path = encoded(os.path.join(self.dir, "cover.flac"))
        with_cuesheet(path)
        with_picture(path)
        with_application_first(path)
        order = flac_block_types(path)
        self.ok("save", path, "--cover", os.path.join(DATA, "cover.png"))
        self.assertEqual(flac_block_types(path), order)
        self.assertEqual([p.mime for p in FLAC(path).pictures], ["image/png"])


def overwrite_padding_header(path):
    """Another program's bytes over the padding block's header: no block type FLAC has."""
    with open(path, "r+b") as f:
        data = f.read()
        pos = 4
        while True:
            kind, size = data[pos] & 0x7F, int.from_bytes(data[pos + 1:pos + 4], "big")
            if kind == 1:
                f.seek(pos)
                f.write(b"JUNK")
                return
            pos += 4 + size


def grow_picture_size(path):
    """A picture block whose size is 100 bytes too large: the next header is read inside the padding."""
    with_picture(path)
    with open(path, "r+b") as f:
        data = f.read()
        pos = 4
        while data[pos] & 0x7F != 6:
            pos += 4 + int.from_bytes(data[pos + 1:pos + 4], "big")
        f.seek(pos + 1)
        f.write((int.from_bytes(data[pos + 1:pos + 4], "big") + 100).to_bytes(3, "big"))


class DamagedFlacMetadata(CliTestCase):
    CASES = [  # (case, damage, the reason given)
        ("padding header overwritten", overwrite_padding_header, "runs past the end of the file"),
        ("picture size too large", grow_picture_size, "which is no FLAC block type"),
    ]

    def test_the_tags_are_shown_and_only_the_save_is_refused(self):
        for name, damage, reason in self.CASES:
            with self.subTest(name):
                path = encoded(os.path.join(self.dir, name.replace(" ", "_") + ".flac"))
                damage(path)
                shown = self.read(path)
                self.assertEqual((shown["TrackTitle"], shown["TrackArtist"]), ("Old", "Kept"))
                with open(path, "rb") as f:
                    before = f.read()
                result = run("save", path, "--set", "TrackTitle=x")
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
                self.assertIn("the file is left as it is", result.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)


def cover_bytes():
    with open(os.path.join(DATA, "cover.jpg"), "rb") as f:
        return f.read()


def lower_case_picture(path):
    picture = Picture()
    picture.type, picture.mime, picture.data = 3, "image/jpeg", cover_bytes()
    f = OggVorbis(path)
    f["metadata_block_picture"] = [base64.b64encode(picture.write()).decode("ascii")]
    f.save()


def legacy_cover(path, mime=True, after=()):
    comments = ["TITLE=Old", "COVERART=" + base64.b64encode(cover_bytes()).decode("ascii")]
    if mime:
        comments.append("COVERARTMIME=image/jpeg")
    sh("vorbiscomment", "-w", path, *[arg for c in [*comments, *after] for arg in ("-t", c)])


class OggPictureComments(CliTestCase):
    CASES = [  # (writer and case, tagging, the picture comments' keys as written)
        ("mutagen lower-case key", lower_case_picture, ["metadata_block_picture"]),
        ("vorbiscomment COVERART with its MIME", legacy_cover, ["COVERART", "COVERARTMIME"]),
        ("vorbiscomment COVERART alone", lambda p: legacy_cover(p, mime=False), ["COVERART"]),
        ("vorbiscomment COVERART between other comments",
         lambda p: legacy_cover(p, after=["ARTIST=A", "COMMENT=c"]), ["COVERART", "COVERARTMIME"]),
    ]

    def picture_comments(self, path):
        return [(key, value) for key, value in OggVorbis(path).tags if "PICTURE" in key.upper() or "COVERART" in key.upper()]

    def test_the_cover_is_shown_and_kept_as_written(self):
        for name, tag, keys in self.CASES:
            with self.subTest(name):
                path = self.copy("stereo.ogg", name.replace(" ", "_") + ".ogg")
                tag(path)
                before, md5 = self.picture_comments(path), audio_md5(path)
                self.assertEqual([key for key, _ in before], keys)
                covers = os.path.join(self.dir, "covers-" + name.replace(" ", "_"))
                os.mkdir(covers)
                result = run("show", "--json", "--covers", covers, path)
                self.assertEqual(result.returncode, 0, result.stderr)
                shown = self.read(path)
                self.assertEqual((shown["ImageType"], shown["ImageSize"]), ("JPG", str(len(cover_bytes()))))
                extracted = [os.path.join(covers, n) for n in os.listdir(covers)]
                self.assertEqual(len(extracted), 1)
                with open(extracted[0], "rb") as f:
                    self.assertEqual(f.read(), cover_bytes())
                keys = [key for key, _ in OggVorbis(path).tags]
                self.ok("save", path, "--set", "TrackTitle=New")
                self.assertEqual(self.picture_comments(path), before)
                self.assertEqual([key for key, _ in OggVorbis(path).tags], keys)  # every comment in its place
                self.assertEqual(OggVorbis(path)["title"], ["New"])
                self.assertEqual(audio_md5(path), md5)
                self.ok("save", path, "--cover", os.path.join(DATA, "cover.png"))
                self.assertEqual([key for key, _ in self.picture_comments(path)], ["METADATA_BLOCK_PICTURE"])
                self.assertEqual(self.read(path)["ImageType"], "PNG")


    def test_a_picture_comment_no_one_reads_keeps_its_place(self):
        for key in ("metadata_block_picture", "METADATA_BLOCK_PICTURE"):
            with self.subTest(key):
                path = self.copy("stereo.ogg", key + ".ogg")
                sh("vorbiscomment", "-w", path, "-t", "TITLE=Old", "-t", "ARTIST=A", "-t", key + "=AAAA",
                   "-t", "COMMENT=c")
                before, md5 = OggVorbis(path).tags[:], audio_md5(path)
                self.ok("save", path, "--set", "TrackTitle=New")
                self.assertEqual(OggVorbis(path).tags[:], [("TITLE", "New")] + before[1:])
                self.assertEqual(audio_md5(path), md5)


def riff_chunks(path):
    """The chunk ids in file order, as stored."""
    with open(path, "rb") as f:
        data = f.read()
    ids, pos = [], 12
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos + 4:pos + 8], "little")
        if data[pos:pos + 4] == b"data" and data[:4] == b"RF64":
            size = int.from_bytes(data[data.index(b"ds64") + 16:data.index(b"ds64") + 24], "little")
        ids.append(data[pos:pos + 4].decode("latin-1"))
        pos += 8 + size + (size & 1)
    return ids


def ffmpeg_wav(path, *args):
    sh("ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(DATA, "stereo.wav"), "-metadata", "title=Old",
       "-metadata", "artist=Kept", *args, path)


def mutagen_id3_chunk(path, frames, version=4):
    with open(os.path.join(DATA, "stereo.wav"), "rb") as f, open(path, "wb") as out:
        out.write(f.read())
    wav = WAVE(path)
    wav.add_tags()
    for frame in frames:
        wav.tags.add(frame)
    wav.save(v2_version=version)


def ffmpeg_info_and_id3_chunk(path):
    ffmpeg_wav(path)
    wav = WAVE(path)
    wav.add_tags()
    for frame in id3_frames():
        wav.tags.add(frame)
    wav.save(v2_version=3)


def kid3_id3_chunk(path):
    with open(os.path.join(DATA, "stereo.wav"), "rb") as f, open(path, "wb") as out:
        out.write(f.read())
    sh("kid3-cli", "-c", "set title Old", "-c", "set artist Kept", path)


def id3_frames():
    from mutagen.id3 import TIT2, TPE1
    return [TIT2(encoding=3, text="Old"), TPE1(encoding=3, text="Kept")]


class WavSaveKeepsItsChunks(CliTestCase):
    CASES = [  # (writer and case, making, the chunk ids as written)
        ("ffmpeg LIST INFO before data", lambda p: ffmpeg_wav(p), ["fmt ", "LIST", "data"]),
        ("ffmpeg RF64", lambda p: ffmpeg_wav(p, "-rf64", "always"), ["ds64", "fmt ", "LIST", "data"]),
        ("mutagen id3 chunk only", lambda p: mutagen_id3_chunk(p, id3_frames()), ["fmt ", "data", "id3 "]),
        ("kid3-cli ID3 chunk only", kid3_id3_chunk, ["fmt ", "data", "ID3 "]),
        ("ffmpeg INFO and a mutagen id3 chunk", ffmpeg_info_and_id3_chunk, ["fmt ", "LIST", "data", "id3 "]),
    ]

    def test_a_title_save_changes_only_the_title(self):
        for name, make, chunks in self.CASES:
            with self.subTest(name):
                path = os.path.join(self.dir, name.replace(" ", "_") + ".wav")
                make(path)
                self.assertEqual(riff_chunks(path), chunks)
                md5 = audio_md5(path)
                shown = self.read(path)
                self.assertEqual((shown["TrackTitle"], shown["TrackArtist"]), ("Old", "Kept"))
                self.ok("save", path, "--set", "TrackTitle=New")
                self.assertEqual(riff_chunks(path), chunks)
                peer = ffprobe_tags(path)
                self.assertEqual((peer["title"], peer["artist"]), ("New", "Kept"))
                if "id3 " in chunks or "ID3 " in chunks:
                    tags = WAVE(path).tags
                    self.assertEqual((str(tags["TIT2"]), str(tags["TPE1"])), ("New", "Kept"))
                self.assertEqual(audio_md5(path), md5)
                with open(path, "rb") as f:
                    data = f.read()
                riff = int.from_bytes(data[data.index(b"ds64") + 8:data.index(b"ds64") + 16], "little") \
                    if data.startswith(b"RF64") else int.from_bytes(data[4:8], "little")
                self.assertEqual(riff, len(data) - 8)

    def test_removal_takes_the_tags_and_keeps_the_audio(self):
        for name, make, chunks in self.CASES:
            with self.subTest(name):
                path = os.path.join(self.dir, name.replace(" ", "_") + ".wav")
                make(path)
                md5 = audio_md5(path)
                self.ok("remove", path)
                self.assertNotIn("title", ffprobe_tags(path))
                self.assertEqual(audio_md5(path), md5)


class WavId3ChunkReadAsTheTagItIs(CliTestCase):
    def test_values_gains_and_cover_are_shown_as_mutagen_reads_them(self):
        from mutagen.id3 import APIC, TIT2, TPE1, TXXX
        for version in (3, 4):
            with self.subTest(version=version):
                path = os.path.join(self.dir, f"v2{version}.wav")
                mutagen_id3_chunk(path, [TIT2(encoding=3, text="Old"), TPE1(encoding=3, text=["One", "Two"]),
                                         TXXX(encoding=3, desc="replaygain_track_gain", text="-6.54 dB"),
                                         TXXX(encoding=3, desc="replaygain_track_peak", text="0.988831"),
                                         APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=cover_bytes())],
                                  version)
                shown, artists = self.read(path), WAVE(path).tags["TPE1"].text
                self.assertEqual(shown["TrackArtist"], "; ".join(artists))
                self.assertEqual((shown["TrackGain"], shown["TrackPeak"]), ("-6.54 dB", "0.988831"))
                self.assertEqual((shown["ImageType"], shown["ImageSize"]), ("JPG", str(len(cover_bytes()))))
                self.ok("save", path, "--set", "TrackTitle=New")
                tags = WAVE(path).tags
                self.assertEqual(tags["TPE1"].text, artists)
                self.assertEqual(tags["APIC:front"].data, cover_bytes())
                self.assertEqual(str(tags["TXXX:replaygain_track_gain"]), "-6.54 dB")
                self.assertEqual(tags.version[:2], (2, version))
                self.assertEqual(riff_chunks(path), ["fmt ", "data", "id3 "])
