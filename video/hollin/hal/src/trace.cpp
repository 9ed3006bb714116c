// The layer's single debug-output routine, with its structure dumps.
#include <cstring>
#include <iterator>

#include "hollin/hal/src/internal.h"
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

// A dumped field: its name, where it sits in its record and how wide it is, its format and the
// dump level from which it shows.
struct Field {
    PCSTR name;
    size_t offset;
    size_t size;
    Fmt fmt;
    ULONG level;
};

template <size_t N>
void dump_fields(PCSTR prefix, int width, const void* record, const Field (&fields)[N]) {
    for (const Field& f : fields) {
        if (HALTraceDumpLevel < f.level) {
            continue;
        }
        ULONG v = 0;
        memcpy(&v, static_cast<const UCHAR*>(record) + f.offset, f.size);
        field(prefix, f.name, width, f.fmt, v);
    }
}

#define F(T, n, f, l) {#n, offsetof(T, n), sizeof(T::n), Fmt::f, l}
#define MF(n, f, l) F(HALMODEINFO, n, f, l)
const Field kModeFields[] = {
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

#define BF(n, f, l) F(HALBOARD, n, f, l)
// Dumped in this order; ulStatus always, the mode records (level 5) and the serial number
// (level 4) in between at their places.
const Field kBoardHead[] = {BF(ulHALStructSize, Dec, 4), BF(ulHALStructRev, Dec, 4), BF(ulStatus, Hex, 1)};
const Field kBoardIds[] = {
    BF(ulFreeMemStart1, Hex, 2), BF(ulFreeMemSize1, Dec, 2), BF(ulFreeMemStart2, Hex, 2),
    BF(ulFreeMemSize2, Dec, 2),  BF(ulChipID, Hex, 2),       BF(ulChipRev, Hex, 2),
    BF(ulSubSystemID, Hex, 2),   {"flCRTCInfo[0]", offsetof(HALBOARD, flCRTCInfo), 4, Fmt::Hex, 3},
    {"flCRTCInfo[1]", offsetof(HALBOARD, flCRTCInfo) + 4, 4, Fmt::Hex, 3},
    BF(ulBiosProg, Hex, 2),      BF(ulBiosVersion, Hex, 2),  BF(ulBiosOutputMode, Hex, 2),
    BF(ulPCBRev, Hex, 2),        BF(ulProductID, Hex, 2),
};
const Field kBoardTail[] = {
    BF(flFeatures, Hex, 2),    BF(flStraps, Hex, 2),      BF(ulIntCtrlReg, Hex, 4),  BF(flEngineCaps1, Hex, 2),
    BF(ulMemoryType, Dec, 2),  BF(ulBaseMemory, Dec, 2),  BF(ulAddonMemory, Dec, 2), BF(ulDVDInfo, Hex, 4),
};
#undef BF

const Field kClockFields[] = {
    F(HALSCLKINFO, ulSystemPllFreq, Dec, 0),    F(HALSCLKINFO, ulMCTLWTST, Hex, 0),
    F(HALSCLKINFO, ucGraphicClockDiv, Hex, 0),  F(HALSCLKINFO, ucGraphicClockDesc, Hex, 0),
    F(HALSCLKINFO, ucMemoryClockDiv, Hex, 0),   F(HALSCLKINFO, ucMemoryClockDesc, Hex, 0),
    F(HALSCLKINFO, ucWarpClockDiv, Hex, 0),     F(HALSCLKINFO, ucWarpClockDesc, Hex, 0),
};

const Field kProcAmpFields[] = {
    F(HALTVPROCAMP, flTVOption, Hex, 0),   F(HALTVPROCAMP, ulDeflicker, Dec, 0), F(HALTVPROCAMP, ulSaturation, Dec, 0),
    F(HALTVPROCAMP, ulBrightness, Dec, 0), F(HALTVPROCAMP, ulContrast, Dec, 0),  F(HALTVPROCAMP, ulHue, Dec, 0),
    F(HALTVPROCAMP, ulGamma, Dec, 0),
};
#undef F

void dump_mode(const HALMODEINFO* m) { dump_fields("pModeInfo->", 28, m, kModeFields); }

void dump_board(const HALBOARD* b) {
    dump_fields("pBoard->", 27, b, kBoardHead);
    if (HALTraceDumpLevel >= 5) {
        DbgPrint("\tpBoard->ModeInfoCRTC[0]\n");
        dump_mode(&b->ModeInfoCRTC[0]);
        DbgPrint("\tpBoard->ModeInfoCRTC[1]\n");
        dump_mode(&b->ModeInfoCRTC[1]);
    }
    dump_fields("pBoard->", 27, b, kBoardIds);
    if (HALTraceDumpLevel >= 4) {
        char serial[sizeof b->szSerialNo + 1] = {};
        memcpy(serial, b->szSerialNo, sizeof b->szSerialNo);
        DbgPrint("\t%-27s = %s\n", "pBoard->szSerialNo", serial);
    }
    dump_fields("pBoard->", 27, b, kBoardTail);
}

// Structure dumps start on a line of their own and are switched on one by one.
template <typename Fn>
void dump_if(ULONG on, Fn dump) {
    if (on) {
        DbgPrint("\n");
        dump();
    }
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
            dump_if(HALTraceBoardDump, [&] { dump_board(static_cast<const HALBOARD*>(data)); });
            break;
        case HAL_TRACE_MODE:
            dump_if(HALTraceModeDump, [&] { dump_mode(static_cast<const HALMODEINFO*>(data)); });
            break;
        case HAL_TRACE_ULONG:
            DbgPrint("ULONG = 0x%X\n", *static_cast<const ULONG*>(data));
            break;
        case HAL_TRACE_STRING:
            DbgPrint("%s\n", static_cast<PCSTR>(data));
            break;
        case HAL_TRACE_SCLK:
            dump_if(HALTraceClockDump, [&] { dump_fields("pSClkInfo->", 30, data, kClockFields); });
            break;
        case HAL_TRACE_PROCAMP:
            dump_if(HALTraceProcAmpDump, [&] { dump_fields("pTVProcAmp->", 26, data, kProcAmpFields); });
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
