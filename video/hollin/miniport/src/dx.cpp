#include "hollin/miniport/src/dx.h"

#include <cstring>

#include "hollin/hal/hal.h"
#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/interrupt.h"
#include "hollin/miniport/src/otherstate.h"
#include "nt/sync.h"

namespace {

constexpr DWORD kDxError = 0x80004001;
constexpr VP_STATUS kNotSupported = static_cast<VP_STATUS>(0x80004001);
constexpr ULONG kVideoInStatus = 0x3E30, kOddField = 0x100;
constexpr ULONG kVpeLock = 428, kVpe2Lock = 432, kEngineBusy = 476;
constexpr ULONG kLineBytes = 704, kShortTransfer = 0x10000, kShadowLimit = 204160, kReservedBytes = 49 * 4096;
constexpr ULONG kOwnerVpe = 4, kOwnerModeVpe = 0x20004;

VOID NTAPI nothing(PVOID) {}

PZAN_DEVICE_EXTENSION ext(PVOID context) { return static_cast<PZAN_DEVICE_EXTENSION>(context); }

// 1 when the video input shows the even field (status bit 8 clear).
DWORD polarity(PZAN_DEVICE_EXTENSION x) {
    return (VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(x->pRegisterWindow + kVideoInStatus)) & kOddField) ? 0 : 1;
}

volatile LONG* common_lock(PZAN_DEVICE_EXTENSION x, ULONG offset) {
    return reinterpret_cast<volatile LONG*>(ZanCommonWord(x, offset));
}

template <typename T>
T* as(PVOID p) {
    return static_cast<T*>(p);
}

DWORD NTAPI DxGetIRQInfo(PVOID, PVOID, PVOID out) {
    ZanPrint(Trace, "DxGetIRQInfo\n");
    if (!out) return kDxError;
    as<DDGETIRQINFO>(out)->dwFlags = IRQINFO_HANDLED;
    return 0;
}

struct IrqChange {
    PZAN_DX_STATE dx;
    const DDENABLEIRQINFO* in;
    DWORD result;
};

DWORD NTAPI DxEnableIRQ(PVOID context, PVOID in, PVOID) {
    ZanPrint(Trace, "DxEnableIRQ\n");
    PZAN_DEVICE_EXTENSION x = ext(context);
    if (!x || !in) {
        ZanPrint(Trace, "DxEnableIrq: Invalid Param\n");
        return kDxError;
    }
    const auto* info = as<DDENABLEIRQINFO>(in);
    PZAN_DX_STATE dx = ZanDxState(x);
    DWORD result = 0;
    ZanSetInterruptState(x, FALSE);
    if (info->dwIRQSources & ~DDIRQ_VPORT0_VSYNC) {
        ZanPrint(Trace, "DxEnableIrq: Impossible to hook this interrupt\n");
        result = kDxError;
    } else {
        dx->ulPendingTransferIrqs = 0;
        dx->ulTransferCount = 0;
        if (!(info->dwIRQSources & DDIRQ_VPORT0_VSYNC)) {
            ZanPrint(Trace, "DxEnableIrq: Disable interrupt\n");
            dx->bDxIrqEnabled = 0;
        } else if (info->IRQCallback && info->lpIRQData) {
            ZanPrint(Trace, "DxEnableIrq: Enable interrupt\n");
            dx->bDxIrqEnabled = 1;
            dx->pfnDxIrqCallback = info->IRQCallback;
            dx->pDxIrqData = info->lpIRQData;
        } else {
            ZanPrint(Trace, "DxEnableIrq: Invalid Handler\n");
            result = kDxError;
        }
    }
    ZanSetInterruptState(x, TRUE);
    return result;
}

DWORD NTAPI DxNothing(PVOID, PVOID, PVOID) { return 0; }

DWORD NTAPI DxSetState(PVOID context, PVOID in, PVOID out) {
    if (!context || !in || !out || !as<DDSETSTATEININFO>(in)->lpSurfaceData) return kDxError;
    as<DDSETSTATEOUTINFO>(out)->bSoftwareAutoflip = FALSE;
    return 0;
}

DWORD NTAPI DxLock(PVOID context, PVOID in, PVOID out) {
    if (!context || !in || !out || !as<DDLOCKININFO>(in)->lpSurfaceData) return kDxError;
    as<DDLOCKOUTINFO>(out)->dwSurfacePtr = as<DDLOCKININFO>(in)->lpSurfaceData->fpLockPtr;
    return 0;
}

DWORD NTAPI DxGetPolarity(PVOID context, PVOID in, PVOID out) {
    if (!context || !in || !out) return kDxError;
    as<DDPOLARITYOUTINFO>(out)->bPolarity = polarity(ext(context));
    return 0;
}

// Both surface indexes from the current field: 1 on the even field for the current flip, the other
// way round for the previous one.
DWORD autoflip(PVOID context, PVOID in, PVOID out, const char* invalid, DWORD on_even) {
    if (!context || !in || !out) {
        ZanPrint(Trace, invalid);
        return kDxError;
    }
    auto* o = as<DDGETAUTOFLIPOUTINFO>(out);
    o->dwSurfaceIndex = o->dwVBISurfaceIndex = polarity(ext(context)) ? on_even : 1 - on_even;
    return 0;
}

DWORD NTAPI DxGetCurrentAutoFlip(PVOID context, PVOID in, PVOID out) {
    ZanPrint(Trace, "g");
    return autoflip(context, in, out, "DxGetCurrentAutoFlip: Invalid Param\n", 1);
}

DWORD NTAPI DxGetPreviousAutoFlip(PVOID context, PVOID in, PVOID out) {
    ZanPrint(Trace, "DxGetPreviousAutoFlip\n");
    return autoflip(context, in, out, "DxGetPreviousAutoFlip: Invalid Param\n", 0);
}

// A seventeenth id pushes the oldest out: the newest transfers are the ones still to be asked for.
VOID queue_transfer(PZAN_DX_STATE dx, ULONG_PTR id) {
    if (dx->ulTransferCount == ZAN_DX_QUEUE) {
        memmove(dx->TransferQueue, dx->TransferQueue + 1, (ZAN_DX_QUEUE - 1) * sizeof dx->TransferQueue[0]);
        --dx->ulTransferCount;
    }
    dx->TransferQueue[dx->ulTransferCount++] = id;
}

// Surface memory is read only inside the video memory mapped for the display driver.
bool in_video_memory(PZAN_DEVICE_EXTENSION x, ULONG_PTR at, ULONGLONG bytes) {
    auto base = reinterpret_cast<ULONG_PTR>(x->pVideoMemoryMapping);
    return base && at >= base && at - base <= x->ulVideoMemorySize && bytes <= x->ulVideoMemorySize - (at - base);
}

// The destination as the kernel's list describes it; nullptr when it cannot be mapped.
PUCHAR destination(PMDL mdl) {
    return mdl ? static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority)) : nullptr;
}

// Lines of 704 bytes: each takes the first word of every pair of 32-bit words of a source line.
VOID copy_halved_lines(PZAN_DEVICE_EXTENSION x, const DDSURFACEDATA& s, ULONG first, ULONG lines, PUCHAR to) {
    if (s.lPitch <= 0) return;
    for (ULONG i = 0; i < lines; ++i) {
        ULONGLONG at = s.fpLockPtr + ULONGLONG(first + i) * ULONG(s.lPitch);
        if (at > ~ULONG_PTR(0) || !in_video_memory(x, static_cast<ULONG_PTR>(at), 2 * kLineBytes)) return;
        const auto* from = reinterpret_cast<const UCHAR*>(static_cast<ULONG_PTR>(at));
        for (ULONG w = 0; w < kLineBytes / 4; ++w) memcpy(to + i * kLineBytes + 4 * w, from + 8 * w, 4);
    }
}

// The captured lines into the caller's pages, never more than the list holds. The processor makes
// the copies: with the engine the display driver's, from the shadow or the surface; with it free,
// from the surface.
VOID ZanDxLineTransfer(PZAN_DEVICE_EXTENSION x, const DDTRANSFERININFO& t) {
    const DDSURFACEDATA* s = t.lpSurfaceData;
    PUCHAR to = destination(t.lpDestMDL);
    if (!x->pBoard || !x->pRegisterWindow || !s || !to) return;
    ULONG bytes = t.lpDestMDL->ByteCount;
    ULONG lines = t.dwEndLine > t.dwStartLine ? t.dwEndLine - t.dwStartLine : 0;
    if (ULONGLONG(lines) * kLineBytes > bytes) lines = bytes / kLineBytes;
    PZAN_OTHER_STATE o = ZanOtherState(x);
    volatile LONG* busy = common_lock(x, kEngineBusy);
    bool ours = InterlockedExchange(busy, 1) == 0;
    if (!ours && o->bReservedAllocated && bytes < kShadowLimit) {
        ULONGLONG from = ULONGLONG(t.dwStartLine) * static_cast<ULONG>(s->lPitch > 0 ? s->lPitch : 0);
        if (from + ULONGLONG(lines) * kLineBytes <= kReservedBytes)
            memcpy(to, reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(o->aulReserved[0])) + from, lines * kLineBytes);
    } else {
        copy_halved_lines(x, *s, t.dwStartLine, lines, to);
    }
    if (!ours) return;  // the display driver owns the engine and its lock
    *ZanCommonWord(x, 60) = 0;
    InterlockedExchange(busy, 0);
}

DWORD NTAPI DxTransfer(PVOID context, PVOID in, PVOID out) {
    ZanPrint(Trace, "t");
    PZAN_DEVICE_EXTENSION x = ext(context);
    if (!x || !in) return kDxError;
    const auto& t = *as<DDTRANSFERININFO>(in);
    PZAN_DX_STATE dx = ZanDxState(x);
    if (t.dwTransferFlags & DDTRANSFER_CANCEL) {
        ZanPrint(Trace, "Dx Transfer: Cancel transfer %x\n", static_cast<ULONG>(t.dwTransferID));
        dx->ulTransferCount = 0;
        return 0;
    }
    ULONG bytes = t.lpDestMDL ? t.lpDestMDL->ByteCount : 0;
    if (bytes < kShortTransfer) {
        PUCHAR to = destination(t.lpDestMDL);
        const DDSURFACEDATA* s = t.lpSurfaceData;
        if (s && to && in_video_memory(x, s->fpLockPtr, bytes))
            memcpy(to, reinterpret_cast<const void*>(s->fpLockPtr), bytes);
        queue_transfer(dx, t.dwTransferID);
        ++dx->ulPendingTransferIrqs;
    } else {
        ZanDxLineTransfer(x, t);
        queue_transfer(dx, t.dwTransferID);
        if (dx->bDxIrqEnabled && dx->pfnDxIrqCallback) {
            dx->pDxIrqData->dwIrqFlags = DDIRQ_BUSMASTER;
            dx->pfnDxIrqCallback(dx->pDxIrqData);
        }
    }
    if (out) as<DDTRANSFEROUTINFO>(out)->dwBufferPolarity = polarity(x);
    return 0;
}

// An empty queue answers id 0.
DWORD NTAPI DxGetTransferStatus(PVOID context, PVOID, PVOID out) {
    ZanPrint(Trace, "s");
    if (!context || !out) return kDxError;
    PZAN_DX_STATE dx = ZanDxState(ext(context));
    ULONG_PTR id = 0;
    if (dx->ulTransferCount) {
        id = dx->TransferQueue[0];
        memmove(dx->TransferQueue, dx->TransferQueue + 1, (dx->ulTransferCount - 1) * sizeof dx->TransferQueue[0]);
        --dx->ulTransferCount;
    }
    as<DDGETTRANSFERSTATUSOUTINFO>(out)->dwTransferID = id;
    return 0;
}

ULONG NTAPI VpeAcquire(PVOID context) {
    return InterlockedExchange(common_lock(ext(context), kVpeLock), 1) == 1 ? ZAN_VPE_BUSY : 0;
}

ULONG NTAPI VpeRelease(PVOID context) {
    InterlockedExchange(common_lock(ext(context), kVpeLock), 0);
    return 0;
}

// A refused or failed acquire or release gives the lock back, so the interface stays usable.
ULONG NTAPI Vpe2Acquire(PVOID context) {
    PZAN_DEVICE_EXTENSION x = ext(context);
    volatile LONG* lock = common_lock(x, kVpe2Lock);
    if (InterlockedExchange(lock, 1) == 1) return ZAN_VPE_BUSY;
    ULONG* owner = x->pBoard->aulVideoOwner;
    if (owner[1] != 0) {
        InterlockedExchange(lock, 0);
        return ZAN_VPE_BUSY;
    }
    owner[1] = kOwnerVpe;
    owner[0] = kOwnerModeVpe;
    if (HALCustomCall(x->pBoard, 201, nullptr, nullptr) != 0) {
        x->pBoard->ulStatus = 0;
        owner[0] = owner[1] = 0;
        InterlockedExchange(lock, 0);
        return 1;
    }
    return 0;
}

ULONG NTAPI Vpe2Release(PVOID context) {
    PZAN_DEVICE_EXTENSION x = ext(context);
    ULONG* owner = x->pBoard->aulVideoOwner;
    if (owner[1] != kOwnerVpe) return ZAN_VPE_BUSY;
    owner[0] = owner[1] = 0;
    ULONG status = HALCustomCall(x->pBoard, 202, nullptr, nullptr);
    x->pBoard->ulStatus = 0;
    InterlockedExchange(common_lock(x, kVpe2Lock), 0);
    return status != 0 ? 1 : 0;
}

struct NotifyChange {
    PZAN_OTHER_STATE o;
    PZAN_NOTIFY_CALLBACK callback;
    PVOID context;
};
BOOLEAN NTAPI set_notify(PVOID p) {
    auto* c = static_cast<NotifyChange*>(p);
    c->o->pfnNotify = c->callback;
    c->o->pvNotifyContext = c->context;
    return TRUE;
}

// The interrupt routine calls the routine: it changes in step with it.
VOID store_notify(PZAN_DEVICE_EXTENSION x, PZAN_NOTIFY_CALLBACK callback, PVOID context) {
    NotifyChange c{ZanOtherState(x), callback, context};
    VideoPortSynchronizeExecution(x, VpHighPriority, set_notify, &c);
}

ULONG NTAPI NotifyRegister(PVOID context, PZAN_NOTIFY_CALLBACK callback, PVOID callback_context) {
    PZAN_DEVICE_EXTENSION x = ext(context);
    if (callback == ZanOtherState(x)->pfnNotify) return ZAN_VPE_BUSY;
    store_notify(x, callback, callback_context);
    return callback ? 0 : 1;
}

ULONG NTAPI NotifyUnregister(PVOID context, PZAN_NOTIFY_CALLBACK callback) {
    PZAN_DEVICE_EXTENSION x = ext(context);
    if (callback != ZanOtherState(x)->pfnNotify) return ZAN_NOTIFY_NOT_REGISTERED;
    store_notify(x, nullptr, nullptr);
    return 0;
}

}  // namespace

PZAN_DX_STATE ZanDxState(PZAN_DEVICE_EXTENSION pExt) { return &ZanOtherState(pExt)->Dx; }

BOOLEAN ZanDxInterruptStep(PZAN_DEVICE_EXTENSION pExt) {
    PZAN_DX_STATE dx = ZanDxState(pExt);
    if (!dx->bDxIrqEnabled) return FALSE;
    if (dx->ulPendingTransferIrqs > 0) {
        ZanPrint(Trace, "$");
        dx->pDxIrqData->dwIrqFlags |= DDIRQ_BUSMASTER;
        --dx->ulPendingTransferIrqs;
    }
    ZanPrint(Trace, "*");
    dx->pDxIrqData->dwIrqFlags |= DDIRQ_VPORT0_VSYNC;
    dx->pfnDxIrqCallback(dx->pDxIrqData);
    return TRUE;
}

VP_STATUS ZanQueryDxApiInterface(PZAN_DEVICE_EXTENSION pExt, PQUERY_INTERFACE q) {
    ZanPrint(Error, "ZanQueryVideoInterfaces: Hook interrupt Interface\n");
    if (q->Size != sizeof(DXAPI_INTERFACE) || q->Version != DXAPI_HALVERSION || !q->Interface) {
        ZanPrint(Error, "QueryDxApiInterface: Invalid Interface\n");
        return kNotSupported;
    }
    *reinterpret_cast<PDXAPI_INTERFACE>(q->Interface) = DXAPI_INTERFACE{
        sizeof(DXAPI_INTERFACE), DXAPI_HALVERSION, pExt, nullptr, nullptr, DxGetIRQInfo, DxEnableIRQ, DxNothing,
        DxNothing, DxSetState, DxLock, DxNothing, DxNothing, DxGetPolarity, DxGetCurrentAutoFlip,
        DxGetPreviousAutoFlip, DxTransfer, DxGetTransferStatus};
    ZanPrint(Trace, "QueryDxApiInterface: DxApi GUID\n");
    return NO_ERROR;
}

VP_STATUS ZanQueryVpeInterface(PZAN_DEVICE_EXTENSION pExt, PQUERY_INTERFACE q, USHORT version) {
    ZanPrint(Error, "ZanQueryVideoInterfaces: Hook interrupt Interface\n");
    if (q->Size != sizeof(ZAN_VPE_INTERFACE) || q->Version != version || !q->Interface) {
        ZanPrint(Trace, "QueryVPEInterface: Unsupported interface version\n");
        return kNotSupported;
    }
    *reinterpret_cast<ZAN_VPE_INTERFACE*>(q->Interface) =
        version == 1 ? ZAN_VPE_INTERFACE{{sizeof(ZAN_VPE_INTERFACE), 1, pExt, nothing, nothing}, VpeAcquire, VpeRelease}
                     : ZAN_VPE_INTERFACE{{sizeof(ZAN_VPE_INTERFACE), 2, pExt, nothing, nothing}, Vpe2Acquire, Vpe2Release};
    return NO_ERROR;
}

VP_STATUS ZanQueryNotificationInterface(PZAN_DEVICE_EXTENSION pExt, PQUERY_INTERFACE q) {
    ZanPrint(Error, "ZanQueryVideoInterfaces: Hook interrupt Interface\n");
    if (q->Size != sizeof(ZAN_NOTIFY_INTERFACE) || q->Version != 1 || !q->Interface) {
        ZanPrint(Trace, "QueryNotificationInterface: Unsupported interface version\n");
        return kNotSupported;
    }
    *reinterpret_cast<ZAN_NOTIFY_INTERFACE*>(q->Interface) =
        ZAN_NOTIFY_INTERFACE{{sizeof(ZAN_NOTIFY_INTERFACE), 1, pExt, nothing, nothing}, NotifyRegister, NotifyUnregister};
    return NO_ERROR;
}
