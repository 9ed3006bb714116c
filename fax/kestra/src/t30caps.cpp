// DIS/DTC and DCS frames decoded into the line's capability records.
#include "kestra/src/fax.h"

using namespace kestra;

namespace {

// T.30 bit n of a frame's FIF, where bits from 25 on count only behind set extension bits.
class Fif {
public:
    Fif(const uint8_t* fif, int length) : fif_(fif), length_(length < 0 ? 0 : length) {}
    bool operator()(int n) const { return present(n) && raw(n); }
    // The octet that holds bit n is in the frame and reachable through the extension bits.
    bool present(int n) const {
        if ((n - 1) / 8 >= length_) return false;
        for (int ext = 24; ext < n && n > 24; ext += 8)
            if (!raw(ext)) return false;
        return true;
    }

private:
    bool raw(int n) const {
        int byte = (n - 1) / 8;
        return byte < length_ && (fif_[byte] >> ((n - 1) % 8) & 1);
    }
    const uint8_t* fif_;
    int length_;
};

struct BitValue {
    uint8_t bit;
    uint8_t index;
};

int field(const Fif& b, std::initializer_list<int> bits) {
    int v = 0, weight = 1;
    for (int n : bits) {
        if (b(n)) v += weight;
        weight <<= 1;
    }
    return v;
}

uint8_t width_value(const Fif& b) {
    static const uint8_t kWidth[] = {0, 1, 2, 255};
    return kWidth[field(b, {17, 18})];
}

uint8_t length_value(const Fif& b) {
    static const uint8_t kLength[] = {0, 2, 1, 3};  // index: bit 19 + 2 * bit 20
    return kLength[field(b, {19, 20})];
}

// Scan time patterns: index bit 21 + 2 * bit 22 + 4 * bit 23.
constexpr uint8_t kDisScan[] = {5, 1, 3, 4, 7, 6, 2, 0};
constexpr uint8_t kDcsScan[] = {5, 1, 3, 255, 7, 255, 255, 0};

constexpr BitValue kDisBits[] = {
    {1, DIS_STORE_FWD}, {3, DIS_REAL_TIME}, {6, DIS_V8}, {7, DIS_PREFERRED_OCTETS}, {9, DIS_TRANSMITTER_T4},
    {10, DIS_RECEIVER_T4}, {15, DIS_RESOLUTION}, {16, DIS_TWOD}, {25, DIS_HANDSHAKE_2400},
    {26, DIS_UNCOMPRESSED}, {27, DIS_ECM}, {29, DIS_ELM}, {31, DIS_MMR}, {34, DIS_MULT_SEL_POLLING},
    {35, DIS_POLLED_SUBADDRESS}, {36, DIS_LOSSLESS}, {37, DIS_PLANE_INTERLEAVE}, {38, DIS_ADPCM},
    {41, DIS_RES_200_400}, {42, DIS_RES_300_300}, {43, DIS_RES_400_400}, {46, DIS_MIN_SCAN_HIGHER},
    {47, DIS_SELECTIVE_POLLING}, {49, DIS_SUBADDRESSING}, {50, DIS_PASSWORD}, {51, DIS_DATA_FILE}, {53, DIS_BFT},
    {54, DIS_DTM}, {55, DIS_EDIFACT}, {57, DIS_BTM}, {59, DIS_CHARACTER_FILE}, {60, DIS_CHARACTER_MODE},
    {62, DIS_MIXED_MODE}, {65, DIS_PROCESSABLE_26}, {66, DIS_DIGITAL_NETWORK}, {67, DIS_FULL_DUPLEX},
    {68, DIS_JPEG}, {69, DIS_JPEG_FULL_COLOR}, {71, DIS_JPEG_12BIT}, {73, DIS_JPEG_NO_SUBSAMPLING},
    {74, DIS_JPEG_ILLUMINANT}, {75, DIS_JPEG_GAMUT}, {76, DIS_NA_LETTER}, {77, DIS_NA_LEGAL}, {78, DIS_JBIG},
    {79, DIS_JBIG_L0}, {81, DIS_HKM}, {82, DIS_RSA}, {83, DIS_OVERRIDE}, {84, DIS_HFX40_CIPHER},
    {87, DIS_HFX40_HASHING}, {95, DIS_MRC_STRIPS}, {97, DIS_COLOR_300_400}, {98, DIS_COLOR_100},
    {99, DIS_PHASEC_BFT}, {101, DIS_ISP}, {102, DIS_IRA}, {105, DIS_RES_600_600}, {106, DIS_RES_1200_1200},
    {107, DIS_RES_300_600}, {108, DIS_RES_400_800}, {109, DIS_RES_600_1200},
};

struct DcsBit {
    uint8_t bit;
    uint8_t index;
    uint16_t page_type;  // bits of cur_eff_page_type the value adds
};
constexpr DcsBit kDcsBits[] = {
    {1, DCS_STORE_FWD, 0}, {3, DCS_REAL_TIME, 0}, {10, DCS_RECEIVER_T4, 0}, {16, DCS_TWOD, 0},
    {25, DCS_HANDSHAKE_2400, 0}, {26, DCS_UNCOMPRESSED, 0}, {29, DCS_ELM, 0}, {31, DCS_MMR, 0},
    {36, DCS_LOSSLESS, 0x400}, {37, DCS_PLANE_INTERLEAVE, 0x4000}, {38, DCS_ADPCM, 0}, {53, DCS_BFT, 0},
    {54, DCS_DTM, 0}, {55, DCS_EDIFACT, 0}, {57, DCS_BTM, 0}, {60, DCS_CHARACTER_MODE, 0}, {62, DCS_MIXED_MODE, 0},
    {65, DCS_PROCESSABLE_26, 0}, {66, DCS_DIGITAL_NETWORK, 0}, {67, DCS_FULL_DUPLEX, 0}, {68, DCS_JPEG, 0x1},
    {69, DCS_JPEG_FULL_COLOR, 0x2}, {70, DCS_JPEG_DEFAULT_TABLES, 0x4}, {71, DCS_JPEG_12BIT, 0x8},
    {73, DCS_JPEG_NO_SUBSAMPLING, 0x10}, {74, DCS_JPEG_ILLUMINANT, 0x20}, {75, DCS_JPEG_GAMUT, 0x40},
    {76, DCS_NA_LETTER, 0}, {77, DCS_NA_LEGAL, 0}, {78, DCS_JBIG, 0x100}, {79, DCS_JBIG_L0, 0x200},
    {81, DCS_HKM, 0}, {82, DCS_RSA, 0}, {83, DCS_OVERRIDE, 0}, {84, DCS_HFX40_CIPHER, 0},
    {87, DCS_HFX40_HASHING, 0}, {95, DCS_MRC_STRIPS, 0x8000}, {99, DCS_PHASEC_BFT, 0}, {102, DCS_IRA, 0},
};

}  // namespace

void kestra::decode_dis(VellLine* line, const uint8_t* fif, int length) {
    Fif b(fif, length);
    uint8_t* v = line->Dis_dtc;
    for (const BitValue& e : kDisBits) v[e.index] = b(e.bit);
    switch (field(b, {11, 12, 13, 14})) {
    case 0: v[DIS_RATE] = 0; break;
    case 2: v[DIS_RATE] = 1; break;
    case 1: v[DIS_RATE] = 2; break;
    case 3: v[DIS_RATE] = 3; break;
    case 7: v[DIS_RATE] = 4; break;
    case 11: v[DIS_RATE] = 5; break;
    default: v[DIS_RATE] = 255; break;
    }
    v[DIS_WIDTH] = width_value(b);
    v[DIS_LENGTH] = length_value(b);
    v[DIS_SCAN] = kDisScan[field(b, {21, 22, 23})];
    static const uint8_t kUnit[] = {255, 1, 0, 2};  // index: bit 44 + 2 * bit 45
    if (b.present(44)) v[DIS_RES_UNIT] = kUnit[field(b, {44, 45})];
    v[DIS_MRC_MODE] = static_cast<uint8_t>(field(b, {92, 93, 94}));
}

void kestra::decode_dcs(VellLine* line, const uint8_t* fif, int length) {
    Fif b(fif, length);
    uint8_t* v = line->Dcs;
    int32_t& type = line->cur_eff_page_type;
    for (const DcsBit& e : kDcsBits) {
        v[e.index] = b(e.bit);
        if (v[e.index]) type |= e.page_type;
    }
    static const uint8_t kRate[16] = {0, 3, 1, 2, 9, 255, 8, 255, 7, 5, 6, 4, 255, 255, 255, 255};
    v[DCS_RATE] = kRate[field(b, {11, 12, 13, 14})];
    v[DCS_WIDTH] = width_value(b);
    v[DCS_LENGTH] = length_value(b);
    v[DCS_SCAN] = kDcsScan[field(b, {21, 22, 23})];
    v[DCS_ECM] = b(27) ? (b(28) ? 2 : 1) : 0;
    if (b(44)) v[DCS_RES_UNIT] = 1;
    int mrc = field(b, {92, 93, 94});
    v[DCS_MRC_MODE] = static_cast<uint8_t>(mrc);
    if (mrc) type |= mrc << 4;
    // The resolution: the later bit wins.
    uint8_t& res = v[DCS_RESOLUTION];
    bool coded = b(68) || b(36);
    if (b(15)) res = 1;
    for (int n : {41, 42, 43})
        if (b(n)) res = static_cast<uint8_t>(n - 39);
    if (b(68)) res = 1;
    if (b(97) && coded) {
        if (b(42)) res = 3;
        if (b(43)) res = 4;
    }
    if (b(98) && coded) res = 10;
    for (int n = 105; n <= 109; ++n)
        if (b(n)) res = static_cast<uint8_t>(n - 100);
}
