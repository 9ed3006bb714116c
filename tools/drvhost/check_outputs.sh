#!/usr/bin/env bash
# check_outputs.sh DIR
# Judges every output file under DIR with an outside tool, so a fault our own writer and reader share
# still shows: PNG by pngcheck, WAV by soxi, TIFF by tiffinfo, PDF by pdftotext. Other files are
# reports, not judged.
set -euo pipefail
# The text goes nowhere: only whether poppler reads the file matters here.
pdf_text() { pdftotext "$1" -; }
status=0 checked=0
while IFS= read -r file; do
  case ${file,,} in
    *.png) tool=(pngcheck -q) ;;
    *.wav) tool=(soxi) ;;
    *.tif | *.tiff) tool=(tiffinfo -D) ;;
    *.pdf) tool=(pdf_text) ;;
    *) continue ;;
  esac
  # A tool that complains on its error stream rejects the file even when it exits 0.
  if ! complaints=$("${tool[@]}" "$file" 2>&1 >/dev/null) || [ -n "$complaints" ]; then
    echo "$file: rejected by ${tool[0]}"; status=1
  fi
  checked=$((checked + 1))
done < <(find "$1" -type f | sort)
echo "$checked output files judged"
exit $status
