// The standard requests of a VGA text screen: font, cursor, attribute palette and the bank record.
#include <cstddef>

#include "hollin/miniport/src/vga.h"

namespace {

// The handlers serve a VGA mode the miniport set; a graphics one only where `graphics_ok`.
VP_STATUS text_state(PZAN_DEVICE_EXTENSION x, PZAN_VGA_STATE* out, bool graphics_ok) {
    PZAN_VGA_STATE v = ZanVgaState(x);
    // No VGA state and an inactive text screen fail alike, before the mode flags are looked at.
    // The caller's pointer is set on success only, so each handler must return on an error before
    // using it.
    if (!v || !v->ulTextActive) return ERROR_INVALID_FUNCTION;
    if (!graphics_ok && (v->flVga & ZAN_VGA_GRAPHICS)) return ERROR_INVALID_PARAMETER;
    *out = v;
    return NO_ERROR;
}

// Read-modify-write of one CRTC register: bits set in keep survive from the old value, the rest
// come from value. With old 0x47, keep 0xE0 and value 0x0F the register ends at 0x4F.
VOID set_crtc_bits(PZAN_DEVICE_EXTENSION x, UCHAR index, UCHAR keep, UCHAR value) {
    ULONG crtc = ZanVgaCrtcPort(x);
    UCHAR old = ZanVgaIndexed(x, crtc, index);
    ZanVgaSetIndexed(x, crtc, index, static_cast<UCHAR>((old & keep) | (value & ~keep)));
}

}  // namespace

VP_STATUS VgaCompatLoadFont(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = nullptr;
    if (VP_STATUS s = text_state(pExt, &v, false); s != NO_ERROR) return s;
    if (io.in_length < sizeof(VIDEO_LOAD_FONT_INFORMATION)) return ERROR_INSUFFICIENT_BUFFER;
    auto f = ZanReadIn<VIDEO_LOAD_FONT_INFORMATION>(io);
    // The sum is taken in 64 bits, so a FontSize near the top of its 32-bit range can't wrap round
    // and pass.
    if (static_cast<ULONGLONG>(f.FontSize) + 11 > io.in_length) return ERROR_INSUFFICIENT_BUFFER;
    // A height of 0 would leave no rows to divide the screen into.
    if ((f.WidthInPixels != 8 && f.WidthInPixels != 9) || f.HeightInPixels == 0 || f.HeightInPixels > 32) {
        return ERROR_INVALID_PARAMETER;
    }
    // The copy below reads 256 glyphs of one byte per row, so a 16-row font needs at least 4096
    // bytes.
    if (f.FontSize < f.HeightInPixels * 256u) return ERROR_INSUFFICIENT_BUFFER;
    // State changes only from here on, once all checks have passed; a refused font leaves the old
    // geometry in force.
    v->ulFontWidth = f.WidthInPixels;
    v->ulFontHeight = f.HeightInPixels;
    v->ulFontSize = f.FontSize;
    v->ulRows = v->ulScreenHeight / v->ulFontHeight;
    // Columns can shrink but never grow here: 640 pixels at width 9 fit 71, so 80 columns become
    // 71, and a later 8-pixel font leaves them at 71.
    ULONG fit = v->ulScreenWidth / v->ulFontWidth;
    if (v->ulColumns > fit) v->ulColumns = fit;

    const auto* glyphs = static_cast<const UCHAR*>(io.in) + offsetof(VIDEO_LOAD_FONT_INFORMATION, Font);
    // Glyph writes must stay between this stream and the matching one after the loop, which ends
    // font access again.
    ZanVgaRunStream(pExt, ZanVgaFontAccessOn, ZanVgaFontAccessOnWords);
    for (ULONG c = 0; c < 256; ++c) {
        for (ULONG y = 0; y < v->ulFontHeight; ++y) {
            // Glyphs are packed in the request but sit 32 bytes apart in font memory. For
            // character 65, row 3 of a 16-row font, source byte 1043 goes to offset 2083.
            ZanVgaWriteMemory(pExt, c * 32 + y, glyphs[c * v->ulFontHeight + y]);
        }
    }
    ZanVgaRunStream(pExt, ZanVgaFontAccessOff, ZanVgaFontAccessOffWords);

    ULONG crtc = ZanVgaCrtcPort(pExt);
    // The register's low five bits hold the last scan line of a character cell, so heights 1 to 32
    // are stored as 0 to 31; the upper three bits have other uses and are kept.
    set_crtc_bits(pExt, 0x09, 0xE0, static_cast<UCHAR>(v->ulFontHeight - 1));
    ZanVgaSetIndexed(pExt, crtc, 0x12, static_cast<UCHAR>(v->ulRows * v->ulFontHeight - 1));
    // The cursor becomes an underline on the cell's last two lines: 400 lines in 25 rows give end
    // 15 and start 14. The test for zero rows avoids a division by zero.
    ULONG end = v->ulRows ? v->ulScreenHeight / v->ulRows - 1 : 0;
    v->ucCursorEnd = static_cast<UCHAR>(end);
    v->ucCursorStart = static_cast<UCHAR>(end ? end - 1 : 0);
    set_crtc_bits(pExt, 0x0B, 0xE0, v->ucCursorEnd);
    // Keeping 0xE0 preserves bit 5, the cursor-off bit, so loading a font doesn't make a hidden
    // cursor appear.
    set_crtc_bits(pExt, 0x0A, 0xE0, v->ucCursorStart);
    return NO_ERROR;
}

VP_STATUS VgaCompatQueryCursorAttributes(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = nullptr;
    if (VP_STATUS s = text_state(pExt, &v, false); s != NO_ERROR) return s;
    if (io.out_length < sizeof(VIDEO_CURSOR_ATTRIBUTES)) return ERROR_INSUFFICIENT_BUFFER;
    auto* out = static_cast<PUCHAR>(io.out);
    // Width carries the cursor's end line and Height its start line, the same mapping the set
    // request uses.
    USHORT end = v->ucCursorEnd, start = v->ucCursorStart;
    memcpy(out + offsetof(VIDEO_CURSOR_ATTRIBUTES, Width), &end, 2);
    memcpy(out + offsetof(VIDEO_CURSOR_ATTRIBUTES, Height), &start, 2);
    out[offsetof(VIDEO_CURSOR_ATTRIBUTES, Enable)] = v->ucCursorEnable;
    io.information = sizeof(VIDEO_CURSOR_ATTRIBUTES);
    return NO_ERROR;
}

VP_STATUS VgaCompatQueryCursorPosition(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = nullptr;
    if (VP_STATUS s = text_state(pExt, &v, false); s != NO_ERROR) return s;
    if (io.out_length < sizeof(VIDEO_CURSOR_POSITION)) return ERROR_INSUFFICIENT_BUFFER;
    VIDEO_CURSOR_POSITION p{static_cast<SHORT>(v->ulCursorColumn), static_cast<SHORT>(v->ulCursorRow)};
    return ZanAnswer(io, &p, sizeof p);
}

VP_STATUS VgaCompatSetCursorAttributes(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = nullptr;
    if (VP_STATUS s = text_state(pExt, &v, false); s != NO_ERROR) return s;
    if (io.in_length < sizeof(VIDEO_CURSOR_ATTRIBUTES)) return ERROR_INSUFFICIENT_BUFFER;
    auto a = ZanReadIn<VIDEO_CURSOR_ATTRIBUTES>(io);
    USHORT start = a.Height, end = a.Width;
    if (start >= v->ulFontHeight || end >= 32) return ERROR_INVALID_PARAMETER;
    v->ucCursorStart = static_cast<UCHAR>(start);
    v->ucCursorEnd = static_cast<UCHAR>(end);
    v->ucCursorEnable = a.Enable;
    // Only the top two bits are kept here, because bit 5 must follow Enable: set hides the cursor,
    // clear shows it.
    set_crtc_bits(pExt, 0x0A, 0xC0, static_cast<UCHAR>((start & 0x1F) | (a.Enable ? 0 : 0x20)));
    // The state keeps the end line as asked, while the register is limited to the cell: with a
    // 16-row font, 20 is reported back as 20 but programmed as 15.
    ULONG capped = end < v->ulFontHeight ? end : v->ulFontHeight - 1;
    set_crtc_bits(pExt, 0x0B, 0xE0, static_cast<UCHAR>(capped));
    return NO_ERROR;
}

VP_STATUS VgaCompatSetCursorPosition(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = nullptr;
    if (VP_STATUS s = text_state(pExt, &v, false); s != NO_ERROR) return s;
    if (io.in_length < sizeof(VIDEO_CURSOR_POSITION)) return ERROR_INSUFFICIENT_BUFFER;
    auto p = ZanReadIn<VIDEO_CURSOR_POSITION>(io);
    // Going through USHORT turns a negative coordinate into a large one, -1 into 65535, so the
    // single upper-bound check can refuse it.
    ULONG column = static_cast<USHORT>(p.Column), row = static_cast<USHORT>(p.Row);
    if (column >= v->ulColumns || row >= v->ulRows) return ERROR_INVALID_PARAMETER;
    v->ulCursorColumn = column;
    v->ulCursorRow = row;
    // The CRTC takes a character offset split over two registers: row 24, column 79 of 80 columns
    // is 1999, or 0x7CF, so 0x0F gets 0xCF and 0x0E gets 0x07.
    ULONG offset = row * v->ulColumns + column, crtc = ZanVgaCrtcPort(pExt);
    ZanVgaSetIndexed(pExt, crtc, 0x0F, static_cast<UCHAR>(offset));
    ZanVgaSetIndexed(pExt, crtc, 0x0E, static_cast<UCHAR>(offset >> 8));
    return NO_ERROR;
}

VP_STATUS VgaCompatSetPaletteRegisters(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = nullptr;
    if (VP_STATUS s = text_state(pExt, &v, true); s != NO_ERROR) return s;
    if (io.in_length < 6) return ERROR_INSUFFICIENT_BUFFER;
    auto head = ZanReadIn<VIDEO_PALETTE_DATA>(io);
    // Four bytes of header plus two per entry: three colours need 10 bytes.
    if (io.in_length < 2u * head.NumEntries + 4) return ERROR_INSUFFICIENT_BUFFER;
    if (head.FirstEntry > 255 || head.NumEntries == 0 || head.FirstEntry + head.NumEntries > 16) {
        return ERROR_INVALID_PARAMETER;
    }
    const auto* colours = static_cast<const UCHAR*>(io.in) + offsetof(VIDEO_PALETTE_DATA, Colors);
    // Reading input status 1 resets the attribute controller's flip-flop, so the next write to
    // 0x3C0 is taken as an index and not as data.
    ZanVgaIn(pExt, ZanVgaCrtcPort(pExt) + 6);
    for (ULONG i = 0; i < head.NumEntries; ++i) {
        ZanVgaOut(pExt, 0x3C0, static_cast<UCHAR>(head.FirstEntry + i));
        // Each colour is a 16-bit entry, of which the low byte is written.
        ZanVgaOut(pExt, 0x3C0, colours[2 * i]);
    }
    // The indexes above had bit 5 clear, which cuts the display off from the palette; setting it
    // again brings the picture back.
    ZanVgaOut(pExt, 0x3C0, 0x20);
    return NO_ERROR;
}

VP_STATUS VgaCompatGetBankSelectCode(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = nullptr;
    if (VP_STATUS s = text_state(pExt, &v, true); s != NO_ERROR) return s;
    if (io.out_length < sizeof(VIDEO_BANK_SELECT)) return ERROR_INSUFFICIENT_BUFFER;
    auto* out = static_cast<PUCHAR>(io.out);
    // Copying bytes puts no alignment demand on the output buffer.
    auto put = [out](size_t at, ULONG value) { memcpy(out + at, &value, 4); };
    put(offsetof(VIDEO_BANK_SELECT, Length), sizeof(VIDEO_BANK_SELECT));
    put(offsetof(VIDEO_BANK_SELECT, Size), sizeof(VIDEO_BANK_SELECT));
    put(offsetof(VIDEO_BANK_SELECT, BankingFlags), 0);
    put(offsetof(VIDEO_BANK_SELECT, BankingType), VideoNotBanked);
    put(offsetof(VIDEO_BANK_SELECT, BitmapWidthInBytes), v->ulBitmapWidth);
    put(offsetof(VIDEO_BANK_SELECT, BitmapSize), v->ulBitmapSize);
    put(offsetof(VIDEO_BANK_SELECT, Granularity), 0);
    io.information = sizeof(VIDEO_BANK_SELECT);
    return NO_ERROR;
}
