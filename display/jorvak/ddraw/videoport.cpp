// The video port: a capture engine that writes an outside video stream (and its blanking data) into
// DirectDraw surfaces, its DirectDraw callbacks and the two callbacks of the DirectX kernel.
#include <algorithm>
#include <cstring>

#include "dx/ddvideo.h"
#include "jorvak/core/regs.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/ddraw/videoport.h"
#include "jorvak/fifo/fifo.h"
#include "dx/ddguids.h"

namespace {

// Offsets for ulReadReg and ulVpWrite. VBI_ADDRESS to VBI_CONVERT must stay four bytes apart in
// this order, because vUpdateVbi clears them in a loop that steps by 4.
constexpr ULONG VP_CONTROL = 0xFF00, VP_STATUS = 0xFF08, VP_ADDRESS = 0xFF0C, VP_ADDRESS2 = 0xFF10,
                VP_ADDRESS3 = 0xFF38, VP_INIT = 0xFF20, VP_SIZE = 0xFF24, VP_CROP = 0xFF28, VP_HSKIP = 0xFF2C,
                VP_VSKIP = 0xFF30, VP_PITCH = 0xFF34, VP_COUNTER = 0xFF40, VP_HSCALE4 = 0xFF70,
                VP_HSTEP4 = 0xFF74, VP_HREST4 = 0xFF78, VP_HSCALE = 0xFF7C, VP_VSCALE = 0xFF80, VP_OUTSIZE = 0xFF84,
                VP_SCALE_REST = 0xFF88, VBI_CONTROL = 0xFF8C, VBI_ADDRESS = 0xFF90, VBI_ORIGIN = 0xFF94,
                VBI_ZERO = 0xFF98, VBI_CONVERT = 0xFF9C, VP_FIELD_SKIP = 0xFFAC, REG_FLUSH = 0x8FFC,
                REG_STREAM_B3 = 0x81CC;
// Bits 1 to 3 of the control word (mask 0xE) hold the input mode. CreateVideoPort chooses it, and
// UpdateVideoPort carries it over when it rebuilds the rest of the word.
constexpr ULONG CTL_ON = 0x1, CTL_RESET = 0x10, CTL_SKIP = 0x20, CTL_H6 = 0x80, CTL_PRESCALE = 0x4000,
                CTL_H4 = 0x8000, CTL_FIELD = 0x20000000, CTL_INTERLEAVE = 0x40000000;
// STATUS_LINE and STATUS_FIELD_START are written as one and then polled until they read as one.
// STATUS_FIELD is only polled, as a level.
constexpr ULONG STATUS_LINE = 0x2, STATUS_FIELD_START = 0x4, STATUS_FIELD = 0x80000000;
// The port refuses the connection, and an autoflip count it cannot take.
constexpr HRESULT kNoSuchConnection = MAKE_DDHRESULT(561), kAutoflipRefused = MAKE_DDHRESULT(587);
constexpr ULONG kDevice7F01 = 0x7F01, kDevice7F02 = 0x7F02;
constexpr DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y'), kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2'),
                kVBID = MAKEFOURCC('V', 'B', 'I', 'D');

// An entry's index is the connection number kept in jVpConnection. ulPolarityBits,
// bStreamConnection, ulConnectionBits and several special cases test that number, and
// GetVideoPortConnectInfo offers entries 0 to 7 a second time for 16-bit ports, so the order must
// not change.
constexpr GUID kConnections[12] = {
    {0x54F39980, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}},
    GUID_VPConnection16A,
    {0xA07A02E0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}},
    {0xE09C77E0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}},
    {0x69573760, 0x3823, 0x11D2, {0x8E, 0x62, 0x00, 0xAA, 0x00, 0xCF, 0xD9, 0x31}},
    {0x69573761, 0x3823, 0x11D2, {0x8E, 0x62, 0x00, 0xAA, 0x00, 0xCF, 0xD9, 0x31}},
    {0x69573762, 0x3823, 0x11D2, {0x8E, 0x62, 0x00, 0xAA, 0x00, 0xCF, 0xD9, 0x31}},
    {0x69573763, 0x3823, 0x11D2, {0x8E, 0x62, 0x00, 0xAA, 0x00, 0xCF, 0xD9, 0x31}},
    GUID_VPConnection656,
    GUID_VPConnection8B,
    {0xCC8A39C0, 0x69DF, 0x11D2, {0x99, 0x3C, 0x00, 0xAA, 0x00, 0xC2, 0x70, 0x64}},
    {0x69573764, 0x3823, 0x11D2, {0x8E, 0x62, 0x00, 0xAA, 0x00, 0xCF, 0xD9, 0x31}},
};

// A set bit drops a sample. Entry i has 30 - 2i bits set, so it keeps (i + 1)/16 of the line:
// entry 7 keeps half and entry 15 keeps everything.
constexpr ULONG kHorizontalSkip[16] = {0x7FFF7FFF, 0x7F7F7F7F, 0x777F777F, 0x77777777, 0x57775777, 0x57575757,
                                       0x55575557, 0x55555555, 0x15551555, 0x15151515, 0x11151115, 0x11111111,
                                       0x01110111, 0x01010101, 0x00010001, 0x00000000};
// The same scheme for lines in finer steps: entry i has 31 - i bits set and keeps (i + 1)/32 of
// the lines.
constexpr ULONG kVerticalSkip[32] = {
    0x7FFFFFFF, 0x7FFF7FFF, 0x7F7F7FFF, 0x7F7F7F7F, 0x777F7F7F, 0x777F777F, 0x7777777F, 0x77777777,
    0x57777777, 0x57775777, 0x57575777, 0x57575757, 0x55575757, 0x55575557, 0x55555557, 0x55555555,
    0x15555555, 0x15551555, 0x15151555, 0x15151515, 0x11151515, 0x11151115, 0x11111115, 0x11111111,
    0x01111111, 0x01110111, 0x01010111, 0x01010101, 0x00010101, 0x00010001, 0x00000001, 0x00000000};

PDEV* ppdevOfLocal(PDD_DIRECTDRAW_LOCAL lpDD) { return ppdevOf(lpDD->lpGbl); }

// Every write is pushed out by a read and write-back of the flush register, then read back.
ULONG ulVpWrite(PDEV* ppdev, ULONG r, ULONG v) {
    vWriteReg(ppdev, r, v);
    vWriteReg(ppdev, REG_FLUSH, ulReadReg(ppdev, REG_FLUSH));
    return ulReadReg(ppdev, r);
}
// Clearing comes before setting, so a bit named in both masks ends up set. The return value is the
// register as read back after the write.
ULONG ulVpModify(PDEV* ppdev, ULONG r, ULONG clear, ULONG set) {
    return ulVpWrite(ppdev, r, (ulReadReg(ppdev, r) & ~clear) | set);
}

// A sequencer or CRTC register changed with the index register kept as it was.
VOID vIndexed(PDEV* ppdev, ULONG port, BYTE i, BYTE clear, BYTE set) {
    // The index is read before jReadIndexed and vWriteIndexed move it, so code that had already
    // selected a register still finds it selected afterwards.
    BYTE saved = READ_REGISTER_UCHAR(ppdev->pjMmio + port);
    // A clear mask of 0xFF replaces the whole register. The callers use that to put a saved value
    // back.
    BYTE v = static_cast<BYTE>((jReadIndexed(ppdev, port, i) & ~clear) | set);
    vWriteIndexed(ppdev, port, i, v);
    WRITE_REGISTER_UCHAR(ppdev->pjMmio + port, saved);
}
VOID vSeq(PDEV* p, BYTE i, BYTE clear, BYTE set) { vIndexed(p, VGA_SEQ, i, clear, set); }
VOID vCrtc(PDEV* p, BYTE i, BYTE clear, BYTE set) { vIndexed(p, VGA_CRTC, i, clear, set); }

// Milliseconds in 32 bits, which wrap around. Callers therefore compare differences, not absolute
// times.
ULONG ulTimeMs() {
    LONGLONG c = 0, f = 1;
    EngQueryPerformanceCounter(&c);
    EngQueryPerformanceFrequency(&f);
    if (f <= 0) return 0;
    // The high and low halves are scaled apart so the product cannot overflow.
    ULONGLONG hi = static_cast<ULONGLONG>(c) >> 32, lo = static_cast<ULONGLONG>(c) & 0xFFFFFFFF;
    ULONGLONG f64 = static_cast<ULONGLONG>(f);
    // Counts become units of 100 ns, and the remainder of the high half is carried down. With f =
    // 3,000,000 and c = 6,000 the low half gives 20,000 units, and the division by 10,000 makes
    // that 2 ms.
    ULONGLONG ticks = ((hi * 10000000ULL / f64) << 32) + ((hi * 10000000ULL % f64) << 32) / f64 + lo * 10000000ULL / f64;
    return static_cast<ULONG>(ticks / 10000);
}

// About a millisecond: until the clock moves on by one (bounded, the status read lets time pass).
VOID vDelayMs(PDEV* ppdev) {
    ULONG t = ulTimeMs();
    // n rises by 100 a turn, so at most 1000 status reads are made even if the clock stands still.
    for (ULONG n = 0; n < 100000 && ulTimeMs() == t; n += 100) (void)ulReadReg(ppdev, VP_STATUS);
}

// The engine-5 capture reset, with the shadow and memory-control words kept across it.
VOID vEngine5Reset(PDEV* ppdev) {
    ULONG ulMemory = ulReadReg(ppdev, REG_MEMORY_CONTROL);
    // The shadow register is neither read nor written on the chip class that has none.
    BOOL bShadow = ppdev->ulChipClass != CHIP_CLASS_NO_SHADOW;
    ULONG ulShadow = bShadow ? ulReadReg(ppdev, REG_SHADOW_ADDRESS) : 0;
    vCrtc(ppdev, 0x3F, 0xFF, 0x70);
    vCrtc(ppdev, 0x39, 0xFF, 0xA5);
    // Bit 0 of CRTC register 0x6F is raised, held for about a millisecond and dropped. The bits
    // set in 0x3F beforehand are cleared only after the pulse.
    vCrtc(ppdev, 0x6F, 0, 0x01);
    vDelayMs(ppdev);
    vCrtc(ppdev, 0x6F, 0x01, 0);
    vCrtc(ppdev, 0x3F, 0x70, 0);
    // The shadow address is restored while bit 3 of the memory-control word is clear. The full
    // saved word goes back last and brings that bit back if it was set.
    ulVpWrite(ppdev, REG_MEMORY_CONTROL, ulMemory & ~8u);
    if (bShadow) ulVpWrite(ppdev, REG_SHADOW_ADDRESS, ulShadow);
    ulVpWrite(ppdev, REG_MEMORY_CONTROL, ulMemory);
}

// Both writes go through ulVpWrite, so the set bit is flushed to the chip before it is cleared
// again; the other control bits are kept.
VOID vResetPulse(PDEV* ppdev) {
    ulVpModify(ppdev, VP_CONTROL, 0, CTL_RESET);
    ulVpModify(ppdev, VP_CONTROL, CTL_RESET, 0);
}

// These connection numbers run in mode 12 from engine 4 up. vStopPort also stops them by another
// route, leaving the port on with every line skipped.
BOOL bStreamConnection(ULONG i) { return i == 8 || i == 9 || i == 11; }

// A surface's capture address: its frame-buffer offset past the capture origin.
ULONG ulCaptureAddress(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    // ulVpOrigin must already belong to the current picture. UpdateVideoPort sets it before its
    // first call here, and later flips reuse it.
    return static_cast<ULONG>(pLcl->lpGbl->fpVidMem) + ppdev->ulVpOrigin;
}

DDPIXELFORMAT pfFourCC(DWORD fourcc, DWORD bits) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_FOURCC;
    pf.dwFourCC = fourcc;
    pf.dwYUVBitCount = bits;
    pf.dwYBitMask = pf.dwUBitMask = pf.dwVBitMask = 0xFFFFFFFF;
    return pf;
}

// A table entry by the kept fraction: one below it when the division is exact, the last beyond.
ULONG ulSkipEntry(const ULONG* table, ULONG cEntries, ULONG kept, ULONG total) {
    // Keeping 360 of 720 with 16 entries gives 5760 / 720 = 8 exactly, so entry 7 (one half) is
    // taken. Keeping 240 gives 5 with a remainder, so entry 5 keeps 12 of 32 samples, slightly
    // more than a third. total must not be zero.
    ULONG scaled = kept * cEntries;
    LONG i = static_cast<LONG>(scaled / total);
    if (scaled % total == 0) --i;
    // Only kept = 0 gets here, and the all-ones mask drops everything.
    if (i < 0) return 0xFFFFFFFF;
    return table[std::min<ULONG>(static_cast<ULONG>(i), cEntries - 1)];
}

// Engine 5 and 7 prescaler words for a source of w x h captured at pw x ph.
VOID vProgramPrescaler(PDEV* ppdev, ULONG w, ULONG h, ULONG pw, ULONG ph) {
    // The low half is source over output with 12 fraction bits, the high half output over source
    // with 8. For 720 shrunk to 360 that is 8192 and 128, so 0x00802000. The limits hold the
    // reduction at about 16 to 1, and no size may be zero because each one is a divisor.
    ulVpWrite(ppdev, VP_HSCALE, std::min<ULONG>(w * 4096 / pw, 0xFFFF) | std::max<ULONG>(pw * 256 / w, 16) << 16);
    ulVpWrite(ppdev, VP_VSCALE, std::min<ULONG>(h * 4096 / ph, 0xFFFF) | std::max<ULONG>(ph * 256 / h, 16) << 16);
    // The output size is stored less one and never falls below a sixteenth of the source, matching
    // the limits above. A width of 720 asked down to 20 gives 720 / 16 + 1 = 46, stored as 45.
    ULONG ox = std::max<ULONG>(pw, w / 16 + 1) - 1, oy = std::max<ULONG>(ph, h / 16 + 1) - 1;
    ulVpWrite(ppdev, VP_OUTSIZE, (oy & 0x1FF) << 16 | (ox & 0xFFFF));
    ulVpWrite(ppdev, VP_SCALE_REST, 0);
}

// Chosen by connection number, before both capture paths flip bit 0x400. Connection 0 thus ends
// with 0x200, 1 with neither bit, 2 with 0x600 and 3 with 0x400.
ULONG ulPolarityBits(ULONG c) {
    if (c == 0 || c == 4 || c == 10) return 0x600;
    if (c == 1 || c == 5) return 0x400;
    if (c == 2 || c == 6) return 0x200;
    return 0;
}

// The control bits the connection decides.
ULONG ulConnectionBits(PDEV* ppdev, const DD_VIDEOPORT_LOCAL* vp) {
    ULONG c = ppdev->jVpConnection, ctl = 0;
    if (ppdev->jVpEngine != 7) ctl |= 0x100080;
    if (vp->ddvpDesc.VideoPortType.dwFlags & DDVPCONNECT_INVERTPOLARITY) ctl |= CTL_FIELD;
    // The toggle is applied on top of the connection's own flag, so an inverted connection with an
    // odd toggle count ends with the bit clear.
    if (ppdev->ulVpPolarityToggle & 1) ctl ^= CTL_FIELD;
    if ((c >= 4 && c <= 7) || c == 10) ctl |= 0x08000000;
    return ctl | ulPolarityBits(c);
}

// bSet is compared with a 0 or 1 result, so it must be exactly TRUE or FALSE. The status is read
// before the clock, so a condition that already holds succeeds even past the deadline. The signed
// difference survives the clock's wrap: a deadline of 5 seen at 0xFFFFFFFE gives -7, not yet
// expired.
BOOL bWaitStatus(PDEV* ppdev, ULONG bit, BOOL bSet, ULONG ulDeadline) {
    while (((ulReadReg(ppdev, VP_STATUS) & bit) != 0) != bSet)
        if (static_cast<LONG>(ulTimeMs() - ulDeadline) > 0) return FALSE;
    return TRUE;
}

// Waits for a field to begin or end; E_NOTIMPL for what the engine cannot wait for.
HRESULT hrWaitSync(PDEV* ppdev, DWORD dwFlags, DWORD dwTimeOut, DWORD dwVBIHeight) {
    // The wait is capped at one second, and one deadline covers all phases of it together.
    ULONG ulDeadline = ulTimeMs() + std::min<DWORD>(dwTimeOut, 1000);
    BYTE e = ppdev->jVpEngine;
    BOOL bOk = TRUE;
    if (e == 4 && (dwFlags == DDVPWAIT_BEGIN || dwFlags == DDVPWAIT_END)) {
        // Bit 4 of CRTC register 0x32 is held clear while the status bits are polled. The saved
        // value is put back below on a timeout too.
        BYTE jCr32 = jReadCrtc(ppdev, 0x32);
        vCrtc(ppdev, 0x32, 0x10, 0);
        ulVpModify(ppdev, VP_STATUS, 0, STATUS_FIELD_START);
        bOk = bWaitStatus(ppdev, STATUS_FIELD_START, TRUE, ulDeadline);
        // The end of blanking is reached by counting dwVBIHeight line events after the field
        // start. The line bit is written again before each wait so that every line is counted
        // anew.
        for (DWORD n = 0; bOk && dwFlags == DDVPWAIT_END && n < dwVBIHeight; ++n) {
            ulVpModify(ppdev, VP_STATUS, 0, STATUS_LINE);
            bOk = bWaitStatus(ppdev, STATUS_LINE, TRUE, ulDeadline);
        }
        vCrtc(ppdev, 0x32, 0xFF, jCr32);
    } else if ((e == 5 || e == 6) && (dwFlags == DDVPWAIT_BEGIN || dwFlags == DDVPWAIT_END)) {
        BOOL bFirst = dwFlags == DDVPWAIT_BEGIN;
        // Waiting first for the opposite level makes this catch a change, not a state. BEGIN needs
        // the bit clear and then set, END set and then clear, so a call in the middle of a field
        // does not return at once.
        bOk = bWaitStatus(ppdev, STATUS_FIELD, !bFirst, ulDeadline) && bWaitStatus(ppdev, STATUS_FIELD, bFirst, ulDeadline);
    } else {
        return E_NOTIMPL;
    }
    // A timeout is reported as no active video.
    return bOk ? DD_OK : DDERR_VIDEONOTACTIVE;
}

// Where the blanking-interval lines go: the VBI surface (or the video surface), from column x0,
// `ulLine` + 1 samples a line, lines `ulStride` bytes apart, the chip's field widths applied.
struct VBIGEOMETRY {
    DD_SURFACE_GLOBAL* pGbl;
    ULONG x0, ulLine, ulStride;
};

// Used by both the bounds check and the register setup, so the two cannot disagree. With no VBI
// surface given, the first video surface must exist, which UpdateVideoPort checks beforehand.
VBIGEOMETRY vbiGeometry(PDEV* ppdev, PDD_UPDATEVPORTDATA pd) {
    const DDVIDEOPORTINFO& vi = *pd->lpVideoInfo;
    const DDVIDEOPORTDESC& desc = pd->lpVideoPort->ddvpDesc;
    BOOL bCropX = (vi.dwVPFlags & DDVP_CROP) && !(vi.dwVPFlags & DDVP_IGNOREVBIXCROP);
    ULONG x0 = bCropX ? static_cast<ULONG>(vi.rCrop.left) : 0;
    ULONG width = bCropX ? static_cast<ULONG>(vi.rCrop.right - vi.rCrop.left) : desc.dwVBIWidth;
    DD_SURFACE_INT* pSurf = pd->lplpDDVBISurface && pd->lplpDDVBISurface[0] ? pd->lplpDDVBISurface[0]
                                                                           : pd->lplpDDSurface[0];
    // Bytes per sample, at least one; without an input format a sample counts as one byte.
    ULONG cjVbi = vi.lpddpfVBIInputFormat ? std::max<ULONG>(vi.lpddpfVBIInputFormat->dwYUVBitCount / 8, 1) : 1;
    DD_SURFACE_GLOBAL* pGbl = pSurf->lpLcl->lpGbl;
    ULONG ulStrideMask = ppdev->jVpEngine > 5 ? 0x1FFF : 0xFFF;
    // An 8-bit port counts bytes and a 16-bit port counts samples, in both cases less one. 720
    // samples of 2 bytes give 1439 on the narrow port and 719 on the wide one.
    ULONG L = desc.VideoPortType.dwPortWidth == 8 ? width * cjVbi - 1 : width - 1;
    return {pGbl, x0, L & 0xFFF, (pGbl->wWidth * cjVbi) & ulStrideMask};
}

// The chip writes the blanking lines where the surface ends or not: they must stay inside it.
BOOL bVbiFits(PDEV* ppdev, PDD_UPDATEVPORTDATA pd) {
    VBIGEOMETRY g = vbiGeometry(ppdev, pd);
    // The caller must make sure the low five bits of the height are not zero, or cLines - 1 would
    // wrap.
    ULONG cLines = pd->lpVideoInfo->dwVBIHeight & 0x1F;
    // The last line needs only its own length, not a full stride. Twelve lines with a stride of
    // 2048 and ulLine 1439 use 11 * 2048 + 1440 = 23968 bytes, which fits a surface of 12 lines at
    // pitch 2048 (24576). The 64-bit product cannot overflow.
    ULONGLONG cjUsed = ULONGLONG{cLines - 1} * g.ulStride + g.ulLine + 1;
    return g.pGbl->lPitch > 0 && cjUsed <= ULONGLONG{static_cast<ULONG>(g.pGbl->lPitch)} * g.pGbl->wHeight;
}

// The blanking-interval capture; without one the VBI registers are cleared.
VOID vUpdateVbi(PDEV* ppdev, PDD_UPDATEVPORTDATA pd, ULONG ctl, BOOL bVideo) {
    DD_VIDEOPORT_LOCAL* vp = pd->lpVideoPort;
    const DDVIDEOPORTINFO& vi = *pd->lpVideoInfo;
    const DDVIDEOPORTDESC& desc = vp->ddvpDesc;
    BOOL b8 = desc.VideoPortType.dwPortWidth == 8;
    if (!vi.dwVBIHeight) {
        // Mode 12 turns the VBI control word fully off; the other modes keep bit 0 set.
        ulVpWrite(ppdev, VBI_CONTROL, (ulReadReg(ppdev, VP_CONTROL) & 0xE) == 0xC ? 0 : 1);
        for (ULONG r = VBI_ADDRESS; r <= VBI_CONVERT; r += 4) ulVpWrite(ppdev, r, 0);
        return;
    }
    VBIGEOMETRY g = vbiGeometry(ppdev, pd);
    // Engines above 5 take 25 address bits, the others 23.
    ULONG ulMask = ppdev->jVpEngine > 5 ? 0x1FFFFFF : 0x7FFFFF;
    ulVpWrite(ppdev, VBI_ADDRESS, static_cast<ULONG>(g.pGbl->fpVidMem) & ulMask);
    // The starting column is zero when the caller asks for the horizontal crop to be ignored, in
    // line with vbiGeometry.
    ulVpWrite(ppdev, VBI_ORIGIN, (ppdev->jVpConnection == 10 ? 7u : 0u) << 16 |
                                     ((vi.dwVPFlags & DDVP_IGNOREVBIXCROP) ? 0 : g.x0 & 0xFFF));
    ulVpWrite(ppdev, VBI_ZERO, 0);
    BOOL bConvert = FALSE;
    if ((vi.dwVPFlags & DDVP_VBICONVERT) && vi.lpddpfVBIInputFormat && vi.lpddpfVBIOutputFormat) {
        DWORD a = vi.lpddpfVBIInputFormat->dwFourCC, b = vi.lpddpfVBIOutputFormat->dwFourCC;
        // Only a swap between the two byte orders counts as a conversion. Any other pair of
        // formats is captured unchanged.
        bConvert = (a == kUYVY && b == kYUY2) || (a == kYUY2 && b == kUYVY);
    }
    ulVpWrite(ppdev, VBI_CONVERT, bConvert ? 0x200 : 0);
    // Stride from bit 18, line length from bit 6, line count from bit 1, and bit 0 to enable.
    // Stride 1440, ulLine 1439 and 12 lines give 0x168167D9. The 12-bit mask on ulLine keeps it
    // out of the stride field.
    ulVpWrite(ppdev, VBI_CONTROL, ((g.ulStride << 12 | g.ulLine) << 6) | ((vi.dwVBIHeight & 0x1F) << 1) | 1);
    // Only a capture without a picture sets up the main port here. With a picture, ulProgramSizes
    // has already written the control word, and the main registers are left alone.
    if (!bVideo) {
        ctl |= ulConnectionBits(ppdev, vp);
        ulVpWrite(ppdev, VP_VSKIP, 0xFFFFFFFF);
        // Transfers per sample: two on an 8-bit port, one on a 16-bit port. A field 720 wide thus
        // becomes 1440, stored less one in VP_SIZE.
        ULONG k = 16 / (b8 ? 8 : 16);
        // Bit 5 stops the picture only on engine 5; elsewhere it skips alternate fields and the
        // picture window still writes at the VBI address, a whole field over what follows the VBI
        // surface. There the window has no lines, so only the blanking lines are written.
        ULONG cPictureLines = ppdev->jVpEngine == 5 ? desc.dwFieldHeight - 1 : 0;
        ulVpWrite(ppdev, VP_SIZE, (desc.dwFieldWidth * k - 1) | cPictureLines << 16);
        ulVpWrite(ppdev, VP_PITCH, desc.dwFieldWidth * k);
        ulVpWrite(ppdev, VP_ADDRESS, ulReadReg(ppdev, VBI_ADDRESS));
        // The control word carries CTL_ON, so it goes out after the addresses and sizes it puts
        // into use.
        ulVpWrite(ppdev, VP_CONTROL, (ctl ^ 0x400) | CTL_SKIP);
    }
}

VOID vStopPort(PDEV* ppdev) {
    // On engine 5 an active prescaler is switched off at the start of a field. The wait is limited
    // to 30 ms and its result is ignored, so a missing signal cannot block the stop.
    if (ppdev->jVpEngine == 5 && (ulReadReg(ppdev, VP_CONTROL) & CTL_PRESCALE)) {
        (void)hrWaitSync(ppdev, DDVPWAIT_BEGIN, 30, 0);
        ulVpModify(ppdev, VP_CONTROL, CTL_PRESCALE, 0);
    }
    // This copy follows VP_VSKIP, because SyncVideoPortData reports the mask from here and not
    // from the chip.
    ppdev->ulVpSkipMask = 0xFFFFFFFF;
    ulVpWrite(ppdev, VP_VSKIP, 0xFFFFFFFF);
    ulVpModify(ppdev, VP_CONTROL, CTL_PRESCALE, 0);
    if (bStreamConnection(ppdev->jVpConnection)) {
        ulVpModify(ppdev, REG_STREAM_B3, 0xFF0000FF, 0);
        ulVpWrite(ppdev, VP_VSKIP, 0xFFFFFFFF);
        // 13 is mode 12 with CTL_ON. The port stays on here, and the all-ones skip mask is what
        // keeps lines from being captured.
        ulVpWrite(ppdev, VP_CONTROL, 13);
    } else {
        ulVpModify(ppdev, VP_CONTROL, CTL_ON, 0);
    }
    // From here on bVideoPortSource answers FALSE for every surface.
    ppdev->pVpRunning = nullptr;
}

// Sizes, prescaler and skip masks of a start or update; the control word goes out with them.
ULONG ulProgramSizes(PDEV* ppdev, const DDVIDEOPORTINFO& vi, const DDVIDEOPORTDESC& desc, ULONG ctl, ULONG* pw_,
                     ULONG* pskip) {
    ULONG w = desc.dwFieldWidth, h = desc.dwFieldHeight;
    if (vi.dwVPFlags & DDVP_CROP) {
        w = static_cast<ULONG>(vi.rCrop.right - vi.rCrop.left);
        h = static_cast<ULONG>(vi.rCrop.bottom - vi.rCrop.top);
    }
    ULONG pw = vi.dwPrescaleWidth, ph = vi.dwPrescaleHeight;
    // Zero sizes become one because the values below are used as divisors.
    w = w ? w : 1;
    h = h ? h : 1;
    pw = pw ? pw : 1;
    ph = ph ? ph : 1;
    ULONG skip = 0;
    BYTE e = ppdev->jVpEngine;
    BOOL bPrescale = (vi.dwVPFlags & DDVP_PRESCALE) != 0;
    // Engines 4 and 6 drop or step over samples and return a line mask; the rest use the scaling
    // words of vProgramPrescaler and return a mask of zero.
    if ((e == 4 || e == 6) && bPrescale) {
        if (w > pw) {
            if (e == 4) {
                ctl |= CTL_H4;
                ulVpWrite(ppdev, VP_HSCALE4, (pw & 0xFFF) << 12 | (w & 0xFFF));
                // The step is taken over pw + 1, so it falls a little short of the true ratio: 720
                // to 360 gives 8169 instead of 8192.
                ulVpWrite(ppdev, VP_HSTEP4, std::min<ULONG>(w * 4096 / (pw + 1), 0xFFFFFF));
                ulVpWrite(ppdev, VP_HREST4, 0);
            } else {
                ctl |= CTL_H6;
                ulVpWrite(ppdev, VP_HSKIP, ulSkipEntry(kHorizontalSkip, 16, pw, w));
            }
        } else {
            // With no horizontal shrinking, words left from an earlier capture are cleared so that
            // they do not act on this one.
            ctl &= ~CTL_H4;
            for (ULONG r : {VP_HSKIP, VP_HSCALE4, VP_HSTEP4, VP_HREST4}) ulVpWrite(ppdev, r, 0);
        }
        // The line mask is only computed here. UpdateVideoPort writes it last, once everything
        // else is in place.
        skip = ulSkipEntry(kVerticalSkip, 32, ph, h);
        ulVpWrite(ppdev, VP_CONTROL, ctl);
    } else if (e == 4 || e == 6) {
        ctl &= ~CTL_H4;
        for (ULONG r : {VP_HSKIP, VP_VSKIP, VP_HSCALE4, VP_HSTEP4, VP_HREST4}) ulVpWrite(ppdev, r, 0);
        ulVpWrite(ppdev, VP_CONTROL, ctl);
    } else {
        // Without a prescale request the picture still passes through the prescaler, at one to
        // one.
        if (!bPrescale) {
            pw = w;
            ph = h;
        }
        ppdev->cxVpPrescale = pw;
        ppdev->cyVpPrescale = ph;
        ppdev->cxVpSource = w;
        ppdev->cyVpSource = h;
        ctl |= CTL_PRESCALE;
        vProgramPrescaler(ppdev, w, h, pw, ph);
        ulVpWrite(ppdev, VP_CONTROL, ctl);
    }
    *pw_ = w | h << 16;
    *pskip = skip;
    return ctl;
}

// The call is accepted and its values are not used.
DWORD APIENTRY ColorControl(PDD_VPORTCOLORDATA pd) {
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// A known connection is passed back as not handled, so that DirectDraw carries on with its own
// checks. Only a refusal is final.
DWORD APIENTRY CanCreateVideoPort(PDD_CANCREATEVPORTDATA pd) {
    pd->ddRVal = lVpConnection(pd->lpDDVideoPortDesc->VideoPortType.guidTypeID) < 0 ? kNoSuchConnection : DD_OK;
    return pd->ddRVal == DD_OK ? DDHAL_DRIVER_NOTHANDLED : DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY CreateVideoPort(PDD_CREATEVPORTDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    const DDVIDEOPORTDESC& desc = *pd->lpDDVideoPortDesc;
    LONG c = lVpConnection(desc.VideoPortType.guidTypeID);
    pd->ddRVal = DD_OK;
    // An unknown connection is refused before the semaphore is taken or any register is touched.
    if (c < 0) {
        pd->ddRVal = kNoSuchConnection;
        return DDHAL_DRIVER_HANDLED;
    }
    // The device semaphore is held across the whole setup, because the indexed register changes
    // are sequences of several accesses that must not be interleaved with others.
    EngAcquireSemaphore(ppdev->hsemDevice);
    vWaitForIdle(ppdev);
    // Later updates and stops read the connection from here, not from the port description.
    ppdev->jVpConnection = static_cast<BYTE>(c);
    BYTE e = ppdev->jVpEngine;
    if (e == 4) {
        vSeq(ppdev, 0x0D, 0x03, 0);
        vCrtc(ppdev, 0x5C, 0x01, 0x02);
        vCrtc(ppdev, 0x39, 0xFF, 0xA5);
        vCrtc(ppdev, 0x6F, 0x01, 0);
        vSeq(ppdev, 0x1C, 0x01, 0x02);
    } else if (e == 6) {
        vSeq(ppdev, 0x1C, 0x01, 0x02);
        vSeq(ppdev, 0x0D, 0x02, 0x01);
    } else {
        vSeq(ppdev, 0x0D, 0x02, 0x01);
        vCrtc(ppdev, 0x5C, 0x03, 0);
        vSeq(ppdev, 0x1C, 0x01, 0x02);
    }
    vSeq(ppdev, 0x1E, 0x03, 0x98);
    ulVpModify(ppdev, VP_CONTROL, CTL_ON, 0);
    // These values fit the 0xE mask, so the mode chosen here survives later updates. An 8-bit port
    // with connection 8 on engine 5 gets 12, with connection 0 it gets 4, and a 16-bit port with
    // connection 0 gets 2.
    ULONG m = e == 7 ? 0 : bStreamConnection(static_cast<ULONG>(c)) && e >= 4 ? 12
                          : desc.VideoPortType.dwPortWidth == 8                  ? 4
                                                                                 : 2;
    if (desc.VideoPortType.dwPortWidth == 16) {
        vSeq(ppdev, 0x1C, 0xFF, 0xDC);
        vSeq(ppdev, 0x1D, 0xFF, 0x37);
    }
    if (e == 5) vEngine5Reset(ppdev);
    vResetPulse(ppdev);
    // The whole word is replaced without CTL_ON, so nothing is captured until UpdateVideoPort
    // starts the port.
    ulVpWrite(ppdev, VP_CONTROL, m | 0x600000);
    ulVpWrite(ppdev, VP_INIT, 0x13);
    vWaitForIdle(ppdev);
    EngReleaseSemaphore(ppdev->hsemDevice);
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY DestroyVideoPort(PDD_DESTROYVPORTDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    EngAcquireSemaphore(ppdev->hsemDevice);
    vWaitForIdle(ppdev);
    // All lines are skipped first, then the port is reset, and only then switched off.
    ppdev->ulVpSkipMask = 0xFFFFFFFF;
    ulVpWrite(ppdev, VP_VSKIP, 0xFFFFFFFF);
    ulVpModify(ppdev, VP_CONTROL, CTL_PRESCALE, 0);
    vResetPulse(ppdev);
    ulVpModify(ppdev, VP_CONTROL, CTL_ON, 0);
    if (ppdev->jVpEngine == 5) vEngine5Reset(ppdev);
    // Destroying a port other than the running one leaves the running record alone.
    if (ppdev->pVpRunning == pd->lpVideoPort) ppdev->pVpRunning = nullptr;
    vWaitForIdle(ppdev);
    EngReleaseSemaphore(ppdev->hsemDevice);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY FlipVideoPort(PDD_FLIPVPORTDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    if (!pd->lpSurfTarg || !pd->lpSurfTarg->lpGbl) {
        pd->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    // The new surface gets the origin of the last update, so every flipped surface must share the
    // first one's pitch for the picture to land in the same place.
    ULONG a = ulCaptureAddress(ppdev, pd->lpSurfTarg);
    ulVpWrite(ppdev, VP_ADDRESS, a);
    // GetVideoPortFlipStatus compares the chip's address with this one, so each write of
    // VP_ADDRESS for a picture must be recorded here.
    ppdev->ulVpLastAddress = a;
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetVideoPortFlipStatus(PDD_GETVPORTFLIPSTATUSDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    // Only the low 25 bits are compared; a difference there means the flip is still pending.
    pd->ddRVal = ((ulReadReg(ppdev, VP_ADDRESS) - ppdev->ulVpLastAddress) & 0x1FFFFFF) ? DDERR_WASSTILLDRAWING : DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetVideoPortField(PDD_GETVPORTFIELDDATA pd) {
    ULONG ctl = ulReadReg(ppdevOfLocal(pd->lpDD), VP_CONTROL);
    // The field bit is reported only while the port is on; otherwise the caller is told there is
    // no active video.
    if (ctl & CTL_ON) {
        pd->bField = (ctl & CTL_FIELD) ? 1 : 0;
        pd->ddRVal = DD_OK;
    } else {
        pd->ddRVal = DDERR_VIDEONOTACTIVE;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetVideoPortLine(PDD_GETVPORTLINEDATA pd) {
    pd->dwLine = 0;
    pd->ddRVal = E_NOTIMPL;
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY GetVideoPortConnectInfo(PDD_GETVPORTCONNECTDATA pd) {
    // Twelve 8-bit entries are followed by the first eight connections again as 16-bit ones. Entry
    // 12 is thus connection 0 and entry 19 connection 7. A null array gets just the count, and any
    // other must have room for 20.
    pd->dwNumEntries = 20;
    if (pd->lpConnect) {
        for (ULONG i = 0; i < 20; ++i) {
            DDVIDEOPORTCONNECT& c = pd->lpConnect[i];
            c = DDVIDEOPORTCONNECT{};
            c.dwSize = sizeof c;
            c.dwFlags = 0xFF;
            c.dwPortWidth = i < 12 ? 8 : 16;
            c.guidTypeID = kConnections[i < 12 ? i : i - 12];
        }
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetVideoPortBandwidth(PDD_GETVPORTBANDWIDTHDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    DDVIDEOPORTBANDWIDTH* pb = pd->lpBandwidth;
    pb->dwSize = sizeof *pb;
    pb->dwCaps = DDVPBCAPS_DESTINATION;
    // A query for the type alone needs only the capability filled in above.
    if (!(pd->dwFlags & DDVPB_TYPE)) {
        const DDVIDEOPORTDESC& desc = pd->lpVideoPort->ddvpDesc;
        // A size larger than the port's field is not answered here.
        if (pd->dwWidth > desc.dwFieldWidth || pd->dwHeight > desc.dwFieldHeight) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_NOTHANDLED;
        }
        for (ULONG off : {ULONG{BW_WIDTH}, ULONG{BW_WIDTH + 4}}) vSetBw(ppdev, off, pd->dwWidth & 0xFFFF);
        for (ULONG off : {ULONG{BW_HEIGHT}, ULONG{BW_HEIGHT + 4}}) vSetBw(ppdev, off, pd->dwHeight & 0xFFFF);
        vSetBw(ppdev, BW_BPP, 16);
        // The query is worked out against the streams in use now. The state must be stored before
        // bStreamsRequest runs, and the minimum stretch is read after it.
        vSetBw16(ppdev, BW_STATE, ppdev->usStreamState);
        (void)bStreamsRequest(ppdev, 2);
        pb->dwOverlay = pb->dwColorkey = ulBw(ppdev, BW_MIN_STRETCH);
        pb->dwYInterpolate = pb->dwYInterpAndColorkey = 1000;
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// The formats offered, in their order: video input in both byte orders or YUY2 out, then VBI data.
ULONG cFormats(PDEV* ppdev, DWORD dwFlags, BOOL bInput, DDPIXELFORMAT* pOut) {
    // Three entries are the most the conditions below can add. With a null output pointer only the
    // count is returned, so a caller can ask for the size first.
    DDPIXELFORMAT a[3];
    ULONG n = 0;
    if ((dwFlags & DDVPFORMAT_VIDEO) && bInput) a[n++] = pfFourCC(kUYVY, 16);
    if (dwFlags & DDVPFORMAT_VIDEO) a[n++] = pfFourCC(kYUY2, 16);
    if ((dwFlags & DDVPFORMAT_VBI) && ppdev->jVpEngine > 3) a[n++] = pfFourCC(kVBID, 8);
    if (pOut) std::memcpy(pOut, a, n * sizeof a[0]);
    return n;
}

DWORD APIENTRY GetVideoPortInputFormats(PDD_GETVPORTINPUTFORMATDATA pd) {
    pd->dwNumFormats = cFormats(ppdevOfLocal(pd->lpDD), pd->dwFlags, TRUE, pd->lpddpfFormat);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetVideoPortOutputFormats(PDD_GETVPORTOUTPUTFORMATDATA pd) {
    pd->dwNumFormats = cFormats(ppdevOfLocal(pd->lpDD), pd->dwFlags, FALSE, pd->lpddpfOutputFormats);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY WaitForVideoPortSync(PDD_WAITFORVPORTSYNCDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    pd->ddRVal = hrWaitSync(ppdev, pd->dwFlags, pd->dwTimeOut, pd->lpVideoPort->ddvpInfo.dwVBIHeight);
    // An engine or flag that hrWaitSync cannot serve is left to DirectDraw, while a timeout is a
    // final answer.
    return pd->ddRVal == E_NOTIMPL ? DDHAL_DRIVER_NOTHANDLED : DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetVideoSignalStatus(PDD_GETVPORTSIGNALDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    BYTE e = ppdev->jVpEngine;
    BOOL bSignal = FALSE;
    if (e != 5 && e != 7) {
        ULONG first = ulReadReg(ppdev, VP_COUNTER);
        // On these engines a signal is present as soon as the counter changes; 32000 reads without
        // a change mean there is none.
        for (ULONG n = 0; n < 32000 && !bSignal; ++n) bSignal = ulReadReg(ppdev, VP_COUNTER) != first;
    } else {
        BYTE jCr32 = jReadCrtc(ppdev, 0x32);
        vCrtc(ppdev, 0x32, 0x10, 0);
        ulVpModify(ppdev, VP_STATUS, 0, STATUS_LINE);
        ULONG cEvents = 0, t0 = ulTimeMs();
        // For 5 ms each line event is counted and the bit written again to catch the next one. Six
        // events are needed, so a stray one or two do not pass for a signal. The unsigned
        // difference holds across a clock wrap.
        while (ulTimeMs() - t0 < 5) {
            if (ulReadReg(ppdev, VP_STATUS) & STATUS_LINE) {
                ++cEvents;
                ulVpModify(ppdev, VP_STATUS, 0, STATUS_LINE);
            }
        }
        vCrtc(ppdev, 0x32, 0xFF, jCr32);
        bSignal = cEvents >= 6;
    }
    pd->dwStatus = bSignal ? DDVPSQ_SIGNALOK : DDVPSQ_NOSIGNAL;
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY UpdateVideoPort(PDD_UPDATEVPORTDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    DD_VIDEOPORT_LOCAL* vp = pd->lpVideoPort;
    BYTE e = ppdev->jVpEngine;
    pd->ddRVal = DD_OK;
    // Stopping comes first because it needs neither video information nor surfaces.
    if (pd->dwFlags == DDRAWI_VPORTSTOP) {
        vStopPort(ppdev);
        return DDHAL_DRIVER_HANDLED;
    }
    const DDVIDEOPORTINFO* pvi = pd->lpVideoInfo;
    if (!pvi || (pd->dwFlags != DDRAWI_VPORTSTART && pd->dwFlags != DDRAWI_VPORTUPDATE)) {
        pd->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    const DDVIDEOPORTINFO& vi = *pvi;
    BOOL bAutoflip = (vi.dwVPFlags & DDVP_AUTOFLIP) != 0;
    // Autoflip needs at least two surfaces and no more than vInitVideoPortCaps allowed for the
    // engine. Device 7F02 gets none at all.
    if (bAutoflip &&
        (ppdev->ulDeviceId == kDevice7F02 || pd->dwNumAutoflip < 2 || pd->dwNumAutoflip > ppdev->cVpMaxAutoflip)) {
        pd->ddRVal = kAutoflipRefused;
        return DDHAL_DRIVER_HANDLED;
    }
    BOOL bVideo = vi.lpddpfInputFormat != nullptr;
    ULONG cSurfaces = bAutoflip ? pd->dwNumAutoflip : 1;
    // Every surface the port will write is looked at before the registers are touched.
    if (bVideo) {
        if (!pd->lplpDDSurface) {
            pd->ddRVal = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
        for (ULONG i = 0; i < cSurfaces; ++i)
            if (!pd->lplpDDSurface[i] || !pd->lplpDDSurface[i]->lpLcl || !pd->lplpDDSurface[i]->lpLcl->lpGbl) {
                pd->ddRVal = DDERR_INVALIDPARAMS;
                return DDHAL_DRIVER_HANDLED;
            }
    } else if (!vi.lpddpfVBIInputFormat || !vi.dwVBIHeight ||
               !((pd->lplpDDVBISurface && pd->lplpDDVBISurface[0]) || (pd->lplpDDSurface && pd->lplpDDSurface[0]))) {
        pd->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    // bVbiFits needs a line count that is not zero, which the first test ensures. It runs while
    // the registers are still untouched, so a refused call leaves the running capture as it was.
    if ((vi.dwVBIHeight & 0x1F) && !bVbiFits(ppdev, pd)) {
        pd->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    // Only the mode bits survive from the old control word; everything else is built anew for each
    // update.
    ULONG ctl = (ulReadReg(ppdev, VP_CONTROL) & 0xE) | CTL_ON | (e == 7 ? 0 : 0x1000000);
    if (!bVideo) {
        vUpdateVbi(ppdev, pd, ctl, FALSE);
        return DDHAL_DRIVER_HANDLED;
    }
    const DDVIDEOPORTDESC& desc = vp->ddvpDesc;
    ULONG cjIn = vi.lpddpfInputFormat->dwYUVBitCount / 8;
    DD_SURFACE_GLOBAL* pFirst = pd->lplpDDSurface[0]->lpLcl->lpGbl;
    ULONG lPitch = static_cast<ULONG>(pFirst->lPitch);
    // The column is added as it stands, in bytes: a pitch of 2048 with origin row 2 and column 16
    // gives 4112. This must precede every ulCaptureAddress call below.
    ppdev->ulVpOrigin = vi.dwOriginY * lPitch + vi.dwOriginX;
    ctl &= ~0x40u;
    ctl |= ulConnectionBits(ppdev, vp);
    ctl ^= 0x400;
    if (vi.dwVPFlags & DDVP_INTERLEAVE) ctl |= CTL_INTERLEAVE;

    ULONG a0 = ulCaptureAddress(ppdev, pd->lplpDDSurface[0]->lpLcl);
    ulVpWrite(ppdev, VP_ADDRESS, a0);
    ppdev->ulVpLastAddress = a0;
    if (vi.dwVPFlags & (DDVP_SKIPEVENFIELDS | DDVP_SKIPODDFIELDS)) {
        if (e == 5)
            ulVpWrite(ppdev, VP_FIELD_SKIP, 5);
        else
            ctl |= CTL_SKIP;
    } else if (e == 5 && ulReadReg(ppdev, VP_FIELD_SKIP)) {
        // Ending field skipping on engine 5 takes two steps: 1 is written, a field start is
        // awaited for up to 30 ms, and then 0 is written.
        ulVpWrite(ppdev, VP_FIELD_SKIP, 1);
        (void)hrWaitSync(ppdev, DDVPWAIT_BEGIN, 30, 0);
        ulVpWrite(ppdev, VP_FIELD_SKIP, 0);
    }
    if (bAutoflip) {
        ulVpWrite(ppdev, VP_ADDRESS2, ulCaptureAddress(ppdev, pd->lplpDDSurface[1]->lpLcl));
        // The third address exists from engine 5 on and is written only when three surfaces were
        // given.
        if (e >= 5 && cSurfaces >= 3) ulVpWrite(ppdev, VP_ADDRESS3, ulCaptureAddress(ppdev, pd->lplpDDSurface[2]->lpLcl));
    } else {
        // Without autoflip the second address repeats the first, so no address from an earlier
        // autoflip is left in use.
        ulVpWrite(ppdev, VP_ADDRESS2, a0);
        ulVpModify(ppdev, REG_STREAM_B3, 0xFF0000FF, 0);
    }
    ULONG wh = 0, skip = 0;
    ctl = ulProgramSizes(ppdev, vi, desc, ctl, &wh, &skip);
    // ulProgramSizes packs the size with the height on top: 720 x 240 comes back as 0x00F002D0.
    ULONG w = wh & 0xFFFF, h = wh >> 16;
    BOOL b8 = desc.VideoPortType.dwPortWidth == 8;
    // Port transfers per pixel: a 2-byte format gives 2 on an 8-bit port and 1 on a 16-bit port.
    ULONG D = cjIn - desc.VideoPortType.dwPortWidth / 8 + 1;
    // A width of 720 is stored as 1439 when D is 2 and as 720 when D is 1.
    ulVpWrite(ppdev, VP_SIZE, (h & 0x1FF) << 16 | ((D * w - (D == 2 ? 1 : 0)) & 0xFFF));
    ulVpWrite(ppdev, VP_PITCH, lPitch);
    ULONG crop = 0;
    if ((vi.dwVPFlags & DDVP_CROP) && ppdev->jVpConnection != 11) {
        ULONG left = static_cast<ULONG>(vi.rCrop.left) * D;
        // Connection 3 needs one exception: a crop at pixel 63 on an 8-bit port comes to 126 and
        // is written as 127.
        if (b8 && ppdev->jVpConnection == 3 && left == 126) left = 127;
        crop = ((static_cast<ULONG>(vi.rCrop.top) << 16) & 0x1FF0000) | (left & 0xFFF);
    }
    ulVpWrite(ppdev, VP_CROP, crop);
    vUpdateVbi(ppdev, pd, ctl, TRUE);
    ppdev->ulVpSkipMask = skip;
    // The real line mask goes out after the sizes, pitch, crop and VBI words, with the copy for
    // SyncVideoPortData set beside it.
    ulVpWrite(ppdev, VP_VSKIP, skip);
    ppdev->pVpRunning = vp;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY SyncSurfaceData(PDD_SYNCSURFACEDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    // The surface position comes from the first stream's current source address, so both offsets
    // follow what that stream shows, and the lock pointer is the same address in the mapped
    // screen.
    ULONG a = ppdev->aStream[0].ulSourceAddress;
    pd->dwSurfaceOffset = pd->dwOverlayOffset = a;
    pd->fpLockPtr = reinterpret_cast<ULONG_PTR>(ppdev->pjScreen) + a;
    pd->dwDriverReserved1 = 0;
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY SyncVideoPortData(PDD_SYNCVIDEOPORTDATA pd) {
    PDEV* ppdev = ppdevOfLocal(pd->lpDD);
    pd->dwOriginOffset = ppdev->ulVpOrigin;
    // The reserved field hands the kernel side the line-skip mask, all ones when the port is
    // stopped.
    pd->dwDriverReserved1 = ppdev->ulVpSkipMask;
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

}  // namespace

// The result is an index into kConnections, or -1 for an unknown GUID, which callers must test
// before narrowing it to a byte.
LONG lVpConnection(const GUID& g) {
    for (LONG i = 0; i < 12; ++i)
        if (std::memcmp(&kConnections[i], &g, sizeof g) == 0) return i;
    return -1;
}

VOID vInitVideoPortCaps(PDEV* ppdev) {
    // Must run before the other routines here, since they all branch on the engine number. Only 4,
    // 5 and 6 are assigned in this place.
    ppdev->jVpEngine = ppdev->ulDeviceId == kDevice7F01 ? 4 : ppdev->ulDeviceId == kDevice7F02 ? 6 : 5;
    ppdev->cVpMaxAutoflip = ppdev->jVpEngine == 4 ? 2 : 3;
    ppdev->ulVpSkipMask = 0xFFFFFFFF;
    DDVIDEOPORTCAPS c{};
    c.dwSize = sizeof c;
    c.dwFlags = 0x7F;
    c.dwMaxWidth = c.dwMaxVBIWidth = 1024;
    c.dwMaxHeight = 512;
    c.dwCaps = 0x2A4F;
    c.dwFX = 0xF0057;
    // From the common 0xF0057, device 7F01 ends with 0xF0856, 7F02 with 0xF0C17 and the rest with
    // 0xF00D7.
    if (ppdev->ulDeviceId == kDevice7F01)
        c.dwFX = (c.dwFX & ~1u) | 0x800;
    else if (ppdev->ulDeviceId == kDevice7F02)
        c.dwFX = (c.dwFX & ~0x40u) | 0xC00;
    else
        c.dwFX |= 0x80;
    c.dwNumAutoFlipSurfaces = ppdev->cVpMaxAutoflip;
    c.dwAlignVideoPortBoundary = 8;
    c.dwAlignVideoPortPrescaleWidth = c.dwAlignVideoPortCropBoundary = c.dwAlignVideoPortCropWidth = 1;
    // The steps match the 16 horizontal and 32 vertical entries of the skip tables.
    c.dwPreshrinkXStep = 16;
    c.dwPreshrinkYStep = 32;
    // The record is copied as raw bytes into aulVpCaps, so a size mismatch has to stop the build.
    static_assert(sizeof c == sizeof ppdev->aulVpCaps, "the capabilities record");
    std::memcpy(ppdev->aulVpCaps, &c, sizeof c);
}

VOID vFillVideoPortCallbacks(DD_VIDEOPORTCALLBACKS* cb) {
    *cb = DD_VIDEOPORTCALLBACKS{};
    cb->dwSize = sizeof *cb;
    // Fifteen bits are set for the fifteen callbacks below, with bit 6 left out. Adding or
    // removing a callback means changing this mask too.
    cb->dwFlags = 0xFFBF;
    cb->CanCreateVideoPort = CanCreateVideoPort;
    cb->CreateVideoPort = CreateVideoPort;
    cb->FlipVideoPort = FlipVideoPort;
    cb->GetVideoPortBandwidth = GetVideoPortBandwidth;
    cb->GetVideoPortInputFormats = GetVideoPortInputFormats;
    cb->GetVideoPortOutputFormats = GetVideoPortOutputFormats;
    cb->GetVideoPortField = GetVideoPortField;
    cb->GetVideoPortLine = GetVideoPortLine;
    cb->GetVideoPortConnectInfo = GetVideoPortConnectInfo;
    cb->DestroyVideoPort = DestroyVideoPort;
    cb->GetVideoPortFlipStatus = GetVideoPortFlipStatus;
    cb->UpdateVideoPort = UpdateVideoPort;
    cb->WaitForVideoPortSync = WaitForVideoPortSync;
    cb->GetVideoSignalStatus = GetVideoSignalStatus;
    cb->ColorControl = ColorControl;
}

VOID vFillKernelCallbacks(DD_KERNELCALLBACKS* cb) {
    *cb = DD_KERNELCALLBACKS{};
    cb->dwSize = sizeof *cb;
    // One bit for each of the two callbacks below.
    cb->dwFlags = 3;
    cb->SyncSurfaceData = SyncSurfaceData;
    cb->SyncVideoPortData = SyncVideoPortData;
}

BOOL bVideoPortSource(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    // A surface counts as fed by the port only while a port is running and the surface was created
    // for video port use.
    return ppdev->pVpRunning && (pLcl->ddsCaps.dwCaps & DDSCAPS_VIDEOPORT);
}

// The prescaled height comes before the width, while the source size is passed width first. Zeros
// are raised to one because vProgramPrescaler divides by all four.
VOID vSetVideoPortPrescale(PDEV* ppdev, ULONG ph, ULONG pw, ULONG w, ULONG h) {
    pw = pw ? pw : 1;
    ph = ph ? ph : 1;
    w = w ? w : 1;
    h = h ? h : 1;
    ppdev->cxVpPrescale = pw;
    ppdev->cyVpPrescale = ph;
    ulVpModify(ppdev, VP_CONTROL, 0, CTL_PRESCALE);
    vProgramPrescaler(ppdev, w, h, pw, ph);
}
