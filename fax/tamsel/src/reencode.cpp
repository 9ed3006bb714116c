// The driving loop between the decoder and the encoder, and the send path's re-encoding of a T.6
// piece into one-dimensional T.4 for the board.
#include <climits>
#include <memory>
#include <new>

#include "tamsel/src/reencode.h"

namespace tamsel {

void init_pipeline(PipelineContext* context, CodingDescriptor* input, CodingDescriptor* lines,
                   CodingDescriptor* output, int32_t page_width, LineBuffer buffers[2]) {
    *context = PipelineContext{};
    context->input = input;
    context->lines = lines;
    context->output = output;
    context->page_width = page_width;
    for (int i = 0; i < 2; ++i) {
        buffers[i].refs = 0;
        buffers[i].count = 0;
        buffers[i].next_free = context->free_list;
        context->free_list = &buffers[i];
    }
}

LineBuffer* take_line(PipelineContext* context) {
    LineBuffer* line = context->free_list;
    if (line) {
        context->free_list = line->next_free;
        line->next_free = nullptr;
        line->refs = 1;
        line->count = 0;
    }
    return line;
}

void release_line(PipelineContext* context, LineBuffer* line) {
    if (!line || line->refs <= 0 || --line->refs > 0) return;
    line->next_free = context->free_list;
    context->free_list = line;
}

namespace {

bool drive(DecoderState* decoder, EncoderState* encoder, PipelineContext* context, int32_t* lines) {
    for (;;) {
        decode_step(decoder, context);
        if (context->decode_status == kInputEmpty) return true;
        if (context->decode_status != kLineReady) return false;
        encode_line(encoder, context);
        release_line(context, context->line);
        context->line = nullptr;
        if (context->encode_status != kLineCoded) return false;
        ++*lines;
    }
}

}  // namespace

bool reencode_piece(DecoderState* decoder, EncoderState* encoder, PipelineContext* context, uint32_t piece_bits,
                    bool last, int32_t* lines) {
    // A line of no width would be complete before any bit is read.
    if (context->page_width <= 0 || context->page_width > UINT16_MAX) return false;
    context->input->buffer.length = piece_bits;
    context->input->buffer.position = 0;
    bool ok = drive(decoder, encoder, context, lines);
    if (ok && last) {
        // At the end the decoder only gives back the lines it holds.
        context->decode_end = true;
        context->input->buffer.length = 0;
        ok = drive(decoder, encoder, context, lines);
    }
    if (!ok || last) {
        release_line(context, encoder->reference);
        encoder->reference = nullptr;
    }
    return ok;
}

int32_t send_reencode(const uint8_t* piece, uint32_t length, uint8_t* output, uint32_t output_size,
                      int32_t page_width) {
    if ((!piece && length) || !output || length > UINT32_MAX / 8 || output_size > UINT32_MAX / 8 || page_width <= 0 ||
        page_width > UINT16_MAX)
        return -1;
    std::unique_ptr<DecoderState> decoder(new (std::nothrow) DecoderState());
    std::unique_ptr<EncoderState> encoder(new (std::nothrow) EncoderState());
    std::unique_ptr<LineBuffer[]> buffers(new (std::nothrow) LineBuffer[2]());
    if (!decoder || !encoder || !buffers) return -1;
    CodingDescriptor input{kCodingMMR, 0, 0, 0, {const_cast<uint8_t*>(piece), length * 8, 0, 0}};
    CodingDescriptor lines{kCodingLines, 1, 0, 0, {}};
    CodingDescriptor out{kCodingMH, 0, 0, 0, {output, output_size * 8, 0, 0}};
    PipelineContext context;
    init_pipeline(&context, &input, &lines, &out, page_width, buffers.get());
    init_decoder(decoder.get(), &context);
    init_encoder(encoder.get(), &context);
    int32_t coded = 0;
    if (!reencode_piece(decoder.get(), encoder.get(), &context, length * 8, true, &coded)) return -1;
    // The last EOL ends inside the last byte: it goes with the page.
    return static_cast<int32_t>((out.buffer.length + 7) / 8);
}

}  // namespace tamsel
