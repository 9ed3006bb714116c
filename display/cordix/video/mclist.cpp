// The decoder's command list: obtained from the queue server for its client, opened with the
// register preamble, and submitted with the time stamp that tells when its picture is done.
#include <cstring>

#include "cordix/video/mocomp.h"

// Gets a command list from the queue server, fills it and hands it back. bAllocClientList retries
// until a long enough list arrives or the time runs out, returning short ones in between.
// bGetMoCompList writes the preamble and sets the write pointer and counts; the list then leaves
// through either vSubmitMoCompList or vReleaseMoCompList. Submitting stores a time stamp per
// picture, which bMoCompPictureDone and bWaitMoCompPicture test later.
BOOL bAllocClientList(const QSINTERFACE& qsi, QS_HCLIENT hClient, ULONG cjBytes, ULONG flags, ULONG cjMin, QSALLOCLIST* pl) {
    const ULONGLONG ullStart = ullQueryTimeMs();
    for (;;) {
        QSALLOCLIST& l = *pl;
        std::memset(&l, 0, sizeof l);
        l.dwSize = sizeof l;
        l.hclient = hClient;
        l.cjBytes = cjBytes;
        l.flags = flags;
        if (qsi.pfnAllocList(&l) == QS_OK && l.pvList && l.cjBytes >= cjMin) return TRUE;
        if (l.hOutList) {
            QSALLOCLIST back{};
            back.dwSize = sizeof back;
            back.hclient = hClient;
            back.hInList = l.hOutList;
            qsi.pfnFreeList(&back);
        }
        if (ullQueryTimeMs() - ullStart >= MOCOMP_LIST_WAIT_MS) return FALSE;
        vSleepMs(1);
    }
}

BOOL bGetMoCompList(MOCOMPCONTEXT* pmc) {
    // A list still being filled is kept, with its write position.
    if (pmc->bListHeld) return TRUE;
    // A shorter list than asked for cannot hold the margin the stream counts on.
    if (!bAllocClientList(pmc->qsi, pmc->hClient, MOCOMP_LIST_BYTES, 0, MOCOMP_LIST_BYTES, &pmc->list)) {
        vDebugPrint(DL_DECISION, "bGetMoCompList: no command list");
        return FALSE;
    }
    pmc->hList = pmc->list.hOutList;
    pmc->pulList = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pmc->list.pvList));
    pmc->cjList = MOCOMP_LIST_BYTES;
    pmc->bListHeld = 1;
    // The preamble takes in the pitch and window base, so DdBeginMoCompFrame must have set them by
    // now.
    pmc->cdwPreamble = uBuildMoCompPreamble(pmc->pulList, pmc->lPitch, pmc->ulWindowBase);
    pmc->pulWrite = pmc->pulList + pmc->cdwPreamble;
    // Room for the preamble is taken off at its fixed maximum, not its actual length, and the
    // spare words stay in reserve for the end of the stream.
    pmc->cdwFree = MOCOMP_LIST_BYTES / 4 - MOCOMP_PREAMBLE_WORDS - MOCOMP_SPARE_WORDS;
    pmc->cdwUsed = pmc->cdwPreamble;
    return TRUE;
}

VOID vSubmitMoCompList(MOCOMPCONTEXT* pmc) {
    if (!pmc->bListHeld) return;
    QSALLOCLIST& l = pmc->list;
    // The structure is cleared for reuse, so the list handle has to come from hList.
    std::memset(&l, 0, sizeof l);
    l.dwSize = sizeof l;
    l.hclient = pmc->hClient;
    l.hInList = pmc->hList;
    l.cjBytes = pmc->cdwUsed * 4;
    l.flags = QSF_RETIRE;
    if (pmc->qsi.pfnSubmitList(&l) != QS_OK) vDebugPrint(DL_DECISION, "vSubmitMoCompList: list not submitted");
    const ULONG i = pmc->params.wDecodedPictureIndex;
    if (i < MOCOMP_PICTURES) {
        // If the server returned no stamp, the cleared fields give 0, which bMoCompPictureDone
        // counts as done.
        pmc->aliStamps[i] = ULONGLONG(l.ulTimeStampHigh) << 32 | l.ulTimeStampLow;
        pmc->abPending[i] = 1;
    }
    pmc->bListHeld = 0;
    pmc->pulList = pmc->pulWrite = nullptr;
    pmc->hList = 0;
    pmc->cdwFree = pmc->cdwUsed = 0;
}

BOOL bMoCompPictureDone(MOCOMPCONTEXT* pmc, ULONG i) {
    const ULONGLONG li = pmc->aliStamps[i];
    // Stamp 0 means nothing was submitted for the slot; otherwise a return of 0 from the server
    // means the stamp has passed.
    return !li || pmc->qsi.pfnTimeStampElapsed(pmc->hClient, static_cast<ULONG>(li), static_cast<ULONG>(li >> 32)) == 0;
}

BOOL bWaitMoCompPicture(MOCOMPCONTEXT* pmc, ULONG i) {
    const ULONGLONG ullStart = ullQueryTimeMs();
    while (!bMoCompPictureDone(pmc, i)) {
        // The time is checked after the picture, so a finished picture is reported even when the
        // limit is already over.
        if (ullQueryTimeMs() - ullStart >= MOCOMP_LIST_WAIT_MS) return FALSE;
        vSleepMs(1);
    }
    return TRUE;
}

VOID vReleaseMoCompList(MOCOMPCONTEXT* pmc) {
    // Safe to call with no list held, as vReleaseContext does after a failed creation.
    if (!pmc->bListHeld) return;
    QSALLOCLIST back{};
    back.dwSize = sizeof back;
    back.hclient = pmc->hClient;
    back.hInList = pmc->hList;
    back.flags = QSF_FREE_CONSUME;
    pmc->qsi.pfnFreeList(&back);
    pmc->bListHeld = 0;
    pmc->pulList = pmc->pulWrite = nullptr;
    pmc->hList = 0;
}
