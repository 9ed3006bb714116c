// EngFillPath.
#include "clip_list.h"
#include "hooks.h"
#include "scan.h"

using namespace render;

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
    if (ppo == nullptr) return FALSE;
    std::vector<Figure> figures = Figures(ppo);
    BltJob job;
    Pattern pattern;
    if (!FixInRange(figures) || !BrushJob(pso, pbo, pptlBrushOrg, mix, &job, &pattern)) return FALSE;
    FillFigures(figures, (flOptions & FP_WINDINGMODE) != 0, job,
                clip_rects(pco, RECTL{0, 0, job.dst.cx, job.dst.cy}));
    Drawn(pso);
    return TRUE;
}
