#!/usr/bin/env bash
# setup_test.sh SETUP
# Runs scripts/setup against a fake machine: stubs for the package query, the architecture list,
# the user id and sudo stand first on the path, so no real package is looked at or installed.
set -uo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The tools setup may call, besides the stubs; sudo is added only where a case has it.
mkdir -p "$work/tools"
for t in grep env; do ln -s "$(command -v $t)" "$work/tools/$t"; done
cat >"$work/tools/dpkg-query" <<'STUB'
#!/bin/bash
pkg=${*: -1}
found=0
for p in $FAKE_INSTALLED; do [ "$p" = "$pkg" ] && { printf 'install ok installed\n'; found=1; }; done
[ $found = 1 ] && exit 0
echo "dpkg-query: no packages found matching $pkg" >&2
exit 1
STUB
cat >"$work/tools/dpkg" <<'STUB'
#!/bin/bash
[ "$1" = --print-foreign-architectures ] && { [ -n "${FAKE_I386:-}" ] && echo i386; exit 0; }
echo "dpkg $*" >>"$FAKE_LOG"
STUB
cat >"$work/tools/id" <<'STUB'
#!/bin/bash
echo "$FAKE_UID"
STUB
cat >"$work/tools/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$FAKE_LOG"
STUB
mkdir -p "$work/sudo"
cat >"$work/sudo/sudo" <<'STUB'
#!/bin/bash
echo "sudo" >>"$FAKE_LOG"
exec "$@"
STUB
chmod +x "$work"/tools/* "$work/sudo/sudo"

# run CASE COMMAND UID WITH_SUDO INSTALLED...: runs setup, leaving its exit code, output and log.
run() {
  local name=$1 command=$2 uid=$3 with_sudo=$4
  shift 4
  local path="$work/tools"
  [ "$with_sudo" = yes ] && path="$work/sudo:$path"
  out="$work/$name.out" log="$work/$name.log"
  : >"$log"
  FAKE_INSTALLED="$*" FAKE_UID=$uid FAKE_LOG=$log PATH=$path /bin/bash "$setup" "$command" >"$out" 2>&1
  rc=$?
}
expect() {  # expect CASE WHAT PATTERN FILE
  grep -qE -- "$3" "$4" || { fail "$1: $2 (no /$3/ in:)"; sed 's/^/    /' "$4"; }
}
refuse() {  # refuse CASE WHAT PATTERN FILE
  ! grep -qE -- "$3" "$4" || { fail "$1: $2 (/$3/ in:)"; sed 's/^/    /' "$4"; }
}

base="g++-multilib cmake make pkg-config googletest libpng-dev:i386 libtiff-dev:i386 libcairo2-dev:i386"

# No root and no sudo: the missing packages of the command and the one command that installs them.
# (Lists are matched by their start, so a package added to a command's set keeps these cases.)
run no_sudo test 1000 no $base pngcheck
[ $rc -eq 1 ] || fail "no_sudo: exit code $rc, not 1"
expect no_sudo "names what test lacks" "^  libtiff-tools sox poppler-utils libpixman-1-dev:i386( |$)" "$out"
expect no_sudo "gives the one command" \
  "^  su -c 'dpkg --add-architecture i386 && apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends libtiff-tools sox poppler-utils libpixman-1-dev:i386( [^']*)?'$" "$out"
refuse no_sudo "installs nothing" "." "$log"

# The i386 architecture already there is not added again.
FAKE_I386=1 run no_sudo_i386 run 1000 no g++-multilib cmake make pkg-config googletest
[ $rc -eq 1 ] || fail "no_sudo_i386: exit code $rc, not 1"
expect no_sudo_i386 "names what run lacks" "^  libpng-dev:i386 libtiff-dev:i386 libcairo2-dev:i386$" "$out"
expect no_sudo_i386 "starts at the update" "^  su -c 'apt-get update -q && " "$out"

# With sudo, each command installs its own packages only: the judges for test, clang for fuzz.
for c in "test pngcheck clang-14" "fuzz clang-14 pngcheck" "run - pngcheck|clang|benchmark|pixman|sox"; do
  read -r command wanted unwanted <<<"$c"
  run "sudo_$command" "$command" 1000 yes
  [ $rc -eq 0 ] || fail "sudo_$command: exit code $rc, not 0"
  expect "sudo_$command" "installs through sudo" "^sudo$" "$log"
  expect "sudo_$command" "adds the architecture" "^dpkg --add-architecture i386$" "$log"
  expect "sudo_$command" "installs the base" "^apt-get install .* g\+\+-multilib cmake .*libtiff-dev:i386" "$log"
  [ "$wanted" = - ] || expect "sudo_$command" "installs $wanted" "^apt-get install .* $wanted( |$)" "$log"
  refuse "sudo_$command" "installs no $unwanted" "^apt-get install .*($unwanted)" "$log"
done

# Root installs without sudo; nothing missing, nothing done.
run root bench 0 no $base
[ $rc -eq 0 ] || fail "root: exit code $rc, not 0"
refuse root "uses no sudo" "^sudo$" "$log"
expect root "installs the bench peers" "^apt-get install .* libpixman-1-dev:i386 libbenchmark-dev:i386 libsamplerate0-dev:i386 libspeexdsp-dev:i386( |$)" "$log"
# pkg-config installed for both architectures shows twice: still installed.
run complete fuzz 1000 no $base pkg-config clang-14 libclang-rt-14-dev
[ $rc -eq 0 ] || fail "complete: exit code $rc, not 0"
refuse complete "does nothing" "." "$log"
refuse complete "says nothing" "." "$out"

run unknown install 0 no
[ $rc -eq 2 ] || fail "unknown: exit code $rc, not 2"
expect unknown "shows the usage" "^usage: scripts/setup test\|run\|bench\|fuzz$" "$out"

((failures == 0)) && echo "scripts/setup: all cases pass"
exit $((failures > 0))
