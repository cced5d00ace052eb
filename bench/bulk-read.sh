#!/usr/bin/env bash
# Bulk reading against peers: tagwright-cli show -r --json over 2,000 small files of each format,
# timed beside a minimal TagLib reader and mutagen; then peak memory for a small and a very
# large file.
# usage: bench/bulk-read.sh [BUILD_DIR]   (after scripts/build; taskset from util-linux)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/src/cli/tagwright-cli"
taglib="$build/bench/taglib-reader"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

library() {  # fixture: 2,000 copies in 20 folders
  rm -rf "$work/lib"
  for i in $(seq -w 1 2000); do
    d="$work/lib/album$((10#$i % 20))"
    mkdir -p "$d"
    cp "$root/tests/data/$1" "$d/track$i.${1##*.}"
  done
}

measure() {  # label, command...: best wall time of 5 runs (to the millisecond) and peak memory
  local label=$1; shift
  local best="" rss=""
  "$@" > /dev/null 2>&1  # once untimed: the files in the page cache for every tool alike
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/time" "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    local wall
    wall=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
    read -r kb < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; fi
    rss=$kb
  done
  printf '%-12s %6.3f s  %7d KiB peak\n' "$label" "$best" "$rss"
  echo "$best" > "$work/$label.best"
}

compare_peers() {  # mutagen on the library, then the ratios of the three
  measure mutagen /usr/bin/python3 -c '
import mutagen, os, sys
for root, _, files in os.walk(sys.argv[1]):
    for name in files:
        f = mutagen.File(os.path.join(root, name))
        print(name, f and f.tags and f.tags.get("title"), f and f.info.length)
' "$work/lib"
  awk -v t="$(cat "$work/tagwright.best")" -v l="$(cat "$work/taglib.best")" -v m="$(cat "$work/mutagen.best")" \
    'BEGIN { printf "ratio: TagLib/Tagwright %.2f, mutagen/Tagwright %.2f (above 1: Tagwright is faster)\n\n", l / t, m / t }'
}

for fixture in stereo.flac stereo.ogg tagged-v23.mp3 aac.m4a; do
  library "$fixture"
  echo "2,000 files like $fixture:"
  measure tagwright "$cli" show -r --json "$work/lib"
  measure taglib "$taglib" "$work/lib"
  compare_peers
done

# A mixed library: the eleven formats in turn, a third of the files with a front cover.
mixed=(cover.flac stereo.ogg tagged-v23.mp3 stereo.ape cover-raw.ogg stereo.mpc adts-cbr.aac aac.m4a tagged-alac.m4a
       stereo.tta stereo.wv tagged.wma tagged.wav cover.flac tagged-v24.mp3)
rm -rf "$work/lib"
for i in $(seq 0 1999); do
  fixture=${mixed[$((i % ${#mixed[@]}))]}
  d="$work/lib/album$((i % 20))"
  mkdir -p "$d"
  cp "$root/tests/data/$fixture" "$d/track$i.${fixture##*.}"
done
echo "2,000 files of the eleven formats, a third with a cover:"
measure tagwright "$cli" show -r --json "$work/lib"
measure taglib "$taglib" "$work/lib"
compare_peers

# The same mix, 20,000 files: wall time and peak memory on both cores and on one.
for i in $(seq 2000 19999); do
  fixture=${mixed[$((i % ${#mixed[@]}))]}
  cp "$root/tests/data/$fixture" "$work/lib/album$((i % 20))/track$i.${fixture##*.}"
done
echo "20,000 files of the eleven formats:"
measure tagwright "$cli" show -r --json "$work/lib"
measure one-core taskset -c 0 "$cli" show -r --json "$work/lib"
measure taglib "$taglib" "$work/lib"
awk -v t="$(cat "$work/tagwright.best")" -v o="$(cat "$work/one-core.best")" -v l="$(cat "$work/taglib.best")" \
  'BEGIN { printf "ratio: Tagwright/TagLib %.2f on both cores, %.2f on one\n\n", t / l, o / l }'

echo "Peak memory, one small file against one with 512 MiB of audio behind its metadata:"
cp "$root/tests/data/cover.flac" "$work/small.flac"
cp "$root/tests/data/cover.flac" "$work/large.flac"
truncate -s +512M "$work/large.flac"
measure small "$cli" show --json "$work/small.flac"
measure large "$cli" show --json "$work/large.flac"
