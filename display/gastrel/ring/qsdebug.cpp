// The queue server's time-stamp queries and its debug switch: submission suspended or synchronous,
// and the timing of one client's submissions.
#include "gastrel/ring/qs.h"

// Answers whether a time stamp has been reached and switches the debug modes. The queries turn a
// client handle into its device, check that the device can answer and leave the comparison to
// bQSTimeStampReached. Suspension and synchronous submission are flags of the device and so affect
// all its clients, while timing belongs to the one client named.
#define QS_LEVEL DL_DECISION

namespace {
// Of a client handle: its device, or NULL for a handle that cannot be used.
PDEV* ppdevOfClient(QSCLIENT* pClient) { return pClient ? pClient->ppdev : nullptr; }
}  // namespace

ULONG uQSTimeStampElapsed(QSCLIENT* pClient, ULONG ulLow, ULONG ulHigh) {
    PDEV* ppdev = ppdevOfClient(pClient);
    if (!ppdev) {
        if (!pClient) vDebugPrint(QS_LEVEL, "uQSTimeStampElapsed - bad client handle");
        return QSERR_BAD_CLIENT;
    }
    if (!(ppdev->flStatus & STAT_ENABLED)) return QSERR_NOT_RUNNING;
    // While submission is suspended each stamp counts as reached, so a caller polling for one does
    // not wait forever.
    if (ppdev->flQS & QS_SUSPENDED) return QS_OK;
    return bQSTimeStampReached(ppdev->pHw, 0, ulLow, ulHigh) ? QS_OK : QSERR_NOT_REACHED;
}

ULONG uQSTimeStampRetired(QSCLIENT* pClient, ULONG fl, ULONG ulLow, ULONG ulHigh) {
    PDEV* ppdev = ppdevOfClient(pClient);
    if (!ppdev) return QSERR_BAD_CLIENT;
    if (ppdev->flQSCaps & QSCAPS_MERGED_STAMPS) return QSERR_UNSUPPORTED;
    if ((fl & QSF_SECONDARY) && !bSecondaryPresent(ppdev)) return QSERR_NO_SECONDARY;
    if (!(ppdev->flStatus & STAT_ENABLED)) return QSERR_NOT_RUNNING;
    // The primary ring is the default: 0 becomes QSF_PRIMARY, QSF_SECONDARY alone stays as it is,
    // and both together ask both rings.
    if ((fl & (QSF_PRIMARY | QSF_SECONDARY)) != QSF_SECONDARY) fl |= QSF_PRIMARY;
    if (ppdev->flQS & QS_SUSPENDED) return QS_OK;
    BOOL bReached = TRUE;
    if (fl & QSF_SECONDARY) bReached = bQSTimeStampReached(ppdev->pHwSecondary, fl, ulLow, ulHigh);
    // With both rings asked, the stamp must be reached on each; the primary is queried even if the
    // secondary has already said no.
    if (fl & QSF_PRIMARY) bReached = bQSTimeStampReached(ppdev->pHw, fl, ulLow, ulHigh) && bReached;
    return bReached ? QS_OK : QSERR_NOT_REACHED;
}

// The consume and retire queries give the same answer.
ULONG uQSTimeStampConsumed(QSCLIENT* pClient, ULONG fl, ULONG ulLow, ULONG ulHigh) {
    return uQSTimeStampRetired(pClient, fl, ulLow, ulHigh);
}

ULONG uQSDebug(PVOID pvBlock) {
    auto* pDebug = static_cast<QSDEBUG*>(pvBlock);
    if (!pDebug || pDebug->dwSize != sizeof(QSDEBUG) || !pDebug->hclient) return QSERR_BAD_PARAMETERS;
    auto* pClient = reinterpret_cast<QSCLIENT*>(static_cast<ULONG_PTR>(pDebug->hclient));
    PDEV* ppdev = pClient->ppdev;
    if (!ppdev) return QSERR_BAD_CLIENT;
    if (ppdev->flQSCaps & QSCAPS_NO_DEBUG) return QSERR_UNSUPPORTED;
    // In each pair of switches the first wins if both are set, and with neither set the state
    // stays as it was.
    if (pDebug->dwFlags & QSD_RESUME)
        ppdev->flQS &= ~QS_SUSPENDED;
    else if (pDebug->dwFlags & QSD_SUSPEND)
        ppdev->flQS |= QS_SUSPENDED;
    if (pDebug->dwFlags & QSD_ASYNCHRONOUS)
        ppdev->flQS &= ~QS_SYNCHRONOUS;
    else if (pDebug->dwFlags & QSD_SYNCHRONOUS)
        ppdev->flQS |= QS_SYNCHRONOUS;
    if (pDebug->dwFlags & QSD_TIMING_ON) {
        // Switching timing on again while it runs keeps the ticks gathered so far; only a fresh
        // start clears them.
        if (!(pClient->flClient & QSC_TIMING)) {
            pClient->flClient |= QSC_TIMING;
            pClient->liDebugTicks = 0;
        }
    } else if (pDebug->dwFlags & QSD_TIMING_OFF) {
        // The total is handed back only here, split into halves: 0x100000005 ticks give low 5 and
        // high 1.
        pClient->flClient &= ~QSC_TIMING;
        pDebug->liTicksLow = static_cast<ULONG>(pClient->liDebugTicks);
        pDebug->liTicksHigh = static_cast<ULONG>(pClient->liDebugTicks >> 32);
    }
    return QS_OK;
}
