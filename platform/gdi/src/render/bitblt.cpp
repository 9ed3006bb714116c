// EngBitBlt, EngCopyBits and EngPaint.
#include "blt.h"
#include "hooks.h"
#include "rop.h"

#include "scratch.h"

namespace render {
namespace {

bool Ordered(const RECTL* r) {
    return r != nullptr && Sane(*r) && r->left <= r->right && r->top <= r->bottom;
}

}  // namespace
}  // namespace render

using namespace render;

namespace render {
namespace {

// The rest of a call's set-up, out of the common copies' way: a translation, a mask, a brush.
[[gnu::noinline]] BOOL FullBlt(BltJob& job, SURFOBJ* psoTrg, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               RECTL* prclTrg, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush) {
    Lazy<Xlate> xlate;
    if (job.src != nullptr && !Xlate::Identity(pxlo, job.src->fmt, job.dst->fmt)) {
        xlate.emplace(pxlo, job.src->fmt, job.dst->fmt);
        job.xlate = xlate.get();
    }
    Lazy<Surf> mask;
    if (job.fore != job.back && psoMask != nullptr) {
        if (!SurfFromSurfobj(psoMask, &mask.emplace()) || mask.get()->fmt.bpp != 1 || (pptlMask && !Sane(*pptlMask)))
            return FALSE;
        job.mask = mask.get();
        job.maskDx = (pptlMask ? pptlMask->x : 0) - prclTrg->left;
        job.maskDy = (pptlMask ? pptlMask->y : 0) - prclTrg->top;
    }
    Lazy<Pattern> pattern;
    if (RopUsesPattern(job.fore) || RopUsesPattern(job.back)) {
        if (!pattern.emplace().Init(pbo, pptlBrush, psoTrg, job.dst->fmt)) return FALSE;
        job.pattern = pattern.get();
    }
    RunBlt(job, pco, BltArea(job, *prclTrg));
    Drawn(psoTrg, job.dst->own);
    return TRUE;
}

// Built into each entry point: a copy's constant rop and missing mask and brush then cost nothing,
// and a small call pays no second passing of its eleven arguments. Only what the rop uses is set up;
// a call with no translation, mask or brush to make draws straight away.
[[gnu::always_inline]] inline BOOL BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                          XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                                          BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    const Surf* dst = SurfView(psoTrg);
    if (dst == nullptr || !Ordered(prclTrg)) return FALSE;
    BltJob job;
    job.dst = dst;
    job.fore = rop4 & 0xFF;
    job.back = (rop4 >> 8) & 0xFF;
    bool masked = job.fore != job.back;
    if (!masked && job.fore == 0xAA) return TRUE;
    // The target's and source's views are drawn from where they are kept.
    if (RopUsesSource(job.fore) || RopUsesSource(job.back)) {
        job.src = pptlSrc != nullptr && Sane(*pptlSrc) ? SurfView(psoSrc) : nullptr;
        if (job.src == nullptr) return FALSE;
        job.srcDx = pptlSrc->x - prclTrg->left;
        job.srcDy = pptlSrc->y - prclTrg->top;
    }
    // A translation that changes nothing is left out: the rows then copy values as they are.
    if ((job.src != nullptr && !Xlate::Identity(pxlo, job.src->fmt, job.dst->fmt)) || (masked && psoMask != nullptr) ||
        RopUsesPattern(job.fore) || RopUsesPattern(job.back))
        return FullBlt(job, psoTrg, psoMask, pco, pxlo, prclTrg, pptlMask, pbo, pptlBrush);
    RunBlt(job, pco, BltArea(job, *prclTrg));
    Drawn(psoTrg, dst->own);
    return TRUE;
}

}  // namespace
}  // namespace render

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
    Called("EngBitBlt", psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, pptlBrush, rop4);
    return Answered(BitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4));
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
    Called("EngCopyBits", psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, 0xCCCC);
    return Answered(BitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC));
}

BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    if (pco == nullptr) return FALSE;
    ROP4 rop4 = (MixToRop3(mix >> 8) << 8) | MixToRop3(mix);
    RECTL bounds = pco->rclBounds;
    return BitBlt(pso, nullptr, nullptr, pco, nullptr, &bounds, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
}
