// Lights and material of the transform path: the light table and its hardware slots, and each light's
// image (colours times the material; eye-space vectors; spot, range and attenuation terms).
#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"

namespace {

// Keeps a growable table of lights and assigns enabled ones to a limited set of hardware slots. A
// light carries its own image of three packets, whose address words follow its slot, while the
// values are computed from the light, the material and the view matrix. Creating, setting and
// enabling lights only edit the table, the slot control bits and the upload flags;
// vD3DLightColours and vD3DLightImage fill in the packet values. A light must exist before it can
// be set, and must hold a slot before vD3DLightImage is run on it.
constexpr float kFltMax = 3.4028235e38f, kFltMin = 1.1754944e-38f;
// A thousandth of a degree in radians.
constexpr float kMinCone = 1.745329e-5f;
// Image offsets of the three packets: colours, vectors, scalars.
constexpr ULONG kA = 0, kB = 15, kC = 29;

// Rewrites only the second of the three header words in each packet, so the values behind them
// survive a change of slot. The packets hold 12, 11 and 6 values, which is where the offsets 15
// and 29 come from.
VOID vPatchSlot(D3DTCLLIGHT& l, ULONG slot) {
    l.iSlot = slot;
    const ULONG s = slot & 0xF;
    l.aulImage[kA + 1] = 0x80040 + s, l.aulImage[kB + 1] = 0x80058 + s, l.aulImage[kC + 1] = 0x80000 + s;
}

VOID vDefaultLight(D3DTCLLIGHT& l) {
    l = {};
    l.light.dltType = D3DLIGHT_DIRECTIONAL;
    l.light.dcvDiffuse = {1, 1, 1, 0};
    l.light.dvDirection = {0, 0, 1};
    l.aulImage[kA] = 0x880, l.aulImage[kA + 2] = 0xB8881;
    l.aulImage[kB] = 0x880, l.aulImage[kB + 2] = 0xA8881;
    l.aulImage[kC] = 0x882, l.aulImage[kC + 2] = 0x58883;
    vPatchSlot(l, D3DTCL_UNBOUND);
}

// v scaled by k / |v| (k x the largest float for a vector without length).
VOID vScaleToLength(float* out, const float* v, float k) {
    // A zero vector stays zero, because the factor is finite; dividing by its length would give
    // NaN. A negative k also reverses the vector.
    const float len = fVec3Length(v);
    const float f = len > 0 ? k / len : k * kFltMax;
    for (int c = 0; c < 3; ++c) out[c] = v[c] * f;
}

// The range and attenuation terms of a positional light: squared range, fixed attenuation and the
// slot's range-check and fixed-attenuation bits.
VOID vD3DLightAttenuation(const D3DLIGHT7& l, float* pfRange2, float* pfFixed, ULONG* pulCtl) {
    const float a0 = l.dvAttenuation0, a1 = l.dvAttenuation1, a2 = l.dvAttenuation2, range = l.dvRange;
    ULONG ctl = (*pulCtl & ~0xC0u) | 0x40;
    float fixed = 0, r2 = range * range;
    auto cut = [&](float d) {
        // The nearer of the cutoff distance and the light's own range wins, and is squared for the
        // range check.
        const float e = d < range ? d : range;
        return e * e;
    };
    if (a0 < 0 || a1 < 0 || a2 < 0) {
    } else if (a0 >= 229.5f) {
        // Never above 1/255 of its colour: the light adds nothing.
        ctl |= 0x80, r2 = 0;
    } else if (a2 >= kFltMin && (a0 - 255) * a2 < -1e-14f * a1 * a1) {
        // Where 1 / (a0 + a1 d + a2 d^2) falls to 1/255.
        r2 = cut(float((dD3DSqrt(double(a1) * a1 - 4.0 * (double(a0) - 255) * a2) - a1) / (2.0 * a2)));
    } else if (a1 >= kFltMin) {
        r2 = cut((255 - a0) / a1);
    } else {
        // Attenuation does not vary with distance here, so a constant factor replaces the formula
        // and r2 stays the squared range.
        ctl |= 0x80;
        fixed = a0 < kFltMin ? kFltMax : 1 / a0;
    }
    *pfRange2 = r2, *pfFixed = fixed, *pulCtl = ctl;
}

}  // namespace

// Grows the table so that dwIndex fits: index 0 gives one page and 15 lights, index 15 gives two
// pages and 31. Growth moves the table, so pointers to lights do not outlive this call; slots
// refer to lights by index and stay valid. If memory runs out, the old table is kept.
HRESULT hrD3DCreateLight(D3DCONTEXTDATA* ctx, DWORD dwIndex) {
    D3DTCLSTATE& t = ctx->tcl;
    if (dwIndex < t.cLightCapacity) return D3D_OK;
    if (dwIndex > D3DTCL_MAX_LIGHT) return E_INVALIDARG;
    // Whole pages of 264-byte lights (record, stamp and image).
    const ULONG cap = ((dwIndex * 264 + 4359) & ~4095u) / 264;
    auto* p = static_cast<D3DTCLLIGHT*>(pDdHslSharedMemCalloc(cap * sizeof(D3DTCLLIGHT)));
    if (!p) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < cap; ++i) {
        if (i < t.cLightCapacity) p[i] = t.pLights[i];
        else vDefaultLight(p[i]);
    }
    if (t.pLights) bDdHslSharedMemFree(t.pLights);
    t.pLights = p;
    t.cLightCapacity = cap;
    return D3D_OK;
}

HRESULT hrD3DSetLight(D3DCONTEXTDATA* ctx, const BYTE* p, size_t cj, size_t* pcj) {
    D3DTCLSTATE& t = ctx->tcl;
    if (cj < sizeof(D3DHAL_DP2SETLIGHT)) return D3DERR_COMMAND_UNPARSED;
    const auto e = tD3DRead<D3DHAL_DP2SETLIGHT>(p);
    *pcj = sizeof e;
    if (e.dwDataType == D3DHAL_SETLIGHT_DATA) {
        *pcj += sizeof(D3DLIGHT7);
        if (cj < *pcj) return D3DERR_COMMAND_UNPARSED;
    } else if (e.dwDataType != D3DHAL_SETLIGHT_ENABLE && e.dwDataType != D3DHAL_SETLIGHT_DISABLE) {
        return D3DERR_INVALIDCALL;
    }
    // Lights are not created here; the index must already be within the table.
    if (e.dwIndex >= t.cLightCapacity) return D3DERR_INVALIDCALL;
    D3DTCLLIGHT& l = t.pLights[e.dwIndex];
    switch (e.dwDataType) {
    case D3DHAL_SETLIGHT_ENABLE: {
        if (l.bEnabled) return D3D_OK;
        if (l.iSlot == D3DTCL_UNBOUND) {
            ULONG s = 0;
            while (s < D3DTCL_SLOTS && (t.flEnabledSlots & (1u << s))) ++s;
            if (s == D3DTCL_SLOTS) return D3D_OK;  // eight lights on already: the enable is ignored
            // A disabled light keeps its slot until another needs it. The previous holder is
            // unbound here, so that two lights never claim one slot and a light still bound can be
            // enabled again in place.
            if (t.aiSlotLight[s] >= 0) vPatchSlot(t.pLights[t.aiSlotLight[s]], D3DTCL_UNBOUND);
            t.aiSlotLight[s] = LONG(e.dwIndex);
            vPatchSlot(l, s);
            l.liStamp = 0;
        }
        l.bEnabled = TRUE;
        ++t.cEnabledLights;
        t.flEnabledSlots |= 1u << l.iSlot;
        vD3DSetSlotControl(t, l.iSlot, ulD3DSlotControl(t, l.iSlot) | 1);
        t.flUpload |= D3DTCLU_LIGHT0 << l.iSlot | D3DTCLU_LIGHTCTL;
        return D3D_OK;
    }
    case D3DHAL_SETLIGHT_DISABLE:
        if (!l.bEnabled) return D3D_OK;
        // The slot binding and the image are left alone, so only the control word needs uploading.
        l.bEnabled = FALSE;
        --t.cEnabledLights;
        t.flEnabledSlots &= ~(1u << l.iSlot);
        vD3DSetSlotControl(t, l.iSlot, ulD3DSlotControl(t, l.iSlot) & ~1u);
        t.flUpload |= D3DTCLU_LIGHTCTL;
        return D3D_OK;
    default:
        l.light = tD3DRead<D3DLIGHT7>(p + sizeof e);
        l.liStamp = 0;
        // A light that is off needs no upload now, since enabling it flags its image anyway.
        if (l.bEnabled) t.flUpload |= D3DTCLU_LIGHT0 << l.iSlot | D3DTCLU_LIGHTCTL;
        return D3D_OK;
    }
}

VOID vD3DSetMaterial(D3DCONTEXTDATA* ctx, const D3DMATERIAL7& m) {
    // The colour packets hold products with the old material until vD3DLightColours runs again for
    // the lights.
    ctx->tcl.material = m;
    ctx->tcl.flUpload |= D3DTCLU_MATERIAL;
}

VOID vD3DLightColours(D3DCONTEXTDATA* ctx, D3DTCLLIGHT* pl) {
    const D3DTCLSTATE& t = ctx->tcl;
    const D3DMATERIAL7& m = t.material;
    const ULONG src = t.ulMaterialSources;
    float a[12];
    // A colour the vertex supplies is multiplied by the chip, per vertex.
    auto times = [&](float* out, const D3DCOLORVALUE& light, const D3DCOLORVALUE& mat, ULONG nibble) {
        const float one[4] = {1, 1, 1, 1};
        vVec3Modulate(out, &light.r, bD3DVertexSourced(src, nibble) ? one : &mat.r);
    };
    times(a, pl->light.dcvAmbient, m.ambient, 1);
    times(a + 4, pl->light.dcvDiffuse, m.diffuse, 2);
    times(a + 8, pl->light.dcvSpecular, m.specular, 3);
    for (int i = 0; i < 12; ++i) pl->aulImage[kA + 3 + i] = ulBitsOf(a[i]);
    // Highlights below 2^-9 are dropped: s^power >= 2^-9 exactly when s >= 2^(-9 / power).
    const float threshold = m.power > 0 ? float(dD3DExp(-9.0 / m.power * 0.69314718055994531)) : 0.0f;
    // A power of 9 gives 0.5. The value sits among the scalars that vD3DLightImage writes, and
    // that function preserves it.
    pl->aulImage[kC + 3 + 3] = ulBitsOf(threshold);
}

VOID vD3DLightImage(D3DCONTEXTDATA* ctx, D3DTCLLIGHT* pl) {
    D3DTCLSTATE& t = ctx->tcl;
    const D3DLIGHT7& l = pl->light;
    float b[11] = {}, c[6] = {};
    // Clears the positional, spot, range and fixed-attenuation bits, which are set again below as
    // the type requires; the enable bit is kept.
    ULONG ctl = ulD3DSlotControl(t, pl->iSlot) & ~0xD8u;
    b[8] = l.dvAttenuation2, b[9] = l.dvAttenuation1, b[10] = l.dvAttenuation0;
    if (l.dltType == D3DLIGHT_DIRECTIONAL) {
        float d[3];
        vVec3Transform3x3(d, &l.dvDirection.x, t.view);
        // Reversed, so that it points towards the light.
        vScaleToLength(b, d, -1.0f);
        // The half vector of a viewer at infinity down -z.
        const float h[3] = {b[0], b[1], b[2] - 1.0f};
        vScaleToLength(b + 4, h, 1.0f);
    } else {
        ctl |= 0x8;
        vVec3TransformPoint(b, &l.dvPosition.x, t.view);
        b[3] = 1.0f;
        vD3DLightAttenuation(l, &c[4], &c[5], &ctl);
        if (l.dltType == D3DLIGHT_SPOT) {
            ctl |= 0x10;
            const float theta = l.dvTheta;
            float phi = l.dvPhi > theta ? l.dvPhi : theta;
            float scale = 0, offset = 0;
            BOOL general = TRUE;
            // Equal angles would make the divisor below zero. A nearly closed cone gets a constant
            // 0, one near pi a constant 1, and otherwise phi is widened slightly.
            if (phi - theta < kMinCone) {
                if (phi <= kMinCone) general = FALSE;
                else if (phi >= 3.1415753f) general = FALSE, offset = 1.0f;
                else phi += kMinCone;
            }
            if (general) {
                const float cphi = float(dD3DCos(phi / 2));
                // Scale times cosine plus offset runs from 0 at the outer cone to 1 at the inner.
                // With theta 0 and phi 120 degrees the cosines are 1 and 0.5, giving scale 2 and
                // offset -1.
                scale = 1.0f / (float(dD3DCos(theta / 2)) - cphi);
                offset = -scale * cphi;
            }
            c[0] = offset, c[1] = l.dvFalloff, c[2] = scale;
            float d[3];
            vVec3Transform3x3(d, &l.dvDirection.x, t.view);
            vScaleToLength(b + 4, d, -1.0f);
        }
    }
    for (int i = 0; i < 11; ++i) pl->aulImage[kB + 3 + i] = ulBitsOf(b[i]);
    // The highlight threshold belongs to vD3DLightColours and the loop would overwrite it with
    // zero, so it is saved and put back. The two functions can thus run in either order.
    const ULONG threshold = pl->aulImage[kC + 3 + 3];
    for (int i = 0; i < 6; ++i) pl->aulImage[kC + 3 + i] = ulBitsOf(c[i]);
    pl->aulImage[kC + 3 + 3] = threshold;
    vD3DSetSlotControl(t, pl->iSlot, ctl);
}
