// The standard code tables of one- and two-dimensional fax coding, and the lookups the page decoder
// reads them through.
#pragma once

#include <cstdint>

namespace tamsel {

struct Code {
    uint16_t bits;  // the code in the low `length` bits
    uint8_t length;
};

// Runs of 0..63 pels, make-up runs of 64..1728 (index run / 64 - 1) and the make-up runs of
// 1792..2560 that both colours share (index (run - 1792) / 64).
const Code& terminating_code(int colour, int run);
const Code& makeup_code(int colour, int run);

enum Mode : int8_t { kPass, kHorizontal, kVertical0, kVerticalR1, kVerticalR2, kVerticalR3, kVerticalL1,
                     kVerticalL2, kVerticalL3, kModes };
const Code& mode_code(Mode mode);
constexpr Code kEol{1, 12};

// A code read from the next 13 bits of the data (the first bit the most significant): `length` 0
// when no code starts there.
struct RunEntry {
    int16_t run;  // terminating runs < 64; make-up runs >= 64
    uint8_t length;
};
constexpr int kPeekBits = 13;
const RunEntry& run_entry(int colour, uint32_t next13);
struct ModeEntry {
    int8_t mode;
    uint8_t length;
};
const ModeEntry& mode_entry(uint32_t next13);

}  // namespace tamsel
