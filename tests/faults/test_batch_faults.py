"""A batch's files are made durable together: a failure or a kill at any durable step of a 5-file
`apply` leaves each file old or new, and the next undo gives every file its old content back."""
import json
import os
import subprocess
import tempfile

from clihelper import CLI, CliTestCase
from faultrun import content, run_cli

TITLE = "Batch title"
# fixture, how a short title is written into it
BATCH = [
    ("cover.flac", "in place"),      # padding
    ("tagged.wv", "in place"),       # APEv2 tag at the end, written over
    ("stereo.ogg", "rewritten"),
    ("aac.m4a", "rewritten"),
    ("tagged-v23.mp3", "in place"),  # ID3v2 padding
]


class EveryStepOfABatch(CliTestCase):
    def cli(self, args, journal, at=None, kind="", count_file=None):
        return run_cli(args, journal, at, kind, count_file, timeout=120)

    def shown(self, paths):
        result = subprocess.run([CLI, "show", "--json", "--audio-md5", *paths], capture_output=True, text=True,
                                timeout=60)
        return {item["Filename"]: item for item in map(json.loads, result.stdout.splitlines()) if "Filename" in item}

    def leftovers(self):
        return [name for name in os.listdir(self.dir) if ".tagwright-" in name]

    def test_fail_or_kill_each_durable_step_of_a_batch(self):
        paths = [self.copy(fixture, "%d-%s" % (i, fixture)) for i, (fixture, _) in enumerate(BATCH)]
        old = {p: content(p) for p in paths}
        before = self.shown(paths)
        lines = os.path.join(self.dir, "lines.json")
        with open(lines, "w") as f:
            f.writelines(json.dumps({"Filename": p, "TrackTitle": TITLE}) + "\n" for p in paths)

        def fresh():
            for p in paths:
                os.remove(p)  # a new inode, as a copy of the fixture has
                with open(p, "wb") as f:
                    f.write(old[p])
            return os.path.join(tempfile.mkdtemp(dir=self.dir), "journal")

        # The batch mixes both kinds of step: the in-place files keep their inode.
        count_file = os.path.join(self.dir, "count")
        journal = fresh()
        inodes = {p: os.stat(p).st_ino for p in paths}
        self.assertEqual(self.cli(["apply", lines], journal, 0, "", count_file).returncode, 0)
        for p, (fixture, how) in zip(paths, BATCH):
            self.assertEqual(os.stat(p).st_ino == inodes[p], how == "in place", fixture)
        steps = int(open(count_file).read())
        self.assertGreater(steps, len(paths))

        for at in range(1, steps + 1):
            for kind in ("ENOSPC", "KILL"):
                with self.subTest(at=at, kind=kind):
                    journal = fresh()
                    result = self.cli(["apply", lines], journal, at, kind)
                    changed = [p for p in paths if content(p) != old[p]]
                    after = self.shown(changed)
                    for p in changed:
                        self.assertIn(p, after, f"{p} is neither old nor readable")
                        self.assertEqual(after[p]["TrackTitle"], TITLE, p)
                        self.assertEqual(after[p]["MD5value"], before[p]["MD5value"], p)
                    if kind == "ENOSPC" and result.returncode != 0:
                        self.assertIn("No space left on device", result.stderr)
                    if kind == "ENOSPC" and result.returncode == 0:
                        self.assertEqual(changed, paths, "a batch that reports success wrote every file")
                    undone = self.cli(["undo"], journal)
                    self.assertNotIn("changed since", undone.stderr)
                    for p in paths:
                        self.assertEqual(content(p), old[p], f"{p} after the undo")
                    self.assertEqual(self.leftovers(), [])
