"""An undo that fails or is killed at any durable step leaves each file old or new, and the
journal usable: the next undo finishes the work."""
import os
import shutil
import tempfile

from clihelper import CliTestCase
from faultrun import content, run_cli

FIXTURES = ["stereo.flac", "stereo.ogg", "with-id3v1.mp3", "stereo.ape"]
TITLE = "Undo " + "u" * 3000  # every format rewrites


class EveryUndoStep(CliTestCase):
    def cli(self, args, journal, at=None, kind="", count_file=None):
        return run_cli(args, journal, at, kind, count_file, timeout=60)

    def test_fail_or_kill_each_durable_step_of_an_undo(self):
        paths = [self.copy(f, "%d%s" % (i, os.path.splitext(f)[1])) for i, f in enumerate(FIXTURES)]
        old = {p: content(p) for p in paths}
        lines = os.path.join(self.dir, "lines.json")
        with open(lines, "w") as f:
            f.writelines('{"Filename": "%s", "TrackTitle": "%s"}\n' % (p, TITLE) for p in paths)
        saved = os.path.join(self.dir, "saved")
        journal = os.path.join(saved, "journal")
        self.assertEqual(self.cli(["apply", lines], journal).returncode, 0)
        new = {p: content(p) for p in paths}

        def reset():
            for p in paths:
                with open(p, "wb") as f:
                    f.write(new[p])
            work = tempfile.mkdtemp(dir=self.dir)
            shutil.copytree(journal, os.path.join(work, "journal"))
            return os.path.join(work, "journal")

        count_file = os.path.join(self.dir, "count")
        self.assertEqual(self.cli(["undo"], reset(), 0, "", count_file).returncode, 0)
        steps = int(open(count_file).read())
        self.assertGreater(steps, len(paths))
        for at in range(1, steps + 1):
            for kind in ("ENOSPC", "KILL"):
                with self.subTest(at=at, kind=kind):
                    work = reset()
                    result = self.cli(["undo"], work, at, kind)
                    for p in paths:
                        self.assertIn(content(p), (old[p], new[p]), f"{p} is neither old nor new")
                    if kind == "ENOSPC" and result.returncode != 0:
                        self.assertIn("No space left on device", result.stderr)
                    again = self.cli(["undo"], work)
                    self.assertNotIn("changed since", again.stderr)
                    for p in paths:
                        self.assertEqual(content(p), old[p], f"{p} after the second undo")
                    self.assertEqual([n for n in os.listdir(self.dir) if ".tagwright-" in n], [])
