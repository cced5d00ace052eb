#!/usr/bin/env bash
# What `show --json` prints for every file of tests/data (one by one and as one -r walk, also as
# plain text), by two builds of tagwright-cli: a change that must leave reading as it was shows an empty diff.
# usage: bench/show-diff.sh OLD_CLI NEW_CLI [FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old=$1 new=$2 folder="${3:-$root/tests/data}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for cli in old new; do
  program=${!cli}
  for file in "$folder"/*; do
    [ -f "$file" ] && { "$program" show --json "$file" 2>&1 || true; }
  done > "$work/$cli.json"
  "$program" show -r --json "$folder" >> "$work/$cli.json" 2>&1 || true
  "$program" show -r "$folder" >> "$work/$cli.json" 2>&1 || true
done
diff "$work/old.json" "$work/new.json" && echo "show: same output for $(grep -c . "$work/new.json") lines"
