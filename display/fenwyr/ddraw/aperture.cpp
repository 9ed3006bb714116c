// Aperture slots: each shows one tiled surface in linear order through a 16 MB window of the frame
// buffer. Lock slots serve applications between Lock and Unlock, copy slots the driver's own short
// processor accesses. The bookkeeping lives in the miniport's block, shared by every device.
#include "fenwyr/ddraw/ddraw.h"

namespace {
constexpr ULONG kCopyOwner = 6;

ULONG ulSlotRegister(ULONG ulSlot) { return REG_SLOT0 + 4 * ulSlot; }

// Takes slot `*pulSlot` when it is free in `flFree`, else the lowest free one; FALSE when none is.
BOOL bTakeSlot(SHAREDBLOCK* psb, ULONG* pflFree, ULONG* pulSlot, PVOID pvOwner, ULONG ulOwnerBase) {
    ULONG s = *pulSlot;
    if (!(s < 6 && !(psb->flInUse & (1u << s)) && (*pflFree & (1u << s)))) {
        ULONG flAvailable = *pflFree & ~psb->flInUse;
        if (!flAvailable) return FALSE;
        s = ulLowestSetBit(flAvailable);
        *pulSlot = s;
    }
    *pflFree &= ~(1u << s);
    psb->flInUse |= 1u << s;
    psb->apvOwner[ulOwnerBase + s] = pvOwner;
    ++psb->cInUse;
    return TRUE;
}

VOID vGiveSlot(SHAREDBLOCK* psb, ULONG* pflFree, ULONG ulSlot, ULONG ulOwnerBase) {
    if (ulSlot >= 6) return;
    *pflFree |= 1u << ulSlot;
    psb->flInUse &= ~(1u << ulSlot);
    if (psb->cInUse) --psb->cInUse;
    psb->apvOwner[ulOwnerBase + ulSlot] = nullptr;
}

BOOL bOwns(const SHAREDBLOCK* psb, ULONG ulSlot, ULONG ulOwnerBase, const SURFPRIV* psp) {
    return ulSlot < 6 && (psb->flInUse & (1u << ulSlot)) && psb->apvOwner[ulOwnerBase + ulSlot] == psp;
}
}  // namespace

ULONG ulLowestSetBit(ULONG fl) {
    for (ULONG i = 0; i < 32; ++i)
        if (fl & (1u << i)) return i;
    return 0;
}

BOOL bAcquireLockAperture(PDEV* ppdev, SURFPRIV* psp, FLATPTR* pfpAddress) {
    SHAREDBLOCK* psb = ppdev->pShared;
    if (bOwns(psb, psp->ulLockSlot, 0, psp)) {
        vWriteReg(ppdev, psp->ulLockRegister, psp->ulDescriptor);
        return TRUE;
    }
    if (!bTakeSlot(psb, &psb->flLockFree, &psp->ulLockSlot, psp, 0)) return FALSE;
    psp->ulLockRegister = ulSlotRegister(psp->ulLockSlot);
    *pfpAddress = static_cast<FLATPTR>(psp->ulLockSlot) << 24;
    vWriteReg(ppdev, psp->ulLockRegister, psp->ulDescriptor);
    return TRUE;
}

BOOL bAcquireCopyAperture(PDEV* ppdev, DD_SURFACE_GLOBAL* pgbl) {
    SURFPRIV* psp = psurfpriv(pgbl);
    if (!psp) return FALSE;
    SHAREDBLOCK* psb = ppdev->pShared;
    if (bOwns(psb, psp->ulCopySlot, kCopyOwner, psp)) return TRUE;
    if (!bTakeSlot(psb, &psb->flCopyFree, &psp->ulCopySlot, psp, kCopyOwner)) return FALSE;
    psp->ulCopyRegister = ulSlotRegister(psp->ulCopySlot);
    vWriteReg(ppdev, psp->ulCopyRegister, psp->ulDescriptor);
    return TRUE;
}

VOID vRebindCopyAperture(PDEV* ppdev, SURFPRIV* psp) {
    if (psp->ulCopySlot >= 6) return;
    psp->ulCopyRegister = ulSlotRegister(psp->ulCopySlot);
    ppdev->pShared->apvOwner[kCopyOwner + psp->ulCopySlot] = psp;
    vWriteReg(ppdev, psp->ulCopyRegister, psp->ulDescriptor);
}

VOID vReleaseLockAperture(PDEV* ppdev, SURFPRIV* psp) {
    SHAREDBLOCK* psb = ppdev->pShared;
    if (bOwns(psb, psp->ulLockSlot, 0, psp)) vGiveSlot(psb, &psb->flLockFree, psp->ulLockSlot, 0);
}

VOID vReleaseCopyAperture(PDEV* ppdev, DD_SURFACE_GLOBAL* pgbl) {
    SURFPRIV* psp = psurfpriv(pgbl);
    SHAREDBLOCK* psb = ppdev->pShared;
    if (psp && bOwns(psb, psp->ulCopySlot, kCopyOwner, psp))
        vGiveSlot(psb, &psb->flCopyFree, psp->ulCopySlot, kCopyOwner);
}

// Slot 1 shows through the window at 0x3000000, slot 2 through the one at 0x4000000.
BYTE* pjCopyWindow(PDEV* ppdev, const SURFPRIV* psp) {
    return psp->ulCopySlot == 1 ? ppdev->pjWindow3 : psp->ulCopySlot == 2 ? ppdev->pjWindow4 : ppdev->pjPrimary;
}
