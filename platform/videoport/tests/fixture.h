// A miniport made for these tests: it records what the port hands it and answers as told.
#pragma once

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/videoport.h"
#include "sim/bus.h"
#include "videoport/ddc.h"
#include "videoport/dxapi.h"
#include "video/ioctl.h"
#include "videoport/services.h"
#include "videoport/video.h"

namespace vptest {

struct Extension {
    ULONG magic;
    ULONG found;
    ULONG interrupts;
    VIDEO_PORT_CONFIG_INFO* config;
    UCHAR scratch[64];
};

struct Miniport {
    std::function<VP_STATUS(Extension*, PVIDEO_PORT_CONFIG_INFO)> find = [](Extension*, PVIDEO_PORT_CONFIG_INFO) {
        return NO_ERROR;
    };
    BOOLEAN initialize = TRUE;
    std::function<BOOLEAN(Extension*, PVIDEO_REQUEST_PACKET)> start_io = [](Extension*, PVIDEO_REQUEST_PACKET rp) {
        rp->StatusBlock->Status = ERROR_INVALID_FUNCTION;
        return (BOOLEAN)TRUE;
    };
    std::function<VP_STATUS(Extension*, PVIDEO_CHILD_ENUM_INFO, PVIDEO_CHILD_TYPE, PUCHAR, PULONG)> child;
    std::vector<std::pair<ULONG, ULONG>> power_calls;  // (hw id, state)
    std::function<VP_STATUS(Extension*, PQUERY_INTERFACE)> query;  // none: no HwQueryInterface
    std::function<void(Extension*)> on_interrupt;
};

Miniport& miniport();
ULONG NTAPI TestDriverEntry(PVOID context1, PVOID context2);

// A display-class function with a frame buffer, a register window and an I/O block.
sim::PciFunction& add_display(uint8_t device, uint16_t device_id = 0x1234);

class PortTest : public plat::testing::Machine {
protected:
    void SetUp() override;
    // Loads the test miniport; returns DriverEntry's result.
    ULONG load() { return plat::videoport::load(TestDriverEntry, "vptest"); }
    Extension* ext(unsigned device = 0) { return static_cast<Extension*>(plat::videoport::extension(device)); }
};

}  // namespace vptest
