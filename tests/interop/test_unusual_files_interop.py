"""Names that do not lead to an audio file (FIFOs, folders, files named like the program's
temporary ones), `apply` lines no file could take, damaged picture items, the covers folder of
`show --covers` while another program works in it, and what a rewrite keeps of a file's
attributes and owner."""
import json
import os
import shutil
import stat
import subprocess

from mutagen.flac import FLAC
from mutagen.oggvorbis import OggVorbis

from clihelper import CLI, CliTestCase, run
from test_ogg_interop import audio_md5

LONG = "y" * 5000  # a title that makes every format rewrite the file


def comments(path):
    return list(OggVorbis(path).tags)


class SpecialFiles(CliTestCase):
    def test_a_fifo_or_a_folder_in_an_audio_files_place_is_refused_at_once(self):
        kinds = [("fifo", os.mkfifo, "is not a regular file"), ("folder", os.mkdir, "is a folder")]
        commands = [("save", "--set", "TrackTitle=x"), ("remove",), ("show",)]
        for kind, make, message in kinds:
            for ext in ("flac", "ogg", "mp3", "m4a", "wav"):
                path = os.path.join(self.dir, f"{kind}.{ext}")
                make(path)
                for command in commands:
                    if kind == "folder" and command == ("show",):
                        continue  # show lists a folder's audio files
                    with self.subTest(kind, ext=ext, command=command[0]):
                        result = run(command[0], path, *command[1:])  # a hang ends in the helper's timeout
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertIn(message, result.stderr)

    def test_apply_goes_on_after_a_fifo_or_a_folder(self):
        fifo, folder = os.path.join(self.dir, "fifo.flac"), os.path.join(self.dir, "folder.mp3")
        os.mkfifo(fifo)
        os.mkdir(folder)
        flac = self.copy("stereo.flac")
        lines = "".join(json.dumps({"Filename": name, "TrackTitle": "After"}) + "\n" for name in (fifo, folder, flac))
        result = subprocess.run([CLI, "apply"], input=lines, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is not a regular file", result.stderr)
        self.assertIn("is a folder", result.stderr)
        self.assertEqual(FLAC(flac)["title"], ["After"])

    def test_a_cover_that_is_a_fifo_is_refused(self):
        flac = self.copy("stereo.flac")
        fifo = os.path.join(self.dir, "cover.jpg")
        os.mkfifo(fifo)
        result = run("save", flac, "--cover", fifo)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is not a regular file", result.stderr)
        self.assertEqual(FLAC(flac).pictures, [])

    def test_names_like_the_programs_temporary_files_are_left_to_their_owner(self):
        # What a killed save leaves (the prefix and six letters or digits, a regular file) goes;
        # a user's file or a FIFO that merely starts like it stays, and blocks nothing.
        kept = {".x.flac.tagwright-notes.txt": "file", ".x.flac.tagwright-abc": "file",
                ".x.flac.tagwright-abcdefg": "file", ".x.flac.tagwright-Ab3dE9.bak": "file",
                ".x.flac.tagwright-Ab3dE9.flac.txt": "file",
                ".x.flac.tagwright-QwErT5": "fifo", ".x.flac.tagwright-backup": "fifo"}
        for grow in (False, True):
            with self.subTest(grow=grow):
                path = self.copy("stereo.flac", "x.flac")
                for name, kind in kept.items():
                    full = os.path.join(self.dir, name)
                    if kind == "fifo":
                        os.mkfifo(full)
                    else:
                        with open(full, "w") as f:
                            f.write("the user's")
                for left in (".x.flac.tagwright-Zz9Yy8", ".x.flac.tagwright-Xx7Ww6.flac"):  # a killed save's copies
                    with open(os.path.join(self.dir, left), "w") as f:
                        f.write("a killed save's copy")
                title = "Saved" + (LONG if grow else "")
                self.ok("save", path, "--set", f"TrackTitle={title}")
                self.assertEqual(FLAC(path)["title"], [title])
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(["x.flac", *kept]))
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))


class ApplyInput(CliTestCase):
    def test_lines_no_file_could_take_are_refused_with_their_number(self):
        flac = self.copy("stereo.flac")
        with open(flac, "rb") as f:
            before = f.read()
        rows = [({"Filename": flac + "\u0000.mp3", "TrackTitle": "x"}, '"Filename" holds a NUL character'),
                ({"Filename": flac, "TrackNo": 1e300}, '"TrackNo" is out of range'),
                ({"Filename": flac, "BPM": 1e20}, '"BPM" is out of range'),
                ({"Filename": flac, "Released": -1e19}, '"Released" is out of range')]
        lines = "".join(json.dumps(line) + "\n" for line, _ in rows)
        result = subprocess.run([CLI, "apply"], input=lines, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        for number, (_, message) in enumerate(rows, 1):
            self.assertIn(f"line {number}: {message}", result.stderr)
        self.assertNotIn("9223372036854775808", result.stderr)
        with open(flac, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_large_whole_numbers_within_range_are_written(self):
        flac = self.copy("stereo.flac")
        line = json.dumps({"Filename": flac, "TrackNo": 2 ** 53, "BPM": 120.0})
        result = subprocess.run([CLI, "apply"], input=line, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        tags = FLAC(flac)
        self.assertEqual((tags["track"], tags["bpm"]), ([str(2 ** 53)], ["120"]))  # the names the file used


class DamagedPictureItems(CliTestCase):
    def test_a_title_save_keeps_picture_items_that_cannot_be_read_and_a_removal_drops_them(self):
        # Three METADATA_BLOCK_PICTURE items: raw bytes under a lower-case name, text that is not
        # Base64, and a structure whose lengths run past its end.
        for grow in (False, True):
            with self.subTest(grow=grow):
                path = self.copy("picture-garbage.ogg")
                before = [item for item in comments(path) if item[0].upper() != "TITLE"]
                md5 = audio_md5(path)
                self.ok("save", path, "--set", "TrackTitle=New" + (LONG if grow else ""))
                after = comments(path)
                self.assertEqual([item for item in after if item[0].upper() != "TITLE"], before)
                self.assertEqual(sum(key.upper() == "METADATA_BLOCK_PICTURE" for key, _ in after), 3)
                self.assertEqual(audio_md5(path), md5)
                self.ok("remove", path)
                self.assertFalse(any(key.upper() == "METADATA_BLOCK_PICTURE" for key, _ in comments(path)))


class CoversFolder(CliTestCase):
    def test_another_program_in_the_covers_folder_loses_nothing(self):
        # Just before a cover is moved out of the working folder, a file appears under its name
        # and the working folder is swapped for a link to another folder.
        race = os.environ.get("TAGWRIGHT_COVERRACE")
        if not race:
            self.skipTest("the cover race library is not built")
        flac = self.copy("cover.flac")
        covers, victim = os.path.join(self.dir, "covers"), os.path.join(self.dir, "victim")
        os.makedirs(covers)
        os.makedirs(os.path.join(victim, "inner"))
        for name in ("a.txt", "inner/b.txt", "readcover.jpg"):
            with open(os.path.join(victim, name), "w") as f:
                f.write("keep")
        env = dict(os.environ, LD_PRELOAD=race, TW_RACE_VICTIM=victim)
        result = run("show", "--json", "--covers", covers, flac, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("a.txt", "inner/b.txt", "readcover.jpg"):
            with open(os.path.join(victim, name)) as f:
                self.assertEqual(f.read(), "keep", name)
        with open(os.path.join(covers, "cover.jpg"), "rb") as f:
            self.assertEqual(f.read(), b"late")  # the file that came late is not replaced
        with open(os.path.join(covers, "cover (2).jpg"), "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("cover.jpg"))
        self.assertEqual(json.loads(result.stdout)["ImageFn"], os.path.join(covers, "cover (2).jpg"))


class AttributesAndOwners(CliTestCase):
    FIXTURES = ("stereo.flac", "stereo.ogg", "cbr.mp3", "aac.m4a")

    def flags(self, path):
        return subprocess.run(["lsattr", "-d", path], capture_output=True, text=True).stdout.split()[0]

    def test_a_rewrite_keeps_the_nodump_and_noatime_attributes(self):
        for fixture in self.FIXTURES:
            with self.subTest(fixture):
                path = self.copy(fixture)
                if subprocess.run(["chattr", "+d", "+A", path], capture_output=True).returncode != 0:
                    self.skipTest("the file system has no nodump or noatime attribute")
                inode = os.stat(path).st_ino
                self.ok("save", path, "--set", "TrackTitle=Flags" + LONG)
                self.assertNotEqual(os.stat(path).st_ino, inode)  # rewritten, not changed in place
                flags = self.flags(path)
                self.assertIn("d", flags)
                self.assertIn("A", flags)

    def as_user(self, uid, *args):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to play two users")
        home = os.path.join(self.dir, f"home-{uid}")
        os.makedirs(home, exist_ok=True)
        os.chown(home, uid, 4000)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=home, TMPDIR=home)
        return subprocess.run(["setpriv", f"--reuid={uid}", f"--regid={uid}", "--groups=4000", "--", CLI, *args],
                              capture_output=True, text=True, env=env, timeout=60)

    def test_a_group_members_save_keeps_the_group_and_mode_and_roots_keeps_the_owner(self):
        os.chmod(self.dir, 0o755)
        shared = os.path.join(self.dir, "shared")
        os.mkdir(shared)
        os.chown(shared, 4001, 4000)
        os.chmod(shared, 0o775)  # no set-group-ID: the group comes from the save
        rows = [  # who saves, a rewrite or in place, the owner afterwards
            (4002, True, 4002),   # a new file is the writer's: only root may give it away (docs/safety.md)
            (4002, False, 4001),  # in place the file stays the owner's
            (0, True, 4001)]
        for writer, grow, owner in rows:
            with self.subTest(writer=writer, grow=grow):
                path = os.path.join(shared, "song.flac")
                shutil.copyfile(os.path.join(os.environ["TAGWRIGHT_DATA"], "stereo.flac"), path)
                os.chown(path, 4001, 4000)
                os.chmod(path, 0o664)
                title = "Shared" + (LONG if grow else "")
                args = ("save", path, "--set", f"TrackTitle={title}")
                result = self.as_user(writer, *args) if writer else run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                info = os.stat(path)
                self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (owner, 4000, 0o664))
                self.assertEqual(FLAC(path)["title"], [title])
                os.remove(path)
