"""A folder link on the file's path is repointed at another folder before each file-system call of
a save and of a removal, as a music manager reorganising a library or a synced folder may do while
Tagwright writes. Afterwards exactly one of the two files is the saved one (new tag, same audio)
and the other is byte for byte as it was, or both are as they were and the save failed saying so;
never a success that saved nothing, never one file's tag written into the other."""
import json
import os
import shutil
import subprocess
import tempfile

from clihelper import CLI, DATA, CliTestCase, run

SWAP = os.environ["TAGWRIGHT_LINKSWAP"]
FIXTURES = ["stereo.flac", "stereo.ogg", "with-id3v1.mp3", "tagged.tta", "tagged.wv", "stereo.ape", "stereo.mpc",
            "stereo.aac", "aac.m4a", "tagged.wma", "tagged.wav"]
if os.environ.get("TW_LINKSWAP_FIXTURE"):  # the build runs one test per format
    FIXTURES = [os.environ["TW_LINKSWAP_FIXTURE"]]
CHANGED = "was changed by another program while saving; nothing written"
TITLE = "Swapped"


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def shown(path):
    result = run("show", "--json", "--audio-md5", path)
    return json.loads(result.stdout) if result.returncode == 0 else None


class FolderLinkRepointed(CliTestCase):
    def test_before_every_call_of_a_save_and_a_removal(self):
        for fixture in FIXTURES:
            for operation in ("save", "remove"):
                with self.subTest(fixture, operation=operation):
                    self.every_call(fixture, operation)

    def every_call(self, fixture, operation):
        root = tempfile.mkdtemp(dir=self.dir)
        name = "f" + os.path.splitext(fixture)[1]
        folders = [os.path.join(root, "a"), os.path.join(root, "b")]
        paths = [os.path.join(folder, name) for folder in folders]
        for folder, path in zip(folders, paths):
            os.mkdir(folder)
            shutil.copyfile(os.path.join(DATA, fixture), path)
        # Both are tagged; the other folder's file has another layout: a longer tag.
        for path, title in zip(paths, ("First", "Other " + "o" * 500)):
            self.assertEqual(run("save", path, "--set", f"TrackTitle={title}").returncode, 0)
        originals = [contents(path) for path in paths]
        md5s = [shown(path)["MD5value"] for path in paths]
        link = os.path.join(root, "music")
        target = os.path.join(link, name)
        args = ["save", target, "--set", f"TrackTitle={TITLE}"] if operation == "save" else ["remove", target]

        def swapped(at, count_file=None):
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(folders[0], link)
            for path, original in zip(paths, originals):
                with open(path, "wb") as f:
                    f.write(original)
            env = dict(os.environ, LD_PRELOAD=SWAP, TW_SWAP_LINK=link, TW_SWAP_TO=folders[1], TW_SWAP_AT=str(at))
            if count_file:
                env["TW_SWAP_COUNT"] = count_file
            return subprocess.run([CLI, *args], env=env, capture_output=True, text=True, timeout=60)

        count_file = os.path.join(root, "count")
        self.assertEqual(swapped(0, count_file).returncode, 0)
        calls = int(contents(count_file))
        self.assertGreater(calls, 10)
        for at in range(1, calls + 1):
            result = swapped(at)
            changed = [i for i, path in enumerate(paths) if contents(path) != originals[i]]
            context = f"{fixture} {operation}, link repointed before call {at} of {calls}: {result.stderr}"
            if result.returncode == 0:
                self.assertEqual(len(changed), 1, context)
                after = shown(paths[changed[0]])
                self.assertIsNotNone(after, context)
                self.assertEqual(after["TrackTitle"], TITLE if operation == "save" else "", context)
                self.assertEqual(after["MD5value"], md5s[changed[0]], context)
            else:
                self.assertEqual(changed, [], context)
                self.assertIn(CHANGED, result.stderr, context)
            for folder in folders:
                self.assertEqual(os.listdir(folder), [name], context)  # no temporary file left
