#!/usr/bin/env bash
# run_scenario.sh DRVHOST MODULES OUT NAME
# Runs one scenario into a fresh output folder; passes when the scenario reports ok and the outside
# tools accept every file it wrote.
set -euo pipefail
drvhost=$1 modules=$2 out=$3 name=$4
rm -rf "$out"
mkdir -p "$out"
"$drvhost" --modules "$modules" --out "$out" "$name" | tee "$out/report.txt"
grep -qxF "== $name: ok" "$out/report.txt" || { echo "$name: the scenario did not report ok"; exit 1; }
exec "$(dirname "$0")/check_outputs.sh" "$out/$name"
