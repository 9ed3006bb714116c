// The information file of boards shipped with custom timings, and the per-output custom-timing table
// made from it. The file comes from outside: every offset, link and count is checked against it.
#include <cstddef>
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
constexpr ULONG kTableCount = kHeaderSize + kCountOffset;  // the table's record count
static_assert(kHeaderSize + kSectionSize == ZAN_CUSTOM_HEADER_SIZE);

constexpr ULONG kErrorFileRead = 0x90023304;
constexpr ULONG kErrorNoSection = 0x90024070;
constexpr ULONG kErrorNoCustomTiming = 0x90026070;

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

// A file record: display and desktop size (u16 x 4), depth mask and zoom mask (bytes), refresh (u16),
// pixel clock (u32), horizontal front porch, sync, back porch, overscan and the same vertically
// (u16 x 8), horizontal rate (u32), and interlace, composite, positive horizontal and positive
// vertical sync (one byte each). The table's record follows the mode record's word order.
void convert_record(const UCHAR* in, PUCHAR out) {
    ULONG w[ZAN_CUSTOM_RECORD_SIZE / 4] = {};
    w[0] = u16(in);
    w[1] = u16(in + 2);
    w[2] = u16(in + 4);
    w[3] = u16(in + 6);
    w[4] = in[8];
    w[6] = in[9];
    w[7] = u16(in + 10);   // ulRefreshRate
    w[8] = u32(in + 32);   // ulHorizRate
    w[9] = u32(in + 12);   // ulPixClock
    for (ULONG i = 0; i < 8; ++i) {
        w[10 + i] = u16(in + 16 + 2 * i);  // porches, syncs and overscans
    }
    for (ULONG i = 0; i < 4; ++i) {
        w[18] |= (in[36 + i] ? 1u : 0u) << i;  // flSignalMode
    }
    memcpy(out, w, sizeof w);
}

}  // namespace

ULONG ZanParseInfoFile(const UCHAR* file, ULONG size, const char* key1, const char* key2, BOOLEAN second_chip,
                       BOOLEAN generic, PUCHAR table, ULONG capacity) {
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
    if (records > capacity) {
        VideoPortDebugPrint(Warn, const_cast<PCHAR>("hollin: information file section has %u timings, %u kept\n"),
                            records, capacity);
        records = capacity;
    }
    memcpy(table, file, kHeaderSize);
    table[32] = kRecordSize;
    table[33] = 0;
    memset(table + 34, 0xFF, 6);
    memcpy(table + kHeaderSize, s, kSectionSize);
    table[kTableCount] = static_cast<UCHAR>(records);
    table[kTableCount + 1] = static_cast<UCHAR>(records >> 8);
    for (ULONG i = 0; i < records; ++i) {
        convert_record(s + kSectionSize + i * kRecordSize, table + ZAN_CUSTOM_HEADER_SIZE + i * ZAN_CUSTOM_RECORD_SIZE);
    }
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
    r->status = ZanParseInfoFile(static_cast<const UCHAR*>(ValueData), ValueLength, keys[0], keys[1], r->output == 1,
                                 r->ext->aulSettings[34] == 1, r->ext->apCustomTable[r->output],
                                 r->ext->ulCustomRecords);
    return NO_ERROR;
}

constexpr ULONG kNotLoaded = 0xFFFFFFFF;

bool loaded(const UCHAR* table) { return u32(table + ZAN_CUSTOM_HEADER_SIZE) != kNotLoaded; }
void mark_not_loaded(PUCHAR table) { memset(table + ZAN_CUSTOM_HEADER_SIZE, 0xFF, 4); }

}  // namespace

BOOLEAN ZanCustomTableLoaded(PZAN_DEVICE_EXTENSION pExt, ULONG output) {
    return pExt->apCustomTable[output] && loaded(pExt->apCustomTable[output]) ? TRUE : FALSE;
}

ULONG ZanLoadCustomTimings(PZAN_DEVICE_EXTENSION pExt, ULONG output) {
    const char* stored = output ? "User.ZanInfoRegistry1" : "User.ZanInfoRegistry0";
    PUCHAR table = pExt->apCustomTable[output];
    if (!table || !pExt->ulCustomRecords) {
        return kErrorFileRead;
    }
    if (!loaded(table)) {
        // The stored copy holds the header and one record: its count is cut to what came back.
        ULONG copied = 0;
        if (!ZanGetOwnRegistryValue(pExt, stored, table, ZAN_CUSTOM_STORED_SIZE, &copied) ||
            copied < ZAN_CUSTOM_HEADER_SIZE) {
            mark_not_loaded(table);
        } else if (copied < ZAN_CUSTOM_STORED_SIZE) {
            table[kTableCount] = table[kTableCount + 1] = 0;
        } else if (u16(table + kTableCount) > 1) {
            table[kTableCount] = 1;
            table[kTableCount + 1] = 0;
        }
    }
    if (pExt->aulSettings[32] || !loaded(table)) {
        mark_not_loaded(table);
        FileRead r{pExt, output, kErrorFileRead};
        WCHAR name[] = u"User.ZanInfoFileName";
        if (VideoPortGetRegistryParameters(pExt, name, TRUE, parse_callback, &r) != NO_ERROR || r.status) {
            mark_not_loaded(table);
            return r.status ? r.status : kErrorFileRead;
        }
        if (!ZanSetOwnRegistryValue(pExt, stored, table, ZAN_CUSTOM_STORED_SIZE)) {
            mark_not_loaded(table);
            return 0x9004A300;
        }
    }
    return 0;
}

namespace {

// Where a mode's custom timing is kept: the output's table (second size pair: output 1) and the
// record's depth and zoom bits; nullptr table for a mode no record can describe.
struct CustomKey {
    ULONG output;
    PUCHAR table;
    ULONG depth, zoom;
};

CustomKey custom_key(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode) {
    ULONG output = (mode->flModeType & HAL_MODE_OUTPUT1) ? 1 : 0;
    ULONG bytes = (mode->ulBpp + 1) >> 3;
    if (!pExt->ulCustomRecords || bytes < 1 || bytes > 4 || mode->ulZoom < 1 || mode->ulZoom > 32) {
        return {output, nullptr, 0, 0};
    }
    return {output, pExt->apCustomTable[output], 1u << (bytes - 1), 1u << (mode->ulZoom - 1)};
}

ULONG record_count(PZAN_DEVICE_EXTENSION pExt, const UCHAR* table) {
    ULONG count = u16(table + kTableCount);
    return count > pExt->ulCustomRecords ? pExt->ulCustomRecords : count;
}

}  // namespace

ULONG ZanFindCustomTiming(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode) {
    CustomKey k = custom_key(pExt, mode);
    if (!k.table || (!loaded(k.table) && ZanLoadCustomTimings(pExt, k.output) != 0)) return kErrorNoCustomTiming;
    const PUCHAR records = k.table + ZAN_CUSTOM_HEADER_SIZE;
    for (ULONG i = 0, count = record_count(pExt, k.table); i < count; ++i) {
        ULONG r[ZAN_CUSTOM_RECORD_SIZE / 4];
        memcpy(r, records + i * ZAN_CUSTOM_RECORD_SIZE, sizeof r);
        if (r[0] == mode->ulDispWidth && r[1] == mode->ulDispHeight && (r[4] & k.depth) && (r[6] & k.zoom)) {
            memcpy(&mode->ulRefreshRate, &r[7], offsetof(HALMODEINFO, lLeftRight) - offsetof(HALMODEINFO, ulRefreshRate));
            return 0;
        }
    }
    return kErrorNoCustomTiming;
}

BOOLEAN ZanStoreCustomTiming(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode) {
    CustomKey k = custom_key(pExt, mode);
    PUCHAR table = k.table;
    if (!table) return FALSE;
    if (!loaded(table) && ZanLoadCustomTimings(pExt, k.output) != 0) {
        // Neither the stored copy nor the file has a table: this timing starts one.
        memset(table, 0, ZAN_CUSTOM_HEADER_SIZE + ZAN_CUSTOM_RECORD_SIZE);
    }
    const ULONG depth = k.depth, zoom = k.zoom;
    ULONG count = record_count(pExt, table);
    ULONG w[ZAN_CUSTOM_RECORD_SIZE / 4] = {mode->ulDispWidth, mode->ulDispHeight, mode->ulDeskWidth, mode->ulDeskHeight,
                                           depth, 0, zoom};
    memcpy(&w[7], &mode->ulRefreshRate, offsetof(HALMODEINFO, lLeftRight) - offsetof(HALMODEINFO, ulRefreshRate));
    PUCHAR records = table + ZAN_CUSTOM_HEADER_SIZE;
    ULONG slot = count;
    for (ULONG i = 0; i < count && slot == count; ++i) {
        ULONG r[7];
        memcpy(r, records + i * ZAN_CUSTOM_RECORD_SIZE, sizeof r);
        if (r[0] == w[0] && r[1] == w[1] && r[4] == depth && r[6] == zoom) slot = i;
    }
    if (slot == count) {
        // A new timing goes first: the first record that covers a mode is the one taken, and the
        // first is the one the stored copy keeps.
        if (count == pExt->ulCustomRecords) return FALSE;
        memmove(records + ZAN_CUSTOM_RECORD_SIZE, records, count * ZAN_CUSTOM_RECORD_SIZE);
        slot = 0;
        ++count;
        table[kTableCount] = static_cast<UCHAR>(count);
        table[kTableCount + 1] = static_cast<UCHAR>(count >> 8);
    }
    memcpy(records + slot * ZAN_CUSTOM_RECORD_SIZE, w, sizeof w);
    return ZanSetOwnRegistryValue(pExt, k.output ? "User.ZanInfoRegistry1" : "User.ZanInfoRegistry0", table,
                                  ZAN_CUSTOM_STORED_SIZE);
}
