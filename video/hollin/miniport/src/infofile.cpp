// The information file of boards shipped with custom timings, and the per-output custom-timing table
// made from it. The file comes from outside: every offset, link and count is checked against it.
#include <cstring>

#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kHeaderSize = 48;         // through the four fixed section offsets
constexpr ULONG kVersionChained = 201;
constexpr ULONG kSectionSize = 108;       // up to the first timing record
constexpr ULONG kRecordSize = 48;
constexpr ULONG kKeyOffset = 4;
constexpr ULONG kKeySize = 32;
constexpr ULONG kFlagsOffset = 36;        // bit 2: a second chip's section
constexpr ULONG kCountOffset = 104;
constexpr ULONG kChainEnd = 0xFFFFFFFF;
constexpr ULONG kTableHead = 24 + 2 + 6;  // header words, record size, filler
constexpr ULONG kTableRecords = (ZAN_CUSTOM_TABLE_SIZE - kTableHead - kSectionSize) / kRecordSize;
static_assert(kTableHead + kSectionSize + kTableRecords * kRecordSize == ZAN_CUSTOM_TABLE_SIZE);

constexpr ULONG kErrorFileRead = 0x90023304;
constexpr ULONG kErrorNoSection = 0x90024070;

ULONG u16(const UCHAR* p) { return p[0] | p[1] << 8; }
ULONG u32(const UCHAR* p) { return u16(p) | u16(p + 2) << 16; }

struct File {
    const UCHAR* data;
    ULONG size;

    // A section that lies wholly inside the file, records included; nullptr otherwise.
    const UCHAR* section(ULONG offset) const {
        if (offset > size || size - offset < kSectionSize) {
            return nullptr;
        }
        const UCHAR* s = data + offset;
        if (u16(s + kCountOffset) > (size - offset - kSectionSize) / kRecordSize) {
            return nullptr;
        }
        return s;
    }
};

bool key_equals(const UCHAR* s, const char* key, ULONG length) {
    return key[0] && strncmp(reinterpret_cast<const char*>(s + kKeyOffset), key, length) == 0;
}

// Walks the fixed sections, then the chain, and answers the first that `match` accepts. A bad
// offset or a chain longer than the file can hold (it loops) makes the walk fail.
template <typename Match>
const UCHAR* find_section(const File& f, bool* bad, Match match) {
    for (ULONG i = 0; i < 4; ++i) {
        ULONG offset = u16(f.data + 40 + 2 * i);
        if (offset == 0xFFFF) {
            continue;
        }
        const UCHAR* s = f.section(offset);
        if (!s) {
            *bad = true;
            return nullptr;
        }
        if (match(s)) {
            return s;
        }
    }
    if (u16(f.data + 32) != kVersionChained) {
        return nullptr;
    }
    ULONG offset = u32(f.data + 34);
    for (ULONG links = 0; offset != kChainEnd; ++links) {
        const UCHAR* s = f.section(offset);
        if (!s || links > f.size / kSectionSize) {
            *bad = true;
            return nullptr;
        }
        if (match(s)) {
            return s;
        }
        offset = u32(s);
    }
    return nullptr;
}

}  // namespace

ULONG ZanParseInfoFile(const UCHAR* file, ULONG size, const char* key1, const char* key2, BOOLEAN second_chip,
                       BOOLEAN generic, PUCHAR table, PULONG length) {
    if (!file || size < kHeaderSize) {
        VideoPortDebugPrint(Warn, const_cast<PCHAR>("hollin: information file too short (%u bytes)\n"), size);
        return kErrorFileRead;
    }
    File f{file, size};
    bool bad = false;
    auto by_key = [&](const char* key) {
        return [&, key](const UCHAR* s) {
            return key_equals(s, key, kKeySize) && ((u16(s + kFlagsOffset) >> 2 & 1) != 0) == (second_chip != 0);
        };
    };
    const UCHAR* s = find_section(f, &bad, by_key(key1));
    if (!s && !bad) {
        s = find_section(f, &bad, by_key(key2));
    }
    if (!s && !bad) {
        s = find_section(f, &bad, [](const UCHAR* x) { return key_equals(x, "Any serial number", 16); });
    }
    if (!s && !bad && generic) {
        s = find_section(f, &bad, [](const UCHAR*) { return true; });
    }
    if (bad) {
        VideoPortDebugPrint(Warn, const_cast<PCHAR>("hollin: information file has a section outside it or a looping chain\n"));
        return kErrorFileRead;
    }
    if (!s) {
        return kErrorNoSection;
    }
    ULONG records = u16(s + kCountOffset);
    if (records > kTableRecords) {
        VideoPortDebugPrint(Warn, const_cast<PCHAR>("hollin: information file section has %u timings, %u kept\n"),
                            records, kTableRecords);
        records = kTableRecords;
    }
    memcpy(table, file, 24);
    table[24] = kRecordSize;
    table[25] = 0;
    memset(table + 26, 0xFF, 6);
    memcpy(table + kTableHead, s, kSectionSize);
    table[kTableHead + kCountOffset] = static_cast<UCHAR>(records);
    table[kTableHead + kCountOffset + 1] = 0;
    memcpy(table + kTableHead + kSectionSize, s + kSectionSize, records * kRecordSize);
    *length = kTableHead + kSectionSize + records * kRecordSize;
    return 0;
}

namespace {

struct FileRead {
    PZAN_DEVICE_EXTENSION ext;
    ULONG output;
    ULONG status;
};

VP_STATUS NTAPI parse_callback(PVOID, PVOID Context, PWSTR, PVOID ValueData, ULONG ValueLength) {
    auto* r = static_cast<FileRead*>(Context);
    char keys[2][kKeySize + 1] = {};
    memcpy(keys[0], r->ext->aszSerialKey[0], kKeySize);
    memcpy(keys[1], r->ext->aszSerialKey[1], kKeySize);
    ULONG length = 0;
    r->status = ZanParseInfoFile(static_cast<const UCHAR*>(ValueData), ValueLength, keys[0], keys[1], r->output == 1,
                                 r->ext->aulSettings[34] == 1, r->ext->aucCustomTable[r->output], &length);
    return NO_ERROR;
}

// A stored table is usable when its header and record count fit what was read.
bool table_fits(const UCHAR* table, ULONG length) {
    return length >= kTableHead + kSectionSize &&
           u16(table + kTableHead + kCountOffset) <= (length - kTableHead - kSectionSize) / kRecordSize;
}

}  // namespace

ULONG ZanLoadCustomTimings(PZAN_DEVICE_EXTENSION pExt, ULONG output) {
    const char* stored = output ? "User.ZanInfoRegistry1" : "User.ZanInfoRegistry0";
    PUCHAR table = pExt->aucCustomTable[output];
    if (!pExt->aucCustomLoaded[output]) {
        ULONG copied = 0;
        pExt->aucCustomLoaded[output] =
            ZanGetOwnRegistryValue(pExt, stored, table, ZAN_CUSTOM_TABLE_SIZE, &copied) && table_fits(table, copied);
    }
    if (pExt->aulSettings[32] || !pExt->aucCustomLoaded[output]) {
        pExt->aucCustomLoaded[output] = FALSE;
        FileRead r{pExt, output, kErrorFileRead};
        WCHAR name[] = u"User.ZanInfoFileName";
        if (VideoPortGetRegistryParameters(pExt, name, TRUE, parse_callback, &r) != NO_ERROR || r.status) {
            return r.status ? r.status : kErrorFileRead;
        }
        ULONG length = kTableHead + kSectionSize + u16(table + kTableHead + kCountOffset) * kRecordSize;
        if (!ZanSetOwnRegistryValue(pExt, stored, table, length)) {
            return 0x9004A300;
        }
        pExt->aucCustomLoaded[output] = TRUE;
    }
    return 0;
}
