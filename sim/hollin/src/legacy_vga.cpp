// The board as a plain VGA: the legacy ports reach the same register files as the aperture's VGA
// block, the window at 0xA0000 reaches four planes through the latches, and the video BIOS sets
// the two standard modes the driver asks of it.
#include <cstring>

#include "sim/hollin/board.h"

namespace sim::hollin {

namespace {

// Ports 0x3B0 to 0x3DF take in both the monochrome and the colour CRTC addresses; the memory
// window runs to 0xBFFFF and so includes colour text at 0xB8000.
constexpr uint16_t kFirstPort = 0x3B0, kPortCount = 48;
constexpr uint32_t kWindowBase = 0xA0000, kWindowSize = 0x20000;

// The standard register sets of modes 3 and 0x12: misc, sequencer 0-4, CRTC 0-24, graphics 0-8,
// attribute 0-20.
struct ModeRegisters {
    uint8_t misc, seq[5], crtc[25], gfx[9], attr[21];
};
// Gives 80 columns (0x4F + 1) by 25 rows of 16 lines. Graphics 6 = 0x0E selects map 3, the 32 KB
// at 0xB8000, with odd/even addressing on.
constexpr ModeRegisters kText = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};
// Gives 640 x 480. Graphics 6 = 0x05 selects the 64 KB map at 0xA0000, and with sequencer 4 = 0x06
// neither chain 4 nor odd/even applies, so reads can bypass the hook.
constexpr ModeRegisters kPlanar = {
    0xE3,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00},
};

uint8_t rotate_right(uint8_t v, unsigned n) {
    // Callers pass the whole graphics 3 register, whose higher bits hold the logic operation; only
    // the low three are the count. 0x81 rotated by 1 gives 0xC0.
    n &= 7;
    return n ? static_cast<uint8_t>(v >> n | v << (8 - n)) : v;
}

}  // namespace

void Board::hook_legacy_vga() {
    // Must precede serve_vga_reads, which hands the window a pointer into this storage. Resizing
    // planes_ later would leave that pointer dangling.
    planes_.assign(4 * kPlaneSize, 0);
    auto& b = bus();
    IoRange& ports = b.add_io("hollin.vga", kFirstPort, kPortCount);
    // Wider accesses are consecutive byte accesses, as the bus splits them.
    ports.on_read([this](uint16_t port, unsigned width) {
        uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= vga_port_read(static_cast<uint16_t>(port + i)) << (8 * i);
        return v;
    });
    ports.on_write([this](uint16_t port, unsigned width, uint32_t v) {
        // The low byte goes first, so a 16-bit write of 0x4F01 to 0x3D4 selects CRTC register 1
        // and then stores 0x4F in it.
        for (unsigned i = 0; i < width; ++i) vga_port_write(static_cast<uint16_t>(port + i), static_cast<uint8_t>(v >> (8 * i)));
    });
    RegisterWindow& window = b.add_window("hollin.vga_memory", kWindowBase, kWindowSize);
    vga_window_ = &window;
    serve_vga_reads();
    window.on_any_read([this](uint32_t offset, unsigned width, uint32_t) {
        uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= static_cast<uint32_t>(vga_memory_read(offset + i)) << (8 * i);
        return v;
    });
    window.on_any_write([this](uint32_t offset, unsigned width, uint32_t v) {
        for (unsigned i = 0; i < width; ++i) vga_memory_write(offset + i, static_cast<uint8_t>(v >> (8 * i)));
        return false;
    });
}

// In read mode 0 without chain 4 or odd/even, under a memory map that starts at 0xA0000, the window's
// first 64 KB read the selected plane as it is: the bus reads it without the hook (a state save reads
// all four planes a byte at a time), and the latches catch up from the address read last.
void Board::serve_vga_reads() {
    // Depends on graphics 4, 5 and 6 and sequencer 4, so it has to run again after any change to
    // them; otherwise reads would keep coming from the old plane.
    if (!vga_window_) return;
    bool plain = !(gfx_[5] & 0x18) && !(seq_[4] & 0x08) && ((gfx_[6] >> 2) & 3) <= 1;
    vga_window_->serve_reads(plain ? &planes_[(gfx_[4] & 3) * kPlaneSize] : nullptr, kPlaneSize, &latched_at_);
}

// Loads the latches that a direct read left pending. Call it before changing planes_: afterwards
// the latches would pick up the new bytes instead of those the read saw. With nothing pending it
// does nothing.
void Board::settle_latches() {
    if (latched_at_ == kNoRead) return;
    for (unsigned p = 0; p < 4; ++p) latches_[p] = planes_[p * kPlaneSize + latched_at_];
    latched_at_ = kNoRead;
}

uint32_t Board::vga_port_read(uint16_t port) {
    bool colour = misc_ & 1;
    uint16_t crtc_base = colour ? 0x3D4 : 0x3B4, status = colour ? 0x3DA : 0x3BA;
    if (port == crtc_base) return crtc_index_;
    if (port == crtc_base + 1) {
        // The retrace registers read back only with the compatibility bit; else the light pen.
        bool light_pen = (crtc_index_ == 0x10 || crtc_index_ == 0x11) && !(crtc_[3] & 0x80);
        return light_pen ? 0 : crtc_[crtc_index_];
    }
    if (port == status) {
        // Reading the status makes the next write to 0x3C0 an index again, whatever state the pair
        // was in.
        attr_flip_ = false;
        // Flipping bits 0 and 3 on each read lets a loop polling for either the start or the end
        // of retrace finish without simulated time.
        status1_ ^= 0x09;
        return status1_;
    }
    switch (port) {
        case 0x3C0: return attr_index_byte_;
        case 0x3C1: return attr_[attr_index_];
        case 0x3C2: return 0;
        case 0x3C4: return seq_index_;
        case 0x3C5: return seq_[seq_index_];
        case 0x3C6: return dac_mask_;
        case 0x3C7: return dac_reading_ ? 3 : 0;
        // The position counts colour components, three to an entry, so it is divided back to an
        // entry number. Reads through 0x3C9 advance a separate position.
        case 0x3C8: return (palette_pos_ % 768) / 3;
        case 0x3C9: return palette_[dac_read_pos_++ % 768];
        case 0x3CA: return feature_;
        case 0x3CC: return misc_;
        case 0x3CE: return gfx_index_;
        case 0x3CF: return gfx_[gfx_index_];
        default: return 0xFF;  // the other colour set's ports and unused ones float
    }
}

void Board::vga_port_write(uint16_t port, uint8_t v) {
    bool colour = misc_ & 1;
    uint16_t crtc_base = colour ? 0x3D4 : 0x3B4, status = colour ? 0x3DA : 0x3BA;
    if (port == crtc_base) {
        crtc_index_ = v;
        return;
    }
    if (port == crtc_base + 1) {
        // Register 0x11 bit 7 locks the first eight registers, so a driver must clear it before it
        // can change the horizontal timing.
        if ((crtc_[0x11] & 0x80) && crtc_index_ <= 7) {
            // Write protection keeps registers 0-6 and all of 7 but its line-compare bit.
            if (crtc_index_ == 7) crtc_[7] = static_cast<uint8_t>((crtc_[7] & ~0x10) | (v & 0x10));
            return;
        }
        crtc_[crtc_index_] = v;
        return;
    }
    if (port == status) {
        feature_ = v;
        return;
    }
    switch (port) {
        case 0x3C0:
            // One port takes index and data in turn: after a status read, writing 0x10 and then
            // 0x0C stores 0x0C in attribute register 0x10.
            if (!attr_flip_) {
                attr_index_ = v & 0x1F;
                attr_index_byte_ = v & 0x3F;
            } else {
                attr_[attr_index_] = v;
            }
            attr_flip_ = !attr_flip_;
            break;
        // Bit 0 moves the CRTC and status ports between 0x3Bx and 0x3Dx from the next access on.
        case 0x3C2: misc_ = v; break;
        case 0x3C4: seq_index_ = v; break;
        case 0x3C5:
            seq_[seq_index_] = v;
            serve_vga_reads();
            break;
        case 0x3C6: dac_mask_ = v; break;
        case 0x3C7:
            // Entry 5 starts at component 15; three accesses to 0x3C9 then step to entry 6, and
            // the position wraps after entry 255.
            dac_read_pos_ = v * 3u;
            dac_reading_ = true;
            break;
        case 0x3C8:
            palette_pos_ = v * 3u;
            dac_reading_ = false;
            break;
        case 0x3C9: palette_[palette_pos_++ % 768] = v; break;
        case 0x3CE: gfx_index_ = v; break;
        case 0x3CF:
            gfx_[gfx_index_] = v;
            serve_vga_reads();
            break;
        default: break;
    }
}

// The plane address of a window offset under the memory map (graphics 6 bits 3-2).
bool Board::vga_address(uint32_t offset, uint32_t* address) const {
    static constexpr uint32_t kStart[4] = {0, 0, 0x10000, 0x18000}, kLength[4] = {0x20000, 0x10000, 0x8000, 0x8000};
    unsigned map = (gfx_[6] >> 2) & 3;
    // The first test keeps the unsigned subtraction from wrapping. Under map 3, offset 0x18010
    // becomes plane address 0x10; under map 0, the final mask folds the 128 KB onto 64 KB.
    if (offset < kStart[map] || offset - kStart[map] >= kLength[map]) return false;
    *address = (offset - kStart[map]) & 0xFFFF;
    return true;
}

uint8_t Board::vga_memory_read(uint32_t offset) {
    uint32_t a = 0;
    if (!vga_address(offset, &a)) return 0xFF;
    unsigned plane = gfx_[4] & 3;
    if (seq_[4] & 0x08) {  // chain 4
        // The low two address bits choose the plane: offset 6 reads plane 2 at address 4.
        plane = a & 3;
        a &= ~3u;
    } else if (gfx_[5] & 0x10) {  // odd/even
        // Address bit 0 replaces bit 0 of the plane select. In text mode, offset 1 therefore reads
        // plane 1 at address 0, the first cell's attribute.
        plane = (plane & 2) | (a & 1);
        a &= ~1u;
    }
    // All four latches load whichever plane is returned, because a following write may merge with
    // any of them. This also supersedes a pending direct read.
    for (unsigned p = 0; p < 4; ++p) latches_[p] = planes_[p * kPlaneSize + a];
    latched_at_ = kNoRead;
    if (!(gfx_[5] & 0x08)) return latches_[plane];
    // Read mode 1: the bits whose colour matches the compare colour in the planes that count.
    uint8_t match = 0xFF;
    for (unsigned p = 0; p < 4; ++p) {
        if (!(gfx_[7] >> p & 1)) continue;
        uint8_t want = (gfx_[2] >> p & 1) ? 0xFF : 0x00;
        // A bit survives only if it matches in every counted plane. A latch of 0xF0 leaves 0xF0
        // when a 1 is wanted and 0x0F when a 0 is. With no plane counted, the result is 0xFF.
        match &= static_cast<uint8_t>(~(latches_[p] ^ want));
    }
    return match;
}

void Board::vga_memory_write(uint32_t offset, uint8_t v) {
    uint32_t a = 0;
    if (!vga_address(offset, &a)) return;
    // The write may use the latches and may change the very byte they are due to load, so they are
    // brought up to date first.
    settle_latches();
    unsigned enable = seq_[2] & 0xF;
    if (seq_[4] & 0x08) {
        enable &= 1u << (a & 3);
        a &= ~3u;
    } else if (!(seq_[4] & 0x04)) {  // odd/even: even addresses reach planes 0 and 2
        // Narrows the map mask rather than replacing it: with text mode's mask of 3, even
        // addresses reach plane 0 and odd ones plane 1.
        enable &= (a & 1) ? 0xAu : 0x5u;
        a &= ~1u;
    }
    unsigned mode = gfx_[5] & 3, op = (gfx_[3] >> 3) & 3;
    uint8_t rotated = rotate_right(v, gfx_[3]);
    for (unsigned p = 0; p < 4; ++p) {
        if (!(enable >> p & 1)) continue;
        uint8_t& cell = planes_[p * kPlaneSize + a];
        // Write mode 1 ignores the processor's byte, the bit mask and the logic operation, so a
        // read followed by a write copies all enabled planes at once.
        if (mode == 1) {
            cell = latches_[p];
            continue;
        }
        uint8_t set_reset = (gfx_[0] >> p & 1) ? 0xFF : 0x00, data = rotated, mask = gfx_[8];
        if (mode == 0 && (gfx_[1] >> p & 1)) data = set_reset;
        // Bits 0 to 3 of the byte act as a colour: 5 fills planes 0 and 2 with ones and gives
        // zeros to planes 1 and 3.
        if (mode == 2) data = (v >> p & 1) ? 0xFF : 0x00;
        // Mode 3 takes its colour from set/reset regardless of the enable register, and the
        // rotated byte further restricts the bit mask.
        if (mode == 3) {
            data = set_reset;
            mask &= rotated;
        }
        uint8_t l = latches_[p];
        if (op == 1) data &= l;
        if (op == 2) data |= l;
        if (op == 3) data ^= l;
        // Bits outside the mask come from the latch, not from the cell. Data 0xFF, mask 0x80 and
        // latch 0x0F give 0x8F.
        cell = static_cast<uint8_t>((data & mask) | (l & ~mask));
    }
}

void Board::load_vga_mode(unsigned mode) {
    const ModeRegisters& r = mode == 0x12 ? kPlanar : kText;
    settle_latches();
    misc_ = r.misc;
    std::memcpy(seq_.data(), r.seq, sizeof r.seq);
    crtc_[0x11] &= 0x7F;
    std::memcpy(crtc_.data(), r.crtc, sizeof r.crtc);
    std::memcpy(gfx_.data(), r.gfx, sizeof r.gfx);
    std::memcpy(attr_.data(), r.attr, sizeof r.attr);
    attr_flip_ = false;
    dac_mask_ = 0xFF;
    if (mode == 3) {
        // Only even addresses are filled, since odd/even addressing drops bit 0. Each cell gets a
        // space in plane 0 and attribute 7 in plane 1; plane 2, where render_text finds the
        // glyphs, is not touched.
        for (uint32_t a = 0; a < 0x8000; a += 2) {
            planes_[a] = ' ';
            planes_[kPlaneSize + a] = 0x07;
        }
    } else {
        for (unsigned p = 0; p < 4; ++p) std::memset(&planes_[p * kPlaneSize], 0, kPlaneSize);
    }
    vga_mode_ = static_cast<uint8_t>(mode);
    // The registers were copied in directly, bypassing the port handlers that normally refresh
    // this.
    serve_vga_reads();
}

// Returns 0 for a handled call and 1 for a refused one. Only function 0x0F changes the caller's
// registers: in mode 3 the low word of eax becomes 0x5003, 80 columns and the mode.
uint32_t Board::int10(BiosCall& call) {
    if (!config_.legacy_vga) return 1;
    uint8_t ah = static_cast<uint8_t>(call.eax >> 8), al = static_cast<uint8_t>(call.eax);
    switch (ah) {
        case 0x00:
            if (al != 3 && al != 0x12) return 1;
            load_vga_mode(al);
            return 0;
        case 0x0F:
            call.eax = (call.eax & 0xFFFF0000u) | 80u << 8 | vga_mode_;
            return 0;
        case 0x12: return 0;
        default: return 1;
    }
}

uint8_t Board::text_char(unsigned row, unsigned column) const {
    uint32_t start = static_cast<uint32_t>(crtc_[0x0C]) << 8 | crtc_[0x0D];
    uint32_t columns = crtc_[1] + 1u;
    // The start address counts cells, and doubling skips the unused odd addresses: with 80 columns
    // and start 0, row 1 begins at 160. The mask wraps at the end of the plane.
    return planes_[((start + row * columns + column) * 2) & 0xFFFF];
}

uint8_t Board::text_attr(unsigned row, unsigned column) const {
    uint32_t start = static_cast<uint32_t>(crtc_[0x0C]) << 8 | crtc_[0x0D];
    uint32_t columns = crtc_[1] + 1u;
    return planes_[kPlaneSize + (((start + row * columns + column) * 2) & 0xFFFF)];
}

std::vector<uint32_t> Board::render_text(unsigned* width, unsigned* height) const {
    unsigned columns = crtc_[1] + 1u, cell_height = (crtc_[9] & 0x1F) + 1u;
    // Register 7 supplies bits 8 and 9 of the last line number. In mode 3 that is 0x18F, so 400
    // lines and, at 16 lines a cell, 25 rows; a partial last row is dropped.
    unsigned lines = ((crtc_[7] & 0x02) << 7 | (crtc_[7] & 0x40) << 3 | crtc_[0x12]) + 1u;
    unsigned rows = lines / cell_height, cell_width = (seq_[1] & 1) ? 8 : 9;
    *width = columns * cell_width;
    *height = rows * cell_height;
    std::vector<uint32_t> out(static_cast<size_t>(*width) * *height);
    auto colour = [this](unsigned index) {
        // A text colour passes through the attribute register and the DAC mask before it selects a
        // palette entry.
        unsigned entry = attr_[index & 0xF] & dac_mask_;
        auto c = [this, entry](unsigned k) { return static_cast<uint32_t>(palette_[entry * 3 + k]); };
        return c(0) << 16 | c(1) << 8 | c(2);
    };
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            uint8_t ch = text_char(r, c), at = text_attr(r, c);
            for (unsigned y = 0; y < cell_height; ++y) {
                // Glyphs are 32 bytes apart whatever the cell height, which cannot exceed 32.
                // Character 0x41 starts at 0x820 in plane 2.
                uint8_t bits = planes_[2 * kPlaneSize + ch * 32u + y];
                for (unsigned x = 0; x < cell_width; ++x) {
                    // The ninth column repeats the eighth pixel for characters 0xC0 to 0xDF, so
                    // that horizontal box lines join up; for others it shows the background.
                    bool on = x < 8 ? (bits >> (7 - x)) & 1 : (ch >= 0xC0 && ch <= 0xDF && (bits & 1));
                    // All four high attribute bits select the background, so bit 7 gives a bright
                    // background and not blinking.
                    out[(r * cell_height + y) * *width + c * cell_width + x] = colour(on ? at & 0xF : at >> 4);
                }
            }
        }
    }
    return out;
}

}  // namespace sim::hollin
