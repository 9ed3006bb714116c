/*
 * Turns one macroblock packet into pixels. The words are parsed in order, commands first and then
 * six blocks of coefficients, and both are held in local lists, so a packet broken off there is
 * reported before chip memory is touched. The commands then write their predictions straight to
 * the destination planes, and the residual is added on top of those bytes. Pixels go through the
 * memory callback, while base, half pitch and reference slots come from the registers at the time
 * of the packet.
 */
#include "sim/mocomp.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "mpeg/idct.h"
#include "mpeg/scan.h"
#include "sim/chip_model.h"

namespace sim::model {

namespace {

// One prediction as parsed: src holds one or two reference positions, dst the position in the
// plane, op the plane offset, block shape and slots.
struct Command {
    uint32_t mode = 0, src[2] = {}, dst = 0, op = 0;
};

// The register holding a reference slot's plane address.
uint32_t slot_register(uint32_t slot) { return (slot < 11 ? 0x610 + slot : 0x620) * 4; }

}  // namespace

void MoCompEngine::execute(const std::vector<uint32_t>& body, RegisterWindow& regs) {
    if (body.size() < 2) return;  // a flush or a control word
    const uint32_t flags = body[0], n = static_cast<uint32_t>(body.size());
    uint32_t i = 1;
    std::vector<Command> cmds;
    Command prev;
    while (i < n && (body[i] == 3 || body[i] == 5 || body[i] == 6 || body[i] == 7)) {
        const uint32_t mode = body[i++];
        const uint32_t count = mode == 5 || mode == 6 ? 2 : 1, need = mode == 5 ? 4 : mode == 6 ? 3 : mode == 7 ? 2 : 1;
        for (uint32_t k = 0; k < count; ++k, i += need) {
            if (i + need > n) return report_("motion-compensation packet breaks off in its commands");
            // Mode 3 carries just a new op word; the mode, sources and position stay those of the
            // command before it, which is how a second chroma plane reuses the first one's vector.
            Command c = mode == 3 ? prev : Command{mode};
            if (mode == 5) c.src[0] = body[i], c.src[1] = body[i + 1], c.dst = body[i + 2], c.op = body[i + 3];
            if (mode == 6) c.src[0] = body[i], c.dst = body[i + 1], c.op = body[i + 2];
            if (mode == 7) c.dst = body[i], c.op = body[i + 1];
            if (mode == 3) c.op = body[i];
            cmds.push_back(c);
            prev = c;
        }
    }
    std::array<mpeg::Block, 6> blocks{};
    const auto& scan = flags & 0x10 ? mpeg::kAlternateScan : mpeg::kZigzagScan;
    for (auto& block : blocks) {
        block.fill(0);
        while (i < n && body[i] == 1) {
            if (i + 4 > n) return report_("motion-compensation packet breaks off in its coefficients");
            uint8_t idx[4];
            int16_t value[4];
            std::memcpy(idx, &body[i + 1], 4);
            // Values add up instead of overwriting: a group padded with index 0 and value 0 would
            // otherwise wipe the DC.
            std::memcpy(value, &body[i + 2], 8);
            // The index field is six bits wide.
            for (int k = 0; k < 4; ++k) block[scan[idx[k] & 63]] = int16_t(block[scan[idx[k] & 63]] + value[k]);
            i += 4;
        }
        // Every block ends in a 0 word, so a block without coefficients is that single 0.
        if (i >= n || body[i] != 0) return report_("motion-compensation block not closed at word " + std::to_string(i));
        ++i;
        mpeg::idct(block);
    }
    if (i != n) report_("motion-compensation packet has " + std::to_string(n - i) + " words after its blocks");

    const uint32_t base = window_base_(regs), half = half_pitch_(regs);
    struct Place {
        uint32_t address = 0, pitch = 0;
        bool set = false;
    };
    Place luma, chroma[2];
    std::vector<const Command*> chromas;
    for (const Command& c : cmds) {
        const uint32_t code = c.op >> 29;
        // The top three bits give the shape: 6 is luma 16x16, 5 luma 16x8, 1 chroma 8x8, 0 chroma
        // 8x4.
        if (code != 6 && code != 5 && code != 1 && code != 0) return report_("motion-compensation command " + hex(c.op));
        const bool is_luma = code >= 5, full = code == 6 || code == 1;
        const uint32_t w = is_luma ? 16 : 8, h = is_luma ? (full ? 16 : 8) : (full ? 8 : 4);
        const uint32_t dpitch = half << (c.dst >> 30);
        // The low half of dst is the line, bits 16 to 29 the byte column, and the top two bits
        // scale the pitch. With a half pitch of 512, 1<<30 | 32<<16 | 16 lands at 16 * 1024 + 32 =
        // 16416.
        const uint32_t dst = base + (c.op & 0xFFFFF0) + (c.dst & 0xFFFF) * dpitch + (c.dst >> 16 & 0x3FFF);
        if (is_luma && !luma.set) luma = {dst, dpitch, true};
        if (!is_luma) chromas.push_back(&c);
        int pred[16][16] = {};
        // Without this bit the prediction stays zero, so an intra block is cleared and the
        // residual alone makes the picture.
        if (c.op & 0x02000000) {
            const unsigned sources = c.mode == 5 ? 2 : 1;
            for (unsigned s = 0; s < sources; ++s) {
                // The first of two sources counts its slot from 1; a field of 0 wraps around and
                // fails the range check below.
                const uint32_t slot = sources == 2 && s == 0 ? (c.op >> 26 & 7) - 1 : c.op & 0xF;
                if (slot > 11) return report_("motion-compensation reference slot " + std::to_string(slot));
                const uint32_t word = c.src[s], spitch = half << (word >> 30);
                // Source words hold half samples, line above column: x0 = 5 starts at byte 2 and
                // averages it with byte 3.
                const uint32_t v = word >> 16 & 0xFFF, x0 = word & 0x1FFF;
                const uint32_t ref = base + regs.peek(slot_register(slot)) + (v >> 1) * spitch + (x0 >> 1);
                const bool hx = x0 & 1, hy = v & 1;
                // A vector may point anywhere its coordinates reach; past memory the bus reads zeros.
                static const uint8_t kZeros[17] = {};
                for (uint32_t y = 0; y < h; ++y) {
                    // One byte more than the width, for the right-hand neighbour.
                    const uint8_t* a = memory_(ref + y * spitch, w + 1);
                    const uint8_t* b = memory_(ref + (y + 1) * spitch, w + 1);
                    if (!a) a = kZeros;
                    if (!b) b = kZeros;
                    for (uint32_t x = 0; x < w; ++x) {
                        int p;
                        if (!hx && !hy) p = a[x];
                        else if (hx && !hy) p = (a[x] + a[x + 1] + 1) >> 1;
                        else if (!hx) p = (a[x] + b[x] + 1) >> 1;
                        else p = (a[x] + a[x + 1] + b[x] + b[x + 1] + 2) >> 2;
                        // The second source is averaged in, rounding up: 10 and 13 give 12.
                        pred[y][x] = s ? (pred[y][x] + p + 1) >> 1 : p;
                    }
                }
            }
        }
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = memory_(dst + y * dpitch, w);
            if (!row) return report_("motion-compensation destination " + hex(dst) + " outside memory");
            for (uint32_t x = 0; x < w; ++x) row[x] = uint8_t(pred[y][x]);
        }
    }
    if (!luma.set || chromas.empty()) return report_("motion-compensation macroblock without its planes");
    for (unsigned k = 0; k < 2; ++k) {
        // The chroma list is split in half by plane: of two commands 0 and 1 are taken, of four 0
        // and 2.
        const Command& c = *chromas[k * chromas.size() / 2];
        const uint32_t dpitch = half << (c.dst >> 30);
        chroma[k] = {base + (c.op & 0xFFFFF0) + (c.dst & 0xFFFF) * dpitch + (c.dst >> 16 & 0x3FFF), dpitch, true};
    }
    // Field prediction in a frame picture: the residual is laid over frame lines.
    const unsigned shift = flags & 4 ? 1 : 0;
    const bool field_dct = (flags & 2) || ((flags & 4) && !(flags & 1));
    auto add = [&](const Place& at, int x, int y, int16_t r) {
        uint8_t* p = memory_(at.address + uint32_t(y) * (at.pitch >> shift) + uint32_t(x), 1);
        if (p) *p = uint8_t(std::clamp(*p + r, 0, 255));
        return p != nullptr;
    };
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < 64; ++k) {
            const int x = (b & 1) * 8 + k % 8, y = field_dct ? 2 * (k / 8) + (b >> 1) : (b >> 1) * 8 + k / 8;
            if (!add(luma, x, y, blocks[b][k])) return report_("motion-compensation residual outside memory");
        }
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 64; ++k)
            if (!add(chroma[b], k % 8, k / 8, blocks[4 + b][k])) return report_("motion-compensation residual outside memory");
    // Reached only when the whole residual was added; trailing words are reported but still count.
    ++macroblocks_;
}

}  // namespace sim::model
