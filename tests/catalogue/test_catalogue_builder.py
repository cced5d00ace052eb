"""The reference catalogue program builds a catalogue from a music folder tagged by other tools."""
import os
import sqlite3
import subprocess
import tempfile
import unittest

from mutagen.flac import FLAC

SERVER = os.environ["DATASERVER_PROGRAM"]


def ffmpeg(path, **tags):
    metadata = [arg for key, value in tags.items() for arg in ("-metadata", f"{key}={value}")]
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.2", *metadata, path],
                   check=True)


class BuildFromMusicFolder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.music = os.path.join(self.root, "Music")
        two_discs = os.path.join(self.music, "Rock", "Two Discs")
        loose = os.path.join(self.music, "Loose")
        os.makedirs(two_discs)
        os.makedirs(loose)
        ffmpeg(os.path.join(two_discs, "b.flac"), title="Second", artist="A feat. B & C", album="Two Discs",
               track="2/2", disc="1/2", genre="Rock")
        ffmpeg(os.path.join(two_discs, "c.mp3"), title="Third", artist="X, Y & Z", album="Two Discs",
               track="1", disc="2", genre="Pop")
        ffmpeg(os.path.join(two_discs, "a.flac"), title="First", artist="A", album="Two Discs", track="1/2",
               disc="1/2", genre="Rock")
        ffmpeg(os.path.join(loose, "untagged.ogg"))
        with open(os.path.join(loose, "notes.txt"), "w") as f:
            f.write("not audio")
        self.catalogue = os.path.join(self.root, "data", "catalogue.db")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.root, "config"))
        self.out = subprocess.run([SERVER, "--build", self.music, "--database", self.catalogue], env=env,
                                  capture_output=True, text=True, check=True).stdout
        self.db = sqlite3.connect(self.catalogue)

    def tearDown(self):
        self.db.close()
        self.dir.cleanup()

    def rows(self, sql, parameters=()):
        return self.db.execute(sql, parameters).fetchall()

    def test_one_album_per_folder_with_tracks_in_disc_and_index_order(self):
        self.assertIn("albums=2\ntracks=4\n", self.out)
        albums = dict(self.rows("SELECT Title, AlbumID FROM Album"))
        self.assertEqual(set(albums), {"Two Discs", "Loose"})  # the folder's name without an album tag
        tracks = self.rows('SELECT Title, DiscNo, "Index", Genre FROM Track LEFT JOIN Genre '
                           'ON PrimaryGenreID = GenreID WHERE AlbumID = ? ORDER BY DiscNo, Side, "Index"',
                           (albums["Two Discs"],))
        self.assertEqual(tracks, [("First", 1, 1, "Rock"), ("Second", 1, 2, "Rock"), ("Third", 2, 1, "Pop")])
        self.assertEqual(self.rows("SELECT Title FROM Track WHERE AlbumID = ?", (albums["Loose"],)),
                         [("untagged",)])

    def test_files_are_linked_relative_to_the_audio_folder(self):
        links = self.rows("SELECT Folder, Filename FROM AudioFileLink JOIN Track USING (TrackID) ORDER BY Filename")
        self.assertEqual(links, [("Rock/Two Discs", "a.flac"), ("Rock/Two Discs", "b.flac"),
                                 ("Rock/Two Discs", "c.mp3"), ("Loose", "untagged.ogg")])
        for folder, name in links:  # every link leads to the file, and the builder left it alone
            path = os.path.join(self.music, folder, name)
            self.assertTrue(os.path.isfile(path))
        self.assertEqual(FLAC(os.path.join(self.music, "Rock/Two Discs/b.flac"))["title"], ["Second"])

    def test_artists_become_persons_with_roles(self):
        credits = self.rows("SELECT Title, Name, ArtistRole FROM ArtistTrackLink JOIN Track USING (TrackID) "
                            "JOIN ArtistPerson USING (ArtistPersonID) LEFT JOIN ArtistRole ON RoleID = ArtistRoleID "
                            "ORDER BY Position")
        self.assertEqual(credits, [("First", "A", None), ("Second", "A", None), ("Second", "B", "feat."),
                                   ("Second", "C", "feat."), ("Third", "X", None), ("Third", "Y", None),
                                   ("Third", "Z", None)])
        self.assertEqual(self.rows("SELECT COUNT(*) FROM ArtistPerson"), [(6,)])  # A once

    def test_the_settings_name_the_catalogue_and_its_folders(self):
        with open(os.path.join(self.root, "config", "Fnp", "DADuzud.conf")) as f:
            settings = f.read()
        data_folder = os.path.dirname(self.catalogue) + "/"
        for line in (f"DataFolder={data_folder}", f"DefaultFolderAudio={self.music}", "1=catalogue.db"):
            self.assertIn(line, settings)


class BuildThatWouldLoseData(unittest.TestCase):
    """A build that would replace a catalogue with an empty one, or a file that is no catalogue,
    is refused and leaves the file as it was."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.music = os.path.join(self.root, "Music")
        os.makedirs(os.path.join(self.music, "Album"))
        ffmpeg(os.path.join(self.music, "Album", "a.flac"), title="A", album="Album")
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.root, "config"))

    def tearDown(self):
        self.dir.cleanup()

    def build(self, music, database):
        return subprocess.run([SERVER, "--build", music, "--database", database], env=self.env,
                              capture_output=True, text=True, timeout=60)

    def write(self, name, data):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_refused_builds_leave_the_file_as_it_was(self):
        catalogue = os.path.join(self.root, "catalogue.db")
        self.assertEqual(self.build(self.music, catalogue).returncode, 0)
        with open(catalogue, "rb") as f:
            built = f.read()
        other = sqlite3.connect(self.write("other.db", b""))
        other.execute("CREATE TABLE Notes (Text TEXT)")
        other.commit()
        other.close()
        rows = [  # music folder, database, what the message says
            (os.path.join(self.root, "missing"), catalogue, "does not exist"),
            (self.write("music.txt", b"a file"), catalogue, "is not a folder"),
            (self.music, self.write("notes.txt", b"my notes"), "is not a catalogue"),
            (self.music, os.path.join(self.root, "other.db"), "is not a catalogue")]
        for music, database, message in rows:
            with self.subTest(music=music, database=database):
                with open(database, "rb") as f:
                    before = f.read()
                result = self.build(music, database)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                with open(database, "rb") as f:
                    self.assertEqual(f.read(), before)
        with open(catalogue, "rb") as f:
            self.assertEqual(f.read(), built)

    def test_a_catalogue_or_an_empty_file_is_replaced(self):
        for name, data in (("catalogue.db", None), ("empty.db", b"")):
            with self.subTest(name):
                database = os.path.join(self.root, name)
                if data is not None:
                    self.write(name, data)
                else:
                    self.assertEqual(self.build(self.music, database).returncode, 0)
                result = self.build(self.music, database)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("tracks=1\n", result.stdout)


if __name__ == "__main__":
    unittest.main()
