"""What the editor shows is what the file holds, and a save or removal touches only what it should.

Files are made by the tools that write such items in the wild (mutagen, metaflac, vorbiscomment,
ffmpeg); mutagen is the oracle for what a save kept, a byte check for what a removal left."""
import json

from mutagen.apev2 import APEv2, APENoHeaderError
from mutagen.id3 import ID3, ID3NoHeaderError, TIT2

from clihelper import CliTestCase
from test_ogg_interop import audio_md5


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
