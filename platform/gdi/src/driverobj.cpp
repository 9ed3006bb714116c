// Engine driver objects: driver records the engine cleans up when their process ends.
#include <map>

#include "engine.h"
#include "plat/gdi.h"

using plat::gdi::detail::report;

namespace {

// Keeps driver objects by handle and disposes of them either through EngDeleteDriverObj or when
// their process ends. The process-end hook runs clean_up over the objects of that process, and an
// object that is locked or whose callback refuses stays in g_objects marked as orphaned.
// retry_driver_object_cleanup later goes over just the orphans. EngLockDriverObj hands out a
// pointer into the map, which stays good until that object is erased, since a std::map does not
// move its elements.
struct DriverObject {
    DRIVEROBJ obj{};
    ULONG pid = 0;
    bool locked = false;
    bool orphaned = false;  // its process ended and the callback refused
};

std::map<HDRVOBJ, DriverObject> g_objects;  // ordered by handle: creation order
// start_state leaves this counter alone, so a handle from before a reset never names an object
// made after it.
ULONG_PTR g_next_handle = 0x40000;

void start_state() { g_objects.clear(); }
plat::gdi::detail::ResetHook hook(start_state);

// Runs the clean-up callback of each object matched, deleting those it accepts.
void clean_up(bool (*match)(const DriverObject&, ULONG), ULONG pid) {
    for (auto it = g_objects.begin(); it != g_objects.end();) {
        DriverObject& d = it->second;
        if (!match(d, pid) || d.locked) {
            if (match(d, pid)) d.orphaned = true;
            ++it;
            continue;
        }
        // Without a callback the object is simply deleted; a FALSE from the callback keeps it.
        if (d.obj.pFreeProc && !d.obj.pFreeProc(&d.obj)) {
            d.orphaned = true;
            ++it;
            continue;
        }
        it = g_objects.erase(it);
    }
}

// Constructing the global registers the hook once, at program start; the lambda passes clean_up a
// match on the owning pid.
struct ProcessEndHook {
    ProcessEndHook() {
        plat::gdi::on_process_end([](ULONG pid) {
            clean_up([](const DriverObject& d, ULONG p) { return d.pid == p; }, pid);
        });
    }
} g_process_end_hook;

}  // namespace

namespace plat::gdi {
size_t live_driver_objects() { return g_objects.size(); }

size_t retry_driver_object_cleanup() {
    // The match ignores its pid argument, so 0 is a mere filler.
    clean_up([](const DriverObject& d, ULONG) { return d.orphaned; }, 0);
    size_t left = 0;
    // Adds each flag as 0 or 1. An orphan that is still locked is counted too, and goes on the
    // first retry after its unlock.
    for (auto& [h, d] : g_objects) left += d.orphaned;
    return left;
}
}  // namespace plat::gdi

extern "C" {

HDRVOBJ APIENTRY EngCreateDriverObj(PVOID pvObj, FREEOBJPROC pFreeObjProc, HDEV hdev) {
    if (plat::gdi::detail::injected_failure("EngCreateDriverObj")) return nullptr;
    auto* device = plat::gdi::detail::device_from(hdev);
    if (!device) {
        report("EngCreateDriverObj: unknown device");
        return nullptr;
    }
    HDRVOBJ h = reinterpret_cast<HDRVOBJ>(g_next_handle++);
    DriverObject d;
    // dhpdev is copied now and does not follow later changes of the device.
    d.obj = {pvObj, pFreeObjProc, hdev, device->dhpdev};
    d.pid = plat::gdi::current_process();
    g_objects[h] = d;
    return h;
}

BOOL APIENTRY EngDeleteDriverObj(HDRVOBJ hdo, BOOL bCallBack, BOOL bLocked) {
    auto it = g_objects.find(hdo);
    if (it == g_objects.end()) {
        report("EngDeleteDriverObj: unknown driver object");
        return FALSE;
    }
    DriverObject& d = it->second;
    if (d.locked && !bLocked) return FALSE;  // in use by someone else
    // A refusal leaves the object and its handle as they were; with bCallBack FALSE the callback
    // is not asked.
    if (bCallBack && d.obj.pFreeProc && !d.obj.pFreeProc(&d.obj)) return FALSE;
    g_objects.erase(it);
    return TRUE;
}

// The lock does not nest: a second call before the unlock gets nullptr, whoever makes it, and
// nothing is reported.
DRIVEROBJ* APIENTRY EngLockDriverObj(HDRVOBJ hdo) {
    auto it = g_objects.find(hdo);
    if (it == g_objects.end() || it->second.locked) return nullptr;
    it->second.locked = true;
    return &it->second.obj;
}

BOOL APIENTRY EngUnlockDriverObj(HDRVOBJ hdo) {
    auto it = g_objects.find(hdo);
    if (it == g_objects.end() || !it->second.locked) {
        report("EngUnlockDriverObj: driver object not locked");
        return FALSE;
    }
    it->second.locked = false;
    return TRUE;
}
}
