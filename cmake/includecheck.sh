#!/usr/bin/env bash
# includecheck.sh ROOT TREE...
# Fails when a deliverable's source (in one of the trees, such as display/, outside its tests/ and bench/
# folders) includes a test-facing header (plat/..., sim/...), or includes in quotes anything that is
# neither a platform header, another deliverable's published interface, nor reached through a path
# starting with the driver's own name, so one driver's private header can never stand in for
# another's; and when the host program includes any driver's header but a published interface.
set -euo pipefail
export LC_ALL=C
cd "$1"
shift

platform_header() {
  local dir
  for dir in platform/*/include; do [ -f "$dir/$1" ] && return 0; done
  return 1
}
# A deliverable's published interface (its include/ folder, as kestra's board API): another
# deliverable that binds its module at run time may use it.
public_header() {
  local dir
  for dir in */*/include; do [ -f "$dir/$1" ] && return 0; done
  return 1
}
# "file: the include" for every include line of the files on standard input.
includes() {
  xargs -r grep -H '^[[:space:]]*#[[:space:]]*include' |
    sed -n 's/^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*\([<"][^>"]*[>"]\).*/\1 \2/p'
}
sources() { find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/tests/*' -not -path '*/bench/*' | sort; }

trees=()
for t in "$@"; do [ -d "$t" ] && trees+=("$t"); done
drivers=" $( ((${#trees[@]})) && find "${trees[@]}" -mindepth 1 -maxdepth 1 -type d -printf '%f ')"

bad=()
while read -r file inc; do
  path=${inc:1:${#inc}-2}
  driver=${file#*/}
  driver=${driver%%/*}
  if [[ $path =~ ^(plat|sim)/ ]]; then
    bad+=("$file: $inc is a test-facing header")
  elif [[ ${inc:0:1} = '"' && $path != "$driver"/* ]] && ! platform_header "$path" && ! public_header "$path"; then
    bad+=("$file: $inc does not start with $driver/")
  fi
done < <(((${#trees[@]})) && sources "${trees[@]}" | includes)

if [ -d tools/drvhost ]; then
  while read -r file inc; do
    path=${inc:1:${#inc}-2}
    [[ $drivers = *" ${path%%/*} "* ]] && ! public_header "$path" && bad+=("$file: $inc is a driver's private header")
  done < <(sources tools/drvhost | includes)
fi

if ((${#bad[@]})); then
  echo "includes that break the rule:"; printf '  %s\n' "${bad[@]}"; exit 1
fi
echo "includes: all within the rule"
