#!/usr/bin/env bash
# Instructions per file of `show -r --json` on one core against TagLib's reader, format by format
# (callgrind; the load of the machine does not change the counts). Each tool reads COPIES (2,000)
# and a tenth as many copies of a file; the difference over the rest is its cost per file, without
# its start-up. An optional second tagwright-cli (an older build) is measured in the same run;
# ONLY (a regular expression) picks the files.
# usage: [COPIES=N] [ONLY=RE] bench/read-cost.sh [BUILD_DIR] [OTHER_CLI]
#        (valgrind, taskset; mutagen in /usr/bin/python3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/src/cli/tagwright-cli"
other="${2:-}"
copies="${COPIES:-2000}"
few=$((copies / 10))
taglib="$build/bench/taglib-reader"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Tagged copies of the APEv2 family and True Audio as a tagger leaves them.
/usr/bin/python3 - "$root/tests/data" "$work" <<'EOF'
import shutil, sys
from mutagen.apev2 import APEv2
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TDRC
data, work = sys.argv[1:]
def ape(path):
    tag = APEv2()
    for key, value in (("Title", "A title"), ("Artist", "An artist"), ("Album", "An album"),
                       ("Track", "3/12"), ("Year", "2024"), ("Genre", "Jazz")):
        tag[key] = value
    tag.save(path)
shutil.copy(f"{data}/stereo.tta", f"{work}/tagged.tta")
id3 = ID3()
for frame in (TIT2(encoding=3, text="A title"), TPE1(encoding=3, text="An artist"),
              TALB(encoding=3, text="An album"), TRCK(encoding=3, text="3/12"), TDRC(encoding=3, text="2024")):
    id3.add(frame)
id3.save(f"{work}/tagged.tta", v2_version=3, v1=0)
ape(f"{work}/tagged.tta")
for name in ("stereo.mpc", "stereo.wv", "stereo.ape"):
    shutil.copy(f"{data}/{name}", f"{work}/tagged.{name.split('.')[1]}")
    ape(f"{work}/tagged.{name.split('.')[1]}")
EOF

fixtures=(stereo.flac stereo.ogg tagged-v23.mp3 aac.m4a tagged-alac.m4a stereo.ape "$work/tagged.ape"
          stereo.mpc "$work/tagged.mpc" stereo.wv "$work/tagged.wv" stereo.tta "$work/tagged.tta"
          tagged.wma tagged.wav adts-cbr.aac)

library() {  # fixture, count
  local source=$1
  [[ $source = /* ]] || source="$root/tests/data/$source"
  rm -rf "$work/lib"
  for i in $(seq 1 "$2"); do
    mkdir -p "$work/lib/album$((i % 20))"
    cp "$source" "$work/lib/album$((i % 20))/track$i.${source##*.}"
  done
}

instructions() {  # command...: instructions of the whole run, on one core
  taskset -c 0 valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

per_file() {  # fixture, command...
  local fixture=$1; shift
  library "$fixture" "$copies"; local most; most=$(instructions "$@" "$work/lib")
  library "$fixture" "$few"; local least; least=$(instructions "$@" "$work/lib")
  echo $(((most - least) / (copies - few)))
}

printf '%-16s %10s %10s %7s' file tagwright taglib ratio
[ -n "$other" ] && printf ' %10s %7s' other ratio
echo
for fixture in "${fixtures[@]}"; do
  [[ $(basename "$fixture") =~ ${ONLY:-.} ]] || continue
  ours=$(per_file "$fixture" "$cli" show -r --json)
  peer=$(per_file "$fixture" "$taglib")
  printf '%-16s %10d %10d %7.2f' "$(basename "$fixture")" "$ours" "$peer" "$(awk -v a="$ours" -v b="$peer" 'BEGIN { print a / b }')"
  if [ -n "$other" ]; then
    theirs=$(per_file "$fixture" "$other" show -r --json)
    printf ' %10d %7.2f' "$theirs" "$(awk -v a="$theirs" -v b="$peer" 'BEGIN { print a / b }')"
  fi
  echo
done
echo "(raw AAC: TagLib's reader does not open it; its row only tracks Tagwright's own cost)"
