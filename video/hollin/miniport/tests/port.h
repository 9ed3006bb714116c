// The video port stand-in hosting the miniport through its driver entry, on Z310-class boards.
#pragma once

#include <string>
#include <vector>

#include "hollin/miniport/src/extension.h"
#include "nt/registry.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/videoport.h"
#include "video/ioctl.h"
#include "sim/hollin/board.h"
#include "sim/hollin/tv_encoder.h"
#include "sim/hollin/z310.h"

namespace zantest {

constexpr const char* kService = "hollin";

// A wide string registry value up to its terminator.
std::u16string wide_value(const std::vector<uint8_t>& bytes);

class PortTest : public plat::testing::Machine {
public:
    // Makes a board per config, loads, and answers the extension of device `n`.
    void start(const std::vector<sim::hollin::BoardConfig>& boards = {sim::hollin::z310_board()});
    // A Z310 board whose monitor answers an EDID on bus 0; returns the EDID.
    std::vector<uint8_t> start_with_edid();
    // The board with the add-on TV encoder on its bus 1, and a TV loading its outputs.
    void start_with_tv(const sim::hollin::BoardConfig& board = sim::hollin::z310_board());
    // A board that decodes the VGA ports, with a flat panel (its expander on bus 1 and a digital
    // EDID behind it): the start turns VGA emulation on.
    void start_with_panel();
    PZAN_DEVICE_EXTENSION ext(unsigned n = 0) {
        return static_cast<PZAN_DEVICE_EXTENSION>(plat::videoport::extension(n));
    }
    std::string key(unsigned n = 0) const { return plat::videoport::device_key(kService, n); }
    // A value in device n's key: a dword, or raw bytes.
    void set(const std::string& name, ULONG value, unsigned n = 0) { plat::nt::registry_set_dword(key(n), name, value); }
    void set_bytes(const std::string& name, std::vector<uint8_t> bytes, unsigned n = 0) {
        plat::nt::registry_set(key(n), name, REG_BINARY, std::move(bytes));
    }
    std::vector<uint8_t> get(const std::string& name, unsigned n = 0) const;
    bool has(const std::string& name, unsigned n = 0) const;

    // Requests as the display driver sends them.
    plat::videoport::Reply request(ULONG code, const void* in = nullptr, ULONG in_length = 0, ULONG out_length = 0,
                                   unsigned device = 0) {
        return plat::videoport::request(device, code, in, in_length, out_length);
    }
    // The offered modes (QUERY_NUM_AVAIL_MODES, then QUERY_AVAIL_MODES).
    std::vector<VIDEO_MODE_INFORMATION> modes(unsigned device = 0);
    // The index of the first offered mode of that size, depth and (when non-zero) refresh; -1 if none.
    LONG find(ULONG width, ULONG height, ULONG bpp, ULONG refresh = 0, unsigned device = 0);
    VP_STATUS set_mode(ULONG index, unsigned device = 0);
    // Video memory mapped for the display driver (MAP_VIDEO_MEMORY); zeros when refused.
    VIDEO_MEMORY_INFORMATION map_video_memory(unsigned device = 0);
    sim::hollin::Board& board(unsigned n = 0) { return *boards_[n]; }
    // The system's video BIOS calls go to the first board's.
    void route_bios();

    std::vector<std::unique_ptr<sim::hollin::Board>> boards_;
    std::shared_ptr<sim::hollin::TvEncoder> encoder_;
};

}  // namespace zantest
