// The transform-and-lighting state: its images, the stored matrices, the viewport terms and the upload
// that recomputes what changed and sends the dirty images before a draw.
#include <cmath>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"

namespace {

// Keeps processor-side images of the transform unit's packets in ctx->tcl, whose headers are
// written once when the context starts and whose data is filled in later. The setters for
// transforms, clip planes and render states mostly just record values and raise bits: flUpload for
// what must be sent, flChanged for derived matrices and planes to recompute. vD3DTclUpload then
// runs the passes in a fixed order, because a pass may raise the bit of a later one, and commits
// their words together. Derived results are computed when a pass needs them, so an flChanged bit
// can outlive several uploads.
constexpr ULONG kVectorIndex = 0x880, kScalarIndex = 0x882;

// The header of a vector (or scalar) write: index word, then the data words into the one register.
VOID vVectorHeader(ULONG* img, ULONG ulIndexReg, ULONG ulFirst, ULONG ulStride, ULONG cWords) {
    // An image is these three words and then cWords of data, which is why a matrix is sent as 19
    // words, one vector as 7 and two as 11. The count is stored minus one, so cWords must be at
    // least 1: 16 words through 0x880 give the data header 0xF8881.
    img[0] = ulIndexReg;
    img[1] = ulStride << 16 | ulFirst;
    img[2] = 0x8000 | (cWords - 1) << 16 | (ulIndexReg + 1);
}

// Column c of m into vector c of a matrix image.
VOID vMatrixImage(ULONG* img, const D3DMATRIX& m) {
    // Vertices are row vectors, so each output coordinate is a dot product with one column. The
    // translation in x, m[3][0], therefore lands in word 6, at the end of the first vector.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) img[3 + 4 * c + r] = ulBitsOf(m.m[r][c]);
}

// The unit computes three coordinates at most: the matrix's fourth column is left out.
VOID vTexMatrixImage(ULONG* img, const D3DMATRIX& m) {
    vMatrixImage(img, m);
    // Words 15 to 18 are column 3 (3 + 4 * 3 = 15). They are cleared after the full copy, which
    // would otherwise fill them again.
    for (int r = 0; r < 4; ++r) img[15 + r] = 0;
}

VOID vFloats(ULONG* pul, const float* pf, ULONG c) {
    for (ULONG i = 0; i < c; ++i) pul[i] = ulBitsOf(pf[i]);
}

// A cursor into the words vD3DTclUpload reserved. It checks no bound, so that reservation must
// cover the sum of what the passes can put.
struct Writer {
    ULONG* p;
    VOID put(const ULONG* img, ULONG c) {
        for (ULONG i = 0; i < c; ++i) *p++ = img[i];
    }
};

// Relies on r, g, b and a being four floats in a row, so that a colour can be indexed like a
// vector.
const float* pfColour(const D3DCOLORVALUE& c) { return &c.r; }

// The four sources of the material-source word: 1 the material, 2 the vertex diffuse colour, 3 the
// vertex specular colour, 0 the material (no vertex colour).
ULONG ulMaterialSources(const D3DCONTEXTDATA* ctx) {
    // The nibbles run emissive, ambient, diffuse, specular from the low end. With only the diffuse
    // source set to the vertex diffuse colour, the word is 0x1211, or 0x1011 when the vertex
    // format has no diffuse. Codes 0 and 1 both mean the material, but vUploadScene tells them
    // apart.
    const ULONG* rs = ctx->aulRS;
    if (!rs[D3DRS_COLORVERTEX]) return 0;
    auto code = [&](ULONG s) -> ULONG {
        if (s == 0) return 1;
        if (s == 1) return (ctx->dwFVF & D3DFVF_DIFFUSE) ? 2 : 0;
        if (s == 2) return (ctx->dwFVF & D3DFVF_SPECULAR) ? 3 : 0;
        return 0;
    };
    return code(rs[D3DRS_EMISSIVEMATERIALSOURCE]) | code(rs[D3DRS_AMBIENTMATERIALSOURCE]) << 4 |
           code(rs[D3DRS_DIFFUSEMATERIALSOURCE]) << 8 | code(rs[D3DRS_SPECULARMATERIALSOURCE]) << 12;
}

// The user clip planes the control word has on (bits 2-7).
ULONG ulEnabledPlanes(const D3DTCLSTATE& t) { return (t.aulControl[1] >> 2) & 0x3F; }

// The world or blend matrix a transform type names (both numberings), -1 for another type.
LONG iWorldOf(DWORD type) {
    // D3DTRANSFORMSTATE_WORLD2 and D3DTS_WORLD + 2 both give 2, an index into aWorld.
    if (type == D3DTRANSFORMSTATE_WORLD || type == D3DTS_WORLD) return 0;
    if (type >= D3DTRANSFORMSTATE_WORLD1 && type <= D3DTRANSFORMSTATE_WORLD3) return LONG(type - D3DTRANSFORMSTATE_WORLD1 + 1);
    if (type > D3DTS_WORLD && type <= D3DTS_WORLD + 3) return LONG(type - D3DTS_WORLD);
    return -1;
}

}  // namespace

// Codes 2 and 3 are the vertex colours. For 0x1211, nibble 2 gives 2 and so TRUE, while the other
// three give FALSE.
BOOL bD3DVertexSourced(ULONG ulSources, ULONG iNibble) { return ((ulSources >> (4 * iNibble)) & 0xF) >= 2; }

// Two slots share a word, the even one in the low half, after the header and the flags word. Slot
// 5 is the high half of word 4.
ULONG ulD3DSlotControl(const D3DTCLSTATE& t, ULONG slot) { return (t.aulLightCtl[2 + slot / 2] >> (16 * (slot & 1))) & 0xFFFF; }

// Leaves the neighbouring slot's half as it was and cuts w to 16 bits. The change stays in the
// image until vUploadLightingControl sends it.
VOID vD3DSetSlotControl(D3DTCLSTATE& t, ULONG slot, ULONG w) {
    ULONG& word = t.aulLightCtl[2 + slot / 2];
    const ULONG shift = 16 * (slot & 1);
    word = (word & ~(0xFFFFu << shift)) | (w & 0xFFFF) << shift;
}

// The assignment of {} overwrites pLights, so the context must not own a light array when this is
// called. With TCL off it returns with bBuilt still FALSE, which turns vD3DTclUpload into a no-op,
// though the empty slots and the stamp are set by then.
VOID vD3DTclInitContext(D3DCONTEXTDATA* ctx) {
    D3DTCLSTATE& t = ctx->tcl;
    const D3DSETTINGS& s = ctx->pDevice->s;
    t = {};
    t.ulLightingFlags = 0x220;
    // Starts above 0, so a light whose stamp is 0 counts as stale and its image is built before it
    // is first sent.
    t.liLightStamp = 1;
    for (LONG& i : t.aiSlotLight) i = -1;
    if (!s.TCL) return;
    t.bBuilt = TRUE;
    // The exact value all ones also tells vUploadMaterial to send the whole material block,
    // vertex-sourced colours included.
    t.flUpload = 0xFFFFFFFF;
    t.flChanged = 0xFFCFF0FC;
    for (D3DMATRIX& m : t.aWorld) vMatrixIdentity(&m);
    for (D3DMATRIX& m : t.aTexture) vMatrixIdentity(&m);
    vMatrixIdentity(&t.view);
    vMatrixIdentity(&t.projection);
    vMatrixIdentity(&t.projImage);
    // The vector ranges adjoin without overlapping: projection 0x70 to 0x73, planes 0x74 to 0x79,
    // scene colour 0x7A, fog 0x7B and 0x7C.
    vVectorHeader(t.aulProjection, kVectorIndex, 0x70, 1, 16);
    for (ULONG i = 0; i < 4; ++i) {
        // A matrix takes four vectors, hence the step of 4: model-views fill 0 to 15, their
        // inverses 16 to 31, the combined matrices 32 to 47 and the texture matrices 48 to 63.
        vVectorHeader(t.aulModelView[i], kVectorIndex, 4 * i, 1, 16);
        vVectorHeader(t.aulInvModelView[i], kVectorIndex, 16 + 4 * i, 1, 16);
        vVectorHeader(t.aulMvp[i], kVectorIndex, 32 + 4 * i, 1, 16);
    }
    for (ULONG u = 0; u < 4; ++u) {
        vVectorHeader(t.aulTexMatrix[u], kVectorIndex, 48 + 4 * u, 1, 16);
        // Texture images are filled here and in vD3DStoreTransform, whereas the other matrices are
        // copied into theirs at upload.
        vTexMatrixImage(t.aulTexMatrix[u], t.aTexture[u]);
    }
    t.aulTexGen[0] = 0x89A;
    vVectorHeader(t.aulScene, kVectorIndex, 0x7A, 1, 4);
    for (ULONG k = 0; k < 6; ++k) vVectorHeader(t.aulPlane[k], kVectorIndex, 0x74 + k, 1, 4);
    vVectorHeader(t.aulFog, kVectorIndex, 0x7B, 1, 8);
    vVectorHeader(t.aulGuard, kScalarIndex, 0x30, 1, 4);
    for (float& f : t.afGuard) f = 1.0f;
    for (float& f : t.afAmbient) f = 1.0f;
    t.afFog[6] = t.afFog[7] = 1.0f;
    // Four packets of a header and four colour words, then the power as a header and one word: 22
    // words, with the power in word 21.
    const ULONG aulMatHeaders[5] = {0x30884, 0x30888, 0x3088C, 0x30890, 0x894};
    for (ULONG i = 0; i < 5; ++i) t.aulMaterial[5 * i] = aulMatHeaders[i];
    t.material.power = 1.0f;
    t.aulRouting[0] = 0x10897, t.aulRouting[1] = 0x76543210, t.aulRouting[2] = 0xFEDCBA98;
    t.aulOutput[0] = 0x10895;
    t.aulControl[0] = 0x899;
    // Each setting is masked to the width of its field, so a larger value cannot spill into the
    // neighbouring bits.
    t.aulControl[1] = 0x80408001 | (s.TclEnableVertexBlendUseProjMat & 1) << 23 | (s.TclEnableVertexBlend2Optimize & 1) << 24 |
                      (s.TclCullMethod & 3) << 26;
    // The header counts five words: the lighting flags, then four words of two slot controls each.
    t.aulLightCtl[0] = 0x4089B;
    // Bit 0 is clear in 0x26, and the processor's lighting skips a slot without it, so no slot
    // starts lit.
    for (ULONG slot = 0; slot < D3DTCL_SLOTS; ++slot) vD3DSetSlotControl(t, slot, 0x26);
}

// Clearing the pointer and the capacity makes a second call harmless and keeps later code from
// using the freed array.
VOID vD3DTclFreeContext(D3DCONTEXTDATA* ctx) {
    if (ctx->tcl.pLights) bDdHslSharedMemFree(ctx->tcl.pLights);
    ctx->tcl.pLights = nullptr;
    ctx->tcl.cLightCapacity = 0;
}

// Bit 31 of dwType asks for the identity in place of m. It is honoured for texture matrices and
// ignored for the other types.
VOID vD3DStoreTransform(D3DCONTEXTDATA* ctx, DWORD dwType, const D3DMATRIX& m) {
    D3DTCLSTATE& t = ctx->tcl;
    const DWORD type = dwType & 0x7FFFFFFF;
    auto store = [](D3DMATRIX& to, const D3DMATRIX& from) {
        // Compares bits, not values, so storing the same matrix again costs no upload, while 0.0
        // against -0.0 counts as a change.
        if (__builtin_memcmp(&to, &from, sizeof to) == 0) return FALSE;
        to = from;
        return TRUE;
    };
    if (const LONG iw = iWorldOf(type); iw >= 0) {
        const ULONG i = ULONG(iw);
        if (!store(t.aWorld[i], m)) return;
        // Marks both products that contain this world matrix, the model-view and the combined one.
        // For i = 2 the bits are 0x44000000.
        t.flUpload |= 0x11000000u << i;
        t.flChanged |= 0x11000000u << i;
        return;
    }
    switch (type) {
    case D3DTRANSFORMSTATE_VIEW:
        if (!store(t.view, m)) return;
        // Eye-space lights move with the view.
        t.flUpload |= 0xFF000000 | D3DTCLU_FOG | t.flEnabledSlots << 12 | ulEnabledPlanes(t) << 2;
        // Products not in use now are marked too. vUploadMatrices clears the marks only up to
        // cBlend, so a blend matrix enabled later is still rebuilt with this view.
        t.flChanged |= 0xFFC000FC;
        ++t.liLightStamp;
        return;
    case D3DTRANSFORMSTATE_PROJECTION:
        t.projection = m;
        // Depth 0..1 becomes -1..1: the third column takes 2 z - w.
        t.projImage = m;
        // Computed from m for each row, so that z' = 2z - w: a depth z/w of 0 becomes -1, 0.5
        // becomes 0 and 1 stays 1. The untouched matrix is kept in projection for
        // vD3DStoredTransform.
        for (int r = 0; r < 4; ++r) t.projImage.m[r][2] = 2 * m.m[r][2] - m.m[r][3];
        // The enabled planes are due as well, since they are sent in clip space, which the
        // projection defines.
        t.flUpload |= 0x0F000800 | ulEnabledPlanes(t) << 2;
        t.flChanged |= 0x0FC000FC;
        return;
    default:
        if (type >= D3DTRANSFORMSTATE_TEXTURE0 && type < D3DTRANSFORMSTATE_TEXTURE0 + 8) {
            const ULONG u = type - D3DTRANSFORMSTATE_TEXTURE0;
            if (dwType & 0x80000000) vMatrixIdentity(&t.aTexture[u]);
            else t.aTexture[u] = m;
            // Stages 4 to 7 are stored for reading back but have no image to send.
            if (u < 4 && t.bBuilt) {
                vTexMatrixImage(t.aulTexMatrix[u], t.aTexture[u]);
                t.flUpload |= D3DTCLU_TEXMATRIX0 << u;
            }
        }
        return;
    }
}

// Returns the projection as it was stored, not the -1..1 form. An unknown type leaves *pm
// untouched, so the caller must have filled it beforehand.
VOID vD3DStoredTransform(const D3DCONTEXTDATA* ctx, DWORD dwType, D3DMATRIX* pm) {
    const D3DTCLSTATE& t = ctx->tcl;
    const DWORD type = dwType & 0x7FFFFFFF;
    if (const LONG i = iWorldOf(type); i >= 0) *pm = t.aWorld[i];
    else if (type == D3DTRANSFORMSTATE_VIEW) *pm = t.view;
    else if (type == D3DTRANSFORMSTATE_PROJECTION) *pm = t.projection;
    else if (type >= D3DTRANSFORMSTATE_TEXTURE0 && type < D3DTRANSFORMSTATE_TEXTURE0 + 8) *pm = t.aTexture[type - D3DTRANSFORMSTATE_TEXTURE0];
}

// The plane is kept in world space. While it is disabled only flChanged records it, and the render
// state that enables it marks it for sending.
HRESULT hrD3DSetClipPlane(D3DCONTEXTDATA* ctx, const D3DHAL_DP2SETCLIPPLANE& e) {
    D3DTCLSTATE& t = ctx->tcl;
    if (e.dwIndex > 5) return E_INVALIDARG;
    for (int c = 0; c < 4; ++c) t.aafPlane[e.dwIndex][c] = e.plane[c];
    t.flChanged |= D3DTCLU_PLANE0 << e.dwIndex;
    if (ulEnabledPlanes(t) & (1u << e.dwIndex)) t.flUpload |= D3DTCLU_PLANE0 << e.dwIndex;
    return D3D_OK;
}

VOID vD3DTclViewport(D3DCONTEXTDATA* ctx) {
    D3DTCLSTATE& t = ctx->tcl;
    const D3DSETTINGS& s = ctx->pDevice->s;
    const D3DSURFOBJ* target = ctx->hTarget ? pD3DSurface(ctx, ctx->hTarget) : nullptr;
    ULONG cxT = target ? target->cx : 0, cyT = target ? target->cy : 0;
    ULONG x = ctx->viewport.dwX, y = ctx->viewport.dwY, w = ctx->viewport.dwWidth, h = ctx->viewport.dwHeight;
    // Drawing into the private buffers: the viewport in their pixels (a side of exactly 1,024 a
    // little less than twice, so that it stays within 2,047).
    const BOOL bScaled = ctx->ss.flState & D3DSS_DRAWING;
    const float fx = !bScaled ? 1.0f : w == 1024 ? ctx->fAAScale * 0.99951171875f : ctx->fAAScale;
    const float fy = !bScaled ? 1.0f : h == 1024 ? ctx->fAAScale * 0.99951171875f : ctx->fAAScale;
    if (bScaled) {
        x = ulRoundNearest(x * fx), w = ulRoundNearest(w * fx);
        y = ulRoundNearest(y * fy), h = ulRoundNearest(h * fy);
        cxT = ctx->ss.cx, cyT = ctx->ss.cy;
    }
    // Zero stands for the whole target. This is tested before the clamping, so a width clamped to
    // zero below stays zero.
    if (!w) w = cxT;
    if (!h) h = cyT;
    // The origin is clamped first, because cxT - x is unsigned and would wrap. On a 640-wide
    // target, x = 700 and w = 100 become x = 640 and w = 0.
    if (x > cxT) x = cxT;
    if (y > cyT) y = cyT;
    if (w > cxT - x) w = cxT - x;
    if (h > cyT - y) h = cyT - y;
    ULONG& r713 = REG(ctx, 0x713);
    float* v = t.afViewport;
    if (ctx->ulTclMode == 1) {
        // Scale and offset pairs from clip space to pixels. The y scale is negative since screen y
        // runs down: for 640 x 480 at the origin, sy is -240 and the offset 240, so y = 1 maps to
        // row 0 and y = -1 to 480. Widths from 2,048 up are held to 2,047 columns.
        const float sx = w >= 2048 ? 1023.5f : float(w) / 2, sy = -float(h) / 2;
        v[0] = sx, v[1] = float(x) + sx, v[2] = sy, v[3] = float(y) + float(h) / 2;
        // Maps -1..1 onto fZMin..fZMax, which matches the depth range projImage produces.
        v[4] = (ctx->fZMax - ctx->fZMin) / 2, v[5] = (ctx->fZMax + ctx->fZMin) / 2;
        // The guard band: how far past the viewport the chip accepts and discards.
        auto terms = [](float scale, LONG room, ULONG accept, ULONG discard, float sign, float* out) {
            // room is the space in pixels between the viewport's far edge and 2,045. The negative
            // case must leave before the casts, where it would turn into a huge allowance, and an
            // empty viewport before the division. A factor of 1 means no band.
            if (room < 0 || scale == 0) return void(out[0] = out[1] = 1.0f);
            const float a = float(accept < ULONG(room) ? accept : ULONG(room)), d = float(discard < ULONG(room) ? discard : ULONG(room));
            // With scale 320 and 100 pixels accepted, the factor is 420 / 320 = 1.3125. For y the
            // scale is negative, so sign is -1 and the factor again comes out at 1 or more.
            out[0] = (scale + sign * a) / scale, out[1] = (scale + sign * d) / scale;
        };
        terms(sy, 2045 - LONG(y) - LONG(h), s.TclGuardbandClipAcceptY, s.TclGuardbandDiscardY, -1, t.afGuard);
        terms(sx, 2045 - LONG(x) - LONG(2 * sx), s.TclGuardbandClipAcceptX, s.TclGuardbandDiscardX, 1, t.afGuard + 2);
        t.flUpload |= D3DTCLU_GUARDBAND;
        r713 |= 0x3000000;
    } else {
        // Screen-space vertices: the set-up scales them into the private buffers, or a target of
        // 2,048 columns or more a little into 2,047.
        const BOOL bWide = !bScaled && cxT >= 2048;
        // 0.99951171875 is 2047 / 2048, so column 2,048 lands on 2,047. Offsets of 0 and a depth
        // scale of 1 leave the rest of the position alone.
        v[0] = bScaled ? fx : bWide ? 0.99951171875f : 1.0f, v[2] = bScaled ? fy : 1.0f;
        v[1] = v[3] = 0, v[4] = 1.0f, v[5] = 0;
        r713 = (bScaled || bWide ? r713 | 0x1000000 : r713 & ~0x1000000u) & ~0x2000000u;
    }
    r713 = s.PixelCenter ? r713 | 0x8000000 : r713 & ~0x8000000u;
    ctx->flDirty |= D3DDIRTY_VIEWPORT | D3DDIRTY_SETUP;
}

// To be called once ulTclMode has its new value: the viewport terms mean different things in the
// two modes and are recomputed here. Bit 0x1000 of the register survives, the rest is replaced.
VOID vD3DTclViewportMode(D3DCONTEXTDATA* ctx) {
    ULONG& r = REG(ctx, 0x714);
    r = (r & 0x1000) | (ctx->ulTclMode == 1 ? 0x10000 : 3);
    ctx->flDirty |= D3DDIRTY_SETUP | D3DDIRTY_714;
    vD3DTclViewport(ctx);
}

// Reads the values from aulRS, so the new one must be stored there before the call. A state not
// listed here does nothing.
VOID vD3DTclRenderState(D3DCONTEXTDATA* ctx, ULONG n) {
    D3DTCLSTATE& t = ctx->tcl;
    const ULONG* rs = ctx->aulRS;
    auto flag = [&](ULONG bit, BOOL on) { t.ulLightingFlags = on ? t.ulLightingFlags | bit : t.ulLightingFlags & ~bit; };
    const ULONG lights = t.flEnabledSlots << 12;
    switch (n) {
    case D3DRS_LIGHTING:
        flag(1, rs[D3DRS_LIGHTING] != 0);
        flag(0x20, rs[D3DRS_LIGHTING] && rs[D3DRS_SPECULARENABLE]);
        // The scene colour and the lights are not sent while lighting is off, yet vD3DTclUpload
        // clears their bits. They must be marked again here or the chip would light with old
        // values.
        t.flUpload |= D3DTCLU_MATERIAL | D3DTCLU_SCENE | D3DTCLU_LIGHTCTL | D3DTCLU_CONTROL | lights;
        ctx->ulHwFormat = 0;  // the output word follows lighting
        break;
    case D3DRS_SPECULARENABLE:
        flag(0x20, rs[D3DRS_LIGHTING] && rs[D3DRS_SPECULARENABLE]);
        t.flUpload |= D3DTCLU_LIGHTCTL | D3DTCLU_CONTROL;
        break;
    case D3DRS_LOCALVIEWER:
        flag(4, rs[D3DRS_LOCALVIEWER] != 0);
        t.flUpload |= D3DTCLU_LIGHTCTL | lights;
        // Resending alone would repeat the old light images. The higher stamp makes vUploadLights
        // rebuild them.
        ++t.liLightStamp;
        break;
    case D3DRS_NORMALIZENORMALS:
        flag(8, rs[D3DRS_NORMALIZENORMALS] != 0);
        t.flUpload |= D3DTCLU_LIGHTCTL;
        break;
    case D3DRS_AMBIENT: {
        const ULONG c = rs[D3DRS_AMBIENT];
        // The colour is packed alpha, red, green, blue from the top byte, while the vector wants
        // red first: 0xFF804000 gives about 0.502, 0.251, 0 and 1.
        t.afAmbient[0] = float((c >> 16) & 0xFF) / 255, t.afAmbient[1] = float((c >> 8) & 0xFF) / 255;
        t.afAmbient[2] = float(c & 0xFF) / 255, t.afAmbient[3] = float(c >> 24) / 255;
        t.flUpload |= D3DTCLU_SCENE;
        break;
    }
    case D3DRS_COLORVERTEX: case D3DRS_DIFFUSEMATERIALSOURCE: case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE: case D3DRS_EMISSIVEMATERIALSOURCE:
        t.flUpload |= D3DTCLU_MATERIAL | D3DTCLU_SCENE | D3DTCLU_LIGHTCTL;
        break;
    case D3DRS_CLIPPING: case D3DRS_CLIPPLANEENABLE: {
        // With clipping off every plane counts as disabled, whatever the enable mask says.
        const ULONG planes = rs[D3DRS_CLIPPING] ? rs[D3DRS_CLIPPLANEENABLE] & 0x3F : 0;
        t.aulControl[1] = (t.aulControl[1] & ~0xFCu) | planes << 2;
        // Plane bits sit at 2 to 7 in both the control word and flUpload. Marking them sends the
        // planes just enabled, whose vectors were not kept up to date while they were off.
        t.flUpload |= D3DTCLU_CONTROL | planes << 2;
        break;
    }
    case D3DRS_VERTEXBLEND: {
        // One to three blend matrices besides world 0; tweening takes declared shaders, which this
        // device has none of.
        const ULONG v = rs[D3DRS_VERTEXBLEND];
        t.cBlend = v >= 1 && v <= 3 ? v : 0;
        // Matrices above the old cBlend were skipped by earlier uploads, so the whole range now in
        // use is sent again. Two blend weights mark matrices 0, 1 and 2.
        for (ULONG i = 0; i <= t.cBlend; ++i) t.flUpload |= 0x11000000u << i;
        t.flUpload |= D3DTCLU_CONTROL;
        break;
    }
    case D3DRS_CULLMODE:
        // A new facing takes effect without waiting for a matrix change.
        if (ctx->pDevice->s.TclEnableBackFaceCulling) vD3DSetupSoftwareCull(ctx);
        break;
    case D3DRS_FOGENABLE: case D3DRS_FOGVERTEXMODE: case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY:
    case D3DRS_RANGEFOGENABLE:
        t.flUpload |= D3DTCLU_FOG | D3DTCLU_MATERIAL;
        break;
    default: break;
    }
}

namespace {

// The model-view is brought up to date before the combined matrix that is multiplied from it. The
// combined one is recomputed only when it is also due for sending; otherwise its mark stays.
VOID vUploadMatrices(D3DCONTEXTDATA* ctx, Writer& w) {
    D3DTCLSTATE& t = ctx->tcl;
    if (t.flUpload & D3DTCLU_PROJECTION) {
        vMatrixImage(t.aulProjection, t.projImage);
        w.put(t.aulProjection, 19);
    }
    for (ULONG i = 0; i <= t.cBlend; ++i) {
        if (t.flChanged & (D3DTCLU_MV0 << i)) {
            vMatrixMultiply(&t.aModelView[i], t.aWorld[i], t.view);
            // A singular model-view keeps the last inverse: its normals have no direction to keep.
            iMatrixInvert(&t.aInvModelView[i], t.aModelView[i]);
            t.flChanged &= ~(D3DTCLU_MV0 << i);
            // Runs after the new model-view is in place, and for matrix 0 alone.
            if (i == 0 && ctx->pDevice->s.TclEnableBackFaceCulling) vD3DSetupSoftwareCull(ctx);
        }
        if (t.flUpload & (D3DTCLU_MV0 << i)) {
            vMatrixImage(t.aulModelView[i], t.aModelView[i]);
            vMatrixImage(t.aulInvModelView[i], t.aInvModelView[i]);
            w.put(t.aulModelView[i], 19);
            w.put(t.aulInvModelView[i], 19);
        }
        if (t.flUpload & (D3DTCLU_MVP0 << i)) {
            if (t.flChanged & (D3DTCLU_MVP0 << i)) {
                vMatrixMultiply(&t.aMvp[i], t.aModelView[i], t.projImage);
                t.flChanged &= ~(D3DTCLU_MVP0 << i);
            }
            vMatrixImage(t.aulMvp[i], t.aMvp[i]);
            w.put(t.aulMvp[i], 19);
        }
    }
}

VOID vUploadMaterial(D3DCONTEXTDATA* ctx, Writer& w) {
    D3DTCLSTATE& t = ctx->tcl;
    const BOOL lighting = ctx->aulRS[D3DRS_LIGHTING] != 0;
    const D3DMATERIAL7& m = t.material;
    ULONG* mat = t.aulMaterial;
    vFloats(mat + 1, pfColour(m.emissive), 4);
    vFloats(mat + 6, pfColour(m.ambient), 4);
    vFloats(mat + 11, pfColour(m.diffuse), 4);
    vFloats(mat + 16, pfColour(m.specular), 4);
    mat[21] = ulBitsOf(m.power);
    if (lighting) {
        for (ULONG slot = 0; slot < D3DTCL_SLOTS; ++slot) {
            const LONG i = t.aiSlotLight[slot];
            if (i < 0) continue;
            D3DTCLLIGHT& l = t.pLights[i];
            if (!l.bEnabled) {
                // Zero lies below any current stamp, so a light that is enabled again gets a fresh
                // image.
                l.liStamp = 0;
                continue;
            }
            // The light's colours hold the material's as a factor, so a new material changes them
            // too.
            vD3DLightColours(ctx, &l);
            // A slot the light pass sends anyway gets its colours there.
            if (!(t.flUpload & (D3DTCLU_LIGHT0 << slot))) w.put(l.aulImage, 15);
        }
        // True for the first upload after vD3DTclInitContext, when the chip has none of these
        // values yet.
        if (t.flUpload == 0xFFFFFFFF) {
            w.put(mat, 22);
        } else {
            // Each colour the material supplies; the vertex supplies the others.
            const ULONG src = t.ulMaterialSources;
            for (ULONG k = 0; k < 4; ++k)  // emissive, ambient, diffuse, specular: the nibbles' order
                if (!bD3DVertexSourced(src, k)) w.put(mat + 5 * k, 5);
            w.put(mat + 20, 2);
        }
    } else if (ctx->aulRS[D3DRS_FOGENABLE]) {
        // Unlit and fogged: the specular colour the fog factor rides on is black.
        ULONG spec[5] = {mat[15], 0, 0, 0, 0};
        w.put(spec, 5);
    }
    // Raised after the loop, so lights that only had their colours sent are rebuilt in full when
    // next due. The scene colour contains the material's ambient and emissive terms, and its pass
    // comes next.
    ++t.liLightStamp;
    t.flUpload |= D3DTCLU_SCENE;
}

VOID vUploadScene(D3DCONTEXTDATA* ctx, Writer& w) {
    D3DTCLSTATE& t = ctx->tcl;
    const D3DMATERIAL7& m = t.material;
    float c[4];
    // Looks at the emissive and ambient nibbles, and code 1 counts as well as 2 or 3: the global
    // ambient then goes out alone. With both at 0 the product is folded in: ambient 0.5, material
    // ambient 0.4 and emissive 0.1 give 0.3.
    if (t.ulMaterialSources & 0xFF) {
        for (int k = 0; k < 4; ++k) c[k] = t.afAmbient[k];
    } else {
        for (int k = 0; k < 4; ++k) c[k] = t.afAmbient[k] * pfColour(m.ambient)[k] + pfColour(m.emissive)[k];
    }
    vFloats(t.aulScene + 3, c, 4);
    if (ctx->aulRS[D3DRS_LIGHTING]) w.put(t.aulScene, 7);
}

VOID vUploadLights(D3DCONTEXTDATA* ctx, Writer& w) {
    D3DTCLSTATE& t = ctx->tcl;
    for (ULONG slot = 0; slot < D3DTCL_SLOTS; ++slot) {
        // An enabled slot must name a light, as its index is used without a test for -1.
        if (!(t.flUpload & (D3DTCLU_LIGHT0 << slot)) || !(t.flEnabledSlots & (1u << slot))) continue;
        D3DTCLLIGHT& l = t.pLights[t.aiSlotLight[slot]];
        // The stamp spares the recomputation when a slot is resent though neither view, material
        // nor viewer mode has changed.
        if (l.liStamp < t.liLightStamp) {
            vD3DLightColours(ctx, &l);
            vD3DLightImage(ctx, &l);
            l.liStamp = t.liLightStamp;
        }
        w.put(l.aulImage, 38);
    }
    t.flUpload |= D3DTCLU_LIGHTCTL;
}

// The enabled planes that are due, taken from world space into clip space (by the inverse of view x
// projection, applied to the plane as a column).
VOID vUploadPlanes(D3DCONTEXTDATA* ctx, Writer& w) {
    D3DTCLSTATE& t = ctx->tcl;
    // With no plane due, the product and its inverse stay marked and are not computed.
    const ULONG due = (t.flUpload >> 2) & ulEnabledPlanes(t);
    if (due && (t.flChanged & (D3DTCLC_VIEWPROJ | D3DTCLC_INVVIEWPROJ))) {
        vMatrixMultiply(&t.viewProj, t.view, t.projImage);
        // A singular view x projection keeps the last inverse: nothing lies in front of its eye.
        iMatrixInvert(&t.invViewProj, t.viewProj);
        t.flChanged &= ~(D3DTCLC_VIEWPROJ | D3DTCLC_INVVIEWPROJ);
    }
    for (ULONG k = 0; k < 6; ++k) {
        if (!(due & (1u << k))) continue;
        float q[4];
        for (int r = 0; r < 4; ++r) {
            const float* m = t.invViewProj.m[r];
            // Points go to clip space as p * M, so the plane must go through the inverse from the
            // other side for its dot product with a point to keep its value.
            q[r] = m[0] * t.aafPlane[k][0] + m[1] * t.aafPlane[k][1] + m[2] * t.aafPlane[k][2] + m[3] * t.aafPlane[k][3];
        }
        vFloats(t.aulPlane[k] + 3, q, 4);
        w.put(t.aulPlane[k], 7);
        t.flChanged &= ~(D3DTCLU_PLANE0 << k);
    }
}

VOID vUploadFog(D3DCONTEXTDATA* ctx, Writer& w) {
    D3DTCLSTATE& t = ctx->tcl;
    const ULONG* rs = ctx->aulRS;
    ULONG mode = 0;
    float* f = t.afFog;
    // Cleared first, so a switch between range and depth fog leaves no coefficient in the other
    // place.
    for (int k = 0; k < 6; ++k) f[k] = 0;
    f[6] = 1.0f;
    if (rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGVERTEXMODE] >= D3DFOG_EXP && rs[D3DRS_FOGVERTEXMODE] <= D3DFOG_LINEAR) {
        mode = rs[D3DRS_FOGVERTEXMODE];
        const float density = fFloatOf(rs[D3DRS_FOGDENSITY]), start = fFloatOf(rs[D3DRS_FOGSTART]), end = fFloatOf(rs[D3DRS_FOGEND]);
        float c;
        if (mode == D3DFOG_EXP) {
            c = -density;
        } else if (mode == D3DFOG_EXP2) {
            c = -density * density;
        } else {
            // Equal start and end leave no slope: everything is fogged.
            const float wRange = end != start ? 1.0f / (end - start) : 0.0f;
            // Splits (end - d) / (end - start) into a slope and a constant. Start 10 and end 50
            // give -0.025 and 1.25, so a distance of 30 yields 0.5.
            c = -wRange;
            f[1] = end != start ? end * wRange : 0.0f;
        }
        // Word 0 takes the coefficient for range fog and word 2 the one for depth fog.
        f[rs[D3DRS_RANGEFOGENABLE] ? 0 : 2] = c;
    }
    f[7] = t.view.m[0][3];
    ULONG& ctl = t.aulControl[1];
    ctl = (ctl & ~0x700u) | mode << 8 | (mode && rs[D3DRS_RANGEFOGENABLE] ? 0x400 : 0);
    vFloats(t.aulFog + 3, f, 8);
    w.put(t.aulFog, 11);
    // The fog mode lives in the control word, which a later pass sends.
    t.flUpload |= D3DTCLU_CONTROL;
}

VOID vUploadLightingControl(D3DCONTEXTDATA* ctx, Writer& w) {
    D3DTCLSTATE& t = ctx->tcl;
    const ULONG* rs = ctx->aulRS;
    if (rs[D3DRS_SPECULARENABLE]) {
        ctx->ulOutMask |= 0x8000000;
    } else {
        ctx->ulOutMask &= ~0x8000000u;
        const BOOL lit = rs[D3DRS_LIGHTING] && ctx->ulTclMode == 1 && (ctx->dwFVF & D3DFVF_NORMAL) && (ctx->ulRouting & 5) == 5;
        // With specular off this overrides what vD3DTclRenderState left in bit 0x20: it is set
        // when lighting runs on vertices with normals and both routing bits are present, and
        // cleared otherwise.
        t.ulLightingFlags = lit ? t.ulLightingFlags | 0x20 : t.ulLightingFlags & ~0x20u;
    }
    const ULONG src = t.ulMaterialSources;
    // Packs the nibbles into two-bit fields from bit 16 up: sources of 0x1211 become 0x650000.
    const ULONG bits = (src & 3) << 16 | ((src >> 4) & 3) << 18 | ((src >> 8) & 3) << 20 | ((src >> 12) & 3) << 22;
    t.aulLightCtl[1] = (t.ulLightingFlags & 0x3FF) | bits;
    w.put(t.aulLightCtl, 6);
    // ulOutMask may have changed above, and vUploadControl is the pass that turns it into the
    // output word.
    t.flUpload = (t.flUpload & ~D3DTCLU_LIGHTCTL) | D3DTCLU_CONTROL;
}

VOID vUploadControl(D3DCONTEXTDATA* ctx, Writer& w) {
    D3DTCLSTATE& t = ctx->tcl;
    ULONG& mask = ctx->ulOutMask;
    ULONG& ctl = t.aulControl[1];
    // The engine's own culling stays off: the set-up culls the transformed triangles.
    ctl &= ~0x70000000u;
    mask = (ctx->aUnit[0].bEnabled && !(mask & 6)) ? mask & ~0x8u : mask | 0x8;
    // Bit 0x40 follows from other mask bits, among them 0x8000000, which vUploadLightingControl
    // sets. This pass must therefore come after that one.
    mask = (mask & 0x8040030) ? mask | 0x40 : mask & ~0x40u;
    const ULONG out = ctx->ulOutFormat & mask;
    t.aulOutput[1] = out, t.aulOutput[2] = ctx->ulRouting;
    if (ctx->ulTclMode == 1) {
        ULONG& pipe = REG(ctx, 0x70E);
        const ULONG spec = (out & 0x40) && ctx->aulRS[D3DRS_SPECULARENABLE] ? 0x200000 : 0;
        // The pipeline register is marked dirty only on a real difference, so an unchanged bit
        // causes no extra register write.
        if ((pipe & 0x200000) != spec) pipe = (pipe & ~0x200000u) | spec, ctx->flDirty |= D3DDIRTY_PIPELINE;
    }
    const ULONG b = t.cBlend;
    ctl &= ~0xF7000u;
    // Two blend matrices give 0x32000. With none, the field stays cleared.
    if (b >= 1 && b <= 3) ctl |= b << 12 | 0x30000;
    // Slot 14 reads the volume coordinates when the units run in volume mode.
    ULONG& r2 = t.aulRouting[2];
    // This word routes slots 8 to 15, four bits each, so slot 14 is bits 24 to 27.
    r2 = (r2 & ~0x0F000000u) | ((REG(ctx, 0x70E) & 0x20000000) ? 0xF : 0xE) << 24;
    w.put(t.aulRouting, 3);
    w.put(t.aulControl, 2);
    w.put(t.aulOutput, 3);
}

}  // namespace

VOID vD3DTclUpload(D3DCONTEXTDATA* ctx) {
    D3DTCLSTATE& t = ctx->tcl;
    if (!t.bBuilt) return;
    // The sources depend on the vertex format, which can change without any render state. They are
    // worked out on each call, before the test for nothing to send.
    const ULONG src = ulMaterialSources(ctx);
    if (src != t.ulMaterialSources) t.ulMaterialSources = src, t.flUpload |= D3DTCLU_MATERIAL | D3DTCLU_LIGHTCTL;
    if (!t.flUpload) return;
    // One reservation for the largest upload. A pass that sends more words needs this sum raised
    // with it.
    ULONG* const p0 = pReserveWordsRaw(0x332 + 38 * D3DTCL_SLOTS + 2 + 3 * 19, ctx->pcb);
    Writer w{p0};
    const BOOL lighting = ctx->aulRS[D3DRS_LIGHTING] != 0;
    if (t.flUpload & 0xFF000800) vUploadMatrices(ctx, w);
    if (t.flUpload & D3DTCLU_GUARDBAND) {
        vFloats(t.aulGuard + 3, t.afGuard, 4);
        w.put(t.aulGuard, 7);
    }
    if (t.flUpload & D3DTCLU_TEXMATRICES) w.p = pD3DTclTexGen(ctx, w.p);
    // From here the order matters: material marks the scene colour, lights mark the lighting
    // control, and fog and lighting control mark the control word. Moving a pass ahead of one that
    // marks it would lose its update, since flUpload is cleared at the end.
    if (t.flUpload & D3DTCLU_MATERIAL) vUploadMaterial(ctx, w);
    if (t.flUpload & D3DTCLU_SCENE) vUploadScene(ctx, w);
    if (lighting && (t.flUpload & D3DTCLU_LIGHTS)) vUploadLights(ctx, w);
    if (t.flUpload & D3DTCLU_PLANES) vUploadPlanes(ctx, w);
    if (t.flUpload & D3DTCLU_FOG) vUploadFog(ctx, w);
    if (t.flUpload & D3DTCLU_LIGHTCTL) vUploadLightingControl(ctx, w);
    if (t.flUpload & D3DTCLU_CONTROL) vUploadControl(ctx, w);
    uCommitWords(w.p, 0, ctx->pcb);
    t.flUpload = 0;
}
