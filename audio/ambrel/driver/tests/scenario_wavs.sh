#!/usr/bin/env bash
# scenario_wavs.sh DRVHOST MODULES OUT
# Runs the host program's ambrel scenario and has sox say what each sound file holds: the played
# tones at their own rates, two seconds each (the two-codec board's and the scatter-gather build's
# too), the recording at 48 kHz, stereo, and one second of six channels from the two-codec board.
set -euo pipefail
drvhost=$1 modules=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
"$drvhost" --modules "$modules" --out "$out" ambrel >"$out/report.txt"
status=0
expect() {  # file rate channels samples
  local got
  got="$(soxi -r "$out/ambrel/$1") $(soxi -c "$out/ambrel/$1") $(soxi -s "$out/ambrel/$1")"
  if [ "$got" != "$2 $3 $4" ]; then
    echo "$1: sox reads $got, expected $2 $3 $4"; status=1
  fi
}
expect played-44100.wav 44100 2 88200
expect played-48000.wav 48000 2 96000
expect recorded.wav 48000 2 72000
expect two-codec-played-48000.wav 48000 2 96000
expect two-codec-played-6ch-48000.wav 48000 6 48000
expect played-sg-44100.wav 44100 2 88200
expect played-sg-48000.wav 48000 2 96000
exit $status
