// The VGA modes of the list, their mode set through the video BIOS and the reset to VGA.
#include <cstring>
#include <initializer_list>

#include "hollin/hal/hal.h"
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/vga.h"

namespace {

constexpr ULONG kErrVgaMode = 0x9006A000;
// The top bit marks a VGA entry and the next one text: shifted down by 24 these are 0xC0 and 0x80,
// which ZanIsVgaEntry and is_text test.
constexpr ULONG kTextFlags = 0xC0000000, kPlanarFlags = 0x80000000;
// The reference row of each entry's timings: mode 3 for text, mode 0x12 for planar.
constexpr ULONG kTextRow = 3, kPlanarRow = 11;

// An entry's scan-line byte (kept in its pad): 400, 350 and 480 lines.
constexpr UCHAR kLines400 = 'N', kLines350 = 'L', kLines480 = 'H';

// Starts from a zeroed entry, so the rate count grows from 0 with each rate; the list must fit
// aucRate, as nothing checks it.
ZAN_MODE_ENTRY vga_entry(ULONG flags, USHORT width, USHORT height, std::initializer_list<UCHAR> rates, UCHAR lines) {
    ZAN_MODE_ENTRY e{};
    e.flFlags = flags;
    e.ucLayoutBit = ZAN_LAYOUT_SINGLE;
    e.usBpp = 4;
    e.usDeskWidth = e.usDeskWidth2 = e.usDisp[0][0] = width;
    e.usDeskHeight = e.usDeskHeight2 = e.usDisp[0][1] = height;
    for (UCHAR r : rates) e.Crtc[0].aucRate[e.Crtc[0].ucCount++] = r;
    e.aucPad[0] = lines;
    return e;
}

bool is_text(const ZAN_MODE_ENTRY* e) { return (e->flFlags >> 24) & 0x40; }

// The returned EAX is stored even when the call fails, so callers have to look at the status
// first.
VP_STATUS bios(PZAN_DEVICE_EXTENSION x, ULONG eax, ULONG ebx = 0, ULONG ecx = 0, ULONG* out_eax = nullptr) {
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = eax;
    a.Ebx = ebx;
    a.Ecx = ecx;
    VP_STATUS s = VideoPortInt10(x, &a);
    if (out_eax) *out_eax = a.Eax;
    return s;
}

}  // namespace

// The pool state is part of the test because the mode set cannot work without it; a caller that
// got TRUE may use ZanVgaState without a check of its own.
BOOLEAN ZanHasVgaEntries(PZAN_DEVICE_EXTENSION pExt) {
    return pExt->aulSettings[28] && (ZanBoardWords(pExt->pBoard)->ulVgaEnabled & 1) && ZanVgaState(pExt);
}

BOOLEAN ZanIsVgaEntry(const ZAN_MODE_ENTRY* e) { return (e->flFlags >> 24) >= 0x80; }

ULONG ZanAddVgaEntries(PZAN_DEVICE_EXTENSION pExt, PZAN_MODE_ENTRY list, ULONG capacity) {
    // A list with room for exactly three entries is refused too; at least four are needed.
    if (!ZanHasVgaEntries(pExt) || capacity <= ZAN_VGA_ENTRIES) return 0;
    list[0] = vga_entry(kTextFlags, 720, 400, {60}, kLines400);
    list[1] = vga_entry(kTextFlags, 640, 350, {60}, kLines350);
    list[2] = vga_entry(kPlanarFlags, 640, 480, {60, 72, 75, 85}, kLines480);
    return ZAN_VGA_ENTRIES;
}

// Writes one record per refresh rate. Selector 0x80000000 takes each rate in turn, another value
// only the rate at that index: 2 on the 640 x 480 entry gives a single 75 Hz record. An index past
// the last rate gives 0 records.
ULONG ZanDescribeVgaEntry(PZAN_DEVICE_EXTENSION, PVIDEO_MODE_INFORMATION out, ULONG capacity, ULONG selector,
                          const ZAN_MODE_ENTRY* e) {
    ULONG written = 0;
    bool text = is_text(e);
    for (ULONG i = 0; i < e->Crtc[0].ucCount && written < capacity; ++i) {
        if (selector != 0x80000000 && selector != i) continue;
        VIDEO_MODE_INFORMATION& m = out[written++];
        memset(&m, 0, sizeof m);
        m.Length = sizeof m;
        m.VisScreenWidth = e->usDeskWidth;
        m.VisScreenHeight = e->usDeskHeight;
        m.NumberOfPlanes = 1;
        m.BitsPerPlane = e->usBpp;
        m.Frequency = e->Crtc[0].aucRate[i];
        m.XMillimeter = 320;
        m.YMillimeter = 240;
        m.NumberRedBits = m.NumberGreenBits = m.NumberBlueBits = 6;
        m.DriverSpecificAttributeFlags = (e->flFlags & 0xC3807FFF) | 1u << 26;
        // Text has 80 columns of two bytes, a character and its attribute; a planar line has one
        // bit per pixel in each plane, 640 / 8 = 80 bytes.
        m.ScreenStride = text ? 160 : e->usDeskWidth / 8u;
        m.VideoMemoryBitmapWidth = e->usDeskWidth;
        // Lines that fit in the 64 KB window: 409 for text, 819 for 640 x 480.
        m.VideoMemoryBitmapHeight = 0x10000 / m.ScreenStride;
        m.AttributeFlags = VIDEO_MODE_COLOR | (text ? 0 : VIDEO_MODE_GRAPHICS) | VIDEO_MODE_PALETTE_DRIVEN |
                           VIDEO_MODE_MANAGED_PALETTE;
    }
    return written;
}

// Sets the mode through the BIOS, then brings the state record in line with it. The entry pointer
// is kept in that record, so the entry must outlive the call.
ULONG HalNtVgaSetMode(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* entry, ULONG) {
    PHALBOARD b = pExt->pBoard;
    PZAN_VGA_STATE v = ZanVgaState(pExt);
    b->ulStatus = 0;
    if (!v) return HALReportError(b, kErrVgaMode);
    bool text = is_text(entry);
    ULONG mode = text ? 3 : 0x12;
    if (!text) {
        // The graphics mode needs three BIOS calls before its mode set; the first that fails stops
        // the chain and reports the error.
        bool ok = bios(pExt, 0x1203, 0xA2) == NO_ERROR;
        // The 480-line entry has 'H' in its pad, so EAX becomes 0x1201.
        if (ok && entry->usDeskWidth == 640) ok = bios(pExt, 0x1200 + (entry->aucPad[0] == 'H' ? 1 : 0), 0xA3) == NO_ERROR;
        if (ok) ok = bios(pExt, 0x1203, 0xA4, 0) == NO_ERROR;
        if (!ok) return HALReportError(b, kErrVgaMode);
    }
    ULONG read_back = 0;
    // Function 0x0F returns the current mode in AL, which shows whether the set took effect. Bit 7
    // is only the flag for uncleared memory and is masked: 0x5003 counts as mode 3.
    if (bios(pExt, mode) != NO_ERROR || bios(pExt, 0x0F00, 0, 0, &read_back) != NO_ERROR ||
        (read_back & 0x7F) != mode) {
        return HALReportError(b, kErrVgaMode);
    }
    ZanPrint(Info, "HalNtVgaSetMode - Setting mode \n");
    ZanVgaRunStream(pExt, ZanVgaAfterModeSet, ZanVgaAfterModeSetWords);
    ZanVgaSetIndexed(pExt, 0x3C4, 7, ZanVgaIndexed(pExt, 0x3C4, 7) & ~0x10);
    // Bit 3 of attribute register 0x10 turns blinking on; cleared, the attribute's top bit selects
    // bright backgrounds instead.
    ZanVgaWriteAttr(pExt, 0x10, ZanVgaReadAttr(pExt, 0x10) & ~0x08);
    ZanVgaOut(pExt, 0x3C0, 0x20);  // the palette back on the screen
    v->ulTextActive = 1;
    v->flVga = text ? 0 : ZAN_VGA_GRAPHICS;
    v->ulColumns = 80;
    v->ulRows = 25;
    v->ulBitmapWidth = 160;
    v->ulBitmapSize = 0x10000;
    v->ulScreenWidth = entry->usDeskWidth;
    v->ulScreenHeight = entry->usDeskHeight;
    // The cell size follows from 80 columns and 25 rows: 720 x 400 gives 9 x 16, 640 x 350 gives 8
    // x 14.
    v->ulFontWidth = entry->usDeskWidth / 80;
    v->ulFontHeight = entry->usDeskHeight / 25;
    v->ucScanLine = entry->aucPad[0];
    v->pEntry = entry;
    v->pCrtcTable = ZanVgaReferenceTimings[text ? kTextRow : kPlanarRow];
    ULONG crtc = ZanVgaCrtcPort(pExt);
    UCHAR start = ZanVgaIndexed(pExt, crtc, 0x0A);
    v->ucCursorStart = start & 0x1F;
    v->ucCursorEnd = ZanVgaIndexed(pExt, crtc, 0x0B) & 0x1F;
    v->ucCursorEnable = (start & 0x20) ? 0 : 1;
    v->ulCursorColumn = v->ulCursorRow = 0;
    return b->ulStatus;
}

// Returns NO_ERROR whatever the BIOS calls report; a failed VGA mode set shows only in the board
// status.
VP_STATUS VgaCompatResetToVga(PZAN_DEVICE_EXTENSION pExt) {
    PHALBOARD b = pExt->pBoard;
    if (!(ZanBoardWords(b)->ulVgaEnabled & 1)) return NO_ERROR;
    HALSwitchToVGA(b);
    PZAN_VGA_STATE v = ZanVgaState(pExt);
    PZAN_MODE_STATE s = ZanModeState(pExt);
    const ZAN_MODE_ENTRY* text = &s->CurrentEntry;
    if (ZanHasVgaEntries(pExt) && ZanIsVgaEntry(text) && is_text(text)) {
        // The mode set clears the board status, so the earlier one is kept and put back unless the
        // mode set left an error.
        ULONG status = b->ulStatus;
        HalNtVgaSetMode(pExt, text, 0);
        if (!HALIsErrorHeld(b->ulStatus)) b->ulStatus = status;
        // Undoes the flag the mode set has just raised.
        v->ulTextActive = 0;
        PHALMODEINFO m = &b->ModeInfoCRTC[ZanBoardWords(b)->ulCurrentCrtc & 1];
        m->ulDispWidth = m->ulDispHeight = m->ulDeskWidth = m->ulDeskHeight = 0;
    } else {
        // When the current entry is not a VGA text one, plain BIOS mode 3 is set and the VGA state
        // record stays as it was.
        bios(pExt, 3);
    }
    return NO_ERROR;
}
