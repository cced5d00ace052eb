"""Undo: every save, removal and rename taken back byte for byte, from the journal on disk."""
import hashlib
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile

import mutagen

sys.path.insert(0, os.path.dirname(__file__))
from clihelper import CLI, DATA, CliTestCase  # noqa: E402

# One fixture per format; each takes every kind of save below.
FORMATS = ["stereo.flac", "tagged-v23.mp3", "stereo.ogg", "stereo.ape", "tagged.wv", "stereo.mpc",
           "stereo.aac", "tagged.tta", "aac.m4a", "tagged.wma", "tagged.wav"]
COVER = os.path.join(DATA, "cover.jpg")
LONG = "x" * 9000  # outgrows any padding: the file is rewritten
# A chain of operations on one file; undone newest first, each undo gives the bytes before it.
CHAIN = [
    ("short title", ["save", "{f}", "--set", "TrackTitle=T"]),
    ("growing comment", ["save", "{f}", "--set", "Comment=" + LONG]),
    ("shrinking comment", ["save", "{f}", "--set", "Comment=short"]),
    ("remove before write", ["save", "{f}", "--remove-before", "--set", "TrackArtist=Someone"]),
    ("cover added", ["save", "{f}", "--cover", COVER]),
    ("cover removed", ["save", "{f}", "--no-cover"]),
    ("tag removal", ["remove", "{f}"]),
]


def content(path):
    with open(path, "rb") as f:
        return f.read()


class UndoTestCase(CliTestCase):
    def setUp(self):
        super().setUp()
        self.journal = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.journal)
        self.env = dict(os.environ, TAGWRIGHT_UNDO=os.path.join(self.journal, "undo"))

    def cli(self, *args, env=None):
        return subprocess.run([CLI, *args], capture_output=True, text=True, env=env or self.env, timeout=120)

    def must(self, *args):
        result = self.cli(*args)
        self.assertEqual(result.returncode, 0, f"{args[:2]}: {result.stderr}")
        return result

    def install_entry(self, stored, moved):
        """The stored entry (tests/data/journal-v*) as the journal's first, each of its files
        through moved(name, data, folder) -> (name, data), and its files as the entry left them."""
        entry = os.path.join(self.journal, "undo", "0000000001")
        os.makedirs(entry)
        folder = os.fsencode(self.dir)
        for name in os.listdir(os.path.join(stored, "entry")):
            name, data = moved(name, content(os.path.join(stored, "entry", name)), folder)
            with open(os.path.join(entry, name), "wb") as f:
                f.write(data)
        for name in OLD_FILES:
            shutil.copyfile(os.path.join(stored, "after", name + ".after"), os.path.join(self.dir, name))

    def undo_gives_the_three_files_back(self):
        self.assertIn("TrackTitle of 3 files", self.must("undo", "--list").stdout)
        self.must("undo")
        for name, fixture in OLD_FILES.items():
            self.assertEqual(content(os.path.join(self.dir, name)), self.fixture_bytes(fixture), name)
        self.assertEqual(self.must("undo", "--list").stdout, "")


class UndoChain(UndoTestCase):
    def test_every_kind_of_save_undone_byte_for_byte_in_every_format(self):
        for fixture in FORMATS:
            with self.subTest(fixture=fixture):
                path = self.copy(fixture)
                before = [content(path)]
                for _, args in CHAIN:
                    self.must(*[a.format(f=path) for a in args])
                    before.append(content(path))
                for name, _ in reversed(CHAIN):
                    before.pop()
                    self.must("undo")
                    self.assertEqual(content(path), before[-1], f"{fixture}: undo of {name}")
                self.assertEqual(self.cli("undo").returncode, 1, "nothing left to undo")


class UndoRules(UndoTestCase):
    def test_list_shows_newest_first_with_what_changed(self):
        a, b = self.copy("stereo.flac", "a.flac"), self.copy("stereo.flac", "b.flac")
        self.must("save", a, "--set", "Genre=Jazz")
        with open(os.path.join(self.dir, "lines.json"), "w") as f:
            f.write('{"Filename": "%s", "TrackTitle": "x", "TrackArtist": "y"}\n' % a)
            f.write('{"Filename": "%s", "TrackTitle": "x"}\n' % b)
        self.must("apply", os.path.join(self.dir, "lines.json"))
        lines = self.must("undo", "--list").stdout.splitlines()
        self.assertEqual(len(lines), 2)
        self.assertRegex(lines[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d  (TrackTitle, TrackArtist|TrackArtist, TrackTitle) of 2 files$")
        self.assertRegex(lines[1], r"  Genre of 1 file$")

    def test_dry_run_writes_nothing_and_keeps_the_entry(self):
        path = self.copy("stereo.flac")
        self.must("save", path, "--set", "Comment=" + LONG)
        saved = content(path)
        result = self.must("undo", "--dry-run")
        self.assertIn(path, result.stdout)
        self.assertEqual(content(path), saved)
        self.assertEqual(len(self.must("undo", "--list").stdout.splitlines()), 1)

    def test_a_file_changed_since_is_refused_and_the_others_restored(self):
        paths = [self.copy(f, "%d-%s" % (i, f)) for i, f in enumerate(["stereo.flac", "stereo.ogg", "tagged-v23.mp3"])]
        originals = [content(p) for p in paths]
        with open(os.path.join(self.dir, "lines.json"), "w") as f:
            for p in paths:
                f.write('{"Filename": "%s", "Genre": "Polka"}\n' % p)
        self.must("apply", os.path.join(self.dir, "lines.json"))
        other = mutagen.File(paths[1])
        other["title"] = "changed by another program"
        other.save()
        changed = content(paths[1])
        result = self.cli("undo")
        self.assertEqual(result.returncode, 1)
        self.assertIn('"%s" was changed since; not undone' % paths[1], result.stderr)
        self.assertEqual(content(paths[0]), originals[0])
        self.assertEqual(content(paths[1]), changed)
        self.assertEqual(content(paths[2]), originals[2])

    def test_undo_n_takes_back_the_n_newest(self):
        path = self.copy("stereo.flac")
        original = content(path)
        for genre in ("A", "B", "C"):
            self.must("save", path, "--set", "Genre=" + genre)
        self.must("undo", "3")
        self.assertEqual(content(path), original)

    def test_the_options_bound_the_journal_oldest_dropped_first(self):
        config = os.path.join(self.journal, "config")
        os.makedirs(os.path.join(config, "Corvid"))
        with open(os.path.join(config, "Corvid", "Common.conf"), "w") as f:
            f.write("[Undo]\nOperations=2\nMegabytes=500\n")
        self.env["XDG_CONFIG_HOME"] = config
        path = self.copy("stereo.flac")
        for genre in ("A", "B", "C"):
            self.must("save", path, "--set", "Genre=" + genre)
        self.assertEqual(len(self.must("undo", "--list").stdout.splitlines()), 2)
        self.must("undo", "2")
        self.assertEqual(self.cli("show", "--json", path).stdout.count('"Genre":"A"') +
                         self.cli("show", "--json", path).stdout.count('"Genre": "A"'), 1)

    def test_a_batch_counts_its_own_size_once_it_knows_it(self):
        """A batch trims the journal while it runs, when its own entry is still empty: the bound
        in megabytes must still hold with that entry's size once it has ended."""
        config = os.path.join(self.journal, "config")
        os.makedirs(os.path.join(config, "Corvid"))
        with open(os.path.join(config, "Corvid", "Common.conf"), "w") as f:
            f.write("[Undo]\nOperations=100\nMegabytes=1\n")
        self.env["XDG_CONFIG_HOME"] = config
        # Covers of 900 KB that JPEG readers take: replacing one keeps its old bytes in the entry.
        with open(COVER, "rb") as source:
            image = source.read()
        path = self.copy("stereo.flac")
        for fill in range(2):
            large = os.path.join(self.dir, "large%d.jpg" % fill)
            with open(large, "wb") as out:
                out.write(image[:-2] + bytes([fill]) * 900_000 + image[-2:])
            self.must("save", path, "--cover", large)
        lines = os.path.join(self.dir, "lines")
        with open(lines, "w") as f:
            f.write(json.dumps({"Filename": path, "TrackTitle": "x"}) + "\n")
        self.must("apply", "--no-cover", lines)
        # The last two entries hold 900 KB each: only the batch's fits.
        self.assertEqual(len(self.must("undo", "--list").stdout.splitlines()), 1)

    def test_a_finished_entry_notes_its_size_for_the_bound(self):
        """A trim takes an entry's size from the note the entry got when it finished, and counts
        its files where the note is missing (an earlier version's entry) or no number."""
        for note, kept in [(None, 3), ("", 3), ("x12", 3), ("-5", 3), ("999999999999", 2)]:
            with self.subTest(note=note):
                shutil.rmtree(os.path.join(self.journal, "undo"), ignore_errors=True)
                path = self.copy("stereo.flac")
                for genre in ("A", "B"):
                    self.must("save", path, "--set", "Genre=" + genre)
                undo = os.path.join(self.journal, "undo")
                oldest = os.path.join(undo, sorted(n for n in os.listdir(undo) if n.isdigit())[0])
                size = os.path.join(oldest, "size")
                self.assertGreater(int(content(size)), 0)
                if note is None:
                    os.remove(size)
                else:
                    with open(size, "w") as f:
                        f.write(note)
                self.must("save", path, "--set", "Genre=C")
                self.assertEqual(len(self.must("undo", "--list").stdout.splitlines()), kept)

    def test_nothing_written_leaves_no_entry(self):
        path = self.copy("stereo.flac")
        self.must("save", path, "--dry-run", "--set", "Genre=X")
        self.cli("save", os.path.join(self.dir, "missing.flac"), "--set", "Genre=X")
        self.assertEqual(self.must("undo", "--list").stdout, "")


class UndoBatch(UndoTestCase):
    """fromname, rename and number, then three undos: the names and every byte back."""

    def test_fromname_rename_number_undone_in_four_formats(self):
        names = {}
        for i, fixture in enumerate(["stereo.flac", "tagged-v23.mp3", "stereo.ogg", "aac.m4a"]):
            ext = os.path.splitext(fixture)[1]
            path = self.copy(fixture, "0%d - Artist%d - Title%d%s" % (i + 1, i, i, ext))
            names[path] = content(path)
        self.must("fromname", "--format", "%track% - %artist% - %title%", self.dir)
        self.must("rename", "--format", "%artist%/%title%", self.dir)
        renamed = sorted(os.path.join(r, f) for r, _, fs in os.walk(self.dir) for f in fs)
        self.assertEqual(len(renamed), 4)
        self.must("number", "--start", "5", *renamed)
        for _ in range(3):
            self.must("undo")
        now = sorted(os.path.join(r, f) for r, _, fs in os.walk(self.dir) for f in fs)
        self.assertEqual(now, sorted(names))
        for path, original in names.items():
            self.assertEqual(content(path), original, path)

    def test_an_apply_of_many_groups_under_a_low_descriptor_limit_is_undone(self):
        # 256 descriptors: groups must be small enough that two of them, three descriptors a
        # rewritten file, fit, one committing while the next fills. A file named again is still
        # held by its group when its next save opens it.
        fixtures = ["stereo.ogg", "aac.m4a", "stereo.flac"]
        names = [self.copy(fixtures[i % 3], "t%03d.%s" % (i, fixtures[i % 3].split(".")[1])) for i in range(300)]
        originals = {path: content(path) for path in names}
        lines = []
        for i, path in enumerate(names):
            lines.append({"Filename": path, "TrackTitle": "New %d" % i})
            if i == 250:
                lines.append({"Filename": names[i - 1], "Comment": "again"})

        def low_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (256, 256))
        result = subprocess.run([CLI, "apply"], input="\n".join(map(json.dumps, lines)), capture_output=True,
                                text=True, env=self.env, preexec_fn=low_limit, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        for i, path in enumerate(names):
            tags = mutagen.File(path, easy=True)
            self.assertEqual(tags["title"], ["New %d" % i], path)
            self.assertEqual(tags.get("comment", [None])[0] == "again", i == 249, path)
        self.must("undo")
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(os.path.basename(p) for p in names))
        for path, original in originals.items():
            self.assertEqual(content(path), original, path)

    def test_a_rename_whose_old_name_is_taken_is_refused(self):
        path = self.copy("stereo.flac", "01 - A - B.flac")
        self.must("rename", "--format", "%title%", path)
        shutil.copyfile(os.path.join(DATA, "stereo.ogg"), path)
        result = self.cli("undo")
        self.assertEqual(result.returncode, 1)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "Hello.flac")))


class UndoWideStepNumbers(UndoTestCase):
    """An entry of more than 9,999 steps: undo takes a batch's records newest first by their
    numbers, wherever they lie in the records file."""

    MARK = 80  # the step's number (4 bytes, little-endian), then what its done file would hold
    # "TWRF", the step's number, the record's length, a check of them: rewritten as the first 8
    # bytes of their SHA-256, as earlier builds checked frames (still read; Python has no XXH3).
    FRAME = 24

    def renumber(self, entry, numbers):
        records = bytearray(content(os.path.join(entry, "records")))
        at = 0
        while at < len(records):
            step = int.from_bytes(records[at + 4:at + 8], "little")
            records[at + 4:at + 8] = numbers.get(step, step).to_bytes(4, "little")
            records[at + 16:at + 24] = hashlib.sha256(bytes(records[at:at + 16])).digest()[:8]
            at += self.FRAME + int.from_bytes(records[at + 8:at + 16], "little")
        with open(os.path.join(entry, "records"), "wb") as f:
            f.write(records)
        for name in os.listdir(entry):
            if name.startswith("marks-"):
                marks = bytearray(content(os.path.join(entry, name)))
                for at in range(0, len(marks), self.MARK):
                    step = int.from_bytes(marks[at:at + 4], "little")
                    marks[at:at + 4] = numbers.get(step, step).to_bytes(4, "little")
                with open(os.path.join(entry, name), "wb") as f:
                    f.write(marks)

    def test_steps_past_four_digits_are_undone_in_order(self):
        for fixture in ["stereo.flac", "stereo.ogg"]:  # written in place, rewritten
            for numbers in [{1: 9999, 2: 10000}, {1: 99999, 2: 100000}, {1: 10000, 2: 10001}, {1: 7, 2: 3}]:
                with self.subTest(fixture=fixture, numbers=numbers):
                    path = self.copy(fixture)
                    original = content(path)
                    lines = os.path.join(self.dir, "lines.json")
                    with open(lines, "w") as f:  # the same file twice: two steps, the second over the first
                        f.write('{"Filename": "%s", "TrackTitle": "%s"}\n' % (path, "first" * 900))
                        f.write('{"Filename": "%s", "TrackTitle": "second"}\n' % path)
                    self.must("apply", lines)
                    self.assertEqual(mutagen.File(path)["title"], ["second"])
                    undo = os.path.join(self.journal, "undo")
                    entry = os.path.join(undo, sorted(n for n in os.listdir(undo) if n.isdigit())[-1])
                    self.assertEqual(sorted(n for n in os.listdir(entry) if "rec" in n), ["records"])
                    self.renumber(entry, numbers)
                    result = self.cli("undo")
                    if numbers[1] < numbers[2]:
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(content(path), original)
                    else:  # the first save taken for the newer: its undo meets the second's content
                        self.assertIn("was changed since; not undone", result.stderr)


OLD_ENTRY = os.path.join(DATA, "journal-v1")
OLD_FOLDER = b"/tmp/twjv1"
OLD_FILES = {"a.flac": "stereo.flac", "b.ogg": "stereo.ogg", "c.mp3": "tagged-v23.mp3"}


def relocated_record(record, folder, old_folder=OLD_FOLDER):
    """The record with its file's name moved from old_folder into folder: the name, then the
    checksum (SHA-256 of all before it) made again."""
    at = 8 + 4
    length = int.from_bytes(record[at:at + 4], "little")
    name = record[at + 4:at + 4 + length]
    assert name.startswith(old_folder + b"/"), name
    name = folder + name[len(old_folder):]
    body = record[:at] + len(name).to_bytes(4, "little") + name + record[at + 4 + length:-32]
    return body + hashlib.sha256(body).digest()


class UndoOldLayout(UndoTestCase):
    """An entry written in the journal's first layout (a record file per step, tests/data/journal-v1)
    is undone byte for byte, also with its step numbers past four digits: undo takes the steps
    newest first by number (by name, "s9999" would come before "s10000")."""

    MARK = 80  # the step's number (4 bytes, little-endian), then what its done file would hold

    def install(self, numbers):
        def moved(name, data, folder):
            if name.endswith(".rec"):
                step = int(name[1:-4])
                return "s%04d.rec" % numbers.get(step, step), relocated_record(data, folder)
            if name.startswith("marks-"):
                marks = bytearray(data)
                for at in range(0, len(marks), self.MARK):
                    step = int.from_bytes(marks[at:at + 4], "little")
                    marks[at:at + 4] = numbers.get(step, step).to_bytes(4, "little")
                return name, bytes(marks)
            return name, data.replace(OLD_FOLDER, folder) if name == "complete" else data
        self.install_entry(OLD_ENTRY, moved)

    def test_an_entry_of_the_first_layout_is_undone(self):
        # c.mp3's two saves are steps 2 and 4; the second must be undone first.
        for numbers in [{}, {2: 9999, 4: 10000}, {2: 99999, 4: 100000}, {2: 10000, 4: 10001}]:
            with self.subTest(numbers=numbers):
                shutil.rmtree(os.path.join(self.journal, "undo"), ignore_errors=True)
                self.install(numbers)
                self.undo_gives_the_three_files_back()


BATCH_ENTRY = os.path.join(DATA, "journal-v2")
BATCH_FOLDER = b"/tmp/twjv2"


def relocated_records(records, folder):
    """A batch's records file with each record moved into folder, behind a frame of its new length
    checked as that build checked it (the first 8 bytes of the SHA-256 of the frame's first 16)."""
    out, at = b"", 0
    while at < len(records):
        assert records[at:at + 4] == b"TWRF", at
        step = records[at + 4:at + 8]
        length = int.from_bytes(records[at + 8:at + 16], "little")
        record = relocated_record(records[at + 24:at + 24 + length], folder, BATCH_FOLDER)
        head = b"TWRF" + step + len(record).to_bytes(8, "little")
        out += head + hashlib.sha256(head).digest()[:8] + record
        at += 24 + length
    return out


class UndoBatchOfAnEarlierBuild(UndoTestCase):
    """A batch entry as the build before the XXH3 journal wrote it (tests/data/journal-v2: its
    records in one file, frames, records and content hashed with SHA-256) is undone byte for byte."""

    def test_a_batch_entry_hashed_with_sha256_is_undone(self):
        def moved(name, data, folder):
            if name == "records":
                return name, relocated_records(data, folder)
            return name, data.replace(BATCH_FOLDER, folder) if name == "complete" else data
        self.install_entry(BATCH_ENTRY, moved)
        self.undo_gives_the_three_files_back()
