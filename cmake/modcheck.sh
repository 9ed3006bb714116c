#!/usr/bin/env bash
# modcheck.sh KIND MODULE "EXPORTS" [--import SYMBOL LIBRARY ...] [ALLOWED_LIBRARY ...]
# Fails when MODULE needs a symbol that neither an allowed stand-in library nor the permitted part of
# the C run time defines, or when it exports anything beyond its entry points. An --import allows one
# symbol, and only when LIBRARY defines it.
set -euo pipefail
kind=$1 module=$2 exports=$3
shift 3
single=""
while [ $# -ge 3 ] && [ "$1" = --import ]; do
  if nm -D --defined-only "$3" | awk '{print $NF}' | sed 's/@.*//' | grep -xF -- "$2" >/dev/null; then single+="$2"$'\n'; fi
  shift 3
done

# Kernel code gets the compiler's helpers and the memory and string routines every kernel also offers;
# user-mode code links the platform's whole run-time library.
kernel_crt='^(mem(cpy|move|set|cmp|chr)|str(len|nlen|cmp|ncmp|cpy|ncpy|chr|rchr|str|cat|ncat)|wcslen|abs|labs|__stack_chk_fail(_local)?|__(u|)(div|mod)di3|__udivmoddi4|__divmoddi4|_GLOBAL_OFFSET_TABLE_|__tls_get_addr|sqrtf?|floorf?|ceilf?|fabsf?|powf?|sinf?|cosf?|tanf?|atan2f?|logf?|expf?|fmodf?|lroundf?|_ITM_.*|__gmon_start__|__cxa_finalize|__cxa_pure_virtual|__cxa_atexit|__dso_handle)$'
sanitizer='^(__asan_|__ubsan_|__sanitizer_|__lsan_)'

# Weak references (w) need no definition: the loader leaves them null.
undefined=$(nm -D --undefined-only "$module" | awk '$1 == "U" {print $NF}' | sed 's/@.*//' | sort -u)
provided=$( (for lib in "$@"; do nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//'; done; printf '%s' "$single") | sort -u)
if [ "$kind" = user ]; then
  crt_libs="/usr/lib32/libc.so.6 /usr/lib32/libm.so.6 /usr/lib32/libstdc++.so.6 /usr/lib32/libgcc_s.so.1"
  crt=$(for lib in $crt_libs; do nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//'; done | sort -u)
  provided=$(printf '%s\n%s\n' "$provided" "$crt" | sort -u)
fi

bad=()
for sym in $undefined; do
  [[ $sym =~ $sanitizer ]] && continue
  [[ $kind = kernel && $sym =~ $kernel_crt ]] && continue
  grep -qxF -- "$sym" <<<"$provided" || bad+=("$sym")
done

extra=()
for sym in $(nm -D --defined-only "$module" | awk '$2 ~ /[TDBRW]/ {print $NF}' | sed 's/@.*//' | sort -u); do
  [[ " $exports " == *" $sym "* ]] || [[ $sym =~ ^(_init|_fini|_edata|_end|__bss_start)$ ]] || extra+=("$sym")
done

status=0
if ((${#bad[@]})); then
  echo "$(basename "$module") uses symbols no allowed stand-in provides:"; printf '  %s\n' "${bad[@]}"; status=1
fi
if ((${#extra[@]})); then
  echo "$(basename "$module") exports more than its entry points:"; printf '  %s\n' "${extra[@]}"; status=1
fi
[ $status -eq 0 ] && echo "$(basename "$module"): $(wc -w <<<"$undefined") imports, all allowed"
exit $status
