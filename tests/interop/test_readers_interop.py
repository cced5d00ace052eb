"""Files other programs write in their own ways: read as the peers read them, saved with the audio intact."""
import os
import subprocess
import wave

import mutagen.apev2
import mutagen.id3
import mutagen.musepack
from mutagen.flac import FLAC
from mutagen.id3 import ID3
from mutagen.mp4 import MP4
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

from clihelper import DATA, CliTestCase, run
from test_ape_interop import ffprobe_tags
from test_ogg_interop import audio_md5


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


def ffprobe_stream(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=sample_rate,channels,duration", "-of", "default=nw=1", path],
                         capture_output=True, text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.split())


class Box:
    def __init__(self, name, size):
        self.name, self.size = name, size


def mp4_boxes(path):
    """The top-level boxes, each with the size of its contents."""
    boxes = []
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    while pos + 8 <= len(data):
        size, name = int.from_bytes(data[pos:pos + 4], "big"), data[pos + 4:pos + 8]
        header = 8
        if size == 1:
            size, header = int.from_bytes(data[pos + 8:pos + 16], "big"), 16
        elif size == 0:
            size = len(data) - pos
        boxes.append(Box(name, size - header))
        pos += size
    return boxes


def seconds(shown):
    """The duration in seconds that "0:01 (1.25 seconds)" shows."""
    return float(shown["Duration"].split("(")[1].split()[0])


class WavFromOtherWriters(CliTestCase):
    def test_a_streamed_wav_is_read_and_saved_with_real_sizes(self):
        path = os.path.join(self.dir, "streamed.wav")
        with open(path, "wb") as out:  # "pipe:" leaves the RIFF and data sizes unset
            subprocess.run(["ffmpeg", "-loglevel", "error", "-i", os.path.join(DATA, "stereo.wav"),
                            "-metadata", "title=T", "-f", "wav", "pipe:"], stdout=out, check=True)
        md5 = audio_md5(path)
        shown, peer = self.read(path), ffprobe_stream(os.path.join(DATA, "stereo.wav"))
        self.assertEqual((shown["SampleRate"], shown["TrackTitle"]), (peer["sample_rate"] + " hz", "T"))
        self.assertAlmostEqual(seconds(shown), float(peer["duration"]), places=2)
        self.ok("save", path, "--set", "TrackTitle=New")
        with wave.open(path) as w:  # refuses a file whose sizes do not hold
            self.assertEqual(w.getframerate(), int(peer["sample_rate"]))
            frames = w.getnframes()
        self.assertEqual(ffprobe_tags(path)["title"], "New")
        self.assertEqual(audio_md5(path), md5)
        self.ok("remove", path)
        with wave.open(path) as w:
            self.assertEqual(w.getnframes(), frames)
        self.assertEqual(audio_md5(path), md5)

    def test_an_id3_chunk_is_read_updated_and_removed(self):
        path = self.copy("stereo.wav", "id3.wav")
        wav = WAVE(path)
        wav.add_tags()
        for frame in (mutagen.id3.TIT2(encoding=3, text="Id3 title"), mutagen.id3.TPE1(encoding=3, text="Id3 artist"),
                      mutagen.id3.COMM(encoding=3, lang="eng", desc="", text="noted"),
                      mutagen.id3.TXXX(encoding=3, desc="Mood", text="calm")):
            wav.tags.add(frame)
        wav.save(v2_version=3)
        md5 = audio_md5(path)
        shown = self.read(path)
        self.assertEqual((shown["TrackTitle"], shown["TrackArtist"], shown["Comment"]), ("Id3 title", "Id3 artist", "noted"))
        self.ok("save", path, "--set", "TrackTitle=New")
        tags = WAVE(path).tags
        self.assertEqual((str(tags["TIT2"]), str(tags["TPE1"]), str(tags["TXXX:Mood"])), ("New", "Id3 artist", "calm"))
        self.assertEqual(tags.version[:2], (2, 3))
        self.assertEqual(ffprobe_tags(path)["title"], "New")
        self.assertEqual(audio_md5(path), md5)
        self.ok("remove", path)
        self.assertIsNone(WAVE(path).tags)  # other programs no longer show what was removed
        self.assertNotIn("title", ffprobe_tags(path))
        self.assertEqual(audio_md5(path), md5)

    def test_an_rf64_file_is_read_saved_and_removed_with_its_ds64_sizes(self):
        path = os.path.join(self.dir, "big.wav")
        ffmpeg("-i", os.path.join(DATA, "stereo.wav"), "-rf64", "always", "-metadata", "title=Made", path)
        shown, peer = self.read(path), ffprobe_stream(path)
        self.assertEqual(shown["SampleRate"], peer["sample_rate"] + " hz")
        self.assertAlmostEqual(seconds(shown), float(peer["duration"]), places=2)
        self.assertEqual(shown["TrackTitle"], ffprobe_tags(path)["title"])
        md5 = audio_md5(path)
        for args, title in ((("save", path, "--set", "TrackTitle=" + "Longer " * 40), "Longer " * 40),
                            (("remove", path), None)):
            self.ok(*args)
            self.assertEqual(ffprobe_tags(path).get("title"), title and title.strip())
            with open(path, "rb") as f:
                data = f.read()
            ds64 = data.index(b"ds64")
            self.assertEqual(data[:4], b"RF64")
            self.assertEqual(int.from_bytes(data[ds64 + 8:ds64 + 16], "little"), len(data) - 8)
            self.assertEqual(audio_md5(path), md5)
            self.assertAlmostEqual(seconds(self.read(path)), float(peer["duration"]), places=2)


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(version, frames):
    body = b"".join(frames)
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(body)) + body


def text_frame(frame_id, text, size_bytes=None):
    data = b"\x03" + text.encode()
    return frame_id + (size_bytes or synchsafe(len(data))) + b"\x00\x00" + data


class Mp3FromOtherWriters(CliTestCase):
    def bare_audio(self):
        path = self.copy("cbr.mp3", "bare.mp3")
        mutagen.id3.delete(path)  # every tag it has, ID3v1 too
        with open(path, "rb") as f:
            return f.read()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_two_tags_in_a_row_the_first_is_read_and_removal_takes_both(self):
        audio = self.bare_audio()
        path = self.write("two.mp3", id3v2(3, [text_frame(b"TIT2", "First")]) +
                          id3v2(3, [text_frame(b"TIT2", "Second")]) + audio)
        md5 = audio_md5(path)
        self.assertEqual(self.read(path)["TrackTitle"], str(ID3(path)["TIT2"]))
        self.ok("save", path, "--set", "TrackTitle=New")
        self.assertEqual(str(ID3(path)["TIT2"]), "New")
        self.assertEqual(audio_md5(path), md5)
        self.ok("remove", path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), audio)

    def test_frames_behind_a_broken_or_plain_sized_one_are_read(self):
        audio = self.bare_audio()
        long_title = "T" * 300  # plain size 0x130: not synchsafe
        cases = {
            "a frame that runs past the tag": (4, [text_frame(b"TALB", "Album", size_bytes=b"\x00\x01\x00\x00"),
                                                   text_frame(b"TPE1", "Artist")], {"TrackArtist": "Artist"}),
            "plain 2.4 sizes, as older iTunes wrote": (
                4, [text_frame(b"TIT2", long_title, size_bytes=(len(long_title) + 1).to_bytes(4, "big")),
                    text_frame(b"TPE1", "Artist", size_bytes=(7).to_bytes(4, "big"))],
                {"TrackTitle": long_title, "TrackArtist": "Artist"}),
        }
        for what, (version, frames, expected) in cases.items():
            with self.subTest(what):
                path = self.write("frames.mp3", id3v2(version, frames) + audio)
                shown = self.read(path)
                self.assertEqual({key: shown[key] for key in expected}, expected)
                if what.startswith("plain"):  # mutagen reads these too
                    self.assertEqual(str(ID3(path)["TIT2"]), long_title)
                self.ok("save", path, "--set", "Comment=saved")
                self.assertEqual(str(ID3(path)["TPE1"]), "Artist")


class Id3v2OnlyInApeFamilyFiles(CliTestCase):
    """AAC from radio rips, and other such files tagged by an MP3 tool: one ID3v2 tag at the start."""

    @staticmethod
    def audio(path):
        """The bytes behind the ID3v2 tag as mutagen sizes it (ffmpeg reads no such .ape)."""
        with open(path, "rb") as f:
            data = f.read()
        try:
            return data[ID3(path).size:]
        except mutagen.id3.ID3NoHeaderError:
            return data

    def test_the_id3v2_tag_is_shown_saved_and_removed(self):
        for fixture in ("stereo.aac", "stereo.ape", "stereo.mpc", "stereo.wv"):
            with self.subTest(fixture):
                path = self.copy(fixture)
                mutagen.apev2.delete(path)
                tag = ID3()
                tag.add(mutagen.id3.TIT2(encoding=3, text="Ripped"))
                tag.add(mutagen.id3.TPE1(encoding=3, text="Station"))
                tag.save(path)
                audio = self.audio(path)
                shown = self.read(path)
                self.assertEqual((shown["TrackTitle"], shown["TrackArtist"]), ("Ripped", "Station"))
                self.ok("save", path, "--set", "TrackTitle=New")
                saved = ID3(path)
                self.assertEqual((str(saved["TIT2"]), str(saved["TPE1"])), ("New", "Station"))
                with open(path, "rb") as f:
                    self.assertNotIn(b"APETAGEX", f.read())  # no second tag beside it
                self.assertEqual(self.audio(path), audio)
                self.ok("remove", path)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), audio)


class FlacFromOtherWriters(CliTestCase):
    def test_a_stream_without_its_length_is_read_and_saved(self):
        path = os.path.join(self.dir, "piped.flac")
        with open(path, "wb") as out:  # ffmpeg cannot go back to write the length into a pipe
            subprocess.run(["ffmpeg", "-loglevel", "error", "-i", os.path.join(DATA, "stereo.wav"), "-f", "flac",
                            "pipe:"], stdout=out, check=True)
        self.assertEqual(subprocess.run(["metaflac", "--show-total-samples", path], capture_output=True,
                                        text=True, check=True).stdout.strip(), "0")
        md5 = audio_md5(path)
        source = ffprobe_stream(os.path.join(DATA, "stereo.wav"))  # ffprobe gives none for the stream
        self.assertAlmostEqual(seconds(self.read(path)), float(source["duration"]), places=2)
        self.ok("save", path, "--set", "TrackTitle=New")
        self.assertEqual(FLAC(path)["title"], ["New"])
        self.assertEqual(audio_md5(path), md5)

    def test_a_damaged_comment_block_is_saved_clean(self):
        path = self.copy("comment-count-past-block.flac")
        self.ok("save", path, "--set", "TrackArtist=Saved")
        listing = subprocess.run(["metaflac", "--list", "--block-type=VORBIS_COMMENT", path], capture_output=True,
                                 text=True, check=True).stdout
        self.assertIn("TITLE=Hello", listing)
        self.assertEqual(FLAC(path)["artist"], ["Saved"])


class Mp4CodecsTagLibDoesNotKnow(CliTestCase):
    def test_rate_and_channels_come_from_the_sample_entry(self):
        for codec, layout in (("ac3", "5.1"), ("eac3", "stereo"), ("flac", "stereo"), ("libopus", "stereo"),
                              ("alac", "mono")):
            with self.subTest(codec):
                path = os.path.join(self.dir, codec + ".mp4")
                ffmpeg("-i", os.path.join(DATA, "stereo.wav"), "-af", f"aformat=channel_layouts={layout}",
                       "-c:a", codec, "-strict", "-2", path)
                peer, shown = ffprobe_stream(path), self.read(path)
                self.assertEqual(shown["SampleRate"], peer["sample_rate"] + " hz")
                self.assertIn(f"({peer['channels']})", shown["ChannelMode"])
                self.assertGreater(shown["BitRate_num"], 0)
                md5 = audio_md5(path)
                self.ok("save", path, "--set", "TrackTitle=New")
                self.assertEqual(ffprobe_tags(path)["title"], "New")
                self.assertEqual(audio_md5(path), md5)

    def test_he_aac_shows_its_output_rate(self):
        path = os.path.join(self.dir, "he.m4a")
        ffmpeg("-f", "lavfi", "-i", "sine=d=1:sample_rate=22050", "-ac", "2", "-c:a", "aac", path)
        with open(path, "rb") as f:
            data = f.read()
        # ffmpeg's AAC-LC config at 22050 Hz ends with the SBR sync extension, SBR off; switched on
        # at 44100 Hz it is the config of an HE-AAC stream (same length, so nothing moves).
        lc, he = bytes.fromhex("139056e500"), bytes.fromhex("139056e5a0")
        self.assertIn(lc, data)
        with open(path, "wb") as f:
            f.write(data.replace(lc, he, 1))
        self.assertEqual(ffprobe_stream(path)["sample_rate"], "44100")
        self.assertEqual(self.read(path)["SampleRate"], "44100 hz")

    def test_apple_lossless_shows_its_real_compression(self):
        path = os.path.join(self.dir, "alac.m4a")
        ffmpeg("-i", os.path.join(DATA, "stereo.wav"), "-c:a", "alac", path)
        mdat = sum(box.size for box in mp4_boxes(path) if box.name == b"mdat")
        peer = ffprobe_stream(path)
        pcm = float(peer["duration"]) * int(peer["sample_rate"]) * int(peer["channels"]) * 2
        shown = self.read(path)["Ratio"]
        self.assertNotEqual(shown, "0 % compressed")
        self.assertAlmostEqual(int(shown.split()[0]), 100 - 100 * mdat / pcm, delta=2)

    def test_files_known_by_their_atoms_not_by_ftyp_at_offset_4(self):
        with open(os.path.join(DATA, "aac.m4a"), "rb") as f:
            original = f.read()
        wide = original.find(b"\x00\x00\x00\x08free")  # ffmpeg's room for a 64-bit mdat header
        self.assertEqual(original[wide + 12:wide + 16], b"mdat")
        mdat = int.from_bytes(original[wide + 8:wide + 12], "big")
        variants = {
            "64-bit mdat size": original[:wide] + (1).to_bytes(4, "big") + b"mdat" + (mdat + 8).to_bytes(8, "big") +
            original[wide + 16:],
            "free first": b"\x00\x00\x00\x10free" + bytes(8) + original,
        }
        for what, data in variants.items():
            with self.subTest(what):
                path = os.path.join(self.dir, "variant.m4a")
                with open(path, "wb") as f:
                    f.write(data)
                payload = original[wide + 16:wide + 8 + mdat]
                self.assertEqual(self.read(path)["SampleRate"], ffprobe_stream(os.path.join(DATA, "aac.m4a"))["sample_rate"] + " hz")
                self.ok("save", path, "--set", "TrackTitle=New")
                self.assertEqual(MP4(path)["\xa9nam"], ["New"])
                with open(path, "rb") as f:
                    self.assertIn(payload, f.read())


def ogg_pages(data):
    pages, pos = [], 0
    while data.startswith(b"OggS", pos):
        count = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + count]
        end = pos + 27 + count + sum(lacing)
        pages.append({"flags": data[pos + 5], "granule": data[pos + 6:pos + 14], "serial": data[pos + 14:pos + 18],
                      "lacing": lacing, "data": data[pos + 27 + count:end]})
        pos = end
    return pages


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def ogg_bytes(pages):
    out = b""
    for sequence, page in enumerate(pages):
        raw = (b"OggS\x00" + bytes([page["flags"]]) + page["granule"] + page["serial"] + sequence.to_bytes(4, "little") +
               bytes(4) + bytes([len(page["lacing"])]) + page["lacing"] + page["data"])
        out += raw[:22] + ogg_crc(raw).to_bytes(4, "little") + raw[26:]
    return out


class OggFromOtherWriters(CliTestCase):
    def test_audio_on_the_setup_header_page_is_carried_over(self):
        with open(os.path.join(DATA, "stereo.ogg"), "rb") as f:
            pages = ogg_pages(f.read())
        setup = next(i for i, page in enumerate(pages) if b"\x05vorbis" in page["data"])
        audio = pages[setup + 1]
        self.assertFalse(audio["flags"] & 1)  # starts with a whole packet
        merged = dict(pages[setup], lacing=pages[setup]["lacing"] + audio["lacing"],
                      data=pages[setup]["data"] + audio["data"], granule=audio["granule"], flags=audio["flags"])
        path = os.path.join(self.dir, "shared.ogg")
        with open(path, "wb") as f:
            f.write(ogg_bytes(pages[:setup] + [merged] + pages[setup + 2:]))
        md5 = audio_md5(path)
        for title in ("Short", "Long " + "x" * 70000):  # the comment header on one page, then on several
            with self.subTest(title[:5]):
                self.ok("save", path, "--set", f"TrackTitle={title}")
                self.assertEqual(mutagen.File(path)["title"], [title])
                subprocess.run(["oggz-validate", path], check=True, capture_output=True)
                self.assertEqual(audio_md5(path), md5)

    def test_a_multiplexed_file_rewrites_only_the_vorbis_header_pages(self):
        for name, inputs in (("theora", ["-f", "lavfi", "-i", "testsrc=d=1:size=64x48", "-map", "1", "-map", "0",
                                         "-c:v", "libtheora", "-c:a", "libvorbis"]),
                             ("flac", ["-f", "lavfi", "-i", "sine=d=1:frequency=300", "-map", "1", "-map", "0",
                                       "-c:a:0", "flac", "-c:a:1", "libvorbis"])):
            for title in ("Short", "Long " + "x" * 70000):  # the comment header on one page, then on several
                with self.subTest(name=name, title=title[:5]):
                    path = os.path.join(self.dir, name + ".ogg")
                    ffmpeg("-i", os.path.join(DATA, "stereo.wav"), *inputs, "-metadata", "title=Muxed", path)
                    shown = self.read(path)
                    self.assertEqual(shown["TrackTitle"], OggVorbis(path)["title"][0])
                    self.assertEqual(shown["SampleRate"], "44100 hz")
                    vorbis = OggVorbis(path).info.serial.to_bytes(4, "little")
                    before, packets = self.pages_and_packets(path)
                    validity = self.validate(path)  # ffmpeg's Theora pages already have their complaint
                    self.ok("save", path, "--set", f"TrackTitle={title}")
                    self.assertEqual(OggVorbis(path)["title"], [title])
                    self.assertEqual(self.validate(path), validity)
                    after, packets_after = self.pages_and_packets(path)
                    self.assertEqual(packets_after, packets)
                    self.assertEqual([p for p in after if p["serial"] != vorbis], [p for p in before if p["serial"] != vorbis])
                    if title == "Short":  # as many pages as before: every page where it was
                        self.assertEqual([p["serial"] for p in after], [p["serial"] for p in before])

    def validate(self, path):
        result = subprocess.run(["oggz-validate", path], capture_output=True, text=True)
        return result.returncode, result.stdout, result.stderr

    def pages_and_packets(self, path):
        """The file's pages, and each stream's packets as ffmpeg copies them (MD5 per stream)."""
        with open(path, "rb") as f:
            pages = ogg_pages(f.read())
        streams = len({p["serial"] for p in pages})
        packets = [subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-map", f"0:{i}", "-c", "copy", "-f", "md5",
                                   "-"], capture_output=True, text=True, check=True).stdout for i in range(streams)]
        return pages, packets


class ApeTagsFromOtherWriters(CliTestCase):
    def test_an_apev1_tag_is_read_and_saved_as_apev2(self):
        path = self.copy("version-1000.wv")
        self.assertEqual(self.read(path)["TrackTitle"], str(mutagen.apev2.APEv2(path)["Title"]))
        self.ok("save", path, "--set", "TrackArtist=Artist")
        tag = mutagen.apev2.APEv2(path)
        self.assertEqual((str(tag["Title"]), str(tag["Artist"])), ("x", "Artist"))
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(int.from_bytes(data[-24:-20], "little"), 2000)  # the footer's version


class WavPackFromOtherWriters(CliTestCase):
    def encode(self, rate):
        source, path = os.path.join(self.dir, "source.wav"), os.path.join(self.dir, f"r{rate}.wv")
        ffmpeg("-f", "lavfi", "-i", f"sine=d=1:sample_rate={rate}", source)
        subprocess.run(["wavpack", "-q", "-y", source, "-o", path], check=True, capture_output=True)
        return path

    def test_a_rate_outside_the_header_table_and_an_unknown_length(self):
        path = self.encode(1000)  # no rate index for 1000 Hz: the rate is in a sub-block
        report = subprocess.run(["wvunpack", "-s", path], capture_output=True, text=True, check=True).stdout
        self.assertIn("at 1000 Hz", report)
        with open(path, "rb") as f:
            data = bytearray(f.read())
        total = int.from_bytes(data[12:16], "little")
        unknown = os.path.join(self.dir, "unknown.wv")
        data[12:16] = b"\xff" * 4  # as a stream encoder leaves it
        with open(unknown, "wb") as f:
            f.write(data)
        for file in (path, unknown):
            with self.subTest(os.path.basename(file)):
                shown = self.read(file)
                self.assertEqual(shown["SampleRate"], "1000 hz")
                self.assertAlmostEqual(seconds(shown), total / 1000, places=2)
                md5 = audio_md5(file)
                self.ok("save", file, "--set", "TrackTitle=New")
                self.assertEqual(str(mutagen.apev2.APEv2(file)["Title"]), "New")
                self.assertEqual(audio_md5(file), md5)


class OldMusepackStreams(CliTestCase):
    def test_stream_versions_4_to_6_are_read_and_saved(self):
        for version in (4, 5, 6):
            with self.subTest(version):
                frames = (40).to_bytes(4, "little") if version >= 5 else bytes(2) + (41).to_bytes(2, "little")
                audio = ((128 << 23) | (version << 11)).to_bytes(4, "little") + frames + bytes(range(256)) * 40
                path = os.path.join(self.dir, f"sv{version}.mpc")
                with open(path, "wb") as f:
                    f.write(audio)
                peer, shown = mutagen.musepack.Musepack(path).info, self.read(path)
                self.assertEqual(shown["Version"], f"StreamVersion {peer.version}.0")
                self.assertAlmostEqual(seconds(shown), peer.length, places=2)
                self.assertEqual(shown["SampleRate"], f"{peer.sample_rate} hz")
                self.ok("save", path, "--set", "TrackTitle=Old")
                self.assertEqual(str(mutagen.apev2.APEv2(path)["Title"]), "Old")
                with open(path, "rb") as f:
                    self.assertTrue(f.read().startswith(audio))
