// The command lists of a decoded picture: opened by a picture word, one entry per macroblock with its
// residual blocks packed into the current buffer set, closed, and sent through the FIFO with the
// plane addresses of the destination and both references.
#include <algorithm>
#include <cstring>

#include "dx/dxva.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/fifo/fifo.h"
#include "sharedcore/mcblocks.h"

namespace {

// Builds the macroblock lists of a picture in system memory and later feeds them to the chip
// through the FIFO. The order is bMoCompStartPicture, bMoCompMacroblock per macroblock,
// bMoCompEndPicture, then bMoCompSubmitFrame, which sends the lists when MC_PICTURE_DONE is set.
// The record's iSet picks the current pair of lists, so two field pictures can be gathered before
// one submit. Residuals go into the buffer set gMcState.iBufferSet names, and submitting moves on
// to the next set. The chip family decides the plane layout, the registers and how residuals and
// vectors are converted.
constexpr ULONG kFamily7F03 = 0x7F03, kFamily7F06 = 0x7F06, kFamily7F07 = 0x7F07, kDevice7F02 = 0x7F02;
constexpr ULONG kListWords = MC_LIST_BYTES / 4;
// The longest entry is the command word, an overflow word and four vectors.
constexpr ULONG kEntryWords = 6;
constexpr ULONG kFrame = 0x60000000, kSecondField = 0x80000000;
// Flags of the caller's macroblock command. Bit 27 means something else in a list entry, so
// bMoCompMacroblock masks the caller's bit out and sets its own.
constexpr ULONG kOverflowWord = 1u << 27, kHalfDiff = 1u << 28, kOverflowBehind = 1u << 29, kWide = 1u << 30,
                kSignedIntra = 1u << 31;

// On other families residuals are copied as they come, vectors pass unchanged and no overflow word
// is written.
BOOL bFourFamilies(PDEV* ppdev) {
    ULONG f = ppdev->ulFamilyId;
    return f == kFamily7F03 || f == FAMILY_7F05 || f == kFamily7F06 || f == kFamily7F07;
}

// The lists live in the driver's two system buffers, two to a buffer.
ULONG* pulList(ULONG i) {
    BYTE* pj = static_cast<BYTE*>(gMoComp.apvSystem[(i / 2) & 1]);
    return pj ? reinterpret_cast<ULONG*>(pj + (i & 1) * MC_LIST_BYTES) : nullptr;
}

VOID vSync(PDEV* ppdev, ULONG ulMask) { vFifoWrite(ppdev, FIFO_CMD_WAIT_UNITS | ulMask << 16); }
// Takes two FIFO words, which the caller must have reserved.
VOID vRegister(PDEV* ppdev, ULONG ulRegister, ULONG ulValue) {
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1u, ulRegister));
    vFifoWrite(ppdev, ulValue);
}

// A residual buffer of the current set and what it holds.
ULONG cjResidualBuffer() { return gMoComp.aulFrameCpu[0][1] - gMoComp.aulFrameCpu[0][0]; }

// 16-bit inter blocks to signed bytes; a block with a value outside -128..127 is halved first and
// marked in the overflow pattern.
ULONG cjConvertInter(BYTE* pjDst, const SHORT* ps, ULONG* pulCommand) {
    ULONG cj = 0;
    // Blocks are stored from pattern bit 5 down to bit 0 with no gaps for absent ones, so the
    // source advances just for blocks that are present.
    for (int b = 5; b >= 0; --b) {
        if (!(*pulCommand & (1u << b))) continue;
        // One value out of range halves the whole block. With 200 in the block of bit 5, 200
        // becomes 100 and command bit 21 is set; 300 becomes 150 and is then clamped to 127.
        BOOL bWide = std::any_of(ps, ps + MCBLOCK_BYTES, [](SHORT v) { return v < -128 || v > 127; });
        for (ULONG i = 0; i < MCBLOCK_BYTES; ++i)
            pjDst[cj + i] = static_cast<BYTE>(std::clamp(bWide ? ps[i] >> 1 : ps[i], -128, 127));
        if (bWide) *pulCommand |= 1u << (16 + b);
        ps += MCBLOCK_BYTES;
        cj += MCBLOCK_BYTES;
    }
    return cj;
}

VOID vConvertIntra(BYTE* pjDst, const SHORT* ps, ULONG cBlocks) {
    // Moves 0..255 to signed bytes around zero: 0 becomes -128, 128 becomes 0 and 255 becomes 127.
    for (ULONG i = 0; i < cBlocks * MCBLOCK_BYTES; ++i) pjDst[i] = static_cast<BYTE>((ps[i] & 0xFF) - 128);
}

// Packs the macroblock's residuals behind what the buffer holds; FALSE when they do not lie inside
// the caller's data or do not fit the buffer.
BOOL bPackResiduals(PDEV* ppdev, MCMACROBLOCK* pmb, MOCOMPREC* pRec, const BYTE* pjLimit) {
    // A reference into the record, in bytes while the picture is open. It moves after a successful
    // pack, so a refused macroblock leaves the buffer position as it was.
    ULONG& cjFill = pRec->aulResidualFill[(pRec->iSet / 2) & 1];
    ULONG ulCommand = pmb->ulCommand, ulPattern = ulCommand & 0x3F, cBlocks = cMcBlocks(ulPattern);
    if (!cBlocks) return TRUE;
    BYTE* pjDst = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(gMoComp.aulFrameCpu[gMcState.iBufferSet][pRec->iSet & 3])) + cjFill;
    const BYTE* pjSrc = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(pmb->ulResidual));
    ULONG ulOverflow = (ulCommand >> 16) & 0x3F, cjOut = cBlocks * MCBLOCK_BYTES, cjIn = cjOut;
    // Byte residuals with overflow blocks are merged into one set of blocks here, unless the
    // caller's bit 27 is set.
    BOOL bCombine = bFourFamilies(ppdev) && ulOverflow && !(ulCommand & kOverflowWord);
    BOOL bWideIn = bFourFamilies(ppdev) && !bCombine && (ulCommand & kWide);
    // The distance from the first block to the overflow blocks: right behind the ordinary ones, or
    // at a fixed gap. It also enters cjIn, so the limit check covers both parts.
    ULONG cjGap = ulCommand & kOverflowBehind ? cjOut : MCBLOCK_OVERFLOW_GAP;
    if (bCombine) cjIn = cjOut + cjGap;
    if (bWideIn) cjIn = 2 * cjOut;
    // The buffer ends with its plane or with the frame that holds it, whichever comes first.
    ULONG ulRow = ulAddr(pjDst) - cjFill, ulEnd = gMoComp.aulFrameEnd[gMcState.iBufferSet];
    ULONG cjRoom = ulEnd > ulRow ? std::min(cjResidualBuffer(), ulEnd - ulRow) : 0;
    // The order of the tests matters: each unsigned difference is formed after the test that keeps
    // it from wrapping.
    if (!pjSrc || pjLimit < pjSrc || ULONG_PTR(pjLimit - pjSrc) < cjIn || cjFill > cjRoom || cjOut > cjRoom - cjFill) return FALSE;
    if (bCombine) {
        USHORT cj = 0;
        if (ulCommand & kHalfDiff) vPackBlocksHalfDiff(pjDst, pjSrc, cjGap, ulCommand, &cj);
        else if (cjGap == MCBLOCK_OVERFLOW_GAP) vPackBlocksMean(pjDst, pjSrc, ulCommand, &cj);
        else vPackBlocksMeanAt(pjDst, pjSrc, cjGap, ulCommand, &cj);
    } else if (bWideIn) {
        // 16-bit values may not be aligned in the caller's buffer.
        SHORT as[6 * MCBLOCK_BYTES];
        std::memcpy(as, pjSrc, cjIn);
        // Passes the command by pointer because the conversion adds overflow bits to it;
        // bMoCompMacroblock reads the command again afterwards to store them in the entry.
        if (ulCommand & 0x180) cjConvertInter(pjDst, as, &pmb->ulCommand);
        else if (ulCommand & kSignedIntra) vConvertIntra(pjDst, as, cBlocks);
        else vPackBlocksUnsigned(pjDst, as, ulPattern);
    } else if (bFourFamilies(ppdev) && (ulCommand & kSignedIntra)) {
        vXorBlocks80(pjDst, pjSrc, cjOut);
    } else if (pjSrc != pjDst) {
        // Residuals that already lie at their place in the buffer need no copy, just the advance
        // of the fill below.
        vCopyBlocks64(pjDst, pjSrc, cjOut);
    }
    cjFill += cjOut;
    gMcState.cjResidualWritten += cjOut;
    return TRUE;
}

// A vector in the chip's sign-magnitude form, cleared where its block would leave the picture.
ULONG ulVector(PDEV* ppdev, ULONG ulVec, LONG x2, LONG y2, LONG xmax, LONG ymax) {
    if (!bFourFamilies(ppdev)) return ulVec;
    BOOL b7F05 = ppdev->ulFamilyId == FAMILY_7F05;
    // Positions and vectors are in half pixels. The horizontal half is a signed 16-bit value: -3
    // becomes 0x803. At x2 = 32, -40 would start left of the picture and is cleared to 0.
    LONG h = static_cast<SHORT>(ulVec & 0xFFFF);
    ULONG ulH = h < 0 ? 0x800 + static_cast<ULONG>(-h) : static_cast<ULONG>(h);
    if ((h < 0 && -h > x2) || (h > 0 && x2 + h > xmax)) ulH = 0;
    ULONG v = ulVec >> 16;
    ULONG ulMagBits = b7F05 ? 0xFF : 0x1FF, ulSign = b7F05 ? 0x100 : 0x200;
    LONG lMag = static_cast<LONG>(v & 0x7FF);
    BOOL bNeg = (v & 0x800) != 0;
    if (bNeg) {
        // The vertical part is a 12-bit two's complement number: 0xFFB is -5, giving 0x105 on 7F05
        // and 0x205 elsewhere. The magnitude is capped so that it can't run into the sign bit,
        // while the picture test below uses the uncapped value.
        lMag = 0x1000 - static_cast<LONG>(v & 0xFFF);
        v = (v & 0xF000) | ulSign | std::min<ULONG>(static_cast<ULONG>(lMag), ulMagBits);
    }
    // Clears sign and magnitude together but keeps the bits above them.
    if ((bNeg && lMag > y2) || (!bNeg && y2 + lMag > ymax)) v &= b7F05 ? 0xFE00 : 0xFC00;
    return (v << 16) | ulH;
}

}  // namespace

BOOL bMoCompStartPicture(PDEV*, ULONG ulPicture, MOCOMPREC* pRec) {
    if (!pRec) return FALSE;
    // bMoCompEndPicture leaves iSet one pair further on, so past the last pair it wraps to the
    // first here; the other calls refuse such an index.
    if (pRec->iSet >= MC_LIST_SETS) pRec->iSet = 0;
    ULONG i = pRec->iSet & ~1u;
    ULONG* pulA = pulList(i);
    ULONG* pulB = pulList(i + 1);
    if (!pulA || !pulB) return FALSE;
    ULONG cx = pRec->ulSizeMb & 0xFFFF, cy = pRec->ulSizeMb >> 16;
    BOOL bFrame = (ulPicture & kFrame) == kFrame;
    // Size in macroblocks, width plus rows times 64. A 45 x 30 picture adds 0x7AD as a frame and
    // 0x3ED as a field, which has half the rows.
    ULONG ulHeader = ulPicture + cx + (bFrame ? cy : cy / 2) * 64;
    if ((ulPicture & 0x18000000) == 0x10000000 && !bFrame && i == 2) ulHeader |= kSecondField;
    // Word 0 is the word count, kept equal to the fill as entries arrive, and word 2 the picture
    // header. Entries begin at word 3, where vSendList starts reading.
    pulA[0] = 3, pulA[1] = 0, pulA[2] = ulHeader;
    pulB[0] = 2, pulB[1] = 0;
    pRec->aulFill[i] = 3;
    pRec->aulFill[i + 1] = 2;
    pRec->aulResidualFill[i / 2] = 0;
    pRec->flFlags &= ~MC_PICTURE_DONE;
    gMcState.cjResidualWritten = 0;
    return TRUE;
}

BOOL bMoCompMacroblock(PDEV* ppdev, MCMACROBLOCK* pmb, MOCOMPREC* pRec, const BYTE* pjLimit) {
    if (!pmb || !pRec || pRec->iSet >= MC_LIST_SETS) return FALSE;
    ULONG i = pRec->iSet & ~1u;
    ULONG* pul = pulList(i);
    // The extra word keeps room for the end marker that bMoCompEndPicture writes behind the last
    // entry.
    if (!pul || pRec->aulFill[i] + kEntryWords + 1 > kListWords) return FALSE;
    LONG cx = static_cast<LONG>(pRec->ulSizeMb & 0xFFFF), cy = static_cast<LONG>(pRec->ulSizeMb >> 16);
    BOOL bFrame = (pul[2] & kFrame) == kFrame;
    // The furthest position of a block's corner in half pixels: 45 columns give 44 * 32 = 1408.
    // For a field of a 30-row frame, 28 * 16 = 448 is the last of its 15 rows.
    LONG xmax = (cx - 1) * 32 - (pRec->flFlags & MC_CROP ? static_cast<LONG>(pRec->ulCrop) : 0);
    LONG ymax = bFrame ? (cy - 1) * 32 : (cy - 2) * 16;
    // The chip places a macroblock by six bits of column and row inside the picture it was given.
    if (pmb->x / 16 >= static_cast<ULONG>(cx) || pmb->y / 16 >= static_cast<ULONG>(bFrame ? cy : cy / 2) || pmb->x / 16 > 63 ||
        pmb->y / 16 > 63)
        return FALSE;
    LONG x2 = 2 * static_cast<LONG>(pmb->x & ~15u), y2 = 2 * static_cast<LONG>(pmb->y & ~15u);
    // Must come before the command is read and the list is touched: it may add overflow bits to
    // the command, and its failure must leave no partial entry.
    if (!bPackResiduals(ppdev, pmb, pRec, pjLimit)) return FALSE;
    ULONG ulCommand = pmb->ulCommand, ulOverflow = bFourFamilies(ppdev) ? (ulCommand >> 16) & 0x3F : 0;
    // Bit 27 of an entry says an overflow word follows, and nothing else.
    ULONG ulEntry = (ulCommand & 0xF78007FF) + ((static_cast<ULONG>(x2) + (ulOverflow ? 0x8000 : 0)) << 12) +
                    (static_cast<ULONG>(y2) << 6);
    ULONG n = pRec->aulFill[i];
    pul[n++] = ulEntry;
    if (ulOverflow) pul[n++] = ulOverflow;
    // In a field picture with this motion type, the fourth vector is checked from 16 half lines,
    // or 8 lines, further down.
    BOOL b16x8 = !bFrame && ((ulCommand >> 9) & 3) == 2;
    for (ULONG v = 0; v < 4; ++v) {
        // Bits 26 to 23 announce the vectors in order; vSendList reads the same bits to know how
        // many words follow.
        if (!(ulCommand & (1u << (26 - v)))) continue;
        pul[n++] = ulVector(ppdev, pmb->aulVector[v], x2, v == 3 && b16x8 ? y2 + 16 : y2, xmax, ymax);
    }
    pRec->aulFill[i] = n;
    pul[0] = n;
    return TRUE;
}

BOOL bMoCompEndPicture(PDEV*, MOCOMPREC* pRec) {
    if (!pRec || pRec->iSet >= MC_LIST_SETS) return FALSE;
    ULONG i = pRec->iSet & ~1u;
    pRec->flFlags |= MC_PICTURE_DONE;
    pRec->aulResidualFill[0] >>= 6;
    pRec->aulResidualFill[1] >>= 6;
    // The end marker stops vSendList; the index is held to the last word of the list.
    for (ULONG k = i; k < i + 2; ++k)
        if (ULONG* pul = pulList(k)) pul[std::min(pRec->aulFill[k], kListWords - 1)] = 0xFFFFFFFF;
    pRec->iSet = i + 2;
    return TRUE;
}

namespace {

struct PLANES {
    ULONG aul[3][3];  // forward, backward, destination: luma, Cb, Cr
};

ULONG ulDevice(PDEV* ppdev, ULONG ulCpu) {
    // Aligns the processor address to 2 KB before taking off the base of the screen copy, giving
    // the chip's offset.
    ULONG ulCopy = ulAddr(ppdev->mc.pjScreenCopy);
    return ((ulCpu + 2047) & ~2047u) - ulCopy;
}

// The three frames' processor addresses for the picture the record describes; FALSE without a
// destination, which would put the picture wherever offset 0 is.
BOOL bFrames(PDEV* ppdev, MOCOMPREC* pRec, ULONG* pulFrames) {
    MOCOMPSTATE& s = gMcState;
    ULONG ulCopy = ulAddr(ppdev->mc.pjScreenCopy);
    if (ppdev->pShared->ulMoCompMode == MC_MODE_PRIVATE) {
        ULONG ulDest = ppdev->mc.bOffered ? pRec->ulDestination : 0;
        // Anchor 1 is the newest reference frame, anchor 2 the one before. After an intra picture
        // in A and a type 2 picture in B they hold B and A, so a type 3 picture predicts forward
        // from A and backward from B.
        ULONG& fa = pRec->aulAnchor[1];
        ULONG& ba = pRec->aulAnchor[2];
        pRec->aulAnchor[0] = ulDest;
        ULONG ulHeader = pulList(0) ? pulList(0)[2] : 0;
        if (pRec->ulPicType == 1) {
            // The test keeps a second intra field in the same frame from pushing the older anchor
            // out.
            if (fa != ulDest) ba = fa, fa = ulDest;
            pulFrames[0] = pulFrames[1] = ulDest;
        } else if (pRec->ulPicType == 2) {
            // The forward reference is taken before the anchors move, or the picture would refer
            // to itself.
            pulFrames[0] = fa, pulFrames[1] = ulDest;
            if ((ulHeader & kFrame) == kFrame || (ulHeader & kSecondField)) ba = fa, fa = ulDest;
        } else {
            pulFrames[0] = ba, pulFrames[1] = fa;
        }
        pulFrames[2] = ulDest;
        return ulDest != 0;
    }
    // Turns a surface index into a processor address. A refused index is counted and yields the
    // fallback: 0 for the destination, which fails the call, and the destination itself for a
    // reference.
    auto at = [&](ULONG i, ULONG ulFallback) {
        if (i < MC_MAX_OUTPUTS && i < ppdev->mc.cMcun && s.aDest[i].fpVidMem) return s.aDest[i].fpVidMem + ulCopy;
        ++s.cRefused;
        return ulFallback;
    };
    DXVA_PictureParameters pp;
    std::memcpy(&pp, s.aulParams, sizeof pp);
    ULONG ulDest = at(pp.wDecodedPictureIndex, 0);
    pulFrames[2] = ulDest;
    pulFrames[0] = pp.bPicIntra ? ulDest : at(pp.wForwardRefPictureIndex, ulDest);
    pulFrames[1] = pp.bPicIntra || pp.bPicBackwardPrediction != 1 ? ulDest : at(pp.wBackwardRefPictureIndex, ulDest);
    return ulDest != 0;
}

VOID vPlanes(PDEV* ppdev, const MOCOMPREC* pRec, const ULONG* pulFrames, PLANES* p) {
    ULONG cx = pRec->ulSizeMb & 0xFFFF, cy = pRec->ulSizeMb >> 16;
    ULONG L = 16 * cy * 16 * cx, O = L / 4;
    for (ULONG k = 0; k < 3; ++k) {
        ULONG f = ulDevice(ppdev, pulFrames[k]);
        if (ppdev->ulFamilyId == FAMILY_7F05) {
            p->aul[k][0] = f, p->aul[k][1] = f + L, p->aul[k][2] = f + L + O;
            if (ppdev->ulDeviceId == kDevice7F02) p->aul[k][2] = (f + L + O + 2047) & ~2047u;
        } else {
            // Luma takes an odd number of 8-KB units and Cb an even one, so both chroma planes
            // start on an odd unit. For 45 x 30 macroblocks, luma needs 43 units (0x56000) and Cb
            // 11, raised to 12 (0x18000). srcPlanes in mcshow.cpp follows the same rule when it
            // reads the frame.
            ULONG M = ((L + 0x1FFF) & ~0x1FFFu) + ((((cx * cy) - 1) & 0x20) ? 0x2000 : 0);
            ULONG e = (O + 0x1FFF) & ~0x1FFFu;
            if (e & 0x2000) e += 0x2000;
            p->aul[k][0] = f, p->aul[k][1] = f + M, p->aul[k][2] = f + M + e;
        }
    }
}

VOID vSendAddresses(PDEV* ppdev, const PLANES& p, ULONG ulHeader, ULONG ulResidual, ULONG cUnits) {
    ULONG f = ppdev->ulFamilyId;
    ULONG ulStart, ulLength;
    if (f == FAMILY_7F05) {
        vFifoReserve(ppdev, 25);
        vSync(ppdev, 0xFE);
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(10u, 0x40u));
        for (ULONG k = 0; k < 3; ++k)
            for (ULONG c = 0; c < 3; ++c) vFifoWrite(ppdev, p.aul[k][c] / 16);
        vFifoWrite(ppdev, ulHeader);
        ulStart = 0x4F, ulLength = cUnits - 1;
    } else {
        // Two addresses share a word in 2-KB units, which the alignment in ulDevice and the 8-KB
        // plane sizes allow.
        auto two = [](ULONG a, ULONG b) { return (a / 2048) | (b / 2048) << 16; };
        vFifoReserve(ppdev, 12);
        vSync(ppdev, 0x0E);
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(5u, 0x40u));
        vFifoWrite(ppdev, two(p.aul[0][0], p.aul[0][1]));
        vFifoWrite(ppdev, two(p.aul[0][2], p.aul[1][0]));
        vFifoWrite(ppdev, two(p.aul[1][1], p.aul[1][2]));
        vFifoWrite(ppdev, two(p.aul[2][0], p.aul[2][1]));
        vFifoWrite(ppdev, p.aul[2][2] / 2048 + (ulHeader & 0xFFF) * 0x8000 + (ulHeader & 0xF8000000));
        ulStart = f == kFamily7F06 ? 0x4F : 0x51;
        // The length is the last unit's index, or bytes less 8: ten units give 9 or 632. With no
        // units it would wrap, so both registers are then left alone.
        ulLength = f == kFamily7F06 ? cUnits - 1 : cUnits * 64 - 8;
    }
    if (cUnits) {
        vRegister(ppdev, ulStart, ulResidual + (ppdev->mc.bAgpPresent ? 3 : 0));
        vRegister(ppdev, 0x50, ulLength);
    }
}

VOID vSendList(PDEV* ppdev, const ULONG* pul, ULONG cWords) {
    // Index 0 takes the overflow word and the others the four vectors, matching entry bits 27 down
    // to 23.
    static const ULONG aulLater[5] = {0x45, 0x46, 0x47, 0x48, 0x49}, aulFirst[5] = {0x54, 0x4A, 0x4B, 0x4C, 0x4D};
    BOOL b7F05 = ppdev->ulFamilyId == FAMILY_7F05;
    const ULONG* pulRegs = b7F05 ? aulFirst : aulLater;
    for (ULONG n = 3; n < cWords && pul[n] != 0xFFFFFFFF;) {
        ULONG ulEntry = pul[n++];
        vFifoReserve(ppdev, 30);
        vSync(ppdev, 0x04);
        for (ULONG b = 0; b < 5; ++b)
            if (ulEntry & (1u << (27 - b)) && n < cWords) vRegister(ppdev, pulRegs[b], pul[n++]);
        // The entry word follows its operands, although it precedes them in the list.
        vRegister(ppdev, b7F05 ? 0x4E : 0x4A, ulEntry);
    }
    if (!b7F05) {
        vFifoReserve(ppdev, 1);
        vSync(ppdev, 0x0E);
    }
}

}  // namespace

BOOL bMoCompSubmitFrame(PDEV* ppdev, MOCOMPREC* pRec, const MOCOMPREC* pImage) {
    MOCOMPSTATE& s = gMcState;
    if (ppdev->ulFamilyId != FAMILY_7F05) {
        vFifoReserve(ppdev, 3);
        for (int k = 0; k < 3; ++k) vSync(ppdev, 0x8E);
    }
    if (!pRec) return FALSE;
    if (pImage) {
        // Only the picture's own words are taken from the decoder's copy, and only in range.
        pRec->iDecoded = pImage->iDecoded < MC_MAX_OUTPUTS ? pImage->iDecoded : 0;
        pRec->ulPicType = pImage->ulPicType >= 1 && pImage->ulPicType <= 3 ? pImage->ulPicType : 1;
        ULONG st = pImage->ulPicStructure;
        pRec->ulPicStructure = st == 16 || st == 32 || st == 64 ? st : 64;
    }
    // Without a destination nothing is sent, but the lists and the buffer set still move on, so
    // the next picture starts fresh.
    if (pRec->flFlags & MC_PICTURE_DONE) {
        vWaitForIdle(ppdev);
        ULONG aulFrames[3];
        BOOL bDest = bFrames(ppdev, pRec, aulFrames);
        PLANES p;
        vPlanes(ppdev, pRec, aulFrames, &p);
        for (ULONG i = 0; bDest && i < std::min<ULONG>(pRec->iSet, MC_LIST_SETS); i += 2) {
            const ULONG* pul = pulList(i);
            if (!pul) break;
            ULONG cUnits = pRec->aulResidualFill[i / 2];
            vSendAddresses(ppdev, p, pul[2], s.iBufferSet < DECSURF_PICTURES ? gMoComp.aulFrameDev[s.iBufferSet][i] : 0, cUnits);
            vSendList(ppdev, pul, std::min(pRec->aulFill[i], kListWords));
        }
        pRec->flFlags &= ~MC_PICTURE_DONE;
        pRec->iSet = 0;
        // The next picture is packed into another buffer set, not over the residuals just handed
        // to the chip; the record gets the new processor addresses.
        s.iBufferSet = (s.iBufferSet + 1) % DECSURF_PICTURES;
        for (ULONG k = 0; k < 4; ++k) pRec->aulResidual[k] = gMoComp.aulFrameCpu[s.iBufferSet][k];
    }
    // In DXVA mode the low word of the parameters is the decoded picture index. bFrameReady in
    // mcshow.cpp shows a surface there once this flag is set.
    ULONG iDone = ppdev->pShared->ulMoCompMode == MC_MODE_PRIVATE ? 0 : s.aulParams[0] & 0xFFFF;
    if (iDone < MC_MAX_OUTPUTS) s.aDest[iDone].bDone = TRUE;
    return TRUE;
}
