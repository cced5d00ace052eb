"""MP4 and WMA files as other writers leave them: values stored twice or in several objects, typed
attributes, cover streams, metadata keys, old meta atoms, damaged tails. Each row is made by the
tool that writes such files (ffmpeg, mutagen, kid3-cli, AtomicParsley, exiftool); mutagen and
ffprobe are the oracles, the audio is compared with `ffmpeg -f md5`."""
import json
import os
import shutil
import struct
import subprocess

from mutagen.asf import ASF, ASFBoolAttribute, ASFDWordAttribute, ASFUnicodeAttribute
from mutagen.mp4 import MP4

from clihelper import DATA, CliTestCase, run
from test_ape_interop import ffprobe_tags
from test_ogg_interop import audio_md5
from test_readers_interop import ffprobe_stream


def assert_save_refused(test, path, reason, *args):
    """A save with these arguments fails naming `reason` and leaves the file byte for byte."""
    with open(path, "rb") as f:
        before = f.read()
    result = run("save", path, *args)
    test.assertEqual(result.returncode, 1)
    test.assertIn(reason, result.stderr)
    with open(path, "rb") as f:
        test.assertEqual(f.read(), before)


def behind_the_header(path):
    """An ASF file's data object and what follows it: the streams' packets and the index."""
    with open(path, "rb") as f:
        data = f.read()
    return data[struct.unpack_from("<Q", data, 16)[0]:]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


def asf_values(path, name):
    """Every value mutagen finds under a name in any case: the content description's text and its
    copies among the attributes."""
    return [str(v) for key, values in ASF(path).tags.items() if key.lower() == name.lower() for v in values]


def mutagen_asf(**attributes):
    def make(path):
        f = ASF(path)
        for name, values in attributes.items():
            f[name.replace("_", "/")] = values
        f.save()
    return make


def kid3(*commands):
    def make(path):
        args = [arg for command in commands for arg in ("-c", command)]
        subprocess.run(["kid3-cli", *args, path], check=True, capture_output=True)
    return make


class WmaFromOtherWriters(CliTestCase):
    def ffmpeg_wma(self, name="f.wma", *extra):
        path = os.path.join(self.dir, name)
        ffmpeg("-i", os.path.join(DATA, "stereo.wav"), *extra, "-metadata", "title=T", "-metadata", "artist=A",
               "-metadata", "comment=C", "-metadata", "genre=Rock", "-metadata", "date=2001", path)
        return path

    def test_a_text_stored_twice_is_changed_and_removed_everywhere(self):
        writers = {
            "ffmpeg": lambda p: None,  # the content description and an attribute of the same name
            "mutagen several": mutagen_asf(Author=["A", "A2"]),  # the first there, the others as attributes
        }
        cases = [("TrackArtist", "Author", "artist", "B"), ("TrackArtist", "Author", "artist", ""),
                 ("TrackTitle", "Title", "title", "New"), ("Comment", "Description", "comment", ""),
                 ("Comment", "Description", "comment", "X; Y")]
        for writer, make in writers.items():
            for field, name, probe_key, value in cases:
                with self.subTest(writer, field=field, value=value):
                    path = self.ffmpeg_wma()
                    make(path)
                    md5 = audio_md5(path)
                    self.ok("save", path, "--set", f"{field}={value}")
                    values = value.split("; ") if value else []
                    self.assertEqual(sorted(set(asf_values(path, name))), sorted(values))
                    probed = ffprobe_tags(path).get(probe_key)
                    self.assertIn(probed, values) if values else self.assertIsNone(probed)
                    self.assertEqual(self.read(path)[field], value)
                    self.assertEqual(audio_md5(path), md5)

    def test_several_values_keep_their_order(self):
        writers = {
            "mutagen": mutagen_asf(WM_Genre=["Rock", "Pop", "Jazz"], WM_Composer=["C1", "C2", "C3"],
                                   Author=["A1", "A2", "A3"]),
        }
        for writer, make in writers.items():
            for field, value in (("TrackTitle", "New"), ("Genre", "X; Y; Z"), ("Composer", "D1; D2"),
                                 ("TrackArtist", "P; Q; R")):
                with self.subTest(writer, field=field):
                    path = self.ffmpeg_wma()
                    make(path)
                    shown = self.read(path)
                    self.assertEqual((shown["Genre"], shown["Composer"], shown["TrackArtist"]),
                                     ("Rock; Pop; Jazz", "C1; C2; C3", "A1; A2; A3"))
                    self.ok("save", path, "--set", f"{field}={value}")
                    expected = {"Genre": "Rock; Pop; Jazz", "Composer": "C1; C2; C3", "TrackArtist": "A1; A2; A3",
                                field: value}
                    tags = ASF(path).tags
                    self.assertEqual("; ".join(map(str, tags["WM/Genre"])), expected["Genre"])
                    self.assertEqual("; ".join(map(str, tags["WM/Composer"])), expected["Composer"])
                    self.assertEqual("; ".join(map(str, tags["Author"])), expected["TrackArtist"])
                    shown = self.read(path)
                    self.assertEqual({k: shown[k] for k in expected}, expected)

    def test_compilation_of_every_type(self):
        rows = [
            ("mutagen BOOL true", mutagen_asf(WM_IsCompilation=[ASFBoolAttribute(True)]), "1", ASFBoolAttribute),
            ("mutagen BOOL false", mutagen_asf(WM_IsCompilation=[ASFBoolAttribute(False)]), "", ASFBoolAttribute),
            ("mutagen DWORD", mutagen_asf(WM_IsCompilation=[ASFDWordAttribute(1)]), "1", ASFDWordAttribute),
            ("mutagen text", mutagen_asf(WM_PartOfCompilation=[ASFUnicodeAttribute("1")]), "1", ASFUnicodeAttribute),
            ("kid3-cli", kid3("set compilation 1"), "1", ASFUnicodeAttribute),
        ]
        for writer, make, shown, kind in rows:
            with self.subTest(writer):
                path = self.ffmpeg_wma()
                make(path)
                self.assertEqual(self.read(path)["Compilation"], shown)
                flipped = "0" if shown else "1"
                self.ok("save", path, "--set", f"Compilation={flipped}")
                [(name, values)] = [(k, v) for k, v in ASF(path).tags.items() if "compilation" in k.lower()]
                self.assertIsInstance(values[0], kind)  # the attribute keeps its name and type
                self.assertEqual(int(str(values[0]) in ("1", "True")), int(flipped))
                self.assertEqual(self.read(path)["Compilation"] == "1", flipped == "1")

    def test_the_audio_stream_is_described_not_the_cover_stream(self):
        path = self.ffmpeg_wma("c.wma", "-i", os.path.join(DATA, "cover.jpg"), "-map", "0", "-map", "1", "-c:v", "copy",
                               "-disposition:v", "attached_pic")
        peer = ffprobe_stream(path)
        shown = self.read(path)
        self.assertEqual((shown["SampleRate"], shown["ChannelMode"]), (peer["sample_rate"] + " hz", "Stereo (2)"))
        self.assertEqual(shown["BitRate"], "CBR 128 kbps")
        md5 = audio_md5(path)
        self.ok("save", path, "--set", "TrackTitle=New")
        self.assertEqual((ffprobe_tags(path)["title"], audio_md5(path)), ("New", md5))

    def test_a_cover_stream_is_shown_and_kept(self):
        """ffmpeg stores an attached picture as an image stream: `show` takes it as the cover with
        the bytes ffmpeg reads of it; a save keeps the stream (all behind the header) byte for byte,
        a new cover goes to WM/Picture and is shown first, a removal keeps the stream and says so."""
        big = os.path.join(self.dir, "big.jpg")  # spread over several data packets
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1", "-q:v", "2", big)
        rows = [("JPEG in one packet", os.path.join(DATA, "cover.jpg"), "JPG"),
                ("JPEG over several packets", big, "JPG"),
                ("PNG", os.path.join(DATA, "cover.png"), "PNG")]
        saves = [("title", ["--set", "TrackTitle=New"], None, ""),
                 ("new cover", ["--cover", os.path.join(DATA, "cover.png")], "PNG", "the new cover is written as WM/Picture"),
                 ("no cover", ["--no-cover"], None, "cannot be removed")]
        for case, image, kind in rows:
            for save, args, new_kind, note in saves:
                with self.subTest(case, save=save):
                    path = self.ffmpeg_wma("s.wma", "-i", image, "-map", "0", "-map", "1", "-c:v", "copy",
                                           "-disposition:v", "attached_pic")
                    extracted = os.path.join(self.dir, "peer" + os.path.splitext(image)[1])
                    ffmpeg("-i", path, "-map", "0:v:0", "-c", "copy", "-f", "image2", extracted)
                    covers = os.path.join(self.dir, "covers")
                    shutil.rmtree(covers, ignore_errors=True)
                    os.mkdir(covers)
                    shown = json.loads(self.ok("show", "--json", "--covers", covers, path).stdout)
                    self.assertEqual(shown["ImageType"], kind)
                    [cover] = os.listdir(covers)
                    with open(os.path.join(covers, cover), "rb") as got, open(extracted, "rb") as peer:
                        self.assertEqual(got.read(), peer.read())
                    stream, md5 = behind_the_header(path), audio_md5(path)
                    result = self.ok("save", path, *args)
                    self.assertIn(note, result.stderr)
                    self.assertEqual((behind_the_header(path), audio_md5(path)), (stream, md5))
                    self.assertEqual(self.read(path)["ImageType"], new_kind or kind)
                    self.assertEqual(len(ASF(path).tags.get("WM/Picture", [])), 1 if new_kind else 0)

    def test_damaged_cover_stream_packets_leave_the_tags_readable(self):
        for case, damage in (("flags and lengths all ones", b"\xff" * 64), ("zeros", b"\0" * 64)):
            with self.subTest(case):
                path = self.ffmpeg_wma("d.wma", "-i", os.path.join(DATA, "cover.jpg"), "-map", "0", "-map", "1",
                                       "-c:v", "copy", "-disposition:v", "attached_pic")
                with open(path, "r+b") as f:
                    header = struct.unpack("<Q", f.read(24)[16:24])[0]
                    f.seek(header + 50)  # the first data packet
                    f.write(damage)
                shown = self.read(path)
                self.assertEqual((shown["TrackTitle"], shown["ImageType"]), ("T", ""))

    def test_a_file_cut_short_is_read_and_its_save_refused(self):
        path = self.ffmpeg_wma()
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:len(data) - 1500])
        shown = self.read(path)
        self.assertEqual((shown["TrackTitle"], shown["TrackArtist"], shown["Genre"]),
                         (str(ASF(path).tags["Title"][0]), "A", "Rock"))
        assert_save_refused(self, path, "runs past the end of the file", "--set", "TrackTitle=x")


def atomicparsley(*args):
    def make(path):
        subprocess.run(["AtomicParsley", path, *args, "--overWrite"], check=True, capture_output=True)
    return make


def mutagen_mp4(**items):
    def make(path):
        f = MP4(path)
        for key, values in items.items():
            f[key.replace("_", ":").replace("A9", "\xa9")] = values
        f.save()
    return make


def without_meta_version(path):
    """Drops the version and flags of moov/udta/meta, as older writers leave it (QuickTime's own
    form); moov must lie behind mdat so that no chunk offset moves."""
    with open(path, "rb") as f:
        data = bytearray(f.read())

    def child(start, end, name):
        pos = start
        while pos + 8 <= end:
            size = int.from_bytes(data[pos:pos + 4], "big")
            if data[pos + 4:pos + 8] == name:
                return pos, size
            pos += size
        raise AssertionError(name)
    moov = child(0, len(data), b"moov")
    udta = child(moov[0] + 8, sum(moov), b"udta")
    meta = child(udta[0] + 8, sum(udta), b"meta")
    assert child(0, len(data), b"mdat")[0] < moov[0]
    del data[meta[0] + 8:meta[0] + 12]
    for pos, size in (moov, udta, meta):
        data[pos:pos + 4] = (size - 4).to_bytes(4, "big")
    with open(path, "wb") as f:
        f.write(data)


def reorder_meta(*order, under=(b"moov", b"udta")):
    """Puts the children of the meta atom under `under` in this order of types (free atoms behind
    them), as writers other than ffmpeg lay them out; the atom keeps its size, so no chunk offset
    moves."""
    def make(path):
        with open(path, "rb") as f:
            data = bytearray(f.read())

        def children(start, end):
            found, pos = [], start
            while pos + 8 <= end:
                size = int.from_bytes(data[pos:pos + 4], "big")
                found.append((bytes(data[pos + 4:pos + 8]), pos, size))
                pos += size
            return found
        start, end = 0, len(data)
        for name in under + (b"meta",):
            _, pos, size = next(c for c in children(start, end) if c[0] == name)
            start, end = pos + 8, pos + size
        if data[start + 4:start + 8] not in (b"hdlr", b"keys", b"ilst"):
            start += 4  # version and flags
        atoms = [(name, bytes(data[pos:pos + size])) for name, pos, size in children(start, end)]
        assert {name for name, _ in atoms} - {b"free"} == set(order), atoms
        ranked = sorted(atoms, key=lambda atom: order.index(atom[0]) if atom[0] in order else len(order))
        data[start:end] = b"".join(atom for _, atom in ranked)
        with open(path, "wb") as f:
            f.write(data)
    return make


def meta_order(path, under=(b"moov", b"udta")):
    """The types of the meta atom's children under `under`, free atoms left out."""
    return child_types(path, *under, b"meta")


def child_types(path, *names):
    """The types of the children of the atom at this path of names, free atoms left out."""
    with open(path, "rb") as f:
        data = f.read()
    start, end = 0, len(data)
    for name in names:
        pos = start
        while data[pos + 4:pos + 8] != name:
            pos += int.from_bytes(data[pos:pos + 4], "big")
        start, end = pos + 8, pos + int.from_bytes(data[pos:pos + 4], "big")
        if name == b"meta" and data[start + 4:start + 8] not in (b"hdlr", b"keys", b"ilst"):
            start += 4  # version and flags
    order = []
    while start < end:
        if data[start + 4:start + 8] != b"free":
            order.append(data[start + 4:start + 8])
        start += int.from_bytes(data[start:start + 4], "big")
    return order


def exiftool_keys(path):
    """The items exiftool reads from the metadata keys, by tag name."""
    out = subprocess.run(["exiftool", "-j", "-a", "-G1", "-Keys:all", path], capture_output=True, text=True,
                         check=True).stdout
    return {k.split(":", 1)[1]: str(v) for k, v in json.loads(out)[0].items() if k.startswith("Keys:")}


def mp4_titles(path):
    """The title as ffprobe reads it, and as TagLib-based kid3-cli reads it."""
    kid3_title = subprocess.run(["kid3-cli", "-c", "get title", path], capture_output=True, text=True,
                                check=True).stdout.strip()
    return ffprobe_tags(path).get("title"), kid3_title


class Mp4FromOtherWriters(CliTestCase):
    KEYED = {"title": "T", "artist": "A", "album": "Al", "genre": "Rock", "comment": "C", "date": "2001",
             "track": "4", "label": "Lbl", "custom_key": "kept"}
    SHOWN = {"TrackTitle": "title", "TrackArtist": "artist", "AlbumTitle": "album", "Genre": "genre",
             "Comment": "comment", "Released": "date", "TrackNo": "track", "AlbumLabel": "label"}

    def keyed(self, *flags):
        path = os.path.join(self.dir, "k.m4a")
        metadata = [arg for key, value in self.KEYED.items() for arg in ("-metadata", f"{key}={value}")]
        ffmpeg("-i", os.path.join(DATA, "aac.m4a"), "-c", "copy", "-movflags", "+".join(("use_metadata_tags",) + flags),
               *metadata, path)
        return path

    def test_metadata_keys_are_read_kept_and_written_back(self):
        cases = [("TrackTitle", "New ☃"), ("Genre", ""), ("AlbumArtist", "Band"), ("TrackArtist", "P; Q"),
                 ("AlbumLabel", "Label Co")]
        for writer, flags in (("ffmpeg", ()), ("ffmpeg faststart", ("faststart",))):
            for field, value in cases:
                with self.subTest(writer, field=field, value=value):
                    path = self.keyed(*flags)
                    shown, probed = self.read(path), ffprobe_tags(path)
                    self.assertEqual({f: shown[f] for f in self.SHOWN}, {f: probed[k] for f, k in self.SHOWN.items()})
                    md5 = audio_md5(path)
                    self.ok("save", path, "--set", f"{field}={value}")
                    after = ffprobe_tags(path)
                    key = self.SHOWN.get(field, "album_artist")
                    expected = {k: v for k, v in probed.items() if k != key}
                    if value:
                        expected[key] = value.split("; ")[0] if field == "TrackArtist" else value
                    self.assertEqual({k: v for k, v in after.items() if k != key or value}, expected)
                    self.assertEqual(self.read(path)[field], value)
                    self.assertEqual(audio_md5(path), md5)

    def test_metadata_keys_are_removed_and_refuse_a_cover(self):
        for writer, flags in (("ffmpeg", ()), ("ffmpeg faststart", ("faststart",))):
            with self.subTest(writer):
                path = self.keyed(*flags)
                md5 = audio_md5(path)
                assert_save_refused(self, path, "metadata keys", "--cover", os.path.join(DATA, "cover.jpg"))
                self.ok("remove", path)
                self.assertFalse(set(self.KEYED) & set(ffprobe_tags(path)))
                self.assertEqual(self.read(path)["TrackTitle"], "")
                self.assertEqual(audio_md5(path), md5)

    def test_damaged_metadata_keys_refuse_only_the_save(self):
        def patch(path, find, offset, value):
            with open(path, "rb") as f:
                data = bytearray(f.read())
            at = data.index(find) + offset
            data[at:at + len(value)] = value
            with open(path, "wb") as f:
                f.write(data)

        rows = [("key count past the atom", b"keys", 8, b"\xff\xff\xff\xff"),
                ("key size past the atom", b"keys", 12, b"\x7f\xff\xff\xff")]
        for what, find, offset, value in rows:
            with self.subTest(what):
                path = self.keyed()
                patch(path, find, offset, value)
                self.read(path)
                assert_save_refused(self, path, "keys", "--set", "TrackTitle=x")

    def test_metadata_keys_in_any_order_are_written_back_in_that_order(self):
        def peer_keys(path):
            """exiftool and ffmpeg read the keys only before the list: a copy laid out so shows them."""
            copy = os.path.join(self.dir, "peer.m4a")
            shutil.copyfile(path, copy)
            reorder_meta(b"hdlr", b"keys", b"ilst")(copy)
            return exiftool_keys(copy)

        orders = [(b"keys", b"hdlr", b"ilst"), (b"hdlr", b"ilst", b"keys"), (b"ilst", b"keys", b"hdlr")]
        for order in orders:
            with self.subTest(order=order):
                path = self.keyed()
                reorder_meta(*order)(path)
                shown, before = self.read(path), peer_keys(path)
                self.assertEqual((shown["TrackTitle"], shown["TrackArtist"]), (before["Title"], before["Artist"]))
                md5 = audio_md5(path)
                self.ok("save", path, "--set", "TrackTitle=A longer new title ☃")
                self.assertEqual(meta_order(path), list(order))
                self.assertEqual(peer_keys(path), dict(before, Title="A longer new title ☃"))
                self.assertEqual(self.read(path)["TrackArtist"], "A")
                self.assertEqual(audio_md5(path), md5)

    def exiftool_keyed(self, movie_last):
        """aac.m4a with keys in moov/meta as exiftool writes them; its movie atom before or behind
        the media data, so that a growing movie moves the audio or not."""
        path = os.path.join(self.dir, "x.m4a")
        ffmpeg("-i", os.path.join(DATA, "aac.m4a"), "-c", "copy", *([] if movie_last else ["-movflags", "faststart"]),
               "-metadata", "album=Usual album", path)
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-Keys:Title=Ex title", "-Keys:Artist=Ex artist",
                        "-Keys:Comment=Ex comment", path], check=True)
        return path

    def test_metadata_keys_in_the_movie_atom_are_read_kept_and_written_back(self):
        cases = [("TrackTitle", "A title much longer than the one exiftool wrote ☃", "Title"),
                 ("TrackArtist", "X", "Artist"), ("Comment", "", "Comment"), ("AlbumTitle", "New album", None)]
        for movie_last in (False, True):
            for field, value, key in cases:
                with self.subTest(movie_last=movie_last, field=field, value=value):
                    path = self.exiftool_keyed(movie_last)
                    probed, keys = ffprobe_tags(path), exiftool_keys(path)
                    shown = self.read(path)
                    self.assertEqual((shown["TrackTitle"], shown["TrackArtist"], shown["AlbumTitle"]),
                                     (probed["com.apple.quicktime.title"], probed["com.apple.quicktime.artist"],
                                      "Usual album"))
                    md5 = audio_md5(path)
                    self.ok("save", path, "--set", f"{field}={value}")
                    expected_keys = dict(keys)
                    expected_probe = dict(probed)
                    if key and value:
                        expected_keys[key] = value
                        expected_probe["com.apple.quicktime." + key.lower()] = value
                    elif key:
                        del expected_keys[key], expected_probe["com.apple.quicktime." + key.lower()]
                    else:
                        expected_probe["album"] = value
                    self.assertEqual(exiftool_keys(path), expected_keys)
                    self.assertEqual(ffprobe_tags(path), expected_probe)
                    self.assertEqual(MP4(path).tags["\xa9alb"], [expected_probe["album"]])
                    self.assertEqual(meta_order(path, under=(b"moov",)), [b"hdlr", b"keys", b"ilst"])
                    self.assertEqual(self.read(path)[field], value)
                    self.assertEqual(audio_md5(path), md5)

    def test_metadata_keys_in_the_movie_atom_are_removed(self):
        path = self.exiftool_keyed(False)
        md5 = audio_md5(path)
        self.ok("remove", path)
        self.assertEqual(exiftool_keys(path), {})
        self.assertFalse({k for k in ffprobe_tags(path) if k.startswith("com.apple") or k == "album"})
        self.assertEqual(self.read(path)["TrackTitle"], "")
        self.assertEqual(audio_md5(path), md5)

    def test_a_save_keeps_the_order_of_the_items(self):
        rows = [("ffmpeg", lambda p: None),
                ("mutagen", mutagen_mp4(**{"A9ART": ["M1", "M2"], "tmpo": [99], "----_com.apple.iTunes_MOOD": [b"calm"],
                                           "----_org.example_custom": [b"x"], "A9cmt": ["c"]})),
                ("AtomicParsley", atomicparsley("--artist", "P", "--genre", "Jazz", "--rDNSatom", "Lbl", "name=LABEL",
                                                "domain=com.apple.iTunes", "--compilation", "true"))]
        ilst = (b"moov", b"udta", b"meta", b"ilst")
        for writer, make in rows:
            with self.subTest(writer):
                path = os.path.join(self.dir, "o.m4a")
                ffmpeg("-i", os.path.join(DATA, "aac.m4a"), "-c", "copy", "-metadata", "title=T", "-metadata", "artist=A",
                       "-metadata", "comment=C", "-metadata", "date=2001", "-metadata", "track=2/5", path)
                make(path)
                before, items = child_types(path, *ilst), MP4(path).tags
                self.ok("save", path, "--set", "TrackTitle=New")
                # TagLib writes a numbered genre ("gnre") as text, in its place
                self.assertEqual(child_types(path, *ilst), [b"\xa9gen" if t == b"gnre" else t for t in before])
                self.assertEqual({k: v for k, v in MP4(path).tags.items() if k != "\xa9nam"},
                                 {k: v for k, v in items.items() if k != "\xa9nam"})

    def test_the_label_is_read_from_any_freeform_spelling(self):
        rows = [("mutagen LABEL", mutagen_mp4(**{"----_com.apple.iTunes_LABEL": [b"Lbl"]}), "----:com.apple.iTunes:LABEL"),
                ("mutagen Label", mutagen_mp4(**{"----_com.apple.iTunes_Label": [b"Lbl"]}), "----:com.apple.iTunes:Label"),
                ("AtomicParsley", atomicparsley("--rDNSatom", "Lbl", "name=LABEL", "domain=com.apple.iTunes"),
                 "----:com.apple.iTunes:LABEL")]
        for writer, make, key in rows:
            with self.subTest(writer):
                path = self.copy("aac.m4a")
                make(path)
                self.assertEqual(self.read(path)["AlbumLabel"], "Lbl")
                md5 = audio_md5(path)
                self.ok("save", path, "--set", "AlbumLabel=Label Co")
                tags = MP4(path).tags
                self.assertEqual(tags[key], [b"Label Co"])
                self.assertEqual([k for k in tags if k.lower() == key.lower()], [key])
                self.assertEqual(audio_md5(path), md5)

    def test_a_meta_atom_without_version_is_read_and_saved(self):
        rows = [("mutagen", mutagen_mp4(A9nam=["Old"], A9ART=["Art"])),
                ("kid3-cli", kid3("set title Old", "set artist Art"))]
        for writer, make in rows:
            with self.subTest(writer):
                path = self.copy("aac.m4a")
                make(path)
                without_meta_version(path)
                self.assertEqual(mp4_titles(path), ("Old", "Old"))
                shown = self.read(path)
                self.assertEqual((shown["TrackTitle"], shown["TrackArtist"]), ("Old", "Art"))
                md5 = audio_md5(path)
                self.ok("save", path, "--set", "TrackTitle=New")
                self.assertEqual(mp4_titles(path), ("New", "New"))
                self.assertEqual(ffprobe_tags(path)["artist"], "Art")
                self.assertEqual(audio_md5(path), md5)

    def test_a_broken_atom_behind_the_movie_leaves_the_tags_readable(self):
        def cut(path):  # a download cut off: moov in front, mdat short
            atomicparsley("--title", "Old", "--artist", "Art")(path)
            os.truncate(path, os.path.getsize(path) - 500)

        def id3v1(path):  # an ID3 tool appends its block behind moov
            mutagen_mp4(A9nam=["Old"], A9ART=["Art"])(path)
            subprocess.run(["id3v2", "-1", "-t", "v1 title", path], check=True, capture_output=True)

        for writer, make in (("AtomicParsley, cut short", cut), ("mutagen and id3v2 -1", id3v1)):
            with self.subTest(writer):
                path = self.copy("aac.m4a")
                make(path)
                self.assertEqual(str(MP4(path).tags["\xa9nam"][0]), "Old")
                shown = self.read(path)
                self.assertEqual((shown["TrackTitle"], shown["TrackArtist"]), ("Old", "Art"))
                assert_save_refused(self, path, "structure is damaged", "--set", "TrackTitle=x")
