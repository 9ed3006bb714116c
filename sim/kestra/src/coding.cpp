// The page codec of the board model, on libtiff's CCITT codec over TIFF files kept in memory.
#include "coding.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace sim::kestra {
namespace {

// Upper bound on the rows decoded from a T.6 page, whose data names no length. A page with more
// rows matches no count in coded_lines and comes back as -1.
constexpr int kMaxLines = 8192;

// The handle libtiff passes back to the callbacks below. It has to outlive the TIFF opened on it,
// because libtiff keeps just a pointer.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    toff_t pos = 0;
};

// A position at or past the end gives a count of 0, and a read that crosses the end is cut to what
// is left.
tmsize_t mem_read(thandle_t h, void* p, tmsize_t n) {
    auto* m = static_cast<MemoryFile*>(h);
    size_t left = m->pos < m->bytes.size() ? m->bytes.size() - m->pos : 0;
    size_t k = std::min(static_cast<size_t>(n), left);
    std::memcpy(p, m->bytes.data() + m->pos, k);
    m->pos += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t mem_write(thandle_t h, void* p, tmsize_t n) {
    auto* m = static_cast<MemoryFile*>(h);
    // After a seek past the end, resize fills the gap with zeros, as a sparse file would read.
    if (m->bytes.size() < m->pos + static_cast<size_t>(n)) m->bytes.resize(m->pos + static_cast<size_t>(n));
    std::memcpy(m->bytes.data() + m->pos, p, static_cast<size_t>(n));
    m->pos += static_cast<toff_t>(n);
    return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryFile*>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->bytes.size() + off;
    return m->pos;
}
// The bytes stay in the MemoryFile after the close; decode and encode count on that when they open
// the same object again to read it.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }

TIFF* open(MemoryFile& m, const char* mode) {
    m.pos = 0;
    return TIFFClientOpen("board", mode, &m, mem_read, mem_write, mem_seek, mem_close, mem_size, nullptr, nullptr);
}

void describe(TIFF* t, int format, int width, int lines) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, lines);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip holds the whole page, so strip 0 is the complete coded data for the raw reads and
    // writes.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, lines);
    // The low bit of the format picks the bit order and coding_of masks it off. Format 5, for
    // example, is coding 4 (two-dimensional) with the least significant bit first.
    TIFFSetField(t, TIFFTAG_FILLORDER, (format & 1) ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    if (coding_of(format) == 0x10) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // Fill bits pad each EOL to end on a byte boundary, so the zero run before its one bit can
        // be longer than eleven.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS | (coding_of(format) == 4 ? GROUP3OPT_2DENCODING : 0));
    }
}

// The first `lines` rows of the page; fewer when the data ends before them.
std::vector<Coded> decode(const Coded& data, int format, int width, int lines) {
    MemoryFile m;
    // libtiff's handlers are global. They are silenced because running off the end of the data is
    // expected here, and must be put back before returning.
    TIFFErrorHandler quiet_error = TIFFSetErrorHandler(nullptr), quiet_warning = TIFFSetWarningHandler(nullptr);
    std::vector<Coded> rows;
    if (TIFF* w = open(m, "w")) {
        describe(w, format, width, lines);
        // The raw write stores the coded bytes untouched; the codec runs when the file is read
        // back row by row.
        TIFFWriteRawStrip(w, 0, const_cast<uint8_t*>(data.data()), static_cast<tmsize_t>(data.size()));
        TIFFWriteDirectory(w);
        TIFFClose(w);
        if (TIFF* r = open(m, "r")) {
            Coded row(static_cast<size_t>((width + 7) / 8));
            for (int y = 0; y < lines && TIFFReadScanline(r, row.data(), static_cast<uint32_t>(y), 0) >= 0; ++y)
                rows.push_back(row);
            TIFFClose(r);
        }
    }
    TIFFSetErrorHandler(quiet_error);
    TIFFSetWarningHandler(quiet_warning);
    return rows;
}

// The reverse of decode: rows go in through the codec and the coded strip comes out raw. `count`
// must not exceed rows.size().
Coded encode(const std::vector<Coded>& rows, size_t count, int format, int width) {
    MemoryFile m;
    Coded out;
    if (TIFF* w = open(m, "w")) {
        describe(w, format, width, static_cast<int>(count));
        for (size_t y = 0; y < count; ++y)
            TIFFWriteScanline(w, const_cast<uint8_t*>(rows[y].data()), static_cast<uint32_t>(y), 0);
        TIFFWriteDirectory(w);
        TIFFClose(w);
        if (TIFF* r = open(m, "r")) {
            // The strip size is negative on failure, so it is clamped to 0 before it sizes the
            // buffer.
            out.resize(static_cast<size_t>(TIFFRawStripSize(r, 0) > 0 ? TIFFRawStripSize(r, 0) : 0));
            tmsize_t got = TIFFReadRawStrip(r, 0, out.data(), static_cast<tmsize_t>(out.size()));
            out.resize(got > 0 ? static_cast<size_t>(got) : 0);
            TIFFClose(r);
        }
    }
    return out;
}

// T.4 lines: EOL codes (eleven or more zeros, then a one) followed by coded bits; the RTC's EOLs
// have nothing between them; two-dimensional data has a tag bit after each EOL.
int t4_lines(const Coded& data, bool low_bit_first, bool two_d) {
    // A row counts when the next EOL arrives and a one bit was seen since the last. EOL, row, EOL,
    // row and then six EOLs give 2, since nothing is coded between the closing ones. Bits ahead of
    // the first EOL count for nothing.
    int rows = 0, zeros = 0;
    bool in_row = false, coded = false, tag = false;
    for (uint8_t byte : data)
        for (int i = 0; i < 8; ++i) {
            int bit = low_bit_first ? byte >> i & 1 : byte >> (7 - i) & 1;
            // The tag bit is swallowed, else a tag of 1 would make an empty RTC line look coded.
            if (tag) {
                tag = false;
            } else if (!bit) {
                ++zeros;
            } else {
                if (zeros >= 11) {
                    if (in_row && coded) ++rows;
                    in_row = true;
                    coded = false;
                    tag = two_d;
                } else {
                    coded = true;
                }
                zeros = 0;
            }
        }
    // A last row that no EOL closes still counts.
    return rows + (in_row && coded ? 1 : 0);
}

}  // namespace

int coded_lines(const Coded& data, int format, int width) {
    if (coding_of(format) != 0x10) return t4_lines(data, format & 1, coding_of(format) == 4);
    // T.6 has no line ends: the page is as long as the shortest run of its rows that codes to the
    // very same data (every row adds at least one bit, so the coded size grows with the rows).
    std::vector<Coded> rows = decode(data, format, width, kMaxLines);
    // Zero bytes at the end are padding. They are cut here and in size_of alike, so that lengths
    // and contents compare.
    Coded trimmed = data;
    while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
    auto size_of = [&](size_t n) {
        Coded c = encode(rows, n, format, width);
        while (!c.empty() && c.back() == 0) c.pop_back();
        return c;
    };
    // Finds the smallest row count whose coded size reaches that of the data. Each probe encodes
    // the page afresh, so halving keeps it to about 13 probes for 8192 rows.
    size_t lo = 0, hi = rows.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (size_of(mid).size() < trimmed.size()) lo = mid + 1;
        else hi = mid;
    }
    // A row may add a single bit, so several counts can share one byte length. They are tried in
    // turn until the bytes match or the size passes the target.
    for (size_t n = lo; n <= rows.size(); ++n) {
        Coded c = size_of(n);
        if (c == trimmed) return static_cast<int>(n);
        if (c.size() > trimmed.size()) break;
    }
    return -1;
}

Coded recode(const Coded& data, int from, int to, int width) {
    // The count comes first because decode has to be told where the page ends.
    int lines = coded_lines(data, from, width);
    if (lines <= 0) return {};
    std::vector<Coded> rows = decode(data, from, width, lines);
    // A page that decodes to fewer rows than were counted is refused whole rather than passed on
    // short.
    if (static_cast<int>(rows.size()) != lines) return {};
    return encode(rows, rows.size(), to, width);
}

}  // namespace sim::kestra
