#include "memory.h"

#include <algorithm>
#include <cstring>

#include "sim/pixels.h"

namespace sim::cordix {

ChipMemory::ChipMemory(RegisterWindow& vram, std::function<void(const std::string&)> fault)
    : vram_(vram), fault_(std::move(fault)), on_(true) {}

void ChipMemory::map_system(uint32_t chip_address, uint8_t* host, uint32_t bytes) {
    unmap_system(host);
    system_.push_back({chip_address, host, bytes});
}

void ChipMemory::unmap_system(uint8_t* host) {
    std::erase_if(system_, [host](const System& s) { return s.host == host; });
}

uint8_t* ChipMemory::host(uint32_t chip_address, uint32_t bytes) {
    for (const System& s : system_)
        if (chip_address >= s.chip && uint64_t{chip_address} - s.chip + bytes <= s.bytes) return s.host + (chip_address - s.chip);
    if (uint64_t{chip_address} + bytes <= vram_.size()) return vram_.data() + chip_address;
    return nullptr;
}

namespace {

uint32_t band_lines(uint32_t tiling) { return tiling == tiling::kMacroMicro ? 16 : tiling == tiling::kMicro ? 2 : 8; }
// Bytes of one line that lie together in a layout.
uint32_t run_bytes(uint32_t tiling) { return tiling == tiling::kMacro ? 256 : 16; }

// Line and byte of the line of offset `rel` of a tiled layout: the inverse of layout_offset.
void untile(uint32_t tiling, uint32_t rel, uint32_t pitch, uint32_t* line, uint32_t* col) {
    uint32_t lines = band_lines(tiling), in_band = rel % (pitch * lines);
    *line = (rel / (pitch * lines)) * lines;
    if (tiling == tiling::kMacro) {
        *line += (in_band % 2048) / 256;
        *col = (in_band / 2048) * 256 + in_band % 256;
    } else if (tiling == tiling::kMicro) {
        *line += (in_band % 32) / 16;
        *col = (in_band / 32) * 16 + in_band % 16;
    } else {
        uint32_t in_tile = in_band % 2048;
        *line += (in_tile / 256) * 2 + (in_tile % 32) / 16;
        *col = (in_band / 2048) * 128 + ((in_tile % 256) / 32) * 16 + in_tile % 16;
    }
}

// The layout of an aperture mode: Z buffers share the 128 x 16 tiles of mode 1.
uint32_t mode_tiling(uint32_t mode) { return mode == 0 ? tiling::kMacro : tiling::kMacroMicro; }

}  // namespace

uint32_t layout_offset(uint32_t tiling, uint32_t xb, uint32_t y, uint32_t pitch) {
    switch (tiling) {
    case tiling::kMacro: return tiled_offset(xb, y, pitch);
    case tiling::kMicro: return micro_offset(xb, y, pitch);
    case tiling::kMacroMicro: return macro_micro_offset(xb, y, pitch);
    default: return y * pitch + xb;
    }
}

uint8_t* ChipMemory::pixel(uint32_t chip_address, uint32_t pitch, uint32_t tiling, uint32_t xb, uint32_t y, uint32_t bytes) {
    if (!tiling) return host(chip_address + y * pitch + xb, bytes);
    uint32_t at = chip_address + layout_offset(tiling, xb, y, pitch);
    // A tiled address inside an open aperture of its layout: the range holds the surface in linear form.
    for (const Range& r : open_) {
        if (at < r.lower || at > r.upper || r.tiling != tiling) continue;
        uint32_t line = 0, col = 0;
        untile(tiling, at - r.lower, r.pitch, &line, &col);
        return host(r.lower + line * r.pitch + col, bytes);
    }
    return host(at, bytes);
}

bool ChipMemory::zero_lines(uint32_t chip_address, uint32_t pitch, uint32_t tiling, uint32_t y, uint32_t lines,
                            uint32_t row_bytes) {
    if (lines == 0) return true;
    // A tiled line lies inside its band of tiles; a linear one may run on past its pitch.
    const uint64_t band = tiling ? band_lines(tiling) : 1;
    uint64_t lower = chip_address + y / band * band * pitch;
    uint64_t upper = tiling ? chip_address + ((uint64_t{y} + lines - 1) / band + 1) * band * pitch
                            : chip_address + (uint64_t{y} + lines - 1) * pitch + row_bytes;
    // A tiled address inside an open aperture may be read anywhere in the aperture's whole bands.
    if (tiling)
        for (const Range& r : open_) {
            if (r.upper < lower || upper <= r.lower) continue;
            const uint64_t r_band = uint64_t{r.pitch} * band_lines(r.tiling), bands = (uint64_t{r.upper} - r.lower) / r_band + 1;
            lower = std::min<uint64_t>(lower, r.lower);
            upper = std::max<uint64_t>(upper, r.lower + bands * r_band);
        }
    if (upper > vram_.size()) return false;
    for (const System& m : system_)
        if (m.chip < upper && lower < uint64_t{m.chip} + m.bytes) return false;  // seen through a system range instead
    return all_zero(vram_.data() + lower, static_cast<size_t>(upper - lower));
}

uint8_t* ChipMemory::span(uint32_t chip_address, uint32_t pitch, uint32_t tiling, uint32_t xb, uint32_t y, uint32_t bytes,
                          uint32_t* run) {
    // A tiled line is contiguous within its tile (or micro tile).
    *run = tiling ? std::min(bytes, run_bytes(tiling) - xb % run_bytes(tiling)) : bytes;
    return pixel(chip_address, pitch, tiling, xb, y, *run);
}

void ChipMemory::write_surface_cntl(uint32_t value) {
    bool on = !(value & tilereg::kAperturesOff);
    if (on == on_) return;
    on_ = on;
    for (Slot& s : slots_) {
        if (on)
            open(s);
        else
            close(s);
    }
}

void ChipMemory::write_slot(unsigned slot, uint32_t lower, uint32_t upper, uint32_t info) {
    Slot& s = slots_[slot];
    close(s);
    s.lower = lower, s.upper = upper, s.info = info;
    if (on_) open(s);
}

void ChipMemory::open(Slot& s) {
    uint32_t pitch = (s.info & 0xFFFF) * 16, mode = (s.info >> 16) & 0xF;
    if (s.open || pitch == 0) return;
    if (mode > 3) {
        fault_("aperture tiling mode " + std::to_string(mode) + " not modelled");
        return;
    }
    const uint32_t tiling = mode_tiling(mode);
    if (pitch % (tiling == tiling::kMacro ? 256 : 128) || s.upper < s.lower || !host(s.lower, s.upper - s.lower + 1)) {
        fault_("aperture over an unusable range or pitch");
        return;
    }
    s.open = true;
    for (Range& r : open_) {
        if (r.lower == s.lower && r.upper == s.upper && r.pitch == pitch && r.tiling == tiling) {
            ++r.refs;  // the same surface through a second slot: already linear
            return;
        }
        if (s.lower <= r.upper && r.lower <= s.upper) fault_("apertures overlap with different layouts");
    }
    open_.push_back({s.lower, s.upper, pitch, tiling, 1});
    swizzle(open_.back(), true);
}

void ChipMemory::close(Slot& s) {
    if (!s.open) return;
    s.open = false;
    uint32_t pitch = (s.info & 0xFFFF) * 16, tiling = mode_tiling((s.info >> 16) & 0xF);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->lower != s.lower || it->upper != s.upper || it->pitch != pitch || it->tiling != tiling) continue;
        if (--it->refs == 0) {
            swizzle(*it, false);
            open_.erase(it);
        }
        return;
    }
}

// Converts the whole tile rows of a range between the tiled and the linear layout.
void ChipMemory::swizzle(const Range& r, bool to_linear) {
    const uint32_t lines = band_lines(r.tiling), band = r.pitch * lines, bands = (r.upper - r.lower + 1) / band;
    const uint32_t run = run_bytes(r.tiling);
    uint8_t* base = host(r.lower, bands * band);
    if (all_zero(base, size_t{bands} * band)) return;
    // One copy buffer for every swizzle: a screen's worth of fresh pages each time costs more than the copy.
    static thread_local std::vector<uint8_t> copy;
    if (copy.size() < size_t{bands} * band) copy.resize(size_t{bands} * band);
    std::memcpy(copy.data(), base, size_t{bands} * band);
    for (uint32_t y = 0; y < bands * lines; ++y)
        for (uint32_t xb = 0; xb < r.pitch; xb += run) {
            uint32_t tiled = layout_offset(r.tiling, xb, y, r.pitch), linear = y * r.pitch + xb;
            if (to_linear)
                std::memcpy(base + linear, copy.data() + tiled, run);
            else
                std::memcpy(base + tiled, copy.data() + linear, run);
        }
}

}  // namespace sim::cordix
