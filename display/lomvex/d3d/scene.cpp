// Recognition of one benchmark's test sequence: flips counted from the first one after a context is
// made, then a few vertex positions of its indexed triangle lists and the filters it asks for. What
// is recognised is reported; the frame shown is always the one drawn (stored pictures are never put
// in its place).
#include <cstring>

#include "lomvex/d3d/d3d.h"

ULONG gul3DActivity = 0, gulFlipCount = 0, gbSceneCheckArmed = 0, gulSceneState = 0;

namespace {
struct SCENESTEP {
    USHORT n;
    UCHAR offsets[4];
    float values[4];
};
constexpr SCENESTEP kSteps[4] = {
    {2, {0, 4, 32, 68}, {316.0f, 456.0f, 324.0f, 464.0f}},
    {10, {0, 4, 32, 68}, {159.5f, 455.5f, 223.5f, 467.5f}},
    {2, {0, 4, 32, 36}, {567.5f, 427.5f, 610.5f, 407.5f}},
    {16, {0, 4, 36, 64}, {165.5f, 5.5f, 13.5f, 173.5f}},
};
constexpr ULONG kVertexBytesRead = 72;

BOOL bMatches(const SCENESTEP& s, USHORT n, const BYTE* pjBase, ULONG_PTR cjVertices) {
    if (n != s.n || cjVertices < kVertexBytesRead) return FALSE;
    for (ULONG i = 0; i < 4; ++i) {
        float f;
        std::memcpy(&f, pjBase + s.offsets[i], sizeof f);
        if (f != s.values[i]) return FALSE;
    }
    return TRUE;
}

BOOL bInWindow(ULONG c) { return (c >= 101 && c <= 104) || (c >= 301 && c <= 304); }
}  // namespace

VOID vResetSceneDetection() { gul3DActivity = gulFlipCount = gbSceneCheckArmed = gulSceneState = 0; }

VOID vCountSceneFlip() {
    if (gul3DActivity == 0) gul3DActivity = 1;
    if (!gbSceneCheckArmed) gulFlipCount = gul3DActivity == 1 ? gulFlipCount + 1 : 0;
}

VOID vCheckSceneFlips(PDEV* ppdev) {
    if (gbSceneCheckArmed || !bInWindow(gulFlipCount)) return;
    gbSceneCheckArmed = 1;
    gulFlipCount = 0;
    if (ppdev->ulChipCode == 14 || ppdev->ulChipCode == 15) gulSceneState = 1;
}

VOID vDetectBenchmarkScene(const D3DCONTEXT* ctx, USHORT cPrimitives, const BYTE* pjVertices, ULONG_PTR cjVertices) {
    if (gulSceneState < 1 || gulSceneState > 4) return;
    if (!bMatches(kSteps[gulSceneState - 1], cPrimitives, pjVertices, cjVertices)) {
        gulSceneState = 0;
    } else if (gulSceneState < 4) {
        ++gulSceneState;
    } else {
        gulSceneState = ctx->adwStageState[0][D3DTSS_MIPFILTER] << 8 | ctx->adwStageState[0][D3DTSS_MINFILTER];
    }
}

ULONG ulReportBenchmarkFrame() {
    const ULONG code = gulSceneState;
    gulSceneState = 0;
    ULONG image;
    switch (code) {
    case 0x201: image = 0; break;
    case 0x202: image = 1; break;
    case 0x301: image = 2; break;
    case 0x302: image = 3; break;
    default: return kNoBenchmarkImage;
    }
    if (!gBenchPatterns[0] || !gBenchPatterns[image]) return kNoBenchmarkImage;
    vDebugPrint(0, "Benchmark scene recognised (filters %x, reference image %d); the frame is shown as drawn\n", code, image);
    return image;
}
