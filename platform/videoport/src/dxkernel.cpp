/*
 * Plays the DirectX kernel's part against a miniport and simulates video input for it.
 * query_interface fetches an interface record from the miniport, and DxKernel uses it to obtain a
 * routine table that its methods call through. Records the miniport writes are guarded copies, so
 * an overrun into the guard is reported and kept out of the caller's memory. Separately,
 * start_video_input puts a field event on the simulated clock; each field calls the test's
 * callback, raises the device's interrupt line and schedules the next. The inputs live in one map
 * keyed by device index.
 */
#include <cstring>
#include <map>
#include <memory>

#include "internal.h"
#include "plat/videoport_dx.h"
#include "sim/bus.h"

namespace plat::videoport {

namespace {

constexpr size_t kGuard = 64;
// Non-zero, so an overrun that writes zeros still changes the guard.
constexpr uint8_t kGuardByte = 0xA5;

// A copy of `size` bytes with guard bytes behind it; false from intact() when they were written.
class GuardedCopy {
public:
    // A null source gives a zeroed record of the same size.
    GuardedCopy(const void* from, size_t size) : size_(size), bytes_(new uint8_t[size + kGuard]) {
        if (from) std::memcpy(bytes_.get(), from, size);
        else std::memset(bytes_.get(), 0, size);
        std::memset(bytes_.get() + size, kGuardByte, kGuard);
    }
    void* get() { return bytes_.get(); }
    bool intact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes_[size_ + i] != kGuardByte) return false;
        return true;
    }
    // Copies size_ bytes, so guard bytes do not reach the caller.
    void copy_to(void* to) const { std::memcpy(to, bytes_.get(), size_); }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

struct VideoInput {
    sim::Clock::EventId event = 0;
    sim::Ticks period = 0;
    unsigned fields = 0;
    std::function<void(unsigned)> on_field;
};
// Map nodes keep their address when other devices are added or removed, so a reference to one
// input survives that.
std::map<unsigned, VideoInput> g_inputs;

void schedule_field(unsigned device);

void raise_field(unsigned device) {
    auto it = g_inputs.find(device);
    if (it == g_inputs.end()) return;
    VideoInput& in = it->second;
    // The callback gets the number before the increment: 0 for the first field, while
    // video_input_fields() already says 1.
    const unsigned field = in.fields++;
    // The callback runs before the interrupt is raised, so whatever it sets up is in place when
    // the miniport's handler looks.
    if (in.on_field) in.on_field(field);
    const detail::DeviceRecord* r = device < detail::port().devices.size() ? detail::port().devices[device].get() : nullptr;
    if (r) sim::bus().irq(r->config.BusInterruptLevel).raise();
    schedule_field(device);
}

void schedule_field(unsigned device) {
    VideoInput& in = g_inputs[device];
    // The event captures the index, not the entry, so raise_field looks the input up again and
    // does nothing if it has gone.
    in.event = sim::clock().schedule_in(in.period, [device] { raise_field(device); });
}

}  // namespace

namespace detail {
void reset_video_input() {
    // Pending events are cancelled first; otherwise one could fire after its input is gone.
    for (auto& [device, in] : g_inputs) sim::clock().cancel(in.event);
    g_inputs.clear();
}
}  // namespace detail

VP_STATUS query_interface(unsigned device, const GUID& guid, USHORT size, USHORT version, void* iface, PVOID specific) {
    detail::Port& p = detail::port();
    if (device >= p.devices.size() || !p.init.HwQueryInterface) return ERROR_INVALID_FUNCTION;
    GuardedCopy copy(iface, size);
    auto* header = static_cast<INTERFACE*>(copy.get());
    // Size and version are the first two USHORTs, so four bytes are enough to fill them in. A
    // record shorter than INTERFACE is still offered to the miniport, but with a null interface
    // pointer.
    if (size >= sizeof(USHORT) * 2) {
        header->Size = size;
        header->Version = version;
    }
    QUERY_INTERFACE query{&guid, size, version, size >= sizeof(INTERFACE) ? header : nullptr, specific};
    const VP_STATUS status = p.init.HwQueryInterface(p.devices[device]->extension.get(), &query);
    if (!copy.intact())
        detail::report("HwQueryInterface wrote past the interface record of " + std::to_string(size) + " bytes");
    // Copied back whatever the status, so after a failure the caller sees what the miniport left
    // there.
    copy.copy_to(iface);
    return status;
}

DxKernel::DxKernel(unsigned device) : device_(device) {
    status_ = query_interface(device, GUID_DxApi, sizeof api_, DXAPI_HALVERSION, &api_);
    if (status_ != NO_ERROR) return;
    // Walks the thirteen routine pointers as an array starting at DxGetIrqInfo, so they must stay
    // adjacent and in order in the interface. Reports count from 1. A missing routine is reported
    // here, and call() refuses it later.
    const PDX_ROUTINE* routines = &api_.DxGetIrqInfo;
    for (int i = 0; i < 13; ++i)
        if (!routines[i]) detail::report("DirectX kernel services: routine " + std::to_string(i + 1) + " is missing");
}

DxKernel::~DxKernel() {
    // enable_irq gave the miniport the address of irq_ inside this object, so the sources are
    // switched off before that memory goes away.
    if (available() && api_.DxEnableIrq && irq_hooked_) enable_irq(0);
}

DWORD DxKernel::call(const char* name, PDX_ROUTINE routine, void* in, void* out, size_t out_size) {
    if (!available() || !routine) {
        detail::report(std::string(name) + " called without DirectX kernel services");
        return DWORD(0x80004001UL);
    }
    // Routines without an output record get a null pointer and need no guard.
    if (!out) return routine(api_.Context, in, nullptr);
    GuardedCopy copy(out, out_size);
    const DWORD result = routine(api_.Context, in, copy.get());
    if (!copy.intact())
        detail::report(std::string(name) + " wrote past its output of " + std::to_string(out_size) + " bytes");
    copy.copy_to(out);
    return result;
}

VOID NTAPI DxKernel::on_interrupt(PDX_IRQDATA data) {
    // The miniport passes back the data pointer it was given; the cast to the enclosing block
    // relies on data being its first member.
    auto* block = reinterpret_cast<IrqBlock*>(data);
    block->owner->interrupts_.push_back(data->dwIrqFlags);
    data->dwIrqFlags = 0;  // the kernel has handled what it was told
}

DWORD DxKernel::get_irq_info(DDGETIRQINFO& out) { return call("DxGetIrqInfo", api_.DxGetIrqInfo, nullptr, &out, sizeof out); }

DWORD DxKernel::enable_irq(DWORD sources, DWORD line) {
    DDENABLEIRQINFO in{sources, line, on_interrupt, &irq_.data};
    const DWORD result = call("DxEnableIrq", api_.DxEnableIrq, &in, nullptr, 0);
    // Enabling no sources counts as unhooking, so the destructor then has nothing to undo.
    irq_hooked_ = sources != 0 && result == 0;
    return result;
}

DWORD DxKernel::skip_next_field(DDVIDEOPORTDATA* port, DWORD flags) {
    DDSKIPNEXTFIELDINFO in{port, flags};
    return call("DxSkipNextField", api_.DxSkipNextField, &in, nullptr, 0);
}

DWORD DxKernel::bob_next_field(DDSURFACEDATA* surface) {
    DDBOBNEXTFIELDINFO in{surface};
    return call("DxBobNextField", api_.DxBobNextField, &in, nullptr, 0);
}

DWORD DxKernel::set_state(DDSURFACEDATA* surface, DDVIDEOPORTDATA* port, DDSETSTATEOUTINFO& out) {
    DDSETSTATEININFO in{surface, port};
    return call("DxSetState", api_.DxSetState, &in, &out, sizeof out);
}

DWORD DxKernel::lock(DDSURFACEDATA* surface, DDLOCKOUTINFO& out) {
    DDLOCKININFO in{surface};
    return call("DxLock", api_.DxLock, &in, &out, sizeof out);
}

DWORD DxKernel::flip_overlay(DDSURFACEDATA* current, DDSURFACEDATA* target, DWORD flags) {
    DDFLIPOVERLAYINFO in{current, target, flags};
    return call("DxFlipOverlay", api_.DxFlipOverlay, &in, nullptr, 0);
}

DWORD DxKernel::flip_video_port(DDVIDEOPORTDATA* port, DDSURFACEDATA* current, DDSURFACEDATA* target, DWORD flags) {
    DDFLIPVIDEOPORTINFO in{port, current, target, flags};
    return call("DxFlipVideoPort", api_.DxFlipVideoPort, &in, nullptr, 0);
}

DWORD DxKernel::polarity(DDVIDEOPORTDATA* port, DDPOLARITYOUTINFO& out) {
    DDPOLARITYININFO in{port};
    return call("DxGetPolarity", api_.DxGetPolarity, &in, &out, sizeof out);
}

DWORD DxKernel::current_autoflip(DDVIDEOPORTDATA* port, DDGETAUTOFLIPOUTINFO& out) {
    DDGETAUTOFLIPININFO in{port};
    return call("DxGetCurrentAutoflip", api_.DxGetCurrentAutoflip, &in, &out, sizeof out);
}

DWORD DxKernel::previous_autoflip(DDVIDEOPORTDATA* port, DDGETAUTOFLIPOUTINFO& out) {
    DDGETAUTOFLIPININFO in{port};
    return call("DxGetPreviousAutoflip", api_.DxGetPreviousAutoflip, &in, &out, sizeof out);
}

DWORD DxKernel::transfer(const DDTRANSFERININFO& in, DDTRANSFEROUTINFO& out) {
    // The routine takes a non-const pointer, so it works on a copy and the caller's record stays
    // unchanged.
    DDTRANSFERININFO copy = in;
    return call("DxTransfer", api_.DxTransfer, &copy, &out, sizeof out);
}

DWORD DxKernel::transfer_status(DDGETTRANSFERSTATUSOUTINFO& out) {
    return call("DxGetTransferStatus", api_.DxGetTransferStatus, nullptr, &out, sizeof out);
}

void start_video_input(unsigned device, sim::Ticks field_period, std::function<void(unsigned)> on_field) {
    // Stopping first cancels the old event and restarts the field count at 0. It also happens
    // before the period check, so a zero period leaves the device without input.
    stop_video_input(device);
    if (field_period == 0) {
        detail::report("start_video_input: a field period of zero");
        return;
    }
    VideoInput& in = g_inputs[device];
    in.period = field_period;
    in.on_field = std::move(on_field);
    schedule_field(device);
}

void stop_video_input(unsigned device) {
    auto it = g_inputs.find(device);
    if (it == g_inputs.end()) return;
    // The event id is stored in the entry, so the cancel has to come before the erase.
    sim::clock().cancel(it->second.event);
    g_inputs.erase(it);
}

// Gives 0 after a stop too, because the count is erased with the input.
unsigned video_input_fields(unsigned device) {
    auto it = g_inputs.find(device);
    return it == g_inputs.end() ? 0 : it->second.fields;
}

}  // namespace plat::videoport
