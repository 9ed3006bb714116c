// Fog: the factor table of table fog, indexed by depth.
#include "cordix/d3d/d3d.h"

BOOL bD3DTableFog(const D3DCONTEXTDATA* ctx) {
    const D3DSETTINGS& s = ctx->pDevice->s;
    const ULONG mode = ctx->aulRS[D3DRS_FOGTABLEMODE];
    return s.TableFogEnable && (s.WFogEnable || s.ZFogEnable) && mode >= D3DFOG_EXP && mode <= D3DFOG_LINEAR;
}

VOID vBuildFogTable(const D3DCONTEXTDATA* ctx, ULONG* pul) {
    // The device buffers Z only, so the table runs over z; start, end and density are the
    // application's as they stand.
    const float start = fFloatOf(ctx->aulRS[D3DRS_FOGSTART]), end = fFloatOf(ctx->aulRS[D3DRS_FOGEND]);
    const double density = fFloatOf(ctx->aulRS[D3DRS_FOGDENSITY]);
    const ULONG mode = ctx->aulRS[D3DRS_FOGTABLEMODE];
    for (ULONG i = 0; i < 256; ++i) {
        const double d = double(i) / 255;
        double e;
        if (mode == D3DFOG_LINEAR) e = d <= start ? 255 : d > end ? 0 : 255 * (1 - (d - start) / (double(end) - start));
        else if (mode == D3DFOG_EXP2) e = 255 * dD3DExp(-(d * density) * (d * density)) + 0.5;
        else e = 255 * dD3DExp(-d * density) + 0.5;
        // Any values the application set: a factor that is not a number counts as full fog.
        pul[i] = !(e >= 0) ? 0 : e > 255 ? 255 : ULONG(e);
    }
}
