// Lock and unlock of the interface surface: the information block and a fresh command list at each
// lock; at unlock one copy of the decoder's request is checked and carried out. The command list
// with its register preamble, closed by the one packet the chip needs at the end.
#include <cstring>

#include "gastrel/video/vl.h"

namespace {

constexpr ULONG kListWaitMs = 1000;  // a queue server that keeps refusing ends the wait

VLCONTEXT* pvlOf(PDEV* ppdev) { return static_cast<VLCONTEXT*>(pHILGetVideoContext(ppdev)); }

// Usable only once pjInterface is set. Without a mapped information block it is vFillInfo that
// sets it, so the lock fills first and takes this pointer afterwards.
ULONG* pulInfo(VLCONTEXT* pvl) { return reinterpret_cast<ULONG*>(pvl->pjInterface + VL_INFO_OFFSET); }

// The driver's view of a list the queue server lent the decoder's client.
ULONG* pulListView(PDEV* ppdev, ULONG hList) {
    // The handle is looked up as a run of a DMA pool, and the view is the pool's linear base plus
    // the run's offset. A handle without a run gives null, which bVLAllocList treats as a failure.
    DMABLOCK* pRun = pRunOfHandle(ppdev, hList);
    return pRun ? reinterpret_cast<ULONG*>(pRun->pDmaPool->pvLinear + ulRunOffset(pRun)) : nullptr;
}

// Runs once per context, at the first lock. The surface's first two dwords become pointers to the
// information and request blocks; they lead into the mapped block when there is one, otherwise
// into the surface itself, which then serves as pjInterface too.
VOID vFillInfo(VLCONTEXT* pvl, FLATPTR fpSurface) {
    const ULONG ulBase = pvl->pvInfoBlockUser ? pvl->pvInfoBlockUser : static_cast<ULONG>(fpSurface);
    if (!pvl->pvInfoBlockUser) pvl->pjInterface = reinterpret_cast<BYTE*>(fpSurface);
    const ULONG aul[2] = {ulBase + VL_INFO_OFFSET, ulBase + VL_REQUEST_OFFSET};
    std::memcpy(reinterpret_cast<BYTE*>(fpSurface), aul, sizeof aul);
    // Both blocks start zeroed, so an unlock that comes before the decoder has written a request
    // finds no flags set.
    std::memset(pvl->pjInterface + VL_INFO_OFFSET, 0, VL_INFO_BYTES);
    std::memset(pvl->pjInterface + VL_REQUEST_OFFSET, 0, VL_REQUEST_BYTES);
    ULONG* pul = pulInfo(pvl);
    pul[0] = VL_INFO_BYTES;
    // Four frame stores with the non-local area give 0x0153FF01, five give 0x0156FF01.
    pul[2] = (pvl->cFrameStores < 5 ? 0x0143FF01 : 0x0146FF01) | (pvl->bNonLocal ? 0x100000 : 0);
    pul[3] = 9;
    pul[4] = pvl->ulPitchY;
    pul[5] = pvl->ulPitchC;
    pul[8] = pvl->pvFrameWindowUser;
    if (pvl->bNonLocal) pul[17] = pvl->pNonLocalTail;
    // The low 25 bits are the offset inside the 32-MB window whose base is in pul[8]: 0x2400000 is
    // stored as 0x400000. This holds because the frame stores never cross a window. The groups
    // start five slots apart, so more than five frames would overwrite the next plane's entries.
    for (ULONG i = 0; i < pvl->cFrameStores; ++i) {
        pul[27 + i] = pvl->aulLuma[i][0] & 0x1FFFFFF;
        pul[32 + i] = pvl->aulChromaU[i][0] & 0x1FFFFFF;
        pul[37 + i] = pvl->aulChromaV[i][0] & 0x1FFFFFF;
    }
    pvl->bInfoFilled = 1;
}

// The frame index goes straight into the plane arrays, so the caller must have checked it against
// cFrameStores.
VOID vShow(VLCONTEXT* pvl, const VLREQUEST& r) {
    const ULONG i = r.ulFrameWord & VLF_INDEX;
    pvl->iShowFrame = i;
    pvl->bPitchesEqual = pvl->ulPitchY == pvl->ulPitchC;
    VLPRESENT& p = pvl->rPresent;
    const ULONG aul[6] = {pvl->aulLuma[i][0], pvl->aulLuma[i][1], pvl->aulChromaU[i][0], pvl->aulChromaU[i][1], pvl->aulChromaV[i][0], pvl->aulChromaV[i][1]};
    std::memcpy(p.aulPlanes, aul, sizeof aul);
    p.ulKind = 2;
    p.ulSecond = 3;
    p.ulPitchY = pvl->ulPitchY;
    p.ulPitchC = pvl->ulPitchC;
    p.ulFrameWord = r.ulFrameWord;
    p.flDisplay = r.flDisplay;
    // The request's order: offsets 108, 112, 92, 96, 100, 104.
    const LONG al[6] = {static_cast<LONG>(r.aulGeometry[4]), static_cast<LONG>(r.aulGeometry[5]), static_cast<LONG>(r.aulGeometry[0]),
                        static_cast<LONG>(r.aulGeometry[1]), static_cast<LONG>(r.aulGeometry[2]), static_cast<LONG>(r.aulGeometry[3])};
    // State 1 is raised only for a real change of the rectangles; vVLShowField moves it on to 2
    // and back to 0 around the overlay update.
    if (std::memcmp(al, pvl->alGeometry, sizeof al)) {
        pvl->ulGeometryState = 1;
        std::memcpy(pvl->alGeometry, al, sizeof al);
    }
    vVLPresentFrame(pvl, pvl->ulWidth, pvl->ulHeight, &p);
}

// The decoder's list closed and handed to the queue server; its count is held to the room it was
// given, and a list that claims more is given back unsubmitted.
VOID vSubmit(VLCONTEXT* pvl, const VLREQUEST& r) {
    if (!pvl->bListOpen) return;
    // The check comes before the count is used in any address or size, since the count is the
    // decoder's own. The next lock opens a new list after a refusal.
    if (r.cdwWritten > pvl->cListFree) {
        vDebugPrint(DL_DECISION, "bVLUnlockMcSurface: %lu dwords do not fit the list", r.cdwWritten);
        vVLFreeCommandList(pvl);
        return;
    }
    pvl->pListWrite += r.cdwWritten * 4;
    // The closing packet goes through the driver's view, right behind the decoder's dwords. With
    // the 56-dword preamble and 100 written it lands at dword 156, and 156 * 4 + 8 = 632 bytes are
    // submitted.
    ULONG* pul = pvl->pulList + pvl->cPreamble + r.cdwWritten;
    pul[0] = 0x00000502;  // register 0x1408
    pul[1] = 0;
    QSSUBMITLIST s{};
    s.dwSize = sizeof s;
    s.hclient = ulAddress(pvl->hClient);
    s.hInList = pvl->hList;
    s.dwBytes = (pvl->cPreamble + r.cdwWritten) * 4 + 8;
    if (pvl->qsi.pfnSubmitList(&s) != QS_OK) vDebugPrint(DL_DECISION, "bVLUnlockMcSurface: list not submitted");
    pvl->bListOpen = 0;
    pvl->hList = 0;
    pvl->pulList = nullptr;
    pvl->iFrameAfterSubmit = r.iFrameAfterSubmit;
}

}  // namespace

// Writes 28 pairs of header and value and returns the dwords used, 56. The callers place
// everything else in the list behind that count, so a changed table needs no other constant
// changed here.
ULONG ulVLWriteDecoderSetup(VLCONTEXT* pvl, ULONG* pulList) {
    const ULONG W = pvl->ulWidth, H = pvl->ulHeight;
    const ULONG aul[28][2] = {
        {0x1808, 0},          {0x1800, 0x00C00200}, {0x1660, 0},          {0x15C0, 0},          {0x16CC, 0xFFFFFFFF},
        {0x147C, 0x00FF0000}, {0x1654, 639},        {0x165C, 479},        {0x1640, 0},          {0x1644, 2 * W},
        {0x1648, 0},          {0x164C, H},          {0x16C4, 0x00030D08}, {0x142C, 0x05C00000}, {0x16C8, 0x00CC0200},
        {0x1BCC, 0},          {0x1BC4, 0},          {0x1A00, 64},         {0x1A20, 0x00080008}, {0x1A08, 0x02184840},
        {0x1A34, 0x0218204A}, {0x1A30, 0x7FFFFFFF}, {0x16C0, 487},        {0x19A0, 0x10000},    {0x1984, 0x10000},
        {0x19A4, 0x10000},    {0x1988, 0x10000},    {0x1994, H << 16 | W}};
    ULONG* p = pulList;
    // The header is the register's byte offset divided by four: 0x1808 becomes 0x602.
    for (const auto& w : aul) *p++ = w[0] / 4, *p++ = w[1];
    return static_cast<ULONG>(p - pulList);
}

// Asks until a list of at least cjMin bytes is granted or the wait runs out. On FALSE no list is
// left with the caller; on TRUE the caller owns it and must submit it or give it back with
// vVLFreeList.
BOOL bVLAllocList(PDEV* ppdev, const QSINTERFACE& qsi, QSCLIENT* hClient, ULONG cjBytes, ULONG flFlags, ULONG cjMin,
                  QSALLOCLIST* pl, ULONG** ppul) {
    if (!hClient) return FALSE;
    const ULONG ulStart = ulVLMilliseconds();
    for (;;) {
        // The server answers in the same structure, dwBytes being first the size asked for and
        // then the size granted, so each try has to build the request anew.
        std::memset(pl, 0, sizeof *pl);
        pl->dwSize = sizeof *pl;
        pl->dwFlags = flFlags;
        pl->hclient = ulAddress(hClient);
        pl->dwBytes = cjBytes;
        if (qsi.pfnAllocList(pl) == QS_OK && pl->hOutList) {
            // A list that is too short goes back before the next try, otherwise every retry would
            // hold another one.
            if (pl->dwBytes >= cjMin) break;
            vVLFreeList(qsi, hClient, pl->hOutList);
        }
        if (ulVLMilliseconds() - ulStart >= kListWaitMs) return FALSE;
        vVLSleep(1, 0);
    }
    *ppul = pulListView(ppdev, pl->hOutList);
    if (!*ppul) vVLFreeList(qsi, hClient, pl->hOutList);
    return *ppul != nullptr;
}

VOID vVLFreeList(const QSINTERFACE& qsi, QSCLIENT* hClient, ULONG hList) {
    QSFREELIST back{};
    back.dwSize = sizeof back;
    back.hclient = ulAddress(hClient);
    back.hInList = hList;
    qsi.pfnFreeList(&back);
}

// Returns 1 with the preamble written, or 0 with the list fields of the context untouched. It does
// not set bListOpen itself; the lock does so from the return value.
ULONG ulVLOpenCommandList(VLCONTEXT* pvl, ULONG* pcdwFree) {
    ULONG* pul = nullptr;
    if (!bVLAllocList(pvl->ppdev, pvl->qsi, pvl->hClient, VL_LIST_BYTES, QSF_LARGEST, VL_LIST_MIN_BYTES, &pvl->qsRequest, &pul))
        return 0;
    pvl->hList = pvl->qsRequest.hOutList;
    pvl->pvList = pvl->qsRequest.pvList;
    pvl->pulList = pul;
    // The granted size must cover the preamble and VL_LIST_SPARE_DWORDS: the room below is an
    // unsigned difference and would wrap to a huge count, which vSubmit would then accept.
    // VL_LIST_MIN_BYTES has to guarantee this.
    pvl->cjList = pvl->qsRequest.dwBytes;
    pvl->cPreamble = ulVLWriteDecoderSetup(pvl, pul);
    pvl->pListWrite = pvl->pvList + pvl->cPreamble * 4;
    // The room behind the preamble keeps the closing packet and the chip's spare inside the list.
    pvl->cListFree = pvl->cjList / 4 - pvl->cPreamble - VL_LIST_SPARE_DWORDS;
    *pcdwFree = pvl->cListFree;
    return 1;
}

// Does nothing without an open list, so teardown can call it in any state. hClient must still be
// registered, as the list is returned in its name.
VOID vVLFreeCommandList(VLCONTEXT* pvl) {
    if (!pvl->bListOpen) return;
    vVLFreeList(pvl->qsi, pvl->hClient, pvl->hList);
    pvl->bListOpen = 0;
    pvl->hList = 0;
    pvl->pulList = nullptr;
    pvl->cListFree = 0;
}

BOOL bVLLockMcSurface(PDEV* ppdev, FLATPTR fpSurface) {
    VLCONTEXT* pvl = pvlOf(ppdev);
    if (!pvl || !fpSurface) return TRUE;
    if (!pvl->bInfoFilled) vFillInfo(pvl, fpSurface);
    ULONG* pul = pulInfo(pvl);
    if (pvl->bNonLocal) pul[18] = pvl->apNonLocalBlocks[pvl->iNonLocalBlock & 1];
    // A list that the last unlock did not submit is still open and is offered again, with its
    // write address and room unchanged.
    if (!pvl->bListOpen) {
        ULONG cdwFree = 0;
        pvl->bListOpen = ulVLOpenCommandList(pvl, &cdwFree);
    }
    // Zero address and zero room tell the decoder that there is no list this time; the lock itself
    // still succeeds.
    pul[6] = pvl->bListOpen ? pvl->pListWrite : 0;
    pul[7] = pvl->bListOpen ? pvl->cListFree : 0;
    return TRUE;
}

BOOL bVLUnlockMcSurface(PDEV* ppdev, FLATPTR) {
    VLCONTEXT* pvl = pvlOf(ppdev);
    // Before the first lock the decoder has been given no request block.
    if (!pvl || !pvl->bInfoFilled) return TRUE;
    // The decoder may change its block at any time: one copy is read and checked.
    VLREQUEST r;
    std::memcpy(&r, pvl->pjInterface + VL_REQUEST_OFFSET, sizeof r);
    const ULONG fl = r.flRequest;
    const BOOL bKnown = (r.ulFrameWord & VLF_INDEX) < pvl->cFrameStores;
    if ((fl & VLR_SHOW) && !bKnown) vDebugPrint(DL_DECISION, "bVLUnlockMcSurface: no frame store %lu", r.ulFrameWord & VLF_INDEX);
    const BOOL bShow = (fl & VLR_SHOW) && bKnown;
    // The show waits for the submission only when the request names the same frame for both.
    // Showing frame 2 with iFrameAfterSubmit 2 submits first; with iFrameAfterSubmit 1 the frame
    // is shown first.
    const BOOL bAfterSubmit = bShow && (fl & VLR_SUBMIT) && r.iFrameAfterSubmit == (r.ulFrameWord & VLF_INDEX);
    if (bShow && !bAfterSubmit) vShow(pvl, r);
    if (fl & VLR_PALETTE) vVLLoadSubPicPalette(pvl, r.aulPalette);
    if (fl & VLR_SUBPIC_RECT) {
        vVLSetSubPicRect(pvl, r.ulSubPicAddress, r.ulSubPicX, r.ulSubPicY);
        vVLSetSubPicDisplay(pvl, pvl->ulSubPicEnable);
    }
    if (fl & VLR_SUBPIC_DISPLAY) {
        pvl->ulSubPicEnable = r.ulSubPicEnable;
        vVLSetSubPicDisplay(pvl, pvl->ulSubPicEnable);
    }
    // Only a change of state acts: switching off takes effect here, switching on merely leaves
    // bSubPicOnPending set.
    if (fl & VLR_SUBPIC_ON) {
        if (!r.ulSubPicOn && pvl->bSubPicOn) vVLSubPicOff(pvl);
        else if (r.ulSubPicOn && !pvl->bSubPicOn) pvl->bSubPicOnPending = 1;
        pvl->bSubPicOn = r.ulSubPicOn != 0;
    }
    // With both flags the blocks are taken and run before the list is submitted; VLR_BLOCKS_TAKE
    // without VLR_BLOCKS_BOTH is left until after the submission.
    if (pvl->bNonLocal) {
        if ((fl & VLR_BLOCKS_BOTH) && (fl & VLR_BLOCKS_TAKE)) vVLTakeClientBlocks(pvl, r);
        if ((fl & VLR_BLOCKS_BOTH) || (fl & VLR_BLOCKS_PASS)) vVLRunBlockPass(pvl);
    }
    if ((fl & VLR_SUBMIT) && pvl->hClient) vSubmit(pvl, r);
    if ((fl & VLR_BLOCKS_TAKE) && !(fl & VLR_BLOCKS_BOTH) && pvl->bNonLocal) vVLTakeClientBlocks(pvl, r);
    if (bAfterSubmit) vShow(pvl, r);
    pvl->ulLastFrameWord = r.ulFrameWord;
    // Cleared in the shared block, not in the copy, so that a further unlock without a new request
    // does not repeat this one.
    reinterpret_cast<VLREQUEST*>(pvl->pjInterface + VL_REQUEST_OFFSET)->flRequest = 0;
    return TRUE;
}
