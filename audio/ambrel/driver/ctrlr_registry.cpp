// Registry values below the driver key, and the codec feature switches built on them.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"

// Reads and writes values in subkeys of the driver's registry key and derives feature switches
// from them. OpenDriverSubKey walks the path for both directions, and its pSize argument decides
// whether missing keys may be created. ReadDriverSubKey then fetches the value in two queries, the
// first for its size, while WriteDriverSubKey sets it directly. IsFeatureEnabled sits on top and
// treats a value that cannot be read as "not disabled".
static const char STR_MODULENAME[] = "ZEB ctrlr: ";
static const char STR_FILENAME[] = "ctrlr";

namespace {

const ULONG kReadPathTag = MakePoolTag("Ambk");
const ULONG kWdmTag = MakePoolTag("Wdm ");

// A pool copy of a wide string with its terminator.
PWSTR CopyPath(PCWSTR pPath, ULONG ulTag) {
    // Counts characters, then allocates bytes: "Disable" has 7 characters and takes (7 + 1) * 2 =
    // 16 bytes. The caller frees the copy with the same tag, and null means the pool was
    // exhausted.
    size_t length = 0;
    while (pPath[length]) ++length;
    auto* pCopy = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, (length + 1) * sizeof(WCHAR), ulTag));
    if (pCopy) RtlCopyMemory(pCopy, pPath, (length + 1) * sizeof(WCHAR));
    return pCopy;
}

}  // namespace

// On success the caller receives one key reference and must release it. On failure everything
// opened here has been released and *ppKey is not set.
NTSTATUS CController::OpenDriverSubKey(PCWSTR pKeyName, ULONG ulPathTag, PULONG pSize, PREGISTRYKEY* ppKey) {
    BOOL bCreate = (pSize == nullptr);
    PREGISTRYKEY pKey = nullptr;
    NTSTATUS ntStatus = PcNewRegistryKey(&pKey, nullptr, DriverRegistryKey, KEY_ALL_ACCESS, m_pFDO, nullptr, nullptr,
                                         0, nullptr);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to open the driver registry key!");
        return ntStatus;
    }
    // The walk writes terminators into the path, so it works on a copy and leaves the caller's
    // string, possibly a literal, alone.
    PWSTR pPath = CopyPath(pKeyName, ulPathTag);
    if (!pPath) {
        DERR("Failed to allocate new key!");
        pKey->Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }

    PWSTR pComponent = pPath;
    // Each backslash becomes a terminator, which makes the component before it a string of its
    // own. For "A\B" the first pass opens A below the driver key and the second opens B below A.
    for (PWSTR p = pPath;; ++p) {
        if (*p != u'\\' && *p != 0) continue;
        // Has to be noted before the character is overwritten, or every separator would look like
        // the end of the path.
        BOOL bLast = (*p == 0);
        *p = 0;
        // Empty components are skipped, so leading, trailing or doubled backslashes have no effect
        // and an empty path yields the driver key itself.
        if (*pComponent) {
            UNICODE_STRING name;
            RtlInitUnicodeString(&name, pComponent);
            OBJECT_ATTRIBUTES attributes;
            InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
            PREGISTRYKEY pSubKey = nullptr;
            ULONG ulDisposition = 0;
            // Opens the key or creates it, and only the disposition tells which. Success is judged
            // by pSubKey being set.
            pKey->NewSubKey(&pSubKey, nullptr, KEY_ALL_ACCESS, &attributes, REG_OPTION_NON_VOLATILE, &ulDisposition);
            if (!pSubKey) {
                ExFreePoolWithTag(pPath, ulPathTag);
                pKey->Release();
                if (pSize) *pSize = 0;
                DERR("Failed to create or open existing key!");
                return STATUS_UNSUCCESSFUL;
            }
            if (ulDisposition == REG_CREATED_NEW_KEY) {
                if (!bCreate) {
                    // The path does not exist; a read leaves nothing behind.
                    ExFreePoolWithTag(pPath, ulPathTag);
                    // The key is deleted while it is still open. A read stops at the first missing
                    // component, so this is the only key it can have created.
                    pSubKey->DeleteKey();
                    pSubKey->Release();
                    pKey->Release();
                    *pSize = 0;
                    return STATUS_OBJECT_NAME_NOT_FOUND;
                }
                DOUT(DBG_WARNING, ("New Key created."));
            }
            // The parent is released only after the child is open, so the walk carries a single
            // key reference forward.
            pKey->Release();
            pKey = pSubKey;
        }
        if (bLast) break;
        pComponent = p + 1;
    }
    ExFreePoolWithTag(pPath, ulPathTag);
    *ppKey = pKey;
    return STATUS_SUCCESS;
}

NTSTATUS CController::ReadDriverSubKey(PCWSTR pKeyName, PCWSTR pValueKeyName, PULONG pSize, PVOID pValue) {
    PAGED_CODE();
    ASSERT(pKeyName);
    ASSERT(pValueKeyName);
    ASSERT(pSize);

    PREGISTRYKEY pKey = nullptr;
    NTSTATUS ntStatus = OpenDriverSubKey(pKeyName, kReadPathTag, pSize, &pKey);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, pValueKeyName);
    ULONG ulNeeded = 0;
    // With no buffer this query is expected to fail with one of the two size statuses and leave
    // the required size in ulNeeded. Other failures end the read.
    ntStatus = pKey->QueryValueKey(&name, KeyValuePartialInformation, nullptr, 0, &ulNeeded);
    if (!NT_SUCCESS(ntStatus) && ntStatus != STATUS_BUFFER_OVERFLOW && ntStatus != STATUS_BUFFER_TOO_SMALL) {
        pKey->Release();
        if (ntStatus != STATUS_OBJECT_NAME_NOT_FOUND) DERR("Query value key failed!");
        return ntStatus;
    }

    // ulNeeded covers the information header as well as the data, so it is larger than the length
    // reported to the caller.
    auto* pInfo = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(ExAllocatePoolWithTag(PagedPool, ulNeeded, kWdmTag));
    if (!pInfo) {
        DERR("Failed to allocate memory for registry information!");
        pKey->Release();
        *pSize = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    ntStatus = pKey->QueryValueKey(&name, KeyValuePartialInformation, pInfo, ulNeeded, &ulNeeded);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the value from key!");
        ExFreePoolWithTag(pInfo, kWdmTag);
        pKey->Release();
        *pSize = 0;
        return ntStatus;
    }

    ULONG ulLength = pInfo->DataLength;
    // A null pValue asks for the size alone and gets STATUS_BUFFER_OVERFLOW, which is not a
    // success code. Otherwise the size must match exactly: for a 4-byte value, a *pSize of 4
    // copies it, 2 gives STATUS_BUFFER_TOO_SMALL and 8 gives STATUS_UNSUCCESSFUL. In each case
    // *pSize comes back as 4.
    if (!pValue) {
        ntStatus = STATUS_BUFFER_OVERFLOW;
    } else if (*pSize < ulLength) {
        ntStatus = STATUS_BUFFER_TOO_SMALL;
    } else if (*pSize > ulLength) {
        ntStatus = STATUS_UNSUCCESSFUL;
    } else {
        RtlCopyMemory(pValue, pInfo->Data, ulLength);
        ntStatus = STATUS_SUCCESS;
    }
    *pSize = ulLength;
    ExFreePoolWithTag(pInfo, kWdmTag);
    pKey->Release();
    return ntStatus;
}

NTSTATUS CController::WriteDriverSubKey(PCWSTR pKeyName, PCWSTR pValueKeyName, ULONG ulType, ULONG ulSize,
                                        PVOID pBuffer) {
    PAGED_CODE();
    ASSERT(pKeyName);
    ASSERT(pValueKeyName);
    ASSERT(pBuffer);
    ASSERT(ulSize);
    DOUT(DBG_MISC, ("Write Driver SubKey name %ws valuename %ws type ", pKeyName, pValueKeyName));

    PREGISTRYKEY pKey = nullptr;
    // The null size selects creating mode. Keys made on the way remain even if setting the value
    // fails afterwards.
    NTSTATUS ntStatus = OpenDriverSubKey(pKeyName, kWdmTag, nullptr, &pKey);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, pValueKeyName);
    ntStatus = pKey->SetValueKey(&name, ulType, pBuffer, ulSize);
    pKey->Release();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set the value key!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

BOOL CController::IsFeatureEnabled(FEATURE Feature) {
    PAGED_CODE();
    ASSERTMSG("Feature < FEATURE_INVALID", Feature < FEATURE_INVALID);
    // Guards the FeatureNames index in builds without assertions, and reports the software SRC
    // feature as off without consulting the registry.
    if (Feature >= FEATURE_INVALID || Feature == FEATURE_SOFTWARE_SRC) return FALSE;
    ULONG ulValue = 0;
    ULONG ulSize = sizeof(ulValue);
    // Features are on by default: a missing key, a missing value or one that is not 4 bytes long
    // all give TRUE.
    if (!NT_SUCCESS(ReadDriverSubKey(u"Disable", FeatureNames[Feature], &ulSize, &ulValue))) return TRUE;
    // The value is a disable switch, so 0 means enabled and 1, or any other nonzero number, means
    // disabled.
    return ulValue == 0;
}
