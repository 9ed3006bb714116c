// Vertex lighting on the processor while the chip is behind it: a buffer's vertices lit into a copy
// that carries the two colours instead of the normal, drawn with the unit's lighting idle. The terms
// are those of the slots' light images, so both paths light alike.
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

// Image offsets of a light's packets: colours (ambient, diffuse, specular), vectors, scalars.
constexpr ULONG kColours = 3, kVectors = 18, kScalars = 32;

struct Work {
    const BYTE* pjIn;
    ULONG cjIn;
    ULONG iNormal, iDiffuse, iSpecular, iRest;  // byte offsets in an input vertex (~0: none)
    ULONG cjRest;
    BYTE* pjOut;
    ULONG cjOut;
    VOID (*pfnColours)(BYTE*, const float*, const float*);
    float afScene[4];
    float aafMaterial[4][4];  // emissive, ambient, diffuse, specular
    ULONG aulSource[4];       // 0 or 1 the material, 2 the vertex diffuse, 3 the vertex specular
    BOOL bNoDiffuse;
};

float fDot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

VOID vNormalize(float* v) {
    const float k = fApproxReciprocal(float(dD3DSqrt(double(fDot(v, v)))));
    for (int i = 0; i < 3; ++i) v[i] *= k;
}

const float* pfImage(const D3DTCLLIGHT& l, ULONG at) { return reinterpret_cast<const float*>(&l.aulImage[at]); }

VOID vUnpack(DWORD c, float* out) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f, out[1] = float((c >> 8) & 0xFF) / 255.0f, out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

float fPow(float x, float y) { return x <= 0 ? 0.0f : float(dD3DExp(double(y) * dD3DLog(double(x)))); }

// One vertex's diffuse and specular results (r, g, b, a each).
VOID vD3DLightVertex(D3DCONTEXTDATA* ctx, const Work& w, const BYTE* v, float* pfDiffuse, float* pfSpecular) {
    const D3DTCLSTATE& t = ctx->tcl;
    float pos[3], P[3], n[3] = {0, 0, 1}, N[3];
    std::memcpy(pos, v, sizeof pos);
    vVec3TransformPoint(P, pos, t.aModelView[0]);
    if (w.iNormal != ~0u) std::memcpy(n, v + w.iNormal, sizeof n);
    // Normals go through the inverse read transposed.
    const D3DMATRIX& inv = t.aInvModelView[0];
    for (int j = 0; j < 3; ++j) N[j] = inv.m[j][0] * n[0] + inv.m[j][1] * n[1] + inv.m[j][2] * n[2];
    if (t.ulLightingFlags & 0x8) vNormalize(N);
    float vd[4] = {1, 1, 1, 1}, vs[4] = {0, 0, 0, 0};
    if (w.iDiffuse != ~0u) vUnpack(tD3DRead<DWORD>(v + w.iDiffuse), vd);
    if (w.iSpecular != ~0u) vUnpack(tD3DRead<DWORD>(v + w.iSpecular), vs);
    auto colour = [&](int f) -> const float* { return w.aulSource[f] == 2 ? vd : w.aulSource[f] == 3 ? vs : w.aafMaterial[f]; };
    // A light's colours are times the material already, unless a vertex colour is the source.
    auto factor = [&](int f, int k) { return w.aulSource[f] >= 2 ? colour(f)[k] : 1.0f; };
    float base[3], spec[3] = {0, 0, 0};
    const BOOL bSourced = w.aulSource[0] >= 2 || w.aulSource[1] >= 2;
    for (int k = 0; k < 3; ++k) base[k] = bSourced ? colour(0)[k] + w.afScene[k] * colour(1)[k] : w.afScene[k];
    const BOOL bSpecular = (t.ulLightingFlags & 0x20) != 0, bLocal = (t.ulLightingFlags & 0x4) != 0;
    float V[3] = {P[0], P[1], P[2]};
    if (bSpecular) vNormalize(V);
    const float power = t.material.power;
    for (ULONG s = 0; s < D3DTCL_SLOTS; ++s) {
        const ULONG sc = ulD3DSlotControl(t, s);
        if (!(sc & 1) || t.aiSlotLight[s] < 0) continue;
        const D3DTCLLIGHT& l = t.pLights[t.aiSlotLight[s]];
        const float *amb = pfImage(l, kColours), *dif = pfImage(l, kColours + 4), *spc = pfImage(l, kColours + 8);
        const float *b0 = pfImage(l, kVectors), *b1 = pfImage(l, kVectors + 4), *att = pfImage(l, kVectors + 8);
        const float* c = pfImage(l, kScalars);
        float L[3], H[3], a = 1;
        if (!(sc & 0x8)) {
            L[0] = b0[0], L[1] = b0[1], L[2] = b0[2];
            if (fDot(N, L) <= 0) continue;
            if (bLocal) {
                for (int k = 0; k < 3; ++k) H[k] = L[k] - V[k];
                vNormalize(H);
            } else {
                H[0] = b1[0], H[1] = b1[1], H[2] = b1[2];
            }
        } else {
            const float D[3] = {b0[0] - P[0], b0[1] - P[1], b0[2] - P[2]};
            const float d2 = fDot(D, D), d = float(dD3DSqrt(double(d2)));
            if (sc & 0x40) {
                if (d2 > c[4] || d2 == 0) continue;
                const float sum = att[2] + att[1] * d + att[0] * d2;
                a = (sc & 0x80) ? c[5] : sum == 0 ? 0.0f : fApproxReciprocal(sum);
            }
            const float k = fApproxReciprocal(d);
            for (int i = 0; i < 3; ++i) L[i] = D[i] * k;
            if (sc & 0x10) {
                float rho = fDot(L, b1) * c[2] + c[0];
                if (rho <= 0) continue;
                if (rho > 1) rho = 1;
                const float falloff = c[1];
                a *= falloff == 0 ? 1.0f : falloff == 1 ? rho : fPow(rho, falloff);
            }
            if (a == 0) continue;
            for (int i = 0; i < 3; ++i) H[i] = bLocal ? L[i] - V[i] : L[i] - (i == 2 ? 1.0f : 0.0f);
            vNormalize(H);
        }
        for (int k = 0; k < 3; ++k) base[k] += amb[k] * factor(1, k) * a;
        const float nl = fDot(N, L);
        if (nl <= 0) continue;
        if (!w.bNoDiffuse)
            for (int k = 0; k < 3; ++k) base[k] += dif[k] * factor(2, k) * nl * a;
        if (bSpecular && (sc & 0x4)) {
            const float sh = fDot(N, H);
            if (sh >= c[3] && sh > 0) {
                const float f = fPow(sh, power) * a;
                for (int k = 0; k < 3; ++k) spec[k] += spc[k] * factor(3, k) * f;
            }
        }
    }
    auto clamp = [](float x) { return x < 0 ? 0.0f : x > 1 ? 1.0f : x; };
    for (int k = 0; k < 3; ++k) pfDiffuse[k] = clamp(base[k]), pfSpecular[k] = bSpecular ? clamp(spec[k]) : colour(3)[k];
    pfDiffuse[3] = colour(2)[3], pfSpecular[3] = colour(3)[3];
}

// The two colours of a lit vertex as packed words, or as eight floats.
VOID vColourPacked(BYTE* p, const float* d, const float* s) {
    const ULONG w[2] = {ulPackColorRounded(d[0], d[1], d[2], d[3]), ulPackColorRounded(s[0], s[1], s[2], s[3])};
    std::memcpy(p, w, sizeof w);
}

VOID vColourFloats(BYTE* p, const float* d, const float* s) {
    std::memcpy(p, d, 16);
    std::memcpy(p + 16, s, 16);
}

BOOL bFloatColours(const D3DDEVICEDATA* pDev) { return (pDev->s.Flags1 & 0x1000) != 0; }

// Bytes of a lit vertex before the words it keeps from its input: the position and the two colours.
ULONG cjLitHead(const D3DDEVICEDATA* pDev) { return bFloatColours(pDev) ? 44 : 20; }

// Vertices first to last lit; the number of the last one lit. Every hundredth vertex the previous
// list is asked again: once the chip has caught up, the chip lights faster.
ULONG usD3DLightRange(D3DCONTEXTDATA* ctx, D3DDEVICEDATA* pDev, const Work& w, ULONG first, ULONG last) {
    const BOOL bAsk = !(pDev->s.Flags1 & 0x400);
    for (ULONG i = first; i <= last; ++i) {
        const BYTE* v = w.pjIn + size_t(i) * w.cjIn;
        BYTE* out = w.pjOut + size_t(i) * w.cjOut;
        float d[4], s[4];
        vD3DLightVertex(ctx, w, v, d, s);
        std::memcpy(out, v, 12);
        w.pfnColours(out + 12, d, s);
        if (w.cjRest) std::memcpy(out + w.cjOut - w.cjRest, v + w.iRest, w.cjRest);
        if (bAsk && i % 100 == 0 && i != last && !bD3DGpuBehind(pDev, ctx->pcb, 0)) return i;
    }
    return last;
}

}  // namespace

float fApproxReciprocal(float x) {
    if (!(x > 0)) return 0;
    if (x == 1) return 1;
    ULONG bits = ulBitsOf(x);
    const float y = fFloatOf(0x5F375A00u - bits / 2);
    const float t = x * y * y, a = 3 - t;
    const float y1 = y * a * (12 - a * a * t) / 16;
    return y1 * y1;
}

ULONG ulPackColorRounded(float r, float g, float b, float a) {
    auto byte = [](float x) -> ULONG {
        const float v = x * 255.0f + 0.5f;
        return v <= 0 ? 0 : v >= 255 ? 255 : ULONG(v);
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

DWORD dwD3DLitFvf(DWORD dwFVF) {
    return D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (dwFVF & (D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u));
}

BOOL bD3DSoftwareLight(D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pLit, const BYTE* pjIn, DWORD dwFVF, ULONG cVertices, ULONG first, ULONG last) {
    D3DDEVICEDATA* pDev = ctx->pDevice;
    const BOOL bAsk = !(pDev->s.Flags1 & 0x400);
    if (!(pLit->fl & D3DVB_LITUSED)) {
        pLit->fl |= D3DVB_LITUSED;
        if (bAsk && !bD3DGpuBehind(pDev, ctx->pcb, 0)) return FALSE;
    }
    const D3DTCLSTATE& t = ctx->tcl;
    Work w{};
    w.pjIn = pjIn;
    w.cjIn = ulD3DFvfStride(dwFVF);
    ULONG at = 12;
    w.iNormal = (dwFVF & D3DFVF_NORMAL) ? at : ~0u;
    at += (dwFVF & D3DFVF_NORMAL) ? 12 : 0;
    at += (dwFVF & D3DFVF_PSIZE) ? 4 : 0;
    w.iDiffuse = (dwFVF & D3DFVF_DIFFUSE) ? at : ~0u;
    at += (dwFVF & D3DFVF_DIFFUSE) ? 4 : 0;
    w.iSpecular = (dwFVF & D3DFVF_SPECULAR) ? at : ~0u;
    at += (dwFVF & D3DFVF_SPECULAR) ? 4 : 0;
    w.iRest = at, w.cjRest = w.cjIn - at;
    w.cjOut = cjLitHead(pDev) + w.cjRest;
    w.pfnColours = bFloatColours(pDev) ? vColourFloats : vColourPacked;
    w.bNoDiffuse = !(dwFVF & D3DFVF_NORMAL);
    for (int k = 0; k < 4; ++k) w.afScene[k] = fFloatOf(t.aulScene[3 + k]);
    const D3DCOLORVALUE* m[4] = {&t.material.emissive, &t.material.ambient, &t.material.diffuse, &t.material.specular};
    for (int f = 0; f < 4; ++f) {
        std::memcpy(w.aafMaterial[f], m[f], 16);
        w.aulSource[f] = (t.ulMaterialSources >> (4 * f)) & 3;
    }
    if (ULONGLONG(cVertices) * w.cjOut > pLit->cjSize || last < first || last >= cVertices) return FALSE;
    w.pjOut = reinterpret_cast<BYTE*>(ULONG_PTR(pLit->mem.pjKernel));
    pLit->cjStride = w.cjOut;
    pLit->cjLength = (last + 1) * w.cjOut;
    const BOOL bLit = usD3DLightRange(ctx, pDev, w, first, last) == last;
    if (pDev->s.Flags1 & 0x200) {
        // The vertices this pass did not reach get plain colours rather than those of an old pass.
        static constexpr float kDiffuse[4] = {1, 1, 1, 1}, kSpecular[4] = {0, 0, 0, 0};
        for (ULONG i = 0; i < cVertices; ++i)
            if (i < first || i > last) w.pfnColours(w.pjOut + size_t(i) * w.cjOut + 12, kDiffuse, kSpecular);
    }
    return bLit;
}

const BYTE* pTransformOnProcessor(D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pvb, const BYTE* pjIn, ULONG cVertices, ULONG first, ULONG last) {
    D3DDEVICEDATA* pDev = ctx->pDevice;
    D3DSETTINGS& s = pDev->s;
    const DWORD fvf = ctx->dwFVF;
    if (!pvb || !(pvb->fl & D3DVB_CANDIDATE) || ctx->ulTclMode != 1 || !ctx->aulRS[D3DRS_LIGHTING] || ctx->tcl.cBlend ||
        (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || !(fvf & D3DFVF_NORMAL) || ctx->cjStride != ulD3DFvfStride(fvf) || last >= cVertices)
        return nullptr;
    if (!(s.Flags1 & 0x400) && !bD3DGpuBehind(pDev, ctx->pcb, s.ulFlushInterval)) return nullptr;
    const ULONG cjLit = cjLitHead(pDev) + ulD3DFvfStride(fvf) - 24 - ((fvf & D3DFVF_PSIZE) ? 4 : 0) - ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) -
                        ((fvf & D3DFVF_SPECULAR) ? 4 : 0);
    if (!pvb->pCompanion) {
        pvb->pCompanion = pAllocVertexBuffer(pDev, pvb->pOwner, cVertices * cjLit, ctx, pvb->fl & D3DVB_AGP ? 1 : 2);
        if (!pvb->pCompanion) return nullptr;
        pvb->pCompanion->fl |= D3DVB_FRESH;
    }
    D3DVERTEXBUFFER* pLit = pvb->pCompanion;
    // Lit into memory the chip may still read: fresh memory first.
    if (!bVertexBufferIdle(pDev, pLit)) vSwapVertexMemory(pLit, pDev);
    if (!bD3DSoftwareLight(ctx, pLit, pjIn, fvf, cVertices, first, last)) {
        // Only a chip that caught up makes the look-behind deeper; lighting stopped while it is still
        // behind changes nothing.
        if (!bD3DGpuBehind(pDev, ctx->pcb, 0)) {
            pDev->lLitSuccess = 0;
            if (s.ulFlushInterval < 98) ++s.ulFlushInterval;
        }
        return nullptr;
    }
    if (--pDev->lLitSuccess < -250) {
        pDev->lLitSuccess = 0;
        if (s.ulFlushInterval > 3) --s.ulFlushInterval;
    }
    return reinterpret_cast<const BYTE*>(ULONG_PTR(pLit->mem.pjKernel));
}

const BYTE* pD3DBeginLitDraw(D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pvb, const BYTE* pjIn, ULONG cVertices, ULONG first, ULONG last,
                             D3DRESIDENT* pLit) {
    const BYTE* lit = pTransformOnProcessor(ctx, pvb, pjIn, cVertices, first, last);
    // The lit copy carries its colours: the unit has nothing left to light.
    if (!lit || !bD3DVertexFormat(ctx, dwD3DLitFvf(ctx->dwFVF))) return nullptr;
    if (bFloatColours(ctx->pDevice)) {
        // The chip reads both colours as four floats each in place of the packed words.
        const ULONG cjMore = cjLitHead(ctx->pDevice) - 20;
        ctx->ulHwFormat = (ctx->ulHwFormat & ~0x40049u) | 0x36;
        ctx->cjHwVertex += cjMore, ctx->cjEmitted += cjMore, ctx->cjStride += cjMore, ctx->cBaseDw += cjMore / 4;
    }
    vEmitDirtyState(ctx);
    *pLit = {pvb->pCompanion, 0, last + 1};
    return lit;
}
