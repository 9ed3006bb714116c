// DirectDraw's video-port extensions: the capabilities and connections of the two ports, the
// callbacks with their checking wrappers, the kernel callbacks, the miniport's notifications, and
// what the overlay asks of the ports during autoflip.
#include <cstring>

#include "nt/status.h"
#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"
#include "sharedcore/palette.h"
#include "sharedcore/vport.h"
#include "dx/ddguids.h"

namespace {

constexpr ULONG kNotify = 0x23212C, kHardwareThere = 0x4B454CF2, kPortState = 0x4B454CF0;

// One way of wiring a port. ulBit is matched against the device's flConnections. The 16-bit
// connections belong to port 0, and DDrawVPCanCreateVideoPort grants them only while port 1 is not
// created.
struct Connection {
    ULONG ulBit;
    GUID guid;
    DWORD dwPortWidth;
    BOOL bPortZeroOnly;
};
const Connection kConnections[] = {
    {0x01, GUID_VPConnection8A, 8, FALSE},
    {0x02, GUID_VPConnection656, 8, FALSE},
    {0x04, GUID_VPConnection8B, 8, FALSE},
    {0x08, GUID_VPConnection16A, 16, TRUE},
    {0x10, GUID_VPConnection16B, 16, TRUE},
};

const DWORD kYUY2 = dwVPFourCC('Y', 'U', 'Y', '2'), kUYVY = dwVPFourCC('U', 'Y', 'V', 'Y'), kVBID = dwVPFourCC('V', 'B', 'I', 'D');

ULONG ulAddress(const volatile void* pv) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pv)); }

DDPIXELFORMAT pfOf(const VPORTDEVICE* pvp, DWORD dwFourCC) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_FOURCC;
    pf.dwFourCC = dwFourCC;
    // VBI data is described here as 8 bits per sample. For picture formats the device fills in the
    // rest, so dwFlags and dwFourCC are set before it is asked.
    if (dwFourCC == kVBID) pf.dwYUVBitCount = 8;
    else pvp->pOps->vFillFourCC(&pf);
    return pf;
}

// The miniport's notification: {function, data size, data, result size, result}.
BOOL bNotify(DHPDEV dhpdev, ULONG ulFunction, PVOID pvData, ULONG cjData, PVOID pvResult, ULONG cjResult) {
    // The block carries the addresses of the caller's buffers, not their contents, so both buffers
    // must stay alive until the request returns. The same five words serve as input and output.
    ULONG aul[5] = {ulFunction, cjData, ulAddress(pvData), cjResult, ulAddress(pvResult)};
    return bMiniportRequest(hDriverOf(dhpdev), kNotify, aul, sizeof aul, aul, sizeof aul);
}

// The port's state as the miniport is told it when the port starts or stops.
VOID vTellPortState(VCHANNEL* pch) {
    // Translates the channel's status bits into the ones the miniport expects, so it must run
    // after the status has changed.
    const ULONG s = pch->flStatus;
    ULONG fl = (s & VCS_ACTIVE) ? 1 : 0;
    if (s & 0x20000) fl |= 0x10;
    if (s & 0x40000) fl |= 0x20;
    if (s & 0x10000) fl |= 0x40;
    // Autoflip replaces the two bits of 0x600000, which are passed through unchanged otherwise.
    fl |= (s & VCS_AUTOFLIP) ? 0x100000 : (s & 0x600000);
    // One of three exclusive values, the lowest source bit winning: 0x200 and 0x400 together,
    // without 0x100, give 0x2000.
    fl |= (s & 0x100) ? 0x1000 : (s & 0x200) ? 0x2000 : (s & 0x400) ? 0x4000 : 0;
    ULONG aulState[8] = {0, pch->pDevice->caps.dwVideoPortID, fl, pch->cVideoInUse, pch->cVBIInUse, 0, 0, pch->ulInUse};
    // The answer is not looked at: a refused notification does not make the start or stop fail.
    bNotify(pch->pDevice->dhpdev, kPortState, aulState, sizeof aulState, nullptr, 0);
}

// The checking every callback makes: a request and a device, and a port that exists.
template <typename T>
VCHANNEL* pchOf(T* lpData, PDD_VIDEOPORT_LOCAL lpPort, PCSTR pszName) {
    // Without a request there is nowhere to store a result. On the other failures below ddRVal is
    // set before null is returned, so a caller has nothing left to do but return
    // DDHAL_DRIVER_HANDLED.
    if (!lpData) {
        CDX_ASSERT(FALSE, "VideoPort API has a NULL pointer");
        return nullptr;
    }
    DHPDEV dhpdev = lpData->lpDD && lpData->lpDD->lpGbl ? reinterpret_cast<DHPDEV>(lpData->lpDD->lpGbl->dhpdev) : nullptr;
    VPORTDEVICE* pvp = dhpdev ? pvpOfDevice(dhpdev) : nullptr;
    if (!pvp) {
        CDX_ASSERT(FALSE, "VideoPort API ppdev has a NULL pointer");
        lpData->ddRVal = DDERR_INVALIDOBJECT;
        return nullptr;
    }
    vDebugPrint(DL_ENTRY, "%s", pszName);
    // No port means port 0. Callbacks whose request names no port rely on this to reach the device
    // through pch->pDevice.
    const DWORD dwPort = lpPort ? lpPort->ddvpDesc.dwVideoPortID : 0;
    // The identifier comes from the request and indexes the two-element aChannel, so it is bounded
    // first.
    if (dwPort >= 2) {
        lpData->ddRVal = E_INVALIDARG;
        return nullptr;
    }
    return &pvp->aChannel[dwPort];
}

BOOL bActive(VCHANNEL* pch) { return (pch->flStatus & VCS_ACTIVE) != 0; }

// The status questions answer only while the port captures.
template <typename T>
BOOL bRefusedInactive(VCHANNEL* pch, T* lpData, PCSTR pszWhy) {
    // TRUE means refused, with ddRVal already set; the caller just returns.
    if (bActive(pch)) return FALSE;
    vDebugPrint(DL_DECISION, "%s", pszWhy);
    lpData->ddRVal = DDERR_VIDEONOTACTIVE;
    return TRUE;
}

// Elapsed microseconds by the performance counter.
LONGLONG llNow() {
    LONGLONG ll = 0;
    EngQueryPerformanceCounter(&ll);
    return ll;
}
LONGLONG llMicroseconds(LONGLONG llFrom) {
    LONGLONG llFrequency = 0;
    EngQueryPerformanceFrequency(&llFrequency);
    // Multiplying first keeps short spans: 50 ticks at 10 MHz give 5, where dividing first would
    // give 0. A zero frequency yields 0 instead of a division fault.
    return llFrequency ? (llNow() - llFrom) * 1000000 / llFrequency : 0;
}

DWORD APIENTRY DDrawVPCanCreateVideoPort(PDD_CANCREATEVPORTDATA lpData) {
    if (!lpData) return DDHAL_DRIVER_HANDLED;
    // The port does not exist yet, so pchOf gets none and returns port 0, used here just to find
    // the device. The wanted port number comes from the descriptor and is checked separately
    // below.
    VCHANNEL* pch = pchOf(lpData, nullptr, "DDrawVPCanCreateVideoPort");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    const DDVIDEOPORTDESC* pDesc = lpData->lpDDVideoPortDesc;
    // Refusal is the default; ddRVal becomes DD_OK only after the connection and the sizes have
    // passed.
    lpData->ddRVal = E_INVALIDARG;
    if (!pDesc) {
        vDebugPrint(DL_DECISION, "DDVPCanCreateVideoPort() has no VideoPortDesc");
        return DDHAL_DRIVER_HANDLED;
    }
    VPORTDEVICE* pvp = pch->pDevice;
    const DWORD dwPort = pDesc->dwVideoPortID;
    BOOL bKnown = FALSE, bOk = FALSE;
    if (dwPort < 2) {
        for (const Connection& c : kConnections) {
            // bKnown is kept apart from bOk so that the trace can tell an unknown GUID from a
            // known connection that this device or port cannot offer.
            if (std::memcmp(&c.guid, &pDesc->VideoPortType.guidTypeID, sizeof(GUID))) continue;
            bKnown = TRUE;
            bOk = (pvp->flConnections & c.ulBit) &&
                  (!c.bPortZeroOnly || (dwPort == 0 && !(pvp->aChannel[1].flStatus & VCS_CREATED)));
        }
        if (!bKnown) vDebugPrint(DL_DECISION, "DDVPCanCreateVideoPort() unkown connection GUID");
        // Field width, field height and VBI width are held against the limits that
        // bVPInitializeDevice put into caps, 4096 for each. Equal to the limit is still accepted.
        bOk = bOk && pDesc->dwFieldWidth <= pvp->caps.dwMaxWidth && pDesc->dwFieldHeight <= pvp->caps.dwMaxHeight &&
              pDesc->dwVBIWidth <= pvp->caps.dwMaxVBIWidth;
    }
    if (bOk) {
        if (!pvp->ulInUse) pvp->ulInUse = VP_IN_USE;
        lpData->ddRVal = DD_OK;
    } else {
        vDebugPrint(DL_DECISION, "DDVPCanCreateVideoPort() fails on VideoPort = %lu", dwPort);
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPCreateVideoPort(PDD_CREATEVPORTDATA lpData) {
    if (VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPCreateVideoPort")) {
        VPORTDEVICE* pvp = pch->pDevice;
        // The channel is initialised anew from its own index and frame base, so nothing from an
        // earlier use should be expected to survive. The status is assigned afterwards and leaves
        // VCS_CREATED as the sole bit, which DDrawVPUpdateVideoPort demands before a start.
        vInitChannel(pch, pch->iChannel, pvp, pch->ulFrameBase);
        pch->flStatus = VCS_CREATED;
        lpData->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPDestroyVideoPort(PDD_DESTROYVPORTDATA lpData) {
    if (VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPDestroyVideoPort")) {
        // A capturing port is stopped before its bandwidth is released and its status cleared. The
        // release runs for an idle port as well. Clearing the status also drops VCS_CREATED, so a
        // later start is refused until the port is created again.
        if (bActive(pch)) {
            vStopChannel(pch);
            vStopCapture(pch);
        }
        vReleaseCaptureBandwidth(pch);
        pch->flStatus = 0;
        pch->pDevice->ulInUse = 0;
        lpData->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPFlipVideoPort(PDD_FLIPVPORTDATA lpData) {
    VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPFlipVideoPort");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    if (!bActive(pch)) {
        lpData->ddRVal = DDERR_VIDEONOTACTIVE;
        return DDHAL_DRIVER_HANDLED;
    }
    lpData->ddRVal = DD_OK;
    // Under autoflip the buffers change without this call, so the request succeeds and does
    // nothing.
    if (pch->flStatus & VCS_AUTOFLIP) return DDHAL_DRIVER_HANDLED;
    // The pointers are tested left to right before fpVidMem is read. The DD_OK set above is
    // replaced if a surface is missing or bFlipCaptureSurface turns the pair down.
    if (!lpData->lpSurfCurr || !lpData->lpSurfTarg || !lpData->lpSurfCurr->lpGbl || !lpData->lpSurfTarg->lpGbl ||
        !bFlipCaptureSurface(pch, static_cast<ULONG>(lpData->lpSurfCurr->lpGbl->fpVidMem),
                             static_cast<ULONG>(lpData->lpSurfTarg->lpGbl->fpVidMem))) {
        vDebugPrint(DL_DECISION, "DDVPFlipVideoPort() fails on VideoPort = %lu", pch->iChannel);
        lpData->ddRVal = E_INVALIDARG;
    }
    return DDHAL_DRIVER_HANDLED;
}

// Answers two questions, chosen by dwFlags: which kind of limit applies (DDVPB_TYPE) and how large
// the picture may be for an overlay (DDVPB_OVERLAY). Any other value keeps the E_INVALIDARG set at
// the start.
DWORD APIENTRY DDrawVPGetVideoPortBandwidthInfo(PDD_GETVPORTBANDWIDTHDATA lpData) {
    VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPGetVideoPortBandwidthInfo");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    LPDDVIDEOPORTBANDWIDTH pbw = lpData->lpBandwidth;
    lpData->ddRVal = E_INVALIDARG;
    if (!pbw || pbw->dwSize != sizeof(DDVIDEOPORTBANDWIDTH)) {
        vDebugPrint(DL_DECISION, "DDVPGetVideoPortBandwidthInfo() has invalid lpDDVPBandwidth size");
    } else if (lpData->dwFlags == DDVPB_TYPE) {
        pbw->dwCaps = DDVPBCAPS_SOURCE;
        lpData->ddRVal = DD_OK;
    } else if (lpData->dwFlags == DDVPB_OVERLAY) {
        // Up to eight widths, an eighth less each time, until one fits the display's bandwidth.
        const DWORD dwWidth = lpData->dwWidth & ~7u;
        ULONG cSteps = 0, hBandwidth = 0;
        // The width is first rounded down to a multiple of eight so that its eighths are exact.
        // For 720 the first try asks for 1440, the second for 1260. The loop ends at the first n
        // that fits, and cSteps stays 0 if none does.
        for (ULONG n = 8; n > 0 && !cSteps; --n)
            if (cdisplayAllocateVideoCaptureBandwidth(dwWidth / 8 * n * 2, lpData->dwHeight, &hBandwidth)) cSteps = n;
        if (cSteps) {
            vDebugPrint(DL_DECISION, "DDVPGetVideoPortBandwidthInfo(): Bandwidth limitaton OK nStep = %lu", cSteps);
            // Eighths expressed in thousandths: eight steps give 1000, the full size, and seven
            // give 875.
            const DWORD dw = cSteps * 125;
            pbw->dwOverlay = pbw->dwColorkey = pbw->dwYInterpolate = pbw->dwYInterpAndColorkey = dw;
            const DWORD dwLimit = pch->pDevice->ulPackedLimit;
            const LPDDPIXELFORMAT pf = lpData->lpddpfFormat;
            // For the packed formats interpolation has its own width limit, and it lowers only the
            // two interpolating figures. With a width of 1024, eight steps and a limit of 768, 768
            // is below 1024, so they become 768 * 1000 / 1024 = 750. A limit of zero means there
            // is none.
            if (pf && (bVPIsFourCC(*pf, kUYVY) || bVPIsFourCC(*pf, kYUY2)) && dwLimit && dwLimit < (lpData->dwWidth / 8) * cSteps &&
                lpData->dwWidth)
                pbw->dwYInterpolate = pbw->dwYInterpAndColorkey = dwLimit * 1000 / lpData->dwWidth;
            vDebugPrint(DL_DECISION, "DDVPGetVideoPortBandwidthInfo(): Y Interpolation size of %lu%%", pbw->dwYInterpolate / 10);
            lpData->ddRVal = DD_OK;
        } else {
            vDebugPrint(DL_DECISION, "DDVPGetVideoPortBandwidthInfo(): Not enough bandwidth found");
            // The sizes are zeroed here, but ddRVal still holds E_INVALIDARG, so the call is
            // reported as failed.
            pbw->dwOverlay = pbw->dwColorkey = pbw->dwYInterpolate = pbw->dwYInterpAndColorkey = 0;
        }
    }
    if (lpData->ddRVal != DD_OK)
        vDebugPrint(DL_DECISION, "DDVPGetVideoPortBandwidthInfo() fails on VideoPort = %lu", pch->iChannel);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPGetVideoPortInputFormats(PDD_GETVPORTINPUTFORMATDATA lpData) {
    VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPGetVideoPortInputFormats");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    DWORD n = 0;
    auto add = [&](DWORD dw) {
        // A null array makes this a counting call: n rises either way, so the caller can ask for
        // the number first and then supply room for that many. With both flags set that is three
        // formats, the two picture formats before the VBI one.
        if (lpData->lpddpfFormat) lpData->lpddpfFormat[n] = pfOf(pch->pDevice, dw);
        ++n;
    };
    if (lpData->dwFlags & DDVPFORMAT_VIDEO) add(kYUY2), add(kUYVY);
    if (lpData->dwFlags & DDVPFORMAT_VBI) add(kVBID);
    lpData->dwNumFormats = n;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPGetVideoPortOutputFormats(PDD_GETVPORTOUTPUTFORMATDATA lpData) {
    VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPGetVideoPortOutputFormats");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    const LPDDPIXELFORMAT pIn = lpData->lpddpfInputFormat;
    // A missing format or one that is not a FOURCC becomes 0, which matches none of the three
    // codes and is refused below.
    const DWORD dw = pIn && (pIn->dwFlags & DDPF_FOURCC) ? pIn->dwFourCC : 0;
    if (dw != kYUY2 && dw != kUYVY && dw != kVBID) {
        vDebugPrint(DL_DECISION, "DDVPGetVideoPortOutputFormats() unknown FOURCC = %lx", dw);
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return DDHAL_DRIVER_HANDLED;
    }
    // The port does no conversion between formats, so the one output format offered is the input
    // format itself.
    if (lpData->lpddpfOutputFormats) *lpData->lpddpfOutputFormats = pfOf(pch->pDevice, dw);
    lpData->dwNumFormats = 1;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPGetVideoField(PDD_GETVPORTFIELDDATA lpData) {
    VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPGetVideoField");
    if (!pch || bRefusedInactive(pch, lpData, "DDVPGetVideoField() video not active")) return DDHAL_DRIVER_HANDLED;
    lpData->bField = static_cast<BOOL>(ulCurrentField(pch));
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPGetVideoLine(PDD_GETVPORTLINEDATA lpData) {
    VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPGetVideoLine");
    if (!pch || bRefusedInactive(pch, lpData, "DDVPGetVideoLine() video not active")) return DDHAL_DRIVER_HANDLED;
    lpData->dwLine = ulCurrentLine(pch);
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPGetVideoPortConnectInfo(PDD_GETVPORTCONNECTDATA lpData) {
    if (!lpData) return DDHAL_DRIVER_HANDLED;
    PDD_VIDEOPORT_LOCAL lpNone = nullptr;
    VCHANNEL* pch = pchOf(lpData, lpNone, "DDrawVPGetVideoPortConnectInfo");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    // pchOf was given no port and looked at port 0, so the port asked about is checked here.
    if (lpData->dwPortId >= 2) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    DWORD n = 0;
    for (const Connection& c : kConnections) {
        // With the connections that bVPInitializeDevice sets, port 0 gets five entries and port 1
        // the three 8-bit ones. As with the formats, a null lpConnect just counts, and n moves on
        // only for an entry that is offered, so the output has no gaps.
        if (!(pch->pDevice->flConnections & c.ulBit) || (c.bPortZeroOnly && lpData->dwPortId != 0)) continue;
        if (lpData->lpConnect) {
            DDVIDEOPORTCONNECT& out = lpData->lpConnect[n];
            out = {};
            out.dwSize = sizeof out;
            out.dwPortWidth = c.dwPortWidth;
            out.guidTypeID = c.guid;
        }
        ++n;
    }
    lpData->dwNumEntries = n;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPGetVideoPortFlipStatus(PDD_GETVPORTFLIPSTATUSDATA lpData) {
    PDD_VIDEOPORT_LOCAL lpNone = nullptr;
    // No flip state is consulted: once the device checks pass, the answer is DD_OK.
    if (pchOf(lpData, lpNone, "DDrawVPGetVideoPortFlipStatus")) lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Polls the port until a sync edge or a line is reached, or the time limit runs out. The processor
// is kept busy for the whole wait.
DWORD APIENTRY DDrawVPWaitForVideoPortSync(PDD_WAITFORVPORTSYNCDATA lpData) {
    if (!lpData) {
        vDebugPrint(DL_DECISION, "DDVPWaitForVideoPortSync(): lpData= %lx", 0ul);
        return FALSE;
    }
    VCHANNEL* pch = pchOf(lpData, lpData->lpVideoPort, "DDrawVPWaitForVideoPortSync");
    if (!pch || bRefusedInactive(pch, lpData, "DDVPWaitForVideoPortSync() video not active")) return DDHAL_DRIVER_HANDLED;
    // Relies on the three wait flags having consecutive values, with DDVPWAIT_BEGIN lowest and
    // DDVPWAIT_LINE highest.
    if (lpData->dwFlags < DDVPWAIT_BEGIN || lpData->dwFlags > DDVPWAIT_LINE) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    const DWORD dwField = lpData->lpVideoPort ? lpData->lpVideoPort->ddvpDesc.dwMicrosecondsPerField : 0;
    // The limit is in microseconds. A given dwTimeOut is in milliseconds; otherwise about three
    // fields are allowed, rounded up past the next millisecond. For 16683 microseconds per field
    // that is 50 + 1 = 51 ms, so 51000.
    const LONGLONG llLimit = lpData->dwTimeOut ? LONGLONG{lpData->dwTimeOut} * 1000 : (LONGLONG{dwField} * 3 / 1000 + 1) * 1000;
    const LONGLONG llStart = llNow();
    // Preset for the timeout: if the loop ends without a break, this is what the caller sees.
    lpData->ddRVal = DDERR_VIDEONOTACTIVE;
    BOOL bSeen = FALSE;
    ULONG ulLine = 0, ulCounter = 0, ulFirstCounter = 0;
    vchannelGetCurrentVideoLineWithCounter(pch, &ulLine, &ulFirstCounter);
    const BOOL bPast = ulLine >= lpData->dwLine;
    while (llMicroseconds(llStart) < llLimit) {
        if (lpData->dwFlags == DDVPWAIT_LINE) {
            vchannelGetCurrentVideoLineWithCounter(pch, &ulLine, &ulCounter);
            if (ulLine >= lpData->dwLine && (!bPast || ulCounter != ulFirstCounter)) {
                lpData->ddRVal = DD_OK;
                break;
            }
            continue;
        }
        // The sync bit is clear during the vertical sync: its falling edge begins it, its rising edge ends it.
        const BOOL bSync = bPortSyncStatus(pch);
        // The level that comes before the wanted edge: set when waiting for the beginning of the
        // sync, clear when waiting for its end.
        const BOOL bWanted = lpData->dwFlags == DDVPWAIT_BEGIN ? bSync : !bSync;
        // An edge needs two polls, the earlier level seen first and its opposite afterwards. A
        // wait for the beginning that starts in the middle of a sync therefore runs on to the next
        // one instead of returning at once.
        if (bSeen && !bWanted) {
            lpData->ddRVal = DD_OK;
            break;
        }
        bSeen = bSeen || bWanted;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPGetVideoSignalStatus(PDD_GETVPORTSIGNALDATA lpData) {
    VCHANNEL* pch = pchOf(lpData, lpData ? lpData->lpVideoPort : nullptr, "DDrawVPGetVideoSignalStatus");
    if (!pch || bRefusedInactive(pch, lpData, "DDVPGetVideoSignalStatus() video not active")) return DDHAL_DRIVER_HANDLED;
    // A signal is recognised by the line counter moving. The first reading is compared with the
    // last one taken over a millisecond, many times the length of a standard video line; if they
    // are equal, the port is taken to have no signal.
    const ULONG ulFirst = ulCurrentLine(pch);
    const LONGLONG llStart = llNow();
    ULONG ulLine = ulFirst;
    while (llMicroseconds(llStart) < 1000) ulLine = ulCurrentLine(pch);
    lpData->dwStatus = ulLine == ulFirst ? DDVPSQ_NOSIGNAL : DDVPSQ_SIGNALOK;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPUpdateVideoPort(PDD_UPDATEVPORTDATA lpData) {
    // pchOf would accept a missing port as port 0, but here the port must be named, since its
    // descriptor is read during a start. Hence the separate test before it.
    if (!lpData || !lpData->lpVideoPort) {
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort() has lpVideoPort NULL pointer");
        if (lpData) lpData->ddRVal = DDERR_INVALIDOBJECT;
        return DDHAL_DRIVER_HANDLED;
    }
    VCHANNEL* pch = pchOf(lpData, lpData->lpVideoPort, "DDrawVPUpdateVideoPort");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): dwFlags = 0x%lx", lpData->dwFlags);
    // The value is compared as a whole, not bit by bit, so a combination of flags ends in the
    // default case.
    switch (lpData->dwFlags) {
    case DDRAWI_VPORTSTOP:
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): DDRAWI_VPORTSTOP");
        // The miniport is told after both stops, so that it receives the status they leave behind.
        vStopChannel(pch);
        vStopCapture(pch);
        vTellPortState(pch);
        lpData->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    // Accepted without touching the port: settings in such a request take effect at no point here.
    case DDRAWI_VPORTUPDATE:
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): DDRAWI_VPORTUPDATE");
        lpData->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    case DDRAWI_VPORTSTART: break;
    default:
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): unknown dwFlags = %lx", lpData->dwFlags);
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): DDRAWI_VPORTSTART");
    if (!lpData->lpVideoInfo) {
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort() has lpVideoInfo NULL pointer");
        lpData->ddRVal = DDERR_INVALIDOBJECT;
        return DDHAL_DRIVER_HANDLED;
    }
    DDVIDEOPORTINFO* pInfo = lpData->lpVideoInfo;
    vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): lpVideoInfo->dwVPFlags = 0x%lx", pInfo->dwVPFlags);
    vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): dwNumAutoflip = %lu", lpData->dwNumAutoflip);
    vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): dwNumVBIAutoflip = %lu", lpData->dwNumVBIAutoflip);
    if (!(pch->flStatus & VCS_CREATED)) {
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): VideoPort was not created");
        lpData->ddRVal = DDERR_INVALIDOBJECT;
        return DDHAL_DRIVER_HANDLED;
    }
    // Video or VBI alone is enough; a start with neither list would have nothing to capture into.
    if (!lpData->lplpDDSurface && !lpData->lplpDDVBISurface) {
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): no surfaces attached");
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): VideoSurface attached = 0x%lx", ulAddress(lpData->lplpDDSurface));
    vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): VBISurface attached = 0x%lx", ulAddress(lpData->lplpDDVBISurface));
    // A port once started interleaved keeps interleaving starts with the same autoflip count.
    if ((pInfo->dwVPFlags & DDVP_AUTOFLIP) && lpData->dwNumAutoflip && !lpData->dwNumVBIAutoflip) {
        // The comparison needs the count of the previous start, so it comes before cAutoflip is
        // overwritten. After an interleaved start with three buffers, a plain start with three is
        // made interleaved, while one with four is not. The flag is written into the caller's own
        // DDVIDEOPORTINFO, and the steps below read it from there.
        if (pch->bInterleaveMemory && lpData->dwNumAutoflip == pch->cAutoflip) pInfo->dwVPFlags |= DDVP_INTERLEAVE;
        pch->cAutoflip = lpData->dwNumAutoflip;
        if (pInfo->dwVPFlags & DDVP_INTERLEAVE) pch->bInterleaveMemory = TRUE;
    }
    pch->bInterleaved = (pInfo->dwVPFlags & DDVP_INTERLEAVE) != 0;
    // The count is carried over the reset by hand, because the next start compares against it.
    const ULONG cAutoflip = pch->cAutoflip;
    vResetChannel(pch);
    pch->cAutoflip = cAutoflip;
    const DDVIDEOPORTDESC* pDesc = &lpData->lpVideoPort->ddvpDesc;
    const DWORD fl = pInfo->dwVPFlags;
    BOOL bVideo = FALSE, bVBI = FALSE;
    // Without DDVP_AUTOFLIP both counts are passed as zero, whatever the request says.
    const ULONG cVideo = (fl & DDVP_AUTOFLIP) ? lpData->dwNumAutoflip : 0;
    const ULONG cVBI = (fl & DDVP_AUTOFLIP) ? lpData->dwNumVBIAutoflip : 0;
    // The order is fixed: CalculateCaptureRect decides bVideo and bVBI, and the two checks after
    // it take them as input. The first failure skips the rest.
    BOOL bOk = InspectVideoVBISurfaces(pch, lpData->lplpDDSurface, cVideo, lpData->lplpDDVBISurface, cVBI, fl) &&
               CalculateCaptureRect(pch, pInfo, pDesc, &bVideo, &bVBI) && bCheckCaptureSurfaces(pch, bVideo, bVBI) &&
               CheckCaptureVideoFormat(pch, pInfo, bVideo, bVBI);
    if (bOk) {
        // Reached only after the four checks, so the channel is halted before its rectangles,
        // buffers and control are set anew.
        vStopChannel(pch);
        SetCaptureRectangles(pch, fl, bVideo, bVBI);
        InspectExtraLinesConditions(pch, pDesc, fl);
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort(): bStreaming = %d, bVideo = %d, bVBI = %d", (fl & DDVP_AUTOFLIP) != 0,
                    bVideo, bVBI);
        bOk = SetCaptureBuffers(pch, fl, bVideo, bVBI) && bSetCaptureControl(pch, pDesc, fl, bVBI);
    }
    // Bandwidth is requested once capture has been started, so a refusal at this point has a
    // running capture to undo; the block below does that.
    if (bOk) {
        vStartCapture(pch);
        bOk = vchannelOnAllocateVideoPortBandwidth(pch);
    }
    // One way out for a failure at any stage of the start, whether in the checks, the setup or the
    // bandwidth. It leaves the channel stopped, reset and cleaned up, and the miniport is not
    // notified.
    if (!bOk) {
        vStopChannel(pch);
        vResetChannel(pch);
        vChannelCleanup(pch);
        vDebugPrint(DL_DECISION, "DDVPUpdateVideoPort() DDRAWI_VPORTSTART fails");
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // Arming comes before the notification, so the miniport is told the state of a fully started
    // port.
    vArmChannel(pch);
    vTellPortState(pch);
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPSyncSurfaceData(PDD_SYNCSURFACEDATA lpData) {
    if (!lpData) return DDHAL_DRIVER_HANDLED;
    if (!lpData->lpDD) vDebugPrint(DL_DECISION, "DDVPSyncSurfaceData() has lpDD NULL");
    if (!lpData->lpDDSurface) vDebugPrint(DL_DECISION, "DDVPSyncSurfaceData() has lpDDSurface NULL");
    DD_SURFACE_LOCAL* lcl = lpData->lpDDSurface;
    if (!lpData->lpDD || !lcl || !lcl->lpGbl) {
        lpData->ddRVal = DDERR_INVALIDOBJECT;
        return DDHAL_DRIVER_HANDLED;
    }
    PDD_VIDEOPORT_LOCAL lpNone = nullptr;
    VCHANNEL* pch = pchOf(lpData, lpNone, "DDrawVPSyncSurfaceData");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    const DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    const ULONG cjPixel = gbl->ddpfSurface.dwRGBBitCount / 8;
    lpData->dwSurfaceOffset = static_cast<DWORD>(gbl->fpVidMem);
    // The address of the first overlay pixel. With a base of 0x100000, 16 bits per pixel, left 8,
    // top 4 and a pitch of 2048, it is 0x100000 + 16 + 8192 = 0x102010. The bit count shares its
    // storage with the YUV one, so this works for FOURCC surfaces too.
    lpData->dwOverlayOffset = static_cast<DWORD>(gbl->fpVidMem + cjPixel * static_cast<ULONG>(lcl->rcOverlaySrc.left) +
                                                 static_cast<ULONG>(lcl->rcOverlaySrc.top) * static_cast<ULONG>(gbl->lPitch));
    const RECTL& r = pch->rclOnSurface;
    // Width in the high half, height in the low half: 720 by 240 gives 0x02D000F0. The request
    // names no port, so the rectangle is that of port 0.
    lpData->dwDriverReserved1 = static_cast<ULONG>(r.right - r.left) << 16 | (static_cast<ULONG>(r.bottom - r.top) & 0xFFFF);
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DDrawVPSyncVideoPortData(PDD_SYNCVIDEOPORTDATA lpData) {
    if (!lpData) return DDHAL_DRIVER_HANDLED;
    if (!lpData->lpDD) vDebugPrint(DL_DECISION, "DDVPSyncVideoPortData() has lpDD NULL");
    if (!lpData->lpVideoPort) vDebugPrint(DL_DECISION, "DDVPSyncVideoPortData() has lpVideoPort NULL");
    // As in DDrawVPUpdateVideoPort, a missing port is refused here, before pchOf would turn it
    // into port 0.
    if (!lpData->lpDD || !lpData->lpVideoPort) {
        lpData->ddRVal = DDERR_INVALIDOBJECT;
        return DDHAL_DRIVER_HANDLED;
    }
    VCHANNEL* pch = pchOf(lpData, lpData->lpVideoPort, "DDrawVPSyncVideoPortData");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    const DD_VIDEOPORT_LOCAL* vp = lpData->lpVideoPort;
    vDebugPrint(DL_DECISION, "DDVPSyncVideoPortData() lpVBISurface = 0x%lx", ulAddress(vp->lpVBISurface));
    vDebugPrint(DL_DECISION, "DDVPSyncVideoPortData() lpSurface = 0x%lx", ulAddress(vp->lpSurface));
    const DD_SURFACE_LOCAL* lcl = vp->lpSurface ? vp->lpSurface->lpLcl : nullptr;
    // The byte distance from the start of the surface to the capture origin: whole lines by pitch,
    // then pixels by their size. It is 0 while no surface is attached.
    lpData->dwOriginOffset =
        lcl && lcl->lpGbl ? static_cast<DWORD>(lcl->lpGbl->lPitch) * vp->ddvpInfo.dwOriginY +
                                lcl->lpGbl->ddpfSurface.dwRGBBitCount / 8 * vp->ddvpInfo.dwOriginX
                          : 0;
    const RECTL& r = pch->rclOnSurface;
    // Packed as in DDrawVPSyncSurfaceData, but from the port that the request names.
    lpData->dwDriverReserved1 = static_cast<ULONG>(r.right - r.left) << 16 | (static_cast<ULONG>(r.bottom - r.top) & 0xFFFF);
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

}  // namespace

BOOL bVPInitializeDevice(VPORTDEVICE* pvp, PVOID pvDevice, DHPDEV dhpdev, const VPDEVICEOPS* pOps, ULONG ulFrameBase) {
    ULONG ulThere = 0;
    // ulThere serves as both data and result. If the miniport refuses or leaves it zero, *pvp is
    // not touched.
    if (!bNotify(dhpdev, kHardwareThere, &ulThere, sizeof ulThere, &ulThere, sizeof ulThere) || !ulThere) return FALSE;
    *pvp = {};
    pvp->pvDevice = pvDevice;
    pvp->dhpdev = dhpdev;
    pvp->pOps = pOps;
    DDVIDEOPORTCAPS& c = pvp->caps;
    c.dwSize = sizeof c;
    c.dwFlags = 0xFF;
    c.dwMaxWidth = c.dwMaxVBIWidth = c.dwMaxHeight = 4096;
    c.dwCaps = 0x3BCF;
    c.dwFX = 0xF03DF;
    c.dwNumAutoFlipSurfaces = 4;
    c.dwAlignVideoPortBoundary = 2;
    c.dwAlignVideoPortPrescaleWidth = 2;
    c.dwAlignVideoPortCropBoundary = 1;
    c.dwAlignVideoPortCropWidth = 2;
    c.dwNumVBIAutoFlipSurfaces = 4;
    c.dwNumPreferredAutoflip = 2;
    c.wNumFilterTapsX = c.wNumFilterTapsY = 6;
    pvp->kernelCaps = {sizeof(DDKERNELCAPS), 0x17F, 0x0D};
    // One bit for each of the five rows of kConnections: 0x01, 0x02, 0x04, 0x08 and 0x10 add up to
    // 0x1F. A new row needs its bit here to be offered.
    pvp->flConnections = 0x1F;
    // Runs after the structure was cleared and its device, operations and limits filled in, so the
    // channels are set up against a complete pvp.
    for (ULONG i = 0; i < 2; ++i) vInitChannel(&pvp->aChannel[i], i, pvp, ulFrameBase);
    return TRUE;
}

VOID vFillVideoPortCallbacks(DD_VIDEOPORTCALLBACKS* p) {
    *p = {};
    p->dwSize = sizeof *p;
    // Fourteen bits are set for the fourteen callbacks stored below. DirectDraw goes by these
    // flags, so a callback added or removed needs its bit changed as well.
    p->dwFlags = 0x7FBF;
    p->CanCreateVideoPort = DDrawVPCanCreateVideoPort;
    p->CreateVideoPort = DDrawVPCreateVideoPort;
    p->FlipVideoPort = DDrawVPFlipVideoPort;
    p->GetVideoPortBandwidth = DDrawVPGetVideoPortBandwidthInfo;
    p->GetVideoPortInputFormats = DDrawVPGetVideoPortInputFormats;
    p->GetVideoPortOutputFormats = DDrawVPGetVideoPortOutputFormats;
    p->GetVideoPortField = DDrawVPGetVideoField;
    p->GetVideoPortLine = DDrawVPGetVideoLine;
    p->GetVideoPortConnectInfo = DDrawVPGetVideoPortConnectInfo;
    p->DestroyVideoPort = DDrawVPDestroyVideoPort;
    p->GetVideoPortFlipStatus = DDrawVPGetVideoPortFlipStatus;
    p->UpdateVideoPort = DDrawVPUpdateVideoPort;
    p->WaitForVideoPortSync = DDrawVPWaitForVideoPortSync;
    p->GetVideoSignalStatus = DDrawVPGetVideoSignalStatus;
}

VOID vFillKernelCallbacks(DD_KERNELCALLBACKS* p) {
    *p = {sizeof *p, DDHAL_KERNEL_SYNCSURFACEDATA | DDHAL_KERNEL_SYNCVIDEOPORTDATA, DDrawVPSyncSurfaceData,
          DDrawVPSyncVideoPortData};
}

// Returns the value kept beside the surface in alPrivate, not its position in the list, and -1 if
// the channel does not capture into this surface.
LONG lChannelBufferIndex(const VCHANNEL* pch, const DD_SURFACE_LOCAL* lcl) {
    if (!lcl) return -1;
    // cVideo counts the surfaces in use; the second bound keeps the search inside the arrays.
    for (ULONG i = 0; i < pch->cVideo && i < VP_MAX_SURFACES; ++i)
        if (pch->apVideo[i] == lcl) return pch->alPrivate[i];
    return -1;
}

// Port 0 is searched first, and the first result other than -1 is returned. A missing device gives
// the same -1 as an unknown surface.
LONG lOVBufferIndexOfSurface(VPORTDEVICE* pvp, DD_SURFACE_LOCAL* lcl) {
    if (!pvp) return -1;
    for (const VCHANNEL& ch : pvp->aChannel)
        if (LONG l = lChannelBufferIndex(&ch, lcl); l != -1) return l;
    return -1;
}

// A port that writes both fields, one after the other, into the same lines shows fields, not frames.
BOOL bGetVPFieldFlag(VPORTDEVICE* pvp, ULONG* pulField) {
    *pulField = 0;
    // One such port is enough to set the flag. A port that skips odd or even fields, or
    // interleaves them, does not count, nor does one that is not active. Without a device the
    // field flag stays 0 and the call still succeeds.
    if (pvp)
        for (const VCHANNEL& ch : pvp->aChannel)
            if ((ch.flStatus & VCS_ACTIVE) && !(ch.flStatus & (VCS_SKIP_ODD | VCS_SKIP_EVEN | VCS_INTERLEAVED))) *pulField = 1;
    return TRUE;
}
