"""Runs tagwright-cli on temporary copies of the fixtures."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

CLI = os.environ["TAGWRIGHT_CLI"]
DATA = os.environ["TAGWRIGHT_DATA"]


def run(*args, env=None):
    return subprocess.run([CLI, *args], capture_output=True, text=True, env=env, timeout=60)


def show(*paths):
    result = run("show", "--json", *paths)
    return result, [json.loads(line) for line in result.stdout.splitlines()]


class CliTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def copy(self, fixture, name=None):
        path = os.path.join(self.dir, name or fixture)
        shutil.copyfile(os.path.join(DATA, fixture), path)
        return path

    def fixture_bytes(self, fixture):
        with open(os.path.join(DATA, fixture), "rb") as f:
            return f.read()

    def ok(self, *args):
        result = run(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def read(self, path):
        result, objects = show(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        return objects[0]
