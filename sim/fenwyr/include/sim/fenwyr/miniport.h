// Stand-in for quillet, the outside video miniport that pairs with fenwyr. It answers the standard
// and private requests the driver sends (sizes and replies as the driver relies on them), owns the
// shared block and the configuration block, maps the chip's windows, sets modes and loads the DAC
// through the chip model. Every request is bounds-checked and each code can be made to fail.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/fenwyr/chip.h"
#include "sim/miniport_request.h"

namespace sim::fenwyr {

using miniport::kInsufficientBuffer, miniport::kInvalidFunction, miniport::kInvalidParameter, miniport::kNoError;

constexpr uint32_t kConfigBytes = 3296;

struct Mode {
    uint32_t index, width, height, bpp, frequency;
    uint32_t planes = 1;
    uint32_t attributes = 0x3;  // colour, graphics
    uint32_t driver_flags = 0;
    uint32_t dac_bits = 8;
};

struct MiniportConfig {
    uint32_t device_id = 0x7F05, family_id = 0x7F05, revision = 0x100;
    uint32_t config_flags = 0;   // configuration dword 0x0C
    uint32_t outputs = 0;        // configuration dword 0x14
    uint32_t platform = 0x501, platform_flag = 0;
    uint32_t reserve_a = 0, reserve_b = 0x200000;  // dwords 0xC60, 0xC64
    std::array<int32_t, 4> color_defaults{750, 10000, 0, 10000};
    uint32_t info[3] = {0x11, 0x40, 0};
    // Displays and their sizes: the active display mask (dword 0x14: 0x2 panel, 0x4 TV), TV standard
    // (2 PAL) and width, TV and panel sizes.
    uint32_t tv_standard = 0, tv_width = 640;
    uint16_t tv_size[2] = {640, 480}, panel_size[2] = {1024, 768};
    // The gamma ramps of 16- and 32-bit modes, 0x00RRGGBB.
    std::array<uint32_t, 256> gamma16{}, gamma32{};
    std::array<uint32_t, 4> display_devices{1, 0, 0, 0};
    uint32_t encoder = 0, output_caps = 0, output_caps_next = 0;
    uint16_t subsystem_vendor = 0, subsystem_id = 0;
    // The panel's expansion: mode 1, 2 (expansion allowed) or 3 (none), horizontal and vertical codes.
    uint32_t panel_mode = 1, expansion_h = 0, expansion_v = 0;
    uint32_t memory_clock = 100;  // MHz, configuration dword 0x70
    // The non-local heap: its size in 4,096-byte pages, and where the engine reaches its first page.
    uint32_t nonlocal_pages = 0x4000, nonlocal_device_base = 0x10000000;
    // Panning: enabled, active, viewport width and height, origin x and y.
    struct {
        uint8_t enabled = 0, active = 0;
        uint16_t width = 0, height = 0, x = 0, y = 0;
    } panning;
    // Bytes of each mode entry the list hands out (at least a VIDEO_MODE_INFORMATION).
    uint32_t mode_entry_bytes = 84;
    // The running process's executable name, as the application-name request answers it.
    std::string executable = "HOST.EXE";
    std::vector<Mode> modes{{1, 640, 480, 8, 60},      {2, 800, 600, 16, 75},   {3, 1024, 768, 16, 60},
                            {4, 1024, 768, 32, 60},    {5, 1024, 768, 24, 60},  {6, 640, 480, 4, 60},
                            {7, 800, 600, 32, 60, 2},  {8, 640, 480, 8, 60, 1, 0x1}, {9, 1024, 768, 32, 43}};
};

class Miniport {
public:
    Miniport(Chip& chip, MiniportConfig config = {});
    ~Miniport();
    Miniport(const Miniport&) = delete;
    Miniport& operator=(const Miniport&) = delete;

    uint32_t request(uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out, uint32_t* cb_returned);

    MiniportConfig& config() { return config_; }
    uint8_t* shared_block() { return shared_.data(); }
    const uint32_t* miniport_words() const { return words_; }
    // What the display shows now: the current mode's primary from the scan-out registers, with the
    // cursor over it; on a panel a mode smaller than the panel is expanded as the codes say.
    scanout::Frame frame() const;
    void set_miniport_words(uint32_t a, uint32_t b) { words_[0] = a, words_[1] = b; }
    std::vector<uint8_t> config_block() const;

    // ---- failure injection: `code` fails with `status` after `skip` good calls, `times` times (0: always).
    void fail(uint32_t code, uint32_t status = kInvalidParameter, unsigned skip = 0, unsigned times = 0) {
        faults_.fail(code, status, skip, times);
    }
    void clear_failures() { faults_.clear(); }
    // The next answer of `code` claims this many bytes, whatever it wrote.
    void short_answer(uint32_t code, uint32_t bytes) { short_[code] = bytes; }

    // ---- private functions the driver forwards: `code` answers these bytes (as many as fit).
    void serve(uint32_t code, std::vector<uint8_t> answer) { served_[code] = std::move(answer); }
    // The input bytes of the last request of `code`.
    const std::vector<uint8_t>& last_input(uint32_t code) { return inputs_[code]; }
    // Registry values the driver stored or reads, by wide name.
    std::map<std::u16string, std::vector<uint8_t>>& registry() { return registry_; }
    bool gamma_enabled() const { return gamma_enabled_; }

    unsigned count(uint32_t code) const;
    const std::vector<uint32_t>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }

    // State as the driver left it.
    bool mode_set() const { return current_ >= 0; }
    const Mode* current_mode() const;
    bool ranges_mapped() const { return ranges_mapped_; }
    size_t views() const { return views_.size(); }
    unsigned resets() const { return resets_; }
    unsigned color_loads() const { return color_loads_; }
    // Blocks of the non-local heap the driver holds, and the pages they take.
    size_t nonlocal_blocks() const { return nonlocal_.size(); }
    uint32_t nonlocal_pages_held() const;

private:
    uint32_t answer(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret);
    uint32_t stride_of(const Mode& m) const;
    void mode_info(const Mode& m, uint8_t* out) const;

    Chip& chip_;
    MiniportConfig config_;
    std::vector<uint8_t> shared_ = std::vector<uint8_t>(0x80);
    uint32_t words_[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    miniport::Faults faults_;
    std::map<uint32_t, uint32_t> short_;
    std::vector<uint32_t> calls_;
    std::map<uint32_t, std::vector<uint8_t>> served_, inputs_;
    std::map<std::u16string, std::vector<uint8_t>> registry_;
    bool gamma_enabled_ = false;
    std::multimap<uint32_t, uint32_t> views_;  // CPU address -> size, one per share
    struct NonLocal {
        std::vector<uint8_t> memory;
        uint32_t pages, device;
    };
    std::map<uint32_t, NonLocal> nonlocal_;  // by processor address
    uint32_t nonlocal_next_ = 0;           // pages handed out so far, for device addresses
    int current_ = -1;
    bool ranges_mapped_ = false;
    unsigned resets_ = 0, color_loads_ = 0;
};

}  // namespace sim::fenwyr
