// The fax page re-encoder: a decoder turns coded page data into lines held as lists of changing
// elements, an encoder codes those lines again, with no bitmap between them. Line type 4 channels
// exchange one-dimensional pages with the board while the provider's files hold T.6 pages.
#pragma once

#include <cstdint>

namespace tamsel {

enum Coding : int32_t { kCodingMH = 0, kCodingMR = 1, kCodingMMR = 2, kCodingLines = 8 };

struct BitBuffer {
    uint8_t* data;
    uint32_t capacity;  // bits
    uint32_t length;    // bits
    uint32_t position;  // bits
};

struct CodingDescriptor {
    int32_t coding;
    int32_t bit_order;  // 1: the first bit of each byte is its least significant bit
    int32_t align_eol;  // output: every EOL ends on a byte boundary
    int32_t k_factor;   // two-dimensional T.4 output: one one-dimensional line in every k
    BitBuffer buffer;
};

constexpr int kLineEntries = 4864;
constexpr int kLineSentinels = 4;  // copies of the width after the end, read by the 2-D searches

// A line: the positions at which the colour changes, starting with white, ended by the width.
struct LineBuffer {
    uint16_t entries[kLineEntries + kLineSentinels];
    int32_t count;  // including the width that ends the line
    int32_t refs;
    LineBuffer* next_free;
};

enum DecodeStatus : int32_t { kLineReady = 1, kInputEmpty = 2, kLineFull = 4, kLineUndecodable = 64 };
enum EncodeStatus : int32_t { kLineCoded = 1, kOutputFull = 4 };

struct PipelineContext {
    CodingDescriptor* input;
    CodingDescriptor* lines;
    CodingDescriptor* output;
    int32_t page_width;
    int32_t decode_status;
    bool decode_end;
    int32_t encode_status;
    LineBuffer* free_list;
    LineBuffer* line;  // the line that the line store holds, once decoded
};

// A line's coded bits that a piece ended in; read again, in front of the next piece.
constexpr int kCarryBytes = 16384;

struct DecoderState {
    int32_t parse;     // where the code parser stands between steps
    int32_t zeros;     // zero bits counted while looking for an EOL
    bool two_d;        // the coming line of two-dimensional T.4 is coded against its reference
    LineBuffer* current;
    LineBuffer* reference;
    uint16_t white[1 + kLineSentinels];  // the reference of a page's first two-dimensional line
    // The bits being read: the carry, then the input piece.
    uint32_t position, carry_bits;
    uint8_t carry[kCarryBytes];
};

struct EncoderState {
    bool first_line;
    int32_t lines;  // coded so far on the page (two-dimensional T.4 counts them against k)
    LineBuffer* reference;
    uint16_t white[1 + kLineSentinels];
};

void init_pipeline(PipelineContext* context, CodingDescriptor* input, CodingDescriptor* lines,
                   CodingDescriptor* output, int32_t page_width, LineBuffer buffers[2]);
void init_decoder(DecoderState* decoder, PipelineContext* context);
void init_encoder(EncoderState* encoder, PipelineContext* context);

void decode_step(DecoderState* decoder, PipelineContext* context);
void encode_line(EncoderState* encoder, PipelineContext* context);
// Appends the top `count` bits of `value` to `out`; false (nothing written) when they do not fit.
bool write_bits(CodingDescriptor* out, uint32_t value, int count);

// Line buffers are shared by the decoder and the encoder and go back to the free list unused.
LineBuffer* take_line(PipelineContext* context);
void release_line(PipelineContext* context, LineBuffer* line);

// Decodes and codes again the input descriptor's current piece; with `last`, ends the page. The
// lines coded are added to `*lines`; false when the page cannot be read or does not fit the output.
bool reencode_piece(DecoderState* decoder, EncoderState* encoder, PipelineContext* context, uint32_t piece_bits,
                    bool last, int32_t* lines);

constexpr uint32_t kSendOutputBytes = 2097152;
constexpr uint32_t kSendPieceBytes = 1048576;
// One piece of a T.6 page as a page of one-dimensional T.4 data for the board; the coded length in
// whole bytes, or -1 when the piece cannot be read or does not fit.
int32_t send_reencode(const uint8_t* piece, uint32_t length, uint8_t* output, uint32_t output_size,
                      int32_t page_width);

// The bit order of a byte turned round (first pel in the low bit or the high bit).
uint8_t reverse(uint8_t b);
void reverse_bytes(uint8_t* p, uint32_t n);

}  // namespace tamsel
