// EngFillPath.
#include "clip_list.h"
#include "hooks.h"
#include "scan.h"

using namespace render;

static BOOL FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
    // A null path fails here, after EngFillPath has already recorded the call.
    if (ppo == nullptr) return FALSE;
    std::vector<Figure> figures = Figures(ppo);
    Surf dst;
    BltJob job;
    Pattern pattern;
    // The figures are range-checked first, and a failure of either check returns before
    // FillFigures or Drawn runs.
    if (!FixInRange(figures) || !BrushJob(pso, pbo, pptlBrushOrg, mix, &dst, &job, &pattern)) return FALSE;
    FillFigures(figures, (flOptions & FP_WINDINGMODE) != 0, job,
                clip_rects(pco, RECTL{0, 0, job.dst->cx, job.dst->cy}));
    Drawn(pso);
    return TRUE;
}

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
    Called("EngFillPath", pso, nullptr, pco, nullptr, nullptr, nullptr, pbo, pptlBrushOrg, 0);
    // Called takes no path, mix or mode, so these are added to the record here, before the fill
    // runs.
    plat::gdi::EngineCall& c = Recorded();
    c.path = ppo;
    c.mix = mix;
    c.mode = flOptions;
    return Answered(FillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
}
