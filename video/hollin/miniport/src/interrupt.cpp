/*
 * Serves the adapter's interrupt by reading the status register and handing each source to its own
 * routine. Soft traps carry records written by the display driver: a record programs a flip or the
 * scaler, notifies a client, or holds the DMA back until a pending flip is done. The retrace and
 * the second CRTC's line interrupt later finish those flips and restart the held DMA. The pending
 * flags, counters and saved addresses live in the common board block, which must be mapped before
 * any of this runs.
 */
#include "hollin/miniport/src/interrupt.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "hollin/miniport/src/dx.h"
#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/otherstate.h"
#include "nt/sync.h"
#include "nt/time.h"

namespace {

constexpr ULONG kStatus = 0x1E14, kClear = 0x1E18, kEnable = 0x1E1C, kDmaStart = 0x1E58, kDmaEnd = 0x1E5C,
                kDisplayLine = 0x1E20, kSoftTrapRecord = 0x2C40, kFlipWindow = 0x3C44, kCrtc2Line = 0x3C48,
                kScalerControl = 0x3D20, kScalerLine = 0x3DC0, kVideoInStatus = 0x3E30, kVideoInClear = 0x3E34,
                kVideoInEnable = 0x3E38;
constexpr ULONG kCrtcIndex = 0x1FD4, kCrtcExtIndex = 0x1FDE;
constexpr ULONG kSoftTrap = 0x1, kRetrace = 0x10, kClaimOnly = 0x20, kLine = 0x200, kEngineReady = 0x20000,
                kDmaDeferred = 0x40000000;
// A register read from a device that no longer answers on the PCI bus returns all ones, so this
// value is never taken as a set of pending sources.
constexpr ULONG kGone = 0xFFFFFFFF;
// Spins at interrupt level are short on the chip; past this many reads the routine goes on.
constexpr ULONG kSpinReads = 100000;
// Position i belongs to bit i of the flip mask and to values[i], so the order here is part of the
// record format.
constexpr ULONG kCrtc2Registers[8] = {0x3C28, 0x3C2C, 0x3C30, 0x3C34, 0x3C38, 0x3C3C, 0x3C54, 0x3C58};

ULONG rd(PZAN_DEVICE_EXTENSION x, ULONG offset) {
    return VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(x->pRegisterWindow + offset));
}
void wr(PZAN_DEVICE_EXTENSION x, ULONG offset, ULONG v) {
    VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(x->pRegisterWindow + offset), v);
}

// Gives a reference straight into the shared block, so each use is a real read or write. There is
// no null check; HwInterrupt tests pCommonBoardData before anything gets here.
volatile ULONG& cbd(PZAN_DEVICE_EXTENSION x, ULONG offset) { return *ZanCommonWord(x, offset); }

// In these modes a flip is finished by line and time in ZanCheckCrtc2FlipTimed; mode 1 goes by
// field instead.
bool timed_flips(PZAN_DEVICE_EXTENSION x) {
    ULONG mode = cbd(x, ZAN_CBD_FLIP_MODE);
    return mode == 2 || mode == 4 || mode == 8;
}

ULONG crtc2_line(PZAN_DEVICE_EXTENSION x) { return rd(x, kCrtc2Line) & 0x7FFF; }

// The display driver names the DMA state record by address; only one inside the blocks it shares
// with the miniport is used.
volatile LONG* dma_state(PZAN_DEVICE_EXTENSION x) {
    ULONG_PTR at = cbd(x, ZAN_CBD_DMA_STATE);
    PZAN_OTHER_STATE o = ZanOtherState(x);
    for (PVOID block : {x->pCommonBoardData, o->pSoftTrapData}) {
        auto base = reinterpret_cast<ULONG_PTR>(block);
        // With a record of 104 bytes the last accepted offset is 3992, which ends exactly at 4096.
        // Testing at >= base first keeps the subtraction from wrapping round.
        if (block && at >= base && at - base <= 4096 - ZAN_DMA_STATE_SIZE && !(at & 3))
            return reinterpret_cast<volatile LONG*>(at);
    }
    return nullptr;
}
volatile LONG& dma(volatile LONG* state, ULONG offset) { return state[offset / 4]; }

// Restarts the engine at the given address, or leaves that to the display driver if it holds the
// lock. Without a valid state record nothing happens.
VOID ZanContinueDma(PZAN_DEVICE_EXTENSION x, ULONG address) {
    volatile LONG* s = dma_state(x);
    if (!s) return;
    // Stored before the lock is tried, so a display driver that holds it finds the address to
    // resume from.
    dma(s, ZAN_DMA_NEXT) = static_cast<LONG>(address);
    // Flag 4 tells whether the lock word is in use. The exchange takes a free lock (0) and leaves
    // 2 in a held one, which tells the holder that a continuation came in.
    bool locked = dma(s, ZAN_DMA_FLAGS) & 4;
    // The display driver holds the engine: it resumes from the next address itself.
    if (locked && InterlockedExchange(&dma(s, ZAN_DMA_LOCK), 2) != 0) return;
    wr(x, kDmaStart, address);
    wr(x, kDmaEnd, static_cast<ULONG>(dma(s, ZAN_DMA_END)));
    // The test for zero keeps the count from going negative; the decrement that reaches 0 also
    // drops flag 0x20.
    if (dma(s, ZAN_DMA_PENDING) != 0 && InterlockedDecrement(&dma(s, ZAN_DMA_PENDING)) == 0)
        dma(s, ZAN_DMA_FLAGS) = dma(s, ZAN_DMA_FLAGS) & ~0x20;
    if (locked) InterlockedExchange(&dma(s, ZAN_DMA_LOCK), 0);
}

// Counterpart of sync_record, which set the status bit and stored the address. Without the bit it
// does nothing, so callers may call it after any finished flip.
VOID ZanResumeDeferredDma(PZAN_DEVICE_EXTENSION x) {
    ULONG st = rd(x, kStatus);
    if (!(st & kDmaDeferred)) return;
    wr(x, kStatus, st & ~kDmaDeferred);
    ZanContinueDma(x, cbd(x, ZAN_CBD_DEFERRED_DMA));
}

// Spreads the start address over several registers. For 0x123456, CRTC 0x0D gets 0x56, 0x0C gets
// 0x34, and extension 0 gets 2 in its low bits plus bit 6 for address bit 20. Bit 21 is written
// for device 0x7B47 alone.
VOID ZanSetCrtc1DisplayStart(PZAN_DEVICE_EXTENSION x, ULONG d) {
    PUCHAR r = x->pRegisterWindow;
    // The interrupted code may have selected an index and not yet used it, so both index registers
    // are saved here and put back at the end.
    UCHAR crtc = VideoPortReadRegisterUchar(r + kCrtcIndex), ext = VideoPortReadRegisterUchar(r + kCrtcExtIndex);
    ZanWriteIndexed(x, kCrtcIndex, 0x0D, static_cast<UCHAR>(d));
    ZanWriteIndexed(x, kCrtcIndex, 0x0C, static_cast<UCHAR>(d >> 8));
    if (x->ulPciDeviceId == 0x7B47) {
        UCHAR e8 = ZanReadIndexed(x, kCrtcExtIndex, 8);
        ZanWriteIndexed(x, kCrtcExtIndex, 8, static_cast<UCHAR>((e8 & ~1) | ((d >> 21) & 1)));
    }
    UCHAR e0 = ZanReadIndexed(x, kCrtcExtIndex, 0);
    ZanWriteIndexed(x, kCrtcExtIndex, 0,
                    static_cast<UCHAR>((e0 & 0xB0) | (((d >> 20) & 1) << 6) | ((d >> 16) & 0xF)));
    VideoPortWriteRegisterUchar(r + kCrtcIndex, crtc);
    VideoPortWriteRegisterUchar(r + kCrtcExtIndex, ext);
}

VOID ZanWriteCrtc2AtLine(PZAN_DEVICE_EXTENSION x, ULONG mask, const volatile ULONG* values, ULONG line) {
    for (ULONG n = 0; n < kSpinReads && crtc2_line(x) == ((line - 1) & 0x7FFF); ++n) {
    }
    for (ULONG i = 0; i < 8; ++i)
        if (mask & (1u << i)) wr(x, kCrtc2Registers[i], values[i]);
}

VOID write_flip_registers(PZAN_DEVICE_EXTENSION x) {
    ZanWriteCrtc2AtLine(x, cbd(x, ZAN_CBD_FLIP_REGS), ZanCommonWord(x, ZAN_CBD_FLIP_VALUES),
                        cbd(x, ZAN_CBD_FLIP_TARGET_LINE));
}

// Programs the flip when the scan is in the wanted field, and tells whether the flip can count as
// finished. With only bit 16 set, field 0 writes the registers and returns FALSE, and field 1
// returns TRUE without writing. Bit 17 alone works the other way round, and with neither bit it
// writes and returns TRUE.
BOOLEAN ZanCrtc2FieldFlip(PZAN_DEVICE_EXTENSION x) {
    ULONG v = rd(x, kCrtc2Line);
    // The counter moves while it is read, so three equal reads in a row are wanted before field
    // and line are trusted; after the limit the last value is used.
    for (ULONG n = 0, agreeing = 1; n < kSpinReads && agreeing < 3; ++n) {
        ULONG next = rd(x, kCrtc2Line);
        agreeing = next == v ? agreeing + 1 : 1;
        v = next;
    }
    ULONG f = (v >> 24) & 1;
    ULONG w = rd(x, kFlipWindow);
    // Each field has its own window width: a register value of 0x52 gives 2 lines for field 0 and
    // 5 for field 1.
    w = (f ? w >> 4 : w) & 7;
    ULONG line = v & 0x7FFF, target = cbd(x, ZAN_CBD_FLIP_TARGET_LINE);
    if (line >= target && line <= target + w) f ^= 1;  // the flip falls into the next field
    ULONG regs = cbd(x, ZAN_CBD_FLIP_REGS);
    bool even = regs & 0x10000, odd = regs & 0x20000;
    if ((!even && !odd) || (even && f != 1) || (odd && f == 1)) write_flip_registers(x);
    return (!even && !odd) || (even && f == 1) || (odd && f != 1);
}

VOID keep_flip_time(PZAN_DEVICE_EXTENSION x) {
    LARGE_INTEGER now = KeQueryPerformanceCounter(nullptr);
    memcpy(const_cast<ULONG*>(ZanCommonWord(x, ZAN_CBD_FLIP_TIME)), &now.QuadPart, 8);
}

LONGLONG common_quad(PZAN_DEVICE_EXTENSION x, ULONG offset) {
    LONGLONG v;
    memcpy(&v, const_cast<ULONG*>(ZanCommonWord(x, offset)), 8);
    return v;
}

// In the two flag words, 2 marks a request and 1 a flip that is written or queued but not
// finished. This routine turns 2 into 1, and the retrace or line interrupt clears the 1. Bit 0 of
// w[4] skips the wait and sets the start at once.
VOID flip_record(PZAN_DEVICE_EXTENSION x, const ULONG* w) {
    volatile ULONG& start = cbd(x, ZAN_CBD_START_FLAGS);
    if (w[4] & 1) {
        ZanSetCrtc1DisplayStart(x, w[5]);
        start = start & ~2u;
        return;
    }
    if (start & 2) {
        cbd(x, ZAN_CBD_PENDING_START) = w[5];
        start = (start | 1) & ~2u;
    }
    volatile ULONG& flip = cbd(x, ZAN_CBD_FLIP_FLAGS);
    if (!timed_flips(x) || !(flip & 2)) return;
    ULONG height = x->pBoard->ModeInfoCRTC[1].ulDispHeight, line = crtc2_line(x);
    for (ULONG n = 0; n < kSpinReads && line == height; ++n) line = crtc2_line(x);
    // Line and time are stored before the pending flag goes up, because ZanCheckCrtc2FlipTimed
    // compares against both.
    cbd(x, ZAN_CBD_FLIP_LINE) = line;
    write_flip_registers(x);
    keep_flip_time(x);
    flip = (flip | 1) & ~2u;
}

// Uses the record up to its last word, w[13]. The values are kept in the common block because
// crtc2_completion may have to write them again in a later field.
VOID crtc2_flip_record(PZAN_DEVICE_EXTENSION x, const ULONG* w) {
    cbd(x, ZAN_CBD_FLIP_REGS) = w[4];
    for (ULONG i = 0; i < 8; ++i) cbd(x, ZAN_CBD_FLIP_VALUES + 4 * i) = w[5 + i];
    cbd(x, ZAN_CBD_FLIP_TARGET_LINE) = w[13];
    ZanCrtc2FieldFlip(x);
    volatile ULONG& flip = cbd(x, ZAN_CBD_FLIP_FLAGS);
    flip = (flip | 1) & ~2u;
}

// 0: the DMA waits for the pending start or flip.
ULONG sync_record(PZAN_DEVICE_EXTENSION x, const ULONG* w) {
    // The mask 0xE covers modes 2, 4 and 8, so a pending flip in mode 1 does not hold the DMA.
    if ((cbd(x, ZAN_CBD_START_FLAGS) & 1) || ((cbd(x, ZAN_CBD_FLIP_MODE) & 0xE) && (cbd(x, ZAN_CBD_FLIP_FLAGS) & 1))) {
        wr(x, kStatus, rd(x, kStatus) | kDmaDeferred);
        cbd(x, ZAN_CBD_DEFERRED_DMA) = w[1];
        return 0;
    }
    return 1;
}

VOID scaler_record(PZAN_DEVICE_EXTENSION x, const ULONG* w) {
    ULONG t = (rd(x, kScalerLine) >> 16) & 0xFFF;
    // Lets the display leave the line named in the scaler register before the scaler is changed.
    if (rd(x, kDisplayLine) == t)
        for (ULONG n = 0; n < kSpinReads && rd(x, kDisplayLine) == t; ++n) {
        }
    wr(x, kScalerControl, w[5]);
    ULONG k = w[4];
    // There are four register sets, 4 bytes apart: k = 2 writes 0x3D08, 0x3D18 and 0x3D68. A
    // larger k changes the control register alone.
    if (k > 3) return;
    wr(x, 0x3D00 + 4 * k, w[6]);
    if (x->ulPciDeviceId == 0x7B3D || x->ulPciDeviceId == 0x7B3E) return;
    wr(x, 0x3D10 + 4 * k, w[7]);
    wr(x, 0x3D60 + 4 * k, w[8]);
}

VOID ZanSoftTrapInterrupt(PZAN_DEVICE_EXTENSION x) {
    PZAN_OTHER_STATE o = ZanOtherState(x);
    ++o->ulInterruptCount;
    ULONG n = 0;
    while (n < kSpinReads && !(rd(x, kStatus) & kEngineReady)) ++n;
    // The record pointer comes from the engine's command stream: only a whole record inside the
    // soft-trap block is carried out.
    ULONG offset = rd(x, kSoftTrapRecord) & ~3u;
    // The last accepted offset is 4096 - 56 = 4040. In the refused cases the trap is cleared, but
    // no DMA is continued and no record is marked done.
    if (n == kSpinReads || !o->pSoftTrapData || offset > 4096 - ZAN_SOFT_TRAP_RECORD_SIZE) {
        wr(x, kClear, 1);
        return;
    }
    PUCHAR rec = static_cast<PUCHAR>(o->pSoftTrapData) + offset;
    ULONG w[ZAN_SOFT_TRAP_RECORD_SIZE / 4];
    // The block is shared with the display driver, so the handlers work on one copy that cannot
    // change between a check and its use.
    memcpy(w, rec, sizeof w);
    ULONG go_on = 1;
    // The kind is the low half of the word; the done mark sits in byte 2, outside this mask.
    switch (w[0] & 0xFFFF) {
        case 1: flip_record(x, w); break;
        case 2: crtc2_flip_record(x, w); break;
        case 3: go_on = sync_record(x, w); break;
        case 4: scaler_record(x, w); break;
        case 6:
            if (o->pfnNotify) o->pfnNotify(o->pvNotifyContext, w[4]);
            break;
        default: break;
    }
    // Cleared before the DMA goes on, since the resumed commands may raise the next trap and a
    // later clear would wipe that one out.
    wr(x, kClear, 1);
    if (go_on) ZanContinueDma(x, w[1]);
    rec[2] |= 1;
}

// Counts retraces and carries out a queued display start once enough have passed. The counter also
// runs while nothing is queued, so a start queued late may be taken at the very next retrace.
VOID ZanVsyncTasks(PZAN_DEVICE_EXTENSION x) {
    cbd(x, ZAN_CBD_VSYNC_COUNT) = cbd(x, ZAN_CBD_VSYNC_COUNT) + 1;
    volatile ULONG& counter = cbd(x, ZAN_CBD_START_COUNTER);
    counter = counter + 1;
    volatile ULONG& start = cbd(x, ZAN_CBD_START_FLAGS);
    if (!(start & 1) || counter < cbd(x, ZAN_CBD_START_PERIOD)) return;
    counter = 0;
    ZanSetCrtc1DisplayStart(x, cbd(x, ZAN_CBD_PENDING_START));
    // Held DMA may be waiting for a start and a timed flip together; whichever finishes last
    // resumes it. ZanCheckCrtc2FlipTimed makes the matching test.
    if (!(timed_flips(x) && (cbd(x, ZAN_CBD_FLIP_FLAGS) & 1))) ZanResumeDeferredDma(x);
    start = start & ~1u;
}

VOID ZanCheckCrtc2FlipTimed(PZAN_DEVICE_EXTENSION x) {
    volatile ULONG& counter = cbd(x, ZAN_CBD_COMPLETION_COUNTER);
    counter = counter + 1;
    volatile ULONG& flip = cbd(x, ZAN_CBD_FLIP_FLAGS);
    if (!(flip & 1) || counter < cbd(x, ZAN_CBD_COMPLETION_PERIOD)) return;
    // Reset before the line test, so a flip found unfinished is looked at again only after another
    // full period.
    counter = 0;
    ULONG l = crtc2_line(x), at = cbd(x, ZAN_CBD_FLIP_LINE);
    if (at >= cbd(x, ZAN_CBD_FLIP_TARGET_LINE) && l >= at) {
        // Still in the frame the flip was written in, unless two frames have gone by.
        LONGLONG since = KeQueryPerformanceCounter(nullptr).QuadPart - common_quad(x, ZAN_CBD_FLIP_TIME);
        // The period is the shared block's: twice a huge one is more than any time gone by.
        const LONGLONG period = common_quad(x, ZAN_CBD_FRAME_PERIOD);
        if (period > LLONG_MAX / 2 || since <= 2 * period) return;
    }
    if (!(cbd(x, ZAN_CBD_START_FLAGS) & 1)) ZanResumeDeferredDma(x);
    flip = flip & ~1u;
}

VOID crtc2_completion(PZAN_DEVICE_EXTENSION x) {
    ULONG mode = cbd(x, ZAN_CBD_FLIP_MODE);
    if (mode == 1) {
        volatile ULONG& flip = cbd(x, ZAN_CBD_FLIP_FLAGS);
        if ((flip & 1) && ZanCrtc2FieldFlip(x)) flip = flip & ~1u;
    } else if (timed_flips(x)) {
        ZanCheckCrtc2FlipTimed(x);
    }
}

// Line compare n over CRTC 0x18, 7, 9 and extension 2.
VOID set_line_compare(PZAN_DEVICE_EXTENSION x, ULONG n) {
    auto modify = [x](ULONG index_reg, UCHAR index, UCHAR bit, bool on) {
        UCHAR v = ZanReadIndexed(x, index_reg, index);
        ZanWriteIndexed(x, index_reg, index, static_cast<UCHAR>(on ? v | bit : v & ~bit));
    };
    // The value is split by bits: 0x500 puts 0 in CRTC 0x18, sets bit 4 of register 7 and bit 7 of
    // extension 2, and clears bit 6 of register 9.
    ZanWriteIndexed(x, kCrtcIndex, 0x18, static_cast<UCHAR>(n));
    modify(kCrtcIndex, 7, 0x10, n & 0x100);
    modify(kCrtcIndex, 9, 0x40, n & 0x200);
    modify(kCrtcExtIndex, 2, 0x80, n & 0x400);
}

}  // namespace

VOID ZanAckVerticalInterrupt(PZAN_DEVICE_EXTENSION x) {
    PUCHAR r = x->pRegisterWindow;
    UCHAR index = VideoPortReadRegisterUchar(r + kCrtcIndex);
    // On a VGA CRTC a 0 in bit 4 clears the latched interrupt and a 0 in bit 5 enables it. Both
    // writes below go to the data port and rely on this read having left index 0x11 selected.
    UCHAR v = ZanReadIndexed(x, kCrtcIndex, 0x11) & ~0x30;
    VideoPortWriteRegisterUchar(r + kCrtcIndex + 1, v);
    VideoPortWriteRegisterUchar(r + kCrtcIndex + 1, static_cast<UCHAR>(v | 0x10));
    VideoPortWriteRegisterUchar(r + kCrtcIndex, index);
}

// The offset counts bytes, not words, and should be one of the ZAN_CBD_ values.
volatile ULONG* ZanCommonWord(PZAN_DEVICE_EXTENSION pExt, ULONG offset) {
    return reinterpret_cast<volatile ULONG*>(static_cast<PUCHAR>(pExt->pCommonBoardData) + offset);
}

BOOLEAN ZanSetupInterrupt(PVIDEO_PORT_CONFIG_INFO c, PZAN_DEVICE_EXTENSION x) {
    ULONG line = x->pBoard->ulIntCtrlReg & 0xFF;
    bool levels = c->BusInterruptLevel || c->BusInterruptVector;
    // The port's vector must equal the line in the board's PCI interrupt register; 255 there means
    // that no line is connected.
    if (x->ulPciDeviceId != 0x7B03 && line < 255 && levels && c->BusInterruptVector == line) {
        x->ulInterruptLevel = c->BusInterruptLevel;
        x->ulInterruptVector = c->BusInterruptVector;
        c->InterruptShareable = TRUE;
        set_line_compare(x, 0);
        return TRUE;
    }
    c->BusInterruptLevel = 0;
    c->BusInterruptVector = 0;
    return FALSE;
}

// Returns TRUE when a source of this adapter was served, FALSE to let other devices on a shared
// line have their turn. After the video input, one source is handled per call, in the order
// tested.
BOOLEAN NTAPI HwInterrupt(PVOID HwDeviceExtension) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    if (!x || !x->ucInterruptUsable || !x->pCommonBoardData) return FALSE;
    BOOLEAN mine = FALSE;
    if (ZanHookState(x)->bVideoInSharing) {
        ULONG s = rd(x, kVideoInStatus);
        if (s == kGone) return FALSE;
        if ((s & 1) && (rd(x, kVideoInEnable) & 1)) {
            if (ZanNotifyHookEvent(x, 5, 0x10000, s)) mine = TRUE;
            // The DirectX callback served this interrupt too.
            if (ZanDxInterruptStep(x)) mine = TRUE;
            // Clears just the video-input bits seen in s, after both callbacks have run, so an
            // event arriving in another bit meanwhile is kept.
            wr(x, kVideoInClear, s & 0x0F);
        }
    }
    ULONG st = rd(x, kStatus);
    if (st == kGone) return mine;
    ULONG en = rd(x, kEnable);
    if ((st & kClaimOnly) && (en & kClaimOnly)) return TRUE;
    if ((st & kLine) && (en & kLine)) {
        crtc2_completion(x);
        if (ZanHookState(x)->HookEvents[4].ulCount) ZanNotifyHookEvent(x, 4, 0x100, rd(x, kCrtc2Line));
        wr(x, kClear, kLine);
        return TRUE;
    }
    if (st & kSoftTrap) {
        ZanSoftTrapInterrupt(x);
        return TRUE;
    }
    if (st & kRetrace) {
        ++ZanOtherState(x)->ulInterruptCount;
        ZanVsyncTasks(x);
        if (ZanHookState(x)->HookEvents[9].ulCount) ZanNotifyHookEvent(x, 9, 0x100000, st);
        // The acknowledgement comes after the retrace work, because it arms the next retrace
        // interrupt.
        ZanAckVerticalInterrupt(x);
        return TRUE;
    }
    return mine;
}
