// The prediction commands of a non-intra macroblock: sources at half-sample positions in the
// reference slots, destinations in the picture being decoded, by motion type and direction.
#include "sharedcore/mocomp.h"

namespace {

constexpr ULONG kTagFirst = 0, kTagSecond = 0x30000000, kTagSingle = 0x10000000;

struct Emitter {
    ULONG* p;
    VOID word(ULONG ul) { *p++ = ul; }
};

ULONG ulCoord(ULONG ulSel, ULONG ulTag, LONG v, LONG h) {
    return ulSel | ulTag | (static_cast<ULONG>(v) & 0xFFF) << 16 | (static_cast<ULONG>(h) & 0x1FFF);
}
ULONG ulDest(ULONG ulSel, LONG v, LONG h) { return ulSel | static_cast<ULONG>(h) << 16 | (static_cast<ULONG>(v) & 0xFFFF); }

}  // namespace

ULONG uBuildPrediction(ULONG* pul, const ULONG* pulPlanes, const DXVA_PictureParameters* pParams, const MOCOMPMB* pmb) {
    const ULONG cMBx = pParams->wPicWidthInMBminus1 + 1u;
    const LONG X = static_cast<LONG>(pmb->wMBaddress % cMBx * 16), Y = static_cast<LONG>(pmb->wMBaddress / cMBx * 16);
    const BOOL bForward = (pmb->wMBtype & DXVA_MB_MOTION_FORWARD) != 0, bBackward = (pmb->wMBtype & DXVA_MB_MOTION_BACKWARD) != 0;
    const ULONG ulMotion = (pmb->wMBtype & DXVA_MB_MOTION_TYPE_MASK) >> DXVA_MB_MOTION_TYPE_SHIFT;
    ULONG e[4];
    for (int i = 0; i < 4; ++i) e[i] = pmb->wMBtype >> (12 + i) & 1;
    const DXVA_MVvalue* mv = pmb->mv;
    const ULONG Y1 = pulPlanes[0], Y2 = pulPlanes[1], Cb1 = pulPlanes[2], Cb2 = pulPlanes[3], Cr1 = pulPlanes[4], Cr2 = pulPlanes[5];
    const MOCOMPFORMAT& f = gMoCompFormat;
    // Coordinate forms.
    auto L = [&](ULONG s, ULONG t, const DXVA_MVvalue& v) { return ulCoord(s, t, 2 * Y + v.vert, 2 * X + v.horz); };
    auto L16 = [&](ULONG s, ULONG t, const DXVA_MVvalue& v) { return ulCoord(s, t, 2 * Y + 16 + v.vert, 2 * X + v.horz); };
    auto LF = [&](ULONG s, ULONG t, const DXVA_MVvalue& v) { return ulCoord(s, t, Y + v.vert / 2, 2 * X + v.horz); };
    auto C = [&](ULONG s, ULONG t, const DXVA_MVvalue& v) { return ulCoord(s, t, Y + v.vert / 2, X + v.horz / 2); };
    // The lower half of 16x8 chroma; chroma vectors are the luma ones halved toward zero.
    auto C8 = [&](ULONG s, ULONG t, const DXVA_MVvalue& v) { return ulCoord(s, t, Y + 8 + v.vert / 2, X + v.horz / 2); };
    auto CF = [&](ULONG s, ULONG t, const DXVA_MVvalue& v) { return ulCoord(s, t, Y / 2 + v.vert / 4, X + v.horz / 2); };
    Emitter o{pul};

    if (pParams->bPicStructure == DXVA_PICTURE_STRUCTURE_FRAME) {
        const ULONG SL = f.ulLumaFrame, SC = f.ulChromaFrame, SLF = f.ulLumaField, SCF = f.ulChromaField;
        if (ulMotion == 2) {
            if (bForward && bBackward) {
                o.word(5);
                o.word(L(SL, kTagFirst, mv[0])), o.word(L(SL, kTagSecond, mv[1])), o.word(ulDest(SL, Y, X)), o.word(Y1 | 0xC6000006);
                o.word(C(SC, kTagFirst, mv[0])), o.word(C(SC, kTagSecond, mv[1])), o.word(ulDest(SC, Y / 2, X / 2)), o.word(Cb1 | 0x2E000008);
                o.word(3), o.word(Cr1 | 0x3600000A);
            } else {
                const DXVA_MVvalue zero{0, 0};
                const DXVA_MVvalue& v = bBackward ? mv[1] : bForward ? mv[0] : zero;
                const ULONG s = bBackward ? 6 : 0;
                o.word(6);
                o.word(L(SL, kTagSingle, v)), o.word(ulDest(SL, Y, X)), o.word(Y1 | 0xC2000000 | s);
                o.word(C(SC, kTagSingle, v)), o.word(ulDest(SC, Y / 2, X / 2)), o.word(Cb1 | 0x22000000 | (s + 2));
                o.word(3), o.word(Cr1 | 0x22000000 | (s + 4));
            }
        } else if (ulMotion == 1) {
            const ULONG dL = ulDest(SLF, Y / 2, X), dC = ulDest(SCF, Y / 4, X / 2);
            if (bForward && bBackward) {
                o.word(5);
                o.word(LF(SLF, kTagFirst, mv[0])), o.word(LF(SLF, kTagSecond, mv[1])), o.word(dL), o.word(Y1 | 0xA2000000 | (e[0] + 1) << 26 | (6 + e[1]));
                o.word(LF(SLF, kTagFirst, mv[2])), o.word(LF(SLF, kTagSecond, mv[3])), o.word(dL), o.word(Y2 | 0xA2000000 | (e[2] + 1) << 26 | (6 + e[3]));
                for (ULONG k = 0; k < 2; ++k) {
                    const ULONG P1 = k ? Cr1 : Cb1, P2 = k ? Cr2 : Cb2, s = 2 * k;
                    o.word(5);
                    o.word(CF(SCF, kTagFirst, mv[0])), o.word(CF(SCF, kTagSecond, mv[1])), o.word(dC), o.word(P1 | 0x02000000 | (e[0] + 3 + s) << 26 | (8 + s + e[1]));
                    o.word(CF(SCF, kTagFirst, mv[2])), o.word(CF(SCF, kTagSecond, mv[3])), o.word(dC), o.word(P2 | 0x02000000 | (e[2] + 3 + s) << 26 | (8 + s + e[3]));
                }
            } else {
                const BOOL bB = bBackward;
                const DXVA_MVvalue &v1 = bB ? mv[1] : mv[0], &v2 = bB ? mv[3] : mv[2];
                const ULONG e1 = bB ? e[1] : e[0], e2 = bB ? e[3] : e[2], s = bB ? 6 : 0;
                o.word(6);
                o.word(LF(SLF, kTagSingle, v1)), o.word(dL), o.word(Y1 | 0xA2000000 | (s + e1));
                o.word(LF(SLF, kTagSingle, v2)), o.word(dL), o.word(Y2 | 0xA2000000 | (s + e2));
                for (ULONG k = 0; k < 2; ++k) {
                    const ULONG P1 = k ? Cr1 : Cb1, P2 = k ? Cr2 : Cb2, c = s + 2 + 2 * k;
                    o.word(6);
                    o.word(CF(SCF, kTagSingle, v1)), o.word(dC), o.word(P1 | 0x02000000 | (c + e1));
                    o.word(CF(SCF, kTagSingle, v2)), o.word(dC), o.word(P2 | 0x02000000 | (c + e2));
                }
            }
        } else {
            // Dual prime: each field from both parities of the forward reference.
            const ULONG dL = ulDest(SLF, Y / 2, X), dC = ulDest(SCF, Y / 4, X / 2);
            o.word(5);
            o.word(LF(SLF, kTagFirst, mv[1])), o.word(LF(SLF, kTagSecond, mv[0])), o.word(dL), o.word(Y1 | 0xAA000000);
            o.word(LF(SLF, kTagFirst, mv[3])), o.word(LF(SLF, kTagSecond, mv[2])), o.word(dL), o.word(Y2 | 0xA6000001);
            const ULONG aulOps[2][2] = {{Cb1 | 0x12000002, Cb2 | 0x0E000003}, {Cr1 | 0x1A000004, Cr2 | 0x16000005}};
            for (const auto& ops : aulOps) {
                o.word(5);
                o.word(CF(SCF, kTagFirst, mv[1])), o.word(CF(SCF, kTagSecond, mv[0])), o.word(dC), o.word(ops[0]);
                o.word(CF(SCF, kTagFirst, mv[3])), o.word(CF(SCF, kTagSecond, mv[2])), o.word(dC), o.word(ops[1]);
            }
        }
        return static_cast<ULONG>(o.p - pul);
    }

    // Field pictures: every coordinate addresses field lines.
    const ULONG SL = f.ulLumaField, SC = f.ulChromaField;
    const ULONG dL = ulDest(SL, Y, X), dC = ulDest(SC, Y / 2, X / 2);
    if (ulMotion == 2) {
        // 16x8: the upper and the lower half each with their own vectors.
        const ULONG dL8 = ulDest(SL, Y + 8, X), dC8 = ulDest(SC, (Y + 8) / 2, X / 2);
        if (bForward && bBackward) {
            const ULONG u0 = L(SL, kTagFirst, mv[0]), u1 = L(SL, kTagSecond, mv[1]);
            const ULONG l0 = L16(SL, kTagFirst, mv[2]), l1 = L16(SL, kTagSecond, mv[3]);
            o.word(5);
            o.word(u0), o.word(u1), o.word(dL), o.word(Y1 | 0xA2000000 | (e[0] + 1) << 26 | (6 + e[1]));
            o.word(l0), o.word(l1), o.word(dL8), o.word(Y1 | 0xA2000000 | (e[2] + 1) << 26 | (6 + e[3]));
            for (ULONG k = 0; k < 2; ++k) {
                const ULONG P = k ? Cr1 : Cb1, s = 2 * k;
                o.word(5);
                o.word(C(SC, kTagFirst, mv[0])), o.word(C(SC, kTagSecond, mv[1])), o.word(dC), o.word(P | 0x02000000 | (e[0] + 3 + s) << 26 | (8 + s + e[1]));
                o.word(C8(SC, kTagFirst, mv[2])), o.word(C8(SC, kTagSecond, mv[3])), o.word(dC8), o.word(P | 0x02000000 | (e[2] + 3 + s) << 26 | (8 + s + e[3]));
            }
        } else {
            const BOOL bB = bBackward;
            const ULONG e1 = bB ? e[1] : e[0], e2 = bB ? e[3] : e[2], s = bB ? 6 : 0;
            const DXVA_MVvalue &vu = bB ? mv[1] : mv[0], &vl = bB ? mv[3] : mv[2];
            const ULONG u = L(SL, kTagSingle, vu), l = L16(SL, kTagSingle, vl);
            o.word(6);
            o.word(u), o.word(dL), o.word(Y1 | 0xA2000000 | (s + e1));
            o.word(l), o.word(dL8), o.word(Y1 | 0xA2000000 | (s + e2));
            for (ULONG k = 0; k < 2; ++k) {
                const ULONG P = k ? Cr1 : Cb1, c = s + 2 + 2 * k;
                o.word(6);
                o.word(C(SC, kTagSingle, vu)), o.word(dC), o.word(P | 0x02000000 | (c + e1));
                o.word(C8(SC, kTagSingle, vl)), o.word(dC8), o.word(P | 0x02000000 | (c + e2));
            }
        }
    } else if (ulMotion == 1 && bForward && bBackward) {
        o.word(5);
        o.word(L(SL, kTagFirst, mv[0])), o.word(L(SL, kTagSecond, mv[1])), o.word(dL), o.word(Y1 | 0xC2000000 | (e[0] + 1) << 26 | (6 + e[1]));
        o.word(C(SC, kTagFirst, mv[0])), o.word(C(SC, kTagSecond, mv[1])), o.word(dC), o.word(Cb1 | 0x22000000 | (e[0] + 3) << 26 | (8 + e[1]));
        o.word(3), o.word(Cr1 | 0x22000000 | (e[0] + 5) << 26 | (10 + e[1]));
    } else if (ulMotion == 1 && (bForward || bBackward)) {
        const BOOL bB = bBackward;
        const DXVA_MVvalue& v = bB ? mv[1] : mv[0];
        const ULONG s = (bB ? 6 : 0) + (bB ? e[1] : e[0]);
        o.word(6);
        o.word(L(SL, kTagSingle, v)), o.word(dL), o.word(Y1 | 0xC2000000 | s);
        o.word(C(SC, kTagSingle, v)), o.word(dC), o.word(Cb1 | 0x22000000 | (s + 2));
        o.word(3), o.word(Cr1 | 0x22000000 | (s + 4));
    } else if (ulMotion == 1) {
        // No vector: the same field of the forward reference.
        const ULONG fld = pParams->bPicStructure == DXVA_PICTURE_STRUCTURE_TOP_FIELD ? 0 : 1;
        o.word(6);
        o.word(ulCoord(SL, kTagSingle, 2 * Y, 2 * X)), o.word(dL), o.word(Y1 | 0xC2000000 | fld);
        o.word(ulCoord(SC, kTagSingle, Y, X)), o.word(dC), o.word(Cb1 | 0x22000000 | (2 + fld));
        o.word(3), o.word(Cr1 | 0x22000000 | (4 + fld));
    } else {
        o.word(5);
        o.word(L(SL, kTagFirst, mv[1])), o.word(L(SL, kTagSecond, mv[0])), o.word(dL), o.word(Y1 | 0xC2000000 | (e[1] + 1) << 26 | e[0]);
        o.word(C(SC, kTagFirst, mv[1])), o.word(C(SC, kTagSecond, mv[0])), o.word(dC), o.word(Cb1 | 0x22000000 | (e[1] + 3) << 26 | (2 + e[0]));
        o.word(3), o.word(Cr1 | 0x22000000 | (e[1] + 5) << 26 | (4 + e[0]));
    }
    return static_cast<ULONG>(o.p - pul);
}
