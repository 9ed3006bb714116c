// The board's page codec: what its firmware does to the coded data between the line and the host,
// turning one coding (T.4 one- or two-dimensional, T.6, either bit order) into another and counting
// the lines of a page. libtiff's CCITT codec does the work on pages held in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::kestra {

using Coded = std::vector<uint8_t>;

// The coding of a data format code: 0 T.4 one-dimensional, 4 two-dimensional, 0x10 T.6; the low
// bit is the bit order (1: first pel in the least significant bit).
inline int coding_of(int format) { return format & 0x14; }

// The lines of a page of `width` pels coded in `format`; -1 when the data cannot be decoded.
int coded_lines(const Coded& data, int format, int width);
// The page re-coded from one format into another; empty when it cannot be decoded.
Coded recode(const Coded& data, int from, int to, int width);

}  // namespace sim::kestra
