// Back-facing triangles of large indexed lists dropped on the processor while the chip is behind it.
// The eye is carried into object space once per matrix change, so each triangle's facing is the sign
// of one triple product taken on the positions as the application gave them. A buffer whose box lies
// wholly outside one plane of the view volume is dropped whole.
#include "cordix/d3d/d3d.h"

namespace {

BOOL bProjective(const D3DMATRIX& m) { return m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0 || m.m[3][3] != 1; }

// Whether the matrix turns a right-handed set of axes into a left-handed one.
BOOL bMirrors(const D3DMATRIX& m) {
    const float d = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                    m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                    m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    return d < 0;
}

// A vertex's position as the application gave it (vertices lie at any alignment the stride gives).
struct Position {
    float v[3];
    float operator[](int i) const { return v[i]; }
};

}  // namespace

ULONG bD3DCullMode(D3DCONTEXTDATA* ctx) {
    const ULONG mode = ctx->aulRS[D3DRS_CULLMODE];
    ctx->tcl.bCull = mode == D3DCULL_CW || mode == D3DCULL_CCW;
    return mode == D3DCULL_CW;
}

VOID vD3DSetupSoftwareCull(D3DCONTEXTDATA* ctx) {
    D3DTCLSTATE& t = ctx->tcl;
    if (bProjective(t.aWorld[0]) || bProjective(t.view) || t.cBlend) {
        t.bCull = FALSE;
        return;
    }
    bD3DCullMode(ctx);
    t.bCullRefresh = TRUE;
}

BOOL bD3DPrepareCull(D3DCONTEXTDATA* ctx) {
    D3DTCLSTATE& t = ctx->tcl;
    if (t.flChanged & D3DTCLU_MV0) {
        vMatrixMultiply(&t.aModelView[0], t.aWorld[0], t.view);
        t.flChanged &= ~D3DTCLU_MV0;
    }
    D3DMATRIX inv;
    if (iMatrixInvert(&inv, t.aModelView[0]) != 0) {
        t.bCull = FALSE;
        return FALSE;
    }
    t.afEye[0] = inv.m[3][0], t.afEye[1] = inv.m[3][1], t.afEye[2] = inv.m[3][2];
    t.ulCullSign = bD3DCullMode(ctx) ^ ULONG(bMirrors(t.aModelView[0]));
    t.bCullRefresh = FALSE;
    return TRUE;
}

ULONG ulD3DCullTriangles(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, ULONG iFirst, ULONG cTriangles, const BYTE* pjVertices,
                         ULONG cjStride, ULONG* pulOut) {
    const float* e = ctx->tcl.afEye;
    ULONG n = 0;
    for (ULONG k = 0; k < cTriangles; ++k) {
        const ULONG i0 = r.vertex(iFirst + 3 * k), i1 = r.vertex(iFirst + 3 * k + 1), i2 = r.vertex(iFirst + 3 * k + 2);
        const Position a = tD3DRead<Position>(pjVertices + size_t(i0) * cjStride);
        const Position b = tD3DRead<Position>(pjVertices + size_t(i1) * cjStride);
        const Position c = tD3DRead<Position>(pjVertices + size_t(i2) * cjStride);
        const float nx = (c[2] - a[2]) * (b[1] - a[1]) - (b[2] - a[2]) * (c[1] - a[1]);
        const float ny = (c[0] - a[0]) * (b[2] - a[2]) - (b[0] - a[0]) * (c[2] - a[2]);
        const float nz = (c[1] - a[1]) * (b[0] - a[0]) - (b[1] - a[1]) * (c[0] - a[0]);
        const float s = nx * (e[0] - a[0]) + ny * (e[1] - a[1]) + nz * (e[2] - a[2]);
        if ((ulBitsOf(s) >> 31) != ctx->tcl.ulCullSign) continue;
        pulOut[n++] = i0 - r.start, pulOut[n++] = i1 - r.start, pulOut[n++] = i2 - r.start;
    }
    return n;
}

BOOL bD3DGpuBehind(D3DDEVICEDATA* pDev, const D3DCMDBUF* pcb, ULONG cBehind) {
    if (!pDev->pqsi) return FALSE;
    LONG p = LONG(pcb->iSlot <= 1 ? D3D_LIST_RING - 1 : pcb->iSlot - 1) - LONG(cBehind);
    if (p < 1) p += D3D_LIST_RING - 1;
    if (p < 1 || p >= LONG(D3D_LIST_RING)) return FALSE;
    const ULONGLONG li = pDev->aliStamp[p];
    const ULONG u = pDev->pqsi->pfnTimeStampRetired(pDev->hClient, QSF_PRIMARY, ULONG(li), ULONG(li >> 32));
    return u != QS_OK && u != QSERR_UNAVAILABLE;
}

BOOL bBoxOutsideView(D3DCONTEXTDATA* ctx, const D3DVERTEXBUFFER* pvb) {
    if (!(ctx->pDevice->s.Flags1 & 0x8) || !pvb || !(pvb->fl & D3DVB_BOXVALID) || !ctx->tcl.bBuilt ||
        (ctx->dwFVF & D3DFVF_POSITION_MASK) != D3DFVF_XYZ)
        return FALSE;
    // World, view and the projection with its depth mapped to -1..1, so every plane is at w.
    const D3DTCLSTATE& t = ctx->tcl;
    D3DMATRIX mv, m;
    vMatrixMultiply(&mv, t.aWorld[0], t.view);
    vMatrixMultiply(&m, mv, t.projImage);
    ULONG ulAll = 0x3F;
    for (const float* c : pvb->afBox) {
        float o[4];
        for (int k = 0; k < 4; ++k) o[k] = c[0] * m.m[0][k] + c[1] * m.m[1][k] + c[2] * m.m[2][k] + m.m[3][k];
        const float w = o[3];
        const ULONG code = (o[0] < -w ? 1 : 0) | (o[0] > w ? 2 : 0) | (o[1] < -w ? 4 : 0) | (o[1] > w ? 8 : 0) | (o[2] < -w ? 16 : 0) |
                           (o[2] > w ? 32 : 0);
        ulAll &= code;
    }
    return ulAll != 0;
}
