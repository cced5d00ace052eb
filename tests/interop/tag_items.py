"""Every tag item of a file but the title, as mutagen (ffprobe for WAV) sees it; the ID3v1 block
apart. Run as a program, prints them as JSON for the window tests."""
import hashlib
import json
import subprocess
import sys

import mutagen
from mutagen._vorbis import VComment
from mutagen.apev2 import APEv2, BINARY
from mutagen.asf import ASF
from mutagen.flac import FLAC
from mutagen.id3 import ID3, ID3NoHeaderError
from mutagen.mp4 import MP4Cover

TITLE_KEYS = {"TIT2", "TITLE", "©nam"}


def norm(value):
    if isinstance(value, bytes):
        return "sha1:" + hashlib.sha1(value).hexdigest()
    if isinstance(value, list):
        return [norm(v) for v in value]
    return str(value)


def id3v1_block(path):
    with open(path, "rb") as f:
        f.seek(-128, 2)
        block = f.read(128)
    if block[:3] != b"TAG":
        return None
    text = lambda b: b.split(b"\0")[0].decode("latin-1").rstrip(" ")
    v11 = block[125] == 0
    return {"artist": text(block[33:63]), "album": text(block[63:93]), "year": text(block[93:97]),
            "comment": text(block[97:125] if v11 else block[97:127]), "track": block[126] if v11 else None,
            "genre": block[127]}


def items(path):
    """{key: sorted values} of every item but the title, and the ID3v1 block."""
    found = {}
    if path.endswith(".wav"):
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                               capture_output=True, text=True, check=True)
        tags = json.loads(probe.stdout).get("format", {}).get("tags", {})
        return {k.upper(): v for k, v in tags.items() if k.upper() not in ("TITLE", "INAM")}
    f = mutagen.File(path)
    tags = f.tags if f is not None else None
    if isinstance(tags, ID3) or path.endswith((".mp3", ".tta")):
        try:
            tags = ID3(path, load_v1=False)  # the ID3v1 block is compared on its own
        except ID3NoHeaderError:
            tags = None
    if isinstance(tags, ID3):
        for frame in tags.values():
            names = [part.name for part in frame._framespec if part.name != "encoding"]  # mutagen's frame layout
            fields = [(name, norm(getattr(frame, name, None))) for name in names]
            found.setdefault(frame.HashKey, []).append(repr(fields))
    elif isinstance(tags, VComment):
        for key, value in tags:
            found.setdefault(key, []).append(value)
    elif isinstance(tags, APEv2):
        for key, value in tags.items():
            found[key] = (value.kind, norm(bytes(value.value) if value.kind == BINARY else value.value))
    elif tags is not None:
        for key, values in tags.items():
            values = values if isinstance(values, list) else [values]
            found[str(key)] = [norm(bytes(v) if isinstance(v, (bytes, MP4Cover)) else getattr(v, "value", v))
                               for v in values]
            if isinstance(f, ASF):
                # ASF keeps one value of a name in one header object and the others in another,
                # whose order in the header the writer chooses: the values have no order.
                found[str(key)].sort()
    if isinstance(f, FLAC):
        found["<pictures>"] = [(p.type, p.mime, p.desc, norm(p.data)) for p in f.pictures]
    found = {k: v for k, v in found.items() if k not in TITLE_KEYS and k.upper() != "TITLE"}
    block = id3v1_block(path)
    if block:
        found["<id3v1>"] = block
    return found


if __name__ == "__main__":
    found = items(sys.argv[1])
    if sys.argv[1].endswith(".mp3"):
        try:
            found["<id3v2 version>"] = list(ID3(sys.argv[1]).version)
        except ID3NoHeaderError:
            pass
    print(json.dumps(found, sort_keys=True, default=str))
