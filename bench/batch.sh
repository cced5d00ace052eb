#!/usr/bin/env bash
# A batch save against peers: a new title into 500 files (the eleven formats in turn, a third
# with a cover), then into 20 MP3s of 19 MB (ten minutes each, with room in their tag), with one
# `tagwright-cli apply`, with TagLib (one process, FileRef per file) and with mutagen (one
# process). Each figure is the median of 5 runs (3 for the large files) on fresh copies: the wall
# time, and the processor time (user and system), which says more on a loaded machine, where the
# flushes wait for other programs' writes. TagLib and mutagen neither sync nor verify. Run it
# when the file system has not deleted many files in the last half minute (see fresh below).
# usage: bench/batch.sh [BUILD_DIR]   (after scripts/build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/src/cli/tagwright-cli"
taglib="$build/bench/taglib-saver"
work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
trap 'rm -rf "$work"' EXIT
title="A new title for the whole batch"
mixed=(cover.flac stereo.ogg tagged-v23.mp3 stereo.ape cover-raw.ogg stereo.mpc adts-cbr.aac aac.m4a tagged-alac.m4a
       stereo.tta stereo.wv tagged.wma tagged.wav cover.flac tagged-v24.mp3)

# Each run gets fresh copies in a folder of its own, and no copy is deleted before the end: ext4
# passes over inodes freed in the last seconds when it makes a file, so 500 files deleted just
# before a run would slow every copy a save makes in it (not the peers' saves, which make none).
runs=0
library=("${mixed[@]/#/$root/tests/data/}")  # the files copied in turn
count=500
repeats=5
fresh() {  # $count copies, synced, and the apply lines for them, in "$work/lib"
  runs=$((runs + 1))
  mkdir -p "$work/lib.$runs"
  ln -sfn "lib.$runs" "$work/lib"
  : > "$work/lines"
  for i in $(seq 0 $((count - 1))); do
    source=${library[$((i % ${#library[@]}))]}
    file="$work/lib.$runs/track$i.${source##*.}"
    cp "$source" "$file"
    printf '{"Filename":"%s","TrackTitle":"%s"}\n' "$file" "$title" >> "$work/lines"
  done
  sync
}

timed() {  # command...: its wall, user and system time in seconds, to the microsecond
  /usr/bin/python3 -c '
import resource, subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
wall = time.perf_counter() - start
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.6f} {used.ru_utime:.6f} {used.ru_stime:.6f}")
' "$@"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {  # label, command...: median wall time and median processor time (user and system) of the runs on fresh copies
  local label=$1; shift
  : > "$work/$label.runs"
  for _ in $(seq "$repeats"); do
    fresh
    timed "$@" >> "$work/$label.runs" || { echo "$label failed" >&2; return 1; }
  done
  awk '{ print $1 }' "$work/$label.runs" | median > "$work/$label.time"
  awk '{ print $2 + $3 }' "$work/$label.runs" | median > "$work/$label.cpu"
  printf '  %-10s %6.4f s, processor %6.4f s\n' "$label" "$(cat "$work/$label.time")" "$(cat "$work/$label.cpu")"
}

ratio() { awk -v a="$(cat "$work/$1")" -v b="$(cat "$work/$2")" 'BEGIN { printf "%.2f", a / b }'; }

mutagen_saver='
import mutagen, os, sys
folder, title = sys.argv[1:]
for name in sorted(os.listdir(folder)):
    try:
        f = mutagen.File(os.path.join(folder, name), easy=True)
        if f.tags is None:
            f.add_tags()
        f[("Title" if name.endswith(".wma") else "title")] = title
        f.save()
    except Exception as e:
        print(name, e, file=sys.stderr)
'

compare() {  # the three on the library, and the ratios
  measure tagwright "$cli" apply "$work/lines"
  # The peers skip what they cannot write (TagLib 1.13: raw AAC; mutagen: raw AAC), so their
  # batch holds slightly less work.
  measure taglib bash -c '"$0" "$1"/lib/* "$2" || true' "$taglib" "$work" "$title"
  measure mutagen /usr/bin/python3 -c "$mutagen_saver" "$work/lib" "$title"
  printf '  wall:      Tagwright / TagLib %s, Tagwright / mutagen %s\n' "$(ratio tagwright.time taglib.time)" "$(ratio tagwright.time mutagen.time)"
  printf '  processor: Tagwright / TagLib %s, Tagwright / mutagen %s\n' "$(ratio tagwright.cpu taglib.cpu)" "$(ratio tagwright.cpu mutagen.cpu)"
}

echo "A new title into 500 files:"
compare
# ffmpeg writes a tag without room: the title goes into room mutagen leaves, as most files have.
ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=600 -ac 2 -b:a 256k "$work/large.mp3"
/usr/bin/python3 -c 'import mutagen.id3 as i, sys; t = i.ID3(); t.add(i.TIT2(encoding=3, text="old")); t.save(sys.argv[1], padding=lambda info: 4096)' "$work/large.mp3"
library=("$work/large.mp3")
count=20
repeats=3
echo "A new title into 20 MP3s of $(( $(stat -c %s "$work/large.mp3") / 1000000 )) MB:"
compare
printf '  load %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
