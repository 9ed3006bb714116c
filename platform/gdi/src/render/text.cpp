// EngTextOut: the opaque rectangle, the glyphs' set bits in the foreground brush (background
// transparent), then the extra rectangles (underlines and strike-outs).
#include "blt.h"
#include "clip.h"
#include "hooks.h"
#include "rop.h"

#include <vector>

namespace render {
namespace {

// Using one rop3 for both fore and back gives every pixel of r the same operation. The job only
// points at the pattern on this stack frame, so RunBlt has to be done with it before the return.
// False means the brush could not be set up, and nothing has been drawn by then.
bool FillRect(SURFOBJ* pso, const Surf& dst, CLIPOBJ* pco, BRUSHOBJ* pbo, const POINTL* pptlOrg, ULONG rop3,
              const RECTL& r) {
    BltJob job;
    job.dst = &dst;
    job.fore = job.back = rop3;
    Pattern pattern;
    if (!pattern.Init(pbo, pptlOrg, pso, dst.fmt)) return false;
    job.pattern = &pattern;
    RunBlt(job, pco, BltArea(job, r));
    return true;
}

}  // namespace
}  // namespace render

using namespace render;

// The steps run in painting order, so glyphs land on top of the opaque rectangle and the extra
// rectangles on top of the glyphs. A brush that cannot be set up ends the call with FALSE, and
// what was drawn before it stays.
static BOOL TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* /*pfo*/, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    Surf dst;
    if (pstro == nullptr || !SurfFromSurfobj(pso, &dst)) return FALSE;
    // 0xF0 is the raster operation that copies the pattern, so mix has no say in the opaque
    // rectangle; it applies to the glyphs and the extra rectangles.
    if (prclOpaque != nullptr && !FillRect(pso, dst, pco, pboOpaque, pptlOrg, 0xF0, *prclOpaque))
        return FALSE;

    ULONG rop3 = MixToRop3(mix);
    Pattern fore;
    if (!fore.Init(pboFore, pptlOrg, pso, dst.fmt)) return FALSE;
    BltJob job;
    job.dst = &dst;
    job.pattern = &fore;
    job.fore = rop3;
    job.back = 0xAA;  // glyph background left as it is
    Surf bits;
    bits.fmt = LayoutForFormat(BMF_1BPP, 0, 0, 0);
    // One mask view serves all glyphs: the job keeps its address, and draw refills it before each
    // RunBlt.
    job.mask = &bits;

    auto draw = [&](GLYPHPOS* pgp, ULONG c) {
        for (ULONG i = 0; i < c; ++i) {
            if (pgp[i].pgdf == nullptr || pgp[i].pgdf->pgb == nullptr) continue;
            GLYPHBITS* pgb = pgp[i].pgdf->pgb;
            if (pgb->sizlBitmap.cx <= 0 || pgb->sizlBitmap.cy <= 0) continue;
            // With each value below 2^27 in size, a position plus an origin plus a glyph size
            // stays under 3 * 2^27 = 402653184, which a LONG holds. A glyph beyond the limit is
            // left out and the rest are still drawn.
            if (!Sane(pgp[i].ptl) || !Sane(pgb->ptlOrigin) || !Sane(pgb->sizlBitmap.cx) ||
                !Sane(pgb->sizlBitmap.cy))
                continue;
            POINTL at = pgp[i].ptl;
            // With a fixed advance only the first entry's position counts: with ulCharInc 8 and a
            // start at x = 100, the entry with i = 2 goes to 116.
            if (pstro->ulCharInc != 0)
                at = POINTL{pgp[0].ptl.x + static_cast<LONG>(i * pstro->ulCharInc), pgp[0].ptl.y};
            at.x += pgb->ptlOrigin.x;
            at.y += pgb->ptlOrigin.y;
            bits.scan0 = pgb->aj;
            bits.cx = pgb->sizlBitmap.cx;
            bits.cy = pgb->sizlBitmap.cy;
            // Glyph rows are padded to whole bytes, not to 32 bits as bitmap rows are: 9 pixels
            // take (9 + 7) / 8 = 2 bytes.
            bits.delta = (bits.cx + 7) / 8;
            // These offsets lead from target to glyph coordinates: with at.x = 100, target column
            // 103 belongs to glyph column 3.
            job.maskDx = -at.x;
            job.maskDy = -at.y;
            RunBlt(job, pco, BltArea(job, RECTL{at.x, at.y, at.x + bits.cx, at.y + bits.cy}));
        }
    };
    if (pstro->pgp != nullptr) {
        draw(pstro->pgp, pstro->cGlyphs);
    } else {
        STROBJ_vEnumStart(pstro);
        BOOL more;
        do {
            // Both are cleared for each round, so a batch that supplies no array is passed over.
            // The test of more comes after drawing because the last batch arrives together with
            // FALSE.
            ULONG c = 0;
            GLYPHPOS* pgp = nullptr;
            more = STROBJ_bEnum(pstro, &c, &pgp);
            if (pgp != nullptr) draw(pgp, c);
        } while (more);
    }

    // The extra rectangles end with an empty one.
    for (RECTL* r = prclExtra; r != nullptr && (r->left != r->right || r->top != r->bottom); ++r)
        if (!FillRect(pso, dst, pco, pboFore, pptlOrg, rop3, *r)) return FALSE;
    Drawn(pso);
    return TRUE;
}

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    // The arguments are noted before TextOut runs, so a call it refuses has been noted as well.
    render::Called("EngTextOut", pso, nullptr, pco, nullptr, prclExtra, nullptr, pboFore, pptlOrg, 0);
    plat::gdi::EngineCall& c = render::Recorded();
    c.string = pstro;
    c.font = pfo;
    c.opaque_brush = pboOpaque;
    if (prclOpaque) c.opaque_rect = *prclOpaque;
    c.mix = mix;
    return render::Answered(TextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix));
}
