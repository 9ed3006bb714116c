// The mode set an adapter without a running BIOS gets: the first display controller programmed
// register by register from the video ROM image's tables, then the second path.
#include "orvane/src/rom.h"

namespace {

// Programs a display mode straight from the video ROM image's tables, without calling a BIOS.
// SetModeFromRomState finds the mode, checks memory, then runs ProgramCrt1 for the first path and
// SetCrt2Mode for the second, as CR30 and CR31 select. Modes from 0x14 up add extended timing, a
// clock and a FIFO threshold on top of a standard register table. ROM_MODE_STATE carries the
// findings between the steps, and its reader's bBad flag gathers bad offsets, so code reads a
// batch of table bytes and tests once before using them. The screen is off from early in
// ProgramCrt1 until the end.
#define IO_ATTR 0x40
// These offsets follow IO_VGA, where 0x30 stands for 0x3B0: 0x42 is 0x3C2 and 0x4E is 0x3CE.
#define IO_MISC 0x42  // misc output write, input status 0 read
#define IO_DAC_MASK 0x46
#define IO_GRAPHICS 0x4E

// Indexed by row (SR14 bits 6-7) and column (SR16 bits 6-7); each pair is a base and the amount
// added per unit of k, so row 0, column 3 with k = 1 gives 100 + 11 = 111.
const UCHAR kLatency0[3][4][2] = {{{61, 3}, {52, 5}, {68, 7}, {100, 11}},
                                  {{43, 3}, {42, 5}, {54, 7}, {78, 11}},
                                  {{34, 3}, {37, 5}, {47, 7}, {67, 11}}};
const UCHAR kLatency1[3][4][2] = {{{81, 4}, {72, 6}, {88, 8}, {120, 12}},
                                  {{55, 4}, {54, 6}, {66, 8}, {90, 12}},
                                  {{42, 4}, {45, 6}, {55, 8}, {75, 12}}};
const UCHAR kLatencyK[8] = {1, 2, 2, 3, 0, 1, 1, 2};
const UCHAR kLatencyOther[24] = {88, 80, 78, 72, 70, 0, 0, 79, 77, 71, 69, 49,
                                 88, 80, 78, 72, 70, 0, 0, 72, 70, 64, 62, 44};
const UCHAR kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
const UCHAR kIntensity[9][5] = {{0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
                                {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
                                {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
                                {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
                                {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};

// The DAC takes red, green, blue in this order and moves to its next entry after the third write,
// so callers set the index once.
VOID PutColour(PUCHAR data, UCHAR r, UCHAR g, UCHAR b) {
    VideoPortWritePortUchar(data, r);
    VideoPortWritePortUchar(data, g);
    VideoPortWritePortUchar(data, b);
}

// Two bits a colour: the first worth 0x2A, the second 0x15.
UCHAR Coded(ULONG first, ULONG second) { return static_cast<UCHAR>((first ? 0x2A : 0) + (second ? 0x15 : 0)); }

VOID PutCga(PUCHAR data, ULONG c) {
    bool bright = c & 8;
    UCHAR g = Coded(c & 2, bright);
    // Plain coding would give dark yellow, green 0x2A; halving it makes brown. Colour 14 is not
    // matched and stays bright yellow.
    if (c == 6) g = 0x15;  // brown
    PutColour(data, Coded(c & 4, bright), g, Coded(c & 1, bright));
}

// Takes the larger of two latency estimates, the second less 4, and adds 1. With row 2, column 0,
// k = 1, f * c = 400 and m = 100: 37 * 400 / 1600 + 1 = 10, 46 * 400 / 1600 + 1 = 12, 12 - 4 is
// below 10, so the threshold is 11. At 20 or more it lowers the SR16 column and tries again; at
// column 0 it settles for 19.
ULONG FifoK31(PHW_DEVICE_EXTENSION hwde, ULONG c, ULONG m, ULONG f) {
    UCHAR sr18 = SeqRead(hwde, 0x18);
    ULONG k = kLatencyK[((sr18 >> 1) & 1) | ((sr18 >> 5) & 1) << 1 | ((sr18 >> 6) & 1) << 2];
    ULONG row = (SeqRead(hwde, 0x14) >> 6) & 3;
    if (row > 2) row = 2;
    for (;;) {
        ULONG col = (SeqRead(hwde, 0x16) >> 6) & 3;
        ULONG l0 = kLatency0[row][col][0] + k * kLatency0[row][col][1];
        ULONG l1 = kLatency1[row][col][0] + k * kLatency1[row][col][1];
        ULONG t1 = static_cast<USHORT>(l0 * f * c) / (16 * m) + 1;
        ULONG t2 = static_cast<USHORT>(l1 * f * c) / (16 * m) + 1;
        // The test for 4 keeps the unsigned subtraction from wrapping.
        ULONG t = t2 >= 4 && t2 - 4 > t1 ? t2 - 4 : t1;
        ULONG threshold = t + 1;
        if (threshold < 20) return threshold;
        if (!col) return 19;
        SeqModify(hwde, 0x16, 0x3F, static_cast<UCHAR>((col - 1) << 6));
    }
}

// The quotient is rounded up and 1 is added. With SR15 = 0x50, SR14 bit 7 clear, f * c = 400 and m
// = 100, index 2 + 6 = 8 gives 77 and a threshold of 21, too high; SR15 becomes 0x70, index 9
// gives 71, and 19 is returned.
ULONG FifoOther(PHW_DEVICE_EXTENSION hwde, ULONG c, ULONG m, ULONG f) {
    for (;;) {
        UCHAR sr15 = SeqRead(hwde, 0x15);
        ULONG index = (sr15 >> 5) + ((sr15 & 0x10) ? 6 : 0) + ((SeqRead(hwde, 0x14) & 0x80) ? 12 : 0);
        // The index can reach 7 + 6 + 12 = 25, past the 24 entries.
        ULONG l = index < 24 ? kLatencyOther[index] : 0;
        ULONG product = l * f * c, divisor = 16 * m;
        ULONG t = product / divisor + 1 + (product % divisor ? 1 : 0);
        if (t < 20) return t;
        UCHAR high = sr15 >> 4;
        if (high == 0xB) return 19;
        high = high == 0xA ? 0x3 : static_cast<UCHAR>(high + 2);
        SeqModify(hwde, 0x15, 0x0F, static_cast<UCHAR>(high << 4));
    }
}

// False when the ROM names no memory clock to divide by.
BOOLEAN ProgramFifo(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s, ULONG c) {
    ROM_READER* rom = &s->Rom;
    bool k31 = hwde->jChipKind == CHIP_K31;
    ULONG type = (k31 ? SeqRead(hwde, 0x3A) : SeqRead(hwde, 0x1A)) & 7;
    ULONG entry = RomMemoryClockEntry(rom, type);
    ULONG m = k31 ? RomByte(rom, entry + 3) : RomWord(rom, entry + 3);
    // Stops before the FIFO routines divide by m.
    if (!m || rom->bBad) return FALSE;
    ULONG f = ColourFactor(s->ulModeType, k31);
    ULONG threshold = k31 ? FifoK31(hwde, c, m, f) : FifoOther(hwde, c, m, f);
    if (!k31) {
        // PCI configuration mechanism 1: bus 0, device 0, function 0, register 0x50. The address
        // stays latched, so the read and the write both reach that register, and only bits 24-27
        // are cleared.
        VideoPortWritePortUlong(reinterpret_cast<PULONG>(0xCF8), 0x80000050);
        ULONG v = VideoPortReadPortUlong(reinterpret_cast<PULONG>(0xCFC));
        VideoPortWritePortUlong(reinterpret_cast<PULONG>(0xCFC), v & ~0x0F000000u);
    }
    // The threshold is below 20 and so needs five bits, split over two registers: 19 (0x13) puts
    // 0x3F in SR08 and its bit 4 in SR0F bit 5. SR09 then takes threshold + 3, capped at 15.
    SeqWrite(hwde, 0x08, static_cast<UCHAR>((threshold << 4 & 0xF0) | 0x0F));
    SeqModify(hwde, 0x0F, 0x9F, static_cast<UCHAR>((threshold & 0x10) << 1));
    SeqWrite(hwde, 0x3B, 0);
    SeqModify(hwde, 0x09, 0xF0, static_cast<UCHAR>(threshold + 3 < 15 ? threshold + 3 : 15));
    return TRUE;
}

// The entry size is not stored, so it is measured: mode 0x40's refresh list is scanned for the
// first 0xFF byte, and its distance from the list's start is the size. The search uses a copy so
// the mode already found in s is kept.
ULONG RefreshEntrySize(ROM_MODE_STATE* s) {
    ROM_MODE_STATE probe = *s;
    if (!RomFindMode(&probe, 0x40)) {
        s->Rom.bBad = TRUE;
        return 0;
    }
    ULONG first = RomWord(&probe.Rom, probe.ulModeEntry + 4);
    for (ULONG at = first + 1; at < s->Rom.ulLength; ++at)
        if (RomByte(&s->Rom, at) == 0xFF) return at - first;
    s->Rom.bBad = TRUE;
    return 0;
}

// The CRT1 refresh entry: CR33's low nibble counts steps through the mode's list.
ULONG ChooseRefresh(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s) {
    ROM_READER* rom = &s->Rom;
    ULONG size = RefreshEntrySize(s);
    if (!size) return 0;
    ULONG index = CrtcRead(hwde, 0x33) & 0x0F;
    // Values 0 and 1 both mean the first entry; 3 means two steps on.
    index = index ? index - 1 : 0;
    ULONG at = RomWord(rom, s->ulModeEntry + 4);
    for (ULONG n = 0; n < index && !rom->bBad; ++n) {
        ULONG next = at + size;
        // Stops on the last usable entry, before the 0xFFFF end mark or an entry whose low three
        // bits are below the mode's colour class.
        if (RomWord(rom, next) == 0xFFFF || (RomByte(rom, next) & 7) < s->ulModeType) break;
        at = next;
    }
    return at;
}

BOOLEAN ProgramExtendedTiming(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s) {
    ROM_READER* rom = &s->Rom;
    ULONG r = ChooseRefresh(hwde, s);
    if (rom->bBad) return FALSE;
    s->ulRefreshEntry = r;
    BOOLEAN interlaced = (RomByte(rom, r) & 0x80) != 0;
    VideoPortWritePortUchar(VgaPort(hwde, IO_MISC), static_cast<UCHAR>((RomByte(rom, r) & 0xC0) | 0x2F));
    // Timing records are 17 bytes, so index 5 lies 85 bytes into the table.
    ULONG t = RomWord(rom, 0x204) + 17 * (RomByte(rom, r + 2) & 0x3F);
    UCHAR b[17];
    for (ULONG i = 0; i < 17; ++i) b[i] = RomByte(rom, t + i);
    ULONG clockIndex = RomByte(rom, r + 3) & 0x3F;
    ULONG clockSize = RomClockEntrySize(rom);
    ULONG clockEntry = RomWord(rom, 0x208) + clockIndex * clockSize;
    ULONG c = RomClockMHz(rom, clockIndex);
    ULONG o = RomLineOffset(s, interlaced);
    UCHAR sr2b = RomByte(rom, clockEntry), sr2c = RomByte(rom, clockEntry + 1);
    // Everything from the ROM is in hand here, so a bad image stops before the CRTC timing is
    // touched.
    if (rom->bBad) return FALSE;

    // CR11 bit 7 write-protects CR00-CR07. The list below rewrites CR11 only after those eight, so
    // a set bit there cannot block them.
    CrtcModify(hwde, 0x11, 0x7F, 0);
    static const UCHAR kCrtc[13] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x15, 0x16};
    for (ULONG i = 0; i < 13; ++i) CrtcWrite(hwde, kCrtc[i], b[i]);
    SeqWrite(hwde, 0x0A, b[13]);
    SeqWrite(hwde, 0x0B, b[14]);
    SeqWrite(hwde, 0x0C, b[15]);
    SeqWrite(hwde, 0x0E, b[16] & 0xE0);
    CrtcModify(hwde, 0x09, 0x5F, static_cast<UCHAR>((b[16] & 1) << 5 | ((s->usModeFlags & 0x8000) ? 0x80 : 0)));
    if (s->ulModeType > 3) CrtcWrite(hwde, 0x14, 0x4F);

    // The line offset has 12 bits: 8 in CR13, 4 in SR0E, whose low nibble was zeroed above. An
    // offset of 320 gives CR13 = 0x40, SR0E low bits 1 and SR10 = 41, or 21 when interlaced.
    SeqModify(hwde, 0x0E, 0xF0, static_cast<UCHAR>((o >> 8) & 0x0F));
    CrtcWrite(hwde, 0x13, static_cast<UCHAR>(o));
    ULONG g = interlaced ? o / 2 : o;
    SeqWrite(hwde, 0x10, static_cast<UCHAR>(g / 8 + 1 + (g % 8 ? 1 : 0)));

    SeqWrite(hwde, 0x31, 0);
    SeqWrite(hwde, 0x2B, sr2b);
    SeqWrite(hwde, 0x2C, sr2c);
    SeqWrite(hwde, 0x2D, 0x80);
    // The clock c, in MHz, picks the speed bits: 157 sets SR07 bit 7 and SR32 bit 3 and gives SR07
    // low bits 2, while 135 gives low bits 3 alone.
    SeqModify(hwde, 0x07, 0x7B, c >= 150 ? 0x80 : 0);
    SeqModify(hwde, 0x32, 0xD7, c >= 150 ? 0x08 : 0);
    SeqModify(hwde, 0x07, 0xFC, c <= 135 ? 3 : c <= 160 ? 2 : c <= 260 ? 1 : 0);
    return ProgramFifo(hwde, s, c);
}

BOOLEAN ProgramCrt1(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s) {
    ROM_READER* rom = &s->Rom;
    ULONG mode = s->ulMode;
    CrtcWrite(hwde, 0x34, static_cast<UCHAR>(mode));
    // Modes above 0x13 borrow a standard table as their base. Tables are 64 bytes, holding
    // sequencer values from 5, misc output at 9, CRTC from 10, attribute from 35 and graphics from
    // 55.
    ULONG index = mode <= 0x13 ? RomByte(rom, s->ulModeEntry + 3) : s->ulModeType < 3 ? 27 : 15;
    ULONG p = RomWord(rom, 0x202) + 64 * index;
    UCHAR t[64];
    for (ULONG i = 0; i < 64; ++i) t[i] = RomByte(rom, p + i);
    if (rom->bBad) return FALSE;

    SeqWrite(hwde, 0x00, 3);
    // Bit 5 blanks the screen while the registers change; SetModeFromRomState clears it at the
    // end.
    SeqWrite(hwde, 0x01, t[5] | 0x20);
    for (UCHAR i = 2; i <= 4; ++i) SeqWrite(hwde, i, t[4 + i]);
    VideoPortWritePortUchar(VgaPort(hwde, IO_MISC), t[9]);
    CrtcModify(hwde, 0x11, 0x7F, 0);
    for (UCHAR i = 0; i <= 0x18; ++i) CrtcWrite(hwde, i, t[10 + i]);
    PUCHAR attr = VgaPort(hwde, IO_ATTR), status = VgaPort(hwde, IO_STATUS1);
    for (UCHAR i = 0; i <= 0x14; ++i) {
        // Index and data share one attribute port; reading status 1 makes the next write an index.
        VideoPortReadPortUchar(status);
        VideoPortWritePortUchar(attr, i);
        VideoPortWritePortUchar(attr, i < 0x14 ? t[35 + i] : 0);
    }
    VideoPortReadPortUchar(status);
    // Bit 5 of the index reconnects the palette to the display; the loop's index writes left it
    // clear.
    VideoPortWritePortUchar(attr, 0x20);
    for (UCHAR i = 0; i <= 8; ++i) VgaWriteIndexed(VgaPort(hwde, IO_GRAPHICS), i, t[55 + i]);
    if (s->ulModeType > 3) VgaModifyIndexed(VgaPort(hwde, IO_GRAPHICS), 0x05, 0xBF, 0);
    // Clears the extended timing bits, so a standard mode does not inherit them from an earlier
    // one.
    for (UCHAR i = 0x0A; i <= 0x0E; ++i) SeqWrite(hwde, i, 0);

    BOOLEAN interlaced = FALSE;
    if (mode >= 0x14) {
        if (!ProgramExtendedTiming(hwde, s)) return FALSE;
        interlaced = (RomByte(rom, s->ulRefreshEntry) & 0x80) != 0;
    }
    // Colour classes 3, 4 and 5 give 0x02, 0x06 and 0x0A.
    UCHAR sr06 = mode >= 0x14 && s->ulModeType >= 3 ? static_cast<UCHAR>((4 * s->ulModeType - 12) | 2) : 0;
    SeqWrite(hwde, 0x06, static_cast<UCHAR>(sr06 | (interlaced ? 0x20 : 0)));
    SeqModify(hwde, 0x01, 0xF7, (s->usModeFlags & 0x1000) ? 0x08 : 0);
    SeqModify(hwde, 0x0F, 0xF7, (s->usModeFlags & 0x0400) ? 0x08 : 0);
    SeqModify(hwde, 0x21, 0x1F, s->ulModeType == 0 ? 0x60 : s->ulModeType <= 2 ? 0 : 0xA0);
    if (hwde->jChipKind >= CHIP_M41) {
        UCHAR cr01 = CrtcRead(hwde, 0x01);
        // CR01 holds the visible characters less one: 0x7F is 1024 pixels and 0x9F is 1280.
        UCHAR cr19 = !interlaced ? 0 : cr01 == 0x7F ? 0x35 : cr01 == 0x9F ? 0x48 : 0;
        CrtcWrite(hwde, 0x19, cr19);
        CrtcWrite(hwde, 0x1A, CrtcRead(hwde, 0x1A));
        SeqModify(hwde, 0x0F, 0xBF, mode == 0x37 ? 0x40 : 0);
    }
    VideoPortWritePortUchar(VgaPort(hwde, IO_DAC_MASK), 0xFF);
    LoadDefaultPalette(hwde, s->usModeFlags & 0x18, VgaPort(hwde, IO_DAC_WRITE), VgaPort(hwde, IO_DAC_DATA));
    if (s->bClearMemory && hwde->pjFrameBuffer) {
        // SR14's low six bits are the megabytes less one, so 0x1F clears 32 MB.
        ULONG bytes = ((SeqRead(hwde, 0x14) & 0x3F) + 1) << 20;
        VideoPortZeroMemory(hwde->pjFrameBuffer, bytes);
    }
    return TRUE;
}

}  // namespace

// Classes 0, 8 and 16 write 64 entries and leave the rest of the DAC as it was. The last branch
// fills all 256: 16 colours, 16 greys, 9 ramps of 24, and 8 black.
VOID LoadDefaultPalette(PHW_DEVICE_EXTENSION, ULONG dacClass, PUCHAR indexPort, PUCHAR data) {
    VideoPortWritePortUchar(indexPort, 0);
    if (dacClass == 0) {
        for (ULONG i = 0; i < 64; ++i) {
            UCHAR grey = Coded(i & 0x08, i & 0x10);
            PutColour(data, grey, grey, grey);
        }
    } else if (dacClass == 8) {
        for (ULONG i = 0; i < 64; ++i) PutCga(data, (i & 7) | ((i & 0x10) ? 8 : 0));
    } else if (dacClass == 16) {
        for (ULONG i = 0; i < 64; ++i) PutColour(data, Coded(i & 4, i & 0x20), Coded(i & 2, i & 0x10), Coded(i & 1, i & 8));
    } else {
        for (ULONG c = 0; c < 16; ++c) PutCga(data, c);
        for (UCHAR g : kGrey) PutColour(data, g, g, g);
        for (const auto& v : kIntensity) {
            // Blue to magenta to red to yellow to green to cyan and back: three rotations.
            const UCHAR lo = v[0], hi = v[4];
            for (int rotation = 0; rotation < 3; ++rotation)
                for (int step = 0; step < 8; ++step) {
                    // For the first ramp, rotation 0 gives (0x1F, 0, 0x3F) at step 2 and (0x3F, 0,
                    // 0x1F) at step 6.
                    UCHAR up = v[step < 4 ? step : 4], down = v[step < 4 ? 4 : 8 - step];
                    UCHAR rgb[3];
                    // The rising colour climbs while the leading one stays high, then the leading falls.
                    rgb[(rotation + 2) % 3] = step < 4 ? hi : down;
                    rgb[rotation % 3] = step < 4 ? up : hi;
                    rgb[(rotation + 1) % 3] = lo;
                    PutColour(data, rgb[0], rgb[1], rgb[2]);
                }
        }
        for (int i = 0; i < 8; ++i) PutColour(data, 0, 0, 0);
    }
}

ULONG SetModeFromRomState(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s, ULONG ulModeNumber) {
    VideoPortZeroMemory(s, sizeof(*s));
    RomOpen(&s->Rom, hwde);
    // Bit 7 of the mode number asks to keep video memory: 0xAE sets mode 0x2E without clearing.
    s->bClearMemory = !(ulModeNumber & 0x80);
    s->ulMode = ulModeNumber & 0x7F;
    CrtcWrite(hwde, 0x37, 0);
    VgaUnlockExtended(hwde);
    if (!RomFindMode(s, s->ulMode)) return s->Rom.bBad ? 1 : 0;
    CrtcModify(hwde, 0x31, 0xFE, SeqRead(hwde, 0x38) & 1);
    CrtcWrite(hwde, 0x36, static_cast<UCHAR>(hwde->usPanelClass ? hwde->usPanelClass + 1 : 0));
    GetVideoBridgeState(hwde, s);
    GetLcdState(hwde, s);
    ULONG need = (s->usModeFlags & 0x01E0) ? 2 : 1;
    // Too little memory also answers 0, before either path is programmed.
    if (need > (SeqRead(hwde, 0x14) & 0x3Fu) + 1) return 0;
    UCHAR cr30 = CrtcRead(hwde, 0x30);
    // The first path is skipped only when CR30's low two bits are 2. With both clear, the second
    // path runs only if CR31 bit 5 is set.
    if (((cr30 & 1) || !(cr30 & 2)) && !ProgramCrt1(hwde, s)) return 1;
    UCHAR low = cr30 & 3;
    if (low == 1 || low == 3 || low == 2 || (low == 0 && (CrtcRead(hwde, 0x31) & 0x20))) SetCrt2Mode(hwde, s);
    SeqModify(hwde, 0x01, 0xDF, 0);
    return s->Rom.bBad ? 1 : 0;
}

// Answers 0 (also for a mode the table lacks); 1 only for an image whose tables are damaged.
ULONG SetModeFromRom(PHW_DEVICE_EXTENSION hwde, ULONG ulModeNumber) {
    // The state lasts for this call only; a caller that needs the chosen entries passes its own to
    // SetModeFromRomState.
    ROM_MODE_STATE s;
    return SetModeFromRomState(hwde, &s, ulModeNumber);
}
