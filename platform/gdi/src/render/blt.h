// The general rectangle worker behind every raster-operation call: target, optional source with
// translation, optional 1 bpp mask, a brush, and a rop4 (foreground rop3 where the mask is 1,
// background rop3 where it is 0).
#pragma once

#include "pattern.h"
#include "surface.h"
#include "xlate.h"

#include <vector>

namespace render {

struct BltJob {
    Surf dst;
    const Surf* src = nullptr;  // pixel (x, y) of the target reads source (x + srcDx, y + srcDy)
    LONG srcDx = 0;
    LONG srcDy = 0;
    Xlate* xlate = nullptr;
    const Surf* mask = nullptr;
    LONG maskDx = 0;
    LONG maskDy = 0;
    const Pattern* pattern = nullptr;
    ULONG fore = 0xCC;
    ULONG back = 0xCC;
};

// The part of `r` that the target, and the source and mask where given, can serve.
RECTL BltArea(const BltJob& job, const RECTL& r);

// Draws rectangles of one job; keeps its row buffers between calls.
class BltWorker {
public:
    explicit BltWorker(const BltJob& job);
    void Rect(const RECTL& r, bool bottomUp = false);

private:
    void Reserve(LONG n);
    void Line(LONG x, LONG y, LONG n);
    void MaskLine(LONG x, LONG y, LONG n);

    const BltJob& job_;
    bool useSrc_ = false;
    bool usePat_ = false;
    bool useDst_ = false;
    bool masked_ = false;
    bool maskFromBrush_ = false;
    std::vector<ULONG> d_, s_, p_, t_;
    std::vector<BYTE> m_;
};

// Draws the clip rectangles of pco inside `area`, in an order that is safe when source and target
// share memory.
void RunBlt(const BltJob& job, CLIPOBJ* pco, const RECTL& area);

}  // namespace render
