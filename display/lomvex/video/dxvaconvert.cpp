// DirectX VA buffers into the decoder engine's command format: the picture header, and per
// macroblock a record with its predictions followed by its residual blocks. Every copy is bounded
// by the current slot and by the application's buffer.
#include <cstring>

#include "lomvex/video/mocomp.h"

namespace {
// Size of the first header; bWritePictureHeader starts the write offset here, so whatever is
// appended follows it.
constexpr ULONG kHeaderBytes = 16;
constexpr ULONG kBlockSamples = 64;
constexpr UCHAR kTypeI = 1, kTypeP = 2;

// Prediction records: {reference << 11 | x word, y word} for P0..P3 and their half-sample words.
struct PREDICTIONS {
    USHORT awHalf[4];
    USHORT awPos[4][2];
};

struct MBINFO {
    USHORT wMBaddress, wMBtype;
    ULONG dwMB_SNL;
    USHORT wPatternCode;
    DXVA_MVvalue mv[4];
};

// Marks vectors whose remainder by 4 is -1. The remainder takes the sign of c, so -1 and -5 are
// marked but 3 and -3 are not.
USHORT S(LONG c) { return c % 4 == -1 ? 0x8000 : 0; }
// Turns a half-sample vector into a full-sample position with the mark in bit 15. With ox = 32, dx
// = 5 gives 34 and dx = -1 gives 31 with the mark, 0x801F.
USHORT X(LONG dx, LONG ox) { return static_cast<USHORT>((((dx >> 1) + ox) & 0x7FFF) | S(dx)); }
// Moves a field vector to a frame line of the wanted parity, given an even oy: f = 0 rounds to an
// even line and f = 1 to an odd one. With oy = 32 and e = 5 that is 36 or 37. One half sample in a
// field equals one frame line, so e is added undivided.
USHORT F(LONG e, ULONG f, LONG oy, LONG add = 0) {
    const LONG y = f == 0 ? oy + e - (e & 1) : oy + e + ((~e) & 1);
    return static_cast<USHORT>(((y + add) & 0x7FFF) | S(e));
}
USHORT Yframe(LONG dy, LONG oy) { return static_cast<USHORT>((((dy >> 1) + oy) & 0x7FFF) | S(dy)); }
// Bits 0 and 1 are the half-sample bits of dx and e; bits 2 and 3 are those of the vectors halved
// toward zero. dx = 5 and e = 2 give 9.
USHORT H(LONG dx, LONG e) {
    return static_cast<USHORT>(((e / 2) & 1) << 3 | ((dx / 2) & 1) << 2 | (e & 1) << 1 | (dx & 1));
}

// Reference indexes sit above the x word's 11 position bits.
VOID vSet(PREDICTIONS& p, ULONG i, ULONG ref, USHORT x, USHORT y, USHORT half) {
    // The mask keeps the mark in bit 15 and clears bits 11 to 14 for the index: reference 2 with x
    // = 34 gives 0x1022.
    p.awPos[i][0] = static_cast<USHORT>((ref & 3) << 11 | (x & 0x87FF));
    p.awPos[i][1] = y;
    p.awHalf[i] = half;
}

// Fills up to four predictions for the macroblock at address a. Entries 0 and 2 are forward and 1
// and 3 backward, except with motion type 3, where the forward branch also uses entry 1 and, in
// frames, entry 3. Unused entries stay zero.
VOID vComputePredictions(const MBINFO& mb, ULONG a, PREDICTIONS& p) {
    const MOCOMPSTATE& m = gMoComp;
    p = {};
    const ULONG W = m.ulMBDims >> 16;
    const ULONG mbw = m.wMBSize >> 8, mbh = m.wMBSize & 0xFF;
    const BOOL bFrame = m.jPicStructure == DXVA_PICTURE_STRUCTURE_FRAME;
    // With 45 macroblocks of 16 x 16 per row, a = 47 is column 2, row 1. That gives ox = 32, and
    // oy = 16 in a frame but 32 in a field picture, whose lines are two frame lines apart.
    const LONG ox = static_cast<LONG>((W ? a % W : 0) * mbw);
    const LONG oy = static_cast<LONG>((W ? a / W : 0) * mbh * (bFrame ? 1 : 2));
    const ULONG mt = (mb.wMBtype >> 8) & 3;
    const ULONG pbot = m.jPicStructure == DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD;
    auto fs = [&](ULONG i) -> ULONG { return (mb.wMBtype >> (12 + i)) & 1; };
    const BOOL bFwd = (mb.wMBtype & DXVA_MB_MOTION_FORWARD) != 0, bBwd = (mb.wMBtype & DXVA_MB_MOTION_BACKWARD) != 0;
    ULONG ref[4] = {m.jForward & 3u, m.jBackward & 3u, m.jForward & 3u, m.jBackward & 3u};
    const ULONG cur = m.jDecoded & 3u;
    auto dx = [&](ULONG i) -> LONG { return mb.mv[i].horz; };
    auto dy = [&](ULONG i) -> LONG { return mb.mv[i].vert; };
    // A P picture's macroblock without the forward flag still gets entry 0, from its first vector;
    // the branches for special motion types ask for the flag.
    if (bFwd || m.jPicType == kTypeP) {
        if (bFrame && bFwd && mt == 1) {
            // Vertical vectors are halved to field units before F places them on a line of the
            // selected field.
            const LONG e0 = dy(0) >> 1, e2 = dy(2) >> 1;
            vSet(p, 0, ref[0], X(dx(0), ox), F(e0, fs(0), oy), H(dx(0), e0));
            vSet(p, 2, ref[2], X(dx(2), ox), F(e2, fs(2), oy), H(dx(2), e2));
        } else if (bFrame && bFwd && mt == 3) {
            ref[1] = ref[3] = m.jForward & 3u;
            static constexpr ULONG kSel[4] = {0, 1, 1, 0};
            for (ULONG i = 0; i < 4; ++i) {
                const LONG e = dy(i) >> 1;
                vSet(p, i, ref[i], X(dx(i), ox), F(e, kSel[i], oy), H(dx(i), e));
            }
        } else if (bFrame) {
            vSet(p, 0, ref[0], X(dx(0), ox), Yframe(dy(0), oy), H(dx(0), dy(0)));
        } else if (mt == 3 && bFwd) {
            // In a second field the opposite parity is the first field of the same frame, which
            // lies in the surface being decoded.
            if (m.jSecondField) ref[1] = cur;
            else ref[3] = m.jForward & 3u;
            vSet(p, 0, ref[0], X(dx(0), ox), F(dy(0), pbot, oy), H(dx(0), dy(0)));
            vSet(p, 1, ref[1], X(dx(1), ox), F(dy(1), 1 - pbot, oy), H(dx(1), dy(1)));
        } else {
            // Field prediction, or 16 x 8 with its second half.
            if (m.jSecondField && m.jPicType == kTypeP && fs(0) != pbot) ref[0] = cur;
            vSet(p, 0, ref[0], X(dx(0), ox), F(dy(0), fs(0), oy), H(dx(0), dy(0)));
            if (mt == 2 && bFwd) {
                if (m.jSecondField && m.jPicType == kTypeP && fs(2) != pbot) ref[2] = cur;
                // The lower half starts eight field lines down, which is 16 frame lines.
                vSet(p, 2, ref[2], X(dx(2), ox), F(dy(2), fs(2), oy, 16), H(dx(2), dy(2)));
            }
        }
    }
    // Runs in addition to the forward part, so a macroblock with both flags has both sets of
    // entries filled.
    if (bBwd) {
        if (bFrame && mt == 1) {
            const LONG e1 = dy(1) >> 1, e3 = dy(3) >> 1;
            vSet(p, 1, ref[1], X(dx(1), ox), F(e1, fs(1), oy), H(dx(1), e1));
            vSet(p, 3, ref[3], X(dx(3), ox), F(e3, fs(3), oy), H(dx(3), e3));
        } else if (bFrame && mt == 2) {
            vSet(p, 1, ref[1], X(dx(1), ox), Yframe(dy(1), oy), H(dx(1), dy(1)));
        } else if (!bFrame && (mt == 1 || mt == 2)) {
            vSet(p, 1, ref[1], X(dx(1), ox), F(dy(1), fs(1), oy), H(dx(1), dy(1)));
            if (mt == 2) vSet(p, 3, ref[3], X(dx(3), ox), F(dy(3), fs(3), oy, 16), H(dx(3), dy(3)));
        }
    }
}

USHORT wRecordFlags(USHORT wMBtype) {
    // Bits 0 and 2 stay in place and bit 1 moves to bit 3, so 0x0006 becomes 0x000C.
    return static_cast<USHORT>((wMBtype & 1) | (wMBtype & 4) | ((wMBtype & 2) << 2));
}

BOOL bWriteRecord(const MBINFO& mb, USHORT wPattern, USHORT wFlags, UCHAR jMotion, ULONG a) {
    BYTE ab[32] = {};
    std::memcpy(ab, &wPattern, 2);
    std::memcpy(ab + 2, &wFlags, 2);
    ab[4] = jMotion;
    ab[5] = (mb.wMBtype >> 5) & 1;
    if (gMoComp.jPicType == kTypeI) return bSlotWrite(ab, 16);
    PREDICTIONS p;
    vComputePredictions(mb, a, p);
    std::memcpy(ab + 8, p.awHalf, sizeof p.awHalf);
    std::memcpy(ab + 16, p.awPos, sizeof p.awPos);
    return bSlotWrite(ab, 32);
}

ULONG cBits6(ULONG v) {
    ULONG c = 0;
    // Each step clears the lowest set bit: 0x2D takes four steps and returns 4.
    for (v &= 0x3F; v; v &= v - 1) ++c;
    return c;
}

// Residual blocks of one macroblock: I pictures widen 8-bit samples, others copy 16-bit ones.
BOOL bCopyResidual(ULONG cBlocks, ULONG ulOffset, const BYTE* pjResid, ULONG cjResid) {
    const BOOL bWiden = gMoComp.jPicType == kTypeI;
    const ULONGLONG cjNeed = ULONGLONG(cBlocks) * kBlockSamples * (bWiden ? 1 : 2);
    if (ULONGLONG(ulOffset) + cjNeed > cjResid) return FALSE;
    const BYTE* pj = pjResid + ulOffset;
    if (!bWiden) return bSlotWrite(pj, static_cast<ULONG>(cjNeed));
    for (ULONG b = 0; b < cBlocks; ++b) {
        SHORT as[kBlockSamples];
        for (ULONG i = 0; i < kBlockSamples; ++i) as[i] = pj[b * kBlockSamples + i];
        if (!bSlotWrite(as, sizeof as)) return FALSE;
    }
    return TRUE;
}
}  // namespace

BYTE* pjCurrentSlot() {
    const BITSTREAMPOOL& pool = gBitstreamPool;
    // An index outside the pool means there is no current slot, and callers take null as that
    // answer.
    if (pool.iCurrentSlot >= pool.cAgpBuffers) return nullptr;
    return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pool.aBitstreamSlot[pool.iCurrentSlot].ulLinearAddress));
}

BOOL bSlotWrite(const void* pv, ULONG cj) {
    BYTE* pjSlot = pjCurrentSlot();
    ULONG& off = gMoComp.ulWriteOffset;
    // A write happens whole or not at all. Comparing with the room left, after checking the
    // offset, avoids a sum that could overflow.
    if (!pjSlot || off > gBitstreamPool.cbSlot || cj > gBitstreamPool.cbSlot - off) return FALSE;
    std::memcpy(pjSlot + off, pv, cj);
    off += cj;
    return TRUE;
}

BOOL bWritePictureHeader(DXVA_PictureParameters* pParams) {
    MOCOMPSTATE& m = gMoComp;
    BYTE* pjSlot = pjCurrentSlot();
    if (!pjSlot || gBitstreamPool.cbSlot < kHeaderBytes) return FALSE;
    BYTE h[kHeaderBytes] = {};
    static constexpr UCHAR kType[4] = {2, 3, 1, 1};
    // Intra outranks backward prediction: indexes 2 and 3 both give type 1, index 1 gives 3 and
    // index 0 gives 2.
    const ULONG iType = 2 * (pParams->bPicIntra != 0) + (pParams->bPicBackwardPrediction != 0);
    h[0] = kType[iType];
    h[1] = pParams->bPicStructure;
    if (m.bVldMode) h[2] = pParams->bSecondField;
    else if (h[0] == kTypeP && pParams->bPicStructure != DXVA_PICTURE_STRUCTURE_FRAME) h[2] = pParams->bSecondField;
    h[3] = static_cast<BYTE>(pParams->wDecodedPictureIndex);
    h[4] = static_cast<BYTE>(pParams->wForwardRefPictureIndex);
    const BYTE jBackward = static_cast<BYTE>(pParams->wBackwardRefPictureIndex);
    // A low byte of 0xFF stands for no backward reference, and the forward one takes its place.
    h[5] = jBackward == 0xFF ? static_cast<BYTE>(pParams->wForwardRefPictureIndex) : jBackward;
    h[6] = static_cast<BYTE>(pParams->wPicWidthInMBminus1);
    const ULONG mbh = pParams->bMacroblockHeightMinus1 + 1u;
    // With cy = 480 and 16-line macroblocks, a request for 36 rows is cut to 30. The lower value
    // goes into pParams, from where hrPictureParameters passes it to the application.
    const ULONG cy = m.ulPictureSize & 0xFFFF;
    // Rows past the picture would be decoded outside the surface.
    if ((pParams->wPicHeightInMBminus1 + 1u) * mbh > cy && cy >= mbh)
        pParams->wPicHeightInMBminus1 = static_cast<WORD>(cy / mbh - 1);
    h[7] = static_cast<BYTE>(pParams->wPicHeightInMBminus1);
    h[10] = (pParams->wBitstreamPCEelements >> 11) & 1;
    // Four bits of the counter are sent, so the seventeenth picture after a lock carries 0 again.
    h[13] = m.jPictureCounter & 15;
    m.jPictureCounter = static_cast<UCHAR>(m.jPictureCounter + 1);
    std::memcpy(pjSlot, h, sizeof h);
    // Kept for the conversion of this picture's macroblocks, which arrive in later buffers.
    m.jPicType = h[0];
    m.jPicStructure = h[1];
    m.jSecondField = pParams->bSecondField;
    m.jDecoded = h[3];
    m.jForward = h[4];
    m.jBackward = h[5];
    m.jMV_RPS = pParams->bMV_RPS;
    m.wMBSize = static_cast<USHORT>((pParams->bMacroblockWidthMinus1 + 1u) << 8 | (mbh & 0xFF));
    // Taken after the height was lowered: 45 x 30 macroblocks give 0x002D001E.
    m.ulMBDims = (pParams->wPicWidthInMBminus1 + 1u) << 16 | (pParams->wPicHeightInMBminus1 + 1u);
    m.ulWriteOffset = kHeaderBytes;
    m.bPictureOpen = 1;
    return TRUE;
}

HRESULT hrConvertMacroblocks(const BYTE* pjMB, ULONG cjMB, const BYTE* pjResid, ULONG cjResid) {
    MOCOMPSTATE& m = gMoComp;
    // The entry size follows the picture type, and a partial entry at the end of the buffer is
    // dropped.
    const ULONG cjEntry = m.jPicType == kTypeI ? sizeof(DXVA_MBctrl_I_OffHostIDCT_1) : sizeof(DXVA_MBctrl_P_OffHostIDCT_1);
    const BOOL bFrame = m.jPicStructure == DXVA_PICTURE_STRUCTURE_FRAME;
    for (ULONG n = 0; n < cjMB / cjEntry; ++n) {
        MBINFO mb{};
        const BYTE* pj = pjMB + n * cjEntry;
        std::memcpy(&mb.wMBaddress, pj, 2);
        std::memcpy(&mb.wMBtype, pj + 2, 2);
        std::memcpy(&mb.dwMB_SNL, pj + 4, 4);
        std::memcpy(&mb.wPatternCode, pj + 8, 2);
        if (cjEntry == sizeof(DXVA_MBctrl_P_OffHostIDCT_1)) std::memcpy(mb.mv, pj + 16, sizeof mb.mv);
        // The block pattern starts at bit 6: 0x0FC0 becomes 0x3F, six blocks.
        const USHORT wPattern = mb.wPatternCode >> 6;
        // Positions come from the running count, not from wMBaddress, so entries must arrive in
        // order.
        const ULONG a = m.cMacroblocks;
        if (!bWriteRecord(mb, wPattern, wRecordFlags(mb.wMBtype), (mb.wMBtype >> 8) & 3, a)) return E_INVALIDARG;
        // Residuals directly follow their record. The low 24 bits of dwMB_SNL count 32-bit words,
        // so 3 means byte offset 12.
        if (wPattern && !bCopyResidual(cBits6(wPattern), (mb.dwMB_SNL & 0xFFFFFF) * 4, pjResid, cjResid)) return E_INVALIDARG;
        m.cMacroblocks = static_cast<USHORT>(m.cMacroblocks + 1);
        const ULONG cSkipped = mb.dwMB_SNL >> 24;
        if (!cSkipped) continue;
        // Skipped macroblocks in a P picture are predicted with zero vectors; in other types they
        // repeat the vectors of the macroblock before them.
        if (m.jPicType == kTypeP) std::memset(mb.mv, 0, sizeof mb.mv);
        UCHAR jMotion = 2;
        if (!bFrame) {
            jMotion = 1;
            // In a field picture a skipped macroblock refers to the field of its own parity, so
            // both select bits are set for a bottom field and cleared for a top one.
            const USHORT bits = m.jPicStructure == DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD ? 0x3000 : 0;
            mb.wMBtype = static_cast<USHORT>((mb.wMBtype & ~0x3000) | bits);
        }
        mb.wMBtype = static_cast<USHORT>((mb.wMBtype & ~(DXVA_MB_INTRA | DXVA_MB_MOTION_TYPE_MASK)) | jMotion << 8);
        // Skipped macroblocks get records without residuals. If a = 10 and three are skipped, they
        // take 11 to 13 and the count ends at 14, the next buffer's required first address.
        for (ULONG k = 1; k <= cSkipped; ++k) {
            if (!bWriteRecord(mb, 0, wRecordFlags(mb.wMBtype), jMotion, a + k)) return E_INVALIDARG;
        }
        m.cMacroblocks = static_cast<USHORT>(m.cMacroblocks + cSkipped);
    }
    return DD_OK;
}
