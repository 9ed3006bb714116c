// Run-time library routines: memory, strings and lists.
#pragma once

#include <cstring>

#include "nt/status.h"

// Supplies memory macros over the C library, counted-string routines, and inline list operations.
// The list functions relink entries embedded in the caller's own structures, so they allocate
// nothing and cannot fail, but they take no lock either: callers sharing a list must serialize
// access. A doubly linked head must pass through InitializeListHead before any other list call.
#define RtlCopyMemory(d, s, n) std::memcpy((d), (s), (n))
// Allows source and destination to overlap, which RtlCopyMemory does not.
#define RtlMoveMemory(d, s, n) std::memmove((d), (s), (n))
// The count comes before the fill byte, the reverse of memset.
#define RtlFillMemory(d, n, c) std::memset((d), (c), (n))
#define RtlZeroMemory(d, n) std::memset((d), 0, (n))
#define RtlEqualMemory(a, b, n) (std::memcmp((a), (b), (n)) == 0)

extern "C" {
// Returns how many leading bytes match, not an ordering; equal blocks give `length`.
SIZE_T NTAPI RtlCompareMemory(const VOID* a, const VOID* b, SIZE_T length);
// Makes `dest` point at the source characters without copying them, so the source must outlive it.
VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING dest, PCWSTR source);
VOID NTAPI RtlInitAnsiString(PANSI_STRING dest, PCSZ source);
BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN case_insensitive);
VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING dest, PCUNICODE_STRING source);
NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING dest, PCUNICODE_STRING source);
NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING dest, PCWSTR source);
NTSTATUS NTAPI RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string);
NTSTATUS NTAPI RtlUnicodeStringToInteger(PCUNICODE_STRING string, ULONG base, PULONG value);
// With `allocate` true the routine provides the buffer, to be released with RtlFreeUnicodeString;
// otherwise `dest` must already have one.
NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING dest, const ANSI_STRING* source, BOOLEAN allocate);
NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING dest, PCUNICODE_STRING source, BOOLEAN allocate);
VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING string);
VOID NTAPI RtlFreeAnsiString(PANSI_STRING string);
}

// Doubly linked lists with a head that points at itself when empty.
inline VOID InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
inline BOOLEAN IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }
// True when the list is now empty, since both neighbours are then the head. The entry keeps its
// old links, so it must not be removed twice.
inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
    PLIST_ENTRY f = entry->Flink, b = entry->Blink;
    b->Flink = f;
    f->Blink = b;
    return f == b;
}
// On an empty list this returns the head itself, not null, so test IsListEmpty first.
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
    PLIST_ENTRY e = head->Flink;
    RemoveEntryList(e);
    return e;
}
inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head) {
    PLIST_ENTRY e = head->Blink;
    RemoveEntryList(e);
    return e;
}
inline VOID InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    // In an empty list the old tail is the head itself, so the writes below also set head->Flink
    // without a special case.
    PLIST_ENTRY b = head->Blink;
    entry->Flink = head;
    entry->Blink = b;
    b->Flink = entry;
    head->Blink = entry;
}
inline VOID InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    PLIST_ENTRY f = head->Flink;
    entry->Flink = f;
    entry->Blink = head;
    f->Blink = entry;
    head->Flink = entry;
}
inline VOID PushEntryList(PSINGLE_LIST_ENTRY head, PSINGLE_LIST_ENTRY entry) {
    entry->Next = head->Next;
    head->Next = entry;
}
// Takes the entry pushed last, or returns null when the list is empty.
inline PSINGLE_LIST_ENTRY PopEntryList(PSINGLE_LIST_ENTRY head) {
    PSINGLE_LIST_ENTRY e = head->Next;
    if (e) head->Next = e->Next;
    return e;
}
