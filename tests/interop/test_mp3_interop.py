"""MP3 both ways: mutagen, ffprobe, eyeD3, id3v2 and ffmpeg against tagwright-cli."""
import os
import subprocess

from mutagen.apev2 import APEv2, APENoHeaderError
from mutagen.id3 import ID3, TIT2, TPE1, TXXX, APIC, COMM, Encoding

from clihelper import DATA, CliTestCase
from test_ogg_interop import audio_md5
from test_ape_interop import ffprobe_tags

# Field -> the frame mutagen shows it under (after its own upgrade of 2.3 dates to TDRC).
FRAMES = {"TrackTitle": "TIT2", "TrackArtist": "TPE1", "AlbumTitle": "TALB", "AlbumArtist": "TPE2",
          "AlbumLabel": "TPUB", "Genre": "TCON", "Composer": "TCOM", "Lyricist": "TEXT", "Conductor": "TPE3",
          "OriginalArtist": "TOPE", "SubTitles": "TIT3", "DiscNo": "TPOS", "TrackNo": "TRCK", "BPM": "TBPM",
          "AlbumSort": "TSOA", "ArtistSort": "TSOP", "TitleSort": "TSOT", "AlbumArtistSort": "TSO2",
          "ComposerSort": "TSOC", "Compilation": "TCMP"}


def value(field, latin1):
    special = {"DiscNo": "1/2", "TrackNo": "4/9", "BPM": "120", "Compilation": "1"}
    return special.get(field, f"{field} é" if latin1 else f"{field} ☃ é")


class TagwrightWritesPeersRead(CliTestCase):
    def test_both_versions_both_encodings(self):
        for options in ([], ["--id3v24"], ["--ansi"], ["--id3v24", "--ansi"]):
            with self.subTest(options=options):
                latin1 = "--ansi" in options
                path = self.copy("cbr.mp3")
                md5 = audio_md5(path)
                sets = [arg for field in FRAMES for arg in ("--set", f"{field}={value(field, latin1)}")]
                self.ok("save", path, *options, *sets, "--set", "Released=2010-05-12", "--set", "Comment=the comment",
                        "--set", "Lyrics=line one\nline two", "--set", "Orchestra=Orch",
                        "--cover", os.path.join(DATA, "cover.jpg"))
                tag = ID3(path)
                self.assertEqual(tag.version[1], 4 if "--id3v24" in options else 3)
                for field, frame in FRAMES.items():
                    self.assertEqual(tag[frame].text, [value(field, latin1)], frame)
                self.assertEqual(str(tag["TDRC"].text[0]), "2010-05-12")
                self.assertEqual(tag["COMM:TrackNotes:eng"].text, ["the comment"])
                self.assertEqual(tag["USLT:TrackLyrics:eng"].text, "line one\nline two")
                self.assertEqual(tag["TXXX:Orchestra"].text, ["Orch"])
                picture = tag["APIC:CoverImage"]
                self.assertEqual((picture.type, picture.mime, picture.data), (3, "image/jpeg", self.fixture_bytes("cover.jpg")))
                probed = ffprobe_tags(path)
                self.assertEqual(probed["title"], value("TrackTitle", latin1))
                self.assertEqual(probed["date"], "2010-05-12")
                self.assertEqual(audio_md5(path), md5)


    def test_a_long_file_keeps_its_generous_padding_and_is_written_in_place(self):
        path = os.path.join(self.dir, "long.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=400", "-b:a", "256k",
                        "-metadata", "title=Short", path], check=True)  # about 12.8 MB
        tag = ID3(path)
        tag.save(path, padding=lambda info: 100 * 1024)  # as mutagen and taggers built on it leave
        size, inode, md5 = os.path.getsize(path), os.stat(path).st_ino, audio_md5(path)
        self.ok("save", path, "--set", "TrackTitle=A title much longer than the one before", "--keep-cover")
        self.assertEqual(ID3(path)["TIT2"].text, ["A title much longer than the one before"])
        self.assertEqual((os.path.getsize(path), os.stat(path).st_ino), (size, inode))  # the same file, one write
        self.assertEqual(audio_md5(path), md5)


    def test_remove_before_on_id3v2_with_apev2_and_id3v1_at_the_end(self):
        # An ID3v2.3 tag in front; at the end an ID3v1 block and an APEv2 tag, in either order: an
        # APEv2 tag added after the ID3v1 block, or an ID3v1 block added after the APEv2 tag.
        for ape_first in (False, True):
            with self.subTest(ape_first=ape_first):
                path = self.copy("cbr.mp3", f"three-tags-{ape_first}.mp3")
                md5 = audio_md5(path)
                subprocess.run(["id3v2", "-2", "-t", "Old title", "-a", "Old artist", path], check=True)
                steps = [lambda: self.add_ape(path), lambda: subprocess.run(["id3v2", "-1", "-t", "Old title", path], check=True)]
                for step in steps if ape_first else reversed(steps):
                    step()
                self.assertEqual(ID3(path).version[:2], (2, 3))
                self.ok("save", path, "--set", "TrackTitle=New title", "--remove-before")
                tag = ID3(path)
                self.assertEqual(tag["TIT2"].text, ["New title"])
                self.assertEqual(tag["TPE1"].text, ["Old artist"])  # shown, so written again
                with self.assertRaises(APENoHeaderError):
                    APEv2(path)
                with open(path, "rb") as f:
                    self.assertNotIn(b"Old title", f.read())
                self.assertEqual(audio_md5(path), md5)
                self.assertEqual(os.listdir(self.dir), [os.path.basename(path)])
                os.remove(path)

    @staticmethod
    def add_ape(path):
        tag = APEv2()
        tag["Title"] = "Old APE title"
        tag["Comment"] = "Old APE comment"
        tag.save(path)


class PeersWriteTagwrightReads(CliTestCase):
    def test_mutagen_eyed3_id3v2_and_ffmpeg(self):
        mutagen_file = self.copy("cbr.mp3", "mutagen.mp3")
        tag = ID3()
        tag.add(TIT2(encoding=Encoding.UTF16, text="Mutagen ☃"))
        tag.add(TPE1(encoding=Encoding.LATIN1, text="Latin"))
        tag.add(TXXX(encoding=Encoding.UTF8, desc="replaygain_album_gain", text="-1.00 dB"))
        tag.add(COMM(encoding=Encoding.UTF16, lang="eng", desc="", text="mutagen comment"))
        tag.add(APIC(encoding=Encoding.UTF16, mime="image/png", type=3, desc="", data=self.fixture_bytes("cover.png")))
        tag.save(mutagen_file, v2_version=3)
        item = self.read(mutagen_file)
        self.assertEqual((item["TrackTitle"], item["TrackArtist"], item["AlbumGain"], item["Comment"], item["ImageType"]),
                         ("Mutagen ☃", "Latin", "-1.00 dB", "mutagen comment", "PNG"))

        eyed3_file = self.copy("cbr.mp3", "eyed3.mp3")
        subprocess.run(["eyeD3", "--quiet", "--to-v2.4", "-t", "From eyeD3", "-a", "Eye", "-n", "5", "-Y", "2001",
                        eyed3_file], check=True, capture_output=True)
        item = self.read(eyed3_file)
        self.assertEqual((item["TrackTitle"], item["TrackArtist"], item["TrackNo"], item["Released"]),
                         ("From eyeD3", "Eye", "05", "2001"))

        id3v2_file = self.copy("cbr.mp3", "id3v2.mp3")
        subprocess.run(["id3v2", "--id3v2-only", "-t", "From id3v2", "-y", "1998", "-T", "3", id3v2_file], check=True)
        item = self.read(id3v2_file)
        self.assertEqual((item["TrackTitle"], item["Released"], item["TrackNo"]), ("From id3v2", "1998", "3"))

        ffmpeg_file = os.path.join(self.dir, "ffmpeg.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", os.path.join(DATA, "cbr.mp3"), "-c", "copy",
                        "-metadata", "title=From ffmpeg", "-metadata", "date=2005", "-id3v2_version", "3",
                        ffmpeg_file], check=True)
        item = self.read(ffmpeg_file)
        self.assertEqual((item["TrackTitle"], item["Released"]), ("From ffmpeg", "2005"))
        md5 = audio_md5(ffmpeg_file)
        self.ok("save", ffmpeg_file, "--set", "Genre=Tone", "--id3v24")
        self.assertEqual(audio_md5(ffmpeg_file), md5)
        self.assertEqual(ID3(ffmpeg_file)["TCON"].text, ["Tone"])
