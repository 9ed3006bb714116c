#!/usr/bin/env bash
# nestal_form.sh DRVHOST MODULES OUT
# Runs the nestal scenario and reads its printed registration form with pdftotext: the form must
# hold the data the scenario entered in the wizard.
set -euo pipefail
drvhost=$1 modules=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
"$drvhost" --modules "$modules" --out "$out" nestal >/dev/null
text=$(pdftotext -layout "$out/nestal/registration.pdf" -)
status=0
while IFS= read -r line; do
  grep -qF -- "$line" <<<"$text" || { echo "registration.pdf lacks: $line"; status=1; }
done <<'LINES'
Wrenhollow Customer Survey and Registration Form
Client heard about Wrenhollow® Fax Board: Trade Show
Fax Software: Fax Service on Windows XP Professional
20-49 users are on the network of the client
Board purchased: Sorfax 200
Serial Number: SX200-00417
Client: Ada Quill
Relation with Wrenhollow: End User
Industry Specification: Shipbuilding
Company Name: Quill Shipyards
Address #1: 12 Harbour Lane
Address #2: Not Entered
Country: United Kingdom
Phone Number: 01227 - 5550143
Fax Number: 01227 - 5550144
E-mail address: ada@quill.example
Sent on
LINES
exit $status
