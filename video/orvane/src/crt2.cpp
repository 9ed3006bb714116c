// The second display path without the video BIOS: which device the bridge drives, its timing from
// the ROM's CRT2 data and built-in tables, and the bridge's five register groups; also the sensing
// of the devices connected to it at start.
#include "orvane/src/rom.h"

namespace {

// Programs the second display path from register state, ROM tables and the constants below. A
// ROM_MODE_STATE carries the mode through the steps: GetVideoBridgeState sets the device and
// arrangement flags, GetLcdState adds the panel data, and SetCrt2Mode picks a refresh entry,
// gathers the timing, computes the FIFO threshold and writes the register groups.
// GetVideoBridgeState has to run before GetLcdState, because it resets usCrt2Info, which
// GetLcdState extends. DetectCrt2Devices uses the same mode setting to bring an idle path up
// before it senses.
#define G1 IO_BRIDGE_A
#define G2 IO_BRIDGE_B
#define G3 IO_BRIDGE_ENC
#define G4 IO_BRIDGE_C

// In the flag word GetVideoBridgeState builds, the low byte comes from CRTC register 0x30 and the
// high byte from 0x31, apart from CRT2_SLAVE, which is worked out afresh.
#define CRT2_ON 0x0003
#define CRT2_TV 0x009C
#define CRT2_LCD 0x0020
#define CRT2_MONITOR 0x0040
#define CRT2_PAL 0x0100
#define CRT2_SLAVE 0x0200
#define CRT2_OWN_TV 0x0400
#define CRT2_OFF 0x2000
#define CRT2_ANY_MODE 0x4000

// Row 1 is PAL. Entries 0 to 43 go to group 2 registers 0x01 to 0x2C and 44 to 56 to 0x39 to 0x45;
// 57 to 59 are horizontal offsets that ProgramGroup2 adds or subtracts, and entry 59 does not fit
// in a byte.
const USHORT kTvTable[2][64] = {
    {
        0x17, 0x1D, 0x03, 0x09, 0x05, 0x06, 0x0C, 0x0C, 0x94, 0x49, 0x01, 0x0A, 0x06, 0x0D, 0x04, 0x0A, 0x06,
        0x14, 0x0D, 0x04, 0x0A, 0x00, 0x85, 0x1B, 0x0C, 0x50, 0x00, 0x99, 0x00, 0xEC, 0x4A, 0x17, 0x88, 0x00,
        0x4B, 0x00, 0x00, 0xE2, 0x00, 0x02, 0x03, 0x0A, 0x65, 0x9D, 0x08, 0x92, 0x8F, 0x40, 0x60, 0x80, 0x14,
        0x90, 0x8C, 0x60, 0x14, 0x50, 0x00, 0x40, 0x44, 0x2DB, 0x3B, 0x00, 0x00, 0x00
    },
    {
        0x19, 0x52, 0x35, 0x6E, 0x04, 0x38, 0x3D, 0x70, 0x94, 0x49, 0x01, 0x12, 0x06, 0x3E, 0x35, 0x6D, 0x06,
        0x14, 0x3E, 0x35, 0x6D, 0x00, 0x45, 0x2B, 0x70, 0x50, 0x00, 0x97, 0x00, 0xD7, 0x5D, 0x17, 0x88, 0x00,
        0x45, 0x00, 0x00, 0xE8, 0x00, 0x02, 0x0D, 0x00, 0x68, 0xB0, 0x0B, 0x92, 0x8F, 0x40, 0x60, 0x80, 0x14,
        0x90, 0x8C, 0x60, 0x14, 0x63, 0x00, 0x40, 0x3E, 0x2E1, 0x28, 0x00, 0x00, 0x00
    },
};

const UCHAR kFilterSet[2][63] = {
    {
        0x00, 0x14, 0x15, 0x25, 0x55, 0x15, 0x0B, 0x89, 0xD7, 0x40, 0xB0, 0xB0, 0xFF, 0xC4, 0x45, 0xA6, 0x25,
        0x2F, 0x67, 0xF6, 0xBF, 0xFF, 0x8E, 0x20, 0x8C, 0xDA, 0x60, 0x92, 0xC8, 0x55, 0x8B, 0x00, 0x51, 0x04,
        0x18, 0x0A, 0xF8, 0x87, 0x00, 0x80, 0x3B, 0x3B, 0x00, 0xF0, 0xF0, 0x00, 0xF0, 0xF0, 0x00, 0x51, 0x0F,
        0x0F, 0x08, 0x0F, 0x08, 0x6F, 0x18, 0x05, 0x05, 0x05, 0x4C, 0xAA, 0x01
    },
    {
        0x00, 0x1A, 0x22, 0x63, 0x62, 0x22, 0x08, 0x85, 0xC3, 0x20, 0xA4, 0xA4, 0x55, 0x47, 0x2A, 0xA6, 0x25,
        0x2F, 0x47, 0xFA, 0xC8, 0xFF, 0x8E, 0x20, 0x8C, 0xDC, 0x60, 0x92, 0xC8, 0x4F, 0x85, 0x00, 0x56, 0x36,
        0x4F, 0x6E, 0xFE, 0x83, 0x54, 0x81, 0x30, 0x30, 0x00, 0xF3, 0xF3, 0x00, 0xA2, 0xA2, 0x00, 0x48, 0xFE,
        0x7E, 0x08, 0x40, 0x08, 0x91, 0x18, 0x05, 0x18, 0x05, 0x4C, 0xA8, 0x01
    },
};

const USHORT kStandardSize[5][2] = {{640, 400}, {640, 350}, {720, 400}, {720, 350}, {640, 480}};
const USHORT kExtendedSize[15][2] = {{320, 200},  {320, 240},  {320, 400},   {400, 300},  {512, 384},
                                     {640, 400},  {640, 480},  {800, 600},   {1024, 768}, {1280, 1024},
                                     {1600, 1200}, {1920, 1440}, {720, 480}, {720, 576},  {1280, 960}};
const UCHAR kLatency1[3][4][2] = {{{81, 4}, {72, 6}, {88, 8}, {120, 12}},
                                  {{55, 4}, {54, 6}, {66, 8}, {90, 12}},
                                  {{42, 4}, {45, 6}, {55, 8}, {75, 12}}};
const UCHAR kLatencyK[8] = {1, 2, 2, 3, 0, 1, 1, 2};
const UCHAR kHostLatency[48] = {88, 80, 78, 72, 70, 0, 0, 79, 77, 71, 69, 49, 88, 80, 78, 72, 70, 0, 0, 72, 70, 64, 62, 44,
                                73, 65, 63, 57, 55, 0, 0, 64, 62, 56, 54, 34, 78, 70, 68, 62, 60, 0, 0, 62, 60, 54, 52, 34};

// Keeps the low byte only, so callers pass wide values straight in and write the upper bits to
// another register themselves.
VOID G(PHW_DEVICE_EXTENSION hwde, ULONG group, UCHAR index, ULONG value) {
    BridgeWrite(hwde, group, index, static_cast<UCHAR>(value));
}
VOID GM(PHW_DEVICE_EXTENSION hwde, ULONG group, UCHAR index, UCHAR keep, ULONG bits) {
    BridgeModify(hwde, group, index, keep, static_cast<UCHAR>(bits & ~keep));
}

ULONG DivUp(ULONG a, ULONG b) { return (a + b - 1) / b; }

// Everything the registers are computed from, gathered before the first register is written.
struct Crt2Timing {
    ULONG H, V;      // the first path's picture
    ULONG H2, V2;    // what the second path shows
    ULONG HT, VT;    // first-path totals
    ULONG HT2, VT2;  // second-path totals
    UCHAR e0, e1, e4bit7;
    ULONG entry;     // CRT2 data entry, 0 for the CRT2 monitor
    USHORT tvWord;
    UCHAR crt1[17];  // the mode's CRT1 timing entry
    ULONG clock1, clock2, memoryClock;
    ULONG clock2Entry;
};

bool IsLcd(const ROM_MODE_STATE* s) { return s->usCrt2Flags & CRT2_LCD; }
bool IsMonitor(const ROM_MODE_STATE* s) { return s->usCrt2Flags & CRT2_MONITOR; }
bool IsTv(const ROM_MODE_STATE* s) { return !IsLcd(s) && !IsMonitor(s) && (s->usCrt2Flags & CRT2_TV); }
bool IsSlave(const ROM_MODE_STATE* s) { return s->usCrt2Flags & CRT2_SLAVE; }
bool IsPal(const ROM_MODE_STATE* s) { return s->usCrt2Flags & CRT2_PAL; }

// Whether a CRT2 refresh entry suits the device the bridge drives.
bool Suits(ROM_MODE_STATE* s, ULONG at) {
    ROM_READER* rom = &s->Rom;
    USHORT flags = RomWord(rom, at);
    USHORT bit = IsMonitor(s) ? 0x40 : IsLcd(s) ? 0x20 : 0x08;
    if (!(flags & bit)) return false;
    if (IsLcd(s) && s->usLcdResolution != 3 && RomByte(rom, s->ulModeEntry + 9) > 8) return false;
    if (IsTv(s) && IsSlave(s) && !IsPal(s) && !(s->usCrt2Flags & CRT2_OWN_TV) && (RomByte(rom, at + 1) & 0x20))
        return false;
    return true;
}

// The CRT2 refresh entry, 0 when none suits; the walk never leaves the image or its list.
ULONG ChooseCrt2Refresh(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s) {
    ROM_READER* rom = &s->Rom;
    ULONG first = RomWord(rom, s->ulModeEntry + 4);
    ULONG index = 0;
    if (s->ulMode >= 0x14) {
        index = CrtcRead(hwde, 0x33) >> 4;
        // The nibble counts from 1, and 0 also means the first entry: 3 gives two steps.
        index = index ? index - 1 : 0;
    }
    if (IsLcd(s) && (s->usCrt2Info & 1)) {
        // Holds a panel to the first, fourth or second refresh entry at the highest, by resolution
        // code; SetCrt2Mode sets the bit that turns this on.
        ULONG most = s->usLcdResolution == 1 ? 0 : s->usLcdResolution == 2 ? 3 : 1;
        if (index > most) index = most;
    }
    // The count's steps, and one more when it runs out on a slave-arrangement entry.
    ULONG at = first;
    for (ULONG n = 0; n < index || (n == index && (RomByte(rom, at) & 0x80)); ++n) {
        ULONG next = at + 5;
        // Stops before the 0xFFFF terminator and before an entry whose low three bits are below
        // the mode type asked for.
        if (rom->bBad || RomWord(rom, next) == 0xFFFF || (RomByte(rom, next) & 7) < s->ulModeType) break;
        at = next;
        if (n == index) break;
    }
    if (rom->bBad) return 0;
    // Entries at or before the chosen one are tried first, nearest first; the list after it is
    // searched only when none of them suits.
    for (ULONG p = at;; p -= 5) {
        if (Suits(s, p)) return p;
        if (p < first + 5) break;
    }
    for (ULONG p = at + 5; !rom->bBad && RomWord(rom, p) != 0xFFFF; p += 5)
        if (Suits(s, p)) return p;
    return 0;
}

// Gathers the timing; false for an image whose tables do not give a programmable picture.
bool GatherTiming(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s, ULONG refresh, Crt2Timing* t) {
    ROM_READER* rom = &s->Rom;
    VideoPortZeroMemory(t, sizeof(*t));
    USHORT flags = s->usModeFlags;
    if (s->ulMode < 0x14) {
        ULONG i = RomByte(rom, s->ulModeEntry + 5);
        if (i >= 5) return false;
        t->H = kStandardSize[i][0];
        t->V = kStandardSize[i][1];
    } else {
        ULONG i = RomByte(rom, s->ulModeEntry + 9);
        if (i >= 15) return false;
        t->H = kExtendedSize[i][0] * ((flags & 0x1000) ? 2 : 1);
        t->V = kExtendedSize[i][1] * ((flags & 0x8000) ? 2 : 1);
    }
    if (s->usLcdResolution != 2) {
        // From here on 405, 360 and 375 mark 400- and 350-line pictures; later steps compare with
        // these exact values, and ProgramGroup1 turns them back into 400 and 350 for the slave
        // arrangement.
        if (t->V == 400) t->V = 405;
        else if (t->V == 350) t->V = 360;
        if (t->V == 360 && (s->usCrt2Info & 8)) t->V = 375;
    }
    t->H2 = t->H;
    t->V2 = t->V;
    ULONG crt1 = RomWord(rom, 0x204) + 17 * (RomByte(rom, (refresh ? refresh : s->ulModeEntry) + 2) & 0x3F);
    for (ULONG i = 0; i < 17; ++i) t->crt1[i] = RomByte(rom, crt1 + i);
    ULONG dataIndex = RomByte(rom, (s->ulMode >= 0x14 ? refresh : s->ulModeEntry) + 4) & 0x1F;
    if (!IsMonitor(s)) {
        // Picks the timing table: 0, 1, 5 or 6 for a panel, 3, 4, 7 or 8 for TV. PAL with bit 1 of
        // usCrt2Info set gives 3 + 4 = 7.
        ULONG n = IsLcd(s) ? ((s->usCrt2Info & 8) ? 0 : 5) + (s->usLcdResolution == 3 ? 1 : 0)
                           : (IsPal(s) ? 3 : 4) + ((s->usCrt2Info & 2) ? 4 : 0);
        ULONG e = RomWord(rom, RomWord(rom, 0x20E) + 2 * n) + dataIndex * (IsLcd(s) ? 8 : 16);
        t->entry = e;
        // The totals are packed across bytes: HT takes byte 2 and the low half of byte 3, VT the
        // high half of byte 3 and seven bits of byte 4. A word 0xD359 followed by the byte 0x20
        // gives HT 857 and VT 525.
        t->HT = RomWord(rom, e + 2) & 0xFFF;
        t->VT = (RomWord(rom, e + 3) >> 4) & 0x7FF;
        t->HT2 = RomWord(rom, e + 5) & 0xFFF;
        t->VT2 = (RomWord(rom, e + 6) >> 4) & 0x7FF;
        t->e0 = RomByte(rom, e);
        t->e1 = RomByte(rom, e + 1);
        t->e4bit7 = RomByte(rom, e + 4) >> 7;
        if (IsTv(s)) {
            // For TV the entry's second totals serve as the visible size, so they are copied to V2
            // and H2 before the standard's own totals replace them.
            t->V2 = t->VT2;
            t->tvWord = RomWord(rom, e + ((flags & 0x1000) ? 10 : 8));
            t->H2 = t->HT2;
            t->VT2 = IsPal(s) ? 625 : 525;
            t->HT2 = IsPal(s) ? 1728 : 1716;
        } else if (s->usLcdResolution == 3) {
            t->H2 = 1280;
            // The listed heights share one stretch: 768 / 360, 800 / 375 and 864 / 405 all equal
            // 1024 / 480, about 2.13.
            t->V2 = t->V == 360 ? 768 : t->V == 375 ? 800 : t->V == 405 ? 864 : 1024;
        } else {
            t->H2 = 1024;
            t->V2 = t->V == 350 ? 560 : t->V == 400 ? 640 : 768;
        }
    } else {
        const UCHAR* b = t->crt1;
        t->HT = (b[0] + 5) * ((flags & 0x0200) ? 8 : 9);
        t->VT = (b[6] | (b[7] & 1) << 8 | (b[7] & 0x20) << 4 | (b[13] & 1) << 10) + 1;
        t->HT2 = t->HT;
        t->VT2 = t->VT;
        t->e0 = t->e1 = 1;
    }
    // Clocks: the first path's from the refresh entry, the second's by device.
    ULONG clockIndex = s->ulMode >= 0x14 ? RomByte(rom, refresh + 3) & 0x3F : (RomByte(rom, s->ulModeEntry + 3) >> 2) & 3;
    t->clock1 = RomClockMHz(rom, clockIndex);
    t->clock2Entry = IsLcd(s) ? (s->usLcdResolution == 2 ? 9 : 20) : IsTv(s) ? ((s->usCrt2Info & 4) ? 0x21 : 0x22) : clockIndex;
    t->clock2 = RomClockMHz(rom, t->clock2Entry);
    UCHAR dram = RomByte(rom, 0x52);
    ULONG type = (dram & 0x80) ? dram & 7 : SeqRead(hwde, 0x3A) & 7;
    t->memoryClock = RomByte(rom, RomMemoryClockEntry(rom, type) + 3);
    // Totals equal to the picture, or a zero entry byte, leave nothing to divide by.
    if (rom->bBad || !t->memoryClock || !t->H2 || !t->V2 || !t->HT || !t->HT2) return false;
    // ProgramGroup1 and ProgramGroup2 divide by this product, the latter after a cut to 16 bits,
    // so a product that wraps to 0 must be refused as well.
    if (!IsTv(s) && (t->VT <= t->V || !static_cast<USHORT>((t->VT - t->V) * t->e0))) return false;
    return true;
}

// Returns a threshold from 6 to 20, or clears ok when the first path leaves no memory time. On
// CHIP_K31 with w 4, b 2, both clocks 65, memory clock 100 and the other latency fields 0: d is 16
// - 1 = 15, a is 30, l is 42 + 4 = 46, and 130 * 76 / 1600 rounds up to 7.
UCHAR Crt2Fifo(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s, const Crt2Timing* t, bool* ok) {
    ULONG b = ColourFactor(s->ulModeType, TRUE) / 2;
    if (!b) b = 1;
    ULONG n = (SeqRead(hwde, 0x14) >> 6) & 3;
    ULONG w = n ? 2 * n : 1;
    ULONG m = t->memoryClock;
    // Signed, because the first path's demand can exceed the supply and an unsigned difference
    // would wrap to a huge one.
    LONG d = static_cast<LONG>(4 * w) - static_cast<LONG>(b * t->clock1 / m);
    if (d <= 0) {
        *ok = false;
        return 0;
    }
    ULONG a = DivUp(448, static_cast<ULONG>(d));
    ULONG l;
    if (hwde->jChipKind == CHIP_K31) {
        UCHAR sr18 = SeqRead(hwde, 0x18);
        ULONG k = kLatencyK[((sr18 >> 1) & 1) | ((sr18 >> 5) & 1) << 1 | ((sr18 >> 6) & 1) << 2];
        ULONG row = (SeqRead(hwde, 0x14) >> 6) & 3, col = (SeqRead(hwde, 0x16) >> 6) & 3;
        if (row > 2) row = 2;
        l = kLatency1[row][col][0] + k * kLatency1[row][col][1];
    } else {
        ULONG h = ((PciMechanism1Read(0x80000050) >> 24) & 0xF) << 4 | ((PciMechanism1Read(0x800000A0) >> 24) & 0xF);
        UCHAR sr14 = SeqRead(hwde, 0x14);
        // The parts can add up to 7 + 12 + 24 + 6 = 49, beyond the 48 entries, hence the range
        // check below.
        ULONG i = (h >> 5) + ((sr14 & 0x80) ? 12 : 0) + ((h & 1) ? 0 : 24) + ((h & 0x10) ? 6 : 0);
        l = (i < 48 ? kHostLatency[i] : 0) + 15 + ((sr14 & 0x80) ? 0 : 5);
    }
    ULONG threshold = DivUp(b * t->clock2 * (a + l), 16 * m);
    return static_cast<UCHAR>(threshold < 6 ? 6 : threshold > 20 ? 20 : threshold);
}

// Writes a full timing for every arrangement, then, for the slave arrangement, overwrites much of
// it with values based on the first path's characters. The slave block must therefore stay last.
VOID ProgramGroup1(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s, ULONG refresh, const Crt2Timing* t, UCHAR fifo) {
    ROM_READER* rom = &s->Rom;
    const UCHAR* b = t->crt1;
    ULONG H = t->H, V = t->V, HT = t->HT, VT = t->VT;
    if (!IsSlave(s)) {
        BOOLEAN interlaced = refresh && (RomByte(rom, refresh) & 0x80);
        ULONG o = RomLineOffset(s, interlaced);
        G(hwde, G1, 0x07, o);
        G(hwde, G1, 0x09, (o >> 8) & 0x0F);
        G(hwde, G1, 0x03, o / 8 + 1);
    }
    UCHAR r01 = BridgeRead(hwde, G1, 0x01);
    bool newer = hwde->jChipKind >= CHIP_M41 && hwde->jRevision >= 0x30;
    G(hwde, G1, 0x01, newer ? (r01 & 0xF9) | 0x19 : (r01 & 0xF6) | 0x16);
    GM(hwde, G1, 0x02, 0xE0, fifo);
    GM(hwde, G1, 0x19, 0x3F, refresh ? RomByte(rom, refresh + 1) & 0xC0 : 0);

    G(hwde, G1, 0x08, HT - 1);
    // The low nibble of register 0x09 holds the line offset's upper bits written above, so only
    // the high nibble may change.
    GM(hwde, G1, 0x09, 0x0F, ((HT - 1) >> 8 & 0x0F) << 4);
    G(hwde, G1, 0x0A, H + 12);
    // Sync starts a quarter of the blanking after the picture and lasts half of it: H 1024 and HT
    // 1344 give d 80, hs 1116 and he 1276. The test keeps an unsigned difference from wrapping.
    ULONG d = HT > H ? (HT - H) / 4 : 0;
    ULONG hs = H + d + 12, he = hs + 2 * d;
    if (IsMonitor(s)) {
        hs = ((b[14] & 0xC0) << 2 | b[4]) * 8 - 8;
        he = ((b[15] & 4) << 4 | (b[5] & 0x1F)) * 8 - 8;
    }
    G(hwde, G1, 0x0B, hs);
    G(hwde, G1, 0x0C, ((H + 12) >> 4 & 0xF0) | (hs >> 8 & 0x0F));
    G(hwde, G1, 0x0D, he);
    G(hwde, G1, 0x0E, VT - 1);
    G(hwde, G1, 0x0F, V - 1);
    G(hwde, G1, 0x12, ((V - 1) >> 8 & 0x1F) << 3 | ((VT - 1) >> 8 & 7));
    ULONG vs = (V + VT) / 2, ve = vs + 1 + (VT > V ? (VT - V) / 16 : 0);
    if (IsMonitor(s)) {
        vs = b[8] | (b[7] & 4) << 6 | (b[7] & 0x80) << 2 | (b[13] & 8) << 7;
        ve = b[9];
    }
    G(hwde, G1, 0x10, vs);
    G(hwde, G1, 0x11, (vs >> 8 & 0x0F) << 4 | (ve & 0x0F));
    UCHAR r13 = static_cast<UCHAR>(((hwde->jChipKind == CHIP_K31 && s->usLcdResolution != 3) ? 0x10 : 0x20) |
                                   (IsTv(s) ? 0x08 : 0));
    GM(hwde, G1, 0x13, 0xC3, r13);
    if (!IsSlave(s)) return;

    // In the slave arrangement the second generator follows the first path's character timing.
    bool halved = s->usModeFlags & 0x1000;
    ULONG c = (s->usModeFlags & 0x0200) ? 8 : 9;
    ULONG r = IsTv(s) ? 0xFFFF : (t->VT2 - t->V2) * t->e1 * t->HT2 / ((VT - V) * t->e0);
    if (r > HT) r = HT;
    if (halved) r /= 2;
    ULONG w = halved ? H / 2 : H;
    ULONG q = w / c;
    G(hwde, G1, 0x03, 0xFF);
    G(hwde, G1, 0x04, q - 1);
    G(hwde, G1, 0x05, IsTv(s) ? q + 1 : q - 1);
    G(hwde, G1, 0x06, 3);
    LONG x = (static_cast<LONG>(r / c) - 5 + static_cast<LONG>(q) - 1) / 2;
    LONG r07;
    if (IsTv(s)) {
        r07 = x + 1;
        if (!halved && (s->usModeFlags & 0x0200)) r07 = H > 799 ? x - 1 : x + 5;
    } else if (halved) {
        r07 = x + 2;
    } else if (H > 799) {
        r07 = x - 9;
    } else if (s->ulModeType == 2 && V == 1024) {
        r07 = s->usLcdResolution != 3 ? x + 13 : x + 6;
    } else {
        r07 = x - 2;
    }
    if (!IsTv(s) && H > 1279) r07 += 0x1C;
    G(hwde, G1, 0x07, static_cast<ULONG>(r07));
    G(hwde, G1, 0x08, 0);
    G(hwde, G1, 0x18, 3);
    G(hwde, G1, 0x19, 0);
    G(hwde, G1, 0x09, 0xFF);
    ULONG counted = (V == 360 || V == 375) ? 350 : V == 405 ? 400 : V;
    ULONG v = counted - 1;
    G(hwde, G1, 0x0E, v);
    G(hwde, G1, 0x10, v);
    G(hwde, G1, 0x0B, ((s->usModeFlags & 0x8000) ? 0x80 : 0) | ((v & 0x200) ? 0x20 : 0));
    G(hwde, G1, 0x11, 0);
    ULONG tt = VT > v ? VT - v : 0;
    // For V 480 and VT 525, v is 479, tt 46, y 501 and z 504, of which register 0x0D keeps the low
    // nibble 8.
    ULONG y = v + 2 * (tt / 4) + (IsTv(s) && IsPal(s) && H == 800 ? 40 : 0);
    G(hwde, G1, 0x0C, y);
    ULONG z = y + 1 + tt / 16;
    G(hwde, G1, 0x0D, z & 0x0F);
    // Gathers the bits that did not fit above. Bit 8 of v sets two bits because registers 0x0E and
    // 0x10 both hold v; bit 10 of v and y and bit 4 of z go to register 0x17.
    G(hwde, G1, 0x0A, 0x21 | ((v & 0x100) ? 0x0A : 0) | ((v & 0x200) ? 0x40 : 0) | ((y & 0x100) ? 0x04 : 0) |
                          ((y & 0x200) ? 0x80 : 0));
    G(hwde, G1, 0x17, 1 | ((v & 0x400) ? 0x06 : 0) | ((y & 0x400) ? 0x08 : 0) | ((z & 0x10) ? 0x20 : 0));
    G(hwde, G1, 0x16, (s->usModeFlags >> 9) & 9);
    G(hwde, G1, 0x0F, 0);
    G(hwde, G1, 0x12, 0);
    G(hwde, G1, 0x1A, 0);
}

// Loads the TV tables for every device first and then overwrites the registers that depend on the
// mode. A TV returns after the scaling part, while panel and monitor go on to their own sync and
// picture limits.
VOID ProgramGroup2(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s, const Crt2Timing* t) {
    ROM_READER* rom = &s->Rom;
    const USHORT* T = kTvTable[IsPal(s) ? 1 : 0];
    USHORT f = s->usCrt2Flags;
    ULONG H = t->H, V = t->V, H2 = t->H2, V2 = t->V2, HT2 = t->HT2, VT2 = t->VT2;
    // Flag bits 0x08 and 0x04 arrive inverted in bits 2 and 3, so with no TV bits set the value
    // starts at 0x0C.
    UCHAR r00 = static_cast<UCHAR>((((f & 0x10) ? 2 : 0) | ((f & 0x08) ? 4 : 0) | ((f & 0x04) ? 8 : 0)) ^ 0x0C);
    G(hwde, G2, 0x00, r00 + (IsPal(s) ? 0 : 0x10));
    ULONG sub = IsPal(s) ? 0xF1 : 0xED;
    for (UCHAR i = 0; i < 4; ++i) G(hwde, G2, static_cast<UCHAR>(0x31 + i), RomByte(rom, sub + i));
    for (UCHAR i = 0; i < 44; ++i) G(hwde, G2, static_cast<UCHAR>(0x01 + i), T[i]);
    for (UCHAR i = 0; i < 13; ++i) G(hwde, G2, static_cast<UCHAR>(0x39 + i), T[44 + i]);
    if (t->entry) {
        GM(hwde, G2, 0x0A, 0x7F, RomByte(rom, t->entry + 9) & 0x80);
        for (UCHAR i = 0; i < 4; ++i) G(hwde, G2, static_cast<UCHAR>(0x35 + i), RomByte(rom, t->entry + 12 + i));
    }
    G(hwde, G2, 0x1B, HT2 - 1);
    GM(hwde, G2, 0x1D, 0xF0, (HT2 - 1) >> 8 & 0x0F);
    // Points are counted from the middle of the line: for PAL u is 1728 / 2 + 7 = 871 and p is 64
    // + 871 = 935, split into a low byte and a nibble.
    ULONG u = HT2 / 2 + 7;
    GM(hwde, G2, 0x22, 0x0F, (u & 0x0F) << 4);
    ULONG p = T[57] + u, p2 = u + T[58];
    G(hwde, G2, 0x24, p);
    GM(hwde, G2, 0x25, 0x0F, (p >> 8 & 0x0F) << 4);
    GM(hwde, G2, 0x29, 0x0F, ((p - 8) & 0x0F) << 4);
    G(hwde, G2, 0x27, p2);
    GM(hwde, G2, 0x28, 0x0F, (p2 >> 8 & 0x0F) << 4);
    GM(hwde, G2, 0x2A, 0x0F, ((p2 - 8) & 0x0F) << 4);
    ULONG g = HT2 / 2 - T[59];
    GM(hwde, G2, 0x2D, 0x0F, (g & 0x0F) << 4);
    ULONG ratio = IsTv(s) ? 0 : static_cast<USHORT>((VT2 - V2) * t->e1) * HT2 / static_cast<USHORT>((t->VT - V) * t->e0);
    ULONG r2e = IsTv(s) ? g - 11 : ratio - 1;
    G(hwde, G2, 0x2E, r2e);
    ULONG k = V == 360 || V == 375 ? 746 : V == 405 ? 853 : V2;
    if (IsTv(s)) k /= 2;
    G(hwde, G2, 0x2F, k - 2);
    G(hwde, G2, 0x30, ((((r2e & 0xFF) | 0x1000) >> 6 | ((k - 2) & 0x300)) >> 2) + ((f & 0x08) ? 0 : 0x20));
    bool halved = s->usModeFlags & 0x1000;
    if (!halved && H2 <= H) {
        G(hwde, G2, 0x44, 0);
        GM(hwde, G2, 0x45, 0xC0, 0x20);
    } else {
        // Horizontal scale in units of 1/8192: stretching 640 to 1024 gives 5120, or 0x1400, so
        // 0x00 and 0x14 are written.
        ULONG scale = DivUp((halved ? H / 2 : H) * 8192, H2);
        G(hwde, G2, 0x44, scale);
        GM(hwde, G2, 0x45, 0xC0, (scale >> 8) & 0x1F);
    }
    if (IsTv(s)) return;
    G(hwde, G2, 0x0B, s->usLcdResolution == 3 && s->ulModeType == 2 && H >= 1024 ? 2 : 1);
    G(hwde, G2, 0x2C, H2 - 1);
    GM(hwde, G2, 0x2B, 0x0F, ((H2 - 1) >> 8 & 0x0F) << 4);
    G(hwde, G2, 0x03, V2 - 1);
    GM(hwde, G2, 0x0C, 0xF8, (V2 - 1) >> 8 & 7);
    G(hwde, G2, 0x19, VT2 - 1);
    G(hwde, G2, 0x1A, ((VT2 - 1) >> 3 & 0xE0) | ((s->usLcdOptions & 1) ? 0x10 : 0));
    ULONG P = s->usLcdResolution == 2 ? 768 : 1024;
    // Centres a picture shorter than the panel: P 768 and V2 640 give i 64, so the register values
    // are VT2 - 64 and 704.
    ULONG i = P == V2 ? 1 : (P - V2) / 2;
    G(hwde, G2, 0x05, VT2 - i);
    G(hwde, G2, 0x06, P - i);
    G(hwde, G2, 0x02, (((P - i) & 0x1F00) | ((VT2 - i) >> 3)) >> 5);
    ULONG m = (VT2 + V2) / 2;
    G(hwde, G2, 0x04, m);
    G(hwde, G2, 0x01, ((m + (VT2 - V2) / 16 + 1) & 0x0F) | (m >> 4 & 0xF0));
    GM(hwde, G2, 0x09, 0xF0, 0);
    GM(hwde, G2, 0x0A, 0xF0, 0);
    ULONG a = H2 + 7, bb = (HT2 - H2) / 4;
    G(hwde, G2, 0x23, a);
    GM(hwde, G2, 0x25, 0xF0, a >> 8 & 0x0F);
    G(hwde, G2, 0x1F, 7);
    GM(hwde, G2, 0x20, 0x0F, 0);
    G(hwde, G2, 0x1C, a + bb);
    GM(hwde, G2, 0x1D, 0x0F, ((a + bb) >> 8 & 0x0F) << 4);
    G(hwde, G2, 0x21, a + 2 * bb);
    GM(hwde, G2, 0x17, 0xFB, 0);
    GM(hwde, G2, 0x18, 0xDF, 0);
}

VOID ProgramGroup4(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s, const Crt2Timing* t) {
    ROM_READER* rom = &s->Rom;
    bool tvTiming = IsTv(s) && !(IsSlave(s) && (s->usCrt2Info & 2));
    if (tvTiming) s->usCrt2Info |= 4;
    G(hwde, G4, 0x0C, (tvTiming ? 0x40 : 0) | (s->usLcdResolution != 2 ? 0x80 : 0));
    G(hwde, G4, 0x13, t->e1);
    G(hwde, G4, 0x14, t->e0);
    G(hwde, G4, 0x16, t->HT - 1);
    ULONG v17 = t->VT - 1 - (IsTv(s) ? 0 : 5);
    G(hwde, G4, 0x17, v17);
    G(hwde, G4, 0x15, (v17 >> 8 & 7) | ((t->HT - 1) >> 8 & 0x0F) << 3 | t->e4bit7 << 7);
    G(hwde, G4, 0x0E, (IsLcd(s) ? (t->H > 800 ? 0x60 : 0) : 0x80) + (s->usLcdResolution != 3 ? 0x0A : 0));
    G(hwde, G4, 0x18, t->tvWord);
    GM(hwde, G4, 0x19, 0x3F, t->tvWord & 0xC0);
    bool negative = t->V < t->V2;
    // Vertical scale in units of 1/262144: 480 lines on 768 give 163840, or 0x28000. When V is not
    // below V2 the excess over V2 is stored instead, marked by bit 6 of register 0x19.
    ULONG scale = negative ? t->V * 262144 / t->V2 : DivUp((t->V - t->V2) * 262144, t->V2);
    G(hwde, G4, 0x1B, scale);
    G(hwde, G4, 0x1A, scale >> 8);
    G(hwde, G4, 0x19, (scale >> 16 & 0x0F) << 4 | (t->tvWord >> 8) | (negative ? 0 : 0x40));
    ULONG clock = RomWord(rom, 0x208) + t->clock2Entry * RomClockEntrySize(rom);
    G(hwde, G4, 0x0A, 1);
    G(hwde, G4, 0x0B, RomByte(rom, clock + 1));
    G(hwde, G4, 0x0A, RomByte(rom, clock));
    G(hwde, G4, 0x12, 0);
    G(hwde, G4, 0x12, IsMonitor(s) ? 0x28 : 0x08);
}

// Waits on bit 0 of register 0x25 first for one state and then for the other, so it returns at a
// change of the bit and not partway through. The index is written once, as both waits are given
// the data port.
VOID WaitBridgeRetrace(PHW_DEVICE_EXTENSION hwde) {
    VideoPortWritePortUchar(VgaPort(hwde, G1), 0x25);
    PUCHAR data = VgaPort(hwde, G1 + 1);
    VgaWaitWhile(data, 0x01, FALSE);
    VgaWaitWhile(data, 0x01, TRUE);
}

VOID EnableCrt2(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s) {
    if (s->ulModeType == 3 && !IsSlave(s) && !(s->usModeFlags & 0x1000)) {
        SeqModify(hwde, 0x1E, 0xDF, 0x20);
        LoadDefaultPalette(hwde, s->usModeFlags & 0x18, VgaPort(hwde, IO_BRIDGE_PAL), VgaPort(hwde, IO_BRIDGE_PAL + 1));
    }
    SeqModify(hwde, 0x1E, 0xDF, 0x20);
    UCHAR r02 = BridgeRead(hwde, G2, 0x02), r05 = BridgeRead(hwde, G2, 0x05);
    // Registers 0x02 and 0x05 hold these values while the output bit is switched on after a
    // vertical sync, then get back what ProgramGroup2 wrote.
    G(hwde, G2, 0x02, 0x38);
    G(hwde, G2, 0x05, 0xFF);
    VgaWaitVsync(hwde);
    GM(hwde, G2, 0x00, 0x1F, 0x20);
    // SetCrt2Mode leaves bit 7 set outside the slave arrangement and clear within it, so a slave
    // skips this wait.
    if (BridgeRead(hwde, G1, 0x00) & 0x80) WaitBridgeRetrace(hwde);
    G(hwde, G2, 0x02, r02);
    G(hwde, G2, 0x05, r05);
    if (IsSlave(s) && !IsMonitor(s)) {
        UCHAR sr1f = SeqRead(hwde, 0x1F);
        SeqWrite(hwde, 0x1F, sr1f & 0x3F);
        VgaWaitVsync(hwde);
        SeqWrite(hwde, 0x1F, sr1f);
    }
}

// Sense lines of group 4: a device answers when register 3 differs from 0x0E under the pattern.
bool SenseOnce(PHW_DEVICE_EXTENSION hwde, USHORT word, USHORT pattern) {
    G(hwde, G4, 0x11, word & 0xFF);
    G(hwde, G4, 0x10, (BridgeRead(hwde, G4, 0x10) & 0xE0) | (pattern & 0xFF) | (word >> 8));
    // The pattern's high byte selects the lines that count: with 0x0E08, a reading of 0x0E means
    // nothing answered, while 0x06 differs in bit 3.
    return ((BridgeRead(hwde, G4, 0x03) ^ 0x0E) & (pattern >> 8) & 0x7F) != 0;
}

// Two readings in a row must agree, so a single stray answer does not count as a device.
bool Sense(PHW_DEVICE_EXTENSION hwde, USHORT word, USHORT pattern) {
    return SenseOnce(hwde, word, pattern) && SenseOnce(hwde, word, pattern);
}

}  // namespace

VOID GetVideoBridgeState(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s) {
    s->usCrt2Info = 0;
    s->ulModeType = s->usModeFlags & 7;
    UCHAR cr30 = CrtcRead(hwde, 0x30);
    // Without the sequencer bit, or with no device bit set, CRT2_OFF ends the work early, and
    // SetCrt2Mode then only shuts the path down.
    if (!(SeqRead(hwde, 0x38) & 0x20) || !(cr30 & 0x7C)) {
        s->usCrt2Flags = CRT2_OFF;
        return;
    }
    // Reduces several device bits to one, in the order 0x40, 0x20, 0x10, 0x80, while keeping the
    // two low bits: 0x61 becomes 0x41.
    UCHAR keep = cr30 & 0x40 ? 0x43 : cr30 & 0x20 ? 0x23 : cr30 & 0x10 ? 0x13 : cr30 & 0x80 ? 0x83 : 0xFF;
    UCHAR low = cr30 & keep;
    UCHAR cr31 = CrtcRead(hwde, 0x31);
    // Bit 1 is what SetCrt2Mode stored for the last mode's slave state, so it is dropped and
    // decided again below.
    UCHAR o = cr31 & ~2;
    if ((cr31 & 0x20) && !(low & 3)) {
        o = 0x20;
        low |= 1;
    }
    if (!(cr31 & 0x40)) low |= 1;
    s->usCrt2Flags = static_cast<USHORT>(o << 8 | low);
    if (!(s->usCrt2Flags & CRT2_ON)) {
        if ((BridgeRead(hwde, G1, 0x00) & 0xA0) && (cr31 & 2)) s->usCrt2Flags |= 1;
        if (!(s->usCrt2Flags & CRT2_ON)) return;
    }
    if (!((s->usCrt2Flags & CRT2_ANY_MODE) && (s->usModeFlags & 0x2800))) {
        s->usCrt2Flags |= CRT2_SLAVE;
        if ((s->usCrt2Flags & CRT2_TV) && !(s->usCrt2Flags & CRT2_OWN_TV)) s->usCrt2Info |= 2;
    }
}

// Needs usCrt2Flags from GetVideoBridgeState. Bit 3 of usCrt2Info is set when an active panel runs
// outside the slave arrangement or with CRT2_OWN_TV, and it switches GatherTiming to other timing
// tables.
VOID GetLcdState(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s) {
    UCHAR cr36 = CrtcRead(hwde, 0x36);
    s->usLcdResolution = cr36 & 0x0F;
    if (s->usLcdResolution > 3) s->usLcdResolution = 2;
    s->usLcdType = cr36 >> 4;
    s->usLcdOptions = CrtcRead(hwde, 0x37);
    if ((s->usCrt2Flags & CRT2_LCD) && (s->usCrt2Flags & CRT2_ON) &&
        (!(s->usCrt2Flags & CRT2_SLAVE) || (s->usCrt2Flags & CRT2_OWN_TV)))
        s->usCrt2Info |= 8;
}

// Returns 1 after full programming. 0 means either a refused mode, with no mode register written
// yet, or CRT2_OFF, where the path has been shut down and t was never filled, so nothing may read
// t then.
ULONG SetCrt2Mode(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s) {
    s->usCrt2Info |= 1;
    bool off = s->usCrt2Flags & CRT2_OFF;
    ULONG refresh = off ? 0 : ChooseCrt2Refresh(hwde, s);
    Crt2Timing t;
    if (!off && (!refresh || !GatherTiming(hwde, s, refresh, &t))) return 0;
    bool ok = true;
    UCHAR fifo = off ? 0 : Crt2Fifo(hwde, s, &t, &ok);
    if (!ok) return 0;

    CrtcModify(hwde, 0x31, 0xFD, IsSlave(s) ? 2 : 0);
    CrtcModify(hwde, 0x35, 0xF3, 0);
    // Output goes off before the timing changes; EnableCrt2 sets bit 5 of this register and of
    // sequencer register 0x1E again once all groups are loaded.
    GM(hwde, G2, 0x00, 0xDF, 0);
    SeqModify(hwde, 0x32, 0xDF, 0);
    SeqModify(hwde, 0x1E, 0xDF, 0);
    GM(hwde, G1, 0x24, 0xFE, 1);
    G(hwde, G1, 0x02, 0x40);
    G(hwde, G4, 0x10, 0x80);
    CrtcWrite(hwde, 0x35, SeqRead(hwde, 0x16) & 0xC3);
    for (UCHAR i = 4; i <= 6; ++i) G(hwde, G1, i, 0);
    UCHAR r00 = 0x80;
    if (s->ulMode >= 0x14 && s->ulModeType >= 3) r00 |= static_cast<UCHAR>(0x10 >> (s->ulModeType - 3));
    if (IsSlave(s)) r00 ^= 0xA0;
    G(hwde, G1, 0x00, off ? 0 : r00);
    UCHAR a = IsSlave(s) ? 1 : 3;
    // Outside the slave arrangement monitor, LCD and TV give 3, 6 and 7; within it 1, 4 and 5.
    // ProgramGroup1 later preserves these bits in register 0x01.
    UCHAR v = IsMonitor(s) ? a : IsLcd(s) ? a ^ 5 : a ^ 4;
    G(hwde, G1, 0x01, off ? 0 : v << 5);
    GM(hwde, G4, 0x0D, 0x40,
       v | (s->ulModeType == 3 && !IsSlave(s) ? 0x10 : 0) | (s->usLcdResolution != 2 ? 0x80 : 0) |
           (IsTv(s) && IsSlave(s) ? 0x20 : 0));
    ULONG result = 0;
    if (!off) {
        ProgramGroup1(hwde, s, refresh, &t, fifo);
        ProgramGroup2(hwde, s, &t);
        const UCHAR* set = kFilterSet[IsPal(s) ? 1 : 0];
        for (UCHAR i = 0; i < 63; ++i) G(hwde, G3, i, set[i]);
        ProgramGroup4(hwde, s, &t);
        EnableCrt2(hwde, s);
        result = 1;
    }
    GM(hwde, G1, 0x24, 0xFE, 0);
    return result;
}

// Records what it finds in CRTC register 0x32. If neither enable bit of the path is set, it first
// drives mode 0x2E as if to a monitor and waits about 33 ms (656 * 50 microseconds). Group 2
// register 0x00 is saved first and put back at the end.
VOID DetectCrt2Devices(PHW_DEVICE_EXTENSION hwde) {
    if (!(SeqRead(hwde, 0x38) & 0x20)) return;
    UCHAR saved = BridgeRead(hwde, G2, 0x00);
    if (!(BridgeRead(hwde, G1, 0x00) & 0xA0)) {
        ROM_MODE_STATE s;
        VideoPortZeroMemory(&s, sizeof(s));
        RomOpen(&s.Rom, hwde);
        if (RomFindMode(&s, 0x2E)) {
            s.ulMode = 0x2E;
            s.ulModeType = 3;
            s.usCrt2Flags = CRT2_MONITOR;
            SetCrt2Mode(hwde, &s);
        }
        for (ULONG i = 0; i < 656; ++i) VideoPortStallExecution(50);  // 32,767 sequencer reads' time
    }
    G(hwde, G2, 0x00, 0x1C);
    ROM_READER rom;
    RomOpen(&rom, hwde);
    UCHAR options = RomByte(&rom, 0xFE);
    UCHAR found = 0;
    if (Sense(hwde, RomWord(&rom, 0xF8), 0x0E08)) found |= (options & 1) ? 0x04 : 0x10;
    if (Sense(hwde, RomWord(&rom, 0xFA), 0x0604)) found |= 0x02;
    // The third line is tested only when the second found nothing, unless option bit 1 asks for it
    // regardless.
    if (((options & 2) || !(found & 0x02)) && Sense(hwde, RomWord(&rom, 0xFC), 0x0804)) found |= 0x01;
    if (hwde->usPanelClass) {
        // A known panel class needs no sensing; register 0x36 gets the class plus 1, whose low
        // nibble GetLcdState reads back as the resolution code.
        CrtcWrite(hwde, 0x36, static_cast<UCHAR>(hwde->usPanelClass + 1));
        found |= 0x08;
    } else if (RomByte(&rom, 0x52) & 0x08) {
        GM(hwde, G4, 0x0F, 0x3F, 0);
        if (Sense(hwde, 0, 0x9010)) found |= 0x08;
    }
    // A zero word and pattern clear the drive bits that the tests left set; the answer is not
    // used.
    SenseOnce(hwde, 0, 0);
    // Bits 5 and 7 survive; the rest are replaced, so devices that no longer answer disappear.
    CrtcWrite(hwde, 0x32, static_cast<UCHAR>((CrtcRead(hwde, 0x32) & 0xA0) | found));
    G(hwde, G2, 0x00, saved);
}
