// Interfaces other kernel components ask the miniport for by GUID: the adapter's I2C buses, the
// interrupt hooking, the DirectX kernel services, the video-port extensions and the notification.
#include <cstring>

#include "hollin/miniport/src/dx.h"
#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/miniport.h"
#include "videoport/dxapi.h"

namespace {

// This is the HRESULT E_NOTIMPL carried in a VP_STATUS. It is the answer for an unknown GUID and
// for a wrong size, version or output pointer.
constexpr VP_STATUS kNotSupported = static_cast<VP_STATUS>(0x80004001);
constexpr NTSTATUS kI2cFailed = static_cast<NTSTATUS>(0xC0000001);
// Applied when a client opens the bus: a requested 400000 becomes 100000, while 50000 stays as it
// is.
constexpr ULONG kMaxClockRate = 100000;

constexpr GUID kHookGuid = {0x8885DA7E, 0xCAD5, 0x4D14, {0xA2, 0x1C, 0xC2, 0xBA, 0x70, 0x7E, 0x38, 0x90}};

// Stands in both the reference and the dereference slot, so a client can call either. No count of
// users is kept here.
VOID NTAPI nothing(PVOID) {}

// Comparing bytes is exact because a GUID has no padding: 4 + 2 + 2 + 8 = 16 bytes.
bool same(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

PZAN_DEVICE_EXTENSION extension_of(PDEVICE_OBJECT device) {
    return static_cast<PZAN_DEVICE_EXTENSION>(VideoPortGetAssociatedDeviceExtension(device));
}

// The adapter's cookie: its board record, never 0 for a started adapter.
ULONG cookie_of(PZAN_DEVICE_EXTENSION x) {
    return x ? static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(x->pBoard)) : 0;
}

// A nonzero open hands out the cookie that run_on_bus later demands, and zero takes it back. The
// device lock covers the whole exchange, so every path after the acquire has to reach the release
// at the end.
NTSTATUS NTAPI I2CProviderOpen(PDEVICE_OBJECT device, ULONG open, PI2C_CONTROL control) {
    ZanPrint(Info, "I2CProviderOpen Entry\r\n");
    PZAN_DEVICE_EXTENSION x = extension_of(device);
    if (!x || !control) return kI2cFailed;
    VideoPortAcquireDeviceLock(x);
    NTSTATUS result = 0;
    control->Status = 0;
    if (open) {
        // The lowered rate is written into the caller's own control block, so the caller sees it
        // and passes it on with later transfers.
        if (control->ClockRate > kMaxClockRate) control->ClockRate = kMaxClockRate;
        ZanPrint(Info, "ZAN64.SYS!GetNewCookie Entry pBoard = %x\r\n", cookie_of(x));
        control->dwCookie = cookie_of(x);
        if (!control->dwCookie) {
            ZanPrint(Info, "I2CProvideOpen Fail to allocate issue a cookie\r\n");
            result = kI2cFailed;
        } else {
            ZanPrint(Info, "I2CProvideOpen Open I2C Port (dwCookie=%d)\r\n", control->dwCookie);
        }
    } else {
        ZanPrint(Info, "I2CProvideOpen Released I2C Port (dwCookie=%d)\r\n", control->dwCookie);
        // With a cookie of 0 the control block is refused by run_on_bus until it is opened again.
        control->dwCookie = 0;
    }
    VideoPortReleaseDeviceLock(x);
    return result;
}

// One transfer on a bus of the adapter, only for the cookie it handed out; a clock rate of 0 is
// refused, since the layer would stall for ever on it.
NTSTATUS run_on_bus(PZAN_DEVICE_EXTENSION x, ULONG bus, PI2C_CONTROL control) {
    // The caller must hold the device lock, as locked_access does, because the transfer and the
    // board's status word are shared by both buses.
    ZanPrint(Info, "I2CProviderAccess Entry\r\n");
    // Set before the checks, so a refused request also leaves a status of 2 behind.
    control->Status = 2;
    if (!control->dwCookie || control->dwCookie != cookie_of(x) || !control->ClockRate) return kI2cFailed;
    HALI2CREQUEST r{control->Command, control->dwCookie, control->Data, {}, control->Flags, 2, control->ClockRate};
    ULONG status = HALI2CAccess(x->pBoard, bus, &r);
    // The board's status is reset whatever the transfer returned; the result below rests on the
    // local copy.
    x->pBoard->ulStatus = 0;
    // Data and status go back to the caller even when the transfer failed.
    control->Data = r.Data;
    control->Status = r.Status;
    return status == 0 ? 0 : kI2cFailed;
}

NTSTATUS locked_access(PDEVICE_OBJECT device, PI2C_CONTROL control, bool internal) {
    PZAN_DEVICE_EXTENSION x = extension_of(device);
    if (!x || !control) return kI2cFailed;
    VideoPortAcquireDeviceLock(x);
    // The internal bus is 5 for the primary view while dual view is active and 0 otherwise; the
    // ordinary bus is 1.
    ULONG bus = internal ? (x->ulDualViewActive && x->ulDualViewPrimary ? 5 : 0) : 1;
    NTSTATUS result = run_on_bus(x, bus, control);
    VideoPortReleaseDeviceLock(x);
    return result;
}

NTSTATUS NTAPI I2CProviderAccess(PDEVICE_OBJECT device, PI2C_CONTROL control) {
    ZanPrint(Info, "I2CProviderAccess Entry\r\n");
    return locked_access(device, control, false);
}

// Has the same signature as I2CProviderAccess, so the bus is settled by which of the two
// i2c_interface puts in the table, not by an argument of the client.
NTSTATUS NTAPI I2CProviderAccessInternalBus(PDEVICE_OBJECT device, PI2C_CONTROL control) {
    ZanPrint(Info, "I2CProviderAccessInternalBus Entry\r\n");
    return locked_access(device, control, true);
}

// The size must match exactly, since the whole structure is written through the caller's pointer.
VP_STATUS i2c_interface(PZAN_DEVICE_EXTENSION x, PQUERY_INTERFACE q) {
    if (q->Size != sizeof(I2C_INTERFACE) || !q->Interface) {
        ZanPrint(Error, "ZanQueryVideoInterfaces: Wrong Interface size\n");
        return kNotSupported;
    }
    auto specific = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(q->InterfaceSpecificData));
    // Version 2 picks the bus through the specific data: 0xFFFFFFFF means internal, 0 the ordinary
    // one, and other values are refused. Version 1 ignores that field and gets the ordinary bus.
    bool internal = q->Version == 2 && specific == 0xFFFFFFFF;
    if (!(q->Version == 1 || (q->Version == 2 && (specific == 0 || internal)))) {
        ZanPrint(Warn, "ZanQueryVideoInterfaces: Unsupported interface version or invalid parameter\n");
        return kNotSupported;
    }
    auto* i = reinterpret_cast<PI2C_INTERFACE>(q->Interface);
    *i = I2C_INTERFACE{sizeof(I2C_INTERFACE), q->Version, x, nothing, nothing, I2CProviderOpen,
                       internal ? I2CProviderAccessInternalBus : I2CProviderAccess};
    return NO_ERROR;
}

// The hooking interface: the port's header and one routine.
typedef struct _ZAN_HOOK_INTERFACE {
    INTERFACE Header;
    ULONG (*vHookInterrupt)(PZAN_DEVICE_EXTENSION, ULONG, PZAN_HOOK_REQUEST);
} ZAN_HOOK_INTERFACE;
// The header takes 2 + 2 + 4 + 4 + 4 = 16 bytes and the routine 4, so this holds only with 4-byte
// pointers. Clients pass this size, which makes it part of the contract.
static_assert(sizeof(ZAN_HOOK_INTERFACE) == 20);

VP_STATUS ZanQueryHookInterface(PZAN_DEVICE_EXTENSION x, PQUERY_INTERFACE q) {
    ZanPrint(Error, "ZanQueryVideoInterfaces: Hook interrupt Interface\n");
    if (q->Size != sizeof(ZAN_HOOK_INTERFACE) || q->Version != 1 || !q->Interface) {
        ZanPrint(Error, "ZanQueryVideoInterfaces: Unsupported interface version\n");
        return kNotSupported;
    }
    auto* i = reinterpret_cast<ZAN_HOOK_INTERFACE*>(q->Interface);
    *i = ZAN_HOOK_INTERFACE{{sizeof(ZAN_HOOK_INTERFACE), 1, x, nothing, nothing}, vHookInterrupt};
    return NO_ERROR;
}

}  // namespace

// Compares the GUID with each known interface in turn and leaves the checks of size and version to
// the routine that fills it. A null extension, query or GUID pointer gives kNotSupported.
VP_STATUS NTAPI ZanQueryVideoInterfaces(PVOID HwDeviceExtension, PVOID QueryInterface) {
    ZanPrint(Trace, "ZanQueryVideoInterfaces\n");
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    auto* q = static_cast<PQUERY_INTERFACE>(QueryInterface);
    VP_STATUS result = kNotSupported;
    if (x && q && q->InterfaceType) {
        const GUID& g = *q->InterfaceType;
        if (same(g, GUID_I2C_INTERFACE)) {
            result = i2c_interface(x, q);
        } else if (same(g, GUID_GPIO_INTERFACE)) {
            ZanPrint(Error, "ZanQueryVideoInterfaces: GPIO Interface\n");
            // The GPIO GUID is recognised but no table is filled; its status differs from the one
            // for an unknown GUID.
            result = ERROR_FILE_NOT_FOUND;
        } else if (same(g, kHookGuid)) {
            result = ZanQueryHookInterface(x, q);
        } else if (same(g, GUID_DxApi)) {
            result = ZanQueryDxApiInterface(x, q);
        } else if (same(g, ZAN_GUID_VPE1)) {
            result = ZanQueryVpeInterface(x, q, 1);
        } else if (same(g, ZAN_GUID_VPE2)) {
            result = ZanQueryVpeInterface(x, q, 2);
        } else if (same(g, ZAN_GUID_NOTIFY)) {
            result = ZanQueryNotificationInterface(x, q);
        } else {
            ZanPrint(Trace, "Z510.SYS!HwQueryInterface: Unsupported GUID\n");
        }
    }
    ZanPrint(Trace, "Z510.SYS!HwQueryInterface: *** Exit 0x%X ***\n", static_cast<ULONG>(result));
    return result;
}
