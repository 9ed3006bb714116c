// The memory controller's surface tiling. A tiled surface keeps 64-pixel by 16-line tiles, one band
// of tiles after another: pixel (x, y) of a surface of P pixels a row lies tile_offset(P, x, y)
// pixels from its start. Four slots (0xB04 + 16 i start, 0xB08 + 16 i end, 0xB0C + 16 i pitch code;
// register 0xB00 bit 8 switches them all off) name ranges of memory that are tiled while the
// processor sees them linear through the aperture.
//
// The model's memory is what the processor sees. A range is converted when a slot takes it (on the
// write of its pitch code, or of 0xB00) or lets it go, and the engine's and the display's tiled
// addresses are mapped back to the aperture inside a range (aperture()).
#include <algorithm>
#include <cstring>

#include "sim/gastrel/chip.h"
#include "sim/pixels.h"

namespace sim::gastrel {

namespace {
constexpr uint32_t kTileOff = 0x100;
constexpr uint32_t kPitchOfCode[20] = {0, 64, 128, 256, 512, 1024, 2048, 4096, 640, 1280, 2560, 5120, 1600, 3200, 6400, 832, 1664, 3328, 1920, 3840};
}  // namespace

uint32_t tile_offset(uint32_t pitch_pixels, uint32_t x, uint32_t y) {
    return 16 * pitch_pixels * (y >> 4) + 1024 * (x >> 6) + 64 * (y & 15) + (x & 63);
}

void Chip::install_tiling() {
    RegisterWindow& w = *ctl_[0].regs;
    auto changed = [this](uint32_t offset, unsigned width, uint32_t value) {
        ctl_[0].regs->poke(offset, value, width);
        retile_memory();
        return false;
    };
    w.on_write(reg::kTileControl, changed);
    for (uint32_t i = 0; i < 4; ++i) w.on_write(reg::kTileSlot + 16 * i + 8, changed);
}

// Moves a range between its tiled layout (in memory) and its linear one (in the aperture).
void Chip::convert(const TileRange& t, bool to_aperture) {
    uint8_t* base = host(t.start, t.end - t.start);
    if (!base) return fault(0, "tiled range outside memory");
    const uint32_t size = t.end - t.start, pels = t.pitch / t.bpp;
    if (all_zero(base, size)) return;
    // Copied by memcpy: a copy through std::copy becomes the sanitizer's byte-wise memmove. One copy
    // buffer for every conversion: a screen's worth of fresh pages each time costs more than the copy.
    static thread_local std::vector<uint8_t> before;
    if (before.size() < size) before.resize(size);
    std::memcpy(before.data(), base, size);
    auto move = [&](uint64_t linear, uint64_t tiled, uint64_t bytes) {
        if (to_aperture) std::memcpy(base + linear, &before[tiled], bytes);
        else std::memcpy(base + tiled, &before[linear], bytes);
    };
    for (uint32_t y = 0; uint64_t{y} * t.pitch < size; ++y)
        // A tile's row of up to 64 pixels lies at consecutive addresses in both layouts.
        for (uint32_t x0 = 0; x0 < pels; x0 += 64) {
            const uint32_t n = std::min(64u, pels - x0);
            const uint64_t linear = uint64_t{y} * t.pitch + uint64_t{x0} * t.bpp, tiled = uint64_t{tile_offset(pels, x0, y)} * t.bpp;
            if (linear + uint64_t{n} * t.bpp <= size && tiled + uint64_t{n} * t.bpp <= size) {
                move(linear, tiled, uint64_t{n} * t.bpp);
                continue;
            }
            // A last band cut short by the range keeps what it cannot place.
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t l = linear + uint64_t{i} * t.bpp, d = tiled + uint64_t{i} * t.bpp;
                if (l + t.bpp <= size && d + t.bpp <= size) move(l, d, t.bpp);
            }
        }
}

void Chip::retile_memory() {
    const RegisterWindow& r = *ctl_[0].regs;
    const bool on = !(r.peek(reg::kTileControl) & kTileOff);
    for (uint32_t i = 0; i < 4; ++i) {
        TileRange want{};
        const uint32_t start = r.peek(reg::kTileSlot + 16 * i), end = r.peek(reg::kTileSlot + 16 * i + 4);
        const uint32_t code = r.peek(reg::kTileSlot + 16 * i + 8);
        if (on && code && code < 20 && end > start && (display_bpp_ == 2 || display_bpp_ == 4))
            want = {start, end, kPitchOfCode[code], display_bpp_};
        TileRange& have = tiles_[i];
        if (have.start == want.start && have.end == want.end && have.pitch == want.pitch && have.bpp == want.bpp) continue;
        if (have.end) convert(have, false);
        have = want;
        if (have.end) convert(have, true);
    }
}

uint32_t Chip::aperture(uint32_t address) const {
    for (const TileRange& t : tiles_) {
        if (!t.end || address < t.start || address >= t.end) continue;
        const uint32_t o = address - t.start, pels = t.pitch / t.bpp, pixel = o / t.bpp;
        const uint32_t band = pixel / (16 * pels), in_band = pixel % (16 * pels);
        const uint32_t x = 64 * (in_band / 1024) + in_band % 64, y = 16 * band + (in_band % 1024) / 64;
        return t.start + y * t.pitch + x * t.bpp + o % t.bpp;
    }
    return address;
}

uint32_t Chip::aperture_run(uint32_t address) const {
    uint64_t run = 0x100000000ull - address;
    const TileRange* in = nullptr;
    for (const TileRange& t : tiles_) {
        if (!t.end) continue;
        // A range further on may take over (an earlier one first, when they overlap).
        if (t.start > address) run = std::min<uint64_t>(run, t.start - address);
        else if (address < t.end && !in) in = &t;
    }
    if (in) {
        const TileRange& t = *in;
        const uint32_t o = address - t.start, pels = t.pitch / t.bpp, in_band = o / t.bpp % (16 * pels);
        // Consecutive within a tile's row, up to the end of the band and of the range.
        const uint32_t pixels = std::min(64 - in_band % 64, 16 * pels - in_band);
        run = std::min<uint64_t>({run, uint64_t{pixels} * t.bpp - o % t.bpp, t.end - address});
    }
    return static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(run, 0xFFFFFFFFu)));
}

uint32_t Chip::pixel_address(const Surface& s, int32_t x, int32_t y) const {
    if (!s.tiled) return s.address + static_cast<uint32_t>(y) * s.pitch + static_cast<uint32_t>(x) * s.bpp;
    return aperture(s.address + tile_offset(s.pitch / s.bpp, static_cast<uint32_t>(x), static_cast<uint32_t>(y)) * s.bpp);
}

bool Chip::zero_rect(const Surface& s, int32_t x, int32_t y, int32_t w, int32_t h) const {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || s.bpp == 0) return false;
    const uint64_t x0 = static_cast<uint32_t>(x), y0 = static_cast<uint32_t>(y), x1 = x0 + static_cast<uint32_t>(w) - 1,
                   y1 = y0 + static_cast<uint32_t>(h) - 1;
    uint64_t lower, upper;
    if (!s.tiled) {
        lower = s.address + y0 * s.pitch + x0 * s.bpp;
        upper = s.address + y1 * s.pitch + (x1 + 1) * s.bpp;
    } else {
        // The bands of tiles the rows lie in, as far as the last column's tile reaches.
        const uint64_t pels = s.pitch / s.bpp;
        lower = s.address + 16 * pels * (y0 >> 4) * s.bpp;
        upper = s.address + (16 * pels * (y1 >> 4) + 1024 * (x1 >> 6) + 1024) * s.bpp;
        // A tiled address inside a range the aperture shows linear may be read anywhere in its bands.
        for (const TileRange& t : tiles_) {
            if (!t.end || t.end <= lower || upper <= t.start) continue;
            const uint64_t band = uint64_t{16} * t.pitch;
            lower = std::min<uint64_t>(lower, t.start);
            upper = std::max<uint64_t>(upper, t.start + (uint64_t{t.end} - t.start + band - 1) / band * band);
        }
    }
    if (upper > 0x100000000ull) return false;
    const Region* in = nullptr;
    for (const Region& r : regions_) {
        const uint64_t end = uint64_t{r.chip} + r.bytes;
        if (end <= lower || upper <= r.chip) continue;
        if (in || lower < r.chip || upper > end) return false;  // seen through more than one region
        in = &r;
    }
    return in && all_zero(in->host + (lower - in->chip), static_cast<size_t>(upper - lower));
}

const uint8_t* Chip::detiled_display(uint32_t start, uint32_t pitch, uint32_t bpp, uint32_t width, uint32_t height) {
    // The display's first pixel sits at a column and line inside its tile; the start address and the
    // offset control's low bits say where.
    const uint32_t pels = pitch / bpp, fx = (start / bpp) & 63, fy = ctl_[0].regs->peek(reg::kDisplayCntl) & 15;
    const uint32_t first = tile_offset(pels, fx, fy);
    detiled_.assign(size_t{pitch} * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t a = aperture(start + (tile_offset(pels, fx + x, fy + y) - first) * bpp);
            if (const uint8_t* p = host(a, bpp)) std::memcpy(&detiled_[size_t{y} * pitch + size_t{x} * bpp], p, bpp);
        }
    return detiled_.data();
}

}  // namespace sim::gastrel
