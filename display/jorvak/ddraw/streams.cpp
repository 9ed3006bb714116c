// The streams processor: turning it on and off, placing each stream's window on its pipe (panel
// scaling, panning), writing the stream registers and judging an overlay's bandwidth.
#include "jorvak/ddraw/streams.h"

#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/core/regs.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/fifo/fifo.h"

namespace {

// These are standard VGA ports reached through MMIO at 0x8000 plus the port number, so 0x83DA is
// port 0x3DA, whose bit 3 reports vertical retrace.
constexpr ULONG kInputStatus = 0x83DA;
constexpr ULONG kPaletteReadIndex = 0x83C7, kPaletteData = 0x83C9;
constexpr ULONG kNoOp = 0xC0000000, kLineWait = 0xC2000000;
constexpr ULONG kConv1 = 0xC892, kConv2 = 0x39F9A, kConv3 = 0x1F1547E;
constexpr ULONG kNoWindow = 0xFFFFFFFF, kStream2Start = 0x08000000;

struct Packet {
    BYTE jRegister;
    ULONG ulValue;
};

// Queues the table in array order, so a table's layout is also its programming order. The caller
// reserves FIFO space beforehand: two words a packet, or four when bSpaced adds the no-ops.
VOID vPackets(PDEV* ppdev, const Packet* p, size_t n, BOOL bSpaced) {
    for (size_t i = 0; i < n; ++i) vStreamPacket(ppdev, p[i].jRegister, p[i].ulValue, bSpaced);
}

// The screen's size in 8-byte units, with the line count doubled below 400 lines. A 640x480 screen
// at 2 bytes a pixel gives 76800; 320x200 at 1 byte counts 400 lines and gives 16000.
ULONG ulBufferSize(PDEV* ppdev) {
    LONG n = static_cast<LONG>(ppdev->cyScreen < 400 ? 2 * ppdev->cyScreen : ppdev->cyScreen);
    return static_cast<ULONG>(static_cast<LONG>(ppdev->cxScreen) * n * static_cast<LONG>(ppdev->cjPelSize) / 8);
}

// Chooses which pipe's CRTC registers the following reads and writes reach. Callers hold
// hsemDevice and switch back with FALSE before releasing it, or later CRTC writes meant for the
// first pipe would land on the second.
VOID vSelectIga2(PDEV* ppdev, BOOL b) { vWriteSeq(ppdev, 0x26, b ? 0x4F : 0x40); }

BOOL bUsesIga2(PDEV* ppdev) {
    return bIga2Active(ppdev) || (ppdev->flModeAttributes & MODE_DUAL_OVERLAY) || bSecondViewOf(ppdev);
}

// Puts stream 1 in a state with no window and zero scales until vProgramStream1 loads real values.
// The 17 unspaced packets take 34 words of the 40 that vStreamsOn reserves.
VOID vWriteStream1Init(PDEV* ppdev) {
    const Packet a[] = {{0xC5, ulBufferSize(ppdev)}, {0xA1, 0}, {0xA5, 0}, {0xA8, 0}, {0xBA, 0}, {0xA4, 0}, {0xB4, 0},
                        {0xB5, 0}, {0xBB, 0}, {0xBE, kNoWindow}, {0xBF, 0}, {0xC7, 0}, {0xB7, 0}, {0xB6, 0},
                        {0xA6, kConv1}, {0xA7, kConv2}, {0xB9, kConv3}};
    vPackets(ppdev, a, sizeof a / sizeof *a, FALSE);
}

// The full form stands alone. The short form leaves out 0xA4 and 0xC7, which vWriteStream1Init
// also writes, and 0xA0, so it can follow another init without touching them again.
VOID vWriteStream2Init(PDEV* ppdev, BOOL bFull) {
    if (bFull) {
        const Packet a[] = {{0xC6, ulBufferSize(ppdev)}, {0xA2, 0}, {0xA3, 0}, {0xA9, 0}, {0xC1, 0}, {0xA4, 0}, {0xAF, 0},
                            {0xB8, 0}, {0xC2, 0}, {0xC3, kNoWindow}, {0xC4, 0}, {0xC7, 0}, {0xA0, 0}, {0xB3, 0},
                            {0xBC, kConv1}, {0xBD, kConv2}, {0xC0, kConv3}};
        vPackets(ppdev, a, sizeof a / sizeof *a, FALSE);
    } else {
        const Packet a[] = {{0xC6, ulBufferSize(ppdev)}, {0xA2, 0}, {0xA3, 0}, {0xA9, 0}, {0xC1, 0}, {0xAF, 0}, {0xB8, 0},
                            {0xC2, 0}, {0xC4, 0}, {0xB3, 0}, {0xBC, kConv1}, {0xBD, kConv2}, {0xC0, kConv3},
                            {0xC3, kNoWindow}};
        vPackets(ppdev, a, sizeof a / sizeof *a, FALSE);
    }
}

// A null shared block counts as idle. Word 2 is not part of the test.
BOOL bMpSharedIdle(PDEV* ppdev) {
    ULONG* p = ppdev->pulMpShared;
    return !p || (p[0] == 0 && p[1] == 0 && p[3] == 0);
}

// The pipe record whose panel geometry a stream takes.
ULONG iPanelPipe(PDEV* ppdev, ULONG iStream) {
    // Stream 2 takes pipe 1's geometry, except in dual-overlay mode, where both streams are placed
    // by pipe 0's panel.
    return iStream && !(ppdev->flModeAttributes & MODE_DUAL_OVERLAY) ? 1 : 0;
}

USHORT usIga(PDEV* ppdev, ULONG iPipe, ULONG off) {
    USHORT us;
    std::memcpy(&us, pjIga(ppdev, iPipe) + off, 2);
    return us;
}

// Turns the pipe's expansion codes into a factor word (numerator high, denominator low) and a
// centring offset, both applied later by vScaleToPanel. A code found in neither table leaves the
// record as it was, which is why vStreamsUpdate resets factors and offsets to 1:1 and zero before
// calling this.
VOID vComputePanelExpansion(PDEV* ppdev, ULONG iStream) {
    STREAMREC& s = ppdev->aStream[iStream];
    ULONG iPipe = iPanelPipe(ppdev, iStream);
    LONG pw = usIga(ppdev, iPipe, IGA_PANEL_CX), ph = usIga(ppdev, iPipe, IGA_PANEL_CY);
    LONG mw = usIga(ppdev, iPipe, IGA_VIEW_CX), mh = usIga(ppdev, iPipe, IGA_VIEW_CY);
    ULONG h = static_cast<ULONG>(lIga(ppdev, iPipe, IGA_HCODE)), v = static_cast<ULONG>(lIga(ppdev, iPipe, IGA_VCODE));
    struct Factor {
        ULONG code, num, den;
    };
    static const Factor kH[] = {{1, 1, 1}, {3, 9, 8}, {4, 5, 4}, {6, 3, 2}, {7, 2, 1}};
    for (const Factor& f : kH)
        if (f.code == h) {
            // With code 4, a mode 1024 wide becomes 1024 * 5 / 4 = 1280 panel pixels; on a 1280
            // panel the offset is then 0 and the factor word 0x50004.
            LONG ew = mw * static_cast<LONG>(f.num) / static_cast<LONG>(f.den);
            s.ulHFactor = f.num << 16 | f.den;
            // The horizontal offset is a multiple of 8. This case rounds down where the other
            // rounds up: an 800-wide mode expanded to 1000 on a 1024 panel has a margin of 12,
            // which becomes 8 here and would become 16 below.
            if (h == 4 && ppdev->cxScreen == 800 && pw != 1400) s.ulHOffset = static_cast<ULONG>(((pw - ew) / 2) & 0xFFF8);
            else s.ulHOffset = static_cast<ULONG>(((pw - ew) / 2 + 7) & 0xFFF8);
        }
    // Code 11 keeps its factor word 17/5 while the panel height is taken as 11/5 of the mode's.
    struct VFactor {
        ULONG code, num, den, hnum, hden;
    };
    static const VFactor kV[] = {{0, 1, 1, 1, 1},  {1, 1, 1, 1, 1},  {2, 4, 3, 4, 3},   {4, 5, 4, 5, 4},
                                 {6, 5, 4, 5, 4},  {5, 4, 3, 4, 3},  {7, 3, 2, 3, 2},   {8, 2, 1, 2, 1},
                                 {9, 9, 4, 9, 4},  {11, 17, 5, 11, 5}, {12, 7, 3, 7, 3}, {14, 5, 2, 5, 2},
                                 {15, 4, 1, 4, 1}};
    for (const VFactor& f : kV)
        if (f.code == v) {
            // The expanded height uses hnum/hden while the stored factor uses num/den; the two
            // pairs differ for code 11, so they can't be merged.
            LONG eh = mh * static_cast<LONG>(f.hnum) / static_cast<LONG>(f.hden);
            s.ulVFactor = f.num << 16 | f.den;
            LONG off = (ph - eh) / 2;
            // For a 768-line mode on a 1050-line panel, 768 * 4 / 3 = 1024 leaves a margin of 13,
            // and this correction makes it 12.
            if (v == 5 && ppdev->cxScreen == 1024 && pw == 1400) --off;
            s.ulVOffset = static_cast<ULONG>(off);
        }
}

// Centring without expansion: the factors are not touched, and an axis where the mode is at least
// as large as the panel keeps its offset. A 1024x768 mode on a 1400x1050 panel gets (188 + 7)
// rounded down to 192 across and exactly 141 down.
VOID vComputePanelOffsets(PDEV* ppdev, ULONG iStream) {
    STREAMREC& s = ppdev->aStream[iStream];
    ULONG iPipe = iPanelPipe(ppdev, iStream);
    LONG pw = usIga(ppdev, iPipe, IGA_PANEL_CX), ph = usIga(ppdev, iPipe, IGA_PANEL_CY);
    LONG mw = usIga(ppdev, iPipe, IGA_VIEW_CX), mh = usIga(ppdev, iPipe, IGA_VIEW_CY);
    if (mw < pw) s.ulHOffset = static_cast<ULONG>(((pw - mw) / 2 + 7) & 0xFFF8);
    if (mh < ph) s.ulVOffset = static_cast<ULONG>((ph - mh) / 2);
}

// One axis of a stream's window against its pipe's viewport: FALSE when the window is outside.
BOOL bClipAxis(LONG lOrigin, LONG lSize, LONG* pp, ULONG* pn, ULONG* pcClipped, ULONG cSource, ULONG cDest) {
    // Works in desktop coordinates and hands back a position relative to the viewport. *pcClipped
    // is written only when the window starts before the viewport, so the caller must zero it
    // first.
    LONG p = *pp, n = static_cast<LONG>(*pn);
    if (p < lOrigin) {
        // For a viewport at 100, a window at 60 that is 200 wide and shows 100 source pixels loses
        // 40 on screen, which is 40 * 100 / 200 = 20 source pixels; 160 remain, starting at 0.
        if (lOrigin >= p + n) return FALSE;
        *pcClipped = cDest ? static_cast<ULONG>(lOrigin - p) * cSource / cDest : 0;
        n -= lOrigin - p;
        p = 0;
    } else {
        // A window that starts exactly on the far edge is still accepted and comes out with size
        // 0, so users of the result must cope with an empty window.
        if (lOrigin + lSize < p) return FALSE;
        if (lOrigin + lSize < p + n) n = lOrigin + lSize - p;
        p -= lOrigin;
    }
    *pp = p;
    *pn = static_cast<ULONG>(n);
    return TRUE;
}

// Both axes must pass. If either fails, position, size and clipped amounts are all zeroed, so a
// half-clipped window is never handed back.
VOID vClipToViewport(PDEV* ppdev, ULONG iPipe, const STREAMREC& s, LONG* px, LONG* py, ULONG* pcx, ULONG* pcy,
                     ULONG* pcxClipped, ULONG* pcyClipped) {
    *pcxClipped = *pcyClipped = 0;
    BOOL bIn = bClipAxis(lIga(ppdev, iPipe, IGA_ORIGIN_X), lIga(ppdev, iPipe, IGA_VIEW_CX), px, pcx, pcxClipped,
                         s.cxSource, s.cxDest) &&
               bClipAxis(lIga(ppdev, iPipe, IGA_ORIGIN_Y), lIga(ppdev, iPipe, IGA_VIEW_CY), py, pcy, pcyClipped,
                         s.cySource, s.cyDest);
    if (!bIn) *px = *py = 0, *pcx = *pcy = *pcxClipped = *pcyClipped = 0;
}

// Packs x in the high half and y in the low, 11 bits each. Modes other than one byte a pixel add 1
// to both: (100, 50) at 2 bytes a pixel gives 0x00650033.
ULONG ulWindowStart(PDEV* ppdev, LONG x, LONG y) {
    if (ppdev->cjPelSize == 1) return (static_cast<ULONG>(x) & 0x7FF) << 16 | (static_cast<ULONG>(y) & 0x7FF);
    return (static_cast<ULONG>(x + 1) & 0x7FF) << 16 | (static_cast<ULONG>(y + 1) & 0x7FF);
}

// Built from the visible size, so it is right only after scaling and panning have updated the
// record. 320 by 240 packs to 0x014000F0.
ULONG ulWindowSize(const STREAMREC& s) { return (s.cxVisDest & 0x7FF) << 16 | (s.cyVisDest & 0x7FF); }

// Bit 18 lies between the ratio (bits 0 to 16) and the source count (from bit 20), so it can be
// added freely. It is set when the height is scaled and a source line exceeds 2048 bytes, as with
// 1280 pixels of 2 bytes.
ULONG ulVerticalScale(const STREAMREC& s) {
    ULONG ul = ulScaleWord(s.cyVisSource, s.cyVisDest);
    if (s.cyVisSource != s.cyVisDest && s.cxSource * s.cjSourcePel > 2048) ul |= 0x40000;
    return ul;
}

// The window on the pipe: panel scaling, panning, even x and the doubled lines of small CRT modes.
VOID vPlaceOnPipe(PDEV* ppdev, ULONG iPipe, ULONG ulCode, LONG* px, LONG* py) {
    STREAMREC& s = rStream(ppdev, ulCode);
    if (ulIgaFlags(ppdev, iPipe) & (IGA_CENTRE | IGA_EXPAND)) vScaleToPanel(ppdev, px, py, ulCode);
    if (bPipePans(ppdev, iPipe)) vPanAdjustStream(ppdev, px, py, ulCode);
    // Rounds up to the next even column: 5 becomes 6 and 4 stays 4.
    if (ulIgaFlags(ppdev, iPipe) & IGA_EVEN_X) *px = (*px + 1) & ~1;
    ULONG fl = ulIgaDevices(ppdev, iPipe);
    // Doubling comes last because the scaling and panning steps above overwrite cyVisDest from
    // cyDest. A window 100 lines high at y 20 becomes 200 lines at y 40.
    if (ppdev->cxScreen < 640 && (fl & DEVICE_CRT) && !(fl & DEVICE_PANEL)) {
        s.cyVisDest *= 2;
        *py *= 2;
    }
}

// The word is split over two CRTC registers, low byte in 0x93 and high byte in 0x92, of whichever
// pipe is selected at the time.
VOID vFetchRegisters(PDEV* ppdev, USHORT usFetch) {
    vWriteCrtc(ppdev, 0x93, static_cast<BYTE>(usFetch));
    vWriteCrtc(ppdev, 0x92, static_cast<BYTE>(usFetch >> 8));
}

ULONG ulBase(PDEV* ppdev, const STREAMREC& s) {
    return (ppdev->usStreamState & STREAM_ALT_BASE) ? ppdev->ulAlternateBase : s.ulSourceBase;
}

}  // namespace

// The bandwidth block is a plain byte array, so its fields are moved with memcpy rather than
// through a cast pointer.
ULONG ulBw(const PDEV* ppdev, ULONG off) {
    ULONG ul;
    std::memcpy(&ul, ppdev->ajStreamBw + off, 4);
    return ul;
}
VOID vSetBw(PDEV* ppdev, ULONG off, ULONG ul) { std::memcpy(ppdev->ajStreamBw + off, &ul, 4); }
VOID vSetBw16(PDEV* ppdev, ULONG off, USHORT us) { std::memcpy(ppdev->ajStreamBw + off, &us, 2); }

// Request and reply share ajStreamBw, so input fields must be set before the call and results read
// back afterwards with ulBw. vSetupStreamWindow also reads its interlace and fetch flags from this
// block.
BOOL bStreamsRequest(PDEV* ppdev, ULONG ulOperation) {
    vSetBw(ppdev, BW_OPERATION, ulOperation);
    return bMiniportRequest(ppdev, IOCTL_STREAMS_BANDWIDTH, ppdev->ajStreamBw, STREAMBW_SIZE, ppdev->ajStreamBw,
                            STREAMBW_SIZE);
}

// A spaced packet costs four words and an unspaced one two. The reservations in this code are
// sized to that, some of them exactly, so adding a register to a table means raising its
// reservation too.
VOID vStreamPacket(PDEV* ppdev, ULONG ulRegister, ULONG ulValue, BOOL bSpaced) {
    if (bSpaced) {
        vFifoWrite(ppdev, kNoOp);
        vFifoWrite(ppdev, kNoOp);
    }
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1u, ulRegister));
    vFifoWrite(ppdev, ulValue);
}

BOOL bIga1InRetrace(PDEV* ppdev) { return (READ_REGISTER_UCHAR(ppdev->pjMmio + kInputStatus) & 8) != 0; }

// Returns at once if retrace is already running, perhaps near its end. A caller that needs a whole
// retrace must first wait for the current one to finish, as vStreamsOn does.
VOID vWaitIga1Retrace(PDEV* ppdev) {
    while (!bIga1InRetrace(ppdev)) {
    }
}

// Callers select IGA2 with vSelectIga2 before polling this.
BOOL bIga2InRetrace(PDEV* ppdev) { return (jReadCrtc(ppdev, 0x33) & 4) != 0; }

// Clears first and sets second, so a bit in both masks ends up set. It is a read-modify-write, so
// callers hold hsemDevice to keep another thread from changing the register in between.
VOID vSetCrtcBits(PDEV* ppdev, BYTE jIndex, BYTE jSet, BYTE jClear) {
    vWriteCrtc(ppdev, jIndex, static_cast<BYTE>((jReadCrtc(ppdev, jIndex) & ~jClear) | jSet));
}
VOID vSetSeqBits(PDEV* ppdev, BYTE jIndex, BYTE jSet, BYTE jClear) {
    vWriteSeq(ppdev, jIndex, static_cast<BYTE>((jReadSeq(ppdev, jIndex) & ~jClear) | jSet));
}

// The first source byte the stream shows: 32-byte aligned, or whole 48-byte groups of packed 24-bit
// pixels plus the 40-byte step inside one.
ULONG ulStartOffset(ULONG lStride, ULONG cjPel, ULONG x, ULONG y) {
    // For x = 30 the byte position is 90: one whole group gives 48, and the remaining 42 passes
    // the 40-byte step, so the result is 88. For x = 10, 30 bytes round down to 0.
    if (cjPel == 3) return lStride * y + ((3 * x) % 48) / 40 * 40 + (3 * x) / 48 * 48;
    // With a stride of 1280 and 2-byte pixels, x = 10 and y = 2 give 2580, aligned down to 2560.
    return (lStride * y + cjPel * x) & ~0x1Fu;
}

// Gives stream 2 the same overlay for the second pipe. The visible sizes are taken from the full
// sizes, not from s's own visible ones, so clipping or scaling done for pipe 0 does not leak into
// pipe 1. Panel factors and start offsets are not copied.
VOID vCopyStream(const STREAMREC& s, STREAMREC& t) {
    t.pSource = s.pSource;
    t.pDest = s.pDest;
    t.ulSourceBase = s.ulSourceBase;
    t.rcDest = s.rcDest;
    t.rcSource = s.rcSource;
    t.cxSource = t.cxVisSource = s.cxSource;
    t.cySource = t.cyVisSource = s.cySource;
    t.cxDest = t.cxVisDest = s.cxDest;
    t.cyDest = t.cyVisDest = s.cyDest;
    t.cjSourcePel = s.cjSourcePel;
    t.lStride = s.lStride;
    t.usFetch = s.usFetch;
    t.ulKey1 = s.ulKey1;
    t.ulKey2 = s.ulKey2;
}

// Call after vPlaceOnPipe: every word here depends on the visible sizes or the position it
// settles.
VOID vStreamWindowWords(PDEV* ppdev, STREAMREC& s, LONG x, LONG y) {
    s.ulHScale = ulScaleWord(s.cxVisSource, s.cxVisDest);
    s.ulVScale = ulVerticalScale(s);
    s.ulWindowSize = ulWindowSize(s);
    s.ulWindowStart = ulWindowStart(ppdev, x, y);
}

// A 16.16 source-to-destination ratio in bits 0 to 16 with the source count from bit 20: 320 shown
// at 640 gives 0x14008000. The 17-bit field holds ratios below 2. An empty destination yields 1:1
// instead of dividing by zero.
ULONG ulScaleWord(ULONG cSource, ULONG cDest) {
    if (!cDest) return 0x10000;
    return (((cSource << 16) / cDest) & 0x1FFFF) | cSource << 20;
}

// The shown flags in usStreamState are not cleared here, so code that acts on them must also test
// STAT_STREAMS_ON, as vStreamsUpdate does.
VOID vStreamsOff(PDEV* ppdev, ULONG) {
    EngAcquireSemaphore(ppdev->hsemDevice);
    vWriteSeq(ppdev, 0x08, 0x06);
    if (!bSecondViewOf(ppdev)) vSetCrtcBits(ppdev, 0x67, 0, 0x04);
    if (bUsesIga2(ppdev)) {
        vSelectIga2(ppdev, TRUE);
        vSetCrtcBits(ppdev, 0x67, 0, 0x04);
        vSelectIga2(ppdev, FALSE);
    }
    vSetSeqBits(ppdev, 0x70, 0, 0x10);
    EngReleaseSemaphore(ppdev->hsemDevice);
    ppdev->flStatus &= ~STAT_STREAMS_ON;
    ppdev->aStream[0].ulSourceBase = ppdev->aStream[1].ulSourceBase = 0;
}

// Enables the streams path in the CRTC at a retrace, loads empty windows, then repeats the enable
// for the second pipe. STAT_STREAMS_ON is set last, once the registers are in place.
VOID vStreamsOn(PDEV* ppdev) {
    EngAcquireSemaphore(ppdev->hsemDevice);
    vWriteSeq(ppdev, 0x08, 0x06);
    vWriteCrtc(ppdev, 0x38, 0x48);
    vWriteCrtc(ppdev, 0x39, 0xA0);
    BYTE j = jReadCrtc(ppdev, 0x67);
    // Let a retrace already in progress end, then catch the start of the next, so the switch in
    // 0x67 happens with a full retrace ahead of it.
    while (bIga1InRetrace(ppdev)) {
    }
    vWaitIga1Retrace(ppdev);
    vWriteCrtc(ppdev, 0x67, j | 0x04);

    vFifoReserve(ppdev, 40);
    if (bSecondViewOf(ppdev)) vWriteStream2Init(ppdev, TRUE);
    else vWriteStream1Init(ppdev);

    if (bUsesIga2(ppdev)) {
        vSelectIga2(ppdev, TRUE);
        vSetCrtcBits(ppdev, 0x67, 0x04, 0);
        // The enable bit is read back and retried up to 20 times. Waiting for a fresh IGA2 retrace
        // is allowed only while that pipe is active, the shared block is idle and the device is
        // enabled; otherwise the loop just reads again and gives up after the last pass.
        for (int i = 0; i < 20; ++i) {
            vSelectIga2(ppdev, TRUE);
            if (jReadCrtc(ppdev, 0x67) & 0x04) break;
            if (bIga2Active(ppdev) && bMpSharedIdle(ppdev) && ppdev->bEnabled) {
                while (bIga2InRetrace(ppdev)) {
                }
                while (!bIga2InRetrace(ppdev)) {
                }
                vSetCrtcBits(ppdev, 0x67, 0x04, 0);
            }
        }
        vSelectIga2(ppdev, FALSE);
        vSetCrtcBits(ppdev, 0x65, 0x40, 0);
    }
    if (!bFirstView(ppdev)) {
        vFifoReserve(ppdev, 40);
        vWriteStream2Init(ppdev, FALSE);
    }
    vWriteCrtc(ppdev, 0x39, 0xA0);
    BYTE v = static_cast<BYTE>(jReadSeq(ppdev, 0x70) | 0x10);
    // A pipe that drives a TV needs even window columns; the flag set here is what vPlaceOnPipe
    // and vPanAdjustStream test before rounding x.
    for (ULONG iPipe = 0; iPipe < 2; ++iPipe)
        if (ulIgaDevices(ppdev, iPipe) & DEVICE_TV) {
            vSetIga(ppdev, iPipe, IGA_FLAGS, static_cast<LONG>(ulIgaFlags(ppdev, iPipe) | IGA_EVEN_X));
            vWriteSeq(ppdev, 0x70, v);
        }
    EngReleaseSemaphore(ppdev->hsemDevice);
    ppdev->flStatus |= STAT_STREAMS_ON;
}

// Loads stream 1 from words already computed in its record; it derives nothing itself, so
// vStreamWindowWords must have run.
VOID vProgramStream1(PDEV* ppdev) {
    if (bSecondViewOf(ppdev)) return;
    STREAMREC& s = ppdev->aStream[0];
    vFifoReserve(ppdev, FIFO_DRAIN);
    vWaitForIdle(ppdev);
    ULONG cLines = usIga(ppdev, 0, IGA_PANEL_CY);
    if (ppdev->cyScreen < cLines) cLines = ppdev->cyScreen;
    vFifoWrite(ppdev, kLineWait + (cLines ? cLines - 1 : 0));
    const Packet a[] = {{0xB4, s.ulSourceAddress}, {0xBE, s.ulWindowStart}, {0xA1, s.ulKey1}, {0xA5, s.ulKey2},
                        {0xA8, s.ulHScale}, {0xBA, s.ulVScale}, {0xBF, s.ulWindowSize}, {0xB6, s.ulStrideWord},
                        {0xA4, ppdev->ulImageA4}, {0xC7, ppdev->ulImageC7}};
    vPackets(ppdev, a, sizeof a / sizeof *a, TRUE);
    EngAcquireSemaphore(ppdev->hsemDevice);
    vFetchRegisters(ppdev, s.usFetch);
    // The flip toggle is bit 0x40 of this register for stream 1 and bit 0x80 for stream 2, so each
    // update must leave the other bit alone.
    vSetCrtcBits(ppdev, 0xCA, ppdev->jFlipToggle ? 0x40 : 0, ppdev->jFlipToggle ? 0 : 0x40);
    EngReleaseSemaphore(ppdev->hsemDevice);
}

// Does for stream 2 what vProgramStream1 does for stream 1, but is paced by polling IGA2's
// retrace. The semaphore is dropped while packets are queued, and IGA2 is deselected before each
// release.
VOID vProgramStream2(PDEV* ppdev) {
    if (bFirstView(ppdev)) return;
    STREAMREC& s = ppdev->aStream[1];
    EngAcquireSemaphore(ppdev->hsemDevice);
    vSelectIga2(ppdev, TRUE);
    while (!bIga2InRetrace(ppdev)) {
    }
    while (bIga2InRetrace(ppdev)) {
    }
    vSelectIga2(ppdev, FALSE);
    EngReleaseSemaphore(ppdev->hsemDevice);
    // Seven spaced packets here and three more below use exactly these 40 words.
    vFifoReserve(ppdev, 40);
    // The window start goes last, so the address, scales and size are queued before the window is
    // placed.
    const Packet a[] = {{0xAF, s.ulSourceAddress}, {0xA9, s.ulHScale}, {0xC1, s.ulVScale}, {0xC4, s.ulWindowSize},
                        {0xA4, ppdev->ulImageA4}, {0xC7, ppdev->ulImageC7}, {0xC3, s.ulWindowStart | kStream2Start}};
    vPackets(ppdev, a, sizeof a / sizeof *a, TRUE);
    EngAcquireSemaphore(ppdev->hsemDevice);
    vSelectIga2(ppdev, TRUE);
    while (!bIga2InRetrace(ppdev)) {
    }
    vSelectIga2(ppdev, FALSE);
    EngReleaseSemaphore(ppdev->hsemDevice);
    const Packet b[] = {{0xA2, s.ulKey1}, {0xA3, s.ulKey2}, {0xB3, s.ulStrideWord}};
    vPackets(ppdev, b, sizeof b / sizeof *b, TRUE);
    EngAcquireSemaphore(ppdev->hsemDevice);
    vWriteSeq(ppdev, 0x08, 0x06);
    vSelectIga2(ppdev, TRUE);
    vFetchRegisters(ppdev, s.usFetch);
    vSelectIga2(ppdev, FALSE);
    vSetCrtcBits(ppdev, 0xCA, ppdev->jFlipToggle ? 0x80 : 0, ppdev->jFlipToggle ? 0 : 0x80);
    EngReleaseSemaphore(ppdev->hsemDevice);
}

VOID vSetupStreamWindow(PDEV* ppdev) {
    if (bSecondViewOf(ppdev)) return;
    STREAMREC& s = ppdev->aStream[0];
    ppdev->usStreamState |= STREAM_1_SET;
    ULONG sx = static_cast<ULONG>(s.rcSource.left), sy = static_cast<ULONG>(s.rcSource.top);
    // The alternate base holds an image already at window size, so the source origin is scaled
    // too: left 100 with 320 source pixels shown at 160 becomes 50. Zero source sizes skip the
    // division.
    if ((ppdev->usStreamState & STREAM_ALT_BASE) && s.cxSource && s.cySource) {
        sx = sx * s.cxDest / s.cxSource;
        sy = sy * s.cyDest / s.cySource;
    }
    ULONG h = s.cyDest;
    // On an interlaced first pipe the height is raised to an even value: 239 becomes 240 and 240
    // becomes 242.
    if (ulBw(ppdev, BW_INTERLACE) & BW_INTERLACE_IGA1) h = (h + 2) & 0xFFFE;
    // ulStartOffset2 keeps the offset before clipping. vPanAdjustStream adds each new clip to it,
    // so repeated pans do not accumulate.
    s.ulStartOffset = s.ulStartOffset2 = ulStartOffset(s.lStride, s.cjSourcePel, sx, sy);
    s.ulSourceAddress = s.ulStartOffset + ulBase(ppdev, s);
    // Without BW_FETCH in the miniport's flags, usFetch keeps its earlier value.
    if (ulBw(ppdev, BW_MINIPORT_FLAGS) & BW_FETCH)
        s.usFetch = static_cast<USHORT>((((s.lStride * s.cjSourcePel + 1) >> 3) - 4) | 0x8000);
    s.ulStrideWord = s.lStride & 0xFFFF;
    s.cxVisDest = s.cxDest;
    s.cyVisDest = h;
    s.cxVisSource = s.cxSource;
    s.cyVisSource = s.cySource;
    LONG x = s.rcDest.left, y = s.rcDest.top;
    // vCopyStream does not carry these fields, and vPanAdjustStream needs ulStartOffset2 when it
    // places stream 2, so they are set before any placement.
    if (bIga2Active(ppdev)) {
        STREAMREC& t = ppdev->aStream[1];
        t.ulStartOffset = t.ulStartOffset2 = s.ulStartOffset;
        t.ulSourceAddress = s.ulSourceAddress;
    }
    vPlaceOnPipe(ppdev, 0, STREAM_CODE_1, &x, &y);
    vStreamWindowWords(ppdev, s, x, y);
    ppdev->ulImageC7 &= ~0x3FFFu;
    vWaitIga1Retrace(ppdev);
    vProgramStream1(ppdev);
    ppdev->usStreamState |= STREAM_1_SHOWN;

    if (bIga2Active(ppdev) && ppdev->bEnabled) {
        STREAMREC& t = ppdev->aStream[1];
        vCopyStream(s, t);
        // Start again from the desktop rectangle, since x and y now hold pipe 0's placed position.
        LONG x2 = s.rcDest.left, y2 = s.rcDest.top;
        vPlaceOnPipe(ppdev, 1, STREAM_CODE_2, &x2, &y2);
        vStreamWindowWords(ppdev, t, x2, y2);
        // Stream 2 takes its stride 8 bits higher than stream 1 does.
        t.ulStrideWord = t.lStride << 8;
        ppdev->ulImageC7 = (ppdev->ulImageC7 & 0x3FFF) * 0x10001;
        ULONG a4 = ppdev->ulImageA4;
        // Repeats bits 0 to 3 at bit 12 and bits 9 to 11 at bit 17 and keeps the low 12 bits:
        // 0xE05 becomes 0xE5E05. Since the low 12 bits survive, a second setup gives the same
        // word.
        ppdev->ulImageA4 = (a4 & 0xF) << 12 | (a4 & 0xE00) << 8 | (a4 & 0xFFF);
        vProgramStream2(ppdev);
    }
}

// Refreshes a window that is already set up. Stream 1 is written straight to its MMIO registers,
// stream 2 through the FIFO. Keys, stride and fetch are not rewritten, and ulSourceAddress is used
// as it stands.
VOID vUpdateStreamWindow(PDEV* ppdev, LONG x, LONG y, ULONG ulCode) {
    STREAMREC& s = rStream(ppdev, ulCode);
    s.ulWindowStart = ulWindowStart(ppdev, x, y);
    s.ulWindowSize = ulWindowSize(s);
    // A window clipped away entirely has visible size 0, which must not reach a division.
    s.ulHScale = s.cxVisDest ? ulScaleWord(s.cxVisSource, s.cxVisDest) : 0x10000;
    s.ulVScale = s.cyVisDest ? ulVerticalScale(s) : s.ulVScale | 0x10000;
    if (&s == &ppdev->aStream[0]) {
        vWriteReg(ppdev, 0x81D0, s.ulSourceAddress);
        vWriteReg(ppdev, 0x81F8, s.ulWindowStart);
        vWriteReg(ppdev, 0x81FC, s.ulWindowSize);
        vWriteReg(ppdev, 0x81A0, s.ulHScale);
        vWriteReg(ppdev, 0x81E8, s.ulVScale);
    } else {
        // Five spaced packets fill these 20 words exactly.
        vFifoReserve(ppdev, 20);
        const Packet a[] = {{0xAF, s.ulSourceAddress}, {0xC4, s.ulWindowSize}, {0xA9, s.ulHScale},
                            {0xC1, s.ulVScale}, {0xC3, s.ulWindowStart | kStream2Start}};
        vPackets(ppdev, a, sizeof a / sizeof *a, TRUE);
    }
}

// With factor 5/4 and offset 16, x = 200 becomes 266 and a width of 320 becomes 400. Sizes start
// from cxDest and cyDest, so calling again does not scale them twice, but *px and *py are changed
// in place and must be fresh. A zero denominator leaves everything alone.
VOID vScaleToPanel(PDEV* ppdev, LONG* px, LONG* py, ULONG ulCode) {
    STREAMREC& s = rStream(ppdev, ulCode);
    ULONG hn = s.ulHFactor >> 16, hd = s.ulHFactor & 0xFFFF, vn = s.ulVFactor >> 16, vd = s.ulVFactor & 0xFFFF;
    if (!hd || !vd) return;
    *px = static_cast<LONG>(hn * static_cast<ULONG>(*px) / hd + s.ulHOffset);
    *py = static_cast<LONG>(vn * static_cast<ULONG>(*py) / vd + s.ulVOffset);
    s.cxVisDest = hn * s.cxDest / hd;
    s.cyVisDest = vn * s.cyDest / vd;
}

// Clips the full window to the part of the desktop its pipe currently shows, then moves the source
// start and size to match. The position comes back relative to the viewport.
VOID vPanAdjustStream(PDEV* ppdev, LONG* px, LONG* py, ULONG ulCode) {
    STREAMREC& s = rStream(ppdev, ulCode);
    ULONG iPipe = &s == &ppdev->aStream[1] ? 1 : 0;
    ULONG cx = s.cxDest, cy = s.cyDest, cxClipped = 0, cyClipped = 0;
    vClipToViewport(ppdev, iPipe, s, px, py, &cx, &cy, &cxClipped, &cyClipped);
    s.cxVisDest = cx;
    s.cyVisDest = cy;
    // The source shrinks in proportion: 320 pixels shown at 640, with 480 still visible, leaves
    // 240.
    s.cxVisSource = s.cxDest ? s.cxSource * cx / s.cxDest : 0;
    s.cyVisSource = s.cyDest ? s.cySource * cy / s.cyDest : 0;
    if (ulIgaFlags(ppdev, iPipe) & IGA_EVEN_X) *px = (*px + 1) & ~1;
    if (s.cjSourcePel == 3)
        s.ulStartOffset = s.lStride * cyClipped + ((3 * cxClipped) % 48) / 40 * 40 + (3 * cxClipped) / 48 * 48 +
                          s.ulStartOffset2;
    else
        s.ulStartOffset = (s.cjSourcePel * cxClipped + s.lStride * cyClipped + s.ulStartOffset2) & ~0x1Fu;
    // With motion compensation active the stream is fetched from the output buffer instead of the
    // overlay's own or alternate base.
    ULONG ulBaseNow = (ppdev->usStreamState & STREAM_MOCOMP) ? ppdev->ulOutputBufferOffset : ulBase(ppdev, s);
    s.ulSourceAddress = s.ulStartOffset + ulBaseNow;
}

VOID vStreamsOrder(PDEV* ppdev, ULONG ulMoved) {
    USHORT& st = ppdev->usStreamState;
    if ((st & (STREAM_1_SHOWN | STREAM_2_SHOWN)) != (STREAM_1_SHOWN | STREAM_2_SHOWN)) return;
    const STREAMREC &a = ppdev->aStream[0], &b = ppdev->aStream[1];
    // The windows overlap on an axis when the distance between their origins is less than the size
    // of the one that starts first. With stream 1 at 100 and 200 wide, stream 2 at 250 overlaps,
    // while at 300 it only touches and the order is left as it was.
    LONG dx = a.rcDest.left - b.rcDest.left, dy = a.rcDest.top - b.rcDest.top;
    ULONG cxLimit = dx < 0 ? a.cxDest : b.cxDest, cyLimit = dy < 0 ? a.cyDest : b.cyDest;
    if (static_cast<ULONG>(dx < 0 ? -dx : dx) >= cxLimit || static_cast<ULONG>(dy < 0 ? -dy : dy) >= cyLimit) return;
    auto same = [](const RECTL& r, const RECTL& q) { return std::memcmp(&r, &q, sizeof r) == 0; };
    BOOL bFront;
    // With ulMoved zero, stream 2 goes in front unless STREAM_1_SET is on. Otherwise the
    // rectangles decide: stream 2 is in front if stream 1 has moved, or, without STREAM_1_SET, if
    // stream 2 has not.
    if (!ulMoved) bFront = !(st & STREAM_1_SET);
    else if (st & STREAM_1_SET) bFront = !same(a.rcDest, a.rcPrevDest);
    else bFront = same(b.rcDest, b.rcPrevDest);
    st = static_cast<USHORT>(bFront ? st | STREAM_2_FRONT : st & ~STREAM_2_FRONT);
    EngAcquireSemaphore(ppdev->hsemDevice);
    vSetCrtcBits(ppdev, 0x66, bFront ? 0x40 : 0, bFront ? 0 : 0x40);
    EngReleaseSemaphore(ppdev->hsemDevice);
}

// Returns the entry with red from bit 18, green from bit 10 and blue from bit 2: 0x3F, 0x10, 0x01
// gives 0xFC4004. In dual view the semaphore keeps the index write and the three data reads
// together.
ULONG ulReadPaletteEntry(PDEV* ppdev, ULONG iIndex) {
    if (ppdev->bDualView) EngAcquireSemaphore(ppdev->hsemDevice);
    BYTE jSaved = 0;
    if (bSecondViewOf(ppdev)) {
        // The second view redirects palette access through this register for the duration of the
        // read, then restores the saved value.
        jSaved = jReadSeq(ppdev, 0x47);
        vWriteSeq(ppdev, 0x47, static_cast<BYTE>((jSaved & 0xFC) | 0x02));
    }
    WRITE_REGISTER_UCHAR(ppdev->pjMmio + kPaletteReadIndex, static_cast<BYTE>(iIndex));
    // The VGA data port steps through red, green and blue on successive reads, so the order of
    // these three lines matters.
    ULONG r = READ_REGISTER_UCHAR(ppdev->pjMmio + kPaletteData);
    ULONG g = READ_REGISTER_UCHAR(ppdev->pjMmio + kPaletteData);
    ULONG b = READ_REGISTER_UCHAR(ppdev->pjMmio + kPaletteData);
    if (bSecondViewOf(ppdev)) vWriteSeq(ppdev, 0x47, jSaved);
    if (ppdev->bDualView) EngReleaseSemaphore(ppdev->hsemDevice);
    return ((r << 18) & 0x3FFFFFF) | ((g << 10) & 0x3FFFF) | ((b << 2) & 0x3FF);
}

// Reacts to a display change: op 1 after panning, 2 to recompute panel factors, 3 to reapply them
// to shown windows, 4 to reload bandwidth settings and rebuild the window. Op 2 only fills the
// records; nothing reaches the hardware until a later placement uses them.
VOID vStreamsUpdate(PDEV* ppdev, ULONG op) {
    STREAMREC &a = ppdev->aStream[0], &b = ppdev->aStream[1];
    LONG x1 = a.rcDest.left, y1 = a.rcDest.top, x2 = b.rcDest.left, y2 = b.rcDest.top;
    BOOL bOn = (ppdev->flStatus & STAT_STREAMS_ON) != 0;
    USHORT st = ppdev->usStreamState;
    BOOL bDual = (ppdev->flModeAttributes & MODE_DUAL_OVERLAY) != 0;
    switch (op) {
    case 1:
        if (!bOn) return;
        if (st & STREAM_1_SHOWN) {
            if (bPipePans(ppdev, 0)) {
                vPanAdjustStream(ppdev, &x1, &y1, STREAM_CODE_1);
                vUpdateStreamWindow(ppdev, x1, y1, STREAM_CODE_1);
            }
            // While stream 1 is shown, stream 2's record can carry the same overlay on pipe 1, so
            // it is panned with that pipe.
            if (bPipePans(ppdev, 1)) {
                vPanAdjustStream(ppdev, &x2, &y2, STREAM_CODE_2);
                vUpdateStreamWindow(ppdev, x2, y2, STREAM_CODE_2);
            }
        }
        if ((st & STREAM_2_SHOWN) && bPipePans(ppdev, 0)) {
            vPanAdjustStream(ppdev, &x2, &y2, STREAM_CODE_2);
            vUpdateStreamWindow(ppdev, x2, y2, STREAM_CODE_2);
        }
        return;
    case 2: {
        // In dual view each view resets only its own record, the first view index 0 and the second
        // index 1; otherwise both are reset. 0x10001 is the factor 1/1.
        for (ULONG i = 0; i < 2; ++i)
            if (!ppdev->bDualView || (i == 1) == (ppdev->bSecondView != 0)) {
                ppdev->aStream[i].ulHFactor = ppdev->aStream[i].ulVFactor = 0x10001;
                ppdev->aStream[i].ulHOffset = ppdev->aStream[i].ulVOffset = 0;
            }
        ULONG cx = ppdev->cxScreen;
        if (ulIgaDevices(ppdev, 0) & (DEVICE_PANEL | DEVICE_TV)) {
            ULONG fl = ulIgaFlags(ppdev, 0);
            // Modes 720 or 1400 wide are centred even when the pipe is flagged to expand.
            if ((fl & IGA_EXPAND) && cx != 720 && cx != 1400) {
                vComputePanelExpansion(ppdev, 0);
                if (bDual) vComputePanelExpansion(ppdev, 1);
            } else if ((fl & IGA_CENTRE) || cx == 720 || cx == 1400) {
                vComputePanelOffsets(ppdev, 0);
                if (bDual) vComputePanelOffsets(ppdev, 1);
            }
        }
        if (ulIgaDevices(ppdev, 1) & DEVICE_TV) {
            ULONG fl = ulIgaFlags(ppdev, 1);
            if (cx == 720) vComputePanelOffsets(ppdev, 1);
            else if (fl & IGA_EXPAND) vComputePanelExpansion(ppdev, 1);
            else if (fl & IGA_CENTRE) vComputePanelOffsets(ppdev, 1);
        }
        return;
    }
    case 3:
        if (!bOn) return;
        if (st & STREAM_1_SHOWN) {
            vScaleToPanel(ppdev, &x1, &y1, STREAM_CODE_1);
            vUpdateStreamWindow(ppdev, x1, y1, STREAM_CODE_1);
            if (bIga2Active(ppdev)) {
                vScaleToPanel(ppdev, &x2, &y2, STREAM_CODE_2);
                vUpdateStreamWindow(ppdev, x2, y2, STREAM_CODE_2);
            }
        }
        if (st & STREAM_2_SHOWN) {
            vScaleToPanel(ppdev, &x2, &y2, STREAM_CODE_2);
            vUpdateStreamWindow(ppdev, x2, y2, STREAM_CODE_2);
        }
        return;
    case 4: {
        vWriteSeq(ppdev, 0x08, 0x06);
        // If the request fails, the CRTC registers below keep their present values.
        if (bStreamsRequest(ppdev, 1)) {
            static const BYTE kCrtc[] = {0x7B, 0x7C, 0x7D, 0x77, 0xBC, 0xBD, 0xBE, 0x89};
            EngAcquireSemaphore(ppdev->hsemDevice);
            for (ULONG i = 0; i < sizeof kCrtc; ++i) vWriteCrtc(ppdev, kCrtc[i], ppdev->ajStreamBw[BW_CRTC + i]);
            vWriteCrtc(ppdev, 0x88, ppdev->ajStreamBw[0x70]);
            vWriteCrtc(ppdev, 0x8C, ppdev->ajStreamBw[0x71]);
            EngReleaseSemaphore(ppdev->hsemDevice);
        }
        EngAcquireSemaphore(ppdev->hsemDevice);
        vSetCrtcBits(ppdev, 0x65, 0, 0x04);
        vSetSeqBits(ppdev, 0x31, 0, 0x20);
        // With the second pipe inactive, its stream is switched off and its source base cleared.
        if (bOn && !bIga2Active(ppdev)) {
            vSelectIga2(ppdev, TRUE);
            vSetCrtcBits(ppdev, 0x67, 0, 0x04);
            vSelectIga2(ppdev, FALSE);
            if (!(ulIgaDevices(ppdev, 0) & DEVICE_TV)) vSetSeqBits(ppdev, 0x70, 0, 0x10);
            vWriteReg(ppdev, 0x8188, 0x80000000);
            vWriteReg(ppdev, 0x8210, 0);
            vWriteReg(ppdev, 0x8180, 0);
            vWriteReg(ppdev, 0x820C, kStream2Start);
            b.ulSourceBase = 0;
        } else if (bOn) {
            vSelectIga2(ppdev, TRUE);
            vSetCrtcBits(ppdev, 0x67, 0x04, 0);
            vSelectIga2(ppdev, FALSE);
            if (ulIgaDevices(ppdev, 1) & DEVICE_TV) {
                vSetSeqBits(ppdev, 0x70, 0x10, 0);
                vSetIga(ppdev, 1, IGA_FLAGS, static_cast<LONG>(ulIgaFlags(ppdev, 1) | IGA_EVEN_X));
            }
        }
        EngReleaseSemaphore(ppdev->hsemDevice);
        // Runs after the release because it takes the semaphore itself, and rebuilds both streams
        // from the rectangles in stream 1's record.
        if (bOn && (ppdev->usStreamState & STREAM_1_SHOWN)) vSetupStreamWindow(ppdev);
        return;
    }
    default: return;
    }
}

// Whether the overlay would take more memory bandwidth than the display leaves: the miniport's answer
// when it gives one, else the driver's own table of the modes that cannot carry it.
BOOL bOverlayExceedsBandwidth(PDEV* ppdev, ULONG w, ULONG h, ULONG bpp) {
    // Each dimension is sent twice, in adjacent words, so both must change together.
    vSetBw(ppdev, BW_WIDTH, w);
    vSetBw(ppdev, BW_WIDTH + 4, w);
    vSetBw(ppdev, BW_HEIGHT, h);
    vSetBw(ppdev, BW_HEIGHT + 4, h);
    vSetBw(ppdev, BW_BPP, bpp);
    vSetBw16(ppdev, BW_KIND, 2);
    // Only a successful reply other than 1000 settles the matter here. A reply of 1000 still goes
    // on to the mode checks below, as does a failed request.
    if (bStreamsRequest(ppdev, 2) && ulBw(ppdev, BW_MIN_STRETCH) != 1000) return TRUE;

    ULONG W = ppdev->cxScreen, B = ppdev->ulBitCount, R = ppdev->ulFrequency, C = ppdev->ulChipClass;
    ULONG P = usIga(ppdev, 0, IGA_PANEL_CX);
    ULONG d1 = ulIgaDevices(ppdev, 0), d2 = ulIgaDevices(ppdev, 1);
    // Both dimensions must reach the limit: 720x480 counts as big, 720x400 does not.
    BOOL bBig = w >= 720 && h >= 480;
    if (((d1 | d2) & DEVICE_TV) && C == 5 && bBig && W == 640 && B == 32) return TRUE;
    if (bIga2Active(ppdev) && !ppdev->bDualView) {
        if (W >= 800 && B == 32) return TRUE;
        if ((d2 & DEVICE_TV) && W > 640 && B == 32 && bBig) return TRUE;
        if (d2 & DEVICE_CRT) {
            if (W == 1280 && B == 16 && R >= 75 && bBig) return TRUE;
            // On a panel narrower than 1400 any mode from 1400 up is refused; on a 1400 panel only
            // wider modes are, so 1400 passes this check and 1600 does not.
            BOOL bRow = W >= 1400 && B == 16 && bBig && (P < 1400 || (P == 1400 && W > 1400));
            if (bRow) return TRUE;
            if (W == 1400 && B == 8 && R >= 75 && bBig) return TRUE;
            if (W >= 640 && B == 32 && bpp >= 16 && P == 1400) return TRUE;
            if (W == 1600 && B >= 8 && R >= 75) return TRUE;
        }
        if (((d1 | d2) & DEVICE_CRT) && W == 1600 && B == 16 && bpp == 32) return TRUE;
        if (C == 2 && (d1 & DEVICE_PANEL) && (d2 & DEVICE_TV) &&
            ((W == 1024 && B == 32) || (W == 1280 && (B == 16 || B == 8))))
            return TRUE;
        // With both pipes active outside dual view, the single-pipe checks below are never
        // reached.
        return FALSE;
    }
    // In dual view each view is judged by the devices on its own pipe.
    ULONG d = bSecondViewOf(ppdev) ? d2 : d1;
    if ((d & DEVICE_PANEL) && C == 9 &&
        ((W >= 1280 && B == 32 && w >= 640 && h >= 480) || (W == 1600 && B == 16 && w >= 640 && h >= 480)))
        return TRUE;
    // A 32-bit overlay is refused at any size above a rate of 60, others only above 75 and from
    // 640x480 up: at 70, a 16-bit overlay passes and a 32-bit one does not.
    if ((d & DEVICE_CRT) && W >= 1280 && B == 32 && ((R > 75 && w >= 640 && h >= 480) || (R > 60 && bpp == 32)))
        return TRUE;
    if ((d & DEVICE_TV) && W == 800 && B == 32) return TRUE;
    return FALSE;
}
