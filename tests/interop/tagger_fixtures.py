"""Files tagged as the popular taggers tag them (MusicBrainz identifiers, ratings and play counts,
several pictures, gains, totals, an ID3v1 block beside ID3v2.4, iTunes freeform items), made with
mutagen and metaflac. Run as a program: tagger_fixtures.py DATA_FOLDER OUT_FOLDER prints the paths."""
import os
import shutil
import subprocess
import sys

from mutagen.flac import FLAC, Picture
from mutagen.id3 import (ID3, APIC, COMM, PCNT, POPM, PRIV, TALB, TCON, TDRC, TIPL, TIT2, TPE1, TPE2, TRCK, TXXX,
                         UFID, USLT, WXXX)
from mutagen.mp4 import MP4, MP4Cover


def picture_bytes(data, name):
    with open(os.path.join(data, name), "rb") as f:
        return f.read()


def mp3(data, path):
    tag = ID3()
    for frame in [TIT2(encoding=3, text="Old title"), TPE1(encoding=3, text="Artist"), TALB(encoding=3, text="Album"),
                  TPE2(encoding=3, text="Band"), TDRC(encoding=3, text="2019-03-15"), TRCK(encoding=3, text="3/12"),
                  TCON(encoding=3, text="Rock"),
                  TXXX(encoding=3, desc="MusicBrainz Album Id", text="6f7c1a44-0000-4000-8000-000000000001"),
                  TXXX(encoding=3, desc="MusicBrainz Artist Id", text="6f7c1a44-0000-4000-8000-000000000002"),
                  TXXX(encoding=3, desc="replaygain_track_gain", text="-6.54 dB"),
                  TXXX(encoding=3, desc="replaygain_track_peak", text="0.988831"),
                  TXXX(encoding=3, desc="replaygain_album_gain", text="-7.01 dB"),
                  TXXX(encoding=3, desc="replaygain_album_peak", text="1.000000"),
                  UFID(owner="http://musicbrainz.org", data=b"6f7c1a44-0000-4000-8000-000000000003"),
                  POPM(email="rater@example.org", rating=196, count=3), PCNT(count=42),
                  PRIV(owner="WM/MediaClassPrimaryID", data=b"\xbc}`\xd1#\xe3\xe2K\x86\xa1H\xa4*(D\x1e"),
                  TIPL(encoding=3, people=[["producer", "Someone"]]),
                  WXXX(encoding=3, desc="Artist page", url="https://example.org/artist"),
                  COMM(encoding=3, lang="eng", desc="", text="A comment"),
                  COMM(encoding=3, lang="eng", desc="iTunNORM", text=" 0000044E 00000000 0000269E"),
                  USLT(encoding=3, lang="eng", desc="Lyrics", text="la la"),
                  APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=picture_bytes(data, "cover.jpg")),
                  APIC(encoding=3, mime="image/png", type=4, desc="back", data=picture_bytes(data, "cover.png"))]:
        tag.add(frame)
    tag.save(path, v2_version=4, v1=2)


def flac(data, path):
    subprocess.run(["metaflac", "--remove-all-tags", "--set-tag=TITLE=Old title", "--set-tag=ARTIST=Artist",
                    "--set-tag=ALBUMARTIST=Band", "--set-tag=ORGANIZATION=Label Co", "--set-tag=TRACKNUMBER=3",
                    "--set-tag=TRACKTOTAL=12", "--set-tag=DISCNUMBER=1", "--set-tag=DISCTOTAL=2",
                    "--set-tag=ISRC=USRC17607839", "--set-tag=ORIGINALDATE=1987-05-01",
                    "--set-tag=MUSICBRAINZ_ALBUMID=6f7c1a44-0000-4000-8000-000000000001",
                    "--set-tag=REPLAYGAIN_TRACK_GAIN=-6.54 dB", path], check=True)
    f = FLAC(path)
    for kind, name, mime in ((3, "cover.jpg", "image/jpeg"), (4, "cover.png", "image/png"), (8, "cover.jpg", "image/jpeg")):
        picture = Picture()
        picture.type, picture.mime, picture.data = kind, mime, picture_bytes(data, name)
        f.add_picture(picture)
    f.save()


def m4a(data, path):
    f = MP4(path)
    f["©nam"] = ["Old title"]
    f["©ART"] = ["Artist"]
    f["aART"] = ["Band"]
    f["trkn"] = [(3, 12)]
    f["----:com.apple.iTunes:MusicBrainz Album Id"] = [b"6f7c1a44-0000-4000-8000-000000000001"]
    f["----:com.apple.iTunes:replaygain_track_gain"] = [b"-6.54 dB"]
    f["----:com.apple.iTunes:iTunNORM"] = [b" 0000044E 00000000"]
    f["covr"] = [MP4Cover(picture_bytes(data, "cover.jpg"), MP4Cover.FORMAT_JPEG),
                 MP4Cover(picture_bytes(data, "cover.png"), MP4Cover.FORMAT_PNG)]
    f.save()


def make(data, out):
    made = []
    for source, name, tag in (("cbr.mp3", "popular.mp3", mp3), ("stereo.flac", "popular.flac", flac),
                              ("aac.m4a", "popular.m4a", m4a)):
        path = os.path.join(out, name)
        shutil.copyfile(os.path.join(data, source), path)
        tag(data, path)
        made.append(path)
    return made


if __name__ == "__main__":
    print("\n".join(make(sys.argv[1], sys.argv[2])))
