// The page decoder: one step reads coded bits until a line is complete or the piece is used up. A
// line cut by the end of a piece is read again from its start in front of the next piece, so pieces
// may end anywhere. Coded data is outside input: every run and position is held to the page width
// and every list to its line buffer.
#include <cstring>

#include "tamsel/src/codes.h"
#include "tamsel/src/reencode.h"

namespace tamsel {
namespace {

enum Parse : int32_t { kPageStart, kSeekEol, kTag, kLineStart, kInEol, kAwaitEol, kPageDone };
enum LineResult { kComplete, kNeedMore, kError, kFull };

struct ReverseTable {
    uint8_t bytes[256];
    ReverseTable() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b) r |= (i >> b & 1) << (7 - b);
            bytes[i] = static_cast<uint8_t>(r);
        }
    }
};
const ReverseTable kReverse;

class Step {
public:
    Step(DecoderState* d, PipelineContext* c)
        : d_(d), c_(c), in_(c->input), width_(c->page_width),
          total_(d->carry_bits + (c->decode_end ? 0 : in_->buffer.length)) {}

    void run();

private:
    int bit(uint32_t g) const {
        if (g < d_->carry_bits) return d_->carry[g >> 3] >> (7 - (g & 7)) & 1;
        g -= d_->carry_bits;
        uint8_t byte = in_->buffer.data[g >> 3];
        if (in_->bit_order) byte = kReverse.bytes[byte];
        return byte >> (7 - (g & 7)) & 1;
    }
    uint32_t left() const { return d_->position < total_ ? total_ - d_->position : 0; }
    // The next `n` bits, zeros past the end.
    uint32_t peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t g = d_->position + static_cast<uint32_t>(i);
            v = v << 1 | (g < total_ ? static_cast<uint32_t>(bit(g)) : 0u);
        }
        return v;
    }
    bool end() const { return c_->decode_end; }
    int coding() const { return in_->coding; }

    void status(int32_t s) { c_->decode_status = s; }
    void exhausted(uint32_t keep_from);
    bool scan_eol();
    void line_start();
    LineResult decode_line(int& a0);
    int read_run(int colour);  // -1 more bits needed, -2 no code
    bool push(int pos);
    void line_error(int a0);
    void report();

    DecoderState* d_;
    PipelineContext* c_;
    const CodingDescriptor* in_;
    int width_;
    uint32_t total_;
    bool done_ = false;
};

void Step::exhausted(uint32_t keep_from) {
    uint32_t n = keep_from < total_ && !end() ? total_ - keep_from : 0;
    // In place from the front: each bit lands at or before the place it is read from.
    for (uint32_t i = 0; i < n; ++i) {
        int b = bit(keep_from + i);
        uint8_t mask = static_cast<uint8_t>(0x80 >> (i & 7));
        d_->carry[i >> 3] = static_cast<uint8_t>(b ? d_->carry[i >> 3] | mask : d_->carry[i >> 3] & ~mask);
    }
    d_->carry_bits = n;
    d_->position = 0;
    if (end()) {
        release_line(c_, d_->current);
        release_line(c_, d_->reference);
        d_->current = d_->reference = nullptr;
        d_->parse = kPageDone;
    }
    status(kInputEmpty);
    done_ = true;
}

// Counts zeros up to a one; true when the one ends an EOL.
bool Step::scan_eol() {
    while (d_->position < total_) {
        int b = bit(d_->position++);
        if (!b) {
            ++d_->zeros;
        } else {
            bool eol = d_->zeros >= 11;
            d_->zeros = 0;
            if (eol) return true;
        }
    }
    return false;
}

bool Step::push(int pos) {
    LineBuffer* line = d_->current;
    if (line->count > 0 && line->entries[line->count - 1] == pos) {
        --line->count;  // two changes at one place: none
    } else if (pos < width_) {
        if (line->count >= kLineEntries - 1) return false;
        line->entries[line->count++] = static_cast<uint16_t>(pos);
    }
    return true;
}

int Step::read_run(int colour) {
    int total = 0;
    for (;;) {
        uint32_t avail = left();
        const RunEntry& e = run_entry(colour, peek(kPeekBits));
        if (e.length == 0 || e.length > avail) return !end() && avail < kPeekBits ? -1 : -2;
        d_->position += e.length;
        total += e.run;
        if (total > width_) return -2;
        if (e.run < 64) return total;
    }
}

LineResult Step::decode_line(int& a0) {
    LineBuffer* line = d_->current;
    line->count = 0;
    int colour = 0;
    bool two_d = coding() == kCodingMMR || (coding() == kCodingMR && d_->two_d);
    a0 = two_d ? -1 : 0;
    if (!two_d) {
        while (a0 < width_) {
            int run = read_run(colour);
            if (run == -1) return kNeedMore;
            if (run < 0 || a0 + run > width_) return kError;
            a0 += run;
            if (!push(a0)) return kFull;
            colour ^= 1;
        }
    } else {
        const uint16_t* ref = d_->reference ? d_->reference->entries : d_->white;
        int ir = 0;  // the first change of the reference line right of a0
        while (a0 < width_) {
            while (ref[ir] <= a0 && ref[ir] < width_) ++ir;
            int ib = ir + ((ir & 1) != colour);
            int b1 = ref[ib], b2 = ref[ib + 1];
            uint32_t avail = left();
            const ModeEntry& m = mode_entry(peek(kPeekBits));
            if (m.length == 0 || m.length > avail) return !end() && avail < 7 ? kNeedMore : kError;
            d_->position += m.length;
            switch (m.mode) {
            case kPass:
                a0 = b2;
                break;
            case kHorizontal: {
                int start = a0 < 0 ? 0 : a0;
                int r1 = read_run(colour);
                if (r1 == -1) return kNeedMore;
                int r2 = r1 < 0 ? r1 : read_run(colour ^ 1);
                if (r2 == -1) return kNeedMore;
                if (r1 < 0 || r2 < 0 || start + r1 + r2 > width_) return kError;
                if (!push(start + r1) || !push(start + r1 + r2)) return kFull;
                a0 = start + r1 + r2;
                break;
            }
            default: {
                static constexpr int kOffset[kModes] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
                int a1 = b1 + kOffset[m.mode];
                if (a1 < 0 || a1 > width_ || (a0 >= 0 && a1 <= a0)) return kError;
                if (!push(a1)) return kFull;
                a0 = a1;
                colour ^= 1;
                break;
            }
            }
        }
    }
    line->entries[line->count++] = static_cast<uint16_t>(width_);
    for (int i = 0; i < kLineSentinels; ++i) line->entries[line->count + i] = static_cast<uint16_t>(width_);
    return kComplete;
}

void Step::report() {
    release_line(c_, d_->reference);
    d_->reference = d_->current;
    d_->current = nullptr;
    d_->reference->refs = 2;  // the decoder's reference and the line store
    c_->line = d_->reference;
    status(kLineReady);
    done_ = true;
}

void Step::line_error(int a0) {
    if (coding() == kCodingMMR) {
        // No EOL to resynchronise at: the rest of the page cannot be placed.
        status(kLineUndecodable);
        done_ = true;
    } else if (end()) {
        d_->parse = kPageDone;
    } else if (a0 > 0 && d_->reference) {
        // The line stands in for itself as a copy of the one before, so the page keeps its length.
        std::memcpy(d_->current->entries, d_->reference->entries, sizeof d_->current->entries);
        d_->current->count = d_->reference->count;
        d_->parse = kAwaitEol;
    } else {
        d_->parse = kSeekEol;
    }
}

void Step::line_start() {
    uint32_t start = d_->position, avail = left();
    int zeros = 0;
    while (zeros < 11 && static_cast<uint32_t>(zeros) < avail && !bit(start + static_cast<uint32_t>(zeros))) ++zeros;
    if (zeros == 11) {  // fill and an EOL, or the EOLs ending the page
        d_->position += 11;
        d_->zeros = 11;
        d_->parse = kInEol;
        return;
    }
    if (static_cast<uint32_t>(zeros) == avail) {  // only zeros left
        if (end()) d_->parse = kPageDone;
        else exhausted(start);
        return;
    }
    if (!d_->current) d_->current = take_line(c_);
    if (!d_->current) {
        status(kLineFull);
        done_ = true;
        return;
    }
    int a0 = 0;
    LineResult r = zeros >= 8 ? kError : decode_line(a0);
    if (r == kNeedMore && total_ - start > kCarryBytes * 8u) {
        r = kError;
        a0 = 1;
    }
    switch (r) {
    case kNeedMore:
        exhausted(start);
        break;
    case kFull:
        status(kLineFull);
        done_ = true;
        break;
    case kError:
        line_error(a0);
        break;
    case kComplete:
        if (coding() == kCodingMMR) report();
        else d_->parse = kAwaitEol;
        break;
    }
}

void Step::run() {
    while (!done_) {
        switch (d_->parse) {
        case kPageStart:
            d_->zeros = 0;
            d_->parse = coding() == kCodingMMR ? kLineStart : kSeekEol;
            break;
        case kSeekEol:
            if (!scan_eol()) exhausted(total_);
            else d_->parse = coding() == kCodingMR ? kTag : kLineStart;
            break;
        case kTag:
            if (!left()) {
                exhausted(total_);
            } else {
                d_->two_d = bit(d_->position++) == 0;
                d_->parse = kLineStart;
            }
            break;
        case kLineStart:
            line_start();
            break;
        case kInEol:
            if (!scan_eol()) exhausted(total_);
            else d_->parse = coding() == kCodingMMR ? kPageDone : coding() == kCodingMR ? kTag : kLineStart;
            break;
        case kAwaitEol:
            // The line counts once its EOL is read; the last line of a page may have none.
            if (scan_eol()) {
                d_->parse = coding() == kCodingMR ? kTag : kLineStart;
                report();
            } else if (end()) {
                d_->parse = kPageDone;
                report();
            } else {
                exhausted(total_);
            }
            break;
        default:
            d_->position = total_;
            exhausted(total_);
            break;
        }
    }
}

}  // namespace

void init_decoder(DecoderState* decoder, PipelineContext* context) {
    std::memset(decoder, 0, sizeof *decoder);
    decoder->parse = kPageStart;
    for (uint16_t& w : decoder->white) w = static_cast<uint16_t>(context->page_width);
}

void decode_step(DecoderState* decoder, PipelineContext* context) { Step(decoder, context).run(); }

}  // namespace tamsel
