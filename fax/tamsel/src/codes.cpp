// The code tables, and the 13-bit lookups filled from them once.
#include "tamsel/src/codes.h"
#include "tamsel/src/reencode.h"

namespace tamsel {
namespace {

// Codes written as their bit strings, so that each table reads as the standard prints it.
constexpr Code c(const char* s) {
    uint16_t bits = 0;
    uint8_t n = 0;
    for (; s[n]; ++n) bits = static_cast<uint16_t>(bits << 1 | (s[n] == '1'));
    return {bits, n};
}

constexpr Code kWhiteTerm[64] = {
    c("00110101"), c("000111"),   c("0111"),     c("1000"),     c("1011"),     c("1100"),     c("1110"),
    c("1111"),     c("10011"),    c("10100"),    c("00111"),    c("01000"),    c("001000"),   c("000011"),
    c("110100"),   c("110101"),   c("101010"),   c("101011"),   c("0100111"),  c("0001100"),  c("0001000"),
    c("0010111"),  c("0000011"),  c("0000100"),  c("0101000"),  c("0101011"),  c("0010011"),  c("0100100"),
    c("0011000"),  c("00000010"), c("00000011"), c("00011010"), c("00011011"), c("00010010"), c("00010011"),
    c("00010100"), c("00010101"), c("00010110"), c("00010111"), c("00101000"), c("00101001"), c("00101010"),
    c("00101011"), c("00101100"), c("00101101"), c("00000100"), c("00000101"), c("00001010"), c("00001011"),
    c("01010010"), c("01010011"), c("01010100"), c("01010101"), c("00100100"), c("00100101"), c("01011000"),
    c("01011001"), c("01011010"), c("01011011"), c("01001010"), c("01001011"), c("00110010"), c("00110011"),
    c("00110100"),
};
constexpr Code kBlackTerm[64] = {
    c("0000110111"),   c("010"),          c("11"),           c("10"),           c("011"),
    c("0011"),         c("0010"),         c("00011"),        c("000101"),       c("000100"),
    c("0000100"),      c("0000101"),      c("0000111"),      c("00000100"),     c("00000111"),
    c("000011000"),    c("0000010111"),   c("0000011000"),   c("0000001000"),   c("00001100111"),
    c("00001101000"),  c("00001101100"),  c("00000110111"),  c("00000101000"),  c("00000010111"),
    c("00000011000"),  c("000011001010"), c("000011001011"), c("000011001100"), c("000011001101"),
    c("000001101000"), c("000001101001"), c("000001101010"), c("000001101011"), c("000011010010"),
    c("000011010011"), c("000011010100"), c("000011010101"), c("000011010110"), c("000011010111"),
    c("000001101100"), c("000001101101"), c("000011011010"), c("000011011011"), c("000001010100"),
    c("000001010101"), c("000001010110"), c("000001010111"), c("000001100100"), c("000001100101"),
    c("000001010010"), c("000001010011"), c("000000100100"), c("000000110111"), c("000000111000"),
    c("000000100111"), c("000000101000"), c("000001011000"), c("000001011001"), c("000000101011"),
    c("000000101100"), c("000001011010"), c("000001100110"), c("000001100111"),
};
constexpr Code kWhiteMakeup[27] = {
    c("11011"),     c("10010"),     c("010111"),    c("0110111"),   c("00110110"),  c("00110111"),
    c("01100100"),  c("01100101"),  c("01101000"),  c("01100111"),  c("011001100"), c("011001101"),
    c("011010010"), c("011010011"), c("011010100"), c("011010101"), c("011010110"), c("011010111"),
    c("011011000"), c("011011001"), c("011011010"), c("011011011"), c("010011000"), c("010011001"),
    c("010011010"), c("011000"),    c("010011011"),
};
constexpr Code kBlackMakeup[27] = {
    c("0000001111"),    c("000011001000"),  c("000011001001"),  c("000001011011"),  c("000000110011"),
    c("000000110100"),  c("000000110101"),  c("0000001101100"), c("0000001101101"), c("0000001001010"),
    c("0000001001011"), c("0000001001100"), c("0000001001101"), c("0000001110010"), c("0000001110011"),
    c("0000001110100"), c("0000001110101"), c("0000001110110"), c("0000001110111"), c("0000001010010"),
    c("0000001010011"), c("0000001010100"), c("0000001010101"), c("0000001011010"), c("0000001011011"),
    c("0000001100100"), c("0000001100101"),
};
constexpr Code kSharedMakeup[13] = {
    c("00000001000"),  c("00000001100"),  c("00000001101"),  c("000000010010"), c("000000010011"),
    c("000000010100"), c("000000010101"), c("000000010110"), c("000000010111"), c("000000011100"),
    c("000000011101"), c("000000011110"), c("000000011111"),
};
constexpr Code kModeCodes[kModes] = {
    c("0001"), c("001"), c("1"), c("011"), c("000011"), c("0000011"), c("010"), c("000010"), c("0000010"),
};

struct Lookups {
    RunEntry runs[2][1 << kPeekBits] = {};
    ModeEntry modes[1 << kPeekBits] = {};

    template <typename Entry>
    static void fill(Entry* table, const Code& code, Entry entry) {
        uint32_t first = static_cast<uint32_t>(code.bits) << (kPeekBits - code.length);
        for (uint32_t i = 0; i < 1u << (kPeekBits - code.length); ++i) table[first + i] = entry;
    }
    Lookups() {
        for (int colour = 0; colour < 2; ++colour) {
            for (int run = 0; run < 64; ++run) {
                const Code& k = terminating_code(colour, run);
                fill(runs[colour], k, RunEntry{static_cast<int16_t>(run), k.length});
            }
            for (int run = 64; run <= 2560; run += 64) {
                const Code& k = makeup_code(colour, run);
                fill(runs[colour], k, RunEntry{static_cast<int16_t>(run), k.length});
            }
        }
        for (int m = 0; m < kModes; ++m)
            fill(modes, kModeCodes[m], ModeEntry{static_cast<int8_t>(m), kModeCodes[m].length});
    }
};

const Lookups& lookups() {
    static const Lookups tables;
    return tables;
}

}  // namespace

const Code& terminating_code(int colour, int run) { return colour ? kBlackTerm[run] : kWhiteTerm[run]; }
const Code& makeup_code(int colour, int run) {
    if (run >= 1792) return kSharedMakeup[(run - 1792) / 64];
    return colour ? kBlackMakeup[run / 64 - 1] : kWhiteMakeup[run / 64 - 1];
}
const Code& mode_code(Mode mode) { return kModeCodes[mode]; }
const RunEntry& run_entry(int colour, uint32_t next13) { return lookups().runs[colour][next13 & 0x1FFF]; }
const ModeEntry& mode_entry(uint32_t next13) { return lookups().modes[next13 & 0x1FFF]; }

uint8_t reverse(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void reverse_bytes(uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) p[i] = reverse(p[i]);
}

}  // namespace tamsel
