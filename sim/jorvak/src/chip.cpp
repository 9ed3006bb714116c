#include "sim/jorvak/chip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "sim/pixels.h"
#include "sim/rop.h"
#include "sim/jorvak/tiles.h"

namespace sim::jorvak {

namespace {
constexpr const char* kOwner = "jorvak";
// Stores are caught in blocks of 64 KB: 8 lines of a window's view. Coarser blocks of video memory
// (whole huge pages) made the motion-compensation target, whose decoder writes small pieces of
// large surfaces, look again at far more lines.
constexpr size_t kBlock = 0x10000;
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}
// The top bytes that start a command; inside text any other word starts a glyph packet.
bool command_byte(uint32_t b) {
    return (b >= 0x48 && b <= 0x4B) || b == kLineCommand >> 24 || b == kTextCommand >> 24 ||
           b == kTextClippedCommand >> 24 || b == kRegisterWrite >> 24 || b == kRegisterWriteNoWait >> 24 || b == kEventTag >> 24 ||
           b == kWaitUnits >> 24 || b == kWaitLine >> 24 || b == kFlipFence >> 24;
}
}  // namespace

Chip::Chip(Bus& bus, ChipConfig config)
    : bus_(bus),
      config_(config),
      regs_(&bus.add_window("jorvak registers", config.registers, reg::kWindowSize, kOwner)),
      fifo_(&bus.add_window("jorvak FIFO", config.fifo, kFifoWindowSize, kOwner)),
      shadow_(&bus.add_window("jorvak status shadow", config.shadow, 0x1000, kOwner)),
      vram_(&bus.add_window("jorvak video memory", config.frame_buffer, config.video_memory, kOwner)),
      vram_stores_(vram_->data(), vram_->size(), kBlock),
      filled_(vram_stores_.blocks()) {
    hook_vga();
    video_port_ = std::make_unique<VideoPortModel>(*regs_, *vram_);
    decoder_ = std::make_unique<Decoder>(
        [this](uint32_t offset, uint32_t bytes) -> uint8_t* {
            return uint64_t(offset) + bytes <= vram_->size() ? vram_->data() + offset : nullptr;
        },
        [this](const std::string& what) { fault(what); }, [this](const std::string& what) { unmodelled3d(what); });
    for (auto& table : gamma_)
        for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010101;
    last_run_ = clock().now();
    fifo_->on_any_write([this](uint32_t, unsigned width, uint32_t value) {
        if (width != 4) bus_.report("jorvak: FIFO store of " + std::to_string(width) + " bytes");
        else push(value);
        return false;
    });
    regs_->on_read(reg::kStatus, [this](uint32_t, unsigned, uint32_t) {
        polled_read();
        return status();
    });
    regs_->on_read(reg::kScanLine, [this](uint32_t, unsigned, uint32_t) {
        clock().advance(config_.poll_ticks);
        return scan_line();
    });
    for (uint32_t r : {reg::kIga1Start, reg::kIga2Start})
        regs_->on_write(r, [this, r](uint32_t, unsigned, uint32_t value) {
            regs_->poke(r, value);
            flip_at_ = clock().now();
            flipped_ = true;
            return false;
        });
    for (uint32_t n = 0; n < kApertures; ++n)
        regs_->on_write(reg::kTile0 + 4 * n, [this, n](uint32_t, unsigned, uint32_t value) {
            // What the CPU wrote through the window lands where the window showed, and the window
            // then shows its new place.
            pull_aperture(n);
            regs_->poke(reg::kTile0 + 4 * n, value);
            if (busy_) return false;  // the window shows memory anew at the next idle
            push_aperture(n);
            return false;
        });
    regs_->on_write(reg::kShadowAddress, [this](uint32_t, unsigned, uint32_t value) {
        regs_->poke(reg::kShadowAddress, value);
        update_shadow();
        return false;
    });
    shadow_->on_any_read([this](uint32_t offset, unsigned width, uint32_t) {
        polled_read();
        return shadow_->peek(offset, width);
    });
}

Chip::~Chip() {
    for (Aperture& a : apertures_) a.stores.reset();  // the memories go back writable
    vram_stores_.open_all();
    bus_.remove_owner(kOwner);
}

void Chip::hook_vga() {
    struct Port {
        uint32_t index, data;
        uint8_t* selected;
        std::function<uint8_t&(uint8_t)> reg;
    };
    Port ports[] = {
        {reg::kSequencerIndex, reg::kSequencerData, &seq_index_, [this](uint8_t i) -> uint8_t& { return seq_[i]; }},
        {reg::kCrtcIndex, reg::kCrtcData, &crtc_index_, [this](uint8_t i) -> uint8_t& { return crtc_[crtc_bank()][i]; }},
    };
    for (const Port& p : ports) {
        regs_->on_write(p.index, [p](uint32_t, unsigned width, uint32_t value) {
            *p.selected = static_cast<uint8_t>(value);
            if (width >= 2) p.reg(*p.selected) = static_cast<uint8_t>(value >> 8);
            return false;
        });
        regs_->on_write(p.data, [p](uint32_t, unsigned, uint32_t value) {
            p.reg(*p.selected) = static_cast<uint8_t>(value);
            return false;
        });
        regs_->on_read(p.index, [p](uint32_t, unsigned width, uint32_t) {
            return width >= 2 ? uint32_t{*p.selected} | uint32_t{p.reg(*p.selected)} << 8 : *p.selected;
        });
        regs_->on_read(p.data, [p](uint32_t, unsigned, uint32_t) -> uint32_t { return p.reg(*p.selected); });
    }
    // CR33 bit 2 of IGA2's bank: that pipe's vertical blank (both pipes run on one clock here).
    regs_->on_read(reg::kCrtcData, [this](uint32_t, unsigned, uint32_t) -> uint32_t {
        uint8_t v = crtc_[crtc_bank()][crtc_index_];
        if (crtc_bank() == 1 && crtc_index_ == 0x33) {
            clock().advance(config_.retrace_poll_ticks);
            v = static_cast<uint8_t>((v & ~4) | (in_vblank() ? 4 : 0));
        }
        return v;
    });
    regs_->on_read(reg::kInputStatus, [this](uint32_t, unsigned, uint32_t) -> uint32_t {
        clock().advance(config_.retrace_poll_ticks);
        return in_vblank() ? 8 : 0;
    });
}

bool Chip::in_vblank() const {
    Ticks frame = kTicksPerSecond / config_.refresh_hz;
    return clock().now() % frame >= frame - frame * config_.blank_percent / 100;
}

uint32_t Chip::scan_line() const {
    Ticks frame = kTicksPerSecond / config_.refresh_hz;
    return static_cast<uint32_t>((clock().now() % frame) * config_.frame_lines / frame) & 0x7FF;
}

std::optional<scanout::Overlay> Chip::stream(unsigned pipe, uint32_t bpp) const {
    const StreamRegisters& r = pipe ? kStream2 : kStream1;
    auto word = [this](uint8_t n) { return regs_->peek(reg::kStreams + 4 * (n - 0xA0)); };
    if (pipe > 1 || !(crtc_[pipe][0x67] & 0x04)) return std::nullopt;
    uint32_t start = word(r.start), size = word(r.size);
    if (start == 0xFFFFFFFF || !(size & 0x7FF0000) || !(size & 0x7FF)) return std::nullopt;
    uint32_t a4 = word(0xA4), format = pipe ? (a4 >> 8) & 0xE00 : a4 & 0xE00;
    scanout::Format f;
    switch (format) {
    case 0x200: f = scanout::Format::YUY2; break;
    case 0x600: f = scanout::Format::RGB555; break;
    case 0xA00: f = scanout::Format::RGB565; break;
    case 0xC00: f = scanout::Format::RGB24; break;
    case 0xE00: f = scanout::Format::XRGB32; break;
    case 0x800: f = scanout::Format::Y211; break;
    default: return std::nullopt;
    }
    uint32_t sw = word(r.hscale) >> 20, sh = word(r.vscale) >> 20;
    uint32_t stride = pipe ? word(r.stride) >> 8 & 0xFFFF : word(r.stride) & 0xFFFF;
    int32_t x = static_cast<int32_t>(start >> 16 & 0x7FF), y = static_cast<int32_t>(start & 0x7FF);
    if (bpp > 8) --x, --y;  // deeper modes place the window one pixel later
    scanout::Overlay o;
    o.source = scanout::Surface::contiguous({vram_->data(), vram_->size()}, word(r.address) & 0xFFFFFF, stride, f, sw, sh);
    o.src = {0, 0, static_cast<int32_t>(sw), static_cast<int32_t>(sh)};
    o.dst = {x, y, x + static_cast<int32_t>(size >> 16 & 0x7FF), y + static_cast<int32_t>(size & 0x7FF)};
    uint32_t key = word(r.key1), high = word(r.key2);
    // RGB keys hold each component at the top of its byte, 8-8-8.
    auto rgb = [](uint32_t c, uint32_t bits) {
        if (bits == 16) return (c >> 19 & 0x1F) << 11 | (c >> 10 & 0x3F) << 5 | (c >> 3 & 0x1F);
        if (bits == 15) return (c >> 19 & 0x1F) << 10 | (c >> 11 & 0x1F) << 5 | (c >> 3 & 0x1F);
        return c & 0xFFFFFF;
    };
    if ((key >> 30) == 1) o.dest_key = scanout::Key{rgb(key, bpp), rgb(high, bpp)};
    if ((key >> 30) == 3) {
        // The source's own pixel: YUV keys are V << 16 | (Y ^ 0x80) << 8 | (U ^ 0x80).
        const bool yuv = f == scanout::Format::YUY2 || f == scanout::Format::Y211;
        auto own = [&](uint32_t c) {
            if (yuv) return ((c >> 8 & 0xFF) ^ 0x80) << 16 | ((c & 0xFF) ^ 0x80) << 8 | (c >> 16 & 0xFF);
            return rgb(c, f == scanout::Format::RGB565 ? 16 : f == scanout::Format::RGB555 ? 15 : 32);
        };
        o.source_key = scanout::Key{own(key), own(high)};
    }
    return o;
}

std::vector<scanout::Overlay> Chip::streams_of(unsigned pipe, uint32_t bpp) const {
    std::vector<scanout::Overlay> out;
    const unsigned second = iga2_running_ ? 1 : 0;
    if (pipe == 0)
        if (auto o = stream(0, bpp)) out.push_back(*o);
    if (pipe == second)
        if (auto o = stream(1, bpp)) out.insert(pipe == 0 && !(crtc_[0][0x66] & 0x40) ? out.begin() : out.end(), *o);
    return out;
}

// The desktop a pipe shows as rows of `pitch` bytes. Its stride register (0xB2 for IGA1, 0xAE for
// IGA2) says in bits 30-31 whether it lies in the tiled layout (2 16-bit, 3 32-bit pixels), with
// the pitch's worth of tiles across; the rows are then gathered from the tiles.
scanout::Surface Chip::desktop(unsigned pipe, uint32_t width, uint32_t height, uint32_t pitch, uint32_t bpp) const {
    const uint32_t bytes = bpp / 8, start = display_start(pipe);
    const scanout::Format format = bytes == 2 ? scanout::Format::RGB565 : scanout::Format::XRGB32;
    const uint32_t code = regs_->peek(reg::kStreams + 4 * ((pipe ? 0xAE : 0xB2) - 0xA0)) >> 30;
    const std::span<const uint8_t> vram{vram_->data(), vram_->size()};
    if (!((code == 2 && bytes == 2) || (code == 3 && bytes == 4)))
        return scanout::Surface::contiguous(vram, start, pitch, format, width, height);
    std::vector<uint8_t>& rows = desktop_rows_[pipe & 1];
    rows.assign(size_t(height) * pitch, 0);
    const uint32_t across = pitch / tiles::row_bytes(1, bytes), run = tiles::run_bytes(bytes);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x + run <= std::min(pitch, tiles::row_bytes(across, bytes)); x += run) {
            const uint64_t at = start + uint64_t(tiles::offset(x / bytes, y, across, bytes));
            if (at + run <= vram_->size()) std::memcpy(&rows[size_t(y) * pitch + x], vram_->data() + at, run);
        }
    return scanout::Surface::contiguous({rows.data(), rows.size()}, 0, pitch, format, width, height);
}

std::vector<uint8_t> Chip::shown(unsigned pipe, uint32_t width, uint32_t height, uint32_t pitch, uint32_t bpp) const {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    uint32_t bytes = bpp / 8;
    const scanout::Surface primary = desktop(pipe, width, height, pitch, bpp);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint64_t at = primary.offset[0] + uint64_t(y) * pitch + uint64_t(x) * bytes;
            if (bytes == 0 || bytes > 4 || at + bytes > primary.memory.size()) continue;
            uint32_t v = 0;
            std::memcpy(&v, primary.memory.data() + at, bytes);
            uint8_t* px = &rgb[(size_t(y) * width + x) * 3];
            if (bytes == 2) {
                px[0] = static_cast<uint8_t>((v >> 11 & 0x1F) * 255 / 31);
                px[1] = static_cast<uint8_t>((v >> 5 & 0x3F) * 255 / 63);
                px[2] = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
            } else {
                px[0] = static_cast<uint8_t>(v >> 16);
                px[1] = static_cast<uint8_t>(v >> 8);
                px[2] = static_cast<uint8_t>(v);
            }
            for (unsigned c = 0; c < 3; ++c) px[c] = scan_out(pipe, c, px[c]);
        }
    std::vector<scanout::Overlay> overlays = streams_of(pipe, bpp);
    if (!overlays.empty() && bytes) {
        scanout::Layers layers;
        layers.primary = primary;
        layers.overlays = overlays;
        scanout::Frame frame = scanout::compose(layers);
        for (const scanout::Overlay& o : overlays)
            for (int32_t y = std::max(o.dst.top, 0); y < std::min<int32_t>(o.dst.bottom, static_cast<int32_t>(height)); ++y)
                for (int32_t x = std::max(o.dst.left, 0); x < std::min<int32_t>(o.dst.right, static_cast<int32_t>(width)); ++x) {
                    uint32_t v = frame.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                    uint8_t* px = &rgb[(size_t(y) * width + static_cast<uint32_t>(x)) * 3];
                    for (unsigned c = 0; c < 3; ++c) px[c] = scan_out(pipe, c, static_cast<uint8_t>(v >> (16 - 8 * c)));
                }
    }
    return rgb;
}

void Chip::overlay_pointer(unsigned pipe, std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) const {
    const auto& c = crtc_[pipe & 1];
    if (!(c[0x45] & 1)) return;
    uint32_t base = (uint32_t(c[0x4C]) << 8 | c[0x4D]) * 1024;
    if (base > vram_->size() || vram_->size() - base < 1024 || rgb.size() < uint64_t(width) * height * 3) return;
    const uint8_t* image = vram_->data() + base;
    uint32_t x0 = uint32_t(c[0x46]) << 8 | c[0x47], y0 = uint32_t(c[0x48]) << 8 | c[0x49];
    for (uint32_t iy = c[0x4F]; iy < 64; ++iy)
        for (uint32_t ix = c[0x4E]; ix < 64; ++ix) {
            uint32_t x = x0 + ix - c[0x4E], y = y0 + iy - c[0x4F];
            if (x >= width || y >= height) continue;
            const uint8_t* group = image + iy * 16 + ix / 16 * 4 + ix % 16 / 8;
            uint8_t bit = static_cast<uint8_t>(0x80 >> (ix % 8));
            bool a = group[0] & bit, xr = group[2] & bit;
            uint8_t* px = &rgb[(uint64_t(y) * width + x) * 3];
            for (int k = 0; k < 3; ++k) px[k] = a ? (xr ? static_cast<uint8_t>(~px[k]) : px[k]) : (xr ? 0xFF : 0);
        }
}

void Chip::polled_read() {
    clock().advance(config_.poll_ticks);
    run();
    pull_stored();
}

void Chip::stall(bool on) {
    run();
    stalled_ = on;
}

uint32_t Chip::status() const {
    uint32_t s = std::min<uint32_t>(entries(), 0xFFFF) | (queue_.empty() ? kIdleBits : 0);
    if (flipped_) {
        // The new start is taken at the first vertical blank that begins after it was written.
        Ticks frame = kTicksPerSecond / config_.refresh_hz, blank = frame - frame * config_.blank_percent / 100;
        if ((clock().now() + frame - blank) / frame == (flip_at_ + frame - blank) / frame) s |= kFlipPending;
    }
    return s;
}

void Chip::push(uint32_t word) {
    run();
    pull_stored();
    words_.push_back(word);
    // The bus holds a store into a full FIFO until the engine has made room.
    while (queue_.size() >= kFifoEntries && !stalled_) {
        clock().advance(kTicksPerUs);
        run();
    }
    if (queue_.size() >= kFifoEntries) {
        ++overflows_;
        bus_.report("jorvak: FIFO full, word " + hex(word) + " lost");
        return;
    }
    queue_.push_back(word);
    peak_ = std::max(peak_, entries());
}

void Chip::run() {
    Ticks now = clock().now();
    if (!stalled_ && !queue_.empty()) credit_ += (now - last_run_) * config_.entries_per_us;
    last_run_ = now;
    while (!stalled_ && !queue_.empty() && credit_ >= kTicksPerUs) {
        credit_ -= kTicksPerUs;
        uint32_t word = queue_.front();
        queue_.pop_front();
        consume(word);
    }
    if (queue_.empty()) {
        credit_ = 0;  // an idle engine banks no time
        if (busy_) push_apertures();
    }
    update_shadow();
}

void Chip::drain() {
    while (!stalled_ && !queue_.empty()) {
        uint32_t word = queue_.front();
        queue_.pop_front();
        consume(word);
    }
    if (queue_.empty() && busy_) push_apertures();
    update_shadow();
}

void Chip::consume(uint32_t word) {
    bool more = text_ ? !command_byte(word >> 24) : (word >> 24) < 0x10;
    if (rect_ == Rect::Fixed || rect_ == Rect::Words || rect_ == Rect::Image || (rect_ == Rect::Open && more)) {
        rect_word(word);
        return;
    }
    if (rect_ == Rect::Open && (word >> 24) == (kWaitUnits >> 24)) {
        commands_.push_back({Command::WaitUnits, word, 0, {}});  // a wait between rectangles: the command goes on
        return;
    }
    rect_ = Rect::None;
    text_ = false;
    if (pending_count_) {
        uint32_t r = (pending_.first_register + static_cast<uint32_t>(pending_.values.size())) & 0xFF;
        if (pending_.first_register < 0x100) {
            engine_regs_[r] = word;
            decoder_->write(r, word);
        }
        uint32_t window = pending_.first_register + 4 * static_cast<uint32_t>(pending_.values.size());
        if (r >= 0xA0 && r <= 0xC7 && pending_.first_register < 0x100) regs_->write(reg::kStreams + 4 * (r - 0xA0), word, 4);
        else if (window >= reg::kStreams && window < reg::kStreams + 4 * 40) regs_->write(window, word, 4);
        pending_.values.push_back(word);
        if (--pending_count_ == 0) commands_.push_back(pending_);
        return;
    }
    if (primitive_left_) {
        primitive_.values.push_back(word);
        if (--primitive_left_ == 0) {
            commands_.push_back(primitive_);
            const uint32_t form = primitive_.word & 0xFFFF;
            if (form == kSubpicQuadVertex) draw_subpicture_quad(primitive_);
            else if (form) draw_video(primitive_);
            else draw3d(primitive_);
        }
        return;
    }
    Command c{Command::Unknown, word, 0, {}};
    switch (word >> 24) {
    case kTriangleList >> 24:
    case kTriangleStrip >> 24:
    case kTriangleFan >> 24: {
        uint32_t vertices = word >> 16 & 0xFF, form = word & 0xFFFF;
        const uint32_t dwords = form == 0 ? kVertexDwords : form == kVideoVertex ? 5 : form == kVideoSubpicVertex ? 7
                                                                                                         : form == kSubpicQuadVertex ? 4 : 0;
        if (!dwords || vertices < 3 || ((word >> 24) == (kTriangleList >> 24) && vertices % 3)) {
            bus_.report("jorvak: malformed vertex packet " + hex(word));
            break;
        }
        primitive_ = {Command::Primitive, word, 0, {}};
        primitive_left_ = vertices * dwords;
        return;
    }
    case kRegisterWrite >> 24:
    case kRegisterWriteNoWait >> 24:
        pending_ = {Command::RegisterWrite, word, word & 0xFFFF, {}};
        pending_count_ = word >> 16 & 0xFF;
        if (!pending_count_) commands_.push_back(pending_);
        return;
    case kEventTag >> 24:
        c.kind = Command::EventTag;
        last_tag_ = static_cast<uint16_t>(word);
        break;
    case kWaitUnits >> 24:
        c.kind = Command::WaitUnits;  // the engine runs in order: every unit is idle by now
        break;
    case kWaitLine >> 24:
        c.kind = Command::WaitLine;
        break;
    case kScalerStart >> 24:
        c.kind = Command::WaitUnits;  // the scaler runs at once
        if (word == kScalerStart && overlay_copy_format(engine_regs_[0x6F])) overlay_copy();
        else if (word == kScalerStart) decoder_->scale();
        else bus_.report("jorvak: unknown FIFO word " + hex(word));
        break;
    case kFlipFence >> 24:
        c.kind = Command::WaitUnits;  // the display start is taken at once here, so nothing waits
        break;
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
    case kLineCommand >> 24:
        start_rect(word);
        return;
    case kTextCommand >> 24:
    case kTextClippedCommand >> 24:
        start_text(word);
        return;
    default:
        bus_.report("jorvak: unknown FIFO word " + hex(word));
        break;
    }
    commands_.push_back(c);
}

void Chip::update_shadow() {
    uint32_t r = regs_->peek(reg::kShadowAddress);
    if (!(r & kShadowEnable) || (r & ~kShadowEnable) != config_.shadow) return;
    shadow_->poke(0, status());
    shadow_->poke(4, last_tag_);
    shadow_->poke(8, scan_line());
}


// ---- the 2D engine
//
// A rectangle command: top byte 0x48 | x-increasing (bit 24) | y-increasing (bit 25), the raster
// operation in bits 16-23, and operand selection in the low bits: a colour or two (bit 15), the source
// (bits 5-8: 1 the screen, 2 colour pixels from the FIFO, 3 mono pixels from the FIFO, 4 the
// destination, 10 a new source pair), the destination (bits 10-12: 3 a new pair, 4 the pair loaded
// last, 5 a new pair that becomes the pattern and secondary surface), a clip word (bit 14) and the
// pattern (bits 0-4: 3 mono, 0x13 mono with a transparent background, 8 colour from the secondary
// surface). After the fixed operands come rectangles, each a point (source point first for memory
// sources), a size, and mono pattern dwords or pixel data. A command without colour words keeps the
// colours it had.
//
// A line command (top byte 0x58) takes the same destination and colour operands; each line is three
// words: the start point, the axial increment (bits 16-31) with the diagonal increment (bits 0-15,
// signed), and the error term (bits 16-31, signed) with the octant (bit 15 y increasing, bit 14 x
// increasing, bit 13 y major) and the pixel count (bits 0-12). The engine steps along the major axis,
// and also along the minor one while the error term is not negative.
namespace {
enum : uint32_t { kSrcNone = 0, kSrcScreen = 1, kSrcHostColor = 2, kSrcHostMono = 3, kSrcDest = 4, kSrcPair = 0xA };
enum : uint32_t { kDstScreen = 0, kDstPair = 3, kDstLoaded = 4, kDstSecondary = 5 };
bool line_command(uint32_t w) { return (w >> 24) == (kLineCommand >> 24); }
uint32_t src_of(uint32_t w) { return (w >> 5) & 0xF; }
uint32_t dst_of(uint32_t w) { return (w >> 10) & 7; }
uint32_t pat_of(uint32_t w) { return w & 0x1F; }
bool memory_source(uint32_t s) { return s == kSrcScreen || s == kSrcDest || s == kSrcPair; }
bool host_source(uint32_t s) { return s == kSrcHostColor || s == kSrcHostMono; }
bool mono_pattern(uint32_t p) { return p == 0x03 || p == 0x13; }
}  // namespace

void Chip::fault(const std::string& what) {
    faults_.push_back(what);
    bus_.report("jorvak: " + what);
}

Command& Chip::current() {
    if (commands_.empty() || commands_.back().kind != Command::Rectangle || commands_.back().word != rect_header_)
        commands_.push_back({Command::Rectangle, rect_header_, 0, {}});
    return commands_.back();
}

void Chip::start_rect(uint32_t word) {
    uint32_t src = src_of(word), dst = dst_of(word), pat = pat_of(word);
    bool known_src = src == kSrcNone || memory_source(src) || host_source(src);
    bool known_dst = dst == kDstScreen || dst == kDstPair || dst == kDstLoaded || dst == kDstSecondary;
    bool line = line_command(word);
    if (!known_src || !known_dst || !(pat == 0 || mono_pattern(pat) || pat == 0x08) || (word & 0x2000) ||
        (line && (src != kSrcNone || pat != 0 || (word & 0x4000)))) {
        commands_.push_back({Command::Unknown, word, 0, {}});
        fault("rectangle command " + hex(word) + " has fields the engine does not know");
        return;
    }
    if (!busy_) pull_apertures();
    busy_ = true;
    rect_header_ = word;
    commands_.push_back({Command::Rectangle, word, 0, {}});
    outside_ = false;
    uint32_t colours = 0;
    if (word & 0x8000) colours = (src == kSrcHostMono || pat == 0x03) ? 2 : 1;
    bool pair = dst == kDstPair || dst == kDstSecondary;
    fixed_count_ = (src == kSrcPair ? 2 : 0) + (pair ? 2 : 0) + ((word & 0x4000) ? 1 : 0) + colours;
    rect_count_ = line ? 3 : (memory_source(src) ? 1 : 0) + 2 + (mono_pattern(pat) ? 2 : 0);
    fixed_.clear();
    if (fixed_count_) rect_ = Rect::Fixed;
    else fixed_done();
}

// A text command: 0x63CC8260 draws glyphs as they come, 0x67CCE260 inside a clip window; | 0x1400
// loads a destination pair first. Operands: the pair, the window (left | top << 16, right | bottom << 16,
// both inclusive) and the foreground colour. Each glyph packet is its position, then its geometry (one
// word for 0x63: origin x in bits 0-7, width in 16-23, height in 24-31; four signed words origin x,
// origin y, width, height for 0x67), then its 1 bpp rows of (width + 7) / 8 bytes, packed into dwords.
// Set bits take the colour; clear ones leave the destination.
void Chip::start_text(uint32_t word) {
    bool clipped = (word >> 24) == (kTextClippedCommand >> 24), pair = (word & 0x1C00) == 0x1400;
    uint32_t expected = clipped ? kTextClippedCommand : kTextCommand;
    if ((word & ~0x1400u) != expected) {
        commands_.push_back({Command::Unknown, word, 0, {}});
        fault("text command " + hex(word) + " has fields the engine does not know");
        return;
    }
    if (!busy_) pull_apertures();
    busy_ = true;
    rect_header_ = word;
    text_ = true;
    commands_.push_back({Command::Rectangle, word, 0, {}});
    outside_ = false;
    fixed_count_ = (pair ? 2 : 0) + (clipped ? 2 : 0) + 1;
    rect_count_ = clipped ? 5 : 2;
    fixed_.clear();
    rect_ = Rect::Fixed;
}

void Chip::text_fixed_done() {
    size_t i = 0;
    dst_ = screen();
    if ((rect_header_ & 0x1C00) == 0x1400) {
        loaded_ = dst_ = from_desc(fixed_[0], fixed_[1]);
        i = 2;
    }
    if ((rect_header_ >> 24) == (kTextClippedCommand >> 24)) {
        clip_l_ = static_cast<int32_t>(fixed_[i] & 0xFFFF);
        clip_t_ = static_cast<int32_t>(fixed_[i] >> 16);
        clip_r_ = static_cast<int32_t>(fixed_[i + 1] & 0xFFFF);
        clip_b_ = static_cast<int32_t>(fixed_[i + 1] >> 16);
        i += 2;
    }
    fore_ = fixed_[i];
    rect_ = Rect::Open;
}

// The glyph packet's words are in: where it goes, and how many bit dwords follow.
void Chip::glyph_words() {
    const std::vector<uint32_t>& w = words_of_rect_;
    int32_t x = static_cast<int16_t>(w[0] & 0xFFFF), y = static_cast<int16_t>(w[0] >> 16);
    if ((rect_header_ >> 24) == (kTextClippedCommand >> 24)) {
        glyph_x_ = x + static_cast<int32_t>(w[1]);
        glyph_y_ = y + static_cast<int32_t>(w[2]);
        glyph_cx_ = std::min<uint32_t>(w[3], 0xFFFF);
        glyph_cy_ = std::min<uint32_t>(w[4], 0xFFFF);
    } else {
        glyph_x_ = x + static_cast<int32_t>(w[1] & 0xFF);
        glyph_y_ = y;
        glyph_cx_ = (w[1] >> 16) & 0xFF;
        glyph_cy_ = w[1] >> 24;
    }
    image_.clear();
    image_count_ = static_cast<uint32_t>(((uint64_t(glyph_cx_) + 7) / 8 * glyph_cy_ + 3) / 4);
    if (image_count_) rect_ = Rect::Image;
    else rect_ = Rect::Open;
}

void Chip::run_glyph() {
    rect_ = Rect::Open;
    bool clipped = (rect_header_ >> 24) == (kTextClippedCommand >> 24);
    uint32_t row_bytes = (glyph_cx_ + 7) / 8;
    auto byte = [&](uint64_t j) { return static_cast<uint8_t>(image_[j / 4] >> (8 * (j % 4))); };
    uint32_t mask = dst_.bpp >= 32 ? 0xFFFFFFFF : (1u << dst_.bpp) - 1;
    for (uint32_t r = 0; r < glyph_cy_; ++r)
        for (uint32_t p = 0; p < glyph_cx_; ++p) {
            if (!(byte(uint64_t(r) * row_bytes + p / 8) >> (7 - p % 8) & 1)) continue;
            int32_t x = glyph_x_ + static_cast<int32_t>(p), y = glyph_y_ + static_cast<int32_t>(r);
            if (clipped && (x < clip_l_ || x > clip_r_ || y < clip_t_ || y > clip_b_)) continue;
            put(dst_, x, y, rop3(0xCC, fore_, fore_, pixel(dst_, x, y)) & mask);
        }
}

// A surface pair: the pitch in pixels in the low bits, the bits a pixel at 16-23 and the layout at
// 24-28, whose low two bits 2 (16-bit pixels) or 3 (32-bit) say tiled (0x12 and 0x13, or 2 and 3
// as Direct3D's clears give them), with the pitch's worth of tiles across; other surfaces lie in
// rows at the pitch (0x10).
Chip::Surface Chip::from_desc(uint32_t offset, uint32_t desc) const {
    Surface s;
    s.offset = offset;
    s.bpp = (desc >> 16) & 0xFF;
    const uint32_t bytes = s.bpp / 8, pitch = desc & 0xFFF0;  // the low bits carry flags (the screen's | 9)
    s.stride = pitch * bytes;
    const uint32_t layout = (desc >> 24) & 3;
    if ((layout == 2 && bytes == 2) || (layout == 3 && bytes == 4))
        s.across = (pitch + tiles::width(bytes) - 1) / tiles::width(bytes);
    return s;
}

void Chip::fixed_done() {
    uint32_t w = rect_header_, src = src_of(w), dst = dst_of(w);
    size_t i = 0;
    auto pair = [&] {
        Surface s = from_desc(fixed_[i], fixed_[i + 1]);
        i += 2;
        return s;
    };
    Surface source_pair = src == kSrcPair ? pair() : Surface{};
    dst_ = screen();
    if (dst == kDstLoaded) dst_ = loaded_;
    if (dst == kDstPair || dst == kDstSecondary) loaded_ = dst_ = pair();
    if (dst == kDstSecondary) secondary_ = dst_;
    src_ = src == kSrcScreen ? screen() : src == kSrcDest ? dst_ : source_pair;
    clip_ = (w & 0x4000) != 0;
    if (clip_) {
        clip_l_ = static_cast<int32_t>(fixed_[i] & 0xFFFF);
        clip_r_ = static_cast<int32_t>(fixed_[i] >> 16);
        ++i;
    }
    if (i < fixed_.size()) fore_ = fixed_[i++];
    if (i < fixed_.size()) back_ = fixed_[i++];
    rect_ = Rect::Open;
}

void Chip::rect_word(uint32_t word) {
    current().values.push_back(word);
    switch (rect_) {
    case Rect::Fixed:
        fixed_.push_back(word);
        if (fixed_.size() == fixed_count_) text_ ? text_fixed_done() : fixed_done();
        return;
    case Rect::Open:
        words_of_rect_.clear();
        rect_ = Rect::Words;
        [[fallthrough]];
    case Rect::Words: {
        words_of_rect_.push_back(word);
        if (words_of_rect_.size() < rect_count_) return;
        if (line_command(rect_header_)) {
            run_line();
            return;
        }
        if (text_) {
            glyph_words();
            return;
        }
        uint32_t src = src_of(rect_header_);
        uint32_t size = words_of_rect_[memory_source(src) ? 2 : 1];
        uint32_t cx = size & 0xFFFF, cy = size >> 16;
        image_.clear();
        if (host_source(src)) {
            image_line_ = src == kSrcHostMono ? (cx + 31) / 32 : (cx * (dst_.bpp / 8) + 3) / 4;
            image_count_ = image_line_ * cy;
            if (image_count_) {
                rect_ = Rect::Image;
                return;
            }
        }
        run_rect();
        return;
    }
    case Rect::Image:
        image_.push_back(word);
        if (image_.size() == image_count_) text_ ? run_glyph() : run_rect();
        return;
    case Rect::None: return;
    }
}

uint64_t Chip::address(const Surface& s, int32_t x, int32_t y) {
    const uint32_t bytes = s.bpp / 8;
    if (s.across) return s.offset + uint64_t(tiles::offset(uint32_t(x), uint32_t(y), s.across, bytes));
    return s.offset + uint64_t(y) * s.stride + uint64_t(x) * bytes;
}

uint32_t Chip::pixel(const Surface& s, int32_t x, int32_t y) const {
    uint32_t bytes = s.bpp / 8;
    if (x < 0 || y < 0 || bytes == 0) return 0;
    return read_pixel(*vram_, address(s, x, y), bytes);
}

void Chip::put(const Surface& s, int32_t x, int32_t y, uint32_t v) {
    uint32_t bytes = s.bpp / 8;
    if (x >= 0 && y >= 0 && bytes != 0 && x * bytes < s.stride && write_pixel(*vram_, address(s, x, y), bytes, v))
        return;
    if (!outside_) fault("command " + hex(rect_header_) + " draws outside its surface");
    outside_ = true;
}

void Chip::run_rect() {
    rect_ = Rect::Open;
    uint32_t w = rect_header_, src = src_of(w), pat = pat_of(w), rop = (w >> 16) & 0xFF;
    bool xinc = w & 0x01000000, yinc = w & 0x02000000;
    size_t i = 0;
    uint32_t sp = memory_source(src) ? words_of_rect_[i++] : 0;
    uint32_t dp = words_of_rect_[i++], size = words_of_rect_[i++];
    uint8_t pattern[8] = {};
    if (mono_pattern(pat)) {
        std::memcpy(pattern, &words_of_rect_[i], 4);
        std::memcpy(pattern + 4, &words_of_rect_[i + 1], 4);
    }
    int32_t cx = size & 0xFFFF, cy = size >> 16;
    int32_t sx0 = sp & 0xFFFF, sy0 = sp >> 16, dx0 = dp & 0xFFFF, dy0 = dp >> 16;
    uint32_t mask = dst_.bpp >= 32 ? 0xFFFFFFFF : (1u << dst_.bpp) - 1;
    bool solid = (w & 0x8000) && src == kSrcNone && pat == 0;
    bool transparent = (w & 0x8200) == 0x8200;  // source pixels of the colour word leave the destination
    for (int32_t r = 0; r < cy; ++r) {
        int32_t dy = yinc ? dy0 + r : dy0 - r, sy = yinc ? sy0 + r : sy0 - r;
        const uint8_t* line = image_.empty() ? nullptr : reinterpret_cast<const uint8_t*>(&image_[r * image_line_]);
        for (int32_t c = 0; c < cx; ++c) {
            int32_t dx = xinc ? dx0 + c : dx0 - c, sx = xinc ? sx0 + c : sx0 - c;
            uint32_t S = 0, P = 0;
            bool skip = clip_ && (dx < clip_l_ || dx > clip_r_);
            if (memory_source(src)) {
                S = pixel(src_, sx, sy);
                skip = skip || (transparent && (S & mask) == (fore_ & mask));
            } else if (src == kSrcHostColor) {
                std::memcpy(&S, line + c * (dst_.bpp / 8), dst_.bpp / 8);
            } else if (src == kSrcHostMono) {
                S = (line[c / 8] >> (7 - c % 8) & 1) ? fore_ : back_;
            } else if (solid) {
                S = P = fore_;
            }
            if (mono_pattern(pat)) {
                bool bit = pattern[dy & 7] >> (7 - (dx & 7)) & 1;
                skip = skip || (pat == 0x13 && !bit);
                P = bit ? fore_ : back_;
            } else if (pat == 0x08) {
                P = pixel(secondary_, dx & 7, dy & 7);
            }
            if (!skip) put(dst_, dx, dy, rop3(rop, P, S, pixel(dst_, dx, dy)) & mask);
        }
    }
}

void Chip::run_line() {
    rect_ = Rect::Open;
    uint32_t rop = (rect_header_ >> 16) & 0xFF, start = words_of_rect_[0], steps = words_of_rect_[1];
    uint32_t term = words_of_rect_[2];
    int32_t axial = static_cast<int32_t>(steps >> 16), diagonal = static_cast<int16_t>(steps & 0xFFFF);
    int32_t error = static_cast<int16_t>(term >> 16);
    int32_t x = static_cast<int32_t>(start & 0xFFFF), y = static_cast<int32_t>(start >> 16);
    int32_t sx = (term & 0x4000) ? 1 : -1, sy = (term & 0x8000) ? 1 : -1;
    bool y_major = term & 0x2000;
    uint32_t mask = dst_.bpp >= 32 ? 0xFFFFFFFF : (1u << dst_.bpp) - 1;
    for (uint32_t n = term & 0x1FFF; n > 0; --n) {
        put(dst_, x, y, rop3(rop, fore_, fore_, pixel(dst_, x, y)) & mask);  // the colour is source and pattern
        bool minor = error >= 0;
        error += minor ? diagonal : axial;
        if (y_major || minor) y += sy;
        if (!y_major || minor) x += sx;
    }
}

// ---- aperture windows: the CPU writes the window, the engine works on video memory; the two meet
// whenever the engine starts drawing (what the CPU changed goes to memory) and goes idle again
// (memory is shown in the window). Only lines where something can have changed are compared: every
// store into a view or into video memory is caught a block at a time (PageWatch), and a window that
// shows a new place or stride looks again at each line that may hold more than zeros.

uint8_t* Chip::aperture_view(unsigned n) {
    if (n >= apertures_.size()) return nullptr;
    return apertures_[n].cpu ? apertures_[n].cpu->data() : aperture(n, 0);
}

bool Chip::in_aperture(const void* p, size_t bytes) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    for (const Aperture& w : apertures_) {
        if (!w.cpu) continue;
        auto base = reinterpret_cast<uintptr_t>(w.cpu->data());
        if (a >= base && bytes <= kApertureSize && a - base <= kApertureSize - bytes) return true;
    }
    return false;
}

// How window n lays memory out. Its tile register's bits 30-31 name a tiled layout (1, 2, 3: 8-,
// 16-, 32-bit texels) with the tiles across in bits 24-29 and the surface's offset in bits 0-23: a
// view line of the surface's row bytes shows that row of texels wherever its runs lie in the tiles.
// Layout 0 shows memory in rows of the view's line from where the window was opened.
struct Chip::WindowLayout {
    uint32_t base = 0, bytes = 0, across = 0, line = kApertureLine;
    // The memory view line y lies in: its row of tiles, or its own row.
    uint64_t first(uint32_t y) const {
        return bytes ? base + uint64_t(y / tiles::rows(bytes)) * across * tiles::kTileBytes : base + uint64_t(y) * line;
    }
    uint32_t extent() const { return bytes ? across * tiles::kTileBytes : line; }
    // f(byte of the line, memory offset, bytes) for each run of line y that lies together.
    template <class F>
    void runs(uint32_t y, F f) const {
        if (!bytes) return f(0u, first(y), line);
        const uint32_t run = tiles::run_bytes(bytes);
        for (uint32_t x = 0; x < line; x += run) f(x, base + uint64_t(tiles::offset(x / bytes, y, across, bytes)), run);
    }
};

Chip::WindowLayout Chip::window_layout(unsigned n) const {
    const uint32_t v = regs_->peek(reg::kTile0 + 4 * n), code = v >> 30;
    WindowLayout l;
    if (!code) {
        l.base = apertures_[n].base;
        return l;
    }
    l.base = v & 0xFFFFFF;
    l.bytes = code == 1 ? 1 : code == 2 ? 2 : 4;
    l.across = (v >> 24) & 0x3F;
    l.line = tiles::row_bytes(l.across, l.bytes);
    return l;
}

namespace {
// Zeros a window line by line, leaving the lines that are zeros already (and their pages) untouched.
void clear_lines(uint8_t* window) {
    static const std::vector<uint8_t> zeros(kApertureLine);
    for (uint32_t at = 0; at < kApertureSize; at += kApertureLine)
        if (std::memcmp(window + at, zeros.data(), kApertureLine) != 0) std::memset(window + at, 0, kApertureLine);
}

// Whether a block of video memory holding a byte of [at, at + bytes) is marked; the partial block at
// the end of memory, never watched, always is.
bool any_block(const std::vector<uint8_t>& blocks, uint64_t at, uint32_t bytes) {
    const size_t last = static_cast<size_t>((at + bytes - 1) / kBlock);
    if (last >= blocks.size()) return true;
    for (size_t b = static_cast<size_t>(at / kBlock); b <= last; ++b)
        if (blocks[b]) return true;
    return false;
}
}  // namespace

uint8_t* Chip::aperture(unsigned n, uint32_t base) {
    if (n >= apertures_.size() || base >= config_.video_memory) return nullptr;
    Aperture& a = apertures_[n];
    if (a.cpu) {
        a.stores->open_all();
        clear_lines(a.cpu->data());  // a new window is zeros already
        a.stores->rearm([](size_t) {});
    } else {
        a.cpu = &bus_.add_window("jorvak aperture " + std::to_string(n), config_.apertures + n * kApertureSize,
                                 kApertureSize, kOwner);
        a.stores = std::make_unique<PageWatch>(a.cpu->data(), kApertureSize, kBlock);
    }
    a.base = base;
    a.shadow = Store(kApertureSize);
    a.stale.assign(vram_stores_.blocks(), 0);
    a.filled.assign(kApertureSize / kApertureLine, 0);
    a.fresh = true;
    busy_ = true;  // show memory in the window at the next idle
    return a.cpu->data();
}

// Hands the blocks of video memory written since the last call to every open window, and notes
// which of them hold something other than zeros now.
void Chip::collect_written() {
    vram_stores_.rearm([this](size_t block) {
        filled_[block] = !all_zero(vram_->data() + block * kBlock, kBlock);
        for (Aperture& a : apertures_)
            if (a.cpu) a.stale[block] = 1;
    });
}

// Whether window n shows other memory than at its last push: a new window, place or layout.
bool Chip::moved(unsigned n) const {
    const Aperture& a = apertures_[n];
    const WindowLayout l = window_layout(n);
    return a.fresh || l.base != a.shown_base || l.bytes != a.shown_bytes || l.line != a.shown_line;
}

// A view line can differ from its shadow only where the processor stored since the last push, or
// where it stored past the bytes of the line a former place or layout showed.
void Chip::pull_aperture(unsigned n) {
    Aperture& a = apertures_[n];
    if (!a.cpu) return;
    const WindowLayout l = window_layout(n);
    const bool other = moved(n);
    uint8_t* cpu = a.cpu->data();
    uint8_t* mem = vram_->data();
    for (uint32_t y = 0; l.line && y < kApertureSize / kApertureLine; ++y) {
        if (l.first(y) + l.extent() > vram_->size()) break;
        uint32_t line = y * kApertureLine;
        if (!a.stores->written(line, l.line) && !(other && a.filled[y])) continue;
        if (std::memcmp(cpu + line, a.shadow.data() + line, l.line) == 0) continue;
        l.runs(y, [&](uint32_t x0, uint64_t at, uint32_t bytes) {
            for (uint32_t x = x0; x < x0 + bytes; ++x)
                if (cpu[line + x] != a.shadow[line + x]) mem[at + x - x0] = a.shadow[line + x] = cpu[line + x];
        });
    }
}

// After a push the view, its shadow and memory agree on every line shown; a line needs a look again
// once the processor stores into it, or when memory under it was written or the window shows other
// memory, unless the line holds zeros both in the view (and its shadow) and in memory.
void Chip::push_aperture(unsigned n) {
    Aperture& a = apertures_[n];
    if (!a.cpu) return;
    collect_written();
    const WindowLayout l = window_layout(n);
    const bool other = moved(n);
    std::vector<uint8_t> gathered(l.bytes ? l.line : 0);
    for (uint32_t y = 0; l.line && y < kApertureSize / kApertureLine; ++y) {
        const uint64_t at = l.first(y);
        if (at + l.extent() > vram_->size()) break;
        uint32_t line = y * kApertureLine;
        if (!a.stores->written(line, l.line) &&
            !((other || any_block(a.stale, at, l.extent())) && (a.filled[y] || any_block(filled_, at, l.extent()))))
            continue;
        const uint8_t* shows = vram_->data() + at;
        if (l.bytes) {
            l.runs(y, [&](uint32_t x, uint64_t from, uint32_t bytes) { std::memcpy(&gathered[x], vram_->data() + from, bytes); });
            shows = gathered.data();
        }
        // Lines that already show memory are left alone: their pages are not touched.
        uint8_t* view = a.cpu->data() + line;
        if (std::memcmp(view, shows, l.line) != 0) {
            a.stores->open(line, l.line);
            std::memcpy(view, shows, l.line);
        }
        view = a.shadow.data() + line;
        if (std::memcmp(view, shows, l.line) != 0) std::memcpy(view, shows, l.line);
    }
    a.fresh = false;
    a.shown_base = l.base;
    a.shown_bytes = l.bytes;
    a.shown_line = l.line;
    std::fill(a.stale.begin(), a.stale.end(), 0);
    watch_again(a);
}

// The lines of the blocks the processor stored into may hold more than zeros; they are watched anew.
void Chip::watch_again(Aperture& a) {
    a.stores->rearm([&a](size_t block) {
        for (size_t y = block * kBlock / kApertureLine; y < (block + 1) * kBlock / kApertureLine; ++y) a.filled[y] = 1;
    });
}

void Chip::pull_apertures() {
    for (unsigned n = 0; n < apertures_.size(); ++n) pull_aperture(n);
}

// The chip's windows write through at once; here what the processor stored through them since the
// last look reaches memory at its next access to the chip (a FIFO store, a status read), so that
// what it then reads through the linear view is what it wrote. Those lines agree with memory
// afterwards, and their blocks are watched again.
void Chip::pull_stored() {
    if (busy_) return;
    for (unsigned n = 0; n < apertures_.size(); ++n) {
        Aperture& a = apertures_[n];
        if (!a.cpu || !a.stores->any()) continue;
        pull_aperture(n);
        watch_again(a);
    }
}

void Chip::push_apertures() {
    busy_ = false;
    for (unsigned n = 0; n < apertures_.size(); ++n) push_aperture(n);
}

}  // namespace sim::jorvak
