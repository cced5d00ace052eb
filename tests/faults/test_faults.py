"""A save or a removal that fails or is killed at any durable step leaves the old file or the new
one, with the audio intact, and no temporary file once the next save has run."""
import atexit
import json
import os
import shutil
import subprocess
import tempfile

from clihelper import CLI, DATA, CliTestCase, run

FAULTS = os.environ["TAGWRIGHT_FAULTS"]
FIXTURES = ["stereo.flac", "stereo.ogg", "with-id3v1.mp3", "tagged.tta", "tagged.wv", "stereo.ape", "stereo.mpc",
            "stereo.aac", "aac.m4a", "tagged.wma", "tagged.wav"]
TITLE = "Fault " + "z" * 3000  # long enough that every format rewrites
# A journal of these runs' own: one shared with other tests would be trimmed by their saves too,
# and the steps a run counts would then not be the steps the next run takes.
JOURNAL = tempfile.mkdtemp()
atexit.register(shutil.rmtree, JOURNAL, True)


def operation_args(operation, path):
    return ["save", path, "--set", f"TrackTitle={TITLE}", "--keep-cover"] if operation == "save" else ["remove", path]


def faulty(args, at, kind, count_file=None):
    env = dict(os.environ, LD_PRELOAD=FAULTS, TW_FAULT_AT=str(at), TW_FAULT=kind, TAGWRIGHT_UNDO=JOURNAL)
    if count_file:
        env["TW_FAULT_COUNT"] = count_file
    return subprocess.run([CLI, *args], env=env, capture_output=True, text=True, timeout=60)


class EveryStep(CliTestCase):
    def shown(self, path):
        result = run("show", "--json", "--audio-md5", path)
        return json.loads(result.stdout) if result.returncode == 0 else None

    def leftovers(self):
        return [name for name in os.listdir(self.dir) if ".tagwright-" in name]

    def test_fail_or_kill_each_durable_step(self):
        for fixture in FIXTURES:
            for operation in ("save", "remove"):
                path = self.copy(fixture, "f" + os.path.splitext(fixture)[1])
                original = open(path, "rb").read()
                before = self.shown(path)
                count_file = os.path.join(tempfile.mkdtemp(dir=self.dir), "count")
                self.assertEqual(faulty(operation_args(operation, path), 0, "", count_file).returncode, 0)
                steps = int(open(count_file).read())
                self.assertGreater(steps, 0, fixture)
                for at in range(1, steps + 1):
                    for kind in ("ENOSPC", "KILL"):
                        with self.subTest(fixture, operation=operation, at=at, kind=kind):
                            with open(path, "wb") as f:
                                f.write(original)
                            result = faulty(operation_args(operation, path), at, kind)
                            now = open(path, "rb").read()
                            if now != original:
                                after = self.shown(path)
                                self.assertIsNotNone(after, "neither the old file nor a readable new one")
                                self.assertEqual(after["MD5value"], before["MD5value"])
                                self.assertEqual(after["TrackTitle"], TITLE if operation == "save" else "")
                            if kind == "ENOSPC":
                                if result.returncode != 0:
                                    self.assertIn("No space left on device", result.stderr)
                                self.assertEqual(self.leftovers(), [])
                            else:  # the next save takes away what the killed one left
                                self.ok("save", path, "--set", "TrackTitle=next")
                                self.assertEqual(self.leftovers(), [])
                os.remove(path)
