// Points with sprite or size state drawn as screen-aligned quads: a 4-vertex strip per point, its
// corners half the point's size away; sprites take the quad's corners as texture coordinates.
#include <algorithm>
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

// A point parameter as its render state holds it: a float, or the small integer of the defaults.
float fPointParam(ULONG v) { return v && !(v & 0x7F800000u) ? float(v) : fFloatOf(v); }

// Where the fields of a pre-transformed vertex lie (~0: not there).
struct Layout {
    ULONG size, diffuse, specular, uv;
};

Layout layoutOf(DWORD dwFVF, ULONG cjVertex) {
    ULONG at = 16;
    Layout l{~0u, ~0u, ~0u, ~0u};
    auto take = [&](BOOL there, ULONG cj, ULONG* pField) {
        if (there && at + cj <= cjVertex) *pField = at;
        at += there ? cj : 0;
    };
    take(dwFVF & D3DFVF_PSIZE, 4, &l.size);
    take(dwFVF & D3DFVF_DIFFUSE, 4, &l.diffuse);
    take(dwFVF & D3DFVF_SPECULAR, 4, &l.specular);
    take((dwFVF & D3DFVF_TEXCOUNT_MASK) != 0, 8, &l.uv);
    return l;
}

ULONG ulAt(const BYTE* pv, ULONG at) { return at == ~0u ? 0 : tD3DRead<ULONG>(pv + at); }

VOID vSprite(D3DCONTEXTDATA* ctx, const Layout& l, const BYTE* pv, const BYTE* pColour) {
    const auto& pt = ctx->point;
    float size = l.size == ~0u ? pt.fSize : fFloatOf(ulAt(pv, l.size));
    size = std::min(std::max(size, pt.fMin), std::min(pt.fMax, 64.0f));
    if (!(size > 0.0f)) return;  // NaN or nothing to draw
    const float h = size / 2, x = tD3DRead<float>(pv), y = tD3DRead<float>(pv + 4);
    const ULONG z = ulAt(pv, 8), rhw = ulAt(pv, 12), diffuse = ulAt(pColour, l.diffuse), specular = ulAt(pv, l.specular);
    ULONG* p = pReserveWords(36, ctx->pcb);
    *p++ = 0xC0212900;
    *p++ = 0x800000C9;  // x, y, z, rhw, diffuse, specular, one coordinate pair
    *p++ = 0x401B0 | 6;
    for (ULONG k = 0; k < 4; ++k) {
        *p++ = ulBitsOf(k & 1 ? x + h : x - h);
        *p++ = ulBitsOf(k & 2 ? y + h : y - h);
        *p++ = z;
        *p++ = rhw;
        *p++ = diffuse;
        *p++ = specular;
        if (pt.bSprite) {
            *p++ = ulBitsOf(k & 1 ? 1.0f : 0.0f);
            *p++ = ulBitsOf(k & 2 ? 1.0f : 0.0f);
        } else {
            *p++ = ulAt(pv, l.uv);
            *p++ = l.uv == ~0u ? 0 : ulAt(pv, l.uv + 4);
        }
    }
    uCommitWords(p, ctx->hZ ? 2 : 1, ctx->pcb);
}

VOID vSetupWord(D3DCONTEXTDATA* ctx, ULONG ulCull) {
    ULONG* p = pReserveWords(2, ctx->pcb);
    *p++ = 0x713;
    *p++ = (REG(ctx, 0x713) & ~0x1Fu) | ulCull;
    uCommitWords(p, 0, ctx->pcb);
}

}  // namespace

VOID vD3DPointState(D3DCONTEXTDATA* ctx) {
    const ULONG* rs = ctx->aulRS;
    ctx->point = {fPointParam(rs[D3DRS_POINTSIZE]),    fPointParam(rs[D3DRS_POINTSIZE_MIN]), fPointParam(rs[D3DRS_POINTSIZE_MAX]),
                  fPointParam(rs[D3DRS_POINTSCALE_A]), fPointParam(rs[D3DRS_POINTSCALE_B]),  fPointParam(rs[D3DRS_POINTSCALE_C]),
                  rs[D3DRS_POINTSPRITEENABLE] != 0,    rs[D3DRS_POINTSCALEENABLE] != 0};
}

BOOL bD3DSpriteState(const D3DCONTEXTDATA* ctx) {
    return ctx->point.bSprite || ctx->point.fSize != 1.0f || ctx->point.bScale;
}

VOID vD3DDrawSprites(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const BYTE* pj, ULONG cjStride, BOOL bTriangles) {
    const Layout l = layoutOf(ctx->dwFVF, ctx->cjHwVertex);
    auto vertex = [&](ULONG k) { return pj + size_t(r.vertex(k)) * cjStride; };
    // The quads' two triangles face both ways.
    vSetupWord(ctx, 0x1E);
    if (!bTriangles) {
        for (ULONG k = 0; k < r.count; ++k) vSprite(ctx, l, vertex(k), vertex(k));
    } else {
        const BOOL bFlat = ctx->aulRS[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
        const DWORD dwCull = ctx->aulRS[D3DRS_CULLMODE];
        const ULONG cTriangles = r.type == 4 ? r.count / 3 : r.count >= 3 ? r.count - 2 : 0;
        for (ULONG i = 0; i < cTriangles; ++i) {
            // Drawing order: a list's three, a fan's centre first, a strip's odd triangles turned.
            ULONG o[3] = {3 * i, 3 * i + 1, 3 * i + 2};
            if (r.type == 5) o[0] = 0, o[1] = i + 1, o[2] = i + 2;
            if (r.type == 6) o[0] = i, o[1] = i % 2 ? i + 2 : i + 1, o[2] = i % 2 ? i + 1 : i + 2;
            const BYTE* v[3] = {vertex(o[0]), vertex(o[1]), vertex(o[2])};
            float x[3], y[3];
            for (int n = 0; n < 3; ++n) x[n] = tD3DRead<float>(v[n]), y[n] = tD3DRead<float>(v[n] + 4);
            const float a = (y[1] - y[0]) * (x[2] - x[0]), b = (y[2] - y[0]) * (x[1] - x[0]);
            if ((dwCull == D3DCULL_CCW && a >= b) || (dwCull == D3DCULL_CW && a <= b)) continue;
            for (int n = 0; n < 3; ++n) vSprite(ctx, l, v[n], bFlat ? v[0] : v[n]);
        }
    }
    vSetupWord(ctx, ctx->ulSetupCull);
}
