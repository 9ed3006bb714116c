#!/usr/bin/env bash
# run_scenario.sh DRVHOST MODULES OUT NAME
# Runs one scenario into a fresh output folder; passes when the scenario reports ok, the files it
# wrote are the ones its list in README.txt names, and the outside tools accept every one.
set -euo pipefail
drvhost=$1 modules=$2 out=$3 name=$4
rm -rf "$out"
mkdir -p "$out"
"$drvhost" --modules "$modules" --out "$out" "$name" | tee "$out/report.txt"
grep -qxF "== $name: ok" "$out/report.txt" || { echo "$name: the scenario did not report ok"; exit 1; }
listed=$(awk -v folder="$name/" '/^[^ ]/ { on = $1 == folder; next } on && /^  / { print $1 }' "$out/README.txt" | sort)
written=$(cd "$out/$name" && find . -type f | sed 's#^\./##' | sort)
if [ "$listed" != "$written" ]; then
  echo "$name: the files written differ from those README.txt lists (< listed, > written):"
  diff <(echo "$listed") <(echo "$written") || true
  exit 1
fi
exec "$(dirname "$0")/check_outputs.sh" "$out/$name"
