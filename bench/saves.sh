#!/usr/bin/env bash
# Saves of a longer title in 60-minute files, side by side: Tagwright (tagwright-cli save, with
# its fsync and audio verification), metaflac, TagLib, mutagen, and `cp` followed by `sync` of the
# same file as the floor of a rewrite. Each figure is the median of 5 runs on a fresh copy.
# usage: bench/saves.sh [BUILD_DIR]   (after scripts/build; makes its files with ffmpeg and flac)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/src/cli/tagwright-cli"
taglib="$build/bench/taglib-saver"
work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
trap 'rm -rf "$work"' EXIT
title="A title longer than any a file of this benchmark had before, to make the tag grow"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {  # label, source file, command with FILE for the copy: median wall time of 5 runs
  local label=$1 source=$2; shift 2
  local copy="$work/copy.${source##*.}"  # the extension tells the format
  for _ in 1 2 3 4 5; do
    cp "$source" "$copy"
    sync
    local start end
    start=$(date +%s.%N)
    "${@//FILE/$copy}" > /dev/null 2>&1 || { echo "$label failed" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
  done | median > "$work/$label.time"
  printf '  %-10s %6.3f s\n' "$label" "$(cat "$work/$label.time")"
}

ratio() { awk -v a="$(cat "$work/$1.time")" -v b="$(cat "$work/$2.time")" 'BEGIN { printf "%.2f", a / b }'; }

copy_and_sync() { cp "$1" "$1.cp" && sync "$1.cp" && rm "$1.cp"; }
export -f copy_and_sync

echo "Making 60-minute files (about a minute) ..."
ffmpeg -loglevel error -f lavfi -i "anoisesrc=d=3600:a=0.05:c=pink" -ac 2 -ar 44100 -sample_fmt s16 "$work/hour.wav"
flac -s --no-padding -o "$work/unpadded.flac" "$work/hour.wav"
flac -s -o "$work/padded.flac" "$work/hour.wav"  # flac's own 8 KiB of padding
ffmpeg -loglevel error -i "$work/hour.wav" -b:a 256k -id3v2_version 3 -metadata title=Short "$work/unpadded.mp3"
cp "$work/unpadded.mp3" "$work/padded.mp3"
/usr/bin/python3 - "$work/padded.mp3" <<'PY'
import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
tags.save(sys.argv[1], padding=lambda info: 115 * 1024)
PY
rm "$work/hour.wav"

for file in unpadded.flac padded.flac unpadded.mp3 padded.mp3; do
  echo "$file ($(du -m "$work/$file" | cut -f1) MB):"
  measure tagwright "$work/$file" "$cli" save FILE --set "TrackTitle=$title" --keep-cover
  case $file in *.flac) measure metaflac "$work/$file" metaflac --set-tag="TITLE=$title" FILE ;; esac
  measure taglib "$work/$file" "$taglib" FILE "$title"
  measure mutagen "$work/$file" /usr/bin/python3 -c 'import mutagen, sys; f = mutagen.File(sys.argv[1], easy=True); f["title"] = sys.argv[2]; f.save()' FILE "$title"
  measure cp+sync "$work/$file" bash -c 'copy_and_sync "$0"' FILE
  printf '  Tagwright / cp+sync %s' "$(ratio tagwright cp+sync)"
  case $file in *.flac) printf ', Tagwright / metaflac %s' "$(ratio tagwright metaflac)" ;; esac
  printf ', Tagwright / TagLib %s, Tagwright / mutagen %s\n\n' "$(ratio tagwright taglib)" "$(ratio tagwright mutagen)"
done
