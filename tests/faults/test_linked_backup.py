"""A file with two hard links is saved by writing the new content into it, its old content kept as a
record in the recovery folder until that is done. Each row plays a kill, a full disk or another
program or user at some moment, and checks what the next save, through the other link, finds."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from clihelper import CLI, DATA, CliTestCase

FAULTS = os.environ["TAGWRIGHT_FAULTS"]
MAGIC = b"TWRECv02"  # a complete record begins with it
TITLE = "Linked " + "l" * 12000  # more than the padding ffmpeg leaves: the file is rewritten
NOT_PUT_BACK = "was not put back: another program changed the file since"
PUT_BACK = "its old content was put back first"
NOBODY = 65534
REMOVE_BEFORE = ["stereo.ogg", "aac.m4a", "tagged.wma", "tagged.wav", "tagged.tta", "with-id3v1.mp3", "stereo.flac"]


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def overwrite(path, data):
    """Into the same inode, as another program would."""
    with open(path, "r+b") as f:
        f.write(data)
        f.truncate()


def audio_md5(path):
    result = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


def title_of(path):
    if path.endswith(".wav"):
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                               capture_output=True, text=True, check=True)
        tags = {k.lower(): v for k, v in json.loads(probe.stdout).get("format", {}).get("tags", {}).items()}
        return tags.get("title")
    out = subprocess.run(["/usr/bin/python3", "-c", "import mutagen, sys\n"
                          "f = mutagen.File(sys.argv[1])\n"
                          "for key in ('TIT2', 'title', 'TITLE', '\u00a9nam', 'Title'):\n"
                          "    if f.tags is not None and key in f.tags:\n"
                          "        v = f.tags[key]; v = v.text if hasattr(v, 'text') else v\n"
                          "        print(str(v[0]) if isinstance(v, list) else str(v)); break\n", path],
                         capture_output=True, text=True, check=True)
    return out.stdout.rstrip("\n") or None


class LinkedSave(CliTestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixtures = tempfile.mkdtemp()
        cls.big = os.path.join(cls.fixtures, "big.flac")  # more than one chunk of the overwrite
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "anoisesrc=d=20:c=white:r=44100:a=0.5:seed=7", "-ac", "2", "-c:a", "flac", cls.big], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.fixtures)

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        self.records = os.path.join(self.dir, "recovery")
        os.mkdir(self.records)
        os.chmod(self.records, 0o1777)
        self.files, self.scratch = os.path.join(self.dir, "music"), os.path.join(self.dir, "scratch")
        for folder in (self.files, self.scratch):  # for the other user too
            os.mkdir(folder)
            os.chmod(folder, 0o777)

    def env(self, **extra):
        # The test's own journal: trims that other tests' saves cause would move the steps counted.
        return dict(os.environ, TAGWRIGHT_RECOVERY=self.records, TAGWRIGHT_UNDO=os.path.join(self.dir, "journal"), **extra)

    def cli(self, *args, user=None, **extra):
        command = [CLI, *args]
        if user is not None:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
        return subprocess.run(command, env=self.env(**extra), capture_output=True, text=True, timeout=60)

    def faulty(self, args, at, kind, user=None, count_file=None, **more):
        extra = {"LD_PRELOAD": FAULTS, "TW_FAULT_AT": str(at), "TW_FAULT": kind, **more}
        if count_file:
            extra["TW_FAULT_COUNT"] = count_file
        return self.cli(*args, user=user, **extra)

    def linked(self, source, ext=".flac", mode=0o644):
        first, second = os.path.join(self.files, "a" + ext), os.path.join(self.files, "b" + ext)
        shutil.copyfile(source, first)
        os.chmod(first, mode)
        os.link(first, second)
        return first, second

    def left(self):
        return sorted(os.listdir(self.records))

    def complete_records(self):
        return [n for n in self.left() if contents(os.path.join(self.records, n)).startswith(MAGIC)]

    def save_args(self, path, title=TITLE):
        return ["save", path, "--set", f"TrackTitle={title}", "--keep-cover"]

    def steps(self, args, user=None):
        count_file = os.path.join(self.scratch, "count")
        self.assertEqual(self.faulty(args, 0, "", user, count_file).returncode, 0)
        return int(contents(count_file))

    def kill_until_torn(self, path, user=None, latest=False):
        """Kills the save of `path` at each step until one leaves the file half-written (with
        `latest`, the last such step: the most of the new content written)."""
        original = contents(path)
        args = self.save_args(path)
        steps = self.steps(args, user)
        saved = contents(path)

        def killed_at(at):
            overwrite(path, original)
            for name in self.left():
                os.remove(os.path.join(self.records, name))
            self.faulty(args, at, "KILL", user)
            now = contents(path)
            return now not in (original, saved) and self.complete_records()

        for at in reversed(range(1, steps + 1)) if latest else range(1, steps + 1):
            if killed_at(at):
                return original
        self.fail("no kill left the file half-written")

    def assert_next_save_recovers(self, through, original_md5, user=None):
        result = self.cli(*self.save_args(through, "next"), user=user)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(title_of(through), "next")
        self.assertEqual(audio_md5(through), original_md5)
        return result

    def test_every_kill_of_a_linked_save_is_finished_by_a_save_through_the_other_link(self):
        first, second = self.linked(self.big)
        original = contents(first)
        md5 = audio_md5(first)
        args = self.save_args(first)
        steps = self.steps(args)
        saved = contents(first)
        seen = {"half-written file": 0, "record cut short": 0}
        for at in range(1, steps + 1):
            with self.subTest(at=at):
                overwrite(first, original)
                self.faulty(args, at, "KILL")
                now = contents(first)
                if now not in (original, saved):
                    seen["half-written file"] += 1
                if now == original and self.left() and not self.complete_records():
                    seen["record cut short"] += 1
                self.assert_next_save_recovers(second, md5)
                self.assertEqual(self.left(), [], "the next save leaves no record")
                self.assertEqual(os.stat(first).st_ino, os.stat(second).st_ino)
        self.assertTrue(all(seen.values()), seen)

    def test_a_kill_while_the_old_content_is_put_back_is_finished_by_the_save_after(self):
        first, second = self.linked(self.big)
        md5 = audio_md5(first)
        original = self.kill_until_torn(first, latest=True)  # most to put back
        torn = contents(first)
        records = {name: contents(os.path.join(self.records, name)) for name in self.left()}
        args = self.save_args(second, "next")
        steps = self.steps(args)
        cut_short = 0
        for at in range(1, steps + 1):
            with self.subTest(at=at):
                overwrite(first, torn)
                for name in self.left():
                    os.remove(os.path.join(self.records, name))
                for name, data in records.items():
                    with open(os.path.join(self.records, name), "wb") as f:
                        f.write(data)
                self.faulty(args, at, "KILL")
                now = contents(first)
                cut_short += now not in (torn, original) and set(records) <= set(self.left())
                self.assert_next_save_recovers(second, md5)
                self.assertEqual(self.left(), [])
        self.assertGreater(cut_short, 0, "no kill came while the old content was put back")

    def test_a_file_another_program_changed_since_is_not_put_back(self):
        first, second = self.linked(self.big)
        self.kill_until_torn(first)
        overwrite(first, self.fixture_bytes("stereo.flac"))
        result = self.cli(*self.save_args(second, "next"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(NOT_PUT_BACK, result.stderr)
        self.assertEqual(audio_md5(first), audio_md5(os.path.join(DATA, "stereo.flac")))
        self.assertEqual(self.left(), [])

    def test_another_program_writing_during_the_save_is_noticed(self):
        """Another program writes into the file after each step of a linked save in turn: before
        the overwrite the save writes nothing; during it the save says so and sets the old
        content aside; only what comes after the read-back goes unnoticed."""
        first, second = self.linked(self.big)
        original = contents(first)
        args = self.save_args(first)
        steps = self.steps(args)
        scribble = b"ANOTHER PROGRAM WROTE HERE"
        outcomes = []
        for at in range(1, steps + 1):
            with self.subTest(at=at):
                overwrite(first, original)
                for name in self.left():
                    os.remove(os.path.join(self.records, name))
                result = self.faulty(args, at, "SCRIBBLE", TW_SCRIBBLE=first)
                self.assertTrue(contents(first).startswith(scribble), "the other program's bytes stay")
                if result.returncode == 0:
                    outcomes.append("unnoticed")
                    continue
                if contents(first) == scribble + original[len(scribble):]:
                    outcomes.append("nothing written")  # the identity or the audio check saw it first
                    self.assertEqual(self.left(), [])
                    continue
                outcomes.append("set aside")
                self.assertIn(f'"{first}" was changed by another program while saving', result.stderr)
                [kept] = self.left()
                self.assertTrue(kept.startswith("kept-"))
                self.assertIn(f'its old content is kept in "{os.path.join(self.records, kept)}"', result.stderr)
                self.assertEqual(contents(os.path.join(self.records, kept))[-len(original):], original)
                # The next save neither puts it back nor removes it.
                self.cli(*self.save_args(second, "next"))
                self.assertEqual(self.left(), [kept])
        self.assertIn("set aside", outcomes)
        print(f"\nanother writer after each of {steps} steps: " + ", ".join(f"{o} {outcomes.count(o)}" for o in dict.fromkeys(outcomes)))
        # Each outcome holds for one stretch of steps, in this order.
        order = ["nothing written", "set aside", "unnoticed"]
        self.assertEqual(outcomes, sorted(outcomes, key=order.index), outcomes)

    def test_another_file_that_took_the_name_is_untouched(self):
        first, second = self.linked(self.big)
        md5 = audio_md5(first)
        self.kill_until_torn(first)
        newcomer = os.path.join(self.files, "new.flac")
        shutil.copyfile(os.path.join(DATA, "stereo.flac"), newcomer)
        os.replace(newcomer, first)
        result = self.cli(*self.save_args(first, "newcomer"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(PUT_BACK, result.stderr)
        self.assertEqual(audio_md5(first), audio_md5(os.path.join(DATA, "stereo.flac")))
        self.assertEqual(len(self.complete_records()), 1, "kept for the file it belongs to")
        self.assertIn(PUT_BACK, self.assert_next_save_recovers(second, md5).stderr)
        self.assertEqual(self.left(), [])

    def test_a_record_planted_as_a_link_is_not_followed(self):
        first, second = self.linked(self.big)
        self.kill_until_torn(first)
        [name] = self.left()
        # A genuine record moved away, a link to it in its place: used, it would put the old content back.
        hidden = os.path.join(self.dir, "private")
        os.replace(os.path.join(self.records, name), hidden)
        os.symlink(hidden, os.path.join(self.records, name))
        kept = contents(hidden)
        torn = contents(first)
        result = self.cli(*self.save_args(second, "next"))
        self.assertNotIn(PUT_BACK, result.stderr)
        self.assertEqual(contents(hidden), kept)
        self.assertTrue(os.path.islink(os.path.join(self.records, name)))
        if result.returncode != 0:
            self.assertEqual(contents(first), torn)

    def test_a_record_another_user_made_does_not_block_recovery(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to act as two users")
        for killed_by, next_by in ((NOBODY, None), (None, NOBODY)):
            with self.subTest(killed_by=killed_by, next_by=next_by):
                for name in os.listdir(self.files):
                    os.remove(os.path.join(self.files, name))
                first, second = self.linked(self.big, mode=0o666)
                md5 = audio_md5(first)
                self.kill_until_torn(first, user=killed_by)
                self.assertIn(PUT_BACK, self.assert_next_save_recovers(second, md5, user=next_by).stderr)
                self.assertEqual(self.complete_records(), [])
                # What the sticky folder kept from another user is empty, and goes with its owner's save.
                self.cli(*self.save_args(second, "again"), user=killed_by)
                self.assertEqual(self.left(), [])

    def test_a_record_from_someone_who_may_not_write_the_file_is_not_used(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to act as two users")
        first, second = self.linked(self.big, mode=0o644)
        self.kill_until_torn(first)
        [name] = self.left()
        path = os.path.join(self.records, name)
        os.chown(path, NOBODY, NOBODY)  # as if that user had made it
        result = self.cli(*self.save_args(second, "next"))
        self.assertNotIn(PUT_BACK, result.stderr)
        self.assertEqual(self.left(), [name])

    def test_a_full_disk_while_the_file_is_overwritten_says_so_and_leaves_it_whole(self):
        first, second = self.linked(self.big)
        original = contents(first)
        args = self.save_args(first)
        steps = self.steps(args)
        put_back = 0
        for at in range(1, steps + 1):
            with self.subTest(at=at):
                overwrite(first, original)
                result = self.faulty(args, at, "ENOSPC")
                if result.returncode != 0:
                    self.assertIn("No space left on device", result.stderr)
                    self.assertNotIn("Unknown error", result.stderr)
                    self.assertEqual(contents(second), original)
                    put_back += "the file is as it was" in result.stderr
                else:
                    self.assertEqual(title_of(second), TITLE)
                self.assertEqual(self.left(), [])
        self.assertGreater(put_back, 0, "no failure came while the file was overwritten")

    def test_a_tag_that_fits_in_place_keeps_no_record(self):
        first, second = self.linked(self.big)  # ffmpeg leaves 8 KiB of padding
        original = contents(first)
        result = self.faulty(self.save_args(second, "short"), 1, "KILL")  # the first durable step
        self.assertEqual(result.returncode, -9)
        self.assertEqual((contents(first), self.left()), (original, []))
        self.assertEqual(self.cli(*self.save_args(second, "short")).returncode, 0)
        self.assertEqual((title_of(first), self.left()), ("short", []))

    def test_remove_before_saving_writes_through_both_links(self):
        for fixture in REMOVE_BEFORE:
            with self.subTest(fixture):
                ext = os.path.splitext(fixture)[1]
                first, second = self.linked(os.path.join(DATA, fixture), ext)
                md5 = audio_md5(first)
                inode = os.stat(first).st_ino
                result = self.cli("save", first, "--remove-before", "--set", f"TrackTitle={TITLE}")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(title_of(second), TITLE)
                self.assertEqual(audio_md5(second), md5)
                self.assertEqual((os.stat(second).st_ino, os.stat(second).st_nlink), (inode, 2))
                self.assertEqual(self.left(), [])


if __name__ == "__main__":
    unittest.main()
