#!/usr/bin/env bash
# modcheck.sh KIND MODULE "EXPORTS" [--import SYMBOL LIBRARY ...] [ALLOWED_LIBRARY ...]
# Fails when MODULE needs a symbol that neither an allowed stand-in library nor the permitted part of
# the C run time defines, or when it exports anything beyond its entry points. An --import allows one
# symbol, and only when LIBRARY defines it.
set -euo pipefail
export LC_ALL=C
kind=$1 module=$2 exports=$3
shift 3
single=""
while [ $# -ge 3 ] && [ "$1" = --import ]; do
  if nm -D --defined-only "$3" | awk '{print $NF}' | sed 's/@.*//' | grep -xF -- "$2" >/dev/null; then single+="$2"$'\n'; fi
  shift 3
done

# Kernel code gets the compiler's helpers and the memory and string routines every kernel also offers;
# user-mode code links the platform's whole run-time library.
kernel_crt='^(mem(cpy|move|set|cmp|chr)|str(len|nlen|cmp|ncmp|cpy|ncpy|chr|rchr|str|cat|ncat)|wcslen|abs|labs|__stack_chk_fail(_local)?|__(u|)(div|mod)di3|__udivmoddi4|__divmoddi4|_GLOBAL_OFFSET_TABLE_|_ITM_.*|__gmon_start__|__cxa_finalize|__cxa_pure_virtual|__dso_handle)$'
sanitizer='^(__asan_|__ubsan_|__sanitizer_|__lsan_)'

# The stand-ins also export their test-facing side (namespaces plat:: and sim::), which is for tests and
# the host program only.
test_facing_names='^((vtable|VTT|typeinfo|typeinfo name|guard variable) for )?(plat|sim)::'
test_facing=()

# Weak references (w) need no definition: the loader leaves them null.
undefined=$(nm -D --undefined-only "$module" | awk '$1 == "U" {print $NF}' | sed 's/@.*//' | sort -u)
provided=$( (for lib in "$@"; do nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//'; done; printf '%s' "$single") | sort -u)
if [ "$kind" = user ]; then
  crt_libs="/usr/lib32/libc.so.6 /usr/lib32/libm.so.6 /usr/lib32/libstdc++.so.6 /usr/lib32/libgcc_s.so.1"
  crt=$(for lib in $crt_libs; do nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//'; done | sort -u)
  provided=$(printf '%s\n%s\n' "$provided" "$crt" | sort -u)
fi

needed=()
mapfile -t names < <(c++filt <<<"$undefined")
i=0
for sym in $undefined; do
  name=${names[i++]}
  [[ $sym =~ $sanitizer ]] && continue
  [[ $name =~ $test_facing_names ]] && test_facing+=("$name") && continue
  [[ $kind = kernel && $sym =~ $kernel_crt ]] && continue
  needed+=("$sym")
done
mapfile -t bad < <(((${#needed[@]})) && comm -23 <(printf '%s\n' "${needed[@]}" | sort -u) <(printf '%s\n' "$provided"))

extra=()
for sym in $(nm -D --defined-only "$module" | awk '$2 ~ /[TDBRW]/ {print $NF}' | sed 's/@.*//' | sort -u); do
  [[ " $exports " == *" $sym "* ]] || [[ $sym =~ ^(_init|_fini|_edata|_end|__bss_start)$ ]] || extra+=("$sym")
done

status=0
if ((${#test_facing[@]})); then
  echo "$(basename "$module") uses the stand-ins' test-facing side:"; printf '  %s\n' "${test_facing[@]}"; status=1
fi
# Kernel code keeps no per-thread data: a kernel thread has no thread-local storage.
if [ "$kind" = kernel ] && readelf -lW "$module" | grep -q '^ *TLS '; then
  echo "$(basename "$module") keeps thread-local storage"; status=1
fi
if ((${#bad[@]})); then
  echo "$(basename "$module") uses symbols no allowed stand-in provides:"; printf '  %s\n' "${bad[@]}"; status=1
fi
if ((${#extra[@]})); then
  echo "$(basename "$module") exports more than its entry points:"; printf '  %s\n' "${extra[@]}"; status=1
fi
[ $status -eq 0 ] && echo "$(basename "$module"): $(wc -w <<<"$undefined") imports, all allowed"
exit $status
