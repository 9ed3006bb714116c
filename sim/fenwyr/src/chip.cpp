/*
 * Models a display chip whose registers and memory windows sit on a bus, drawing as soon as a
 * command's dwords are in. Each FIFO dword goes through a state machine: begin reads the command,
 * apply_fixed sets surfaces, clip and colours, word_of_rect gathers one figure, and a run method
 * draws it, after which more figures may follow under the same command. Draw packets go to the 3D
 * engine instead. Loaded engine registers, the secondary surface and the colours outlast a
 * command. What the screen, overlay and pointer show is worked out from registers when asked.
 */
#include "sim/fenwyr/chip.h"

#include <cstdio>
#include <cstring>

#include "engine3d.h"
#include "tiles.h"
#include "sim/pixels.h"
#include "sim/rop.h"

namespace sim::fenwyr {

namespace {
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Rectangle command fields.
constexpr uint32_t kColor = 0x8000;
constexpr uint32_t kTransparent = 0x200;
constexpr uint32_t kWriteMask = 0xD7;  // engine register: the bits a rectangle command writes
enum Source : uint32_t { kNone = 0, kScreen = 1, kHostColor = 2, kHostMono = 3, kDstDesc = 4, kNewSecondary = 0xA };
enum Dest : uint32_t { kDstScreen = 0, kDstNewPrimary = 3, kDstSecondary = 4, kDstNewSecondary = 5 };
uint32_t source_of(uint32_t w) { return (w >> 5) & 0xF; }
uint32_t dest_of(uint32_t w) { return (w >> 10) & 7; }
uint32_t clip_of(uint32_t w) { return (w >> 13) & 3; }
uint32_t pattern_of(uint32_t w) { return w & 0x1F; }
// These sources are surfaces, so a rectangle starts with a source position; host sources send
// their pixels through the FIFO after the size instead.
bool memory_source(uint32_t s) { return s == kScreen || s == kDstDesc || s == kNewSecondary; }
bool host_source(uint32_t s) { return s == kHostColor || s == kHostMono; }
// Both patterns add two dwords, 8 x 8 bits, to a rectangle. 0x03 paints clear bits in the
// background colour, 0x13 leaves those pixels alone.
bool mono_pattern(uint32_t p) { return p == 0x03 || p == 0x13; }

}  // namespace

// The windows share one owner name, by which the destructor takes them off the bus. Video memory
// has to be added before the 3D engine, which is given its pointer, and install comes last because
// its handlers are hung on the windows and slots made here.
Chip::Chip(Bus& bus, Layout layout) : bus_(bus) {
    regs_ = &bus_.add_window("fenwyr.mmio", layout.registers, reg::kWindowSize, "fenwyr");
    fifo_ = &bus_.add_window("fenwyr.fifo", layout.fifo, kFifoWindowBytes, "fenwyr");
    vram_ = &bus_.add_window("fenwyr.vram", layout.video_memory, layout.video_memory_bytes, "fenwyr");
    aperture_ = &bus_.add_window("fenwyr.aperture", layout.aperture, kApertureBytes, "fenwyr");
    for (unsigned i = 0; i < slots_.size(); ++i) {
        // Formatted rather than concatenated: GCC 12's Release build reports a false overlap in the append.
        char name[24];
        std::snprintf(name, sizeof name, "fenwyr.slot%u", i + 1);
        slots_[i] = std::make_unique<SlotWindow>(
            &bus_.add_window(name, layout.slot_windows + i * kApertureBytes, kApertureBytes, "fenwyr"));
    }
    engine3d_ = std::make_unique<Engine3D>(
        vram_->data(), layout.video_memory_bytes, [this](const std::string& f) { fault(f); },
        [this](const std::string& u) { unmodelled_.push_back(u); });
    install();
}

void Chip::set_nonlocal_reader(NonLocalReader reader) { engine3d_->set_nonlocal_reader(std::move(reader)); }

Chip::~Chip() { bus_.remove_owner("fenwyr"); }

// Slots count from 1, so slot 1 is slots_[0]. Slot 0 wraps to a huge index, which at() rejects by
// throwing, as it does a slot past the last.
RegisterWindow& Chip::slot_window(unsigned slot) { return slots_.at(slot - 1)->window(); }

void Chip::install() {
    RegisterWindow& w = *regs_;
    w.on_read(reg::kStatus, [this](uint32_t, unsigned, uint32_t) { return status_read(); });
    w.on_read(reg::kInputStatus, [this](uint32_t, unsigned, uint32_t) {
        // Reading moves the simulated clock on, so a loop that polls for the retrace brings it
        // nearer by polling.
        clock().advance(retrace_poll_);
        return in_retrace() ? 0x8u : 0u;
    });
    // Serves an index and data register pair. A byte write selects a register; a wider one also
    // stores its second byte there, so the word 0x0145 selects register 0x45 and sets it to 0x01.
    auto indexed = [](uint8_t& index, std::array<uint8_t, 256>& file) {
        return [&index, &file](uint32_t, unsigned width, uint32_t value) {
            index = static_cast<uint8_t>(value);
            if (width >= 2) file[index] = static_cast<uint8_t>(value >> 8);
            return true;
        };
    };
    w.on_write(reg::kSeqIndex, indexed(seq_index_, seq_));
    w.on_write(reg::kCrtcIndex, indexed(crtc_index_, crtc_));
    w.on_write(reg::kSeqData, [this](uint32_t, unsigned, uint32_t v) { return seq_[seq_index_] = static_cast<uint8_t>(v), true; });
    w.on_write(reg::kCrtcData, [this](uint32_t, unsigned, uint32_t v) { return crtc_[crtc_index_] = static_cast<uint8_t>(v), true; });
    w.on_read(reg::kSeqData, [this](uint32_t, unsigned, uint32_t) { return uint32_t{seq_[seq_index_]}; });
    w.on_read(reg::kCrtcData, [this](uint32_t, unsigned, uint32_t) { return uint32_t{crtc_[crtc_index_]}; });
    // The DAC positions count channels, not entries: index 5 becomes 15, three data writes fill
    // entry 5, and the fourth lands in entry 6. After position 767 they wrap to entry 0. Reading
    // and writing keep separate positions.
    w.on_write(reg::kDacWriteIndex, [this](uint32_t, unsigned, uint32_t v) { return dac_write_ = (v & 0xFF) * 3, true; });
    w.on_write(reg::kDacReadIndex, [this](uint32_t, unsigned, uint32_t v) { return dac_read_ = (v & 0xFF) * 3, true; });
    w.on_write(reg::kDacData, [this](uint32_t, unsigned, uint32_t v) {
        dac_[(dac_write_ / 3) % 256][dac_write_ % 3] = static_cast<uint8_t>(v);
        dac_write_ = (dac_write_ + 1) % (256 * 3);
        return true;
    });
    w.on_read(reg::kDacData, [this](uint32_t, unsigned, uint32_t) {
        uint32_t v = dac_[(dac_read_ / 3) % 256][dac_read_ % 3];
        dac_read_ = (dac_read_ + 1) % (256 * 3);
        return v;
    });
    // The register at kTile0 itself is left out, since aperture_stride looks up its stored value
    // when needed. Slot 1 takes the dword after it, and a write there aims that slot's window
    // anew.
    for (unsigned i = 0; i < slots_.size(); ++i)
        w.on_write(reg::kTile0 + 4 * (i + 1), [this, i](uint32_t, unsigned, uint32_t v) {
            // Another window may show the same memory: what it took goes to memory first.
            for (auto& other : slots_) other->flush(vram_->data());
            slots_[i]->aim(vram_->data(), vram_->size(), v, newer_slots_);
            return true;
        });
    // A write of the wrong width or alignment is recorded as a fault but still decoded, so it
    // counts as one dword of the packet in progress.
    fifo_->on_any_write([this](uint32_t offset, unsigned width, uint32_t value) {
        if (width != 4 || offset % 4) fault("FIFO written " + std::to_string(width) + " bytes at " + hex(offset));
        fifo_write(offset, value);
        return true;
    });
}

// A count of 3 makes the next three status reads busy. Zero holds without end: it becomes
// 0xFFFFFFFF, which status_read does not count down.
void Chip::hold(uint32_t polls) { hold_ = polls ? polls : 0xFFFFFFFF; }

uint32_t Chip::status_read() {
    ++polls_;
    clock().advance(kPollTime);
    // Taken before the count drops, so the last held read is busy too. Otherwise the read drains
    // first and then tests for idle: 10 dwords drained 4 at a time leave 6, 2 and 0, and the third
    // read reports idle. Since drawing happens as dwords arrive, the occupancy affects just what
    // the status shows.
    bool stalled = hung_ || hold_ > 0;
    if (hold_ > 0 && hold_ != 0xFFFFFFFF) --hold_;
    if (!stalled) occupied_ -= occupied_ < drain_ ? occupied_ : drain_;
    bool idle = !stalled && occupied_ == 0;
    return (occupied_ & 0x1FFFFF) | (idle ? kIdleBits : kBusyBits) | noise_;
}

bool Chip::in_retrace() const {
    if (stopped_) return stopped_retrace_;
    // The blank is the end of a frame: with a frame of 16 units and a blank of 2, units 14 and 15
    // are in the retrace. A stopped display gives its fixed answer instead.
    return clock().now() % frame_ >= frame_ - blank_;
}

scanout::Surface Chip::primary(uint32_t width, uint32_t height) const {
    Surface s = screen();
    scanout::Format f = s.bpp == 8    ? scanout::Format::Palette8
                        : s.bpp == 16 ? scanout::Format::RGB565
                        : s.bpp == 24 ? scanout::Format::RGB24
                                      : scanout::Format::XRGB32;
    // The primary stream's start: register 0xB0, or 0xB1 when 0xB0 selects the second buffer; a
    // panned viewport adds its own start.
    uint32_t b0 = engine_register(engine::kPrimaryStart0);
    uint32_t stream = (b0 & kSecondBuffer) ? engine_register(engine::kPrimaryStart1) : b0;
    uint64_t start = regs_->peek(reg::kPrimaryStart) + (stream & kStartMask);
    if (tiled()) {
        // A tiled start counts rows of 16-line tiles of 2 KB each at the drawing stride.
        uint32_t pitch = engine_register(engine::kScreenStride) & 0x1FFF, bytes = s.bpp / 8;
        // Turns the tiled start into a linear one in the aperture, whose stride differs from the
        // drawing stride. At 16 bpp with a pitch of 2048, start 36864 is tile row 1 with 4096
        // left, so two tiles or 128 pixels across; at an aperture stride of 4096 that gives 65536
        // + 256. A zero pitch counts as row 0 and column 0 to avoid dividing by it.
        uint64_t row = pitch ? start / (16ull * pitch) : 0, within = pitch ? start % (16ull * pitch) : 0;
        uint64_t x0 = bytes ? within / 2048 * (2048 / 16 / bytes) : 0;
        start = row * 16 * s.stride + x0 * bytes;
    }
    std::span<const uint8_t> memory(s.memory->data(), s.memory->size());
    scanout::Surface p = scanout::Surface::contiguous(memory, start, s.stride, f, width, height);
    // The returned surface points at palette_, so it must not outlive the chip, and the next call
    // rewrites the colours it shows.
    for (size_t i = 0; i < 256; ++i) palette_[i] = uint32_t(dac_[i][0]) << 16 | uint32_t(dac_[i][1]) << 8 | dac_[i][2];
    p.palette = palette_.data();
    return p;
}

namespace {
// A key value as the streams engine holds it (eight bits a channel, each at the top of its byte) as
// the raw pixel of a surface of `format`.
uint32_t raw_key(uint32_t k, scanout::Format format) {
    // RGB565 keeps the top 5, 6 and 5 bits, so 0xF800F8 becomes 0xF81F. The YUV formats flip the
    // top bit of the two low bytes instead, so 0x100000 becomes 0x108080.
    switch (format) {
    case scanout::Format::RGB565: return ((k >> 19) & 0x1F) << 11 | ((k >> 10) & 0x3F) << 5 | ((k >> 3) & 0x1F);
    case scanout::Format::RGB555: return ((k >> 19) & 0x1F) << 10 | ((k >> 11) & 0x1F) << 5 | ((k >> 3) & 0x1F);
    case scanout::Format::YUY2:
    case scanout::Format::UYVY:
    case scanout::Format::YV12: return (k ^ 0xFF008080) & 0xFFFFFF;
    default: return k & 0xFFFFFF;
    }
}
}  // namespace

std::optional<scanout::Overlay> Chip::overlay() const {
    if (!(crtc_[0x67] & 0x0C)) return std::nullopt;
    uint32_t be = engine_register(0xBE), bf = engine_register(0xBF), a4 = engine_register(0xA4);
    // These are the states that count as no overlay: a parked position, a parked size, or a height
    // or source width of zero. An unloaded register reads as 0, so an overlay that was not set up
    // ends here too.
    if (be == 0xFFFFFFFF || bf == 0x7FF0000 || (bf & 0x7FF) == 0 || (a4 & 0xFFF) == 0) return std::nullopt;
    // The width is held less one and the position plus one: 0xBF = 0x013F00F0 is 320 x 240, and
    // 0xBE = 0x00650033 puts it at (100, 50).
    uint32_t W = ((bf >> 16) & 0x7FF) + 1, H = bf & 0x7FF;
    int32_t x = int32_t((be >> 16) & 0x7FF) - 1, y = int32_t(be & 0x7FF) - 1;
    uint32_t w = a4 & 0xFFF, vs = engine_register(0xB8) & 0xFFFFF;
    // The vertical step is a fraction of 0x8000 source lines for a line on screen, rounded up: 240
    // lines at 0x4000 read 120. A step of zero means no scaling.
    uint32_t h = vs ? uint32_t((uint64_t(H) * vs + 0x7FFF) / 0x8000) : H;
    uint32_t kind = (a4 >> 24) & 7;
    scanout::Format f;
    if (a4 & 0x80000000) {
        f = kind == 4 ? scanout::Format::YV12 : kind == 0 ? scanout::Format::UYVY : scanout::Format::YUY2;
    } else {
        f = kind == 3 ? scanout::Format::RGB555 : kind == 5 ? scanout::Format::RGB565 : kind == 6 ? scanout::Format::RGB24
                                                                                             : scanout::Format::XRGB32;
    }
    std::span<const uint8_t> memory(vram_->data(), vram_->size());
    scanout::Overlay o;
    o.source = scanout::Surface::contiguous(memory, engine_register(0xB4), engine_register(0xB6) & 0xFFFF, f, w, h);
    o.src = {0, 0, int32_t(w), int32_t(h)};
    o.dst = {x, y, x + int32_t(W), y + int32_t(H)};
    uint32_t control = (engine_register(0xA8) >> 24) & 7, lo = engine_register(0xA1), hi = engine_register(0xA5);
    // Control 5 keys on the screen's pixels, 6 on the overlay's own; other values leave both keys
    // unset.
    if (control == 5) {
        Surface s = screen();
        if (s.bpp == 8) {
            // The key is a DAC colour: the palette entries that show it.
            for (uint32_t i = 0; i < 256; ++i) {
                // The channels are moved up two bits to meet the key, which has its value at the
                // top of the byte: 0x3F compares as 0xFC. The first entry that matches becomes the
                // key.
                uint32_t c = (uint32_t(dac_[i][0]) << 18 | uint32_t(dac_[i][1]) << 10 | uint32_t(dac_[i][2]) << 2) & 0xFFFFFF;
                if (c == (lo & 0xFFFFFF)) {
                    o.dest_key = scanout::Key{i, i};
                    break;
                }
            }
            if (!o.dest_key) o.dest_key = scanout::Key{1, 0};  // no entry shows it: nothing matches
        } else {
            scanout::Format pf = s.bpp == 16 ? scanout::Format::RGB565 : scanout::Format::XRGB32;
            o.dest_key = scanout::Key{raw_key(lo, pf), raw_key(hi, pf)};
        }
    } else if (control == 6) {
        o.source_key = scanout::Key{raw_key(lo, f), raw_key(hi, f)};
    }
    return o;
}

std::optional<scanout::Pointer> Chip::pointer() const {
    if (!(crtc_[0x45] & 1)) return std::nullopt;
    constexpr uint32_t kSide = 64, kImageBytes = 1024;
    // The offsets crop the image's left columns and top rows: an x offset of 10 leaves columns 10
    // to 63, 54 pixels wide, in rows of 7 bytes.
    uint32_t x_offset = crtc_[0x4E] & 0x3F, y_offset = crtc_[0x4F] & 0x3F;
    uint64_t image = (uint64_t(crtc_[0x4C]) << 8 | crtc_[0x4D]) * 1024;
    scanout::Pointer p;
    p.x = int32_t((crtc_[0x46] & 0x7) << 8 | crtc_[0x47]);
    p.y = int32_t((crtc_[0x48] & 0x7) << 8 | crtc_[0x49]);
    p.width = kSide - x_offset;
    p.height = kSide - y_offset;
    uint32_t row_bytes = (p.width + 7) / 8;
    // Ones in the AND mask and zeros in the XOR mask leave the screen as it is, so a pointer
    // returned before its image is read is invisible.
    p.and_mask.assign(size_t(row_bytes) * p.height, 0xFF);
    p.xor_mask.assign(size_t(row_bytes) * p.height, 0);
    if (image + kImageBytes > vram_->size()) return p;  // an image past memory shows nothing
    const uint8_t* bits = vram_->data() + image;
    for (uint32_t r = 0; r < p.height; ++r)
        for (uint32_t c = 0; c < p.width; ++c) {
            uint32_t sx = c + x_offset, sy = r + y_offset;
            // An image row is 16 bytes, in groups of 4 for 16 pixels: two AND bytes, then two XOR
            // bytes. Column 20 of row 1 has its AND bit in byte 16 + 4 = 20 and its XOR bit in
            // byte 22, both under mask 0x08.
            const uint8_t* group = bits + sy * 16 + (sx / 16) * 4 + (sx % 16) / 8;
            uint8_t bit = uint8_t(0x80 >> (sx % 8)), to = uint8_t(0x80 >> (c % 8));
            size_t at = size_t(r) * row_bytes + c / 8;
            if (!(group[0] & bit)) p.and_mask[at] &= uint8_t(~to);
            if (group[2] & bit) p.xor_mask[at] |= to;
        }
    return p;
}

uint32_t Chip::engine_register(uint32_t r) const {
    // A register that was not loaded reads as 0. Where that differs from a loaded zero, as for the
    // write mask in put, the map is searched directly.
    auto i = engine_.find(r);
    return i == engine_.end() ? 0 : i->second;
}

// Faults are collected rather than thrown, so decoding goes on after one.
void Chip::fault(const std::string& what) { faults_.push_back(what); }

// The command the decoder is in, kept across a clear of the record.
Command& Chip::current() {
    // If the record was cleared in mid-packet, a new entry is started from the command word, so
    // the remaining dwords have a place to go. Those already cleared do not come back.
    if (commands_.empty()) commands_.push_back({0, {cmd_}});
    return commands_.back();
}

// ---- decoding

void Chip::fifo_write(uint32_t offset, uint32_t value) {
    words_.push_back(value);
    ++occupied_;
    Decode& d = d_;
    // The previous offset is kept before it is overwritten, because the states below need it to
    // tell whether this dword follows on.
    uint32_t last = d.last_offset;
    d.last_offset = offset;
    switch (d.state) {
    case State::Start: begin(offset, value); return;
    case State::Loads:
        current().words.push_back(value);
        // The registers run upwards from the first: a count of 2 at 0xA1 loads 0xA1 and then 0xA2.
        engine_[d.load_register++] = value;
        if (--d.remaining == 0) d.state = State::Start;
        return;
    case State::Fixed:
        if (offset != last + 4) fault("dword at " + hex(offset) + " breaks the packet of " + hex(cmd_));
        current().words.push_back(value);
        d.fixed.push_back(value);
        if (d.fixed.size() == d.fixed_words) apply_fixed();
        return;
    case State::Open:
        // The order of these tests matters. A wait is caught first, or it would be taken as the
        // first word of a rectangle. Offset 0 then starts a new packet, while a dword right after
        // the last one starts another rectangle with the surfaces, clip and colours already set.
        if (value >> 24 == 0xC0 && offset == last + 4) {
            current().words.push_back(value);  // a wait between rectangles (family 7F05)
        } else if (offset == 0 || (offset == 20 && d.pattern_load)) {
            begin(offset, value);
        } else if (offset == last + 4) {
            current().words.push_back(value);
            d.state = State::Rect;
            d.rect.clear();
            word_of_rect(value);
        } else {
            begin(offset, value);  // reported there: no packet starts at this offset
        }
        return;
    case State::Rect:
        if (offset != last + 4) fault("dword at " + hex(offset) + " breaks the packet of " + hex(cmd_));
        current().words.push_back(value);
        word_of_rect(value);
        return;
    case State::Draw:
        // The emitters place a vertex's position at the window's first dwords, the rest at its start.
        current().words.push_back(value);
        d.draw.push_back(value);
        if (d.draw.size() == d.draw_words) run_draw();
        return;
    case State::Image:
        current().words.push_back(value);
        d.image.push_back(value);
        // The length was fixed when the rectangle or glyph words were complete. Drawing returns
        // the decoder to Open, so another figure may follow the pixels.
        if (d.image.size() == d.image_words) {
            if (cmd_ >> 24 == 0x63 || cmd_ >> 24 == 0x67) run_glyph();
            else run_rect();
        }
        return;
    }
}

void Chip::begin(uint32_t offset, uint32_t value) {
    Decode& d = d_;
    // Read before pattern_load is cleared below: just after a pattern has been loaded, the next
    // packet may start at offset 20 as well as 0.
    bool after_load = d.pattern_load && d.state == State::Open;
    if (offset != 0 && !(offset == 20 && after_load))
        fault("packet " + hex(value) + " starts at offset " + hex(offset));
    d.pattern_load = false;
    outside_ = false;
    commands_.push_back({offset, {value}});
    cmd_ = value;
    uint32_t op = value >> 24;
    if (value >> 27 == 0x10) {  // 0x80 to 0x87: a draw packet
        d.draw.clear();
        // Bits 16-23 give the number of vertices and the command itself decides the dwords in one,
        // so the packet's end is known before its first vertex comes.
        d.draw_words = ((value >> 16) & 0xFF) * Engine3D::vertex_words(value);
        d.state = d.draw_words ? State::Draw : State::Start;
        return;
    }
    switch (op) {
    case 0x96:
        d.remaining = (value >> 16) & 0xFF;
        d.load_register = value & 0xFFFF;
        d.state = d.remaining ? State::Loads : State::Start;
        return;
    case 0x98:
        last_tag_ = static_cast<uint16_t>(value);
        // The tag shows up in its register at once, which is sound because the commands before it
        // have already been carried out.
        regs_->poke(reg::kLastTag, last_tag_);
        d.state = State::Start;
        return;
    case 0xA0:  // the fence after a flip: the display start changes at the next frame
    case 0xC0:
    case 0xC2: d.state = State::Start; return;
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
    case 0x58:
    case 0x63:
    case 0x67: break;
    default:
        fault("unknown command " + hex(value));
        d.state = State::Start;
        return;
    }
    uint32_t src = source_of(value), dst = dest_of(value), clip = clip_of(value), pat = pattern_of(value);
    if (!(src == kNone || src == kScreen || host_source(src) || src == kDstDesc || src == kNewSecondary) ||
        !(dst == kDstScreen || dst == kDstNewPrimary || dst == kDstSecondary || dst == kDstNewSecondary) || clip == 1 ||
        !(pat == 0 || mono_pattern(pat) || pat == 0x08)) {
        // A rejected command takes no operands: the decoder returns to Start, and the dwords that
        // follow are read as packets of their own.
        fault("rectangle command " + hex(value) + " has fields the engine does not know");
        d.state = State::Start;
        return;
    }
    d.pattern_load = dst == kDstNewSecondary && src == kHostColor;
    uint32_t colors = 0;
    // An opaque mono source or pattern needs a colour for set bits and one for clear bits; other
    // uses take just the foreground.
    if (value & kColor) colors = ((src == kHostMono && !(value & kTransparent)) || pat == 0x03) ? 2 : 1;
    // The words counted here have to match, in number and order, what apply_fixed takes: source
    // surface, destination surface, clip, colours. A solid fill with a four-sided clip has 2 + 1 =
    // 3.
    d.fixed_words = (src == kNewSecondary ? 2 : 0) + (dst == kDstNewPrimary || dst == kDstNewSecondary ? 2 : 0) +
                    (clip == 2 ? 1 : clip == 3 ? 2 : 0) + colors;
    // One figure's length: 3 for a line, 2 or 5 for a glyph. A plain screen copy has 3, source,
    // destination and size; a fill with a mono pattern has 4.
    d.rect_words = op == 0x58   ? 3
                   : op == 0x63 ? 2
                   : op == 0x67 ? 5
                                : (memory_source(src) ? 1 : 0) + 2 + (mono_pattern(pat) ? 2 : 0);
    d.fixed.clear();
    if (d.fixed_words) {
        d.state = State::Fixed;
    } else {
        apply_fixed();
    }
}

void Chip::apply_fixed() {
    Decode& d = d_;
    uint32_t src = source_of(cmd_), dst = dest_of(cmd_), clip = clip_of(cmd_);
    size_t i = 0;
    auto pair = [&](Surface& s) {
        // Offset first, then descriptor. The stride is held in pixels: 0x03200400 is 32 bpp with
        // 1,024 pixels, so 4,096 bytes and 32 tiles across. Tiles that do not suit the depth leave
        // across at 0, and at() then treats the surface as linear.
        uint32_t off = d.fixed[i++], desc = d.fixed[i++];
        s.offset = off;
        s.memory = vram_;
        s.bpp = (desc >> 16) & 0xFF;
        s.stride = (desc & 0xFFFF) * s.bpp / 8;
        // Bits 24-25 name the tiles a surface lies in, as for the screen (2: 16 bpp, 3: 32 bpp).
        const uint32_t t = (desc >> 24) & 3;
        s.across = (t == 2 || t == 3) && s.bpp == (t == 2 ? 16u : 32u) ? s.stride / 128 : 0;
    };
    // Source and destination are read in the order they arrive. secondary_ keeps its surface for
    // later commands, which can draw to it or take a pattern from it without sending it again.
    // dst_ is set before src_, since a source of kDstDesc copies it.
    if (src == kNewSecondary) pair(secondary_);
    Surface target = screen();
    if (dst == kDstNewPrimary) pair(target);
    if (dst == kDstNewSecondary) pair(secondary_);
    if (dst == kDstSecondary || dst == kDstNewSecondary) target = secondary_;
    dst_ = target;
    src_ = src == kScreen ? screen() : src == kDstDesc ? dst_ : secondary_;
    clip_x_ = clip_y_ = false;
    // Form 2 limits x alone, form 3 both ways, with left and top in the first word. The flags were
    // reset above, so a clip does not carry over to the next command.
    if (clip == 2) {
        uint32_t c = d.fixed[i++];
        clip_x_ = true;
        clip_l_ = static_cast<int32_t>(c & 0xFFFF), clip_r_ = static_cast<int32_t>(c >> 16);
    } else if (clip == 3) {
        uint32_t a = d.fixed[i++], b = d.fixed[i++];
        clip_x_ = clip_y_ = true;
        clip_l_ = static_cast<int32_t>(a & 0xFFFF), clip_t_ = static_cast<int32_t>(a >> 16);
        clip_r_ = static_cast<int32_t>(b & 0xFFFF), clip_b_ = static_cast<int32_t>(b >> 16);
    }
    // A line command without its colour draws in the last one loaded.
    if (cmd_ >> 24 != 0x58 || i < d.fixed.size()) fore_ = i < d.fixed.size() ? d.fixed[i++] : 0;
    back_ = i < d.fixed.size() ? d.fixed[i++] : 0;
    d.state = State::Open;
}

void Chip::word_of_rect(uint32_t value) {
    Decode& d = d_;
    d.rect.push_back(value);
    // Waits until the figure is whole; fifo_write empties the list when the next one begins.
    if (d.rect.size() < d.rect_words) return;
    if (cmd_ >> 24 == 0x58) {
        run_line();
        return;
    }
    if (cmd_ >> 24 == 0x63 || cmd_ >> 24 == 0x67) {
        // A glyph: its width and height from the glyph word or the origin record; rows of whole
        // bytes, one after another, padded to a dword at the end.
        uint32_t w = cmd_ >> 24 == 0x63 ? (d.rect[1] >> 16) & 0xFF : d.rect[3];
        uint32_t h = cmd_ >> 24 == 0x63 ? d.rect[1] >> 24 : d.rect[4];
        d.image.clear();
        d.image_line = 0;
        // A 9 x 10 glyph has rows of 2 bytes, so 20 bytes or 5 dwords. A side of zero or of 65,536
        // and more gives no image, and the glyph is run at once instead of waiting for bits.
        d.image_words = w && h && w < 0x10000 && h < 0x10000 ? uint32_t((uint64_t(w + 7) / 8 * h + 3) / 4) : 0;
        if (d.image_words) {
            d.state = State::Image;
            return;
        }
        run_glyph();
        return;
    }
    uint32_t src = source_of(cmd_);
    uint32_t size = d.rect[memory_source(src) ? 2 : 1];
    uint32_t w = size & 0xFFFF, h = size >> 16;
    d.image.clear();
    if (host_source(src)) {
        // Rows from the host are padded to whole dwords, and run_rect uses this length to find
        // them: 33 mono pixels take 2 dwords, and so do 3 pixels of 16 bpp.
        d.image_line = src == kHostMono ? (w + 31) / 32 : (w * dst_.bpp / 8 + 3) / 4;
        d.image_words = d.image_line * h;
        if (d.image_words) {
            d.state = State::Image;
            return;
        }
    }
    run_rect();
}

// ---- the 2D engine

// The screen's descriptor names its tiling in bits 24-25 (2: 16 bpp tiles, 3: 32 bpp tiles).
bool Chip::tiled() const {
    uint32_t t = (regs_->peek(reg::kScreenDesc) >> 24) & 3;
    return t == 2 || t == 3;
}

// Tile register bit 30: 32 bpp, bit 29: the narrow layout (half the stride).
uint32_t Chip::aperture_stride() const {
    uint32_t tile = regs_->peek(reg::kTile0);
    return ((tile & 0x40000000) ? 8192u : 4096u) >> ((tile & 0x20000000) ? 1 : 0);
}

Chip::Surface Chip::screen() const {
    Surface s;
    s.offset = regs_->peek(reg::kScreenOffset);
    s.bpp = (regs_->peek(reg::kScreenDesc) >> 16) & 0xFF;
    s.stride = engine_register(engine::kScreenStride) & 0x1FFF;
    s.memory = vram_;
    // A tiled screen is reached through the aperture from offset 0 at the aperture's stride, so
    // these replace the offset and stride read above.
    if (tiled()) s.memory = aperture_, s.offset = 0, s.stride = aperture_stride();
    return s;
}

uint64_t Chip::Surface::at(int32_t x, int32_t y) const {
    const uint32_t bytes = bpp / 8;
    // The tile layout takes x in bytes. Neither branch handles a negative coordinate, so pixel and
    // put check the signs before they call this.
    if (across) return offset + uint64_t(tiles::offset(bpp, across, uint32_t(x) * bytes, uint32_t(y)));
    return offset + uint64_t(y) * stride + uint64_t(x) * bytes;
}

uint32_t Chip::pixel(const Surface& s, int32_t x, int32_t y) const {
    uint32_t bytes = s.bpp / 8;
    if (x < 0 || y < 0 || bytes == 0) return 0;
    return read_pixel(s.memory ? *s.memory : *vram_, s.at(x, y), bytes);
}

void Chip::run_draw() {
    d_.state = State::Start;
    // Texels written through the slot windows reach memory before the engine reads them.
    for (auto& w : slots_) w->flush(vram_->data());
    // Registers are looked up through the callback while drawing, so the packet sees what was
    // loaded before it.
    pixels3d_ += engine3d_->draw(cmd_, d_.draw, [this](uint32_t r) { return engine_register(r); });
}

void Chip::put(const Surface& s, int32_t x, int32_t y, uint32_t v) {
    uint32_t bytes = s.bpp / 8;
    // The write mask keeps the bits it leaves out (a depth clear that spares the stencil); never
    // loaded, it lets every bit through.
    if (auto m = engine_.find(kWriteMask); m != engine_.end() && m->second != 0xFFFFFFFF)
        v = (pixel(s, x, y) & ~m->second) | (v & m->second);
    if (x >= 0 && y >= 0 && bytes != 0 &&
        write_pixel(s.memory ? *s.memory : *vram_, s.at(x, y), bytes, v))
        return;
    // begin clears outside_, so a command reports this once however many of its pixels fall
    // outside.
    if (!outside_) fault("command " + hex(cmd_) + " draws outside video memory");
    outside_ = true;
}

bool Chip::clipped(int32_t x, int32_t y) const {
    // Both edges are inside the clip: left 10 and right 20 let 11 columns through.
    return (clip_x_ && (x < clip_l_ || x > clip_r_)) || (clip_y_ && (y < clip_t_ || y > clip_b_));
}

// The glyph's set bits in the foreground colour at its position plus its origin (the unclipped
// command's origin is x alone, a signed byte), through the clip.
void Chip::run_glyph() {
    Decode& d = d_;
    d.state = State::Open;
    bool with_record = cmd_ >> 24 == 0x67;
    int32_t x = int32_t(d.rect[0] & 0xFFFF), y = int32_t(d.rect[0] >> 16);
    // In the short form the origin is the low byte with its sign, so 0xFE moves the glyph 2 pixels
    // left.
    int32_t ox = with_record ? int32_t(d.rect[1]) : int8_t(d.rect[1] & 0xFF), oy = with_record ? int32_t(d.rect[2]) : 0;
    uint32_t w = with_record ? d.rect[3] : (d.rect[1] >> 16) & 0xFF, h = with_record ? d.rect[4] : d.rect[1] >> 24;
    uint32_t row = (w + 7) / 8, rop = (cmd_ >> 16) & 0xFF;
    // Trims the raster operation's result to the pixel's depth. Shifting a 32-bit one by 32 is
    // undefined, hence the separate case.
    uint32_t mask = dst_.bpp >= 32 ? 0xFFFFFFFF : (1u << dst_.bpp) - 1;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(d.image.data());
    size_t bytes = d.image.size() * 4;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            size_t at = size_t(r) * row + c / 8;
            if (at >= bytes || !(bits[at] >> (7 - c % 8) & 1)) continue;
            int32_t px = x + ox + int32_t(c), py = y + oy + int32_t(r);
            if (clipped(px, py)) continue;
            put(dst_, px, py, rop3(rop, fore_, fore_, pixel(dst_, px, py)) & mask);
        }
}

// The Bresenham line: length pixels from the start, a step along the major axis for each, and one
// along the minor axis when the error term is not negative. The steps come doubled, the error halved.
void Chip::run_line() {
    Decode& d = d_;
    d.state = State::Open;
    uint32_t start = d.rect[0], steps = d.rect[1], third = d.rect[2];
    int32_t x = int32_t(start & 0xFFFF), y = int32_t(start >> 16);
    // Take a step word of 0x0002FFFC and a third word of 0xFFFFC004: axial 1, diagonal -2, error
    // -1, four pixels, right and down. From (0, 0) this draws (0, 0), (1, 0), (2, 1) and (3, 1),
    // the error going -1, 0, -2, -1.
    int32_t axial = int16_t(steps >> 16) / 2, diagonal = int16_t(steps & 0xFFFF) / 2;
    int32_t e = int16_t(third >> 16);
    uint32_t length = third & 0x1FFF, rop = (cmd_ >> 16) & 0xFF;
    bool y_up = !(third & 0x8000), x_left = !(third & 0x4000), y_major = third & 0x2000;
    int32_t sx = x_left ? -1 : 1, sy = y_up ? -1 : 1;
    uint32_t mask = dst_.bpp >= 32 ? 0xFFFFFFFF : (1u << dst_.bpp) - 1;
    for (uint32_t i = 0; i < length; ++i) {
        // A clipped pixel is skipped but the stepping goes on, so the visible part keeps the path
        // of the whole line.
        if (!clipped(x, y)) put(dst_, x, y, rop3(rop, fore_, fore_, pixel(dst_, x, y)) & mask);
        if (e >= 0) {
            x += sx, y += sy;
            e += diagonal;
        } else {
            if (y_major) y += sy;
            else x += sx;
            e += axial;
        }
    }
}

void Chip::run_rect() {
    Decode& d = d_;
    d.state = State::Open;
    // Texels written through the slot windows reach memory before the engine reads them.
    for (auto& w : slots_) w->flush(vram_->data());
    uint32_t src = source_of(cmd_), pat = pattern_of(cmd_), rop = (cmd_ >> 16) & 0xFF;
    // Pixels are read and written one by one, so the direction decides whether an overlapping copy
    // reads its source before covering it. The positions name the corner where work starts: moving
    // 10 pixels from x = 0 to x = 4 runs leftwards from 9 to 13.
    bool xinc = cmd_ & 0x01000000, yinc = cmd_ & 0x02000000, transparent = cmd_ & kTransparent;
    size_t i = 0;
    uint32_t sp = memory_source(src) ? d.rect[i++] : 0;
    uint32_t dp = d.rect[i++], size = d.rect[i++];
    uint32_t pattern[2] = {};
    if (mono_pattern(pat)) pattern[0] = d.rect[i++], pattern[1] = d.rect[i++];
    int32_t w = size & 0xFFFF, h = size >> 16;
    int32_t sx0 = sp & 0xFFFF, sy0 = sp >> 16, dx0 = dp & 0xFFFF, dy0 = dp >> 16;
    uint32_t mask = dst_.bpp >= 32 ? 0xFFFFFFFF : (1u << dst_.bpp) - 1;
    uint32_t src_mask = src_.bpp >= 32 ? 0xFFFFFFFF : (1u << src_.bpp) - 1;
    // With a colour but no source or pattern, the colour stands for both, so a raster operation
    // that uses either gets it.
    bool solid = (cmd_ & kColor) && src == kNone && pat == 0;
    for (int32_t r = 0; r < h; ++r) {
        int32_t dy = yinc ? dy0 + r : dy0 - r, sy = yinc ? sy0 + r : sy0 - r;
        // Host rows are taken in the order sent, whichever way y runs; with y decreasing, the
        // first goes to the bottom line.
        const uint8_t* line = d.image.empty() ? nullptr : reinterpret_cast<const uint8_t*>(&d.image[r * d.image_line]);
        for (int32_t c = 0; c < w; ++c) {
            int32_t dx = xinc ? dx0 + c : dx0 - c, sx = xinc ? sx0 + c : sx0 - c;
            uint32_t S = 0, P = 0;
            bool skip = false;
            if (memory_source(src)) {
                S = pixel(src_, sx, sy);
                // A source-keyed copy leaves the pixels that equal its colour, every bit compared.
                skip = transparent && (cmd_ & kColor) && S == (fore_ & src_mask);
            } else if (src == kHostColor) {
                uint32_t bytes = dst_.bpp / 8;
                std::memcpy(&S, line + c * bytes, bytes);
            } else if (src == kHostMono) {
                bool bit = line[c / 8] >> (7 - c % 8) & 1;
                skip = transparent && !bit;
                S = bit ? fore_ : back_;
            } else if (solid) {
                S = P = fore_;
            }
            if (mono_pattern(pat)) {
                // The pattern is anchored to the surface, not to the rectangle, so neighbouring
                // fills join up. Pixel (10, 9) uses byte 1, bit 5.
                uint32_t row = reinterpret_cast<const uint8_t*>(pattern)[dy & 7];
                bool bit = row >> (7 - (dx & 7)) & 1;
                skip = skip || (pat == 0x13 && !bit);
                P = bit ? fore_ : back_;
            } else if (pat == 0x08) {
                P = pixel(secondary_, dx & 7, dy & 7);
            }
            if (skip || clipped(dx, dy)) continue;
            put(dst_, dx, dy, rop3(rop, P, S, pixel(dst_, dx, dy)) & mask);
        }
    }
}

std::vector<uint8_t> Chip::untiled(uint32_t offset, uint32_t bits, uint32_t pitch, uint32_t rows) const {
    const uint32_t tw = tiles::tile_width(bits), th = tiles::tile_rows(bits);
    // Memory is counted in whole tiles, so with tiles of 16 rows, 20 rows need two rows of tiles.
    // The offset is compared before it is subtracted, or the difference would wrap. A pitch that
    // is not a whole number of tiles, or a span past memory, gives an empty result.
    const uint64_t span = uint64_t((rows + th - 1) / th) * (pitch / tw) * 2048;
    if (pitch % tw || offset > vram_->size() || span > vram_->size() - offset) return {};
    std::vector<uint8_t> out(size_t(pitch) * rows);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < pitch; ++x) out[size_t(y) * pitch + x] = vram_->data()[offset + tiles::offset(bits, pitch / tw, x, y)];
    return out;
}

}  // namespace sim::fenwyr
