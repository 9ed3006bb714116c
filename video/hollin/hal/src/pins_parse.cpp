// Turning a PInS block into board fields: the conversion of the oldest layout, the four parsers
// and the clock-option decoders.
#include <cstring>

#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

ULONG u16(const UCHAR* p, ULONG i) { return p[i] | p[i + 1] << 8; }
ULONG u32(const UCHAR* p, ULONG i) { return u16(p, i) | u16(p, i + 2) << 16; }

// A clock byte of 0xFF means "not given".
ULONG clock_or(UCHAR v, ULONG factor, ULONG fallback) { return v == 0xFF ? fallback : v * factor; }

void common_fields(PHALBOARD b, const UCHAR* p) {
    b->ulProductID = u16(p, 10);
    b->ulBiosProg = u32(p, 6);
    b->ulPCBRev = ((((ULONG)p[35] << 8) + (p[34] & 0xF0)) << 12) + (p[34] & 0x0F);
    if (p[12] >= 32 && p[12] <= 128) {
        memcpy(b->szSerialNo, p + 12, 16);
        b->szSerialNo[16] = 0;
    } else {
        static const char kNoSerial[] = "*** NO SERIAL NUMBER ***";
        static_assert(sizeof kNoSerial == 25);
        memcpy(b->szSerialNo, kNoSerial, sizeof kNoSerial);
    }
}

void or_straps(PHALBOARD b) {
    ULONG straps = 0;
    os(b)->OSReadStraps(b, &straps);
    b->flStraps |= straps;
}

// Values of the form (word / 100) - 100 when the word is not 0.
bool mhz_code(const UCHAR* p, ULONG i, UCHAR* out) {
    ULONG w = u16(p, i);
    if (w == 0) {
        return false;
    }
    *out = static_cast<UCHAR>(w / 100 - 100);
    return true;
}

const UCHAR kClockDiv[6] = {19, 37, 73, 18, 35, 17};

void decode_div(UCHAR* field, ULONG code) {
    if (code < 6) {
        *field = kClockDiv[code];
    }
}

}  // namespace

VOID HALCopyBytes(PVOID pDest, const VOID* pSource, ULONG count) {
    PUCHAR d = static_cast<PUCHAR>(pDest);
    const UCHAR* s = static_cast<const UCHAR*>(pSource);
    for (ULONG i = 0; i < count; ++i) {
        d[i] = s[i];
    }
}

ULONG HALConvertPInS1(PHALBOARD b, PUCHAR p) {
    HAL_GUARD(b);
    if (p[0] != 64) {
        return b->ulStatus;
    }
    UCHAR n[64] = {};
    n[0] = 0x2E;
    n[1] = 0x41;
    n[2] = 64;
    n[4] = p[56];
    n[5] = p[57];
    HALCopyBytes(n + 6, p + 42, 4);
    HALCopyBytes(n + 12, p + 4, 10);
    HALCopyBytes(n + 22, p + 46, 4);
    n[34] = p[18];
    n[35] = p[19];
    n[40] = 0x26;
    n[41] = p[22] == 1 ? 120 : p[22] == 2 ? 140 : 75;
    mhz_code(p, 24, &n[41]);
    n[42] = n[41];
    n[43] = 50;
    mhz_code(p, 28, &n[43]);
    n[44] = 0xFF;
    if (!mhz_code(p, 30, &n[45])) {
        n[45] = n[43];
    }
    if (!mhz_code(p, 32, &n[46])) {
        n[46] = n[45];
    }
    n[47] = static_cast<UCHAR>(u16(p, 34) / 100 - 100);
    for (int i : {48, 49, 50, 51, 53, 54}) {
        n[i] = 0xFF;
    }
    n[52] = p[58] ^ 0x40;
    HALCopyBytes(p, n, 63);
    UCHAR sum = 0;
    for (int i = 0; i < 63; ++i) {
        sum = static_cast<UCHAR>(sum + p[i]);
    }
    p[63] = static_cast<UCHAR>(0x100 - sum);
    return b->ulStatus;
}

ULONG HALParsePInS2(PHALBOARD b) {
    HAL_GUARD(b);
    PUCHAR p = b->PInS;
    if (p[0] == 64) {
        HALConvertPInS1(b, p);
    }
    common_fields(b, p);
    b->ulMaxPixClock = p[41] == 0xFF ? 230000 : (p[41] + 100) * 1000;
    b->ulMaxPixClock2 = b->ulMaxPixClock;
    for (ULONG& limit : b->aulClockLimit) {
        limit = p[42] == 0xFF ? b->ulMaxPixClock : (p[42] + 100) * 1000;
    }
    ULONG mem = (p[51] & 1) ? 1 : 0;
    if (p[51] & 2) mem |= 1 << 8;
    if (p[51] & 4) mem |= 1 << 16;
    if (p[51] & 8) mem |= 1 << 17;
    b->ulMemOption = mem;
    b->ulMemoryType = 0;
    HALBiosDword(b, 1436) = 0;
    HALBiosDword(b, 1440) = p[52];
    b->ulRefClock = 14318;
    or_straps(b);
    return b->ulStatus;
}

ULONG HALParsePInS3(PHALBOARD b) {
    HAL_GUARD(b);
    const UCHAR* p = b->PInS;
    common_fields(b, p);
    b->ulDVDInfo = p[3] & 31;
    b->ulMaxPixClock = p[36] == 0xFF ? 230000 : (p[36] + 100) * 1000;
    b->ulMaxPixClock2 = b->ulMaxPixClock;
    for (int i = 0; i < 4; ++i) {
        b->aulClockLimit[i] = p[37 + i] == 0xFF ? b->ulMaxPixClock : (p[37 + i] + 100) * 1000;
    }
    b->ulMemOption = u32(p, 48) == 0xFFFFFFFF ? 0x01250A21 : u32(p, 48);
    b->ulMemoryType = 0;
    HALBiosDword(b, 1436) = p[54];
    HALBiosDword(b, 1456) = p[55] == 0xFF ? 0x20002 : ((p[55] & 0x38) << 13) + (p[55] & 7);
    HALBiosDword(b, HAL_OFS_MEMCTL) =
        ((ULONG)(p[57] & 0xF0) << 21) | ((ULONG)(p[57] & 3) << 22) | ((ULONG)(p[56] >> 4) << 5) | (p[56] & 0x0F);
    HALBiosDword(b, 1448) = p[58] * 4096u;
    HALBiosDword(b, 1440) = p[53];
    static const ULONG kMemory[4] = {0x200000, 0x400000, 0x800000, 0x200000};
    b->ulBaseMemory = kMemory[p[55] >> 6];
    b->ulRefClock = (p[52] & 0x20) ? 14318 : 27000;
    b->ucAddOnHint = p[59];
    or_straps(b);
    return b->ulStatus;
}

ULONG HALParsePInS4(PHALBOARD b) {
    HAL_GUARD(b);
    const UCHAR* p = b->PInS;
    common_fields(b, p);
    b->ulDVDInfo = p[3] & 31;
    b->ulMaxPixClock = clock_or(p[39], 4000, 230000);
    b->ulMaxPixClock2 = clock_or(p[38], 4000, b->ulMaxPixClock);
    b->aulClockLimit[0] = clock_or(p[40], 4000, b->ulMaxPixClock);
    for (int i = 1; i < 4; ++i) {
        b->aulClockLimit[i] = clock_or(p[40 + i], 4000, b->aulClockLimit[i - 1]);
    }
    HALDecodeClockOption4(b, p[55], u32(p, 57), &b->SClkInfoVGA);
    HALDecodeClockOption4(b, p[65], u32(p, 67), &b->SClkInfoSet1);
    HALDecodeClockOption4(b, p[75], u32(p, 77), &b->SClkInfoSet2);
    b->SClkInfoVGA.ulMCTLWTST = u32(p, 61);
    b->SClkInfoSet1.ulMCTLWTST = u32(p, 71);
    b->SClkInfoSet2.ulMCTLWTST = u32(p, 81);
    b->ulMemoryType = (p[92] & 0x10) ? 5 : 2;
    ULONG p86 = p[86], p87 = p[87], p53 = p[53];
    HALBiosDword(b, HAL_OFS_MEMCTL) = (((((p87 & 3) << 1 | (p87 & 0xF0)) << 20 | (p86 & 0xF0)) << 1)) | (p86 & 0x0F);
    HALBiosDword(b, 1444) = ((((p53 & 0x40) << 7 | p53) & ~0x7Fu) << 8 | (p53 & 0x38)) << 7;
    HALBiosDword(b, 1440) = p[90];
    static const ULONG kMemory[4] = {0x400000, 0x800000, 0x1000000, 0x2000000};
    b->ulBaseMemory = kMemory[(p[92] >> 2) & 3];
    b->ulRefClock = (p[92] & 1) ? 14318 : 27000;
    b->ucAddOnHint = p[91];
    or_straps(b);
    return b->ulStatus;
}

ULONG HALParsePInS5(PHALBOARD b) {
    HAL_GUARD(b);
    PUCHAR p = b->PInS;
    common_fields(b, p);
    ULONG v = u16(p, 4);
    b->ulDVDInfo = p[3] & 31;
    if ((b->ulPCBRev & 0xFFFF0000) > 0x03E80000) {
        b->ulPCBRev += 0x17700000;
    }
    ULONG factor = v >= 0x0501 ? 8000 : 6000;
    b->ulMaxPixClock = p[38] * factor;
    b->ulMaxPixClock2 = b->ulMaxPixClock3 = p[36] * factor;
    auto fill = [p](int i, UCHAR value) {
        if (p[i] == 0xFF) {
            p[i] = value;
        }
    };
    fill(39, static_cast<UCHAR>(b->ulMaxPixClock / 4000));
    fill(40, p[39]);
    fill(41, p[40]);
    fill(42, p[41]);
    fill(118, p[39]);
    fill(119, p[118]);
    fill(43, static_cast<UCHAR>(b->ulMaxPixClock3 / 4000));
    fill(44, p[43]);
    fill(124, p[42]);
    fill(125, p[44]);
    for (int i = 0; i < 4; ++i) {
        b->aulClockLimit[i] = p[39 + i] * 4000u;
    }
    struct {
        ULONG offset;
        ULONG value;
    } const fields[] = {
        {1524, p[56] * 4000u}, {1528, p[57] * 4000u}, {1532, u32(p, 58)},     {1536, u32(p, 66)},
        {1540, u32(p, 70)},    {1544, u32(p, 62)},    {1548, p[74] * 4000u},  {1552, p[75] * 4000u},
        {1556, u32(p, 76)},    {1568, u32(p, 80)},    {1560, u32(p, 84)},     {1564, u32(p, 88)},
        {1572, p[92] * 4000u}, {1576, p[92] * 4000u}, {1580, u32(p, 94)},     {1584, u32(p, 102)},
        {1588, u32(p, 106)},   {1592, u32(p, 98)},
    };
    for (const auto& f : fields) {
        HALBiosDword(b, f.offset) = f.value;
    }
    ULONG memOption = HALBiosDword(b, 1580);
    if ((memOption & 3) == 3 || ((memOption >> 10) & 3) == 3 || ((memOption >> 20) & 3) == 3) {
        ULONG device = device_id(b);
        bool older = device != 0x7B63 && !(device == 0x7B47 && b->ulChipRev >= 130);
        b->flStraps |= older ? 0x100 : 0x200;
    }
    UCHAR m = p[114];
    bool alt = ((m >> 5) & 3) == 1;
    switch ((m >> 3) & 3) {
        case 0: b->ulMemoryType = alt ? 8 : 5; break;
        case 1: b->ulMemoryType = alt ? 9 : 7; break;
        case 2: b->ulMemoryType = alt ? 11 : 10; break;
        default: b->ulMemoryType = 5; break;
    }
    HALBiosDword(b, 1444) = u32(p, 48);
    HALBiosDword(b, 1448) = u32(p, 52);
    HALBiosDword(b, 1440) = 0;
    switch (m & 7) {
        case 1: b->ulBaseMemory = 0x1000000; break;
        case 2: b->ulBaseMemory = 0x1800000; break;
        case 3: b->ulBaseMemory = 0x2000000; break;
        default: b->ulBaseMemory = 0x800000; break;
    }
    UCHAR options = p[110];
    b->ulRefClock = (options & 1) ? 14318 : 27000;
    UCHAR hint = 0xFF;
    if (!(options & 2)) hint &= ~0x20;
    if (!(options & 4)) hint &= ~0x10;
    if (!(options & 8)) hint &= ~0x08;
    b->ucAddOnHint = hint;
    b->flStraps |= (u32(p, 110) >> 22) & 0xE0;
    b->SClkInfoVGA.ulSystemPllFreq = HALBiosDword(b, 1524);
    b->SClkInfoSet1.ulSystemPllFreq = HALBiosDword(b, 1572);
    b->SClkInfoSet2.ulSystemPllFreq = HALBiosDword(b, 1548);
    HALDecodeClockOption(b, HALBiosDword(b, 1532), &b->SClkInfoVGA);
    HALDecodeClockOption(b, HALBiosDword(b, 1580), &b->SClkInfoSet1);
    HALDecodeClockOption(b, HALBiosDword(b, 1556), &b->SClkInfoSet2);
    return b->ulStatus;
}

ULONG HALDecodeClockOption(PHALBOARD b, ULONG w, PHALSCLKINFO r) {
    HAL_GUARD(b);
    decode_div(&r->ucGraphicClockDiv, (w >> 3) & 7);
    decode_div(&r->ucMemoryClockDiv, (w >> 13) & 7);
    decode_div(&r->ucWarpClockDiv, (w >> 23) & 7);
    r->ucGraphicClockDesc = static_cast<UCHAR>(((w & 3) << 4) | ((w >> 6) & 0x0F));
    r->ucMemoryClockDesc = static_cast<UCHAR>(((w >> 16) & 0x0F) | ((w >> 6) & 0x30));
    r->ucWarpClockDesc = static_cast<UCHAR>(((w >> 26) & 0x0F) | ((w >> 16) & 0x30));
    return b->ulStatus;
}

ULONG HALDecodeClockOption4(PHALBOARD b, ULONG f, ULONG w, PHALSCLKINFO r) {
    HAL_GUARD(b);
    HALDecodeClockOption(b, w, r);
    r->ulSystemPllFreq = f * 1000;
    if ((w & 3) == 1) {
        switch ((w >> 3) & 7) {
            case 0: r->ulSystemPllFreq = f * 3000; break;
            case 1: r->ulSystemPllFreq = f * 5000 / 2; break;
            case 2: r->ulSystemPllFreq = f * 9000 / 4; break;
            case 3: r->ulSystemPllFreq = f * 2000; break;
            case 4: r->ulSystemPllFreq = f * 3000 / 2; break;
            default: break;
        }
    }
    return b->ulStatus;
}
