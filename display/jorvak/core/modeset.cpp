// The mode set: the miniport sets or resets the mode, the driver programmes the status shadow, the
// reserved area, strides, screen descriptor, tiling and the output buffer pair.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/core/regs.h"
#include "jorvak/fifo/fifo.h"
#include "video/ioctl.h"

namespace {

VOID vDrain(PDEV* ppdev) {
    vFifoReserve(ppdev, FIFO_DRAIN);
    vWaitForIdle(ppdev);
}

// Takes two FIFO entries, a header and the value, and reserves none itself: callers must reserve
// two for each call beforehand.
VOID vEngineRegister(PDEV* ppdev, ULONG r, ULONG v) {
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, r));
    vFifoWrite(ppdev, v);
}

// Programmes the pair laid out by bQueryMemoryLayout; adapters without the flag bits are left
// alone. Each offset is split into bits 0-7, 8-15 and 16-22: 0x7DFFF8 goes out as F8, FF, 7D and
// its partner, about 128 KB lower, as 0x7BFFF8.
VOID vProgramOutputBuffers(PDEV* ppdev) {
    if (!(ulInfo(ppdev, INFO_ADAPTER_FLAGS) & 0xC)) return;
    ULONG o = ppdev->ulOutputBufferOffset;
    ULONG b = (o - 0x1FFFF) & ~7u;
    vWriteSeq(ppdev, 0x08, 0x06);
    vWriteSeq(ppdev, 0x99, static_cast<BYTE>(o));
    vWriteSeq(ppdev, 0x9A, static_cast<BYTE>(o >> 8));
    vWriteSeq(ppdev, 0x9B, static_cast<BYTE>((o >> 16) & 0x7F));
    vWriteSeq(ppdev, 0x96, static_cast<BYTE>(b));
    vWriteSeq(ppdev, 0x97, static_cast<BYTE>(b >> 8));
    vWriteSeq(ppdev, 0x98, static_cast<BYTE>((b >> 16) & 0x7F));
    WRITE_REGISTER_UCHAR(ppdev->pjMmio + VGA_SEQ, 0x08);
}

// Sequencer register 0x26 must hold 0x4F around both the read and the write, or one of them would
// reach the other pipe's register. It's left at 0x40, whatever it held before. Bits in both masks
// end up set, since clearing comes first.
VOID vOnIga2(PDEV* ppdev, BYTE index, BYTE set, BYTE clear) {
    vWriteSeq(ppdev, 0x26, 0x4F);
    vWriteCrtc(ppdev, index, static_cast<BYTE>((jReadCrtc(ppdev, index) & ~clear) | set));
    vWriteSeq(ppdev, 0x26, 0x40);
}

VOID vModifyCrtc(PDEV* ppdev, BYTE index, BYTE set, BYTE clear) {
    vWriteCrtc(ppdev, index, static_cast<BYTE>((jReadCrtc(ppdev, index) & ~clear) | set));
}

// The second of two views switches off only its own pipe and returns, because a device reset would
// take the first view down too. The first view resets the device but leaves pipe 2 alone; a single
// view switches off both pipes before the reset.
BOOL bResetMode(PDEV* ppdev) {
    if (ppdev->bDualView && ppdev->bSecondView) {
        if (!bMiniportRequest(ppdev, IOCTL_SECOND_VIEW_OFF, nullptr, 0, nullptr, 0)) return FALSE;
        vWriteReg(ppdev, REG_IGA2_ENABLE, 0);
        vOnIga2(ppdev, 0x67, 0, 0x08);
        return TRUE;
    }
    vWriteReg(ppdev, REG_IGA1_ENABLE, 0);
    vModifyCrtc(ppdev, 0x67, 0, 0x08);
    if (!ppdev->bDualView) {
        vWriteReg(ppdev, REG_IGA2_ENABLE, 0);
        vOnIga2(ppdev, 0x67, 0, 0x08);
    }
    if (!bMiniportRequest(ppdev, IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0)) return FALSE;
    vProgramOutputBuffers(ppdev);
    vDrain(ppdev);
    return TRUE;
}

}  // namespace

// Points pipe 2 at the end of video memory, where the second view's screen offset lies. The
// address is cut to 23 bits, so 4 MB gives 0x400000 and 8 MB gives 0. It reserves its own four
// entries.
VOID vLoadSecondViewBase(PDEV* ppdev) {
    ULONG v = ppdev->cjVideoMemory & 0x7FFFFF;
    vFifoReserve(ppdev, 4);
    vEngineRegister(ppdev, 0xAC, v);
    vEngineRegister(ppdev, 0xAD, v);
}

// Sets or resets the mode. The order matters: the engine is idle before the miniport is called,
// the stride is settled before anything derived from it, and the screen is cleared once the
// geometry is known to fit. The mode fields, memory layout and frame-buffer mapping must exist
// already. A failure can leave the miniport's mode set.
BOOL bSetModeHardware(PDEV* ppdev, BOOL bEnable) {
    SHAREDBLOCK* pShared = ppdev->pShared;
    // Stays 0 until the shadow has been programmed and given a first value further down.
    pShared->bShadowStatus = 0;
    vWaitForIdle(ppdev);
    vDrain(ppdev);
    if (!bEnable) return bResetMode(ppdev);

    // With two views the list is fetched again, and a mode that has gone from it fails before the
    // miniport is asked to set it.
    if (ppdev->bDualView && !bModeStillListed(ppdev->hDriver, ppdev, ppdev->ulMode)) return FALSE;
    ULONG ulMode = ppdev->ulMode;
    VIDEO_MODE_INFORMATION vmi{};
    // Each request depends on the one before: the current mode and the information block are read
    // only after the set, so stride, view flags and pipe records belong to the new mode.
    if (!bMiniportRequest(ppdev, IOCTL_VIDEO_SET_CURRENT_MODE, &ulMode, 4, nullptr, 0) ||
        !bMiniportRequest(ppdev, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &vmi, sizeof vmi) ||
        !bMiniportRequest(ppdev, IOCTL_INFO_BLOCK, nullptr, 0, ppdev->ajInfo, INFO_BLOCK_SIZE))
        return FALSE;
    ppdev->ulDeviceId = ulInfo(ppdev, INFO_DEVICE_ID);
    ppdev->ulFamilyId = ulInfo(ppdev, INFO_FAMILY_ID);
    ppdev->bSecondView = ulInfo(ppdev, INFO_SECOND_VIEW) != 0;
    ppdev->bDualView = ppdev->ajInfo[INFO_DUAL_VIEW] != 0;
    std::memcpy(ppdev->ajIga1, ppdev->ajInfo + INFO_IGA1, PIPE_RECORD_SIZE);
    std::memcpy(ppdev->ajIga2, ppdev->ajInfo + INFO_IGA2, PIPE_RECORD_SIZE);
    ppdev->bSoftwareTextClip = bQuerySoftwareTextClip(ppdev);

    ULONG s = vmi.ScreenStride;
    if (ppdev->bTrueColor) {
        // Rounds up to 128 bytes, the unit of the tile registers below, so no part of the stride
        // is lost there. At 800 pixels and 16 bpp, 1600 becomes 1664.
        s = (s + 127) & ~127u;
    } else {
        if (ppdev->flModeAttributes & MODE_LINEAR_64) s = (s + 63) & ~63u;
        s = (s + 31) & ~31u;
    }
    if (s == 0 || s > 0x3FFF) return FALSE;  // the stride registers hold 14 bits
    ppdev->lDelta = static_cast<LONG>(s);
    // Replaces every attribute bit, MODE_GAMMA included; if the miniport reports it clear, the
    // next gamma ramp sends the enable request again.
    ppdev->flModeAttributes = vmi.DriverSpecificAttributeFlags;
    ppdev->xPointer = ppdev->yPointer = ppdev->xPan = ppdev->yPan = 0;

    ULONG cjLine = ppdev->ulBitCount * ppdev->cxScreen / 8;
    // For example, 800x600 at 16 bpp sets this, because 600 has the 0x10 bit; 1024x768 doesn't,
    // since neither 2048 bytes nor 768 lines has its tested bit.
    ppdev->bTiledPad = ppdev->cxScreen > 720 && ppdev->bTrueColor && ((cjLine & 0x80) || (ppdev->cyScreen & 0x10));
    ppdev->cyScreenAligned = (ppdev->cyScreen + 15) & ~15u;
    ppdev->cxMemory = s / ppdev->cjPelSize;
    ppdev->cyMemory = ppdev->ulHeapLimit / s;
    ULONG yEnd = ppdev->ulHeapEnd / s;
    ppdev->yHeapEnd = yEnd;
    ppdev->xHeapEnd = (ppdev->ulHeapEnd % s) / ppdev->cjPelSize;
    // The guarded end is kept only if the screen, rounded up to 16 lines, still fits below it;
    // otherwise the guard is given up and the unguarded limit stands.
    if (yEnd >= ppdev->cyScreenAligned) {
        ppdev->cyMemory = yEnd;
        ppdev->ulHeapLimit = ppdev->ulHeapEnd;
    } else {
        ppdev->flModeAttributes &= ~MODE_HEAP_GUARD;
    }
    if (ppdev->cxMemory < ppdev->cxScreen || ppdev->cyMemory < ppdev->cyScreen) return FALSE;
    // The mode set clears whole aligned lines through the frame-buffer mapping.
    if (static_cast<ULONGLONG>(s) * ppdev->cyScreenAligned > ppdev->cjVideoMemory) return FALSE;
    if (ppdev->bTrueColor) ppdev->cyMemory &= ~15u;

    // Status shadow and the reserved area at the top of memory.
    ULONG r = ulReadReg(ppdev, REG_MEMORY_CONTROL);
    // Bit 3 stays clear while the shadow and the reserved area are programmed, and is set again
    // once both addresses are loaded.
    vWriteReg(ppdev, REG_MEMORY_CONTROL, r & 0xFFF7);
    if (ppdev->ulChipClass != CHIP_CLASS_NO_SHADOW) {
        vWriteReg(ppdev, REG_SHADOW_LIMITS, 0x78207220);
        vWriteReg(ppdev, REG_SHADOW_ADDRESS, (ppdev->ulShadowAddress & ~0x1Eu) | 1);
        // Seeded with the live status before the flag goes up, so a reader never finds a stale
        // value there.
        ppdev->pulShadowStatus[0] = ulReadReg(ppdev, REG_STATUS);
        pShared->bShadowStatus = 1;
        vWriteReg(ppdev, REG_MEMORY_CONTROL, (r & ~8u) | 2);
    }
    // The offset is given in 2 KB units: 0x7E0000 becomes 0xFC0 beneath the top bits.
    vWriteReg(ppdev, REG_RESERVED_AREA, (ppdev->ulReservedOffset >> 11) | 0xE0000000);
    vWriteReg(ppdev, REG_MEMORY_CONTROL, ulReadReg(ppdev, REG_MEMORY_CONTROL) | 0xC);
    vWriteReg(ppdev, REG_48C24, 0x1F05);

    ULONG M = ppdev->cjVideoMemory;
    // Bit 5 of this VGA register blanks the screen while timing and addresses change; it is
    // cleared again after the tiling is set.
    vWriteSeq(ppdev, 0x01, static_cast<BYTE>(jReadSeq(ppdev, 0x01) | 0x20));
    vModifyCrtc(ppdev, 0x67, 0x08, 0);
    vOnIga2(ppdev, 0x67, 0x08, 0);
    BYTE jCA = static_cast<BYTE>(jReadCrtc(ppdev, 0xCA) & 0xCF);
    if (M >= (8u << 20)) {
        if (ppdev->bDualView) jCA = static_cast<BYTE>((jCA & 0x4C) | 0xA0);
        else if (M > (8u << 20)) jCA = static_cast<BYTE>((jCA & 0xCF) | 0x03);
    }
    vWriteCrtc(ppdev, 0xCA, jCA);

    vFifoReserve(ppdev, 12);
    vEngineRegister(ppdev, 0xB0, 0);
    vEngineRegister(ppdev, 0xB1, 0);
    if (ppdev->bDualView) {
        vLoadSecondViewBase(ppdev);
    } else {
        vEngineRegister(ppdev, 0xAC, 0);
        vEngineRegister(ppdev, 0xAD, 0);
    }
    // The low half holds the stride, the high half twice the stride, and the top bits the depth. A
    // stride of 2048 at 16 bpp gives 0x90000800.
    ULONG v = ((s << 17) & 0x3FFF0000) | (s & 0x3FFF);
    if (ppdev->ulBitCount == 16) v |= 0x80000000;
    if (ppdev->ulBitCount == 32) v |= 0xC0000000;
    vFifoReserve(ppdev, 4);
    // Each of two views writes only its own pipe's stride, so the other's picture isn't disturbed;
    // a single view writes both.
    if (!ppdev->bDualView || !ppdev->bSecondView) vEngineRegister(ppdev, 0xB2, v);
    if (!ppdev->bDualView || ppdev->bSecondView) vEngineRegister(ppdev, 0xAE, v);
    if (ppdev->ulBitCount == 16) vWriteReg(ppdev, REG_ENGINE_CONTROL, ulReadReg(ppdev, REG_ENGINE_CONTROL) & ~4u);
    vWriteReg(ppdev, REG_CLIP_A, 0xFFFFFFFF);
    vWriteReg(ppdev, REG_CLIP_B, 0xFFFFFFFF);
    vWriteReg(ppdev, REG_SCREEN_DESC, 9);

    if (ppdev->ulBitCount == 15) ppdev->ulBitCount = 16;
    // Width in pixels in the low half, depth above it, layout kind in the top byte: 1024 pixels at
    // 16 bpp end up as 0x12100400.
    ULONG ulDesc = (ppdev->cxMemory & 0xFFFF) | ppdev->ulBitCount << 16;
    ppdev->ulDstDesc = (ppdev->ulDstDesc & 0xFF00FFFF) | ppdev->ulBitCount << 16;
    if (ppdev->bTrueColor) vModifyCrtc(ppdev, 0x50, 0xC1, 0);

    BYTE c = static_cast<BYTE>(jReadCrtc(ppdev, 0x78) & 0xF3);
    ppdev->lDeltaView = 8192;
    if (ppdev->ulBitCount == 8) {
        if ((ppdev->flModeAttributes & MODE_LINEAR_64) && !ppdev->bSecondView) {
            c |= 8;
        } else {
            ulDesc |= 0x10u << 24;
            c &= static_cast<BYTE>(~8);
            if (ppdev->bDualView) ppdev->flModeAttributes &= ~MODE_LINEAR_64;
        }
    } else {
        ULONG t, ulEnable;
        c &= static_cast<BYTE>(~8);
        if (ppdev->ulBitCount == 16) {
            ppdev->flModeAttributes &= ~MODE_LINEAR_64;
            ulDesc |= 0x12u << 24;
            // Puts the width in units of 64 pixels at bit 24: 2048 bytes are 1024 pixels, or 16
            // units, giving 0x10000000. The 32 bpp branch counts units of 32 pixels, also 128
            // bytes each.
            t = ((s / 2) & ~0x3Fu) << 18;
            ulEnable = 0x80000000;
        } else {
            ulDesc |= 0x13u << 24;
            t = ((s / 4) & ~0x1Fu) << 19;
            ulEnable = 0xC0000000;
        }
        if (ppdev->bSecondView) vWriteReg(ppdev, REG_TILE_1, ppdev->ulPrimaryOffset | t | ulEnable);
        else vWriteReg(ppdev, REG_TILE_0, t | ulEnable);
    }
    if (ppdev->bDualView) c &= static_cast<BYTE>(~8);
    vWriteCrtc(ppdev, 0x78, c);
    ppdev->ulScreenDesc = ulDesc;

    vModifyCrtc(ppdev, 0x31, 0, 0x01);
    vWriteSeq(ppdev, 0x01, static_cast<BYTE>(jReadSeq(ppdev, 0x01) & 0xDF));

    ppdev->ulScreenOffset = ppdev->bSecondView ? M : 0;
    vWriteReg(ppdev, REG_SCREEN_OFFSET, ppdev->ulScreenOffset);
    vWriteReg(ppdev, REG_SCREEN_DESC, ppdev->ulScreenDesc | 9);
    // Forgets the destination last loaded, as it described the old mode.
    pShared->ulLastDstDesc = pShared->ulLastDstOffset = 0;
    if (!(ppdev->bDualView && ppdev->bSecondView)) {
        ULONG ulTold = ppdev->ulScreenDesc | 9;
        bMiniportRequest(ppdev, IOCTL_SCREEN_DESC, &ulTold, 4, nullptr, 0);
    }
    // The shift from pixels to bytes: 8, 16 and 32 bpp give 0, 1 and 2.
    ppdev->cPelShift = ppdev->ulBitCount >> 4;
    std::memset(ppdev->pjScreen, 0, static_cast<size_t>(s) * ppdev->cyScreenAligned);
    vProgramOutputBuffers(ppdev);
    vDrain(ppdev);
    return TRUE;
}
