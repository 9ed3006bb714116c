/*
 * Loads the DAC's 256 colour entries from three sources: a colour-register request, a
 * look-up-table request and the gamma tables in the registry. The gamma path builds a
 * look-up-table request in memory and passes it to the same routine a caller's request reaches.
 * Both request routines check their input, reduce it to byte triples on the stack and leave the
 * register writes to one common routine. That routine needs the register window mapped.
 */
#include <cstring>

#include "hollin/hal/tables.h"
#include "hollin/miniport/src/palette.h"
#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kPaletteIndex = 0x3C00, kPaletteData = 0x3C01, kStatus = 0x1E14;
constexpr ULONG kCrtcExtIndex = 0x1FDE, kCrtcExtData = 0x1FDF;
constexpr ULONG kPaletteChanged = 16;  // word of the common board data
constexpr ULONG kBlock = 64;

struct Rgb {
    UCHAR r, g, b;
};

ULONG u16(const UCHAR* p) { return p[0] | p[1] << 8; }

bool slow_dac(PZAN_DEVICE_EXTENSION pExt) {
    ULONG dac = pExt->pBoard->CrtcClockLimits[0][5];
    return dac == 0x3026 || dac == 0x3030 || dac == 0x3033;
}

// The value read back is thrown away; the read itself spaces out the writes.
void put(PZAN_DEVICE_EXTENSION pExt, ULONG reg, UCHAR v, bool slow) {
    VideoPortWriteRegisterUchar(pExt->pRegisterWindow + reg, v);
    if (slow) {
        VideoPortReadRegisterUchar(pExt->pRegisterWindow + kStatus);  // the external DAC's delay
    }
}

// Bit 5 of this register is set by the suspend and off states in the power code, but not by
// standby, so a display in standby still counts as running.
bool display_running(PZAN_DEVICE_EXTENSION pExt) {
    VideoPortWriteRegisterUchar(pExt->pRegisterWindow + kCrtcExtIndex, 1);
    return !(VideoPortReadRegisterUchar(pExt->pRegisterWindow + kCrtcExtData) & 0x20);
}

// Writes `count` entries from `first`; an external DAC on a running display is fed in blocks of 64,
// each after a vertical retrace, when setting 6 asks for it.
void program(PZAN_DEVICE_EXTENSION pExt, ULONG first, const Rgb* entries, ULONG count) {
    if (pExt->pCommonBoardData) {
        static_cast<PUSHORT>(pExt->pCommonBoardData)[kPaletteChanged] = 0xFFFF;
    }
    bool slow = slow_dac(pExt);
    // The register access in display_running comes last, so it happens only when the setting and
    // the DAC both call for waiting.
    bool sync = pExt->aulSettings[6] && slow && display_running(pExt);
    PHALBOARD b = pExt->pBoard;
    // The index is written once; the DAC steps to the next entry by itself after each red, green
    // and blue triple, so the three writes must stay together and in order.
    put(pExt, kPaletteIndex, static_cast<UCHAR>(first), slow);
    for (ULONG i = 0; i < count; ++i) {
        // A full load of 256 entries waits before entries 0, 64, 128 and 192, and once more after
        // the last.
        if (sync && i % kBlock == 0) {
            b->pVgaDacTbl->WaitVerticalSync(b);
        }
        put(pExt, kPaletteData, entries[i].r, slow);
        put(pExt, kPaletteData, entries[i].g, slow);
        put(pExt, kPaletteData, entries[i].b, slow);
    }
    if (sync) {
        b->pVgaDacTbl->WaitVerticalSync(b);
    }
}

// round(i x 255 / n)
ULONG scaled(ULONG i, ULONG n) { return (i * 255 * 2 + n) / (2 * n); }

}  // namespace

ULONG ZanSetColorRegisters(PZAN_DEVICE_EXTENSION pExt, const VOID* input, ULONG length) {
    const auto* in = static_cast<const UCHAR*>(input);
    if (length < 4) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    ULONG count = u16(in), first = u16(in + 2);
    // The count is at most 65535, so this sum cannot overflow. It is checked before the range, so
    // an oversized count in a short buffer gives the buffer error.
    if (length < 4 + 4 * count) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // From entry 250, 6 entries fit and 7 are refused; this also keeps the copy below inside the
    // array.
    if (count == 0 || first > 255 || first + count > 256) {
        return ERROR_INVALID_PARAMETER;
    }
    Rgb entries[256];
    for (ULONG i = 0; i < count; ++i) {
        entries[i] = {in[4 + 4 * i], in[5 + 4 * i], in[6 + 4 * i]};
    }
    program(pExt, first, entries, count);
    return NO_ERROR;
}

ULONG ZanSetColorLutData(PZAN_DEVICE_EXTENSION pExt, const VOID* input, ULONG length) {
    const auto* in = static_cast<const UCHAR*>(input);
    if (length < ZAN_LUT_INPUT_SIZE) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (u16(in) != 1536 || u16(in + 2) != 1) {
        return ERROR_INVALID_PARAMETER;
    }
    // The high byte of word i of colour c.
    auto word = [&](ULONG c, ULONG i) { return in[4 + 2 * (256 * c + i) + 1]; };
    const PHALMODEINFO mode = &pExt->pBoard->ModeInfoCRTC[pExt->ulCrtcIndex & 1];
    bool integrated = pExt->pBoard->CrtcClockLimits[0][5] == 0x8001;
    Rgb entries[256];
    ULONG count = 256;
    if (integrated && mode->ulBpp == 15) {
        count = 32;
        for (ULONG i = 0; i < count; ++i) {
            // Spreads 5-bit values over the 256-word table: entry 16 takes word 132.
            ULONG w = scaled(i, 31);
            entries[i] = {word(0, w), word(1, w), word(2, w)};
        }
    } else if (integrated && mode->ulBpp == 16) {
        count = 64;
        for (ULONG i = 0; i < count; ++i) {
            // Green has 6 bits and needs 64 entries, while red and blue repeat after 32. Entry 40
            // takes red and blue from word 66 (8 of 31) and green from word 162 (40 of 63).
            ULONG rb = scaled(i % 32, 31);
            entries[i] = {word(0, rb), word(1, scaled(i, 63)), word(2, rb)};
        }
    } else {
        for (ULONG i = 0; i < count; ++i) {
            entries[i] = {word(0, i), word(1, i), word(2, i)};
        }
    }
    program(pExt, 0, entries, count);
    return NO_ERROR;
}

// Modes of 8 bits per pixel or less keep their palette, and a DualView secondary loads nothing.
VOID ZanLoadGammaTables(PZAN_DEVICE_EXTENSION pExt) {
    if (pExt->pBoard->ModeInfoCRTC[pExt->ulCrtcIndex & 1].ulBpp <= 8 ||
        (pExt->ulDualViewActive && !pExt->ulDualViewPrimary)) {
        return;
    }
    UCHAR lut[ZAN_LUT_INPUT_SIZE] = {0x00, 0x06, 0x01, 0x00};  // 1536, 1
    const char* const kTables[] = {"ColorControl.GammaTableRed", "ColorControl.GammaTableGreen",
                                   "ColorControl.GammaTableBlue"};
    for (ULONG c = 0; c < 3; ++c) {
        ULONG copied = 0;
        // The colours start at bytes 4, 516 and 1028. A missing table, or one that is not exactly
        // 512 bytes, ends the load before any register is written.
        PUCHAR table = lut + 4 + 512 * c;
        if (!ZanGetDeviceRegistryValue(pExt, kTables[c], table, 512, &copied) || copied != 512) {
            return;
        }
    }
    ZanSetColorLutData(pExt, lut, sizeof lut);
}
