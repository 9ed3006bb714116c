#include "hollin/miniport/src/hooks.h"

#include <cstring>

#include "hollin/miniport/src/grab.h"
#include "hollin/miniport/src/interrupt.h"
#include "hollin/miniport/src/otherstate.h"

namespace {

// Request-mask bit of each event type.
constexpr ULONG kEventBits[ZAN_HOOK_EVENTS] = {0x1, 0x2, 0x4, 0x8, 0x100, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000};
constexpr ULONG kInterruptClear = 0x1E18, kInterruptEnable = 0x1E1C;
constexpr ULONG kVideoInClear = 0x3E34, kVideoInEnable = 0x3E38, kVideoInByte = 0x3E1C;

PUCHAR reg(PZAN_DEVICE_EXTENSION x, ULONG offset) { return x->pRegisterWindow + offset; }
void write(PZAN_DEVICE_EXTENSION x, ULONG offset, ULONG v) { VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(reg(x, offset)), v); }
ULONG read(PZAN_DEVICE_EXTENSION x, ULONG offset) { return VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(reg(x, offset))); }

void source_on(PZAN_DEVICE_EXTENSION x, ULONG event) {
    PZAN_HOOK_STATE h = ZanHookState(x);
    switch (event) {
        case 4:
            write(x, kInterruptClear, 0x200);
            write(x, kInterruptEnable, read(x, kInterruptEnable) | 0x200);
            break;
        case 5: case 6: case 7: case 8: {
            ULONG bit = 1u << (event - 5);
            if (event == 5) VideoPortWriteRegisterUchar(reg(x, kVideoInByte), 1);
            write(x, kVideoInClear, bit);
            h->flVideoInEnable |= bit;
            write(x, kVideoInEnable, h->flVideoInEnable);
            break;
        }
        case 9: ZanAckVerticalInterrupt(x); break;
        default: break;
    }
}

void source_off(PZAN_DEVICE_EXTENSION x, ULONG event) {
    if (event < 5 || event > 8) return;
    PZAN_HOOK_STATE h = ZanHookState(x);
    h->flVideoInEnable &= ~(1u << (event - 5));
    write(x, kVideoInEnable, h->flVideoInEnable);
}

LONG find_entry(const ZAN_HOOK_EVENT& e, PZAN_HOOK_CALLBACK fn) {
    for (ULONG i = 0; i < e.ulCount && i < ZAN_HOOK_ENTRIES; ++i)
        if (e.Entries[i].pfnCallback == fn) return static_cast<LONG>(i);
    return -1;
}

ULONG check(PZAN_DEVICE_EXTENSION x, ULONG action, const ZAN_HOOK_REQUEST& r, const ULONG* events, ULONG n) {
    PZAN_HOOK_STATE h = ZanHookState(x);
    if (action == ZAN_HOOK_REGISTER) {
        if ((r.flEvents & 0xF0000) && !h->bVideoInSharing) return ZAN_HOOK_BAD_REQUEST;
        if (r.flEvents & 0x10000F) return ZAN_HOOK_NOT_HOOKABLE;
    }
    for (ULONG i = 0; i < n; ++i) {
        const ZAN_HOOK_EVENT& e = h->HookEvents[events[i]];
        bool registered = find_entry(e, r.pfnCallback) >= 0;
        if (action == ZAN_HOOK_REGISTER) {
            if (e.ulCount >= ZAN_HOOK_ENTRIES || registered) return ZAN_HOOK_FULL;
        } else if (!e.ulCount || !registered) {
            return ZAN_HOOK_NOT_REGISTERED;
        }
    }
    return 0;
}

void apply(PZAN_DEVICE_EXTENSION x, ULONG action, const ZAN_HOOK_REQUEST& r, ULONG event) {
    PZAN_HOOK_STATE h = ZanHookState(x);
    ZAN_HOOK_EVENT& e = h->HookEvents[event];
    if (action == ZAN_HOOK_REGISTER) {
        e.Entries[e.ulCount++] = {0, r.pfnCallback, r.pvContext1, r.pvContext2};
        ++h->ulHookCount;
        return;
    }
    auto i = static_cast<ULONG>(find_entry(e, r.pfnCallback));
    switch (action) {
        case ZAN_HOOK_UNREGISTER:
            // A registration that goes while enabled takes its enable with it, so no source stays on
            // for a routine that is gone.
            if ((e.Entries[i].flState & 1) && e.ulEnabled && --e.ulEnabled == 0) source_off(x, event);
            memmove(&e.Entries[i], &e.Entries[i + 1], (e.ulCount - i - 1) * sizeof e.Entries[0]);
            e.Entries[--e.ulCount] = ZAN_HOOK_ENTRY{};
            --h->ulHookCount;
            break;
        case ZAN_HOOK_ENABLE:
            if (e.ulEnabled == 0) source_on(x, event);
            e.Entries[i].flState |= 1;
            ++e.ulEnabled;
            break;
        default:  // disable
            e.Entries[i].flState &= ~1u;
            if (e.ulEnabled && --e.ulEnabled == 0) source_off(x, event);
            break;
    }
}

}  // namespace

PZAN_HOOK_STATE ZanHookState(PZAN_DEVICE_EXTENSION pExt) { return &ZanOtherState(pExt)->Hooks; }

VOID ZanInitIrqSharing(PZAN_DEVICE_EXTENSION pExt) {
    ZanPrint(Info, "Init IrqSharingInfo\n");
    PZAN_HOOK_STATE h = ZanHookState(pExt);
    memset(h, 0, sizeof *h);
    switch (pExt->ulPciDeviceId) {
        case 0x7B03: case 0x7B06: case 0x7B13: case 0x7B23: case 0x7B27: h->bVideoInSharing = 0; break;
        default: h->bVideoInSharing = 1; break;
    }
}

namespace {
struct InterruptChange {
    PZAN_DEVICE_EXTENSION x;
    BOOLEAN on;
};
BOOLEAN NTAPI change_interrupt(PVOID context) {
    auto* c = static_cast<InterruptChange*>(context);
    if (c->on) VideoPortEnableInterrupt(c->x);
    else VideoPortDisableInterrupt(c->x);
    return TRUE;
}
}  // namespace

VOID ZanSetInterruptState(PZAN_DEVICE_EXTENSION pExt, BOOLEAN on) {
    InterruptChange c{pExt, on};
    VideoPortSynchronizeExecution(pExt, VpHighPriority, change_interrupt, &c);
}

ULONG vHookInterrupt(PZAN_DEVICE_EXTENSION pExt, ULONG ulAction, PZAN_HOOK_REQUEST request) {
    if (!pExt || !pExt->ucInterruptUsable) return ZAN_HOOK_NOT_USABLE;
    VideoPortAcquireDeviceLock(pExt);
    ULONG result = 0;
    ULONG events[ZAN_HOOK_EVENTS], n = 0;
    if (ulAction < ZAN_HOOK_REGISTER || ulAction > ZAN_HOOK_DISABLE || !request) {
        ZanPrint(Error, "VRK:Invalid Action in vHookInterrupt\n");
        result = ZAN_HOOK_BAD_REQUEST;
    } else {
        for (ULONG e = 0; e < ZAN_HOOK_EVENTS; ++e)
            if (request->flEvents & kEventBits[e]) events[n++] = e;
        result = n ? check(pExt, ulAction, *request, events, n) : ZAN_HOOK_BAD_REQUEST;
    }
    if (result == 0) {
        ZanSetInterruptState(pExt, FALSE);
        for (ULONG i = 0; i < n; ++i) apply(pExt, ulAction, *request, events[i]);
        ZanSetInterruptState(pExt, TRUE);
    }
    VideoPortReleaseDeviceLock(pExt);
    return result;
}

BOOLEAN ZanNotifyHookEvent(PZAN_DEVICE_EXTENSION pExt, ULONG event, ULONG ulEventMask, ULONG ulStatus) {
    if (event >= ZAN_HOOK_EVENTS) return FALSE;
    const ZAN_HOOK_EVENT& e = ZanHookState(pExt)->HookEvents[event];
    if (!e.ulCount) return FALSE;
    for (ULONG i = 0; i < e.ulCount && i < ZAN_HOOK_ENTRIES; ++i)
        if (e.Entries[i].flState & 1) e.Entries[i].pfnCallback(ulStatus, ulEventMask, e.Entries[i].pvContext1, e.Entries[i].pvContext2);
    return TRUE;
}

VP_STATUS ZanSetGrabIrq(PZAN_DEVICE_EXTENSION pExt, ULONG ulAction) {
    ZAN_HOOK_REQUEST r{0x10000, ZanGrabInterruptCallback, pExt, nullptr};
    PZAN_GRAB_STATE g = ZanGrabState(pExt);
    if (ulAction == 1) {
        ULONG result = vHookInterrupt(pExt, ZAN_HOOK_REGISTER, &r);
        if (result == 0) result = vHookInterrupt(pExt, ZAN_HOOK_ENABLE, &r);
        g->ulGrabIrqCount = 0;
        if (result) return ERROR_INVALID_PARAMETER;
        g->bGrabIrqEnabled = 1;
        return NO_ERROR;
    }
    if (ulAction == 2) {
        ULONG result = vHookInterrupt(pExt, ZAN_HOOK_DISABLE, &r);
        if (result == 0) result = vHookInterrupt(pExt, ZAN_HOOK_UNREGISTER, &r);
        if (result) return ERROR_INVALID_PARAMETER;
        g->bGrabIrqEnabled = 0;
        return NO_ERROR;
    }
    return ERROR_INVALID_PARAMETER;
}

VP_STATUS SetGrabMode(PZAN_DEVICE_EXTENSION pExt, const ULONG* request) {
    ZanPrint(Error, "ZAN64.SYS SetGrabMode\n");
    PZAN_GRAB_STATE g = ZanGrabState(pExt);
    ULONG code = request[0] & 0xFFFF;
    switch (code) {
        case 0x0001: case 0x0012: case 0x0022: case 0x1112: case 0x1122: case 0x2112: case 0x2122: break;
        default:
            ZanPrint(Error, "******* CVXD: Set Grab Mode video ivsync :: Wrong Code\n");
            return ERROR_INVALID_PARAMETER;
    }
    if (request[1] < 1 || request[1] > 4) {
        ZanPrint(Error, "******* CVXD: Set Grab Mode video ivsync :: Wrong IVSYNCType\n");
        return ERROR_INVALID_PARAMETER;
    }
    g->IvsyncType = request[1];
    if (g->IvsyncType == 4) return NO_ERROR;
    memcpy(g->dwGrabExtra, request + 20, sizeof g->dwGrabExtra);
    memcpy(g->dwVINAddr, request + 2, sizeof g->dwVINAddr);
    memcpy(g->dwVBIAddr, request + 10, sizeof g->dwVBIAddr);
    if (code & 0x1) {
        if (g->bGrabOn) {
            g->bGrabOn = 0;
            if (g->bGrabIrqEnabled) {
                g->ulGrabIrqCount = 0;
                ZanWaitFrames(5);
            }
        }
        return NO_ERROR;
    }
    if (!g->bGrabIrqEnabled) {
        ZanPrint(Error, "******* CVXD: Set Grab Mode video ivsync :: GRAB ON, IRQ not enable\n");
        return ERROR_INVALID_PARAMETER;
    }
    if (g->bGrabOn) {
        ZanPrint(Error, "******* CVXD: Set Grab Mode video ivsync :: GRAB ON, IRQ not operational\n");
        return ERROR_INVALID_PARAMETER;
    }
    g->bGrabFieldSelect = (code >> 4) & 1;
    g->bGrabAlternate = (code >> 8) & 1;
    g->bGrabOtherField = (code >> 12) & 1;
    g->bGrabInvertField = (request[0] >> 16) & 1;
    g->bGrabStarted = 0;
    g->bGrabFirstField = 0;
    g->bGrabOn = 1;
    ZanWaitFrames(5);
    return NO_ERROR;
}

VP_STATUS UpdateBESFlip(PZAN_DEVICE_EXTENSION pExt, ULONG bEnable) {
    ZanPrint(Info, "ZAN64.SYS UpdateBESFlip\n");
    ZanGrabState(pExt)->bBESFlip = bEnable;
    return NO_ERROR;
}

VOID ZanInitGrabState(PZAN_DEVICE_EXTENSION pExt) {
    PZAN_GRAB_STATE g = ZanGrabState(pExt);
    g->bGrabIrqEnabled = 0;
    g->bGrabOn = 0;
    g->IvsyncType = 1;
    g->bBESFlip = 0;
}
