// Patchable tables and the video BIOS's "_HSL" patch block. A block is parsed and validated as the
// ROM lays it out, but no code from the ROM is ever run: each entry's replacement routine is taken
// from the layer's own list of vetted routines, keyed by the entry's identity (table, index, code
// length and CRC-32 of the code). A block with any entry the layer does not know is refused whole.
#include <cstring>
#include <iterator>

#include "hollin/hal/src/internal.h"

namespace {

constexpr ULONG kRomWindow = 0x10000;
constexpr ULONG kSignature = 0x4C53485F;  // "_HSL"
constexpr ULONG kUnknownPatch = 0x60401060;
constexpr ULONG kMaxEntries = 64;

struct TableRef {
    PVOID table;
    ULONG entries;
};

TableRef table_ref(ULONG table) {
    switch (table) {
        case 1: return {&HALOSServicesTbl, sizeof(HALOSSERVICES) / sizeof(PVOID)};
        case 2: return {&HALVgaDacTbl, sizeof(HALVGADACTBL) / sizeof(PVOID)};
        case 3: return {&HALCrtcTbl, sizeof(HALCRTCTBL) / sizeof(PVOID)};
        case 4: return {&HALCrtc2Tbl, sizeof(HALCRTC2TBL) / sizeof(PVOID)};
        case 5: return {&HALI2CTbl, sizeof(HALI2CTBL) / sizeof(PVOID)};
        case 6: return {&HALTVEncTbl, sizeof(HALTVENCTBL) / sizeof(PVOID)};
        case 7: return {&HALDacOutTbl, sizeof(HALDACOUTTBL) / sizeof(PVOID)};
        case 8: return {&HALAddOnTbl, sizeof(HALADDONTBL) / sizeof(PVOID)};
        case 9: return {&HALMonitorTbl, sizeof(HALMONITORTBL) / sizeof(PVOID)};
        case 10: return {&HALKrlTbl, sizeof(HALKRLTBL) / sizeof(PVOID)};
        case 11: return {&HALFenTbl, sizeof(HALFENTBL) / sizeof(PVOID)};
        default: return {nullptr, 0};
    }
}

// Replacements the layer vouches for: boards whose BIOS asks for the revision-3 GPIO readers.
struct KnownPatch {
    UCHAR table;
    UCHAR index;
    USHORT length;
    ULONG crc;
    HALPFN routine;
};
const KnownPatch kKnownPatches[] = {
    {2, 12, 28, 0xC0B88ED1, reinterpret_cast<HALPFN>(HALGpioReadClockRev3)},
    {2, 15, 27, 0xBE157538, reinterpret_cast<HALPFN>(HALGpioReadDataRev3)},
};

ULONG crc32_update(ULONG crc, UCHAR byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) {
        crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

HALPFN known_routine(ULONG table, ULONG index, ULONG length, ULONG crc) {
    for (const KnownPatch& k : kKnownPatches) {
        if (k.table == table && k.index == index && k.length == length && k.crc == crc) {
            return k.routine;
        }
    }
    return nullptr;
}

ULONG rom_dword(PHALBOARD b, ULONG offset) {
    ULONG v = 0;
    hal::os(b)->OSReadFrameBufferDword(b, offset, &v);
    return v;
}
UCHAR rom_byte(PHALBOARD b, ULONG offset) {
    UCHAR v = 0;
    hal::os(b)->OSReadFrameBufferByte(b, offset, &v);
    return v;
}

struct Replacement {
    ULONG table;
    ULONG index;
    HALPFN routine;
};

// Walks the block after its revision records; false when it must be refused. Entries for tables
// outside 1-11 are skipped, as the loader always did.
bool collect_entries(PHALBOARD b, ULONG offset, Replacement* out, ULONG* count) {
    if (offset + 4 > kRomWindow) {
        return true;
    }
    ULONG total = rom_dword(b, offset);
    offset += 4;
    ULONG used = 0;
    *count = 0;
    while (used < total && offset + 4 <= kRomWindow && !HALIsErrorHeld(b->ulStatus)) {
        ULONG table = rom_byte(b, offset);
        ULONG index = rom_byte(b, offset + 1);
        ULONG length = rom_byte(b, offset + 2) | rom_byte(b, offset + 3) << 8;
        offset += 4;
        if (length > total - used || offset + length > kRomWindow) {
            break;
        }
        ULONG crc = 0xFFFFFFFF;
        for (ULONG i = 0; i < length; ++i) {
            crc = crc32_update(crc, rom_byte(b, offset + i));
        }
        crc = ~crc;
        offset += length;
        used += length;
        if (table_ref(table).table == nullptr) {
            continue;
        }
        HALPFN routine = known_routine(table, index, length, crc);
        if (!routine || *count == kMaxEntries) {
            return false;
        }
        out[(*count)++] = {table, index, routine};
    }
    return true;
}

}  // namespace

ULONG HALPatchJumpTable(PHALBOARD pBoard, ULONG table, ULONG index, HALPFN routine) {
    HAL_GUARD(pBoard);
    TableRef t = table_ref(table);
    if (t.table && index < t.entries) {
        memcpy(static_cast<UCHAR*>(t.table) + index * sizeof(HALPFN), &routine, sizeof routine);
    }
    return pBoard->ulStatus;
}

ULONG HALLoadBiosPatches(PHALBOARD pBoard) {
    HAL_GUARD(pBoard);
    ULONG option = hal::pci_rd(pBoard, 0x40);
    hal::pci_wd(pBoard, 0x40, option | 0x40000000);
    ULONG romBase = hal::pci_rd(pBoard, 0x30);
    hal::pci_wd(pBoard, 0x30, pBoard->ulFbApertureAddr | 1);

    ULONG header = rom_dword(pBoard, 0);
    ULONG imageSize = ((header >> 16) & 0xFF) * 512;
    if ((header & 0xFFFF) == 0xAA55 && imageSize < kRomWindow) {
        // The dword at each offset is the one before moved on by the next byte: each byte is read once.
        ULONG sig = imageSize, d = rom_dword(pBoard, sig);
        while (d != kSignature && !HALIsErrorHeld(pBoard->ulStatus) && ++sig + 4 <= kRomWindow) {
            d = d >> 8 | static_cast<ULONG>(rom_byte(pBoard, sig + 3)) << 24;
        }
        if (sig + 4 <= kRomWindow && !HALIsErrorHeld(pBoard->ulStatus)) {
            bool applies = false;
            ULONG rec = sig + 4;
            for (;;) {
                if (rec + 5 > kRomWindow) {
                    applies = false;
                    break;
                }
                ULONG first = rom_dword(pBoard, rec);
                UCHAR width = rom_byte(pBoard, rec + 4);
                ULONG rev = pBoard->ulHALStructRev;
                applies = applies || (first <= rev && rev <= first + (width & 0x7F));
                rec += 5;
                if (!(width & 0x80)) {
                    break;
                }
            }
            Replacement entries[kMaxEntries];
            ULONG count = 0;
            if (applies) {
                if (!collect_entries(pBoard, rec, entries, &count)) {
                    hal::report(pBoard, kUnknownPatch);
                    count = 0;
                }
                for (ULONG i = 0; i < count; ++i) {
                    HALPatchJumpTable(pBoard, entries[i].table, entries[i].index, entries[i].routine);
                }
            }
        }
    }

    hal::pci_wd(pBoard, 0x30, romBase);
    hal::pci_wd(pBoard, 0x40, option);
    return pBoard->ulStatus;
}
