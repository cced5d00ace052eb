#!/usr/bin/env bash
# Makes the small fixtures of this folder with the reference FLAC tools; the malformed ones are
# byte edits of the valid ones. Run it again only to change a fixture.
set -euo pipefail
cd "$(dirname "$0")"
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# PCM: a quiet tone, 11760 samples (20 CD frames, so a cue sheet fits).
$py - "$work" <<'PY'
import math, struct, sys, wave
def tone(path, channels, rate, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<" + "h" * channels,
            *[int(3000 * math.sin(i * (c + 1) / 9)) for c in range(channels)]) for i in range(frames)))
tone(sys.argv[1] + "/stereo.wav", 2, 44100, 11760)
tone(sys.argv[1] + "/mono.wav", 1, 8000, 4000)
PY

ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=16x12 -frames:v 1 cover.jpg
ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=8x8 -frames:v 1 cover.png

flac -s -f --no-padding --no-seektable "$work/mono.wav" -o streaminfo-only.flac
metaflac --remove --block-type=VORBIS_COMMENT --dont-use-padding streaminfo-only.flac

flac -s -f --padding=1000 "$work/stereo.wav" -o stereo.flac
metaflac --remove-all-tags \
  --set-tag="TITLE=Hello" --set-tag="ARTIST=Me" --set-tag="ALBUM=Tones" \
  --set-tag="YEAR=1999" --set-tag="DISC=2" --set-tag="TRACK=7" \
  --set-tag="COMMENT=a=b=c" --set-tag="FOO=bar" \
  --set-tag="REPLAYGAIN_TRACK_GAIN=-6.54 dB" --set-tag="REPLAYGAIN_ALBUM_GAIN=+0.00 dB" \
  stereo.flac

cp stereo.flac cover.flac
metaflac --import-picture-from="3|image/jpeg|front||cover.jpg" cover.flac

flac -s -f --padding=1000 "$work/stereo.wav" -o many-unknown.flac
args=()
for i in $(seq -w 1 25); do args+=("--set-tag=FIELD$i=value $i"); done
metaflac "${args[@]}" many-unknown.flac

flac -s -f --padding=65536 "$work/stereo.wav" -o large-padding.flac
metaflac --set-tag="TITLE=Roomy" large-padding.flac

# Two APPLICATION blocks, a SEEKTABLE and a CUESHEET, each to be carried over by a save.
flac -s -f --padding=500 "$work/stereo.wav" -o blocks.flac
printf 'FILE "stereo.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' > "$work/blocks.cue"
metaflac --import-cuesheet-from="$work/blocks.cue" --set-tag="TITLE=Blocks" blocks.flac
$py - <<'PY'
import struct
data = bytearray(open("blocks.flac", "rb").read())
blocks = b""
for ident, payload in ((b"abcd", b"first application"), (b"wxyz", b"second")):
    body = ident + payload
    blocks += bytes([2]) + struct.pack(">I", len(body))[1:] + body
open("blocks.flac", "wb").write(bytes(data[:42]) + blocks + bytes(data[42:]))
PY

# Ogg Vorbis: 1.5 s of the stereo tone, with the older comment names and an unknown one.
$py - "$work" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1] + "/long.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", int(3000 * math.sin(i / 9)), int(3000 * math.sin(i / 13)))
                           for i in range(66150)))
PY
oggenc -Q -q 0 --serial 4242 "$work/long.wav" -o stereo.ogg
vorbiscomment -w -t "TITLE=Hello" -t "ARTIST=Me" -t "ALBUM=Tones" -t "YEAR=1999" -t "DISC=2" \
  -t "TRACK=7" -t "COMMENT=a=b=c" -t "ENCODER=fixture" -t "REPLAYGAIN_TRACK_GAIN=-6.54 dB" stereo.ogg
oggenc -Q -q 0 --serial 4343 "$work/mono.wav" -o mono.ogg
# Pictures: Base64 as the standard has it (mutagen), and the raw structure older writers stored.
$py - <<'PY'
import base64, struct
from mutagen.flac import Picture
from mutagen.ogg import OggPage
from mutagen.oggvorbis import OggVorbis

def picture(path, kind, mime):
    p = Picture(); p.type = kind; p.mime = mime; p.data = open(path, "rb").read()
    return p.write()

import shutil
shutil.copy("stereo.ogg", "cover-base64.ogg")
audio = OggVorbis("cover-base64.ogg")
audio["METADATA_BLOCK_PICTURE"] = [base64.b64encode(picture("cover.png", 4, "image/png")).decode(),
                                   base64.b64encode(picture("cover.jpg", 3, "image/jpeg")).decode()]
audio.save()

def replace_comment_packet(path, build):
    """Rewrites the comment header with the packet build() makes from the old one."""
    with open(path, "r+b") as f:
        OggPage(f)  # identification page
        pages = [OggPage(f)]
        while not (pages[-1].complete and len(OggPage.to_packets(pages, strict=False)) >= 2):
            pages.append(OggPage(f))
        packets = OggPage.to_packets(pages, strict=False)
        packets[0] = build(packets[0])
        OggPage.replace(f, pages, OggPage.from_packets(packets, pages[0].sequence))

def comments(vendor, entries):
    out = b"\x03vorbis" + struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", len(entries))
    for e in entries: out += struct.pack("<I", len(e)) + e
    return out + b"\x01"

shutil.copy("stereo.ogg", "cover-raw.ogg")
raw = picture("cover.jpg", 3, "image/jpeg")
replace_comment_packet("cover-raw.ogg", lambda old: comments(b"raw writer", [b"TITLE=Raw", b"METADATA_BLOCK_PICTURE=" + raw]))
shutil.copy("stereo.ogg", "picture-garbage.ogg")
replace_comment_packet("picture-garbage.ogg", lambda old: comments(b"garbage writer", [
    b"TITLE=Garbage", b"metadata_block_picture=" + raw, b"METADATA_BLOCK_PICTURE=!!not base64!!",
    b"METADATA_BLOCK_PICTURE=" + base64.b64encode(struct.pack(">II", 3, 0x7FFFFFFF))]))
shutil.copy("stereo.ogg", "empty-vendor.ogg")
replace_comment_packet("empty-vendor.ogg", lambda old: comments(b"", [b"TITLE=No vendor"]))
shutil.copy("stereo.ogg", "comment-count-past-packet.ogg")
replace_comment_packet("comment-count-past-packet.ogg",
                       lambda old: comments(b"v", [b"TITLE=x"])[:-1].replace(struct.pack("<I", 1) + struct.pack("<I", 7), struct.pack("<I", 50000) + struct.pack("<I", 7)) + b"\x01")
shutil.copy("stereo.ogg", "comment-length-past-packet.ogg")
replace_comment_packet("comment-length-past-packet.ogg",
                       lambda old: comments(b"v", [b"TITLE=x"]).replace(struct.pack("<I", 7) + b"TITLE", struct.pack("<I", 0x10000) + b"TITLE"))

# The last page with a granule position past 2^31: 64-bit positions keep the real duration.
shutil.copy("stereo.ogg", "granule-past-2g.ogg")
with open("granule-past-2g.ogg", "r+b") as f:
    pages = []
    while True:
        try: pages.append(OggPage(f))
        except Exception: break
    last = pages[-1]
    old = [last]
    last.position = 3_000_000_000
    f.seek(last.offset)
    OggPage.replace(f, old, [last])
PY
data=$(cat stereo.ogg | wc -c)
head -c 30 stereo.ogg > truncated-page.ogg
$py - <<'PY'
good = open("stereo.ogg", "rb").read()
open("bad-capture.ogg", "wb").write(b"OggX" + good[4:])
# The identification packet's type byte, at 27 + segment count.
at = 27 + good[26]
open("not-vorbis.ogg", "wb").write(good[:at] + b"\x09" + good[at + 1:])
# 13000 bytes after the last page: the last granule lies outside the searched tail.
open("last-page-far.ogg", "wb").write(good + bytes(13000))
PY

# The APEv2 formats. WavPack, Musepack stream version 8 and ADTS come from their encoders;
# Monkey's Audio, Musepack stream version 7 and ADIF have no encoder in Debian, so their stream
# headers are built here (the audio behind them is filler: only the headers are read).
$py - "$work" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1] + "/mono24.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(3); w.setframerate(48000)
    w.writeframes(b"".join(int(300000 * math.sin(i / 7)).to_bytes(3, "little", signed=True) for i in range(4800)))
PY
wavpack -q -y "$work/stereo.wav" -o stereo.wv
wavpack -q -y -h "$work/mono24.wav" -o mono24-high.wv
wavpack -q -y -b256 "$work/stereo.wav" -o hybrid.wv
mpcenc --silent --overwrite "$work/long.wav" stereo.mpc
ffmpeg -loglevel error -y -i "$work/long.wav" -c:a aac -b:a 64k -f adts stereo.aac

$py - <<'PY'
import struct

def ape_item(key, value, flags=0):
    return struct.pack("<II", len(value), flags) + key + b"\0" + value

def ape_tag(items, footer_flag=0x80, header=True, version=2000, fields=None):
    body = b"".join(items)
    size, count = len(body) + 32, len(items) if fields is None else fields
    def block(flag):
        return b"APETAGEX" + struct.pack("<III", version, size, count) + bytes([0, 0, 0, flag]) + bytes(8)
    return (block(0xA0) if header else b"") + body + block(footer_flag)

def id3v1(title):
    return b"TAG" + title.ljust(30, b"\0") + bytes(95)

cover = open("cover.jpg", "rb").read()
png = open("cover.png", "rb").read()
tagged = ape_tag([
    ape_item(b"Title", "Hello ☃".encode()), ape_item(b" ARTIST ", b"Me"), ape_item(b"album", b"Tones"),
    ape_item(b"Date", b"1999"), ape_item(b"DISCNUMBER", b"2"), ape_item(b"Track", b"7"),
    ape_item(b"Comment", b"a=b=c"), ape_item(b"replaygain_track_gain", b"-6.54 dB"),
    ape_item(b"Locked", b"read-only text", flags=1), ape_item(b"FOO", b"bar"),
    ape_item(b"Cover Art (back)", b"back.png\0" + png, flags=2),
    ape_item(b"Cover Art (front)", b"front.jpg\0" + cover, flags=2),
])

def monkey(version, level, channels=2, rate=44100, frames=10, blocks=73728, final=1000):
    if version >= 3980:
        descriptor = b"MAC " + struct.pack("<hh", version, 0) + struct.pack("<IIIIIIII", 52, 24, 0, 0, 0, 0, 0, 0) + bytes(12)
        header = struct.pack("<hhIIIhhI", level, 0, blocks, final, frames, 16, channels, rate)
        return (descriptor + header).ljust(76, b"\0")
    return (b"MAC " + struct.pack("<hhhhIIII", version, level, 0, channels, rate, 0, 0, frames) +
            struct.pack("<I", final)).ljust(76, b"\0")

filler = bytes(range(256)) * 40
open("stereo.ape", "wb").write(monkey(3990, 2000) + filler + tagged)
open("old-3970.ape", "wb").write(monkey(3970, 2000) + filler)
open("old-3800-extra-high.ape", "wb").write(monkey(3800, 4000) + filler)
open("old-3800-normal.ape", "wb").write(monkey(3800, 2000) + filler)
open("zero-sample-rate.ape", "wb").write(monkey(3990, 2000, rate=0) + filler)
open("zero-frames.ape", "wb").write(monkey(3990, 2000, frames=0) + filler)

def sv7(version=0x07, frames=100, rate_index=0, profile=10, ms=True, gains=(0, 0, 0, 0), encoder=116):
    title_peak, title_gain, album_peak, album_gain = gains
    h = b"MP+" + bytes([version]) + struct.pack("<I", frames) + bytes(2)
    h += bytes([(profile << 4) | rate_index, 0x40 if ms else 0]) + struct.pack("<hhhh", title_peak, title_gain, album_peak, album_gain)
    return (h + bytes(7) + bytes([encoder]) + bytes(4))[:32]

open("sv7.mpc", "wb").write(sv7(gains=(32000, -350, 30000, 120)) + filler + tagged)
open("sv7-no-gain.mpc", "wb").write(sv7(encoder=110, profile=12, ms=False) + filler +
                                    ape_tag([ape_item(b"replaygain_track_gain", b"+1.00 dB")]))
open("sv7-alpha.mpc", "wb").write(sv7(encoder=115) + filler)
open("stream-version-17.mpc", "wb").write(sv7(version=0x17) + filler)

def bits(fields):
    value, count = 0, 0
    for width, v in fields:
        value = (value << width) | v; count += width
    count_bytes = (count + 7) // 8
    return (value << (count_bytes * 8 - count)).to_bytes(count_bytes, "big")

adif = b"ADIF" + bits([(1, 0), (1, 0), (1, 0), (1, 0), (23, 128000), (4, 0), (20, 0),
                       (4, 0), (2, 1), (4, 4), (4, 1), (4, 0), (4, 0), (2, 0)])
open("adif.aac", "wb").write(adif + filler)

adts = open("stereo.aac", "rb").read()
open("stereo.aac", "wb").write(adts + tagged)
# Buffer fullness 0x7FF marks a variable rate; anything else a constant one, read from one frame.
first = bytearray(adts[:7])
first[5] &= 0xE0; first[6] &= 0x03
open("adts-cbr.aac", "wb").write(bytes(first) + adts[7:])
open("unknown-header.aac", "wb").write(b"\xff\x0f" + adts[2:])

# APEv2 variants on the WavPack stream.
wv = open("stereo.wv", "rb").read()
def variant(name, tag):
    open(name, "wb").write(wv + tag)
variant("tagged.wv", tagged)
variant("tagged-id3v1.wv", tagged + id3v1(b"v1 title"))
variant("no-header.wv", ape_tag([ape_item(b"Title", b"Footer only")], footer_flag=0x00, header=False))
variant("flag-40.wv", ape_tag([ape_item(b"Title", b"Flag 40")], footer_flag=0x40, header=False))
variant("flag-81.wv", ape_tag([ape_item(b"Title", b"x")], footer_flag=0x81))
variant("version-1000.wv", ape_tag([ape_item(b"Title", b"x")], version=1000))
variant("header-missing.wv", ape_tag([ape_item(b"Title", b"x")])[32:])
variant("item-length-past-tag.wv", ape_tag([struct.pack("<II", 5000, 0) + b"Title\0" + b"x"]))
variant("key-without-end.wv", ape_tag([struct.pack("<II", 1, 0) + b"Title"]))
variant("fields-past-tag.wv", ape_tag([ape_item(b"Title", b"x")], fields=1000))
variant("many-unknown.wv", ape_tag([ape_item(b"FIELD%02d" % i, b"value %02d" % i) for i in range(1, 26)]))
variant("unknown-picture-last.wv", ape_tag([ape_item(b"Cover Art (front)", b"front.jpg\0" + cover, flags=2),
                                            ape_item(b"Cover Art (back)", b"back.tif\0" + png, flags=2)]))
# A footer whose size reaches back into the WavPack block header.
huge = ape_tag([ape_item(b"Title", b"x")], header=False, footer_flag=0x00)
huge = huge[:-20] + struct.pack("<I", len(wv) + len(huge) - 10) + huge[-16:]
variant("footer-into-stream.wv", huge)
rate15 = bytearray(wv)
rate15[24:28] = (struct.unpack("<I", wv[24:28])[0] | (0xF << 23)).to_bytes(4, "little")
open("rate-index-15.wv", "wb").write(bytes(rate15))
PY

# MP3 and True Audio: streams from ffmpeg's LAME and TTA encoders, tags from mutagen, and the
# ID3v2 variants mutagen cannot write (2.2, unsynchronisation, compression) built byte by byte.
ffmpeg -loglevel error -y -i "$work/stereo.wav" -c:a libmp3lame -b:a 128k -id3v2_version 0 cbr.mp3
ffmpeg -loglevel error -y -i "$work/long.wav" -c:a libmp3lame -q:a 6 -id3v2_version 0 vbr.mp3
ffmpeg -loglevel error -y -i "$work/mono.wav" -ar 8000 -c:a libmp3lame -b:a 16k -id3v2_version 0 mpeg25-mono.mp3
ffmpeg -loglevel error -y -i "$work/stereo.wav" -c:a tta stereo.tta
$py - <<'PY'
import shutil, struct, zlib
from mutagen.id3 import (ID3, TIT2, TPE1, TALB, TPE2, TPUB, TCON, TYER, TDAT, TDRC, TCOM, TEXT, TPE3, TOPE, TIT3,
                         TPOS, TRCK, TBPM, TSOA, TSOP, TCMP, COMM, USLT, TXXX, APIC, Encoding)

cover, png = open("cover.jpg", "rb").read(), open("cover.png", "rb").read()
U16, U8, L1 = Encoding.UTF16, Encoding.UTF8, Encoding.LATIN1

def tagged(source, name, frames, version=3):
    shutil.copy(source, name)
    tag = ID3()
    for frame in frames: tag.add(frame)
    tag.save(name, v2_version=version, v1=0)

tagged("cbr.mp3", "tagged-v23.mp3", [
    TIT2(encoding=U16, text="Hello ☃"), TPE1(encoding=L1, text="Me"), TALB(encoding=U16, text="Tones"),
    TPE2(encoding=U16, text="Band"), TPUB(encoding=U16, text="Label"), TCON(encoding=U16, text="Rock"),
    TYER(encoding=L1, text="2010"), TDAT(encoding=L1, text="0005"), TCOM(encoding=U16, text="Composer"),
    TEXT(encoding=U16, text="Lyricist"), TPE3(encoding=U16, text="Conductor"), TOPE(encoding=U16, text="Original"),
    TIT3(encoding=U16, text="Sub"), TPOS(encoding=L1, text="1/2"), TRCK(encoding=L1, text="7/12"),
    TBPM(encoding=L1, text="120"), TSOP(encoding=U16, text="Me, The"), TCMP(encoding=L1, text="1"),
    COMM(encoding=U16, lang="eng", desc="", text="first comment"),
    COMM(encoding=U16, lang="eng", desc="TrackNotes", text="the notes"),
    USLT(encoding=U16, lang="eng", desc="", text="la la\nla"),
    TXXX(encoding=U16, desc="Orchestra", text="Orch"), TXXX(encoding=U16, desc="albumsort", text="Tones, The"),
    TXXX(encoding=L1, desc="replaygain_track_gain", text="-6.54 dB"),
    APIC(encoding=U16, mime="image/png", type=4, desc="back", data=png),
    APIC(encoding=U16, mime="image/jpg", type=3, desc="front", data=cover),
], version=3)
tagged("vbr.mp3", "tagged-v24.mp3", [
    TIT2(encoding=U8, text="Hello ☃"), TDRC(encoding=U8, text="2011-02-03"), TCON(encoding=U8, text=["Rock", "Pop"]),
    COMM(encoding=U8, lang="eng", desc="a", text="first"), COMM(encoding=U8, lang="eng", desc="b", text="second"),
    COMM(encoding=U8, lang="eng", desc="c", text="third"),
    APIC(encoding=U8, mime="image/png", type=4, desc="back only", data=png),
], version=4)
tagged("cbr.mp3", "many-user-texts.mp3", [TXXX(encoding=L1, desc="T%02d" % i, text="v%d" % i) for i in range(1, 55)] +
       [TXXX(encoding=L1, desc="replaygain_track_gain", text="-3.00 dB")], version=3)

cbr = open("cbr.mp3", "rb").read()
def id3v1(title):
    return b"TAG" + title.ljust(30, b"\0") + b"v1 artist".ljust(30, b"\0") + bytes(30) + b"1999" + bytes(30) + b"\xff"
open("id3v1-only.mp3", "wb").write(cbr + id3v1(b"v1 title"))
open("with-id3v1.mp3", "wb").write(open("tagged-v23.mp3", "rb").read() + id3v1(b"old title"))

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def unsync(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0): out.append(0)
    return bytes(out)

def tag(major, body, flags=0):
    return b"ID3" + bytes([major, 0, flags]) + syncsafe(len(body)) + body

def frame22(id, data):
    return id + struct.pack(">I", len(data))[1:] + data

def frame23(id, data, flags=0):
    return id + struct.pack(">IH", len(data), flags) + data

def frame24(id, data, flags=0):
    return id + syncsafe(len(data)) + struct.pack(">H", flags) + data

v22 = (frame22(b"TT2", b"\x00Old title\x00") + frame22(b"TP1", b"\x01\xff\xfeM\x00e\x00") +
       frame22(b"COM", b"\x00engTrackNotes\x00v2.2 comment") +
       frame22(b"PIC", b"\x00JPG\x03front\x00" + cover) + bytes(64))
open("id3v22.mp3", "wb").write(tag(2, v22) + cbr)

# Text with 0xFF bytes ("ÿ" in ISO-8859-1) that unsynchronisation changes on disk.
body = frame23(b"TIT2", b"\x00\xff\xe0 sync \xff") + frame23(b"TPE1", b"\x00Artist") + bytes(32)
open("id3v23-unsync.mp3", "wb").write(tag(3, unsync(body), flags=0x80) + cbr)
packed = zlib.compress(b"\x03Compressed title")
body = (frame24(b"TIT2", syncsafe(len(b"\x03Compressed title")) + packed, flags=0x0009) +
        frame24(b"TPE1", unsync(b"\x00\xff\xe0rtist"), flags=0x0002) +
        frame24(b"TALB", b"", flags=0) + frame24(b"TCON", b"\x03Jazz") + bytes(16))
open("id3v24-frames.mp3", "wb").write(tag(4, body) + cbr)
open("false-extended-header.mp3", "wb").write(tag(3, frame23(b"TIT2", b"\x00Plain") + bytes(20), flags=0x40) + cbr)
open("id3-version-5.mp3", "wb").write(tag(5, frame23(b"TIT2", b"\x00Five")) + cbr)
open("riff-with-id3.wav", "wb").write(b"RIFF" + struct.pack("<I", 4 + 8 + 4 + 8 + 40) + b"WAVE" +
                                      b"fmt " + struct.pack("<I", 4) + b"abcd" +
                                      b"id3 " + struct.pack("<I", 40) + tag(3, frame23(b"TIT2", b"\x00In RIFF") + bytes(10))[:40])
open("not-mpeg.mp3", "wb").write(open("stereo.flac", "rb").read())
shutil.copy("stereo.tta", "tagged.tta")
t = ID3(); t.add(TIT2(encoding=U16, text="TTA title")); t.add(APIC(encoding=U16, mime="image/jpeg", type=3, desc="", data=cover))
t.save("tagged.tta", v2_version=3, v1=0)
PY

# MP4 (AAC, Apple Lossless), WMA and WAV from ffmpeg; their tags from mutagen or built here.
ffmpeg -loglevel error -y -i "$work/stereo.wav" -c:a aac -b:a 64k aac.m4a
ffmpeg -loglevel error -y -i "$work/stereo.wav" -c:a alac alac.m4a
ffmpeg -loglevel error -y -i "$work/long.wav" -c:a aac -b:a 64k -movflags frag_keyframe+empty_moov fragmented.m4a
ffmpeg -loglevel error -y -i "$work/stereo.wav" -c:a wmav2 -b:a 64k stereo.wma
cp "$work/stereo.wav" stereo.wav
$py - <<'PY'
import shutil, struct
from mutagen.mp4 import MP4, MP4Cover
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFBoolAttribute, ASFUnicodeAttribute

cover, png = open("cover.jpg", "rb").read(), open("cover.png", "rb").read()

shutil.copy("alac.m4a", "tagged-alac.m4a")
m = MP4("tagged-alac.m4a")
m.tags.clear()
m["\xa9nam"] = "Hello ☃"
m["labl"] = "Label only"
m["disk"] = [(2, 3)]
m["trkn"] = [(7, 12)]
m["covr"] = [MP4Cover(cover, MP4Cover.FORMAT_JPEG), MP4Cover(png, MP4Cover.FORMAT_PNG)]
m["----:com.apple.iTunes:replaygain_track_gain"] = [b"-6.54 dB"]
m.save()

# A chunk-offset table that claims more entries than its atom holds.
data = bytearray(open("aac.m4a", "rb").read())
at = data.find(b"stco")
data[at + 8:at + 12] = struct.pack(">I", 0x00FFFFFF)
open("broken-stco.m4a", "wb").write(bytes(data))

def wm_picture(kind, mime, data):
    text = lambda s: s.encode("utf-16-le") + b"\0\0"
    return bytes([kind]) + struct.pack("<I", len(data)) + text(mime) + text("") + data

shutil.copy("stereo.wma", "tagged.wma")
a = ASF("tagged.wma")
a["Title"] = "Hello ☃"
a["Orchestra"] = "Orch only"
a["IsCompilation"] = [ASFBoolAttribute(True)]
a["replaygain_track_gain"] = "-6.54 dB"
a["WM/Picture"] = [ASFByteArrayAttribute(wm_picture(4, "image/png", png)),
                   ASFByteArrayAttribute(wm_picture(3, "image/jpeg", cover))]
a.save()

def chunk(id, data):
    return id + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
wav = open("stereo.wav", "rb").read()
info = b"INFO" + chunk(b"INAM", "Café".encode("latin-1") + b"\0") + chunk(b"XAAR", "Ünï ☃".encode() + b"\0") + \
       chunk(b"ICMT", b"a comment\0") + chunk(b"ISFT", b"kept as it is\0")
body = wav[12:] + chunk(b"LIST", info)
open("tagged.wav", "wb").write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body)
PY

# Malformed files: each breaks one rule the reader must check.
$py - <<'PY'
import struct
good = open("stereo.flac", "rb").read()
mono = open("streaminfo-only.flac", "rb").read()

def blocks(data):
    """(offset, type, length) of each metadata block after the marker."""
    pos, out = 4, []
    while True:
        head = data[pos]; length = int.from_bytes(data[pos + 1:pos + 4], "big")
        out.append((pos, head & 0x7F, length))
        pos += 4 + length
        if head & 0x80: return out

def patched(data, at, raw):
    data = bytearray(data); data[at:at + len(raw)] = raw; return bytes(data)

def block_of(data, kind):
    return next(b for b in blocks(data) if b[1] == kind)

def write(name, data):
    open(name, "wb").write(data)

write("truncated-streaminfo.flac", good[:30])
write("bad-marker.flac", patched(good, 0, b"fLaX"))
# Sample rate (20 bits from byte 18) and total samples (36 bits ending at byte 25) set to 0.
write("zero-sample-rate.flac", patched(good, 18, bytes([0, 0, good[20] & 0x0F])))
write("zero-samples.flac", patched(good, 21, bytes([good[21] & 0xF0, 0, 0, 0, 0])))
pos, kind, length = blocks(good)[-1]
write("block-past-end.flac", patched(good, pos + 1, (len(good)).to_bytes(3, "big")))
pos, kind, length = block_of(good, 4)
vendor = int.from_bytes(good[pos + 4:pos + 8], "little")
count_at = pos + 8 + vendor
write("comment-count-past-block.flac", patched(good, count_at, struct.pack("<I", 100000)))
write("comment-length-past-block.flac", patched(good, count_at + 4, struct.pack("<I", 0x7FFFFFF0)))
write("vendor-length-past-block.flac", patched(good, pos + 4, struct.pack("<I", 0xFFFFFFFF)))
cover = open("cover.flac", "rb").read()
pos, kind, length = block_of(cover, 6)
body = pos + 4
mime_len = int.from_bytes(cover[body + 4:body + 8], "big")
desc_at = body + 8 + mime_len
desc_len = int.from_bytes(cover[desc_at:desc_at + 4], "big")
data_len_at = desc_at + 4 + desc_len + 16
write("picture-length-past-block.flac", patched(cover, data_len_at, struct.pack(">I", 0x00FFFFFF)))
write("mime-length-past-block.flac", patched(cover, body + 4, struct.pack(">I", 0xFFFFFFFF)))
pos, kind, length = block_of(good, 1)
write("unknown-block-type.flac", patched(good, pos, bytes([(good[pos] & 0x80) | 9])))
end = blocks(good)[-1][0] + 4 + blocks(good)[-1][2]
write("no-frame-sync.flac", patched(good, end, b"\x00\x00"))
# An ID3v2 header that announces more bytes than the file has.
write("id3v2-oversized.flac", b"ID3\x03\x00\x00\x7f\x7f\x7f\x7f" + good)
# A real ID3v2.3 tag (one TIT2 frame, 20 bytes of padding) in front of the stream.
frame = b"TIT2" + struct.pack(">I", 6) + b"\x00\x00" + b"\x00Front"
tag_body = frame + bytes(20)
size = len(tag_body)
syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
write("id3v2-front.flac", b"ID3\x03\x00\x00" + syncsafe + tag_body + good)
PY
# A back cover and then a front cover where no other fixture of the format holds both, and a third
# image to put in as a new cover.
ffmpeg -loglevel error -y -f lavfi -i color=c=green:s=4x4 -frames:v 1 new-cover.jpg
cp stereo.flac pictures.flac
metaflac --import-picture-from="4|image/png|back||cover.png" pictures.flac
metaflac --import-picture-from="3|image/jpeg|front||cover.jpg" pictures.flac
$py - <<'PY'
import shutil
from mutagen.id3 import ID3, APIC, Encoding
shutil.copy("stereo.tta", "pictures.tta")
t = ID3()
t.add(APIC(encoding=Encoding.UTF16, mime="image/png", type=4, desc="back", data=open("cover.png", "rb").read()))
t.add(APIC(encoding=Encoding.UTF16, mime="image/jpeg", type=3, desc="front", data=open("cover.jpg", "rb").read()))
t.save("pictures.tta", v2_version=3, v1=0)
PY

ls -l ./*.flac ./*.jpg ./*.png | awk '{print $5, $9}'
