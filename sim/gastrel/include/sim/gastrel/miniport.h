// Stand-in for the outside video miniport that pairs with gastrel. It answers the standard and private
// requests the display driver sends (codes, buffer sizes and replies as the driver relies on them), owns
// the ring buffers, the AGP aperture, the DMA copy buffer and the memory pools, and drives the chip
// model where a real miniport programs the chip. Every request is bounds-checked; each code can be made
// to fail.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sim/gastrel/chip.h"
#include "sim/field_flips.h"
#include "sim/miniport_escapes.h"
#include "sim/miniport_request.h"

namespace sim::gastrel {

using Mode = miniport::Mode;

struct MiniportConfig : miniport::EscapeConfig {
    uint32_t status = 0, interface_version = 1;
    uint32_t family = 9, device_id = 0x5157, revision = 1, memory_type = 0x20524444;  // "DDR "
    uint32_t info7 = 0, caps = 0, caps2 = 0, rotation = 0;
    std::array<uint32_t, 6> disable_flags{};
    std::array<uint32_t, 11> watermarks{0x8000, 0, 0, 16, 0x4000, 0, 0, 0, 7, 0, 0};
    std::vector<Mode> modes{{1, 640, 480, 8, 60}, {2, 800, 600, 16, 75}, {3, 1024, 768, 32, 60},
                            {4, 1024, 768, 24, 60}, {5, 1280, 1024, 15, 60}, {6, 640, 480, 4, 60}};
    Mode own_mode{0, 640, 480, 8, 60};  // what request 0x2320F0 answers
    bool second_controller = true;
    uint32_t controllers_shown = 0x1;  // reply of the mode set
    std::array<std::array<int32_t, 4>, 2> views{};  // per controller; all zero: the whole mode
    std::array<std::array<int32_t, 4>, 2> pan_locks{};  // per controller; all zero: the view
    uint32_t cursor_restore = 1;  // request 0x2321B0: the cursor image is to be restored after a switch
    uint32_t agp_bytes = 4u << 20, agp_offset = 0x10000, page_size = 4096;
    uint32_t agp_chip_address = 0x02000000;  // where the engine reaches the aperture
    std::array<uint32_t, 4> address_space{0, 0x800000, 0x02000000, 0x400000};
    uint32_t ring_bytes = 0x10000, ring_alignment = 0;
    uint32_t dma_copy_bytes = 0x40000;
    uint32_t dma_copy_chip_address = 0x01000000;  // where the engine reaches the DMA copy buffer
    uint32_t device_switch_state = 1;
    uint32_t gamma_mode = 0;  // of requests 0x2320F8 and 0x2320FC
    bool overlay_bandwidth = true;  // request 0x232100 grants the overlay (when no one holds it)
    std::array<uint32_t, 5> pool_bytes{0x1000, 0x2000, 0x800, 0x4000, 0x1000};
    uint32_t qs_caps = 0;                           // the queue server's capability word (request 0x232118)
    uint32_t indirect_bytes = 0x40000;              // the DMA buffer lent to the queue server
    uint32_t indirect_chip_address = 0x03000000;    // where the engine reaches it
    std::vector<uint8_t> indirect_contents;         // what the buffer holds when lent (a client's lists)
    bool user_views = false;  // a process sees mapped memory at the driver's own address (one address space)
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
    void fail(uint32_t code, uint32_t status = miniport::kInvalidParameter, unsigned skip = 0, unsigned times = 0) {
        requests_.faults().fail(code, status, skip, times);
    }
    void clear_failures() { requests_.faults().clear(); }

    using Call = miniport::Call;
    const std::vector<Call>& calls() const { return requests_.calls(); }
    unsigned count(uint32_t code) const { return requests_.count(code); }
    void clear_calls() { requests_.clear_calls(); }

    uint8_t* agp_base() { return agp_; }
    uint8_t* dma_copy_buffer() { return dma_copy_.data(); }
    const std::set<uint32_t>& committed_pages() const { return committed_; }
    bool ring_held(unsigned c) const { return !ring_[c].empty(); }
    bool registers_mapped(unsigned c) const { return mapped_[c]; }
    bool video_memory_mapped() const { return vram_mapped_ > 0; }
    bool mode_set() const { return mode_set_; }
    const std::array<uint32_t, 8>& last_mode_set() const { return mode_block_; }
    unsigned vga_mode_sets() const { return vga_sets_; }
    const std::array<uint32_t, 256>& palette() const { return palette_; }
    size_t user_mappings() const { return mappings_.size(); }
    bool overlay_held() const { return overlay_held_; }
    // The queue server's DMA buffer while the driver holds it (else null), as the driver writes it.
    uint8_t* indirect_buffer() { return indirect_.empty() ? nullptr : indirect_.data(); }
    const miniport::EscapeServices& escapes() const { return escapes_; }
    // The video library's field flips on the overlay (requests 0x232174, 0x232178, 0x232190).
    const model::FieldFlips& field_flips() const { return flips_; }

private:
    uint32_t answer(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret);
    uint32_t ring_request(unsigned c, bool allocate, uint8_t* out, uint32_t* ret);
    uint32_t indirect_request(bool allocate, uint8_t* out, uint32_t* ret);
    uint32_t agp_pages(bool commit, uint8_t* in);
    uint32_t user_mapping(uint32_t code, uint8_t* in, uint8_t* out, uint32_t* ret);
    int controller_of_input(const uint8_t* in) const;

    Bus& bus_;
    Chip& chip_;
    MiniportConfig config_;
    miniport::Requests requests_;
    Store agp_storage_;
    uint8_t* agp_ = nullptr;  // page aligned, as the chipset maps it
    Store dma_copy_;
    Store indirect_;
    std::array<std::vector<uint32_t>, 2> ring_;
    std::array<std::array<uint32_t, 4>, 5> pools_{};
    std::vector<std::unique_ptr<uint8_t[]>> pool_memory_;
    std::vector<uint8_t> cursor_save_ = std::vector<uint8_t>(16384);
    std::set<uint32_t> committed_;
    std::array<bool, 2> mapped_{};
    unsigned vram_mapped_ = 0, vga_sets_ = 0;
    bool mode_set_ = false;
    std::array<uint32_t, 8> mode_block_{};
    std::array<uint32_t, 256> palette_{};
    struct UserMapping {
        uint32_t process, address, size, handle;
    };
    std::multimap<uint32_t, UserMapping> mappings_;  // by user address (one address may be mapped again)
    bool overlay_held_ = false;
    miniport::EscapeServices escapes_;
    model::FieldFlips flips_{chip_.registers(0)};
    uint32_t next_user_ = 0x40000000;
};

}  // namespace sim::gastrel
