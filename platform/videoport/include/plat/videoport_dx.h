// Test-facing side of the video port stand-in for the DirectX kernel and video capture: the
// interface query a kernel component makes of a miniport, the DirectX kernel's use of the
// miniport's DirectX kernel services (with the interrupt callback it hooks), and the video input's
// field interrupts on the virtual clock.
#pragma once

#include <functional>
#include <vector>

#include "sim/clock.h"
#include "videoport/dxapi.h"

namespace plat::videoport {

// HwQueryInterface as a kernel component calls it: the interface record is `size` bytes at `iface`
// (its Size and Version set from the arguments). ERROR_INVALID_FUNCTION when the miniport has no
// query routine; a miniport that writes past `size` bytes is reported.
VP_STATUS query_interface(unsigned device, const GUID& guid, USHORT size, USHORT version, void* iface,
                          PVOID specific = nullptr);

// The DirectX kernel's side of one device's DirectX kernel services. Every routine's output record
// is guarded: a miniport that writes past it is reported.
class DxKernel {
public:
    explicit DxKernel(unsigned device);
    ~DxKernel();
    DxKernel(const DxKernel&) = delete;
    DxKernel& operator=(const DxKernel&) = delete;

    VP_STATUS query_status() const { return status_; }
    bool available() const { return status_ == NO_ERROR; }
    const DXAPI_INTERFACE& api() const { return api_; }

    DWORD get_irq_info(DDGETIRQINFO& out);
    // Hooks the kernel's interrupt callback for `sources` (0 unhooks).
    DWORD enable_irq(DWORD sources, DWORD line = 0);
    // dwIrqFlags of every call of the hooked callback, in order.
    const std::vector<DWORD>& interrupts() const { return interrupts_; }
    DWORD skip_next_field(DDVIDEOPORTDATA* port, DWORD flags);
    DWORD bob_next_field(DDSURFACEDATA* surface);
    DWORD set_state(DDSURFACEDATA* surface, DDVIDEOPORTDATA* port, DDSETSTATEOUTINFO& out);
    DWORD lock(DDSURFACEDATA* surface, DDLOCKOUTINFO& out);
    DWORD flip_overlay(DDSURFACEDATA* current, DDSURFACEDATA* target, DWORD flags);
    DWORD flip_video_port(DDVIDEOPORTDATA* port, DDSURFACEDATA* current, DDSURFACEDATA* target, DWORD flags);
    DWORD polarity(DDVIDEOPORTDATA* port, DDPOLARITYOUTINFO& out);
    DWORD current_autoflip(DDVIDEOPORTDATA* port, DDGETAUTOFLIPOUTINFO& out);
    DWORD previous_autoflip(DDVIDEOPORTDATA* port, DDGETAUTOFLIPOUTINFO& out);
    DWORD transfer(const DDTRANSFERININFO& in, DDTRANSFEROUTINFO& out);
    DWORD transfer_status(DDGETTRANSFERSTATUSOUTINFO& out);

    // One routine with the caller's own records (null ones included); an output of `out_size` bytes
    // is handed to the miniport in a guarded copy.
    DWORD call(const char* name, PDX_ROUTINE routine, void* in, void* out, size_t out_size);

private:
    static VOID NTAPI on_interrupt(PDX_IRQDATA data);
    // The hooked callback's data block; the kernel finds itself from it.
    struct IrqBlock {
        DX_IRQDATA data;
        DxKernel* owner;
    };

    unsigned device_;
    VP_STATUS status_ = ERROR_INVALID_FUNCTION;
    DXAPI_INTERFACE api_{};
    IrqBlock irq_{{0}, this};
    bool irq_hooked_ = false;
    std::vector<DWORD> interrupts_;
};

// The video input of a device: every `field_period` of virtual time `on_field` runs (the model
// turns its field and capture status) with the field's number, 0 first, then the device's
// interrupt line is raised.
void start_video_input(unsigned device, sim::Ticks field_period, std::function<void(unsigned field)> on_field = {});
void stop_video_input(unsigned device);
unsigned video_input_fields(unsigned device);  // fields raised since it started

}  // namespace plat::videoport
