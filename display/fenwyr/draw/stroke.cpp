// DrvStrokePath (cosmetic lines of a path, solid or styled, under any clip) and DrvLineTo (one integer
// line through the engine's own line command).
#include "fenwyr/core/entries.h"
#include "fenwyr/draw/lines.h"

namespace {
constexpr ULONG kLine = 0x58000000;
constexpr ULONG kRectUp = 0x49000000;
constexpr LONG kAlternateStyle = 1;

// Both tables share one index order, so bStrokePath can swap one for the other. The styled table
// sends both diagonal entries to vStyledStripsVertical, which moves one column right per strip and
// cuts each strip into one-pixel-wide dashes.
const PFNSTRIP kSolid[4] = {vStripsHorizontal, vStripsVertical, vStripsDiagHorizontal, vStripsDiagVertical};
const PFNSTRIP kStyled[4] = {vStyledStripsHorizontal, vStyledStripsVertical, vStyledStripsVertical,
                             vStyledStripsVertical};

// The clip line record of the engine's enumeration, with room for 20 runs.
struct CLIPLINES {
    // CLIPLINE already ends in one RUN, so 19 more directly behind it make 20. The two members
    // must stay adjacent and in this order, because the enumeration writes its runs straight
    // through from the first into the second.
    CLIPLINE cl;
    RUN arun[19];
};

// The style of the attributes; FALSE for one the entry arrays cannot hold.
BOOL bInitStyle(STYLESTATE* pls, const LINEATTRS* pla) {
    // A mask of zero means "draw" in vWalkStyle and all ones means "gap"; the walk inverts it
    // after each entry.
    pls->ulStartMask = 0;
    // The alternate style is a single one-pixel entry. One pass over it inverts the mask, so the
    // pattern repeats only after two passes, hence lTwicePeriod of 2 for a period of 1. Its
    // position is the high word of the style state alone.
    if (pla->fl & LA_ALTERNATE) {
        pls->alInOrder[0] = pls->alReversed[0] = kAlternateStyle;
        pls->cEntries = 1;
        pls->lDensity = 1;
        pls->lPeriod = 1;
        pls->lTwicePeriod = 2;
        pls->lPosition = static_cast<LONG>(static_cast<ULONG>(pla->elStyleState.l) >> 16);
    } else {
        if (pla->cstyle > kMaxStyle || !pla->pstyle) return FALSE;
        pls->lDensity = 3;
        pls->cEntries = pla->cstyle;
        LONG lSum = 0;
        for (ULONG i = 0; i < pla->cstyle; ++i) {
            LONG l = pla->pstyle[i].l;
            // Entries must be drawable lengths; the engine's own arrays are.
            if (l <= 0 || l > 0x10000) return FALSE;
            // Lengths are held in thirds of a style unit, matching lDensity, and stored in both
            // directions. The array {3, 1} becomes {9, 3} in order and {3, 9} reversed, with
            // lPeriod 12 and lTwicePeriod 24.
            pls->alInOrder[i] = pls->alReversed[pla->cstyle - 1 - i] = 3 * l;
            lSum += l;
        }
        pls->lPeriod = 3 * lSum;
        pls->lTwicePeriod = 2 * pls->lPeriod;
        ULONG ulState = static_cast<ULONG>(pla->elStyleState.l);
        // The high word of the state counts whole units and the low word counts thirds: 0x00020001
        // gives 2 * 3 + 1 = 7. The remainder is taken over two periods because an odd number of
        // entries swaps dashes and gaps on every second pass.
        pls->lPosition = static_cast<LONG>((ulState >> 16) * 3 + (ulState & 0xFFFF)) % pls->lTwicePeriod;
        if (pla->fl & LA_STARTGAP) pls->ulStartMask = 0xFFFFFFFF;
    }
    // These pointers refer to arrays inside the same object, so a copied STYLESTATE would still
    // point into the one it was copied from.
    pls->plInOrder = pls->alInOrder;
    pls->plReversed = pls->alReversed;
    return TRUE;
}

// Where the text target lies and what colour draws; the raster operation of the mix.
VOID vSetLineTarget(PDEV* ppdev, SURFOBJ* pso, ULONG ulColor) {
    // Needs a device surface with a heap node; DrvStrokePath has turned away null and DS_SYSTEM
    // surfaces before it gets here.
    HEAPNODE* pnode = pdsurfOf(pso)->pnode;
    ppdev->ulTextDstDesc = pnode->ulDesc;
    ppdev->ulTextDstOffset = pnode->ulOffset;
    ppdev->ulSolidColor = ppdev->ulBackColor = ulColor;
    // Clearing this makes the next bLineHeader for an off-screen target send the offset and
    // descriptor pair again. Without it the strips would land on whatever target the engine was
    // last given.
    ppdev->bSecondaryLoaded = 0;
}

// Returns FALSE for a style bInitStyle refuses or when a segment fails; DrvStrokePath then hands
// the whole path to the engine. On success the style position is written back to the attributes.
BOOL bStrokePath(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, LINEATTRS* pla, ULONG ulRop) {
    STYLESTATE ls{};
    STYLESTATE* pls = nullptr;
    ULONG fl = 0;
    if ((pla->fl & LA_ALTERNATE) || pla->pstyle) {
        if (!bInitStyle(&ls, pla)) return FALSE;
        pls = &ls;
        fl |= FL_STYLED;
    }
    const PFNSTRIP* apfn = pls ? kStyled : kSolid;
    RECTL arclClip[4];
    BYTE iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    // The bounds are prepared in four orientations: as given, with x and y swapped, with y
    // negated, and with both. Negating exclusive bounds needs the added 1: rows 10 to 19 (top 10,
    // bottom 20) become -19 to -10, so top is 1 - 20 = -19 and bottom is 1 - 10 = -9. arclClip
    // stays unfilled for other clips, and FL_SIMPLE_CLIP marks that it was filled.
    if (iDComplexity == DC_RECT) {
        const RECTL& r = pco->rclBounds;
        fl |= FL_SIMPLE_CLIP;
        arclClip[0] = r;
        arclClip[1] = {r.top, r.left, r.bottom, r.right};
        arclClip[2] = {r.left, 1 - r.bottom, r.right, 1 - r.top};
        arclClip[3] = {1 - r.bottom, r.left, 1 - r.top, r.right};
    }
    if (iDComplexity == DC_COMPLEX) {
        fl |= FL_COMPLEX_CLIP;
        CLIPLINES cls;
        PATHOBJ_vEnumStartClipLines(ppo, pco, pso, pla);
        BOOL bMore;
        do {
            bMore = PATHOBJ_bEnumClipLines(ppo, sizeof cls, &cls.cl);
            if (cls.cl.c > 20) cls.cl.c = 20;
            if (pls) {
                // Every clip line brings its own style state, converted to the same scale as
                // lPosition in bInitStyle.
                ULONG ulState = static_cast<ULONG>(cls.cl.lStyleState);
                pls->lClipPosition = static_cast<LONG>((ulState >> 16) * pls->lDensity + (ulState & 0xFFFF));
            }
            // A batch without runs is skipped, but the loop still goes on while bMore is set.
            if (cls.cl.c && !bStrokeLines(ppdev, cls.cl.ptfxA, &cls.cl.ptfxB, &cls.cl, 1, pls, nullptr, apfn, fl, ulRop))
                return FALSE;
        } while (bMore);
    } else {
        PATHDATA pd;
        POINTFIX ptfxStart{}, ptfxLast{};
        PATHOBJ_vEnumStart(ppo);
        BOOL bMore;
        do {
            bMore = PATHOBJ_bEnum(ppo, &pd);
            // In a do-while, continue jumps to the test of bMore, so an empty batch does not end
            // the path early.
            if (pd.count == 0) continue;
            if (pls && (pd.flags & PD_RESETSTYLE)) pls->lPosition = 0;
            POINTFIX* pptfx = pd.pptfx;
            ULONG c = pd.count;
            // A subpath may span several batches, so ptfxStart and ptfxLast outlive the loop body.
            // Points A, B, C followed by a batch with D and PD_CLOSEFIGURE draw A-B, B-C, then C-D
            // and D-A.
            if (pd.flags & PD_BEGINSUBPATH) {
                ptfxStart = pptfx[0];
                ptfxLast = pptfx[0];
                ++pptfx, --c;
            }
            if (c && !bStrokeLines(ppdev, ptfxLast, pptfx, nullptr, c, pls, arclClip, apfn, fl, ulRop)) return FALSE;
            if (c) ptfxLast = pptfx[c - 1];
            if ((pd.flags & PD_CLOSEFIGURE) &&
                !bStrokeLines(ppdev, ptfxLast, &ptfxStart, nullptr, 1, pls, arclClip, apfn, fl, ulRop))
                return FALSE;
        } while (bMore);
    }
    if (pls) {
        // The reverse of the packing read by bInitStyle: with a density of 3, position 7 becomes 2
        // in the high word and 1 in the low word.
        LONG p = pls->lPosition % pls->lTwicePeriod;
        pla->elStyleState.l = static_cast<LONG>(static_cast<ULONG>(p / pls->lDensity) << 16 |
                                                static_cast<ULONG>(p % pls->lDensity));
    }
    return TRUE;
}

// ---- DrvLineTo's variants: the engine's Bresenham line command, or a rectangle for an axis line
BOOL bLineToPacket(PDEV* ppdev, LONG x1, LONG y1, LONG x2, LONG y2, ULONG ulRop, const RECTL* prclClip) {
    BOOL bColor = ppdev->ulSolidColor != 0xFFFFFFFF && bRopNeedsColor(ulRop);
    LONG dx = x2 - x1, dy = y2 - y1;
    BOOL bAxis = dx == 0 || dy == 0;
    ULONG ulCmd = ulRop << 16 | (bAxis ? (dx == 0 && dy < 0 ? kRectUp : kRect) : kLine) | (bColor ? kColor : 0);
    if (prclClip) ulCmd |= 0x6000;
    BOOL bPair = ppdev->ulTextDstOffset != ppdev->ulScreenOffset;
    if (bPair) ulCmd |= 0x1400;
    ULONG cBody = bAxis ? 2 : 3;
    FIFOPACKET pkt;
    if (!bFifoBegin(&pkt, ppdev, 1 + (bPair ? 2 : 0) + (prclClip ? 2 : 0) + (bColor ? 1 : 0) + cBody)) return FALSE;
    vFifoPut(&pkt, ulCmd);
    if (bPair) {
        vFifoPut(&pkt, ppdev->ulTextDstOffset);
        vFifoPut(&pkt, ppdev->ulTextDstDesc);
    }
    if (prclClip) {
        vFifoPut(&pkt, ulXY(prclClip->left, prclClip->top));
        // The engine's clip corner is inclusive while RECTL's is exclusive, hence the minus 1 on
        // both coordinates.
        vFifoPut(&pkt, ulXY(prclClip->right - 1, prclClip->bottom - 1));
    }
    if (bColor) vFifoPut(&pkt, ppdev->ulSolidColor);
    if (bAxis) {
        if (dy == 0) {
            // The end point is not drawn in either direction. From x 5 to 10 this gives left 5,
            // width 5 (5 to 9); from 10 to 5 it gives left 6, width 5 (6 to 10).
            vFifoPut(&pkt, ulXY(x1 < x2 + 1 ? x1 : x2 + 1, y1));
            vFifoPut(&pkt, ulXY(dx < 0 ? -dx : dx, 1));
        } else {
            // An upward line keeps its start point as the corner, because kRectUp makes the rows
            // run toward smaller y.
            vFifoPut(&pkt, ulXY(x1, y1));
            vFifoPut(&pkt, ulXY(1, dy < 0 ? -dy : dy));
        }
        return TRUE;
    }
    LONG adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    BOOL bYMajor = ady > adx;
    LONG lMajor = bYMajor ? ady : adx, lMinor = bYMajor ? adx : ady;
    ULONG k = (dy >= 0 ? 4u : 0u) + (bYMajor ? 2u : 0u) + (dx >= 0 ? 1u : 0u);
    // The bias changes the error term only when lMajor is even, which is when a line can pass
    // exactly midway between two pixels; it settles such ties by octant. Both tables are indexed
    // by k and must keep its bit order: y direction, major axis, x direction.
    static const LONG kBias[8] = {0, 0, 0, 1, 1, 1, 0, 1};
    static const ULONG kOctant[8] = {0x0000, 0x4000, 0x2000, 0x6000, 0x8000, 0xC000, 0xA000, 0xE000};
    // From (0,0) to (5,2), k is 5 and the error is (4 - 5 - 1) >> 1 = -1. The steps are 4 along
    // the axis and -6 diagonally, the length is 5 and the octant bits are 0xC000.
    LONG lError = (2 * lMinor - lMajor - kBias[k]) >> 1;
    vFifoPut(&pkt, ulXY(x1, y1));
    vFifoPut(&pkt, static_cast<ULONG>(2 * lMinor) << 16 | (static_cast<ULONG>(2 * (lMinor - lMajor)) & 0xFFFF));
    vFifoPut(&pkt, static_cast<ULONG>(lError) << 16 | kOctant[k] | (static_cast<ULONG>(lMajor) & 0x1FFF));
    return TRUE;
}
}  // namespace

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* pla, MIX mix) {
    DEVSURF* pdsurf = pdsurfOf(pso);
    if (!pdsurf) return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    if (pdsurf->iKind == DS_SYSTEM) return EngStrokePath(pdsurf->pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    PDEV* ppdev = ppdevOf(pso);
    ULONG ulRop = ulMixRop3(mix);
    if (pbo && pbo->iSolidColor != 0xFFFFFFFF && pla && !(pla->fl & LA_GEOMETRIC)) {
        vSetLineTarget(ppdev, pso, pbo->iSolidColor);
        // ROP 0xAA leaves the destination as it is, so there is nothing to draw.
        if (ulRop == 0xAA) return TRUE;
        if (bStrokePath(ppdev, pso, ppo, pco, pla, ulRop)) return TRUE;
    }
    // What the strips cannot draw (a style longer than the entry arrays) is the engine's.
    vSyncForEngine(ppdev);
    return EngStrokePath(psoPuntSurface(pso, ppdev->psoPunt), ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
}

BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix) {
    // The end point is excluded, so a line that ends where it starts has no pixels.
    if (x1 == x2 && y1 == y2) return TRUE;
    DEVSURF* pdsurf = pdsurfOf(pso);
    if (pdsurf && pdsurf->iKind == DS_SYSTEM) return EngLineTo(pdsurf->pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
    if (!pdsurf || x1 < 0 || y1 < 0 || !pbo) return FALSE;
    PDEV* ppdev = ppdevOf(pso);
    HEAPNODE* pnode = pdsurf->pnode;
    // bSecondaryLoaded needs no reset here, since bLineToPacket sends the pair with every
    // off-screen line.
    ppdev->ulTextDstDesc = pnode->ulDesc;
    ppdev->ulTextDstOffset = pnode->ulOffset;
    ppdev->ulSolidColor = pbo->iSolidColor;
    ULONG ulRop = ulMixRop3(mix);
    if (pco && pco->iDComplexity != DC_TRIVIAL) {
        const RECTL& r = pco->rclBounds;
        // The packet carries one clip rectangle, so a complex clip is refused, as are bounds
        // outside -512 to 1535. Returning FALSE leaves the line to GDI.
        if (pco->iDComplexity != DC_RECT || r.left < -512 || r.top < -512 || r.right >= 1536 || r.bottom >= 1536)
            return FALSE;
        return bLineToPacket(ppdev, x1, y1, x2, y2, ulRop, &r);
    }
    return bLineToPacket(ppdev, x1, y1, x2, y2, ulRop, nullptr);
}
