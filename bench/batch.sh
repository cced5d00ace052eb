#!/usr/bin/env bash
# A batch save against peers: a new title into 500 files (the eleven formats in turn, a third
# with a cover) with one `tagwright-cli apply`, with TagLib (one process, FileRef per file) and
# with mutagen (one process). Each figure is the median of 5 runs on fresh copies: the wall time,
# and the processor time (user and system), which says more on a loaded machine, where the
# flushes wait for other programs' writes. TagLib and mutagen neither sync nor verify.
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

fresh() {  # the 500 files, synced, and the apply lines for them
  rm -rf "$work/lib"
  mkdir -p "$work/lib"
  : > "$work/lines"
  for i in $(seq 0 499); do
    fixture=${mixed[$((i % ${#mixed[@]}))]}
    file="$work/lib/track$i.${fixture##*.}"
    cp "$root/tests/data/$fixture" "$file"
    printf '{"Filename":"%s","TrackTitle":"%s"}\n' "$file" "$title" >> "$work/lines"
  done
  sync
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {  # label, command...: median wall time and median processor time (user and system) of 5 runs on fresh copies
  local label=$1; shift
  : > "$work/$label.runs"
  for _ in 1 2 3 4 5; do
    fresh
    /usr/bin/time -f "%e %U %S" -o "$work/run.time" "$@" > /dev/null 2>&1 || { echo "$label failed" >&2; return 1; }
    tail -n 1 "$work/run.time" >> "$work/$label.runs"
  done
  awk '{ print $1 }' "$work/$label.runs" | median > "$work/$label.time"
  awk '{ print $2 + $3 }' "$work/$label.runs" | median > "$work/$label.cpu"
  printf '  %-10s %6.3f s, processor %6.3f s\n' "$label" "$(cat "$work/$label.time")" "$(cat "$work/$label.cpu")"
}

ratio() { awk -v a="$(cat "$work/$1")" -v b="$(cat "$work/$2")" 'BEGIN { printf "%.2f", a / b }'; }

echo "A new title into 500 files:"
measure tagwright "$cli" apply "$work/lines"
# The peers skip what they cannot write (TagLib 1.13: raw AAC; mutagen: raw AAC), so their
# batch holds slightly less work.
measure taglib bash -c '"$0" "$1"/lib/* "$2" || true' "$taglib" "$work" "$title"
measure mutagen /usr/bin/python3 -c '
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
' "$work/lib" "$title"
printf '  wall:      Tagwright / TagLib %s, Tagwright / mutagen %s\n' "$(ratio tagwright.time taglib.time)" "$(ratio tagwright.time mutagen.time)"
printf '  processor: Tagwright / TagLib %s, Tagwright / mutagen %s\n' "$(ratio tagwright.cpu taglib.cpu)" "$(ratio tagwright.cpu mutagen.cpu)"
printf '  load %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
