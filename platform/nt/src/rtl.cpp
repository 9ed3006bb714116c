// Run-time library string routines.
#include "internal.h"

namespace {
// Shared by the conversions that allocate and the Rtl free routines, so the pool's tag check
// passes for such buffers and records an error for one allocated under another tag.
constexpr ULONG kStringTag = MakePoolTag("RtlS");

// Counts 16-bit units, not bytes; a null pointer counts as empty.
size_t wide_length(PCWSTR s) {
    size_t n = 0;
    while (s && s[n]) ++n;
    return n;
}

WCHAR upcase(WCHAR c) { return (c >= u'a' && c <= u'z') ? WCHAR(c - u'a' + u'A') : c; }
}  // namespace

// Returns how many leading bytes agree, not an ordering: "abcd" against "abXd" gives 2, and a full
// match gives `length`.
extern "C" SIZE_T NTAPI RtlCompareMemory(const VOID* a, const VOID* b, SIZE_T length) {
    auto* x = static_cast<const UCHAR*>(a);
    auto* y = static_cast<const UCHAR*>(b);
    SIZE_T i = 0;
    while (i < length && x[i] == y[i]) ++i;
    return i;
}

// Nothing is copied: `dest` points at `source`, which must outlive it. Lengths are in bytes, and
// the terminator counts only in MaximumLength, so "abc" gives 6 and 8. A null source gives a null
// buffer and zero lengths.
extern "C" VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING dest, PCWSTR source) {
    size_t n = wide_length(source);
    dest->Buffer = const_cast<PWSTR>(source);
    dest->Length = static_cast<USHORT>(n * 2);
    dest->MaximumLength = static_cast<USHORT>(source ? n * 2 + 2 : 0);
}

extern "C" VOID NTAPI RtlInitAnsiString(PANSI_STRING dest, PCSZ source) {
    size_t n = source ? std::strlen(source) : 0;
    dest->Buffer = const_cast<PCHAR>(source);
    dest->Length = static_cast<USHORT>(n);
    dest->MaximumLength = static_cast<USHORT>(source ? n + 1 : 0);
}

// Length is in bytes, hence the halving for the loop. Unequal lengths settle the answer before any
// character is read.
extern "C" BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN case_insensitive) {
    if (a->Length != b->Length) return FALSE;
    for (USHORT i = 0; i < a->Length / 2; ++i) {
        WCHAR x = a->Buffer[i], y = b->Buffer[i];
        if (case_insensitive ? upcase(x) != upcase(y) : x != y) return FALSE;
    }
    return TRUE;
}

// Truncates silently, since there is no status to return. A null source, or one without a buffer,
// empties `dest`.
extern "C" VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING dest, PCUNICODE_STRING source) {
    if (!source || !source->Buffer) {
        dest->Length = 0;
        return;
    }
    USHORT n = source->Length < dest->MaximumLength ? source->Length : dest->MaximumLength;
    std::memcpy(dest->Buffer, source->Buffer, n);
    dest->Length = n;
    // The terminator is written if it fits: 10 bytes copied into a buffer of 8 become 8 with no
    // terminator.
    if (n + 2 <= dest->MaximumLength) dest->Buffer[n / 2] = 0;
}

// All or nothing: when the sum does not fit, `dest` stays unchanged. Room for a terminator is not
// required, and one is added if there is space.
extern "C" NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING dest, PCUNICODE_STRING source) {
    if (!source || source->Length == 0) return STATUS_SUCCESS;
    if (ULONG(dest->Length) + source->Length > dest->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
    std::memmove(reinterpret_cast<PUCHAR>(dest->Buffer) + dest->Length, source->Buffer, source->Length);
    dest->Length = static_cast<USHORT>(dest->Length + source->Length);
    if (dest->Length + 2 <= dest->MaximumLength) dest->Buffer[dest->Length / 2] = 0;
    return STATUS_SUCCESS;
}

// A null source becomes an empty string, so the append succeeds and changes nothing.
extern "C" NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING dest, PCWSTR source) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, source);
    return RtlAppendUnicodeStringToString(dest, &s);
}

extern "C" NTSTATUS NTAPI RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string) {
    if (base == 0) base = 10;
    if (base != 2 && base != 8 && base != 10 && base != 16) return STATUS_INVALID_PARAMETER;
    // A 32-bit value has at most 32 digits, reached in base 2.
    WCHAR digits[33];
    int n = 0;
    // Digits come out lowest first and are reversed on copying: 26 in base 16 yields A, then 1,
    // stored as "1A". Testing at the end lets 0 produce one digit.
    do {
        ULONG d = value % base;
        digits[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : u'A' + d - 10);
        value /= base;
    } while (value);
    // The terminator is optional here too: three digits succeed with 6 bytes and are terminated
    // from 8 bytes up.
    if (ULONG(n) * 2 > string->MaximumLength) return STATUS_BUFFER_OVERFLOW;
    for (int i = 0; i < n; ++i) string->Buffer[i] = digits[n - 1 - i];
    string->Length = static_cast<USHORT>(n * 2);
    if (ULONG(n) * 2 + 2 <= string->MaximumLength) string->Buffer[n] = 0;
    return STATUS_SUCCESS;
}

// Stops at the first character that is not a digit of the base and still succeeds, so "12xyz"
// gives 12 and a string with no digits gives 0.
extern "C" NTSTATUS NTAPI RtlUnicodeStringToInteger(PCUNICODE_STRING string, ULONG base, PULONG value) {
    USHORT n = string->Length / 2, i = 0;
    while (i < n && string->Buffer[i] == u' ') ++i;
    bool negative = false;
    if (i < n && (string->Buffer[i] == u'-' || string->Buffer[i] == u'+')) negative = string->Buffer[i++] == u'-';
    // Base 0 lets a prefix choose: "0x1F" switches to 16, skips two characters and gives 31, while
    // "017" has no prefix letter and stays decimal 17. With an explicit base no prefix is skipped,
    // so "0x1F" in base 16 stops at the x and gives 0.
    if (base == 0) {
        base = 10;
        if (i + 1 < n && string->Buffer[i] == u'0') {
            WCHAR p = upcase(string->Buffer[i + 1]);
            if (p == u'X') base = 16;
            else if (p == u'O') base = 8;
            else if (p == u'B') base = 2;
            if (base != 10) i = static_cast<USHORT>(i + 2);
        }
    } else if (base != 2 && base != 8 && base != 10 && base != 16) {
        return STATUS_INVALID_PARAMETER;
    }
    ULONG v = 0;
    for (; i < n; ++i) {
        WCHAR c = upcase(string->Buffer[i]);
        // 99 exceeds every accepted base, so a character that is no digit at all ends the loop
        // through the same test.
        ULONG d = (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'A' && c <= u'F') ? c - u'A' + 10 : 99;
        if (d >= base) break;
        v = v * base + d;
    }
    *value = negative ? static_cast<ULONG>(-static_cast<LONG>(v)) : v;
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING dest, const ANSI_STRING* source, BOOLEAN allocate) {
    ULONG bytes = ULONG(source->Length) * 2;
    // Lengths are 16-bit byte counts that must also cover the terminator: 32766 characters need
    // 65534 bytes and pass, 32767 need 65536 and are refused.
    if (bytes + 2 > 0xFFFF) return STATUS_INVALID_PARAMETER_2;
    // With `allocate` set the buffer comes from the pool and is to be released with
    // RtlFreeUnicodeString. Otherwise the caller supplies it, and it need not have room for the
    // terminator.
    if (allocate) {
        dest->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes + 2, kStringTag));
        if (!dest->Buffer) return STATUS_NO_MEMORY;
        dest->MaximumLength = static_cast<USHORT>(bytes + 2);
    } else if (bytes > dest->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    // The cast to UCHAR keeps bytes from 0x80 up from being sign-extended into 0xFFxx.
    for (USHORT i = 0; i < source->Length; ++i) dest->Buffer[i] = static_cast<UCHAR>(source->Buffer[i]);
    dest->Length = static_cast<USHORT>(bytes);
    if (bytes + 2 <= dest->MaximumLength) dest->Buffer[source->Length] = 0;
    return STATUS_SUCCESS;
}

// Units above 0xFF become '?', so the conversion can lose text without reporting it. An allocated
// buffer goes back through RtlFreeAnsiString.
extern "C" NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING dest, PCUNICODE_STRING source, BOOLEAN allocate) {
    USHORT n = source->Length / 2;
    if (allocate) {
        dest->Buffer = static_cast<PCHAR>(ExAllocatePoolWithTag(PagedPool, n + 1u, kStringTag));
        if (!dest->Buffer) return STATUS_NO_MEMORY;
        dest->MaximumLength = static_cast<USHORT>(n + 1);
    } else if (n > dest->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    for (USHORT i = 0; i < n; ++i) dest->Buffer[i] = source->Buffer[i] < 0x100 ? CHAR(source->Buffer[i]) : '?';
    dest->Length = n;
    if (n + 1 <= dest->MaximumLength) dest->Buffer[n] = 0;
    return STATUS_SUCCESS;
}

// Clearing the fields makes a second call harmless: the null test skips the pool, which would
// record a free of null as an error.
extern "C" VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING string) {
    if (string->Buffer) ExFreePoolWithTag(string->Buffer, kStringTag);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

extern "C" VOID NTAPI RtlFreeAnsiString(PANSI_STRING string) {
    if (string->Buffer) ExFreePoolWithTag(string->Buffer, kStringTag);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}
