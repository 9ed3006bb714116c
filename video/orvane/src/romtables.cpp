// Reading the video ROM image's mode, refresh, clock and offset tables, bounded by the image.
#include "orvane/src/rom.h"

UCHAR RomByte(ROM_READER* rom, ULONG offset) {
    if (!rom->pjRom || offset >= rom->ulLength) {
        rom->bBad = TRUE;
        return 0;
    }
    return rom->pjRom[offset];
}

USHORT RomWord(ROM_READER* rom, ULONG offset) {
    return static_cast<USHORT>(RomByte(rom, offset) | RomByte(rom, offset + 1) << 8);
}

VOID RomOpen(ROM_READER* rom, PHW_DEVICE_EXTENSION hwde) {
    rom->pjRom = hwde->pjRom;
    rom->ulLength = hwde->pjRom ? VgaRomLength(hwde) : 0;
    rom->bBad = FALSE;
}

namespace {

// The mode-entry size: one more than the offset of the first word 0x2E07 right after a word 0x0801.
ULONG ModeEntrySize(ROM_READER* rom, ULONG table) {
    for (ULONG j = table; j + 4 <= rom->ulLength; ++j)
        if (RomWord(rom, j) == 0x0801 && RomWord(rom, j + 2) == 0x2E07) return j + 2 - table + 1;
    rom->bBad = TRUE;
    return 0;
}

}  // namespace

BOOLEAN RomFindMode(ROM_MODE_STATE* s, ULONG mode) {
    ROM_READER* rom = &s->Rom;
    ULONG table = RomWord(rom, 0x20A);
    ULONG size = ModeEntrySize(rom, table);
    if (rom->bBad || size < 10) {
        rom->bBad = TRUE;
        return FALSE;
    }
    for (ULONG at = table; at < rom->ulLength; at += size) {
        UCHAR number = RomByte(rom, at);
        if (number == 0xFF || rom->bBad) return FALSE;
        if (number == mode) {
            s->ulModeEntry = at;
            s->usModeFlags = RomWord(rom, at + 1);
            if (at + size > rom->ulLength) rom->bBad = TRUE;
            return !rom->bBad;
        }
    }
    rom->bBad = TRUE;  // the table ran to the image's end without its 0xFF
    return FALSE;
}

ULONG RomClockEntrySize(ROM_READER* rom) {
    ULONG table = RomWord(rom, 0x208);
    for (ULONG k = 0; table + k + 2 <= rom->ulLength; k += 2)
        if (RomWord(rom, table + k) == 25) return k + 2;
    rom->bBad = TRUE;
    return 0;
}

ULONG RomClockMHz(ROM_READER* rom, ULONG index) {
    ULONG size = RomClockEntrySize(rom);
    if (!size) return 0;
    return RomWord(rom, RomWord(rom, 0x208) + index * size + size - 2);
}

ULONG RomMemoryClockEntry(ROM_READER* rom, ULONG type) { return RomWord(rom, 0x20C) + 5 * (type & 7); }

ULONG ColourFactor(ULONG modeType, BOOLEAN k31) {
    static const UCHAR kK31[6] = {1, 2, 4, 4, 6, 8}, kOther[6] = {1, 1, 2, 2, 3, 4};
    if (modeType < 2 || modeType > 7) return 1;
    return (k31 ? kK31 : kOther)[modeType - 2];
}

ULONG RomLineOffset(ROM_MODE_STATE* s, BOOLEAN interlaced) {
    ROM_READER* rom = &s->Rom;
    ULONG offsetClass = RomByte(rom, s->ulModeEntry + 3) >> 4;
    ULONG o = RomByte(rom, RomWord(rom, 0x206) + offsetClass);
    if (interlaced) o *= 2;
    return o * ColourFactor(s->ulModeType, TRUE);
}
