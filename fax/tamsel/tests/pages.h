// Bilevel pages and their coded data as libtiff makes and reads them: the judge of the re-encoder.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tamsel/src/reencode.h"

namespace pages {

using Bytes = std::vector<uint8_t>;

// One bit a pel, rows of (width + 7) / 8 bytes, the first pel in the most significant bit; 1 black.
struct Bitmap {
    int width = 0;
    int lines = 0;
    Bytes rows;
    // Rounds up to whole bytes: 1728 pels take 216 bytes, 37 pels take 5.
    int stride() const { return (width + 7) / 8; }
    // The unused low bits of a row's last byte are compared too, so both bitmaps must hold the
    // same padding there.
    bool operator==(const Bitmap&) const = default;
};

// Text-like rows: runs of every length (short strokes, make-up and very long runs), blank and
// black rows, and rows repeated or shifted a little, so that every two-dimensional mode occurs.
inline Bitmap sample_page(int width, int lines, unsigned seed) {
    Bitmap b{width, lines, Bytes(static_cast<size_t>((width + 7) / 8 * lines))};
    // The generator's sequence is fixed by the C++ standard and is used without a library
    // distribution, so a seed gives the same page on every platform.
    std::mt19937 rng(seed);
    std::vector<uint8_t> row(static_cast<size_t>(width)), prev(static_cast<size_t>(width));
    for (int y = 0; y < lines; ++y) {
        // Of ten kinds, 0 is blank, 1 is black on every third row and blank otherwise, 2 to 4 copy
        // the previous row, and the rest draw new runs. Row 0 has no predecessor, so there 2 to 4
        // draw runs as well.
        int kind = static_cast<int>(rng() % 10);
        if (kind == 0) {
            std::fill(row.begin(), row.end(), 0);
        } else if (kind == 1) {
            std::fill(row.begin(), row.end(), y % 3 == 0);
        } else if (kind <= 4 && y > 0) {
            // A shift of -3 to 3 pels matches the reach of the vertical modes in two-dimensional
            // coding. With a shift of 2, pels 0 and 1 have no source and become white.
            int shift = static_cast<int>(rng() % 7) - 3;
            for (int x = 0; x < width; ++x) {
                int from = x - shift;
                row[static_cast<size_t>(x)] = from >= 0 && from < width ? prev[static_cast<size_t>(from)] : 0;
            }
            // Half of the copied rows get one flipped pel, which adds or removes changes against
            // the row above.
            if (rng() % 2) row[rng() % static_cast<size_t>(width)] ^= 1;
        } else {
            int colour = static_cast<int>(rng() % 2);
            for (int x = 0; x < width;) {
                // Half of the draws give runs of 1 to 6 pels, three in eight up to 200, and one in
                // eight up to 3000. A run longer than the space left is cut at the row's end by
                // the inner loop.
                int pick = static_cast<int>(rng() % 8);
                int run = pick < 4 ? 1 + static_cast<int>(rng() % 6)
                          : pick < 7 ? 1 + static_cast<int>(rng() % 200)
                                     : 1 + static_cast<int>(rng() % 3000);
                for (int i = 0; i < run && x < width; ++i, ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(colour);
                colour ^= 1;
            }
        }
        // The bitmap started out zeroed, so black pels alone need setting. Pel 10 goes to byte 1
        // with mask 0x20. Padding bits stay 0.
        for (int x = 0; x < width; ++x)
            if (row[static_cast<size_t>(x)]) b.rows[static_cast<size_t>(y * b.stride() + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        prev = row;
    }
    return b;
}

// A TIFF file held in memory, reached by libtiff through the static callbacks. The object's
// address is the client handle, so it must stay in place while a TIFF opened on it is in use.
struct Memory {
    Bytes bytes;
    toff_t pos = 0;
    static tmsize_t read(thandle_t h, void* p, tmsize_t n) {
        auto* m = static_cast<Memory*>(h);
        // A position at or past the end leaves nothing to read, and the short count tells libtiff
        // so.
        size_t left = m->pos < m->bytes.size() ? m->bytes.size() - m->pos : 0;
        size_t k = std::min(static_cast<size_t>(n), left);
        if (k) std::memcpy(p, m->bytes.data() + m->pos, k);
        m->pos += k;
        return static_cast<tmsize_t>(k);
    }
    static tmsize_t write(thandle_t h, void* p, tmsize_t n) {
        auto* m = static_cast<Memory*>(h);
        // Grows the file as needed; a gap left by seeking past the end is filled with zeros.
        if (m->bytes.size() < m->pos + static_cast<size_t>(n)) m->bytes.resize(m->pos + static_cast<size_t>(n));
        std::memcpy(m->bytes.data() + m->pos, p, static_cast<size_t>(n));
        m->pos += static_cast<toff_t>(n);
        return n;
    }
    static toff_t seek(thandle_t h, toff_t off, int whence) {
        auto* m = static_cast<Memory*>(h);
        m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->bytes.size() + off;
        return m->pos;
    }
    // Nothing is released, so the bytes survive TIFFClose and can be reopened for reading.
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
    TIFF* open(const char* mode) {
        // Rewinds but keeps the bytes. The null map procedures below make libtiff go through read
        // and seek.
        pos = 0;
        return TIFFClientOpen("page", mode, this, read, write, seek, close, size, nullptr, nullptr);
    }
};

struct Coding {
    int32_t coding;     // tamsel's coding code
    bool fill = false;  // T.4: EOLs byte-aligned
    bool lsb_first = false;
    bool fine = false;  // two-dimensional T.4: one line in four one-dimensional, else one in two
};

inline void describe(TIFF* t, const Coding& c, int width, int lines) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, lines);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    // Zero is white in this photometric, which matches Bitmap's 1 for black.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // The whole page is one strip, so raw strip 0 is the complete coded page.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, lines);
    TIFFSetField(t, TIFFTAG_FILLORDER, c.lsb_first ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
    // libtiff derives the spacing of one-dimensional lines from this value: 196 gives one in four,
    // 98 one in two. It must therefore agree with the 4 or 2 that recode() hands the re-encoder.
    TIFFSetField(t, TIFFTAG_YRESOLUTION, c.fine ? 196.0f : 98.0f);
    if (c.coding == tamsel::kCodingMMR) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        // The compression must be set before the Group 3 options, because that tag belongs to the
        // codec it selects.
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS,
                     (c.fill ? GROUP3OPT_FILLBITS : 0) | (c.coding == tamsel::kCodingMR ? GROUP3OPT_2DENCODING : 0));
    }
}

// The page coded by libtiff.
inline Bytes encode(const Bitmap& b, const Coding& c) {
    Memory m;
    TIFF* w = m.open("w");
    describe(w, c, b.width, b.lines);
    Bytes row(static_cast<size_t>(b.stride()));
    for (int y = 0; y < b.lines; ++y) {
        std::memcpy(row.data(), b.rows.data() + y * b.stride(), row.size());
        TIFFWriteScanline(w, row.data(), static_cast<uint32_t>(y), 0);
    }
    // Flushes the coded strip and writes the directory, without which the reopened file could not
    // be read.
    TIFFWriteDirectory(w);
    TIFFClose(w);
    Bytes out;
    TIFF* r = m.open("r");
    out.resize(static_cast<size_t>(TIFFRawStripSize(r, 0)));
    // A raw read returns the bytes as stored, so lsb_first data keeps its bit order. A failed read
    // returns a negative count and yields empty data.
    out.resize(static_cast<size_t>(std::max<tmsize_t>(0, TIFFReadRawStrip(r, 0, out.data(), static_cast<tmsize_t>(out.size())))));
    TIFFClose(r);
    return out;
}

// `lines` rows of the coded page as libtiff reads them; fewer when it fails.
inline Bitmap decode(const Bytes& data, const Coding& c, int width, int lines) {
    Memory m;
    // The handlers are global to libtiff, so the previous ones are kept and put back before
    // returning.
    TIFFErrorHandler e = TIFFSetErrorHandler(nullptr), wh = TIFFSetWarningHandler(nullptr);
    TIFF* w = m.open("w");
    describe(w, c, width, lines);
    // Stores the data unchanged; the tags from describe() tell libtiff how to decode it.
    TIFFWriteRawStrip(w, 0, const_cast<uint8_t*>(data.data()), static_cast<tmsize_t>(data.size()));
    TIFFWriteDirectory(w);
    TIFFClose(w);
    // The line count starts at 0 and grows with the rows read, so a page that stops early differs
    // from the expected bitmap.
    Bitmap b{width, 0, {}};
    TIFF* r = m.open("r");
    Bytes row(static_cast<size_t>(b.stride()));
    for (int y = 0; y < lines && TIFFReadScanline(r, row.data(), static_cast<uint32_t>(y), 0) >= 0; ++y) {
        b.rows.insert(b.rows.end(), row.begin(), row.end());
        ++b.lines;
    }
    TIFFClose(r);
    TIFFSetErrorHandler(e);
    TIFFSetWarningHandler(wh);
    return b;
}

// On failure ok stays false and data empty, while lines holds whatever count the re-encoder had
// stored.
struct Recoded {
    bool ok = false;
    int32_t lines = 0;
    Bytes data;
};

// Runs the re-encoder over `data` in pieces of `piece` bytes, keeping the output's partly filled
// last byte in front of the next piece's output.
inline Recoded recode(const Bytes& data, const Coding& from, const Coding& to, int width, size_t piece,
                      bool align_eol = false, size_t out_bytes = 4 << 20) {
    auto decoder = std::make_unique<tamsel::DecoderState>();
    auto encoder = std::make_unique<tamsel::EncoderState>();
    auto buffers = std::make_unique<tamsel::LineBuffer[]>(2);
    Bytes in(piece), out(out_bytes);
    // Buffer capacities are given in bits, so a piece of 97 bytes is 776.
    tamsel::CodingDescriptor input{from.coding, from.lsb_first, 0, 0, {in.data(), static_cast<uint32_t>(piece * 8), 0, 0}};
    tamsel::CodingDescriptor lines{tamsel::kCodingLines, 1, 0, 0, {}};
    tamsel::CodingDescriptor output{to.coding, 0, align_eol, to.fine ? 4 : 2,
                                    {out.data(), static_cast<uint32_t>(out.size() * 8), 0, 0}};
    tamsel::PipelineContext context;
    tamsel::init_pipeline(&context, &input, &lines, &output, width, buffers.get());
    tamsel::init_decoder(decoder.get(), &context);
    tamsel::init_encoder(encoder.get(), &context);
    Recoded r;
    size_t at = 0;
    // The body runs at least once, so empty data still makes one call, with zero bits and the
    // last-piece flag set. Seven bytes in pieces of 3 go in as 3, 3 and 1, with the flag on the
    // third.
    do {
        size_t n = std::min(piece, data.size() - at);
        if (n) std::memcpy(in.data(), data.data() + at, n);
        at += n;
        if (!tamsel::reencode_piece(decoder.get(), encoder.get(), &context, static_cast<uint32_t>(n * 8),
                                    at == data.size(), &r.lines))
            return r;
    } while (at < data.size());
    r.ok = true;
    // The output length is in bits and is rounded up: 13 bits give 2 bytes.
    r.data.assign(out.begin(), out.begin() + (output.buffer.length + 7) / 8);
    return r;
}

}  // namespace pages
