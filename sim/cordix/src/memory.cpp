#include "memory.h"

#include <algorithm>
#include <cstring>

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

uint8_t* ChipMemory::pixel(uint32_t chip_address, uint32_t pitch, bool tiled, uint32_t xb, uint32_t y, uint32_t bytes) {
    if (!tiled) return host(chip_address + y * pitch + xb, bytes);
    uint32_t at = chip_address + tiled_offset(xb, y, pitch);
    // A tiled address inside an open aperture: the range holds the surface in linear form.
    for (const Range& r : open_) {
        if (at < r.lower || at > r.upper) continue;
        uint32_t rel = at - r.lower, band = r.pitch * 8;
        uint32_t in_band = rel % band;
        uint32_t line = (rel / band) * 8 + (in_band % 2048) / 256;
        uint32_t col = (in_band / 2048) * 256 + in_band % 256;
        return host(r.lower + line * r.pitch + col, bytes);
    }
    return host(at, bytes);
}

uint8_t* ChipMemory::span(uint32_t chip_address, uint32_t pitch, bool tiled, uint32_t xb, uint32_t y, uint32_t bytes,
                          uint32_t* run) {
    *run = tiled ? std::min(bytes, 256 - xb % 256) : bytes;  // a tiled line is contiguous within its tile
    return pixel(chip_address, pitch, tiled, xb, y, *run);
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
    uint32_t pitch = (s.info & 0xFFFF) * 16;
    if (s.open || pitch == 0) return;
    if (((s.info >> 16) & 0xF) != 0) fault_("aperture tiling mode " + std::to_string((s.info >> 16) & 0xF) + " not modelled");
    if (pitch % 256 || s.upper < s.lower || !host(s.lower, s.upper - s.lower + 1)) {
        fault_("aperture over an unusable range or pitch");
        return;
    }
    s.open = true;
    for (Range& r : open_) {
        if (r.lower == s.lower && r.upper == s.upper && r.pitch == pitch) {
            ++r.refs;  // the same surface through a second slot: already linear
            return;
        }
        if (s.lower <= r.upper && r.lower <= s.upper) fault_("apertures overlap with different layouts");
    }
    open_.push_back({s.lower, s.upper, pitch, 1});
    swizzle(open_.back(), true);
}

void ChipMemory::close(Slot& s) {
    if (!s.open) return;
    s.open = false;
    uint32_t pitch = (s.info & 0xFFFF) * 16;
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->lower != s.lower || it->upper != s.upper || it->pitch != pitch) continue;
        if (--it->refs == 0) {
            swizzle(*it, false);
            open_.erase(it);
        }
        return;
    }
}

// Converts the whole tile rows of a range between the tiled and the linear layout.
void ChipMemory::swizzle(const Range& r, bool to_linear) {
    uint32_t band = r.pitch * 8, bands = (r.upper - r.lower + 1) / band;
    uint8_t* base = host(r.lower, bands * band);
    // One copy buffer for every swizzle: a screen's worth of fresh pages each time costs more than the copy.
    static thread_local std::vector<uint8_t> copy;
    if (copy.size() < size_t{bands} * band) copy.resize(size_t{bands} * band);
    std::memcpy(copy.data(), base, size_t{bands} * band);
    for (uint32_t y = 0; y < bands * 8; ++y)
        for (uint32_t xb = 0; xb < r.pitch; xb += 256) {
            uint32_t tiled = tiled_offset(xb, y, r.pitch), linear = y * r.pitch + xb;
            if (to_linear)
                std::memcpy(base + linear, copy.data() + tiled, 256);
            else
                std::memcpy(base + tiled, copy.data() + linear, 256);
        }
}

}  // namespace sim::cordix
