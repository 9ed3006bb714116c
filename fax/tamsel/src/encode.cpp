// The page encoder: codes the line that the line store holds, one- or two-dimensionally, into the
// output buffer. A line that does not fit leaves the output as it was.
#include "tamsel/src/codes.h"
#include "tamsel/src/reencode.h"

namespace tamsel {
namespace {

class Coder {
public:
    Coder(CodingDescriptor* out, int width) : out_(out), width_(width) {}
    bool ok() const { return ok_; }

    void bits(const Code& c) { ok_ = ok_ && write_bits(out_, static_cast<uint32_t>(c.bits) << (32 - c.length), c.length); }
    void bit(int b) { ok_ = ok_ && write_bits(out_, static_cast<uint32_t>(b) << 31, 1); }
    void eol() {
        if (out_->align_eol) {
            int fill = static_cast<int>((4u - out_->buffer.length % 8u) % 8u);
            if (fill) ok_ = ok_ && write_bits(out_, 0, fill);
        }
        bits(kEol);
    }
    void run(int colour, int length) {
        while (length >= 2624) {
            bits(makeup_code(colour, 2560));
            length -= 2560;
        }
        if (length >= 64) {
            bits(makeup_code(colour, length / 64 * 64));
            length %= 64;
        }
        bits(terminating_code(colour, length));
    }
    void one_d(const LineBuffer& line) {
        int pos = 0, colour = 0;
        for (int i = 0; i < line.count; ++i) {
            run(colour, line.entries[i] - pos);
            pos = line.entries[i];
            colour ^= 1;
        }
    }
    void two_d(const uint16_t* c, const uint16_t* r) {
        int a0 = -1, colour = 0, ic = 0, ir = 0;
        while (a0 < width_ && ok_) {
            while (c[ic] <= a0 && c[ic] < width_) ++ic;
            while (r[ir] <= a0 && r[ir] < width_) ++ir;
            int a1i = ic + ((ic & 1) != colour), b1i = ir + ((ir & 1) != colour);
            int a1 = c[a1i], b1 = r[b1i], b2 = r[b1i + 1];
            if (b2 < a1) {
                bits(mode_code(kPass));
                a0 = b2;
            } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
                static constexpr Mode kVertical[7] = {kVerticalL3, kVerticalL2, kVerticalL1, kVertical0,
                                                      kVerticalR1, kVerticalR2, kVerticalR3};
                bits(mode_code(kVertical[a1 - b1 + 3]));
                a0 = a1;
                colour ^= 1;
            } else {
                int start = a0 < 0 ? 0 : a0, a2 = c[a1i + 1];
                bits(mode_code(kHorizontal));
                run(colour, a1 - start);
                run(colour ^ 1, a2 - a1);
                a0 = a2;
            }
        }
    }

private:
    CodingDescriptor* out_;
    int width_;
    bool ok_ = true;
};

}  // namespace

bool write_bits(CodingDescriptor* out, uint32_t value, int count) {
    BitBuffer& b = out->buffer;
    if (count < 0 || count > 32 || b.length > b.capacity || static_cast<uint32_t>(count) > b.capacity - b.length)
        return false;
    for (int i = 0; i < count; ++i, value <<= 1) {
        uint32_t at = b.length >> 3, in_byte = b.length & 7;
        if (in_byte == 0) b.data[at] = 0;
        if (value & 0x80000000u) b.data[at] = static_cast<uint8_t>(b.data[at] | 0x80 >> in_byte);
        ++b.length;
        if (in_byte == 7 && out->bit_order) b.data[at] = reverse(b.data[at]);
    }
    b.position = b.length;
    return true;
}

void init_encoder(EncoderState* encoder, PipelineContext* context) {
    *encoder = EncoderState{};
    encoder->first_line = true;
    for (uint16_t& w : encoder->white) w = static_cast<uint16_t>(context->page_width);
}

void encode_line(EncoderState* encoder, PipelineContext* context) {
    CodingDescriptor* out = context->output;
    const LineBuffer& line = *context->line;
    const uint16_t* ref = encoder->reference ? encoder->reference->entries : encoder->white;
    uint32_t before = out->buffer.length;
    Coder coder(out, context->page_width);
    switch (out->coding) {
    case kCodingMH:
        if (encoder->first_line) coder.eol();
        coder.one_d(line);
        coder.eol();
        break;
    case kCodingMR: {
        int k = out->k_factor > 0 ? out->k_factor : 1;
        bool one_d = encoder->lines % k == 0;
        coder.eol();
        coder.bit(one_d);
        if (one_d) coder.one_d(line);
        else coder.two_d(line.entries, ref);
        break;
    }
    default:
        coder.two_d(line.entries, ref);
        break;
    }
    if (!coder.ok()) {
        out->buffer.length = out->buffer.position = before;
        context->encode_status = kOutputFull;
        return;
    }
    release_line(context, encoder->reference);
    encoder->reference = context->line;
    ++encoder->reference->refs;
    encoder->first_line = false;
    ++encoder->lines;
    context->encode_status = kLineCoded;
}

}  // namespace tamsel
