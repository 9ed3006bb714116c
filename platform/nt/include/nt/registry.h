// Registry calls of the kernel on the one in-memory registry store (shared with user mode). Key and
// value names are wide and compared without regard to case; values keep their type and exact size.
#pragma once

#include "nt/status.h"

// Gives kernel code access to registry keys and values through handles. A caller fills an
// OBJECT_ATTRIBUTES with the key's name and optional root, opens or creates the key, works on its
// values or subkeys through the handle, and closes it. Queries and enumerations write a
// variable-length record into the caller's buffer, and the information class chooses its layout.
// Sizes and name lengths are in bytes, not characters.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
// Combines bits: 0x20019 contains KEY_QUERY_VALUE (0x0001) and KEY_ENUMERATE_SUB_KEYS (0x0008),
// but not KEY_SET_VALUE.
#define KEY_READ 0x20019
// 0x20006 contains KEY_SET_VALUE and KEY_CREATE_SUB_KEY but no query right, so code that also
// reads values must ask for KEY_READ too.
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_ALL 0x10000000L

#define REG_OPTION_NON_VOLATILE 0
#define REG_OPTION_VOLATILE 1
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#define OBJ_CASE_INSENSITIVE 0x00000040L
#define OBJ_KERNEL_HANDLE 0x00000200L

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    // Null when ObjectName is an absolute path; otherwise an open key that the name is relative
    // to.
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

// Stores the pointers without copying what they refer to, so the name string must stay alive until
// the open or create call has used it.
inline VOID InitializeObjectAttributes(POBJECT_ATTRIBUTES a, PUNICODE_STRING name, ULONG attributes, HANDLE root,
                                       PVOID security) {
    a->Length = sizeof(OBJECT_ATTRIBUTES);
    a->RootDirectory = root;
    a->ObjectName = name;
    a->Attributes = attributes;
    a->SecurityDescriptor = security;
    a->SecurityQualityOfService = nullptr;
}

typedef enum _KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation,
    KeyValueFullInformation,
    KeyValuePartialInformation,
} KEY_VALUE_INFORMATION_CLASS;

typedef struct _KEY_VALUE_BASIC_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG NameLength;
    WCHAR Name[1];
} KEY_VALUE_BASIC_INFORMATION, *PKEY_VALUE_BASIC_INFORMATION;

typedef struct _KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    // Counted in bytes from the start of this record, because the data follows a name of varying
    // length.
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength;
    WCHAR Name[1];
} KEY_VALUE_FULL_INFORMATION, *PKEY_VALUE_FULL_INFORMATION;

typedef struct _KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    // First byte of the data, at offset 12. A 10-byte value therefore needs a buffer of 12 + 10 =
    // 22 bytes, so sizeof of the record is enough for short data alone.
    UCHAR Data[1];
} KEY_VALUE_PARTIAL_INFORMATION, *PKEY_VALUE_PARTIAL_INFORMATION;

typedef enum _KEY_INFORMATION_CLASS { KeyBasicInformation, KeyNodeInformation, KeyFullInformation } KEY_INFORMATION_CLASS;

typedef struct _KEY_BASIC_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG NameLength;
    WCHAR Name[1];
} KEY_BASIC_INFORMATION, *PKEY_BASIC_INFORMATION;

extern "C" {
// Paths are absolute ("\Registry\Machine\...") or relative to RootDirectory.
NTSTATUS NTAPI ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
// Opens the key if it already exists; `disposition` tells the two cases apart with
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
NTSTATUS NTAPI ZwCreateKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG title_index,
                           PUNICODE_STRING class_name, ULONG options, PULONG disposition);
NTSTATUS NTAPI ZwClose(HANDLE handle);
// The handle remains open after the deletion and still needs ZwClose.
NTSTATUS NTAPI ZwDeleteKey(HANDLE key);
// Too small a buffer: STATUS_BUFFER_TOO_SMALL when not even the fixed part fits, otherwise
// STATUS_BUFFER_OVERFLOW with the fixed part filled; *result_length is always the size needed.
NTSTATUS NTAPI ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS info_class,
                               PVOID info, ULONG length, PULONG result_length);
// `size` is in bytes, and for string types it should count the terminating null: "ab" as REG_SZ is
// 6 bytes.
NTSTATUS NTAPI ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG title_index, ULONG type, PVOID data, ULONG size);
NTSTATUS NTAPI ZwDeleteValueKey(HANDLE key, PUNICODE_STRING name);
// Walk the subkeys by raising `index` from 0 until STATUS_NO_MORE_ENTRIES. Deleting a subkey
// during the walk shifts the indexes, so going from the last to the first avoids skips.
NTSTATUS NTAPI ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS info_class, PVOID info, ULONG length,
                              PULONG result_length);
NTSTATUS NTAPI ZwEnumerateValueKey(HANDLE key, ULONG index, KEY_VALUE_INFORMATION_CLASS info_class, PVOID info,
                                   ULONG length, PULONG result_length);
}
