// Clearing a context's target, Z buffer and stencil: solid fills of the 2D engine, or, when the Z
// buffer holds stencil bits, two triangles per rectangle drawn by the 3D engine with a temporary
// context. The last Z clear is remembered so that a switch between z and w can repeat it.
#include <algorithm>
#include <initializer_list>
#include <bit>

#include "lomvex/d3d/d3d.h"

namespace {
// Written to the shadow's clip words by vD3dLoadClearState to mark them as not matching a
// context's own clip.
constexpr ULONG kShadowScissor = 0x12345678;

struct CLEARVERTEX {
    float x, y, z, rhw;
    ULONG diffuse, specular;
    float u, v;
};
// Shared by all 3D clears: bD3dClearWith3D sets depth and colour once, then changes only x and y
// between triangles. Two clears must therefore not run at the same time.
CLEARVERTEX gClearVertexA, gClearVertexB, gClearVertexC;

// Bits 20-25 of the Z word, the field that vSetZFormat and vSetWFormat fill.
ULONG ulZFormat(const D3DCONTEXT* ctx) { return ctx->aulImage[IMG_ZSET] >> 20 & 0x3F; }

// Depth 0 is nearest: as a w it is far beyond anything drawn, and 1 is w = 0.
float fDepthAsW(float d, const D3DCONTEXT* ctx) {
    if (d == 0.0f) return 1000000.0f;
    if (d == 1.0f) return 0.0f;
    // Interpolates w between the near and far values and returns its reciprocal: near 1, far 101
    // and depth 0.5 give w = 51 and a result of about 0.0196. A w of zero or less returns the
    // depth unchanged instead of dividing.
    float w = ctx->fWNear + (ctx->fWFar - ctx->fWNear) * d;
    return w > 0.0f ? 1.0f / w : d;
}

// Packs an 8-8-8-8 colour into the 16-bit target's layout, chosen by the format code
// vSetTargetFormat stored in bits 16-22. For code 0x11, 0xFFFF8000 has red 31, green 32 and blue 0
// and becomes 0xFC00. Low bits are cut off, not rounded, and a code without a case returns the
// colour as it came.
ULONG ulTargetColor(const D3DCONTEXT* ctx, ULONG c) {
    if (ctx->cTargetBits != 16) return c;
    switch (ctx->aulImage[IMG_DSTSET] >> 16 & 0x7F) {
    case 0x10: case 0x12:
        return (c >> 31) << 15 | ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F);
    case 0x11: return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F);
    case 0x13: return (c >> 28) << 12 | ((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF);
    }
    return c;
}

// One solid fill of the 2D engine, started at once: the engine runs one operation per start.
VOID vFill2D(PDEV* ppdev, const D3DRECT& r, ULONG depthCode, ULONG addr, ULONG pitch, ULONG value) {
    BYTE* m = ppdev->pjMmio;
    gpfnQueueReserve(10);
    vReg32(m + 0x8200, 0);
    vReg32(m + 0x8204, depthCode << 16);
    vReg32(m + 0x8208, 0);
    // Position and size are packed in opposite orders: x is the high half here, but the height is
    // the high half of the size word. A rectangle from (10,20) to (110,70) gives 0x000A0014 and
    // 0x00320064.
    vReg32(m + 0x820C, (ULONG(r.x1) & 0xFFFF) << 16 | (ULONG(r.y1) & 0xFFFF));
    vReg32(m + 0x8210, addr);
    vReg32(m + 0x8214, ppdev->cyScreen << 16 | (pitch & 0xFFFF));
    vReg32(m + 0x8218, (ULONG(r.y2 - r.y1) & 0xFFFF) << 16 | (ULONG(r.x2 - r.x1) & 0xFFFF));
    vReg32(m + 0x821C, value);
    vReg32(m + 0x823C, 0x0003F000);
    vReg32(m + 0x8240, 0xFFFFFFFF);
}

// The rectangle inside the surface of w x h, or FALSE when nothing of it is.
BOOL bClip(const D3DRECT& in, LONG w, LONG h, D3DRECT* out) {
    *out = {std::max<LONG>(in.x1, 0), std::max<LONG>(in.y1, 0), std::min<LONG>(in.x2, w), std::min<LONG>(in.y2, h)};
    // Refuses empty and inverted rectangles too, so vFill2D gets a width and height of at least 1.
    return out->x1 < out->x2 && out->y1 < out->y2;
}

// The way for buffers without stencil bits, so D3DCLEAR_STENCIL is not looked at. Each rectangle
// is clipped separately for Z buffer and target because the two surfaces may differ in size.
DWORD bD3dClearWith2D(D3DHAL_CLEAR2DATA* pData, D3DCONTEXT* ctx) {
    PDEV* ppdev = ctx->ppdev;
    const ULONG c = ulTargetColor(ctx, pData->dwFillColor);
    const ULONG* img = ctx->aulImage;
    const DD_SURFACE_GLOBAL* t = ctx->pTargetLcl ? ctx->pTargetLcl->lpGbl : nullptr;
    const DD_SURFACE_GLOBAL* z = ctx->pZLcl ? ctx->pZLcl->lpGbl : nullptr;
    const ULONG zcode = ulDepthFillFormat(ctx), zvalue = ulDepthFillValue(pData->dvFillDepth, ctx);
    for (ULONG i = 0; i < pData->dwNumRects; ++i) {
        D3DRECT r;
        // The fills stay inside their surfaces whatever rectangles the application names.
        if ((pData->dwFlags & D3DCLEAR_ZBUFFER) && z && bClip(pData->lpRects[i], z->wWidth, z->wHeight, &r))
            vFill2D(ppdev, r, zcode, img[IMG_ZADDR], (img[IMG_ZSET] & 0xFFF) * 4, zvalue);
        // The low 12 bits of a set word hold the pitch in units of four bytes, as
        // vBindRenderTarget stored it: 640 stands for 2560 bytes. 0x8000 and 0xC000 are the 16-bit
        // and 32-bit depth codes that ulDepthFillFormat returns for Z.
        if ((pData->dwFlags & D3DCLEAR_TARGET) && t && bClip(pData->lpRects[i], t->wWidth, t->wHeight, &r))
            vFill2D(ppdev, r, ctx->cTargetBits == 16 ? 0x8000 : 0xC000, img[IMG_DSTADDR], (img[IMG_DSTSET] & 0xFFF) * 4, c);
    }
    pData->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Sends the three shared vertices as they stand, so they must be complete before the call. It uses
// 26 of the 32 reserved entries: one word before, eight per vertex and one after.
VOID vEmitClearTriangle(BYTE* regs) {
    gpfnQueueReserve(32);
    vReg32(regs + 0x89F8, 0x01060002);
    const CLEARVERTEX* v[3] = {&gClearVertexA, &gClearVertexB, &gClearVertexC};
    for (ULONG s = 0; s < 3; ++s) {
        BYTE* r = regs + 0x8800 + 0x30 * s;
        // The register order is not the struct's order: specular comes first and z precedes x.
        // Floats go out as their raw bits.
        const ULONG words[8] = {v[s]->specular, std::bit_cast<ULONG>(v[s]->z), std::bit_cast<ULONG>(v[s]->x),
                                std::bit_cast<ULONG>(v[s]->y), v[s]->diffuse, std::bit_cast<ULONG>(v[s]->rhw),
                                std::bit_cast<ULONG>(v[s]->u), std::bit_cast<ULONG>(v[s]->v)};
        for (ULONG k = 0; k < 8; ++k) vReg32(r + 4 * k, words[k]);
    }
    vReg32(gppdevD3D->pjMmio + 0x89FC, 0xFFFFFFFF);
}

// Brings the registers in line with the temporary context's image. Most words are skipped when the
// shared shadow shows them loaded already, so the shadow must be updated with every write or a
// later context would trust a stale value.
VOID vD3dLoadClearState(D3DCONTEXT* t, BYTE* regs) {
    ULONG* img = t->aulImage;
    ULONG* shadow = gppdevD3D->pGlobal->aulShadow3D;
    auto single = [&](ULONG word, ULONG shift) {
        if (img[word] == shadow[word]) return;
        gpfnQueueReserve(1);
        // The address registers take the address shifted right, by 1 for the target and by 2 for
        // Z, while image and shadow both keep the full address so that they can be compared.
        vReg32(regs + gausImageReg[word], img[word] >> shift);
        shadow[word] = img[word];
    };
    single(IMG_DSTADDR, 1);
    single(IMG_DSTSET, 0);
    if (img[IMG_ZADDR]) {
        single(IMG_ZADDR, 2);
        gpfnQueueReserve(1);
        // Written without a comparison, with bits 16-18 forced on. The shadow records the forced
        // word, so a context whose own word lacks those bits will see a difference and reload it.
        shadow[IMG_ZSET] = img[IMG_ZSET] | 0x00070000;
        vReg32(regs + 0x8A08, shadow[IMG_ZSET]);
    }
    gpfnQueueReserve(2);
    // The extents are inclusive: a height of 480 is written as 479.
    vReg32(regs + 0x8A54, 0x60000000 | ((img[IMG_HEIGHT] - 1) & 0x1FFF));
    vReg32(regs + 0x8A58, (img[IMG_WIDTH] - 1) & 0x1FFF);
    shadow[IMG_HEIGHT] = img[IMG_HEIGHT], shadow[IMG_WIDTH] = img[IMG_WIDTH];
    // The extents just written cover the whole target and not any context's clip, so the clip
    // words are marked to make a later comparison fail.
    shadow[IMG_CLIPY] = shadow[IMG_CLIPX] = kShadowScissor;
    if (img[IMG_STENCILFUNC] != shadow[IMG_STENCILFUNC] || img[IMG_STENCILOPS] != shadow[IMG_STENCILOPS]) {
        gpfnQueueReserve(2);
        vReg32(regs + 0x8A44, img[IMG_STENCILFUNC]);
        vReg32(regs + 0x8A48, img[IMG_STENCILOPS]);
        shadow[IMG_STENCILFUNC] = img[IMG_STENCILFUNC], shadow[IMG_STENCILOPS] = img[IMG_STENCILOPS];
    }
    single(IMG_Z2, 0);
    single(IMG_ENGINE, 0);
    single(IMG_ENGINE2, 0);
    single(IMG_FBBLEND, 0);
}

DWORD bD3dClearWith3D(D3DHAL_CLEAR2DATA* pData, D3DCONTEXT* ctx) {
    PDEV* ppdev = ctx->ppdev;
    BYTE* regs = pj3DRegs(ppdev);
    VIDEO_GLOBAL_VARIABLE* g = ppdev->pGlobal;
    // The registers may hold another process's state. Spoiling the shadow makes the comparisons in
    // vD3dLoadClearState fail, so everything is sent again.
    if (ctx->dwPID != g->ulD3DProcess) {
        g->ulD3DProcess = ctx->dwPID;
        vInvalidateHwShadow(regs);
    }
    if (ppdev->bHwReady == 1) {
        ppdev->bHwReady = 0;
        vInvalidateHwShadow(regs);
    }
    pData->ddrval = DD_OK;
    if (!pData->dwNumRects) return DDHAL_DRIVER_HANDLED;
    // The temporary context lives for this call only.
    auto* t = static_cast<D3DCONTEXT*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(D3DCONTEXT), ALLOC_TAG));
    if (!t) return DDHAL_DRIVER_HANDLED;
    const DWORD f = pData->dwFlags;
    ULONG* img = t->aulImage;
    // The surfaces are borrowed from the real context; freeing the temporary one does not release
    // them.
    t->ppdev = ppdev, t->pTargetLcl = ctx->pTargetLcl, t->pZLcl = ctx->pZLcl;
    for (ULONG w : {IMG_DSTADDR, IMG_DSTSET, IMG_ZADDR, IMG_HEIGHT, IMG_WIDTH}) img[w] = ctx->aulImage[w];
    img[IMG_ZSET] = ctx->aulImage[IMG_ZSET] | 0xF0000000;
    img[IMG_ENGINE] = ((f & D3DCLEAR_ZBUFFER) ? 0x00180002 : 0x00000002) | ((f & D3DCLEAR_STENCIL) ? 0x00500000 : 0);
    // A Z clear takes all bits, otherwise only those above the largest depth: with 8 stencil bits
    // ulZMax is 0x00FFFFFF and the word is 0xFF000000, which leaves the depth bits out.
    img[IMG_Z2] = (f & D3DCLEAR_ZBUFFER) ? 0xFFFFFFFF : ~ctx->ulZMax;
    if (f & D3DCLEAR_STENCIL) {
        img[IMG_ENGINE2] = 0x08001000;
        // The fill value is cut to eight bits and placed in bits 8-15: stencil 1 gives 0x070001FF.
        img[IMG_STENCILFUNC] = 0x070000FF | (pData->dwFillStencil & 0xFF) << 8;
        img[IMG_STENCILOPS] = 0xFF222000;
    } else {
        img[IMG_ENGINE2] = 0x08000000;
    }
    // The triangles are drawn whichever flags are set, so this word has to differ when the target
    // is not to be cleared.
    img[IMG_FBBLEND] = (f & D3DCLEAR_TARGET) ? 0x01 : 0x10;
    float d = pData->dvFillDepth;
    // The buffer holds the reciprocal of w in this mode, so the depth is converted just as
    // ulDepthFillValue does for the 2D fills.
    if (ctx->ulZEnable == D3D_ZBUFFER_W) d = fDepthAsW(d, ctx);
    for (CLEARVERTEX* v : {&gClearVertexA, &gClearVertexB, &gClearVertexC}) *v = {0, 0, d, 1.0f, pData->dwFillColor, 0xFF000000, 0, 0};
    vD3dLoadClearState(t, regs);
    for (ULONG i = 0; i < pData->dwNumRects; ++i) {
        const D3DRECT& r = pData->lpRects[i];
        const float x1 = float(r.x1), y1 = float(r.y1), x2 = float(r.x2), y2 = float(r.y2);
        // The first triangle takes the top left, bottom left and top right corners. The second
        // moves A to the top right and C to the bottom right and keeps B. For (0,0)-(4,2) that is
        // (0,0),(0,2),(4,0), then (4,0),(0,2),(4,2): a shared diagonal and the same winding.
        gClearVertexA.x = x1, gClearVertexA.y = y1, gClearVertexB.x = x1, gClearVertexB.y = y2;
        gClearVertexC.x = x2, gClearVertexC.y = y1;
        vEmitClearTriangle(regs);
        gClearVertexA.x = x2, gClearVertexA.y = y1, gClearVertexC.x = x2, gClearVertexC.y = y2;
        vEmitClearTriangle(regs);
    }
    vD3dEndPrimitives(t);
    gpfnQueueReserve(2);
    // img points into the temporary context, so this write has to come before the memory is freed.
    vReg32(regs + 0x8A04, img[IMG_ENGINE2] & ~0x10000u);
    EngFreeMem(t);
    return DDHAL_DRIVER_HANDLED;
}
}  // namespace

// Records a Z clear in the context before running it, so that it can be repeated later by passing
// ClearSave back in. Only the first rectangle is kept, and the target flag is dropped so that a
// repeat leaves the colours alone.
DWORD bD3dClear(D3DHAL_CLEAR2DATA* pData) {
    D3DCONTEXT* ctx = &gD3DContexts[pData->dwhContext];
    if (pData->dwFlags & D3DCLEAR_ZBUFFER) {
        ctx->dwClearZEnable = ctx->ulZEnable;
        // On a repeat pData is the saved copy itself, and the copying is skipped.
        if (pData != &ctx->ClearSave) ctx->ClearSave = *pData;
        ctx->ClearSave.dwFlags &= ~D3DCLEAR_TARGET;
        if (pData->dwNumRects && pData->lpRects != &ctx->rcClearSave) ctx->rcClearSave = pData->lpRects[0];
        // The saved clear must point at the context's own rectangle: the caller's array need not
        // outlive this call.
        ctx->ClearSave.lpRects = &ctx->rcClearSave;
        ctx->ClearSave.dwNumRects = pData->dwNumRects ? 1 : 0;
        ctx->bDrawnPrimitive = 0;
    }
    if (!ctx->pZLcl || !(ctx->ulD3dStateFlags & D3DSF_STENCIL)) return bD3dClearWith2D(pData, ctx);
    return bD3dClearWith3D(pData, ctx);
}

// 0xC000 for formats of 32-bit words, 0x8000 for 16-bit ones. The codes listed all have bit 3 set,
// the bit vSetWFormat clears for a 16-bit buffer.
ULONG ulDepthFillFormat(const D3DCONTEXT* ctx) {
    switch (ulZFormat(ctx)) {
    case 0x08: case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x18: case 0x1C: case 0x1D: case 0x28: case 0x2C:
    case 0x2D: case 0x2E: case 0x2F: case 0x38: case 0x3C: case 0x3D: return 0xC000;
    }
    return 0x8000;
}

ULONG ulFloatToHwFloat(ULONG f, ULONG e, ULONG m) {
    if (!f) return 0;
    LONG E = LONG(1u << (e - 1)) + LONG((f >> 23) & 0xFF) - 127;
    ULONG M = (f & 0x7FFFFF) >> (23 - m);
    if (E < 0) return M;
    if (E >= LONG(1u << e)) E = LONG(1u << e) - 1;
    return M | ULONG(E) << m;
}

ULONG ulDepthFillValue(float d, const D3DCONTEXT* ctx) {
    const ULONG F = ulZFormat(ctx);
    // Bit 4 of the code marks the floating w formats; the others hold integer depth or depth below
    // set high bits.
    if (F & 0x10) {
        const float w = fDepthAsW(d, ctx);
        if (F == 0x18 || F == 0x1C || F == 0x1D) return ulFloatToHwFloat(std::bit_cast<ULONG>(w), 7, 23);
        if (F == 0x38 || F == 0x3C || F == 0x3D) return ulFloatToHwFloat(std::bit_cast<ULONG>(w), 7, 19) & 0xC3FFFFFF;
        // The 16-bit words of a 16-bit w-buffer, filled 16 bits at a time.
        if (F == 0x30) return ulFloatToHwFloat(std::bit_cast<ULONG>(w), 7, 9);
        // Seven exponent and eight mantissa bits make 15, which leaves bit 15 of the word for the
        // stencil.
        if (F == 0x14) return ulFloatToHwFloat(std::bit_cast<ULONG>(w), 7, 8);
        return std::bit_cast<ULONG>(w);
    }
    // Depth as a 32-bit fraction, of which each format takes the upper bits: 0.5 is 0x80000000 and
    // format 0x0F stores 0x00800000. 1.0 is handled apart because 2^32 does not fit in 32 bits.
    const ULONG v = d <= 0.0f ? 0 : d >= 1.0f ? 0xFFFFFFFF : ULONG(double(d) * 4294967296.0);
    switch (F) {
    case 0x00: return v >> 16;
    case 0x04: return v >> 17;
    case 0x08: return v;
    case 0x0C: return v >> 1;
    case 0x0D: return v >> 2;
    case 0x0E: return v >> 4;
    case 0x0F: return v >> 8;
    // From here on the depth sits below a run of set bits: 0.5 gives 0x800 under 0xF000, so
    // 0xF800.
    case 0x20: return (v >> 20) | 0xF000;
    case 0x24: return (v >> 21) | 0x7800;
    case 0x28: return (v >> 4) | 0xF0000000;
    case 0x2C: return (v >> 5) | 0x78000000;
    case 0x2D: return (v >> 6) | 0x3C000000;
    case 0x2E: return (v >> 8) | 0x0F000000;
    case 0x2F: return (v >> 12) | 0x00F00000;
    }
    return v;
}
