// Stand-in for the outside video miniport that pairs with cordix. It answers the standard and private
// requests the display driver sends (codes, buffer sizes and replies as the driver relies on them),
// owns the ring buffers, the AGP aperture and the shared pool descriptors, and drives the chip model
// where a real miniport would program the chip. Every request is bounds-checked; each code can be made
// to fail. Plugged into the engine's device I/O control through `request`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sim/cordix/chip.h"
#include "sim/miniport_escapes.h"
#include "sim/miniport_request.h"

namespace sim::model {
class FieldFlips;
}

namespace sim::cordix {

using miniport::kInsufficientBuffer;
using miniport::kInvalidFunction;
using miniport::kInvalidParameter;
using miniport::kNoError;
using Mode = miniport::Mode;

struct MiniportConfig : miniport::EscapeConfig {
    // The version reply.
    uint32_t status = 0, interface_version = 1;
    uint32_t family = 5, device_id = 0x5144, revision = 0, memory_type = 0x20524453;  // "SDR "
    uint32_t word7 = 0, caps = 0, caps2 = 0, rotation = 0;
    std::array<uint32_t, 6> disable_flags{};
    std::array<uint32_t, 11> watermarks{0x8000, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    std::vector<Mode> modes{{1, 640, 480, 8, 60}, {2, 800, 600, 16, 75}, {3, 1024, 768, 32, 60},
                            {4, 1024, 768, 24, 60}, {5, 1280, 1024, 15, 60}};
    Mode own_mode{0, 640, 480, 8, 60};  // what request 0x2320F0 answers
    bool second_controller = true;
    uint32_t controllers_shown = 0x1;   // reply of the mode set
    std::array<std::array<int32_t, 4>, 2> views{};  // per controller; all zero = the whole mode
    std::array<std::array<int32_t, 4>, 2> desks{};
    uint32_t agp_bytes = 4u << 20, agp_offset = 0x10000, page_size = 4096;
    std::array<uint32_t, 4> address_space{0x00000000, 0, 0x80000000, 0};
    uint32_t ring_bytes = 0x8000, ring_alignment = 0;
    uint32_t dma_copy_bytes = 0x10000;
    uint32_t dma_copy_chip_offset = 0x00F00000;  // where the chip sees the DMA copy buffer
    uint32_t indirect_bus_address = 0x90000000;  // the indirect pool, on the bus and for the chip alike
    uint32_t indirect_bytes = 0x80000;           // the indirect buffer of the DMA pool
    bool user_views = false;                     // video and AGP memory mapped for a process at their own address
    uint32_t gamma_mode = 0;
    uint32_t device_switch_state = 1;
    bool cursor_save = true;  // the miniport hands out its 16 KB cursor save area (else address 0)
    std::array<uint32_t, 5> pool_bytes{0x1000, 0x2000, 0x800, 0x4000, 0x1000};
    bool overlay_bandwidth = true;  // 0x232100 grants the overlay
};


class Miniport {
public:
    Miniport(Bus& bus, Chip& chip, MiniportConfig config = {});
    ~Miniport();
    Miniport(const Miniport&) = delete;
    Miniport& operator=(const Miniport&) = delete;

    // The device I/O control entry: 0 on success, else a failure code.
    uint32_t request(uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out, uint32_t* cb_returned);

    MiniportConfig& config() { return config_; }
    Chip& chip() { return chip_; }

    // ---- failure injection
    // Fails `code` with `status` after letting `skip` calls of it succeed; `times` failures (0: always).
    void fail(uint32_t code, uint32_t status = kInvalidParameter, unsigned skip = 0, unsigned times = 0) {
        requests_.faults().fail(code, status, skip, times);
    }
    void clear_failures() { requests_.faults().clear(); }

    // ---- reply tampering: a miniport that answers with success but not with what it should
    // Called after every successful answer with its output and the byte count it returns, both of which
    // it may change.
    using Tamper = std::function<void(uint32_t code, uint8_t* out, uint32_t cb_out, uint32_t* cb_returned)>;
    void set_tamper(Tamper tamper) { tamper_ = std::move(tamper); }

    // ---- what the driver asked for
    using Call = miniport::Call;
    const std::vector<Call>& calls() const { return requests_.calls(); }
    unsigned count(uint32_t code) const { return requests_.count(code); }
    void clear_calls() { requests_.clear_calls(); }

    uint8_t* agp_base();
    uint8_t* cursor_save() { return cursor_save_.data(); }
    // AGP pages committed, by page index from the aperture's start.
    const std::set<uint32_t>& committed_pages() const { return committed_; }
    const std::vector<uint32_t>& ring_words(unsigned c) { return ring_[c]; }
    uint32_t* pool(unsigned i) { return pools_[i].data(); }
    bool mode_set() const { return mode_set_; }
    const std::array<uint32_t, 8>& last_mode_set() const { return mode_block_; }
    unsigned vga_mode_sets() const { return vga_sets_; }
    bool registers_mapped(unsigned c) const { return mapped_[c]; }
    // The colour registers as last loaded: red, green, blue, 0.
    const std::array<uint32_t, 256>& palette() const { return palette_; }
    bool video_memory_mapped() const { return vram_mapped_ > 0; }
    // The gamma ramp as last loaded (red, green, blue, 0 an entry) and how often it was loaded.
    const std::array<uint32_t, 256>& gamma() const { return gamma_; }
    unsigned gamma_loads() const { return gamma_loads_; }
    // The indirect buffer while the driver holds it (empty otherwise).
    std::span<const uint32_t> indirect_words() const {
        return {reinterpret_cast<const uint32_t*>(indirect_.base), indirect_.bytes / 4};
    }
    uint8_t* dma_copy_buffer() { return dma_copy_.data(); }
    size_t user_mappings() const { return mappings_.size(); }
    uint32_t power_state() const { return escapes_.power_state(); }
    uint32_t rotation_set() const { return escapes_.rotation_set(); }
    uint32_t mouse_orientation() const { return escapes_.mouse_orientation(); }
    uint32_t event_registered() const { return escapes_.event(); }
    // The raw control blocks of 0x232154 and 0x232158 as the miniport received them.
    const std::vector<uint8_t>& raw_block() const { return escapes_.raw_block(); }
    // The three words of the field flip last scheduled by 0x232174 (cleared by the cancel 0x232178),
    // and how many flips were carried out.
    const std::array<uint32_t, 3>& scheduled_flip() const;
    unsigned flips_carried_out() const;
    // {pitch, height, format code} of the overlay reservation held (all zero: none).
    const std::array<uint32_t, 3>& overlay_reserved() const { return overlay_reserved_; }
    // The last video-port state the driver reported.
    const std::array<uint32_t, 8>& port_state() const { return escapes_.port_state(); }
    unsigned port_reports() const { return escapes_.port_reports(); }

private:
    std::array<uint32_t, 3> overlay_reserved_{};
    std::unique_ptr<model::FieldFlips> flips_;
    uint32_t answer(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* cb_returned);
    uint32_t ring_request(unsigned c, bool allocate, uint8_t* out, uint32_t cb_out, uint32_t* cb_returned);
    uint32_t writeback(uint32_t code, uint8_t* in, uint32_t cb_in);
    uint32_t agp_pages(bool commit, uint8_t* in, uint32_t cb_in);
    uint32_t map_user(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* cb_returned);
    int controller_of_input(uint8_t* in, uint32_t cb_in);
    void map_for_device(const void* host, uint32_t bytes);

    Bus& bus_;
    Chip& chip_;
    MiniportConfig config_;
    miniport::Requests requests_;
    Tamper tamper_;
    std::vector<uint32_t> ring_[2];
    std::vector<uint8_t> cursor_save_ = std::vector<uint8_t>(16 * 1024);
    Store agp_;
    Store dma_copy_;
    // The indirect buffer lives in shared memory, so a process's mapping of it is a second view of the
    // same bytes: what a client writes through its mapping is what the chip fetches.
    struct Shared {
        int fd = -1;
        uint8_t* base = nullptr;
        uint32_t bytes = 0;
    };
    Shared indirect_;
    std::map<uint32_t, void*> views_;  // user address -> view of the indirect buffer (null: the memory itself)
    bool allocate_indirect(uint32_t bytes);
    void free_indirect();
    std::array<uint32_t, 256> gamma_{};
    unsigned gamma_loads_ = 0;
    std::array<std::array<uint32_t, 12>, 5> pools_{};
    std::vector<std::unique_ptr<uint8_t[]>> pool_memory_;
    std::set<uint32_t> committed_;
    std::map<uint32_t, uint32_t> mappings_;  // user address -> size
    std::set<const void*> device_mapped_;    // driver memory made reachable for write-back
    uint32_t next_user_ = 0x40000000;
    std::array<uint32_t, 8> mode_block_{};
    std::array<uint32_t, 256> palette_{};
    bool mode_set_ = false;
    miniport::EscapeServices escapes_;
    unsigned vga_sets_ = 0;
    bool mapped_[2] = {};
    int vram_mapped_ = 0;
};

}  // namespace sim::cordix
