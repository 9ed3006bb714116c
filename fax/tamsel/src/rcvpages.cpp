// The receive path's re-encoding on line type 4: every page the board wrote into the temporary file
// becomes a T.6 page of the target file, read and written in fixed pieces.
#include <cstring>
#include <memory>
#include <new>

#include "tamsel/src/reencode.h"
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

constexpr uint32_t kInputBytes = 2097152;
constexpr uint32_t kOutputBytes = 4194304;
constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;

TspLine* line_of(const VellTiff* tiff) {
    for (TspLine* line : provider().line_table)
        if (line && line->tiff == tiff) return line;
    return nullptr;
}

// The coding that the page declares; -1 for one that the decoder cannot read.
int32_t coding_of(const TspLine& line) {
    if (line.page_compression == 4) return kCodingMMR;
    if (line.page_compression != 3 || (line.page_t4_options & ~5u) != 0) return -1;  // no uncompressed mode
    return line.page_t4_options & 1 ? kCodingMR : kCodingMH;
}

struct Work {
    std::unique_ptr<uint8_t[]> in{new (std::nothrow) uint8_t[kInputBytes]};
    std::unique_ptr<uint8_t[]> out{new (std::nothrow) uint8_t[kOutputBytes]};
    std::unique_ptr<DecoderState> decoder{new (std::nothrow) DecoderState()};
    std::unique_ptr<EncoderState> encoder{new (std::nothrow) EncoderState()};
    std::unique_ptr<LineBuffer[]> buffers{new (std::nothrow) LineBuffer[2]()};
    bool ok() const { return in && out && decoder && encoder && buffers; }
};

bool write_image(const Kestra& k, VellTiff* target, uint8_t* data, uint32_t length) {
    VellTiffArgs a{};
    a.tiff = target;
    a.buf = reinterpret_cast<char*>(data);
    a.len = static_cast<int32_t>(length);
    return k.TiffWriteImage(&a) == 0;
}

// One page: its data in pieces through the pipeline; each output byte is written once, the partly
// filled last one going in front of the next piece's output.
bool reencode_page(const Kestra& k, Work& w, VellTiff* temp, VellTiff* target, const TspLine& line, int32_t* lines) {
    CodingDescriptor input{coding_of(line), 0, 0, 0, {w.in.get(), kInputBytes * 8, 0, 0}};
    CodingDescriptor store{kCodingLines, 1, 0, 0, {}};
    CodingDescriptor output{kCodingMMR, 0, 1, 0, {w.out.get(), kOutputBytes * 8, 0, 0}};
    PipelineContext context;
    init_pipeline(&context, &input, &store, &output, line.page_width, w.buffers.get());
    init_decoder(w.decoder.get(), &context);
    init_encoder(w.encoder.get(), &context);
    for (;;) {
        VellTiffArgs a{};
        a.tiff = temp;
        a.buf = reinterpret_cast<char*>(w.in.get());
        a.len = static_cast<int32_t>(kInputBytes);
        int n = k.TiffReadImage(&a);
        if (n < 0 || n > static_cast<int>(kInputBytes)) return false;
        if (n && line.reverse_bits) reverse_bytes(w.in.get(), static_cast<uint32_t>(n));
        if (!reencode_piece(w.decoder.get(), w.encoder.get(), &context, static_cast<uint32_t>(n) * 8, n == 0, lines))
            return false;
        BitBuffer& b = output.buffer;
        uint32_t whole = n == 0 ? (b.length + 7) / 8 : b.length / 8;
        if (whole && !write_image(k, target, b.data, whole)) return false;
        if (n == 0) return write_image(k, target, nullptr, 0);
        if (b.length % 8) b.data[0] = b.data[whole];
        b.length %= 8;
        b.position = b.length;
    }
}

bool write_ifd(const Kestra& k, VellTiff* target, const TspLine& line, int32_t page, int32_t lines) {
    VellTiffArgs r{};
    r.tiff = target;
    r.vres = line.page_resolution;
    k.TiffWriteRes(&r);
    if (r.result.status_class != 0 || r.xres_offset <= 0 || r.yres_offset <= 0) return false;
    uint32_t width = static_cast<uint32_t>(line.page_width), length = static_cast<uint32_t>(lines);
    uint32_t pages = static_cast<uint32_t>(line.call_status.pages + 1) & 0xFFFF;
    const VellTiffTag entries[] = {
        {254, kLong, 1, 2},
        {256, kLong, 1, width},
        {257, kLong, 1, length},
        {258, kShort, 1, 1},
        {259, kShort, 1, 4},
        {262, kShort, 1, 0},
        {266, kShort, 1, 1},
        {277, kShort, 1, 1},
        {278, kLong, 1, length},
        {282, kRational, 1, static_cast<uint32_t>(r.xres_offset)},
        {283, kRational, 1, static_cast<uint32_t>(r.yres_offset)},
        {296, kShort, 1, 2},
        {297, kShort, 2, (static_cast<uint32_t>(page) & 0xFFFF) | pages << 16},
    };
    for (const VellTiffTag& e : entries) {
        VellTiffArgs a{};
        a.tiff = target;
        a.ifd_out = const_cast<VellTiffTag*>(&e);
        if (k.TiffWriteIFD(&a) != 0) return false;
    }
    VellTiffArgs end{};
    end.tiff = target;
    return k.TiffWriteIFD(&end) == 0;
}

}  // namespace

int page_tags(VellTiff* tiff, VellTiffTag* entry, int) {
    TspLine* line = line_of(tiff);
    if (!line) return 1;
    if (!entry) return 0;
    switch (entry->tag) {
    case 256:
        line->page_width = static_cast<int32_t>(entry->value & 0xFFFF);
        break;
    case 257:
        line->page_length = static_cast<int16_t>(entry->value & 0xFFFF);
        break;
    case 259:
        line->page_compression = static_cast<int32_t>(entry->value & 0xFFFF);
        break;
    case 266:
        line->reverse_bits = entry->value != 1;
        line->fill_order = static_cast<int32_t>(entry->value);
        break;
    case 282:
        line->xres_entry = *entry;
        break;
    case 283: {
        const Kestra* k = kestra();
        VellTiffArgs a{};
        a.tiff = tiff;
        a.xres_tag = line->xres_entry.tag == 282 ? &line->xres_entry : nullptr;
        a.yres_tag = entry;
        line->page_resolution = k ? k->TiffReadRes(&a) : -1;
        if (line->page_resolution < 0) return 1;
        break;
    }
    case 292:
        line->page_t4_options = entry->value;
        break;
    default:
        break;
    }
    return 0;
}

int receive_reencode(const Kestra& k, VellTiff* temp, VellTiff* target, TspLine* line) {
    Work w;
    if (!w.ok() || !temp || !target || !line) return -1;
    for (int32_t page = 1;; ++page) {
        line->page_resolution = line->page_width = 0;
        line->page_length = 0;
        line->reverse_bits = false;
        line->fill_order = 1;
        line->xres_entry = VellTiffTag{};
        line->page_compression = 0;
        line->page_t4_options = 0;
        VellTiffArgs a{};
        a.tiff = temp;
        a.tag_func = page_tags;
        int read = k.TiffReadIFD(&a);
        if (read == 0) return 0;
        // A page whose coding or width cannot be read is refused, never passed on damaged.
        if (read < 0 || coding_of(*line) < 0 || line->page_width <= 0) return -1;
        int32_t lines = 0;
        if (!reencode_page(k, w, temp, target, *line, &lines) || !write_ifd(k, target, *line, page, lines)) return -1;
    }
}

}  // namespace tamsel
