#!/usr/bin/env bash
# same_twice.sh DRVHOST MODULES OUT NAME
# Runs one scenario twice, each into a fresh output folder; passes when both runs wrote the same
# files byte for byte and printed the same report (but for the folder's name).
set -euo pipefail
drvhost=$1 modules=$2 out=$3 name=$4
rm -rf "$out"
for run in first second; do
  mkdir -p "$out/$run"
  "$drvhost" --modules "$modules" --out "$out/$run" "$name" | sed "s#$out/$run#OUT#g" >"$out/$run.txt"
done
status=0
diff -r "$out/first" "$out/second" || status=1
diff "$out/first.txt" "$out/second.txt" || status=1
[ $status -eq 0 ] && echo "$name: both runs wrote the same files and the same report"
exit $status
