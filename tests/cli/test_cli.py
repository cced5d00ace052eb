"""The command line contract: commands, options, exit status and output."""
import json
import os
import subprocess
import sys

import mutagen
from mutagen.flac import FLAC
from mutagen.id3 import ID3
from mutagen.mp4 import MP4
from mutagen.oggvorbis import OggVorbis

sys.path.insert(0, os.path.dirname(__file__))
from clihelper import CLI, CliTestCase, run, show  # noqa: E402


class Show(CliTestCase):
    def test_json_object_per_file_with_item_names(self):
        path = self.copy("stereo.flac")
        result, objects = show(path)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(len(objects), 1)
        item = objects[0]
        self.assertEqual(item["Filename"], path)
        self.assertEqual(item["TrackTitle"], "Hello")
        self.assertEqual(item["AudioType_num"], 4)
        self.assertEqual(item["BitRate_num"], 1411)
        self.assertIsInstance(item["ReplayGainT"], float)
        self.assertIs(item["NsTagsExist"], True)
        self.assertNotIn("ErrorMsg1", item)

    def test_failure_is_an_object_and_a_line_on_stderr_with_status_1(self):
        good = self.copy("stereo.flac")
        bad = self.copy("no-frame-sync.flac")
        result, objects = show(good, bad)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(objects[1], {"Filename": bad, "ErrorMsg1": "Error reading audiofile",
                                      "ErrorMsg2": "Metadata blocksize is incorrect. The file is corrupt!"})
        self.assertIn("Error reading audiofile: Metadata blocksize is incorrect", result.stderr)

    def test_recursive_walk_reads_audio_files_in_order(self):
        os.makedirs(os.path.join(self.dir, "b", "c"))
        self.copy("stereo.flac", "b/c/z.flac")
        self.copy("stereo.flac", "b/a.FLAC")
        self.copy("cover.jpg", "b/not-audio.jpg")
        result, objects = show("-r", self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([o["Filename"] for o in objects],
                         [os.path.join(self.dir, "b/a.FLAC"), os.path.join(self.dir, "b/c/z.flac")])

    def test_recursive_walk_follows_links_and_skips_what_is_no_audio_file(self):
        outside = os.path.join(self.dir, "outside")
        os.makedirs(outside)
        self.copy("stereo.flac", "outside/linked-folder-track.flac")
        top = os.path.join(self.dir, "top")
        os.makedirs(os.path.join(top, "folder.flac"))
        self.copy("stereo.flac", "top/plain.flac")
        os.symlink(os.path.join(top, "plain.flac"), os.path.join(top, "link-to-file.flac"))
        os.symlink(outside, os.path.join(top, "link-to-folder"))
        os.symlink(top, os.path.join(top, "link-up"))  # walked once
        os.symlink(os.path.join(self.dir, "gone.flac"), os.path.join(top, "dangling.flac"))
        os.mkfifo(os.path.join(top, "pipe.flac"))
        result, objects = show("-r", top)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([o["Filename"] for o in objects],
                         [os.path.join(top, name) for name in
                          ["link-to-file.flac", "link-to-folder/linked-folder-track.flac", "plain.flac"]])

    def test_comment_names_are_matched_in_any_case(self):
        # (name as stored, field that shows it or None for the non-standard list)
        cases = [("TITLE", "TrackTitle"), ("title", "TrackTitle"), ("TiTlE", "TrackTitle"),
                 ("album artist", "AlbumArtist"), ("ALBUMARTIST", "AlbumArtist"), ("year", "Released"),
                 ("replaygain_TRACK_gain", "TrackGain"), ("TrackNumber", "TrackNo"),
                 ("TITLE.", None), ("TITLE_" + "X" * 40, None), ("TITLEX", None)]
        for name, field in cases:
            with self.subTest(name=name):
                path = self.copy("streaminfo-only.flac", "names.flac")
                subprocess.run(["metaflac", f"--set-tag={name}=7", path], check=True)
                item = self.read(path)
                if field:
                    self.assertEqual(item[field], "7")
                    self.assertNotIn(name, item["NsTaglist"])
                else:
                    self.assertIn(f"{name} = 7", item["NsTaglist"])

    def test_a_large_recursive_read_matches_reading_each_file_alone(self):
        # read on several threads: objects, failures and stderr lines keep the files' order
        fixtures = ["cover.flac", "stereo.ogg", "tagged-v24.mp3", "no-frame-sync.flac", "stereo.ape",
                    "stereo.mpc", "aac.m4a", "tagged.wma", "tagged.wav", "tagged.wv", "stereo.tta",
                    "broken-stco.m4a", "adts-cbr.aac"]
        names = [self.copy(fixtures[i % len(fixtures)], "t%03d.%s" % (i, fixtures[i % len(fixtures)].split(".")[-1]))
                 for i in range(300)]
        alone = [show(name)[1][0] for name in names[:len(fixtures)]]
        result, objects = show("-r", self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual([o["Filename"] for o in objects], names)
        for i, item in enumerate(objects):
            self.assertEqual(item, dict(alone[i % len(fixtures)], Filename=names[i]))
        failed = [o["Filename"] for o in objects if "ErrorMsg1" in o]
        self.assertIn(names[3], failed)
        self.assertEqual([line.split(": ")[0] for line in result.stderr.splitlines()], failed)
        text = run("show", "-r", self.dir).stdout.splitlines()
        self.assertEqual([line[len("Filename: "):] for line in text if line.startswith("Filename: ")],
                         [name for name in names if name not in failed])

    def test_show_writes_no_file_unless_covers_are_asked_for(self):
        path = self.copy("cover.flac")
        tmp = os.path.join(self.dir, "tmp")
        os.mkdir(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        result = run("show", path, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(tmp), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["cover.flac", "tmp"])

        covers = os.path.join(self.dir, "covers")
        result = run("show", "--json", "--covers", covers, path, path, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(covers)), ["cover (2).jpg", "cover.jpg"])
        with open(os.path.join(covers, "cover.jpg"), "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("cover.jpg"))

    def test_json_escapes_every_kind_of_text(self):
        path = self.copy("stereo.flac")
        title = 'q"uote \\ back\nline\ttab \x01 ☃ 😀 é'
        self.ok("save", path, "--set", f"TrackTitle={title}")
        self.assertEqual(self.read(path)["TrackTitle"], title)

    def test_an_absurd_replay_gain_still_gives_valid_json(self):
        path = self.copy("streaminfo-only.flac")
        subprocess.run(["metaflac", "--set-tag=REPLAYGAIN_TRACK_GAIN=99999 dB", path], check=True)
        result, objects = show(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(objects[0]["ReplayGainT"], 1)  # no gain a player could apply

    def test_text_output_names_every_field(self):
        result = self.ok("show", self.copy("stereo.flac"))
        self.assertIn("TrackTitle: Hello\n", result.stdout)
        self.assertIn("Comment: a=b=c\n", result.stdout)


class Save(CliTestCase):
    def test_set_fields_keep_the_rest(self):
        path = self.copy("stereo.flac")
        self.ok("save", path, "--set", "TrackTitle=New = title", "--set", "Genre=Tone")
        item = self.read(path)
        self.assertEqual(item["TrackTitle"], "New = title")
        self.assertEqual(item["Genre"], "Tone")
        self.assertEqual(item["TrackArtist"], "Me")
        self.assertEqual(item["NsTaglist"], "FOO = bar")  # kept unless asked

    def test_what_an_option_would_drop_is_said_and_a_dry_run_writes_nothing(self):
        path = self.copy("stereo.flac")
        before = open(path, "rb").read()
        result = self.ok("save", path, "--set", "TrackTitle=x", "--no-preserve", "--dry-run")
        self.assertIn(f"{path}: Saving will remove: 1 non-standard item (FOO)\n", result.stderr)
        self.assertEqual(result.stdout, f'{path}:\n  TrackTitle: "Hello" -> "x"\n')
        self.assertEqual(open(path, "rb").read(), before)
        quiet = self.ok("save", path, "--set", "TrackTitle=x", "--dry-run")  # the defaults drop nothing
        self.assertEqual(quiet.stderr, "")
        self.ok("save", path, "--set", "TrackTitle=x", "--no-preserve")
        self.assertEqual(self.read(path)["NsTaglist"], "")

    def test_contradicting_options_are_usage_errors(self):
        path = self.copy("stereo.flac")
        cover = os.path.join(os.environ["TAGWRIGHT_DATA"], "cover.png")
        for options in (["--preserve", "--no-preserve"], ["--id3v23", "--id3v24"], ["--keep-cover", "--no-cover"],
                        ["--cover", cover, "--keep-cover"], ["--no-cover", "--cover", cover]):
            with self.subTest(options=options):
                self.assertEqual(run("save", path, *options).returncode, 2)

    def test_cover_options(self):
        cases = [([], "JPG"), (["--keep-cover"], "JPG"), (["--no-cover"], ""),
                 (["--cover", os.path.join(os.environ["TAGWRIGHT_DATA"], "cover.png")], "PNG")]
        for options, image_type in cases:
            with self.subTest(options=options):
                path = self.copy("cover.flac")
                self.ok("save", path, *options)
                self.assertEqual(self.read(path)["ImageType"], image_type)

    def test_preserve_and_remove_before(self):
        path = self.copy("stereo.flac")
        self.ok("save", path, "--preserve")
        self.assertEqual(self.read(path)["NsTaglist"], "FOO = bar")
        result = self.ok("save", path, "--remove-before", "--set", "TrackTitle=Only")
        self.assertIn("Saving will remove: 1 non-standard item (FOO)", result.stderr)
        item = self.read(path)
        self.assertEqual(item["TrackTitle"], "Only")
        self.assertEqual(item["TrackArtist"], "Me")  # read before the removal, written again

    def test_failed_save_says_why_with_status_1(self):
        path = self.copy("cover.flac")
        result = run("save", path, "--cover", os.path.join(self.dir, "missing.jpg"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("Error saving the tags: Writing picture - Cannot open", result.stderr)


    def test_keep_mtime_keeps_the_modification_time_and_is_off_by_default(self):
        path = self.copy("stereo.flac")
        os.utime(path, ns=(1_000_000_000_000_000_000, 1_000_000_000_123_456_789))
        self.ok("save", path, "--set", "TrackTitle=kept", "--keep-mtime")
        self.assertEqual(os.stat(path).st_mtime_ns // 1000, 1_000_000_000_123_456)
        self.ok("save", path, "--set", "TrackTitle=new")
        self.assertNotEqual(os.stat(path).st_mtime_ns // 1000, 1_000_000_000_123_456)

    def test_a_read_only_file_is_refused(self):
        path = self.copy("stereo.flac")
        os.chmod(path, 0o444)
        result = run("save", path, "--set", "TrackTitle=x")
        self.assertEqual(result.returncode, 1)
        self.assertIn("is read-only", result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("stereo.flac"))


class Apply(CliTestCase):
    def apply(self, lines, *args):
        return subprocess.run([CLI, "apply", *args], input="".join(json.dumps(o) + "\n" for o in lines),
                              capture_output=True, text=True, timeout=60)

    def test_show_lines_edited_by_a_script_change_several_files(self):
        flac, ogg = self.copy("cover.flac"), self.copy("stereo.ogg")
        shown = {o["Filename"]: o for o in show(flac, ogg)[1]}
        for path, title in ((flac, "Blue in Green"), (ogg, "So What")):
            shown[path]["TrackTitle"] = title
            shown[path]["Genre"] = "Jazz"
        result = self.apply(shown.values())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(FLAC(flac)["title"], ["Blue in Green"])
        self.assertEqual(OggVorbis(ogg)["genre"], ["Jazz"])
        self.assertEqual(len(FLAC(flac).pictures), 1)  # the cover stays unless --no-cover says otherwise

    def test_a_dry_run_prints_old_and_new_and_writes_nothing(self):
        flac = self.copy("cover.flac")
        before = self.fixture_bytes("cover.flac")
        result = self.apply([{"Filename": flac, "TrackTitle": "New \"title\"", "Genre": self.read(flac)["Genre"]}],
                            "--dry-run")
        self.assertEqual(result.returncode, 0, result.stderr)
        old = self.read(flac)["TrackTitle"]
        self.assertEqual(result.stdout, f'{flac}:\n  TrackTitle: "{old}" -> "New \\"title\\""\n')
        with open(flac, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_bad_lines_are_reported_by_number_and_the_others_still_run(self):
        flac = self.copy("stereo.flac")
        lines = "not json\n" + json.dumps({"TrackTitle": "no file"}) + "\n" + \
            json.dumps({"Filename": flac, "Titel": "typo"}) + "\n" + json.dumps({"Filename": flac, "BPM": [1]}) + \
            "\n\n" + json.dumps({"Filename": flac, "TrackTitle": "Good", "TrackNo": 7}) + "\n"
        result = subprocess.run([CLI, "apply"], input=lines, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        for number in (1, 2, 3, 4):
            self.assertIn(f"line {number}: ", result.stderr)
        self.assertNotIn("line 6", result.stderr)
        self.assertEqual(FLAC(flac)["title"], ["Good"])
        self.assertEqual(self.read(flac)["TrackNo"], "7")

    def test_input_that_cannot_be_read_ends_the_run_with_its_reason(self):
        # A folder as standard input: every read fails, and the run once went on reading forever.
        folder = os.open(self.dir, os.O_RDONLY)
        try:
            result = subprocess.run([CLI, "apply"], stdin=folder, capture_output=True, text=True, timeout=60)
        finally:
            os.close(folder)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "tagwright-cli: line 1: cannot read the rest of the lines: Is a directory\n")

    def test_a_file_that_fails_fails_the_run_and_a_line_without_changes_writes_nothing(self):
        flac, missing = self.copy("stereo.flac"), os.path.join(self.dir, "missing.flac")
        lines_file = os.path.join(self.dir, "lines.json")
        with open(lines_file, "w") as f:
            f.write(json.dumps({"Filename": missing, "TrackTitle": "x"}) + "\n")
            f.write(json.dumps(self.read(flac)) + "\n")
        mtime = os.stat(flac).st_mtime_ns
        result = run("apply", lines_file)
        self.assertEqual(result.returncode, 1)
        self.assertIn(missing, result.stderr)
        self.assertEqual(os.stat(flac).st_mtime_ns, mtime)


    def test_many_lines_report_in_their_order_and_a_file_named_again_takes_the_last_title(self):
        # Enough files for the run to be shared among threads; one file named again through a
        # symbolic and a hard link, between lines that fail.
        files = [self.copy(fixture, f"{i}-{fixture}") for i, fixture in
                 enumerate(["cover.flac", "stereo.ogg", "tagged-v23.mp3", "tagged.wv", "aac.m4a"] * 8)]
        again = files[0]
        symlink, hardlink = os.path.join(self.dir, "sym.flac"), os.path.join(self.dir, "hard.flac")
        os.symlink(again, symlink)
        os.link(again, hardlink)
        missing = os.path.join(self.dir, "missing.flac")
        lines = [json.dumps({"Filename": f, "TrackTitle": f"title {i}"}) for i, f in enumerate(files)]
        lines[7:7] = [json.dumps({"Filename": symlink, "TrackTitle": "second"}), "not json"]
        lines[20:20] = [json.dumps({"Filename": missing, "TrackTitle": "x"})]
        lines.append(json.dumps({"Filename": hardlink, "TrackTitle": "third"}))
        lines.append(json.dumps({"Filename": files[3], "Bogus": "1"}))
        for dry in (True, False):
            with self.subTest(dry_run=dry):
                result = subprocess.run([CLI, "apply", *(["--dry-run"] if dry else [])], input="\n".join(lines) + "\n",
                                        capture_output=True, text=True, timeout=120)
                self.assertEqual(result.returncode, 1)
                errors = [line.split(":")[0] if line.startswith("/") else line.split(":")[1] for line in
                          result.stderr.splitlines()]
                self.assertEqual(errors, [" line 9", missing, f" line {len(lines)}"])
                if dry:
                    named = [line[:-1].split(":")[0] for line in result.stdout.splitlines() if not line.startswith(" ")]
                    self.assertEqual(named, [json.loads(line)["Filename"] for line in lines
                                             if line.startswith("{") and "Bogus" not in line and missing not in line])
        self.assertEqual(FLAC(again)["title"], ["third"])
        for i, f in enumerate(files[1:], 1):
            self.assertEqual(self.read(f)["TrackTitle"], f"title {i}", f)


class DoubleDash(CliTestCase):
    def test_names_starting_with_a_dash_after_double_dash(self):
        os.chdir(self.dir)
        self.copy("stereo.flac", "-odd.flac")
        self.ok("save", "--set", "TrackTitle=dash", "--", "-odd.flac")
        result, objects = show("--json", "--", "-odd.flac")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(objects[0]["TrackTitle"], "dash")
        self.ok("remove", "--", "-odd.flac")
        self.assertEqual(run("show", "-odd.flac").returncode, 2)  # an option without "--"


class Remove(CliTestCase):
    def test_removes_every_file_and_reports_failures(self):
        a, b = self.copy("stereo.flac", "a.flac"), self.copy("cover.flac", "b.flac")
        self.ok("remove", a, b)
        self.assertEqual(self.read(a)["TrackTitle"], "")
        self.assertEqual(self.read(b)["ImageType"], "")
        result = run("remove", a, os.path.join(self.dir, "x.txt"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("Error removing tag: Not a supported audiofile", result.stderr)


class Usage(CliTestCase):
    def test_usage_errors_exit_2(self):
        path = self.copy("stereo.flac")
        for args in ([], ["frobnicate"], ["show"], ["show", "--bogus", path], ["save"],
                     ["save", path, "--set", "Bogus=1"], ["save", path, "--set", "AudioType=x"],
                     ["save", path, "--set", "NoEquals"], ["save", path, "--cover", "x.tif"],
                     ["save", path, "--keep-cover", "--no-cover"], ["save", path, path], ["remove"],
                     ["apply", "--bogus"], ["apply", "a.json", "b.json"], ["apply", "--keep-cover", "--no-cover"],
                     ["apply", os.path.join(self.dir, "no-such-lines.json")]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage:", result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("stereo.flac"))

    def test_help(self):
        result = subprocess.run([os.environ["TAGWRIGHT_CLI"], "--help"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        self.assertIn("tagwright-cli show", result.stdout)


# One fixture per container family with items besides the fields the batch commands write.
BATCH_FIXTURES = ("cover.flac", "stereo.ogg", "tagged-v23.mp3", "tagged-alac.m4a")


def peer_tags(path):
    """Title, artist and track number as mutagen reads them; the track as "n" or "n/total"."""
    audio = mutagen.File(path)
    if isinstance(audio.tags, ID3):
        text = lambda frame: str(audio.tags[frame]) if frame in audio.tags else ""  # noqa: E731
        return text("TIT2"), text("TPE1"), text("TRCK")
    if isinstance(audio, MP4):
        number, total = audio.tags.get("trkn", [(0, 0)])[0]
        first = lambda key: audio.tags.get(key, [""])[0]  # noqa: E731
        return first("\xa9nam"), first("\xa9ART"), f"{number}/{total}" if total else str(number)
    first = lambda *keys: next((audio.tags[k][0] for k in keys if k in audio.tags), "")  # noqa: E731
    return first("title"), first("artist"), first("tracknumber", "track")


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def other_items(path):
    """What the batch commands must keep: covers and items beside the fields they write."""
    audio = mutagen.File(path)
    ext = os.path.splitext(path)[1]
    if ext == ".flac":
        return [p.data for p in audio.pictures], audio["foo"], audio["album"]
    if ext == ".ogg":
        return audio["encoder"], audio["album"]
    if ext == ".mp3":
        return [f.data for f in audio.tags.getall("APIC")], str(audio.tags["TCOM"]), str(audio.tags["TALB"])
    return [bytes(c) for c in audio.tags["covr"]], audio.tags["disk"], audio.tags["labl"]


class FromName(CliTestCase):
    PATTERN = "%track% - %artist% - %title%"

    def test_fields_from_names_on_four_formats_keep_every_other_item(self):
        paths = [self.copy(f, "03 - The Band - Song - Part 2" + os.path.splitext(f)[1]) for f in BATCH_FIXTURES]
        before = {p: other_items(p) for p in paths}
        self.ok("fromname", "--format", self.PATTERN, *paths)
        for path in paths:
            with self.subTest(path=os.path.basename(path)):
                title, artist, track = peer_tags(path)
                self.assertEqual((title, artist), ("Song - Part 2", "The Band"))
                self.assertIn(track, ("03", "3", "3/12"))
                self.assertEqual(self.read(path)["TrackNo"].split("/")[0], "03" if not path.endswith(".m4a") else "3")
                self.assertEqual(other_items(path), before[path])

    def test_an_unmatched_name_is_reported_and_left_alone_while_the_others_are_written(self):
        good = self.copy("stereo.flac", "07 - Me - New.flac")
        bad = self.copy("stereo.ogg", "no separators here.ogg")
        result = run("fromname", "--format", self.PATTERN, bad, good)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"{bad}: the name does not match the pattern\n")
        with open(bad, "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("stereo.ogg"))
        self.assertEqual(FLAC(good)["title"], ["New"])

    def test_a_dry_run_prints_the_changes_and_writes_nothing(self):
        path = self.copy("stereo.flac", "7 - Me - New [1999].flac")
        result = self.ok("fromname", "--dry-run", "--format", "%track% - %artist% - %title% [%year%]", path)
        self.assertEqual(result.stdout, f'{path}:\n  TrackTitle: "Hello" -> "New"\n')
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("stereo.flac"))
        self.assertEqual(self.ok("fromname", "--dry-run", "--format", "%ignore% - %artist% - %ignore%", path).stdout,
                         f"{path}: no change\n")

    def test_folders_in_the_pattern_and_write_options(self):
        os.makedirs(os.path.join(self.dir, "Miles", "Kind of Blue"))
        path = self.copy("stereo.flac", "Miles/Kind of Blue/02 Freddie.flac")
        result = self.ok("fromname", "--no-preserve", "--format", "%artist%/%album%/%track% %title%",
                         os.path.join(self.dir, "Miles", "Kind of Blue"))
        self.assertIn("Saving will remove: 1 non-standard item (FOO)", result.stderr)
        audio = FLAC(path)
        self.assertEqual((audio["artist"], audio["album"], audio["title"]), (["Miles"], ["Kind of Blue"], ["Freddie"]))
        self.assertNotIn("foo", audio)


class Rename(CliTestCase):
    def tagged(self, fixture, name, title, track):
        path = self.copy(fixture, name)
        self.ok("save", path, "--set", f"TrackTitle={title}", "--set", f"TrackNo={track}")
        return path

    def test_names_from_tags_on_four_formats_and_a_folder(self):
        album = os.path.join(self.dir, "album")
        os.mkdir(album)
        names = {}
        for number, fixture in enumerate(BATCH_FIXTURES, 1):
            ext = os.path.splitext(fixture)[1]
            path = self.tagged(fixture, f"album/x{number}{ext}", f"Take {number}: a/b?", f"{number}/4")
            names[f"0{number} - Take {number}_ a_b_{ext}"] = (peer_tags(path), other_items(path))
        self.copy("cover.jpg", "album/cover.jpg")
        self.ok("rename", "--format", "%track% - %title%", album)
        self.assertEqual(sorted(os.listdir(album)), sorted([*names, "cover.jpg"]))
        for name, (tags, others) in names.items():
            with self.subTest(name=name):
                path = os.path.join(album, name)
                self.assertEqual(peer_tags(path), tags)
                self.assertEqual(other_items(path), others)

    def test_a_slash_makes_folders_and_a_dry_run_renames_nothing(self):
        path = self.tagged("stereo.flac", "a.flac", "Intro", "1")
        target = os.path.join(self.dir, "Me", "Tones", "01 Intro.flac")
        pattern = "%artist%/%album%/%track% %title%"
        result = self.ok("rename", "--dry-run", "--format", pattern, path)
        self.assertEqual(result.stdout, f"{path} -> {target}\n")
        self.assertEqual(os.listdir(self.dir), ["a.flac"])
        self.ok("rename", "--format", pattern, path)
        self.assertFalse(os.path.exists(path))
        self.assertEqual(FLAC(target)["title"], ["Intro"])
        self.assertEqual(self.ok("rename", "--dry-run", "--format", "%track% %title%", target).stdout,
                         f"{target}: no change\n")

    def test_collisions_and_taken_names_are_refused_without_damage(self):
        a = self.tagged("stereo.flac", "a.flac", "Same", "1")
        b = self.tagged("stereo.flac", "b.flac", "Same", "1")
        c = self.tagged("stereo.flac", "c.flac", "Taken", "2")
        d = self.tagged("stereo.flac", "d.flac", "Free", "3")
        taken = self.copy("cover.jpg", "Taken.flac")
        contents = {p: file_bytes(p) for p in (a, b, c, taken)}
        result = run("rename", "--format", "%title%", a, b, c, d)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{a}: another file would get the same name\n", result.stderr)
        self.assertIn(f"{b}: another file would get the same name\n", result.stderr)
        self.assertIn(f'{c}: "{taken}" exists already\n', result.stderr)
        for path, content in contents.items():
            self.assertEqual(file_bytes(path), content)
        self.assertEqual(sorted(os.listdir(self.dir)), ["Free.flac", "Taken.flac", "a.flac", "b.flac", "c.flac"])

    def test_a_file_whose_tags_hold_none_of_the_fields_keeps_its_name(self):
        untagged = self.tagged("stereo.flac", "untagged.flac", "", "")
        tagged = self.tagged("stereo.flac", "tagged.flac", "", "5")
        result = run("rename", "--format", "%track% - %title%", untagged, tagged)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{untagged}: the tags hold none of the pattern's fields\n", result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["05 - .flac", "untagged.flac"])

    def test_a_name_that_is_not_utf8_is_renamed_by_its_bytes(self):
        path = self.tagged("stereo.flac", "x.flac", "Caf\u00e9", "1")
        latin1 = os.path.join(self.dir.encode(), b"caf\xe9.flac")
        os.rename(path, latin1)
        result = subprocess.run([CLI, "rename", "--format", "%title%", latin1], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir.encode())), ["Caf\u00e9.flac".encode()])

    def test_a_file_that_cannot_be_read_fails_the_run(self):
        good = self.tagged("stereo.flac", "a.flac", "Good", "1")
        bad = self.copy("no-frame-sync.flac")
        result = run("rename", "--format", "%title%", bad, good)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Error reading audiofile", result.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "Good.flac")))


class Number(CliTestCase):
    def test_numbers_in_the_order_given_with_the_total_on_four_formats(self):
        paths = [self.copy(f, f"{letter}{os.path.splitext(f)[1]}") for letter, f in zip("dcba", BATCH_FIXTURES)]
        before = {p: other_items(p) for p in paths}
        self.ok("number", "--total", *paths)
        for number, path in enumerate(paths, 1):
            with self.subTest(path=os.path.basename(path)):
                self.assertEqual(peer_tags(path)[2], f"{number}/4")
                self.assertEqual(other_items(path), before[path])

    def test_start_per_folder_folders_by_name_and_a_dry_run(self):
        for name in ("one/b.flac", "one/a.flac", "two/z.ogg"):
            os.makedirs(os.path.dirname(os.path.join(self.dir, name)), exist_ok=True)
            self.copy("stereo.flac" if name.endswith(".flac") else "stereo.ogg", name)
        one, two = os.path.join(self.dir, "one"), os.path.join(self.dir, "two")
        dry = self.ok("number", "--dry-run", "--start", "7", "--per-folder", two, one)
        self.assertEqual(dry.stdout, f"{two}/z.ogg: no change\n"
                                     f'{one}/a.flac: no change\n{one}/b.flac:\n  TrackNo: "7" -> "8"\n')
        self.assertEqual(FLAC(os.path.join(one, "b.flac"))["track"], ["7"])
        self.ok("number", "--per-folder", "--total", two, one)
        self.assertEqual(peer_tags(os.path.join(two, "z.ogg"))[2], "1/1")
        self.assertEqual([peer_tags(os.path.join(one, n))[2] for n in ("a.flac", "b.flac")], ["1/2", "2/2"])

    def test_a_file_that_fails_fails_the_run_and_the_others_are_numbered(self):
        good, missing = self.copy("stereo.flac"), os.path.join(self.dir, "missing.flac")
        result = run("number", missing, good)
        self.assertEqual(result.returncode, 1)
        self.assertIn(missing, result.stderr)
        self.assertEqual(peer_tags(good)[2], "2")


class BatchOrder(CliTestCase):
    """fromname and number share apply's work on several threads: what each file's work prints
    comes in the order given, and a file named again (through a symbolic and a hard link) is
    saved after what came before, so the last item naming it wins."""

    def test_many_files_report_in_their_order_and_the_last_item_naming_a_file_wins(self):
        files = [self.copy(f, "%02d - Band - title %d%s" % (i, i, os.path.splitext(f)[1]))
                 for i, f in enumerate(["stereo.flac", "stereo.ogg", "tagged-v23.mp3", "aac.m4a"] * 8)]
        symlink, hardlink = os.path.join(self.dir, "90 - Band - second.flac"), os.path.join(self.dir, "91 - Band - third.flac")
        os.symlink(files[0], symlink)
        os.link(files[0], hardlink)
        missing = os.path.join(self.dir, "92 - Band - gone.flac")
        unmatched = self.copy("stereo.flac", "no match.flac")
        given = files[:5] + [symlink, missing] + files[5:20] + [unmatched] + files[20:] + [hardlink]
        for command, args, last in [("fromname", ["--format", "%track% - %artist% - %title%"], "third"),
                                    ("number", [], str(len(given)))]:
            with self.subTest(command=command):
                result = run(command, *args, *given)
                self.assertEqual(result.returncode, 1)
                failed = [line.split(":")[0] for line in result.stderr.splitlines()]
                self.assertEqual(failed, [missing, unmatched] if command == "fromname" else [missing])
                if command == "fromname":
                    self.assertEqual(FLAC(files[0])["title"], [last])
                    self.assertEqual([peer_tags(f)[0] for f in files[1:]], ["title %d" % i for i in range(1, len(files))])
                else:
                    self.assertEqual(peer_tags(files[0])[2], last)
                    numbers = [given.index(f) + 1 for f in files[1:]]
                    self.assertEqual([int(peer_tags(f)[2].split("/")[0]) for f in files[1:]], numbers)
                dry = run(command, "--dry-run", *args, *given)
                named = [line.split(":")[0] for line in dry.stdout.splitlines() if not line.startswith(" ")]
                self.assertEqual(named, [f for f in given if f not in (missing, unmatched)] if command == "fromname"
                                 else [f for f in given if f != missing])


class FoldersWithoutAudio(CliTestCase):
    def test_a_folder_without_audio_files_is_named_and_nothing_is_written(self):
        albums, empty = os.path.join(self.dir, "albums"), os.path.join(self.dir, "empty")
        os.makedirs(os.path.join(albums, "one"))
        os.makedirs(empty)
        track = self.copy("stereo.flac", "albums/one/a.flac")
        passed = f'tagwright-cli: no audio files in "{albums}" (the folders in it are not entered)\n'
        for args, said in ((["show", albums], passed), (["number", albums], passed),
                           (["fromname", "--format", "%title%", albums], passed),
                           (["rename", "--format", "%title%", albums], passed), (["check", albums], passed),
                           (["show", "-r", empty], f'tagwright-cli: no audio files in "{empty}"\n')):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual((result.stdout, result.stderr), ("", said))
        with open(track, "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("stereo.flac"))


class BatchUsage(CliTestCase):
    def test_usage_errors_exit_2_and_write_nothing(self):
        path = self.copy("stereo.flac", "01 - x.flac")
        for args in (["fromname", path], ["fromname", "--format"], ["fromname", "--format", "%titel%", path],
                     ["fromname", "--format", "%ignore% - x", path], ["fromname", "--format", "%title%"],
                     ["fromname", "--format", "%title%", "--keep-cover", "--no-cover", path],
                     ["rename", path], ["rename", "--format", "", path], ["rename", "--format", "%title%", "--ansi", path],
                     ["number"], ["number", "--start", "x", path], ["number", "--start", "-1", path],
                     ["number", "--format", "%title%", path], ["number", "--bogus", path]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage:", result.stderr)
        self.assertEqual(os.listdir(self.dir), ["01 - x.flac"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.fixture_bytes("stereo.flac"))

    def test_help_names_the_batch_commands(self):
        usage = self.ok("--help").stdout
        for command in ("fromname --format PATTERN", "rename --format PATTERN", "number [--start N]"):
            self.assertIn(command, usage)
