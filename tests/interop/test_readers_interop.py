"""Files other programs write in their own ways: read as the peers read them, saved with the audio intact."""
import os
import subprocess
import wave

from clihelper import DATA, CliTestCase, run
from test_ape_interop import ffprobe_tags
from test_ogg_interop import audio_md5


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


def ffprobe_stream(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=sample_rate,channels,duration", "-of", "default=nw=1", path],
                         capture_output=True, text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def seconds(shown):
    """The duration in seconds that "0:01 (1.25 seconds)" shows."""
    return float(shown["Duration"].split("(")[1].split()[0])


class WavFromOtherWriters(CliTestCase):
    def test_a_streamed_wav_is_read_and_saved_with_real_sizes(self):
        path = os.path.join(self.dir, "streamed.wav")
        with open(path, "wb") as out:  # "pipe:" leaves the RIFF and data sizes unset
            subprocess.run(["ffmpeg", "-loglevel", "error", "-i", os.path.join(DATA, "stereo.wav"),
                            "-metadata", "title=T", "-f", "wav", "pipe:"], stdout=out, check=True)
        md5 = audio_md5(path)
        shown, peer = self.read(path), ffprobe_stream(os.path.join(DATA, "stereo.wav"))
        self.assertEqual((shown["SampleRate"], shown["TrackTitle"]), (peer["sample_rate"] + " hz", "T"))
        self.assertAlmostEqual(seconds(shown), float(peer["duration"]), places=2)
        self.ok("save", path, "--set", "TrackTitle=New")
        with wave.open(path) as w:  # refuses a file whose sizes do not hold
            self.assertEqual(w.getframerate(), int(peer["sample_rate"]))
            frames = w.getnframes()
        self.assertEqual(ffprobe_tags(path)["title"], "New")
        self.assertEqual(audio_md5(path), md5)
        self.ok("remove", path)
        with wave.open(path) as w:
            self.assertEqual(w.getnframes(), frames)
        self.assertEqual(audio_md5(path), md5)

    def test_an_rf64_file_is_read_and_a_save_refused_untouched(self):
        path = os.path.join(self.dir, "big.wav")
        ffmpeg("-i", os.path.join(DATA, "stereo.wav"), "-rf64", "always", path)
        shown, peer = self.read(path), ffprobe_stream(path)
        self.assertEqual(shown["SampleRate"], peer["sample_rate"] + " hz")
        self.assertAlmostEqual(seconds(shown), float(peer["duration"]), places=2)
        with open(path, "rb") as f:
            before = f.read()
        for args in (("save", path, "--set", "TrackTitle=x"), ("remove", path)):
            result = run(*args)
            self.assertEqual(result.returncode, 1)
            self.assertIn("RF64 files are read but not written", result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)
