// The engine's side of a display driver: DrvEnableDriver and the table it hands out, and one device
// driven through its life in the engine's order.
#include <cstring>

#include "engine.h"
#include "plat/gdi.h"

using plat::gdi::detail::Device;
using plat::gdi::detail::report;

namespace {
// Loads a display driver's entry table, then carries a device through the states Created, Pdev,
// Surface and Suspended. DisplayDriver::enable sorts the table by index, a DisplayDevice copies it
// into its own Device record, and the enable and disable methods call the driver through that
// copy. The record's address doubles as the HDEV, and g_devices lets the engine check such a
// handle before following it. The methods that change state_ test it under lock_ and refuse a call
// out of order: the pdev comes before the surface on the way up and after it on the way down.
plat::gdi::detail::Registry<Device> g_devices;
}  // namespace

namespace plat::gdi::detail {
Device* device_from(HDEV hdev) { return g_devices.find(hdev); }
void device_register(Device* d) { g_devices.add(d); }
void device_unregister(Device* d) { g_devices.remove(d); }
// Yields nullptr both for an unknown device and for an index outside the table, so a caller needs
// just one test before calling through the result.
PFN device_entry(HDEV hdev, ULONG index) {
    Device* d = device_from(hdev);
    return d && index < INDEX_LAST ? d->fns[index] : nullptr;
}
}  // namespace plat::gdi::detail

namespace plat::gdi {

bool DisplayDriver::enable(PFN_DrvEnableDriver entry, ULONG engine_version) {
    // Both tables are emptied first, so a second enable that fails does not leave entries of the
    // earlier driver behind.
    data_ = {};
    std::fill(std::begin(fns_), std::end(fns_), nullptr);
    if (!entry || !entry(engine_version, sizeof data_, &data_)) return false;
    if (data_.iDriverVersion > engine_version) {
        report("DrvEnableDriver: the driver needs a newer engine yet answered TRUE");
        return false;
    }
    if (!data_.pdrvfn || data_.c == 0) {
        report("DrvEnableDriver: no entry table");
        return false;
    }
    for (ULONG i = 0; i < data_.c; ++i) {
        // The driver lists its entries in any order, while fns_ is addressed by iFunc. An index
        // outside the table is reported and skipped, and the rest still load.
        const DRVFN& f = data_.pdrvfn[i];
        if (f.iFunc >= INDEX_LAST) {
            report("DrvEnableDriver: entry index " + std::to_string(f.iFunc) + " out of range");
            continue;
        }
        if (!fns_[f.iFunc]) fns_[f.iFunc] = f.pfn;  // a repeated index keeps its first entry
    }
    return true;
}

DEVMODEW make_mode(ULONG width, ULONG height, ULONG bpp, ULONG frequency) {
    DEVMODEW dm{};
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmSize = sizeof(DEVMODEW);
    // dmFields names the members that hold a value; a driver may ignore one whose bit is not set
    // here.
    dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_LOGPIXELS;
    dm.dmBitsPerPel = bpp;
    dm.dmPelsWidth = width;
    dm.dmPelsHeight = height;
    dm.dmDisplayFrequency = frequency;
    dm.dmLogPixels = 96;
    return dm;
}

DisplayDevice::DisplayDevice(const DisplayDriver& driver, HANDLE hDriver)
    : device_(std::make_unique<detail::Device>()) {
    for (ULONG i = 0; i < INDEX_LAST; ++i) device_->fns[i] = driver.entry(i);
    device_->hDriver = hDriver;
    // Registered before any driver call, so that engine calls the driver makes with this HDEV from
    // inside DrvEnablePDEV already find the record.
    detail::device_register(device_.get());
}

DisplayDevice::~DisplayDevice() {
    // The order matters: disable_surface leaves the state at Pdev, which the next test then picks
    // up. A suspended device also still has its surface to disable. Unregistering comes last
    // because the driver may use the HDEV during both calls.
    if (state_ == State::Surface || state_ == State::Suspended) disable_surface();
    if (state_ == State::Pdev) disable_pdev();
    detail::device_unregister(device_.get());
}

HDEV DisplayDevice::hdev() const { return reinterpret_cast<HDEV>(device_.get()); }
DHPDEV DisplayDevice::dhpdev() const { return device_->dhpdev; }
HANDLE DisplayDevice::hDriver() const { return device_->hDriver; }
const GDIINFO& DisplayDevice::gdiinfo() const { return device_->gdiinfo; }
const DEVINFO& DisplayDevice::devinfo() const { return device_->devinfo; }
PFN DisplayDevice::entry(ULONG index) const { return index < INDEX_LAST ? device_->fns[index] : nullptr; }

void DisplayDevice::missing(ULONG index) {
    report("DisplayDevice: the driver has no entry point " + std::to_string(index));
}

bool DisplayDevice::enable_pdev(const DEVMODEW& mode, ULONG cjCaps, ULONG cjDevInfo) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ != State::Created) {
        report("DisplayDevice::enable_pdev: the device is already enabled");
        return false;
    }
    auto enable = reinterpret_cast<PFN_DrvEnablePDEV>(entry(INDEX_DrvEnablePDEV));
    auto complete = reinterpret_cast<PFN_DrvCompletePDEV>(entry(INDEX_DrvCompletePDEV));
    if (!enable || !complete) {
        // When both entries are absent, DrvEnablePDEV is the one reported.
        missing(enable ? INDEX_DrvCompletePDEV : INDEX_DrvEnablePDEV);
        return false;
    }
    // The driver is given a pointer to this copy, not to the caller's DEVMODEW.
    mode_ = mode;
    device_->gdiinfo = {};
    device_->devinfo = {};
    static char16_t device_name[] = u"\\\\.\\DISPLAY1";
    // cjCaps and cjDevInfo are told to the driver as the sizes of the two records, so they must
    // not exceed sizeof(GDIINFO) and sizeof(DEVINFO).
    DHPDEV dhpdev = enable(&mode_, nullptr, 0, nullptr, cjCaps, reinterpret_cast<ULONG*>(&device_->gdiinfo),
                           cjDevInfo, &device_->devinfo, hdev(), reinterpret_cast<LPWSTR>(device_name),
                           device_->hDriver);
    // The state is still Created here, so the caller may try again, for instance with another
    // mode.
    if (!dhpdev) return false;
    // Stored before DrvCompletePDEV runs; until this line, engine code that looks the device up
    // sees a null dhpdev.
    device_->dhpdev = dhpdev;
    complete(dhpdev, hdev());
    state_ = State::Pdev;
    return true;
}

HSURF DisplayDevice::enable_surface() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ != State::Pdev) {
        report("DisplayDevice::enable_surface: no device, or its surface is already enabled");
        return nullptr;
    }
    HSURF hsurf = call<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface, device_->dhpdev);
    if (!hsurf) return nullptr;
    hsurf_ = hsurf;
    state_ = State::Surface;  // the driver disables what it enabled, whatever it handed back
    auto* s = detail::surface_from(hsurf);
    // A surface that fails this test is still returned, but screen_ stays null, so
    // set_pixel_format and swap_buffers return FALSE without calling the driver.
    if (!s || s->so.hdev != hdev()) {
        report("DrvEnableSurface: the surface is not associated with the device");
        return hsurf;
    }
    screen_ = EngLockSurface(hsurf);
    return hsurf;
}

bool DisplayDevice::assert_mode(bool enable) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Taking the display away (FALSE) needs an enabled surface, and giving it back (TRUE) needs a
    // suspended one. If the driver refuses, the state does not move and the same call can be
    // repeated. screen_ stays locked throughout.
    const State expected = enable ? State::Suspended : State::Surface;
    if (state_ != expected) {
        report(enable ? "DisplayDevice::assert_mode(TRUE): the display was not taken away"
                      : "DisplayDevice::assert_mode(FALSE): the surface is not enabled");
        return false;
    }
    BOOL ok = call<PFN_DrvAssertMode>(INDEX_DrvAssertMode, device_->dhpdev, BOOL(enable));
    if (ok) state_ = enable ? State::Surface : State::Suspended;
    return ok;
}

void DisplayDevice::disable_surface() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ != State::Surface && state_ != State::Suspended) {
        report("DisplayDevice::disable_surface: the surface is not enabled");
        return;
    }
    // The engine's lock is given up before the driver is called, because DrvDisableSurface is
    // where a driver deletes the surface it made.
    if (screen_) EngUnlockSurface(screen_);
    screen_ = nullptr;
    call<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface, device_->dhpdev);
    hsurf_ = nullptr;
    state_ = State::Pdev;
}

void DisplayDevice::disable_pdev() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ != State::Pdev) {
        report("DisplayDevice::disable_pdev: the device is not enabled, or its surface still is");
        return;
    }
    call<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV, device_->dhpdev);
    device_->dhpdev = nullptr;
    state_ = State::Created;
}

void DisplayDevice::destroy_font(FONTOBJ* pfo) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A null pvConsumer means the driver keeps nothing for this font. It is cleared below even
    // when the driver has no DrvDestroyFont, so a second call does nothing.
    if (!pfo || !pfo->pvConsumer) return;
    if (auto destroy = reinterpret_cast<PFN_DrvDestroyFont>(entry(INDEX_DrvDestroyFont))) destroy(pfo);
    pfo->pvConsumer = nullptr;
}

}  // namespace plat::gdi
