// The sub-picture unit's registers, the decoder's block data (taken from the non-local block buffer
// into the double-buffered local ones), the scaling state and the overlay rectangles DirectDraw
// hands the motion-compensation device.
#include <algorithm>
#include <cstring>

#include "gastrel/video/vl.h"

namespace {

constexpr ULONG kSubPicControl = 0x540, kSubPicAddress = 0x570, kSubPicX = 0x574, kSubPicY = 0x578;
constexpr ULONG kPaletteIndex = 0x57C, kPaletteData = 0x580;
constexpr ULONG kBlockBytes = 192;

// Position words keep 10 bits of position in their low half and the high half as given.
ULONG ulPositionWord(ULONG ulWord) { return (ulWord & 0x3FF) << 16 | (ulWord & 0xFFFF0000) >> 16; }

}  // namespace

VOID vVLLoadSubPicPalette(VLCONTEXT* pvl, const ULONG* pulEntries) {
    for (ULONG i = 0; i < 16; ++i) {
        const ULONG ul = pulEntries[i];
        vVLWriteReg(pvl, kPaletteIndex, i);
        vVLWriteReg(pvl, kPaletteData, (ul & 0xFF0000) | (ul & 0xFF) << 8 | (ul >> 8 & 0xFF));
    }
}

VOID vVLSetSubPicRect(VLCONTEXT* pvl, ULONG ulAddress, ULONG ulX, ULONG ulY) {
    pvl->ulSubPicX = ulX;
    pvl->ulSubPicY = ulY;
    vVLWriteReg(pvl, kSubPicAddress, ulAddress);
    vVLWriteReg(pvl, kSubPicX, ulPositionWord(ulX));
    vVLWriteReg(pvl, kSubPicY, ulPositionWord(ulY));
}

VOID vVLSetSubPicDisplay(VLCONTEXT* pvl, ULONG ulWord) {
    const ULONG ul = ulVLReg(pvl, kSubPicControl);
    vVLWriteReg(pvl, kSubPicControl, ulWord ? ul | 2 : ul & ~2u);
}

VOID vVLSubPicOff(VLCONTEXT* pvl) { vVLWriteReg(pvl, kSubPicControl, ulVLReg(pvl, kSubPicControl) & ~1u); }

VOID vVLUpdateSubPic(VLCONTEXT* pvl, ULONG ulKind, ULONG ulFrameWord) {
    if (ulKind != 2) return;
    if (pvl->bSubPicOnPending) {
        vVLWriteReg(pvl, kSubPicControl, ulVLReg(pvl, kSubPicControl) | 1);
        pvl->bSubPicOnPending = 0;
    }
    if (!(ulVLReg(pvl, kSubPicControl) & 1)) return;
    // A field shows every other line of the sub-picture: its vertical position halves.
    const BOOL bField = (ulFrameWord & VLF_FIELDS) != 0;
    vVLWriteReg(pvl, kSubPicX, ulPositionWord(pvl->ulSubPicX));
    vVLWriteReg(pvl, kSubPicY, bField ? (pvl->ulSubPicY & 0x3FF) << 15 | (pvl->ulSubPicY & 0xFFFF0000) >> 16 : ulPositionWord(pvl->ulSubPicY));
    const ULONG ul = ulVLReg(pvl, kSubPicControl);
    vVLWriteReg(pvl, kSubPicControl, bField ? ul | 0x100 : ul & ~0x100u);
}

VOID vVLTakeClientBlocks(VLCONTEXT* pvl, const VLREQUEST& r) {
    if (!pvl->bNonLocal) return;
    const ULONG fl = r.ajBlockData[0];
    BYTE* pjLocal = pvl->apLocalBlocks[pvl->iLocalBlock & 1];
    if (fl & 0x1) std::memset(pjLocal, 0xFF, VL_MASK_DWORDS * 4);
    if (fl & 0x4) {
        // The mask from the request's two words: one dword pattern over the whole mask.
        ULONG aul[2];
        std::memcpy(aul, r.ajBlockData + 8, sizeof aul);
        auto* pul = reinterpret_cast<ULONG*>(pjLocal);
        for (ULONG i = 0; i < VL_MASK_DWORDS; ++i) pul[i] = aul[i & 1];
    }
    if (fl & 0x2) {
        ULONG cBlocks;
        std::memcpy(&cBlocks, r.ajBlockData + 4, sizeof cBlocks);
        // The count comes from the decoder: no more than one block buffer is copied.
        const ULONG cj = static_cast<ULONG>(std::min<ULONGLONG>(ULONGLONG{cBlocks} * kBlockBytes, VL_NONLOCAL_BLOCK_BYTES));
        const BYTE* pjFrom = pvl->pjNonLocal + (pvl->iNonLocalBlock & 1) * VL_NONLOCAL_BLOCK_BYTES;
        std::memcpy(pvl->apLocalBlocksHi[pvl->iLocalBlock & 1], pjFrom, std::min<ULONG>(cj, VL_LOCAL_BLOCK_BYTES - VL_LOCAL_BLOCK_HI));
    }
    pvl->flBlockData = fl;
}

VOID vVLRunBlockPass(VLCONTEXT* pvl) {
    // The buffers the decoder filled are the chip's now; the decoder fills the others next.
    pvl->iLocalBlock ^= 1;
    pvl->iNonLocalBlock ^= 1;
    pvl->flBlockData = 0;
}

VOID vVLInitScaling(VLCONTEXT* pvl) {
    pvl->aulScale[0] = pvl->aulScale[1] = 0x10000;
    std::memset(pvl->aulScaleState, 0, sizeof pvl->aulScaleState);
    pvl->ulScaleWord = 64;
}

VOID vVLSetOverlayRects(const RECTL* prclDest, const RECTL* prclSrc, ULONG ul1, ULONG ul2, ULONG ul3) {
    VLOVERLAYRECTS& o = gVLOverlayRects;
    o.rclDest = *prclDest;
    o.rclSrc = *prclSrc;
    o.aulWords[0] = ul1, o.aulWords[1] = ul2, o.aulWords[2] = ul3;
    // The motion-compensation device takes them when it starts.
    o.bPending = 1;
}

VOID vVLAdjustOverlayUpdate(DD_UPDATEOVERLAYDATA* lpData) {
    VLCONTEXT* pvl = static_cast<VLCONTEXT*>(pHILGetVideoContext(ppdevOf(lpData->lpDD)));
    if (!pvl) return;
    pvl->bRectsChanged = 1;
    pvl->fieldRec.bFirstPresent = 1;
    // The source cannot reach past the decoded picture.
    RECTL& r = lpData->rSrc;
    r.right = std::min<LONG>(r.right, static_cast<LONG>(pvl->ulWidth));
    r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(pvl->ulHeight));
}
