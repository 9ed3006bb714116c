// Registry routines: open a key by path, read a value as partial information into the setting it
// fills (never more than the setting's size), write a binary value, close.
#include "mirrow/driver/mirrow.h"

namespace {
constexpr ULONG kValueTag = MakePoolTag("Game");
}

NTSTATUS OpenRegistryKey(PUNICODE_STRING Path, PHANDLE Key) {
    PAGED_CODE();
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, Path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    return ZwOpenKey(Key, KEY_ALL_ACCESS, &attributes);
}

NTSTATUS ReadRegistryValue(HANDLE Key, PCWSTR ValueName, PVOID Destination, ULONG Size) {
    PAGED_CODE();
    const ULONG length = Size + 16;
    auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(ExAllocatePoolWithTag(PagedPool, length, kValueTag));
    if (!info) return STATUS_INSUFFICIENT_RESOURCES;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, ValueName);
    ULONG result = 0;
    NTSTATUS status = ZwQueryValueKey(Key, &name, KeyValuePartialInformation, info, length, &result);
    if (NT_SUCCESS(status)) RtlCopyMemory(Destination, info->Data, info->DataLength < Size ? info->DataLength : Size);
    ExFreePoolWithTag(info, kValueTag);
    return status;
}

NTSTATUS WriteRegistryValue(HANDLE Key, PCWSTR ValueName, PVOID Data, ULONG Size) {
    PAGED_CODE();
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, ValueName);
    return ZwSetValueKey(Key, &name, 0, REG_BINARY, Data, Size);
}

void CloseRegistryKey(HANDLE Key) {
    PAGED_CODE();
    if (Key) ZwClose(Key);
}
