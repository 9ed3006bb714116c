// The layer's single debug-output routine, with its structure dumps.
#include <cstring>
#include <iterator>

#include "internal.h"
#include "nt/debug.h"

ULONG HALTraceMask = 0;
ULONG HALTraceBoardDump = 0;
ULONG HALTraceDumpLevel = 1;
ULONG HALTraceModeDump = 1;
ULONG HALTraceClockDump = 1;
ULONG HALTraceProcAmpDump = 1;

namespace {

enum class Fmt { Hex, Dec };

// One dumped line: the access path (prefix and name) padded to the record's width, then the value.
void field(PCSTR prefix, PCSTR name, int width, Fmt fmt, ULONG value) {
    int rest = width - static_cast<int>(strlen(prefix));
    DbgPrint(fmt == Fmt::Hex ? "\t%s%-*s = 0x%X\n" : "\t%s%-*s =   %d\n", prefix, rest, name, value);
}

struct ModeField {
    PCSTR name;
    size_t offset;
    Fmt fmt;
    ULONG level;
};

#define MF(n, f, l) {#n, offsetof(HALMODEINFO, n), Fmt::f, l}
const ModeField kModeFields[] = {
    MF(ulDispWidth, Dec, 1),     MF(ulDispHeight, Dec, 1),    MF(ulDeskWidth, Dec, 1),
    MF(ulDeskHeight, Dec, 1),    MF(ulBpp, Dec, 1),           MF(flModeType, Hex, 1),
    MF(ulZoom, Dec, 1),          MF(ulRefreshRate, Dec, 2),   MF(ulHorizRate, Dec, 3),
    MF(ulPixClock, Dec, 3),      MF(ulHFPorch, Dec, 3),       MF(ulHSync, Dec, 3),
    MF(ulHBPorch, Dec, 3),       MF(ulHOvscan, Dec, 3),       MF(ulVFPorch, Dec, 3),
    MF(ulVSync, Dec, 3),         MF(ulVBPorch, Dec, 3),       MF(ulVOvscan, Dec, 3),
    MF(flSignalMode, Hex, 3),    MF(lLeftRight, Dec, 4),      MF(lUpDown, Dec, 4),
    MF(lNarrowWide, Dec, 4),     MF(lShortTall, Dec, 4),      MF(ulFBPitch, Dec, 2),
    MF(ulDstOrg, Hex, 4),        MF(ulDisplayOrg, Hex, 4),    MF(ulDisplayOrg2, Hex, 4),
    MF(ulPanXGran, Dec, 4),      MF(ulPanYGran, Dec, 4),      MF(ulDisplayStartX, Dec, 4),
    MF(ulDisplayStartY, Dec, 4), MF(flModeCaps1, Hex, 4),
};
#undef MF

void dump_mode(PCSTR prefix, const HALMODEINFO* m) {
    for (const ModeField& f : kModeFields) {
        if (HALTraceDumpLevel < f.level) {
            continue;
        }
        ULONG v;
        memcpy(&v, reinterpret_cast<const UCHAR*>(m) + f.offset, sizeof v);
        field(prefix, f.name, 28, f.fmt, v);
    }
}

struct BoardField {
    PCSTR name;
    size_t offset;
    Fmt fmt;
    ULONG level;
};

#define BF(n, f, l) {#n, offsetof(HALBOARD, n), Fmt::f, l}
// Dumped in this order; ulStatus always, the mode records (level 5) and the serial number
// (level 4) in between at their places.
const BoardField kBoardHead[] = {BF(ulHALStructSize, Dec, 4), BF(ulHALStructRev, Dec, 4), BF(ulStatus, Hex, 1)};
const BoardField kBoardIds[] = {
    BF(ulFreeMemStart1, Hex, 2), BF(ulFreeMemSize1, Dec, 2), BF(ulFreeMemStart2, Hex, 2),
    BF(ulFreeMemSize2, Dec, 2),  BF(ulChipID, Hex, 2),       BF(ulChipRev, Hex, 2),
    BF(ulSubSystemID, Hex, 2),   {"flCRTCInfo[0]", offsetof(HALBOARD, flCRTCInfo), Fmt::Hex, 3},
    {"flCRTCInfo[1]", offsetof(HALBOARD, flCRTCInfo) + 4, Fmt::Hex, 3},
    BF(ulBiosProg, Hex, 2),      BF(ulBiosVersion, Hex, 2),  BF(ulBiosOutputMode, Hex, 2),
    BF(ulPCBRev, Hex, 2),        BF(ulProductID, Hex, 2),
};
const BoardField kBoardTail[] = {
    BF(flFeatures, Hex, 2),    BF(flStraps, Hex, 2),      BF(ulIntCtrlReg, Hex, 4),  BF(flEngineCaps1, Hex, 2),
    BF(ulMemoryType, Dec, 2),  BF(ulBaseMemory, Dec, 2),  BF(ulAddonMemory, Dec, 2), BF(ulDVDInfo, Hex, 4),
};
#undef BF

void dump_board_fields(const HALBOARD* b, const BoardField* f, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (HALTraceDumpLevel < f[i].level) {
            continue;
        }
        ULONG v;
        memcpy(&v, reinterpret_cast<const UCHAR*>(b) + f[i].offset, sizeof v);
        field("pBoard->", f[i].name, 27, f[i].fmt, v);
    }
}

void dump_board(const HALBOARD* b) {
    dump_board_fields(b, kBoardHead, std::size(kBoardHead));
    if (HALTraceDumpLevel >= 5) {
        DbgPrint("\tpBoard->ModeInfoCRTC[0]\n");
        dump_mode("pModeInfo->", &b->ModeInfoCRTC[0]);
        DbgPrint("\tpBoard->ModeInfoCRTC[1]\n");
        dump_mode("pModeInfo->", &b->ModeInfoCRTC[1]);
    }
    dump_board_fields(b, kBoardIds, std::size(kBoardIds));
    if (HALTraceDumpLevel >= 4) {
        char serial[sizeof b->szSerialNo + 1] = {};
        memcpy(serial, b->szSerialNo, sizeof b->szSerialNo);
        DbgPrint("\t%-27s = %s\n", "pBoard->szSerialNo", serial);
    }
    dump_board_fields(b, kBoardTail, std::size(kBoardTail));
}

void dump_sclk(const HALSCLKINFO* c) {
    field("pSClkInfo->", "ulSystemPllFreq", 30, Fmt::Dec, c->ulSystemPllFreq);
    field("pSClkInfo->", "ulMCTLWTST", 30, Fmt::Hex, c->ulMCTLWTST);
    field("pSClkInfo->", "ucGraphicClockDiv", 30, Fmt::Hex, c->ucGraphicClockDiv);
    field("pSClkInfo->", "ucGraphicClockDesc", 30, Fmt::Hex, c->ucGraphicClockDesc);
    field("pSClkInfo->", "ucMemoryClockDiv", 30, Fmt::Hex, c->ucMemoryClockDiv);
    field("pSClkInfo->", "ucMemoryClockDesc", 30, Fmt::Hex, c->ucMemoryClockDesc);
    field("pSClkInfo->", "ucWarpClockDiv", 30, Fmt::Hex, c->ucWarpClockDiv);
    field("pSClkInfo->", "ucWarpClockDesc", 30, Fmt::Hex, c->ucWarpClockDesc);
}

void dump_procamp(const HALTVPROCAMP* p) {
    field("pTVProcAmp->", "flTVOption", 26, Fmt::Hex, p->flTVOption);
    field("pTVProcAmp->", "ulDeflicker", 26, Fmt::Dec, p->ulDeflicker);
    field("pTVProcAmp->", "ulSaturation", 26, Fmt::Dec, p->ulSaturation);
    field("pTVProcAmp->", "ulBrightness", 26, Fmt::Dec, p->ulBrightness);
    field("pTVProcAmp->", "ulContrast", 26, Fmt::Dec, p->ulContrast);
    field("pTVProcAmp->", "ulHue", 26, Fmt::Dec, p->ulHue);
    field("pTVProcAmp->", "ulGamma", 26, Fmt::Dec, p->ulGamma);
}

void print_binary(ULONG v) {
    char bits[33];
    int n = 0;
    int top = 31;
    while (top > 0 && !(v >> top & 1)) {
        --top;
    }
    for (int i = top; i >= 0; --i) {
        bits[n++] = (v >> i & 1) ? '1' : '0';
    }
    bits[n] = 0;
    DbgPrint("%s\n", bits);
}

}  // namespace

ULONG OSTrace(PHALBOARD pBoard, ULONG mask, PCSTR label, ULONG kind, const VOID* data) {
    HAL_GUARD(pBoard);
    if ((mask & HALTraceMask) == 0) {
        return pBoard->ulStatus;
    }
    DbgPrint("%s", label);
    DbgPrint("\t");
    switch (kind) {
        case HAL_TRACE_BOARD:
            if (HALTraceBoardDump) {
                DbgPrint("\n");
                dump_board(static_cast<const HALBOARD*>(data));
            }
            break;
        case HAL_TRACE_MODE:
            if (HALTraceModeDump) {
                DbgPrint("\n");
                dump_mode("pModeInfo->", static_cast<const HALMODEINFO*>(data));
            }
            break;
        case HAL_TRACE_ULONG:
            DbgPrint("ULONG = 0x%X\n", *static_cast<const ULONG*>(data));
            break;
        case HAL_TRACE_STRING:
            DbgPrint("%s\n", static_cast<PCSTR>(data));
            break;
        case HAL_TRACE_SCLK:
            if (HALTraceClockDump) {
                DbgPrint("\n");
                dump_sclk(static_cast<const HALSCLKINFO*>(data));
            }
            break;
        case HAL_TRACE_PROCAMP:
            if (HALTraceProcAmpDump) {
                DbgPrint("\n");
                dump_procamp(static_cast<const HALTVPROCAMP*>(data));
            }
            break;
        case HAL_TRACE_FLONG:
            DbgPrint("FLONG = 0x%X\n", *static_cast<const ULONG*>(data));
            break;
        case HAL_TRACE_BINARY:
            print_binary(*static_cast<const ULONG*>(data));
            break;
        default:
            break;
    }
    return pBoard->ulStatus;
}
