"""Hostile files: tags far larger or with far more items than any real file has. Each row makes its
file at test time (sparse where the bytes do not matter, so that a 300 MB tag costs no disk and no
time), runs one tagwright-cli command on it and measures the command's peak memory (ru_maxrss of
the child). A file beyond the bounds is refused, untouched, with the bound named; one within them
is read or saved whole. No row is timed: the timeout only catches a hang."""
import json
import os
import struct
import subprocess

from mutagen.asf import ASF, ASFByteArrayAttribute
from mutagen.flac import FLAC
from mutagen.mp4 import MP4, MP4Cover
from mutagen.ogg import OggPage

from clihelper import CLI, DATA, CliTestCase

MB = 1 << 20
PEAK_LIMIT_KB = 300 * 1024
HANG_TIMEOUT = 300


def write_parts(path, parts):
    """Writes bytes, leaving a hole for each int: the file reads zeros there and costs nothing."""
    with open(path, "wb") as f:
        for part in parts:
            if isinstance(part, int):
                f.seek(part, os.SEEK_CUR)
            else:
                f.write(part)
        f.truncate()
    return path


def fixture_bytes(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


# FLAC: "fLaC", STREAMINFO, then the blocks given, then the fixture's audio frames.
def flac_blocks(data):
    pos, blocks = 4, []
    while True:
        header = data[pos]
        length = int.from_bytes(data[pos + 1:pos + 4], "big")
        blocks.append((header & 0x7F, data[pos + 4:pos + 4 + length]))
        pos += 4 + length
        if header & 0x80:
            return blocks, data[pos:]


def flac_block_header(kind, length, last=False):
    return bytes([kind | (0x80 if last else 0)]) + length.to_bytes(3, "big")


def make_flac(path, blocks):
    """blocks: (type, [parts]) whose parts add up to the body; a padding block ends them."""
    streaminfo, audio = flac_blocks(fixture_bytes("stereo.flac"))[0][0][1], flac_blocks(fixture_bytes("stereo.flac"))[1]
    parts = [b"fLaC", flac_block_header(0, len(streaminfo)), streaminfo]
    for kind, body in blocks:
        length = sum(p if isinstance(p, int) else len(p) for p in body)
        parts += [flac_block_header(kind, length)] + body
    parts += [flac_block_header(1, 1000, last=True), 1000, audio]
    return write_parts(path, parts)


def vorbis_body(entries, count):
    return [struct.pack("<I", 6), b"hostil", struct.pack("<I", count)] + entries


def big_entry(name, length):
    """One comment of `length` bytes whose value is zeros, left as a hole."""
    return [struct.pack("<I", len(name) + 1 + length), name + b"=", length]


def many_entries(count):
    return [b"".join(struct.pack("<I", 3) + b"A=%c" % (97 + i % 26) for i in range(count))]


def picture_body(length):
    mime = b"image/png"
    return [struct.pack(">II", 3, len(mime)), mime, struct.pack(">I", 0), bytes(16), struct.pack(">I", length), length]


# APEv2 behind the fixture's WavPack stream.
def ape_tag(items, count):
    size = sum(p if isinstance(p, int) else len(p) for p in items) + 32

    def header(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, count, flags) + bytes(8)

    return [header(0xA0000000)] + items + [header(0x80000000)]


def ape_text_item(key, length, fill=None):
    """A text item of `length` zeros (a hole), or of `fill` bytes written out."""
    return [struct.pack("<II", length, 0), key + b"\0", fill * length if fill else length]


def ape_many_items(count):
    return [b"".join(struct.pack("<II", 1, 0) + b"K%d\0v" % i for i in range(count))]


# ID3v2.3 with frames of any size, unsynchronisation off.
def syncsafe(value):
    return bytes([(value >> 21) & 0x7F, (value >> 14) & 0x7F, (value >> 7) & 0x7F, value & 0x7F])


def id3v23(frames):
    body = sum(p if isinstance(p, int) else len(p) for p in frames)
    return [b"ID3\x03\x00\x00" + syncsafe(body)] + frames


def id3_frame(ident, parts):
    length = sum(p if isinstance(p, int) else len(p) for p in parts)
    return [ident + struct.pack(">I", length) + b"\0\0"] + parts


def comm_frame(length):
    return id3_frame(b"COMM", [b"\x00eng\x00", length])


def mp3_audio():
    data = fixture_bytes("cbr.mp3")
    if data.startswith(b"ID3"):
        data = data[10 + int.from_bytes(bytes(b & 0x7F for b in data[6:10]), "big"):]
    return data


# RIFF WAVE: the fixture's format and data chunks, then the chunks given.
def wav_with(path, chunks):
    data = fixture_bytes("stereo.wav")
    body = data[12:]
    extra = []
    for ident, parts in chunks:
        length = sum(p if isinstance(p, int) else len(p) for p in parts)
        extra += [ident + struct.pack("<I", length)] + parts + ([b"\0"] if length & 1 else [])
    total = len(body) + sum(p if isinstance(p, int) else len(p) for p in extra)
    return write_parts(path, [b"RIFF" + struct.pack("<I", 4 + total) + b"WAVE", body] + extra)


def info_list(ident, length):
    return (b"LIST", [b"INFO", ident + struct.pack("<I", length), length])


def ogg_with_comment_packet(path, comment_data):
    with open(path, "wb") as f:
        f.write(fixture_bytes("stereo.ogg"))
    with open(path, "r+b") as f:
        page = OggPage(f)
        while not page.packets[0].startswith(b"\x03vorbis"):
            page = OggPage(f)
        old_pages = [page]
        while not (old_pages[-1].complete or len(old_pages[-1].packets) > 1):
            page = OggPage(f)
            if page.serial == old_pages[0].serial:
                old_pages.append(page)
        packets = OggPage.to_packets(old_pages, strict=False)
        packets[0] = b"\x03vorbis" + comment_data
        OggPage.replace(f, old_pages, OggPage.from_packets(packets, old_pages[0].sequence))
    return path


class HostileFiles(CliTestCase):
    def measure(self, *args, stdin=None):
        # RUSAGE_CHILDREN keeps the largest peak of every child so far: each row runs in a fresh
        # process of its own so that the peak is this command's.
        code = ("import resource, subprocess, sys\n"
                "p = subprocess.run(sys.argv[1:], stdin=sys.stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)\n"
                "sys.stderr.write(p.stderr.decode(errors='replace'))\n"
                "print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
        result = subprocess.run(["/usr/bin/python3", "-c", code, CLI, *args], stdin=stdin, capture_output=True,
                                text=True, timeout=HANG_TIMEOUT)
        status, peak = map(int, result.stdout.split())
        return status, result.stderr, peak

    def check_row(self, name, path, args, refused, message=None, stdin=None):
        before = os.stat(path)
        with open(path, "rb") as f:
            head = f.read(1 << 16)
        status, stderr, peak = self.measure(*args, stdin=stdin)
        self.assertLess(peak, PEAK_LIMIT_KB, f"{name}: peak {peak // 1024} MB")
        if refused:
            self.assertEqual(status, 1, f"{name}: {stderr}")
            if message:
                self.assertIn(message, stderr, name)
            after = os.stat(path)
            self.assertEqual((after.st_ino, after.st_size, after.st_mtime_ns),
                             (before.st_ino, before.st_size, before.st_mtime_ns), name)
            with open(path, "rb") as f:
                self.assertEqual(f.read(1 << 16), head, name)
        else:
            self.assertEqual(status, 0, f"{name}: {stderr}")

    def test_reads_and_saves_stay_bounded(self):
        d = self.dir
        j = os.path.join
        rows = [
            # name, file, command, refused, message
            ("FLAC, 30 comment blocks of 16 MB: show",
             lambda: make_flac(j(d, "blocks30.flac"), [(4, vorbis_body(big_entry(b"COMMENT", 0xFFFFFF - 40), 1))] * 30),
             ["show"], True, "more than"),
            ("WAV, a 300 MB INFO text: show",
             lambda: wav_with(j(d, "info300.wav"), [info_list(b"ICMT", 300 * MB)]), ["show"], True, "more than"),
            ("WAV, a 300 MB INFO text: save",
             lambda: wav_with(j(d, "info300s.wav"), [info_list(b"ICMT", 300 * MB)]),
             ["save", "--set", "TrackTitle=x"], True, "more than"),
            ("WAV, an id3 chunk with a 250 MB comment: show",
             lambda: wav_with(j(d, "id3chunk.wav"), [(b"id3 ", id3v23(comm_frame(250 * MB)))]), ["show"], True,
             "more than"),
            ("WavPack, a 200 MB APE item: show",
             lambda: write_parts(j(d, "item200.wv"), [fixture_bytes("stereo.wv")] +
                                 ape_tag(ape_text_item(b"Comment", 200 * MB), 1)), ["show"], True, "more than"),
            ("MP3, a 250 MB COMM: show",
             lambda: write_parts(j(d, "comm250.mp3"), id3v23(comm_frame(250 * MB)) + [mp3_audio()]), ["show"], True,
             "more than"),
            ("MP3, a 6 MB TIPL frame of zeros (six million values): show",
             lambda: write_parts(j(d, "tipl.mp3"), id3v23(id3_frame(b"TIPL", [b"\x00", 6 * MB])) + [mp3_audio()]),
             ["show"], True, "more than"),
            ("WavPack, a 6 MB APE item of zeros (six million values): show",
             lambda: write_parts(j(d, "values.wv"), [fixture_bytes("stereo.wv")] +
                                 ape_tag(ape_text_item(b"Artist", 6 * MB), 1)), ["show"], True, "more than"),
            ("MP3, 2,000 APIC frames: show",
             lambda: write_parts(j(d, "apic2000.mp3"), id3v23(
                 [p for i in range(2000) for p in id3_frame(b"APIC", [b"\x00image/png\x00\x03", b"%d\x00" % i, 8000])])
                 + [mp3_audio()]), ["show"], False, None),
            ("Ogg, 2 million comments: show",
             lambda: ogg_with_comment_packet(j(d, "many.ogg"), b"".join(
                 [struct.pack("<I", 6), b"hostil", struct.pack("<I", 2_000_000)] + many_entries(2_000_000) + [b"\x01"])),
             ["show"], True, "more than"),
            ("FLAC, 2 million comments: show",
             lambda: make_flac(j(d, "many.flac"), [(4, vorbis_body(many_entries(2_000_000), 2_000_000))]), ["show"], True,
             "more than"),
            ("WavPack, 1 million items: show",
             lambda: write_parts(j(d, "many.wv"), [fixture_bytes("stereo.wv")] + ape_tag(ape_many_items(1_000_000),
                                                                                         1_000_000)),
             ["show"], True, "more than"),
        ]
        for name, make, args, refused, message in rows:
            with self.subTest(name):
                path = make()
                try:
                    self.check_row(name, path, args + [path], refused, message)
                finally:
                    os.remove(path)

    def test_twenty_pictures_of_16_mb_are_saved_by_streaming(self):
        path = make_flac(os.path.join(self.dir, "pictures.flac"), [(6, picture_body(0xFFFFFF - 60))] * 20)
        self.check_row("FLAC, 20 pictures of 16 MB: save", path,
                       ["save", "--set", "TrackTitle=" + "t" * 3000, path], False)
        saved = FLAC(path)
        self.assertEqual(saved["title"], ["t" * 3000])
        self.assertEqual([p.data == bytes(0xFFFFFF - 60) for p in saved.pictures], [True] * 20)

    def test_a_large_wma_header_is_refused(self):
        path = os.path.join(self.dir, "header.wma")
        with open(path, "wb") as f:
            f.write(fixture_bytes("stereo.wma"))
        tags = ASF(path)
        tags["Hostile"] = [ASFByteArrayAttribute(bytes(63 * MB))]
        tags.save()
        self.check_row("WMA, a 63 MB header: save", path, ["save", "--set", "TrackTitle=x", path], True, "more than")

    def test_what_the_reader_refuses_is_not_written(self):
        cover = write_parts(os.path.join(self.dir, "huge.jpg"), [b"\xff\xd8\xff\xe0", 41 * MB])
        for fixture in ("aac.m4a", "stereo.wma", "stereo.flac", "cbr.mp3", "stereo.ogg", "stereo.wv"):
            with self.subTest(fixture):
                path = self.copy(fixture)
                self.check_row(f"{fixture}: a 41 MB cover", path, ["save", "--cover", cover, path], True, "more than")
                self.ok("show", path)

    def test_an_apply_line_beyond_the_bounds_is_refused(self):
        path = self.copy("stereo.flac")
        lines = os.path.join(self.dir, "lines.json")
        with open(lines, "w") as f:
            f.write(json.dumps({"Filename": path, "TrackTitle": "Before"}) + "\n")
            f.write('{"Filename": %s, "Comment": "' % json.dumps(path))
            chunk = "c" * MB
            for _ in range(100):
                f.write(chunk)
            f.write('"}\n')
            f.write(json.dumps({"Filename": path, "TrackTitle": "After"}) + "\n")
        with open(lines, "rb") as stdin:
            status, stderr, peak = self.measure("apply", stdin=stdin)
        self.assertLess(peak, PEAK_LIMIT_KB, f"apply: peak {peak // 1024} MB")
        self.assertEqual(status, 1, stderr)
        self.assertIn("line 2", stderr)
        self.assertEqual(FLAC(path)["title"], ["After"])  # the lines around it still ran
        self.assertEqual(FLAC(path)["comment"], ["a=b=c"])  # as it was

    def test_apply_lines_longer_than_a_read_slice_are_read_whole(self):
        """apply reads its lines in 64 KiB slices: a line of several slices is one line."""
        lines = os.path.join(self.dir, "lines.json")
        rows = [(65535, "a"), (65536, "b"), (65537, "c"), (150_000, "d")]
        paths = [self.copy("stereo.flac", f"{n}.flac") for n, _ in rows]
        with open(lines, "w") as f:
            for path, (n, letter) in zip(paths, rows):
                head = json.dumps({"Filename": path, "Comment": ""})[:-2]
                f.write(head + letter * (n - len(head) - 3) + '"}\n')  # n bytes with the newline
        self.ok("apply", lines)
        for path, (n, letter) in zip(paths, rows):
            comment = FLAC(path)["comment"][0]
            self.assertEqual(set(comment), {letter}, path)
            self.assertEqual(len(comment) + len(json.dumps({"Filename": path, "Comment": ""})) + 1, n, path)

    def test_tags_at_the_bounds_are_read_and_saved_whole(self):
        """Just within each bound the file is read and saved, and that stays under the peak too."""
        d, j = self.dir, os.path.join
        apic = [b"\x00image/png\x00\x03\x00", 15 * MB]
        rows = [
            ("FLAC, 99,999 comments (the save adds one)",
             lambda: make_flac(j(d, "100k.flac"), [(4, vorbis_body(many_entries(99_999), 99_999))])),
            ("MP3, two pictures of 15 MB",
             lambda: write_parts(j(d, "big.mp3"), id3v23(id3_frame(b"APIC", apic) + id3_frame(b"APIC", apic)) +
                                 [mp3_audio()])),
            ("WavPack, a 7 MB comment and a 15 MB cover",
             lambda: write_parts(j(d, "big.wv"), [fixture_bytes("stereo.wv")] + ape_tag(
                 ape_text_item(b"Comment", 7 * MB, b"c") + [struct.pack("<II", 10 + 15 * MB, 2), b"Cover Art (front)\0",
                                                      b"c.png\0\x89PNG", 15 * MB], 2))),
            ("WAV, four INFO texts of 1.9 MB",
             lambda: wav_with(j(d, "big.wav"), [(b"LIST", [b"INFO"] + [p for ident in (b"ICMT", b"IART", b"IPRD", b"IGNR")
                                                                       for p in (ident + struct.pack("<I", 1900_000),
                                                                                 b"w" * 1900_000)])])),
        ]
        for name, make in rows:
            with self.subTest(name):
                path = make()
                try:
                    self.check_row(name + ": show", path, ["show", path], False)
                    self.check_row(name + ": save", path, ["save", "--set", "TrackTitle=Bounded", path], False)
                    self.assertEqual(self.read(path)["TrackTitle"], "Bounded")
                finally:
                    os.remove(path)

    def test_library_formats_at_their_bounds(self):
        wma = os.path.join(self.dir, "big.wma")
        with open(wma, "wb") as f:
            f.write(fixture_bytes("stereo.wma"))
        tags = ASF(wma)
        tags["Hostile"] = [ASFByteArrayAttribute(bytes(19 * MB))]
        tags.save()
        m4a = self.copy("aac.m4a", "big.m4a")
        tags = MP4(m4a)
        tags["covr"] = [MP4Cover(bytes(15 * MB)), MP4Cover(bytes(15 * MB))]
        tags.save()
        for path in (wma, m4a):
            with self.subTest(path):
                self.check_row(path + ": save", path, ["save", "--set", "TrackTitle=Bounded", path], False)
                self.assertEqual(self.read(path)["TrackTitle"], "Bounded")
                self.check_row(path + ": remove", path, ["remove", path], False)

    def test_a_chunk_table_taglib_would_walk_for_ever_is_refused(self):
        # TagLib updates every chunk-offset table it finds when a save moves the media data, even
        # one inside the sample description; a count of four billion makes it spin for minutes.
        data = bytearray(fixture_bytes("aac.m4a"))
        path_to_stsd = [b"moov", b"trak", b"mdia", b"minf", b"stbl", b"stsd"]
        pos, end, parents = 0, len(data), []
        for kind in path_to_stsd:
            while data[pos + 4:pos + 8] != kind:
                pos += struct.unpack(">I", data[pos:pos + 4])[0]
            parents.append(pos)
            end = pos + struct.unpack(">I", data[pos:pos + 4])[0]
            pos += 8
        table = struct.pack(">I4sII", 16, b"stco", 0, 0xFFFFFFFF)
        for parent in parents:
            data[parent:parent + 4] = struct.pack(">I", struct.unpack(">I", data[parent:parent + 4])[0] + len(table))
        data[end:end] = table
        path = os.path.join(self.dir, "spin.m4a")
        for command in (["save", "--set", "TrackTitle=x"], ["remove"]):
            with self.subTest(command[0]):
                with open(path, "wb") as f:
                    f.write(data)
                self.check_row("MP4, a chunk table in the sample description: " + command[0], path, command + [path],
                               True, "chunk-offset table")
