// hollin's VGA side on a board with a flat panel: a run of the VGA requests (mode sets of the VGA
// entries, font, cursor, attribute palette, bank record, emulation on, reset), saves into a state
// buffer and restores from it with its header, block offsets and validator queue rewritten by the
// input, and a full-screen application's accesses to any VGA port at any width through the
// trapped-port validators.
#include <algorithm>

#include "bench.h"
#include "hollin_bench.h"
#include "hollin/miniport/src/vga.h"
#include "input.h"
#include "video/hollin/miniport/tests/port.h"

namespace {

const ULONG kCodes[] = {
    IOCTL_VIDEO_SET_CURRENT_MODE,   IOCTL_VIDEO_LOAD_AND_SET_FONT, IOCTL_VIDEO_SET_PALETTE_REGISTERS,
    IOCTL_VIDEO_SET_CURSOR_ATTR,    IOCTL_VIDEO_QUERY_CURSOR_ATTR, IOCTL_VIDEO_SET_CURSOR_POSITION,
    IOCTL_VIDEO_QUERY_CURSOR_POSITION, IOCTL_VIDEO_GET_BANK_SELECT_CODE, IOCTL_VIDEO_ENABLE_VDM,
    IOCTL_VIDEO_RESET_DEVICE,       IOCTL_VIDEO_MAP_VIDEO_MEMORY,
};

// The state buffer the video port would hand over: any length up to a whole one.
VIDEO_HARDWARE_STATE state_record(std::vector<uint8_t>& buffer, fuzz::Input& in) {
    ULONG length = (in.u8() & 1) ? static_cast<ULONG>(buffer.size()) : in.u32() % (ZAN_VGA_STATE_SIZE + 1);
    return VIDEO_HARDWARE_STATE{reinterpret_cast<PVIDEO_HARDWARE_STATE_HEADER>(buffer.data()), length};
}

void start(zantest::PortTest& bench, unsigned) { bench.start_with_panel(); }

void run(zantest::PortTest& bench, fuzz::Input& in) {
    if (plat::videoport::device_count() != 1 || !ZanVgaState(bench.ext())) return;
    std::vector<uint8_t> state(ZAN_VGA_STATE_SIZE);
    for (int n = 0; n < 24 && !in.empty(); ++n) {
        switch (in.u8() % 4) {
            case 0: {
                ULONG code = kCodes[in.u8() % std::size(kCodes)];
                ULONG out = in.u16() % 128;
                auto input = in.bytes(code == IOCTL_VIDEO_LOAD_AND_SET_FONT ? in.u16() % 9000 : in.u8() % 64);
                plat::videoport::request(0, code, input, out);
                break;
            }
            case 1: {
                VIDEO_HARDWARE_STATE r = state_record(state, in);
                plat::videoport::request(0, IOCTL_VIDEO_SAVE_HARDWARE_STATE, &r, sizeof r, sizeof r);
                break;
            }
            case 2: {
                // The header and the extended block, then a few bytes anywhere.
                auto header = in.bytes(in.u8() % (sizeof(VIDEO_HARDWARE_STATE_HEADER) + 1));
                std::copy(header.begin(), header.end(), state.begin());
                auto extended = in.bytes(in.u16() % (ZAN_VGA_EXTENDED_SIZE + 1));
                std::copy(extended.begin(), extended.end(), state.begin() + 996);
                for (unsigned k = in.u8() % 8; k > 0; --k) state[in.u32() % state.size()] = in.u8();
                VIDEO_HARDWARE_STATE r = state_record(state, in);
                plat::videoport::request(0, IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &r, sizeof r, 0);
                break;
            }
            default: {
                uint16_t port = static_cast<uint16_t>(0x3B0 + in.u8() % 48);
                static constexpr unsigned kWidths[] = {1, 2, 4};
                unsigned width = kWidths[in.u8() % 3];
                bool write = in.u8() & 1;
                uint32_t value = in.u32();
                if (port + width > 0x3E0) width = 1;
                plat::videoport::vdm_port_access(0, port, width, write, value);
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::started_input<zantest::PortTest>(0, start, run, data, size);
}
