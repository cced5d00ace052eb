"""What the planted-breach tests of the wall checks share: a small tree written from a table, the
check run over it, and a table of breaches each of which must fail and be named."""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest


class PlantedTree(unittest.TestCase):
    CHECK = None  # the check script, set by each test class

    def make_tree(self, root, **tree):
        raise NotImplementedError

    @staticmethod
    def write_tree(root, files, units):
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        (root / "build").mkdir()
        (root / "build/compile_commands.json").write_text(json.dumps(units))

    def check(self, **tree):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            tree = {key: value.format(root=root) if key.endswith("flags") else value for key, value in tree.items()}
            self.make_tree(root, **tree)
            result = subprocess.run([sys.executable, str(self.CHECK), str(root), str(root / "build")],
                                    capture_output=True, text=True)
            return result.returncode, result.stdout

    def assert_each_fails_and_is_named(self, cases):
        for tree, expected in cases:
            with self.subTest(tree=tree):
                code, output = self.check(**tree)
                self.assertEqual(code, 1)
                self.assertIn(expected, output)
