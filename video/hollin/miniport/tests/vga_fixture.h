// A board with a flat panel, which turns VGA emulation on, started with the system's BIOS calls
// going to it; helpers for the VGA requests and a full-screen application's port accesses.
#pragma once

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/vga.h"
#include "port.h"

namespace zantest {

class VgaTest : public PortTest {
protected:
    void SetUp() override;

    VP_STATUS set_text_mode() { return set_mode(0); }
    // The planar mode's first rate follows the two text modes.
    VP_STATUS set_planar_mode() { return set_mode(2); }
    PZAN_VGA_STATE vga() { return ZanVgaState(ext()); }
    plat::videoport::Reply send(ULONG code, const std::vector<uint8_t>& in, ULONG out = 0) {
        return request(code, in.data(), static_cast<ULONG>(in.size()), out);
    }

    // A state buffer and the record that names it.
    struct StateBuffer {
        std::vector<uint8_t> bytes = std::vector<uint8_t>(ZAN_VGA_STATE_SIZE);
        VIDEO_HARDWARE_STATE record(ULONG length = ZAN_VGA_STATE_SIZE) {
            return VIDEO_HARDWARE_STATE{reinterpret_cast<PVIDEO_HARDWARE_STATE_HEADER>(bytes.data()), length};
        }
        VIDEO_HARDWARE_STATE_HEADER header() const {
            VIDEO_HARDWARE_STATE_HEADER h;
            memcpy(&h, bytes.data(), sizeof h);
            return h;
        }
        void set_header(const VIDEO_HARDWARE_STATE_HEADER& h) { memcpy(bytes.data(), &h, sizeof h); }
    };
    VP_STATUS save(StateBuffer& b, ULONG length = ZAN_VGA_STATE_SIZE) {
        VIDEO_HARDWARE_STATE r = b.record(length);
        return request(IOCTL_VIDEO_SAVE_HARDWARE_STATE, &r, sizeof r, sizeof r).status;
    }
    VP_STATUS restore(StateBuffer& b, ULONG length = ZAN_VGA_STATE_SIZE) {
        VIDEO_HARDWARE_STATE r = b.record(length);
        return request(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &r, sizeof r).status;
    }

    // A full-screen application's port access.
    uint32_t app_in(uint16_t port, unsigned width = 1) {
        uint32_t v = 0;
        EXPECT_EQ(plat::videoport::vdm_port_access(0, port, width, false, v), NO_ERROR);
        return v;
    }
    VP_STATUS app_out(uint16_t port, uint32_t v, unsigned width = 1) {
        return plat::videoport::vdm_port_access(0, port, width, true, v);
    }

    // A font record of `size` glyph bytes after the 8-byte head, with room for the 12-byte minimum.
    static std::vector<uint8_t> font(USHORT width, USHORT height, ULONG size);
};

}  // namespace zantest
