// Stand-in for brisel, the outside video miniport that pairs with jorvak: the blocks it shares with
// the display driver (the shared block with its wait routine, the hardware lock word, the dwords of
// request 0x23206C and the status shadow), the adapter information block with its two pipe records,
// the mode list and mode set, the register and FIFO windows, frame-buffer mappings, and registry
// values. Every request is bounds-checked; each code can be made to fail. Plugged into the engine's
// device I/O control through `request`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/jorvak/chip.h"
#include "sim/miniport_request.h"

struct _ENG_EVENT;  // the engine's event, as the driver hands it to the wait routine

namespace sim::jorvak {

using miniport::kInsufficientBuffer, miniport::kInvalidFunction, miniport::kInvalidParameter, miniport::kNoError;

// Offsets in the shared block as this miniport lays it out.
namespace shared {
constexpr uint32_t kWaitRoutine = 608;
constexpr uint32_t kWaitContext = 612;
constexpr uint32_t kSize = 1024;
}  // namespace shared

// The adapter information block (request 0x232018).
namespace info {
constexpr uint32_t kSize = 4264;
constexpr uint32_t kPipeRecord = 2112;  // at 32 (IGA1) and 2,144 (IGA2)
}  // namespace info

constexpr uint32_t kApertureBase = 0x2000000;
// The aperture spans 128 MB; what the chip does not decode (the second 16 MB, and what lies past the
// five windows) is shared as address space that faults when touched.
constexpr uint32_t kApertureEnd = 0x8000000;

struct Mode {
    uint32_t index, width, height, bpp, frequency, attributes = 0x3;  // colour, graphics
    uint32_t driver_flags = 0;
};

// What a pipe record tells of its pipe: panning on, the viewport's size, and the select byte for SR26.
struct PipeConfig {
    uint8_t panning = 0;
    uint32_t view_cx = 0, view_cy = 0;
};

// A pipe's active byte, flags and outputs (bit 0 CRT, 1 panel, 2 TV); unset keeps the pattern.
struct PipeOutputs {
    std::optional<uint8_t> active;
    std::optional<uint32_t> flags, devices;
};

struct MiniportConfig {
    uint32_t device_id = 0x7F02, family_id = 0x7F05;
    // Page blocks (0x2325C0) come from the reserve at the top of video_memory, or, on a chip with
    // more memory than that, from the chip's memory past it (the AGP memory of a small board).
    uint32_t video_memory = 8u << 20, reserved_second = 0x10000, reserved_first = 0x10000;
    uint32_t adapter_flags = 0, chip_class = 0;
    uint32_t second_view = 0;
    uint8_t dual_view = 0;
    std::vector<Mode> modes{{0, 640, 480, 8, 60}, {1, 800, 600, 16, 60}, {2, 1024, 768, 32, 60},
                            {3, 1024, 768, 24, 60}, {4, 1400, 1050, 16, 60}};
    std::map<std::u16string, uint32_t> registry{{u"SoftwareTextClip", 0}, {u"SupportIcd", 1}};
    // What the wait routine answers: 1 arms the event (signalled once the condition holds), 0 polls.
    uint32_t wait_answer = 1;
    Ticks wait_limit = 100 * kTicksPerMs;  // how long it lets the chip work before giving up
    PipeConfig pipes[2];
    PipeOutputs outputs[2];
    // Whether the miniport can turn gamma on (request 0x232024).
    bool gamma = true;
    // What the utility requests answer, by code; a code not listed answers zeros of the size asked.
    std::map<uint32_t, std::vector<uint8_t>> answers;
    // The streams block's answer to an overlay size: the least stretch in thousandths.
    uint32_t overlay_min_stretch = 1000;
    // The outputs a hot-key display switch (function 0x962) moves the pipes to.
    PipeOutputs switched[2];
    // Page blocks (0x2325C0) answered without a processor mapping, as pages the miniport could not map.
    bool unmapped_pages = false;
};

class Miniport {
public:
    Miniport(Bus& bus, Chip& chip, MiniportConfig config = {});
    // The miniport of the other view of a two-view adapter: the same chip, shared block and lock word.
    Miniport(Miniport& first, MiniportConfig config);
    Miniport(const Miniport&) = delete;
    Miniport& operator=(const Miniport&) = delete;

    uint32_t request(uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out, uint32_t* cb_returned);

    MiniportConfig& config() { return config_; }
    Chip& chip() { return chip_; }
    uint8_t* shared_block() { return adapter_->shared.data(); }
    uint32_t& lock_word() { return adapter_->lock[0]; }
    uint32_t* mp_shared() { return mp_shared_; }
    // The pipe records as the block hands them out (pattern-filled so copies can be checked, with the
    // panning byte, viewport size and origin and select byte of each pipe in their places).
    const std::vector<uint8_t>& info_block();
    // The mode set last, the screen descriptor told by 0x232068, resets, what is mapped now.
    int current_mode() const { return current_mode_; }
    uint32_t told_descriptor() const { return told_descriptor_; }
    unsigned resets() const { return resets_; }
    size_t mappings() const { return mapped_.size(); }
    unsigned ranges_out() const { return ranges_out_; }
    // Views shared with processes (IOCTL_VIDEO_SHARE_VIDEO_MEMORY) and not given back yet.
    size_t shared_views() const { return shared_views_.size(); }
    // The DAC as loaded (red, green, blue in bytes 0-2) and how many loads there were.
    const std::array<uint32_t, 256>& dac() const { return dac_; }
    unsigned colour_loads() const { return colour_loads_; }
    // The operations of the streams block the driver asked for, and the bandwidth requests without data.
    const std::vector<uint32_t>& streams_operations() const { return streams_ops_; }
    const std::vector<uint32_t>& bandwidth_requests() const { return bandwidth_; }
    // Gamma tables loaded into the chip (request 0x232060, sub-function 4).
    unsigned gamma_loads() const { return gamma_loads_; }
    // The OpenGL client's mappings (0x2325E0) and video-memory blocks (0x2325C0) not given back yet.
    size_t client_mappings() const { return client_maps_.size(); }
    size_t private_blocks() const { return private_blocks_.size(); }

    // Fails `code` with `status` after letting `skip` calls of it succeed; `times` failures (0: always).
    void fail(uint32_t code, uint32_t status = kInvalidParameter, unsigned skip = 0, unsigned times = 0) {
        faults_.fail(code, status, skip, times);
    }

    // The wait routine's calls: the watched address, value, mask and mode, and whether the
    // condition held when it returned.
    struct Wait {
        const void* watch;
        uint32_t value, mask, mode;
        bool held;
    };
    const std::vector<Wait>& waits() const { return waits_; }
    unsigned count(uint32_t code) const { return faults_.seen(code); }
    // The input of the last utility request of `code` (empty when none came).
    const std::vector<uint8_t>& last_request(uint32_t code) { return requests_[code]; }

private:
    // In the driver's own types (its ULONG is a long): a call through a pointer of another type is
    // undefined even where the two agree in size.
    static unsigned char wait_routine(unsigned long* watch, unsigned long value, unsigned long mask, unsigned long mode,
                                      ::_ENG_EVENT* event, void* context);
    bool condition(const void* watch, uint32_t value, uint32_t mask, uint32_t mode);
    uint32_t answer(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* cb_returned);
    uint32_t shared_request(uint32_t code, uint8_t* out, uint32_t cb_out, uint32_t* cb_returned);
    uint32_t mode_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret);
    uint32_t map_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret);
    uint32_t share_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret);
    uint32_t gamma_load(const uint8_t* in, uint32_t cb_in);
    uint32_t utility_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret);
    uint32_t client_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret);
    bool client_may_map(uint32_t kernel, uint32_t length);

    Bus& bus_;
    Chip& chip_;
    MiniportConfig config_;
    struct Adapter {
        std::vector<uint8_t> shared = std::vector<uint8_t>(shared::kSize);
        // The client-state block (44 bytes) shared with the OpenGL client driver: the lock word, the
        // owner word DirectDraw resets beside it, the Direct3D and OpenGL counts, the window count.
        uint32_t lock[11] = {};
    };
    std::shared_ptr<Adapter> adapter_;
    uint32_t mp_shared_[4] = {};
    miniport::Faults faults_;
    std::vector<Wait> waits_;
    std::vector<uint8_t> info_;
    int current_mode_ = -1;
    uint32_t told_descriptor_ = 0;
    unsigned resets_ = 0, ranges_out_ = 0, colour_loads_ = 0, gamma_loads_ = 0;
    std::array<uint32_t, 256> dac_{};
    std::vector<uint32_t> streams_ops_, bandwidth_;
    std::set<uint32_t> mapped_;
    std::multiset<uint32_t> shared_views_;
    std::map<uint32_t, std::vector<uint8_t>> requests_;
    std::unique_ptr<Reservation> undecoded_;
    std::vector<uint8_t> tv_position_ = std::vector<uint8_t>(12);
    struct ClientMapping {
        uint32_t address, size;
        std::unique_ptr<uint8_t[]> block;  // a block this miniport made for the mapping
    };
    std::map<uint32_t, ClientMapping> client_maps_;  // by handle
    std::map<uint32_t, uint32_t> private_blocks_;    // frame-buffer offset -> bytes
    uint32_t next_handle_ = 0x5100;
};

}  // namespace sim::jorvak
