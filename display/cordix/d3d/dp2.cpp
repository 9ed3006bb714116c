// DrawPrimitives2: the walk over the runtime's command buffer. State commands change the context,
// primitive commands are checked against the vertex source and drawn, and the first command that
// cannot be handled is reported by its offset. Every command's records are checked against the end
// of the buffer before they are read.
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

struct Walk {
    D3DCONTEXTDATA* ctx;
    LPD3DNTHAL_DRAWPRIMITIVES2DATA pdp;
    const BYTE* pBase;
    const BYTE* pEnd;
    const BYTE* pVertices;
    BOOL bFirstPrimitive;
    D3DVERTEXBUFFER* pvb;  // the call's vertex buffer when the library owns it
    D3DRESIDENT res;       // where the chip reads the call's vertices in place (no buffer: nowhere)
    BOOL bOutside;         // the box of those vertices lies outside the view: nothing of them is drawn
};

// The records of a command of n entries of cj bytes, or null when they run past the end.
const BYTE* pRecords(const Walk& w, const BYTE* p, size_t cj) { return pD3DCommandRecords(p, w.pEnd, cj); }

// The referenced surfaces of the drawing packets: the target and the Z buffer.
VOID vLoadSurfaces(D3DCONTEXTDATA* ctx) {
    ctx->apRef[0] = pD3DSurface(ctx, ctx->hTarget);
    ctx->apRef[1] = ctx->hZ ? pD3DSurface(ctx, ctx->hZ) : nullptr;
}

// The n records at r handed to f in aligned runs of up to 64; the first failure stops it.
template <typename T, typename F>
HRESULT hrInChunks(const BYTE* r, size_t n, F f) {
    T a[64];
    for (size_t i = 0; i < n; i += 64) {
        const size_t c = n - i < 64 ? n - i : 64;
        std::memcpy(a, r + sizeof(T) * i, sizeof(T) * c);
        if (HRESULT hr = f(a, ULONG(c))) return hr;
    }
    return D3D_OK;
}

}  // namespace

const BYTE* pD3DCommandRecords(const BYTE* p, const BYTE* pEnd, size_t cj) {
    const BYTE* r = p + sizeof(D3DHAL_DP2COMMAND);
    return size_t(pEnd - r) >= cj ? r : nullptr;
}

BOOL bD3DStateCommand(D3DCONTEXTDATA* ctx, const BYTE* p, const BYTE* pEnd, LPDWORD lpdwRStates, const BYTE** ppNext, HRESULT* phr) {
    const auto h = tD3DRead<D3DHAL_DP2COMMAND>(p);
    const size_t n = h.wStateCount;
    *phr = D3D_OK;
    switch (h.bCommand) {
    case D3DDP2OP_RENDERSTATE: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, 8 * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        *phr = hrInChunks<D3DHAL_DP2RENDERSTATE>(r, n, [&](const D3DHAL_DP2RENDERSTATE* a, ULONG c) {
            return hrRenderStates(ctx, a, c, lpdwRStates);
        });
        if (*phr) return TRUE;
        vLoadSurfaces(ctx);
        *ppNext = r + 8 * n;
        return TRUE;
    }
    case D3DDP2OP_TEXTURESTAGESTATE: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, 8 * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        hrInChunks<D3DHAL_DP2TEXTURESTAGESTATE>(r, n, [&](const D3DHAL_DP2TEXTURESTAGESTATE* a, ULONG c) {
            vD3DTextureStageStates(ctx, a, c);
            return D3D_OK;
        });
        *ppNext = r + 8 * n;
        return TRUE;
    }
    case D3DDP2OP_VIEWPORTINFO: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, 16 * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        if (n) {
            ctx->viewport = tD3DRead<D3DHAL_DP2VIEWPORTINFO>(r + 16 * (n - 1));
            ctx->bViewportSet = TRUE;
            vD3DViewportState(ctx);
        }
        *ppNext = r + 16 * n;
        return TRUE;
    }
    case D3DDP2OP_WINFO: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, 8 * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        if (n) {
            const auto wi = tD3DRead<D3DHAL_DP2WINFO>(r + 8 * (n - 1));
            const BOOL same = wi.dvWNear == wi.dvWFar;
            ctx->fWNear = same ? 1.0f : wi.dvWNear;
            ctx->fWFar = same ? 1.0f : wi.dvWFar;
            vApplyRenderState(ctx, D3DRS_ZENABLE);
        }
        *ppNext = r + 8 * n;
        return TRUE;
    }
    case D3DDP2OP_ZRANGE: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, 8 * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        if (n) {
            const auto z = tD3DRead<D3DHAL_DP2ZRANGE>(r + 8 * (n - 1));
            ctx->fZMin = z.dvMinZ, ctx->fZMax = z.dvMaxZ;
            if (ctx->tcl.bBuilt && ctx->ulTclMode == 1) vD3DTclViewport(ctx);
        }
        *ppNext = r + 8 * n;
        return TRUE;
    }
    case D3DDP2OP_SETPIXELSHADER: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, sizeof(DWORD) * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        if (n && (*phr = hrD3DSetPixelShader(ctx, tD3DRead<DWORD>(r + sizeof(DWORD) * (n - 1))))) return TRUE;
        *ppNext = r + sizeof(DWORD) * n;
        return TRUE;
    }
    case D3DDP2OP_SETPIXELSHADERCONST: {
        // Each entry's registers are checked against the end before any is read.
        const BYTE* r = p + sizeof(D3DHAL_DP2COMMAND);
        for (size_t i = 0; i < n; ++i) {
            if (size_t(pEnd - r) < sizeof(D3DHAL_DP2SETPIXELSHADERCONST)) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
            const auto e = tD3DRead<D3DHAL_DP2SETPIXELSHADERCONST>(r);
            r += sizeof e;
            if (16 * ULONGLONG(e.dwCount) > ULONGLONG(pEnd - r)) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
            vD3DSetPixelShaderConst(ctx, e.dwRegister, e.dwCount, r);
            r += 16 * size_t(e.dwCount);
        }
        *ppNext = r;
        return TRUE;
    }
    default: return ctx->tcl.bBuilt && bD3DTclCommand(ctx, p, pEnd, ppNext, phr);
    }
}

BOOL bD3DTclCommand(D3DCONTEXTDATA* ctx, const BYTE* p, const BYTE* pEnd, const BYTE** ppNext, HRESULT* phr) {
    const auto h = tD3DRead<D3DHAL_DP2COMMAND>(p);
    const size_t n = h.wStateCount;
    *phr = D3D_OK;
    switch (h.bCommand) {
    case D3DDP2OP_SETTRANSFORM: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, sizeof(D3DHAL_DP2SETTRANSFORM) * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        for (size_t i = 0; i < n; ++i) {
            const auto e = tD3DRead<D3DHAL_DP2SETTRANSFORM>(r + sizeof(D3DHAL_DP2SETTRANSFORM) * i);
            vD3DStoreTransform(ctx, e.xfrmType, e.matrix);
        }
        *ppNext = r + sizeof(D3DHAL_DP2SETTRANSFORM) * n;
        return TRUE;
    }
    case D3DDP2OP_SETMATERIAL: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, sizeof(D3DMATERIAL7) * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        if (n) vD3DSetMaterial(ctx, tD3DRead<D3DMATERIAL7>(r + sizeof(D3DMATERIAL7) * (n - 1)));
        *ppNext = r + sizeof(D3DMATERIAL7) * n;
        return TRUE;
    }
    case D3DDP2OP_SETCLIPPLANE: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, sizeof(D3DHAL_DP2SETCLIPPLANE) * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        for (size_t i = 0; i < n; ++i)
            if ((*phr = hrD3DSetClipPlane(ctx, tD3DRead<D3DHAL_DP2SETCLIPPLANE>(r + sizeof(D3DHAL_DP2SETCLIPPLANE) * i)))) return TRUE;
        *ppNext = r + sizeof(D3DHAL_DP2SETCLIPPLANE) * n;
        return TRUE;
    }
    case D3DDP2OP_CREATELIGHT: {
        const BYTE* r = pD3DCommandRecords(p, pEnd, 4 * n);
        if (!r) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
        for (size_t i = 0; i < n; ++i)
            if ((*phr = hrD3DCreateLight(ctx, tD3DRead<DWORD>(r + 4 * i)))) return TRUE;
        *ppNext = r + 4 * n;
        return TRUE;
    }
    case D3DDP2OP_SETLIGHT: {
        const BYTE* r = p + sizeof(D3DHAL_DP2COMMAND);
        for (size_t i = 0; i < n; ++i) {
            size_t cj = 0;
            if ((*phr = hrD3DSetLight(ctx, r, size_t(pEnd - r), &cj))) return TRUE;
            r += cj;
        }
        *ppNext = r;
        return TRUE;
    }
    default: return FALSE;
    }
}

namespace {

// A command of n records of one kind, each handed to f in order; the first failure stops it.
template <typename T, typename F>
HRESULT hrEach(const Walk& w, const BYTE* p, const BYTE** ppNext, F f) {
    const size_t n = tD3DRead<D3DHAL_DP2COMMAND>(p).wStateCount;
    const BYTE* r = pRecords(w, p, sizeof(T) * n);
    if (!r) return D3DERR_COMMAND_UNPARSED;
    for (size_t i = 0; i < n; ++i)
        if (HRESULT hr = f(tD3DRead<T>(r + sizeof(T) * i))) return hr;
    *ppNext = r + sizeof(T) * n;
    return D3D_OK;
}

// A command of n entries, each a head of type T followed by body(head) bytes, handed to f in order;
// an entry that runs past the end refuses the command.
template <typename T, typename B, typename F>
HRESULT hrVariable(const Walk& w, const BYTE* p, const BYTE** ppNext, B body, F f) {
    const size_t n = tD3DRead<D3DHAL_DP2COMMAND>(p).wStateCount;
    const BYTE* r = p + sizeof(D3DHAL_DP2COMMAND);
    for (size_t i = 0; i < n; ++i) {
        if (size_t(w.pEnd - r) < sizeof(T)) return D3DERR_COMMAND_UNPARSED;
        const auto e = tD3DRead<T>(r);
        r += sizeof e;
        const ULONGLONG cj = body(e);
        if (cj > ULONGLONG(w.pEnd - r)) return D3DERR_COMMAND_UNPARSED;
        if (HRESULT hr = f(e, r)) return hr;
        r += size_t(cj);
    }
    *ppNext = r;
    return D3D_OK;
}

// The call's vertices: user memory or the vertex buffer's.
const BYTE* pjVertexSource(LPD3DNTHAL_DRAWPRIMITIVES2DATA pdp) {
    if (pdp->dwFlags & D3DHALDP2_USERMEMVERTICES) return static_cast<const BYTE*>(pdp->lpVertices);
    if (pdp->lpDDVertex && pdp->lpDDVertex->lpGbl) return reinterpret_cast<const BYTE*>(pdp->lpDDVertex->lpGbl->fpVidMem);
    return nullptr;
}

// The vertices the first primitive command of a call would have, by its count.
ULONG ulVertexEstimate(const BYTE* p) {
    const auto h = tD3DRead<D3DHAL_DP2COMMAND>(p);
    const ULONG n = h.wPrimitiveCount;
    switch (h.bCommand) {
    case D3DDP2OP_INDEXEDLINELIST: case D3DDP2OP_LINELIST: case D3DDP2OP_INDEXEDLINELIST2: return 2 * n;
    case D3DDP2OP_INDEXEDTRIANGLELIST: case D3DDP2OP_TRIANGLELIST: case D3DDP2OP_INDEXEDTRIANGLE2: return 3 * n;
    default: return n;
    }
}

// Where the chip reads the call's vertices: the library's buffer of the call, or a copy of the
// application's vertices in the context's internal buffer when the call has few more vertices than
// its first command draws (a copy of many vertices for a few primitives costs more than it saves).
D3DRESIDENT resResident(Walk& w, const BYTE* p) {
    D3DCONTEXTDATA* ctx = w.ctx;
    LPD3DNTHAL_DRAWPRIMITIVES2DATA pdp = w.pdp;
    const ULONG cjStride = ctx->cjStride, cjHw = ctx->cjHwVertex;
    if (w.pvb) {
        // The vertices of a buffer of the library's are those that lie in it.
        const ULONG cjLength = w.pvb->cjLength, off = pdp->dwVertexOffset;
        const ULONG cFit = cjStride && off <= cjLength && cjLength - off >= cjHw ? (cjLength - off - cjHw) / cjStride + 1 : 0;
        return {w.pvb, off, cFit < pdp->dwVertexLength ? cFit : pdp->dwVertexLength};
    }
    const D3DSETTINGS& s = ctx->pDevice->s;
    const ULONG c = pdp->dwVertexLength;
    const ULONGLONG cLimit = ULONGLONG(ulVertexEstimate(p)) << (s.IntLvbLogFract < 32 ? s.IntLvbLogFract : 32);
    if (!s.IntLVB || !c || c > cLimit) return {};
    // A buffer in the runtime's memory holds what its surface says.
    const DD_SURFACE_GLOBAL* g = (pdp->dwFlags & D3DHALDP2_USERMEMVERTICES) || !pdp->lpDDVertex ? nullptr : pdp->lpDDVertex->lpGbl;
    if (g && g->dwLinearSize && ULONGLONG(pdp->dwVertexOffset) + ULONGLONG(c) * cjStride > g->dwLinearSize) return {};
    ULONG cjAt = 0;
    const BYTE* pCopy = pCopyInlineVertices(ctx, w.pVertices, cjStride, c, pdp->dwVertexType, &cjAt);
    if (!pCopy) return {};
    w.pVertices = pCopy;
    return {ctx->pvbInline, cjAt, c};
}

// Whether lighting on the processor may take the place of the unit's: lights the unit would light
// alike (one to eight of them, or the setting that forces it), no normalisation, no fog.
BOOL bLitIntoBuffer(const D3DCONTEXTDATA* ctx) {
    const D3DTCLSTATE& t = ctx->tcl;
    if (!ctx->aulRS[D3DRS_LIGHTING] || ctx->aulRS[D3DRS_FOGENABLE] || (t.ulLightingFlags & 0x8)) return FALSE;
    return (ctx->pDevice->s.Flags1 & 0x800) || (t.cEnabledLights >= 1 && t.cEnabledLights <= 8);
}

HRESULT hrPrimitive(Walk& w, const BYTE* p, const BYTE** ppNext) {
    D3DCONTEXTDATA* ctx = w.ctx;
    LPD3DNTHAL_DRAWPRIMITIVES2DATA pdp = w.pdp;
    const BYTE op = p[0];
    const BOOL bImmediate = op == D3DDP2OP_TRIANGLEFAN_IMM || op == D3DDP2OP_LINELIST_IMM;
    if (!bD3DVertexFormat(ctx, pdp->dwVertexType)) return D3DERR_INVALIDCALL;
    if (!bImmediate && w.bFirstPrimitive) {
        w.bFirstPrimitive = FALSE;
        const BYTE* pj = pjVertexSource(pdp);
        if (!pj) return DDERR_CANTLOCKSURFACE;
        w.pVertices = pj + pdp->dwVertexOffset;
        w.res = resResident(w, p);
        w.bOutside = w.res.pvb && bBoxOutsideView(ctx, w.res.pvb);
    }
    const ULONG cVertices = w.res.pvb ? w.res.cVertices : pdp->dwVertexLength;
    if (!bCheckPrimitive(p, w.pEnd, bImmediate ? 0 : cVertices, ctx->cjStride)) return D3DERR_COMMAND_UNPARSED;
    // Inline vertices are the command's own: they draw whatever the buffer's box says.
    if (w.bOutside && !bImmediate) {
        *ppNext = pD3DSkipPrimitive(p, w.pEnd, ctx->cjStride);
        return *ppNext ? D3D_OK : D3DERR_COMMAND_UNPARSED;
    }
    ctx->ulPrimitive = op;
    vD3DBeginDraw(ctx, op == D3DDP2OP_TRIANGLEFAN || op == D3DDP2OP_INDEXEDTRIANGLEFAN || op == D3DDP2OP_TRIANGLEFAN_IMM);
    // Lit-buffer mode: the vertices the command draws lit on the processor into the buffer's lit copy,
    // with the lights and material the state just sent derived.
    const DWORD fvf = ctx->dwFVF;
    D3DRESIDENT lit{};
    const BYTE* pjLit = nullptr;
    if (!bImmediate && w.pvb && w.res.pvb == w.pvb && bLitIntoBuffer(ctx)) {
        ULONG first, last;
        vD3DPrimitiveVertexRange(p, w.pEnd, ctx->cjStride, &first, &last);
        pjLit = pD3DBeginLitDraw(ctx, w.pvb, w.pVertices, w.res.cVertices, first, last, &lit);
    }
    *ppNext = pjLit ? pEmitPrimitive(ctx, p, w.pEnd, pjLit, &lit) : pEmitPrimitive(ctx, p, w.pEnd, w.pVertices, w.res.pvb ? &w.res : nullptr);
    if (pjLit) bD3DVertexFormat(ctx, fvf);
    if (!*ppNext) return D3DERR_COMMAND_UNPARSED;
    ctx->flContext |= 0x20;
    if (ctx->pDevice->s.SubmitOnDraw) uFlushCommandBuffer(ctx->pcb);
    return D3D_OK;
}

// One command; *ppNext gets the next one. A non-zero result stops the walk at this command.
HRESULT hrCommand(Walk& w, const BYTE* p, const BYTE** ppNext) {
    D3DCONTEXTDATA* ctx = w.ctx;
    const auto h = tD3DRead<D3DHAL_DP2COMMAND>(p);
    const size_t n = h.wStateCount;
    ctx->cSetRenderTargetRun = h.bCommand == D3DDP2OP_SETRENDERTARGET ? ctx->cSetRenderTargetRun + 1 : 0;
    if (ctx->cSetRenderTargetRun > 199) ctx->flContext |= 0x2;
    HRESULT hrState = D3D_OK;
    // While a block records, the commands it takes are kept instead of carried out.
    if (bD3DRecordCommand(ctx, p, w.pEnd, ppNext, &hrState)) return hrState;
    if (bD3DStateCommand(ctx, p, w.pEnd, w.pdp->lpdwRStates, ppNext, &hrState)) return hrState;
    switch (h.bCommand) {
    case D3DDP2OP_STATESET: {
        const BYTE* r = pRecords(w, p, sizeof(D3DHAL_DP2STATESET) * n);
        if (!r) return D3DERR_COMMAND_UNPARSED;
        // The first entry only; the command is passed over whole.
        if (n)
            if (HRESULT hr = hrD3DStateSet(ctx, tD3DRead<D3DHAL_DP2STATESET>(r), w.pdp->lpdwRStates)) return hr;
        *ppNext = r + sizeof(D3DHAL_DP2STATESET) * n;
        return D3D_OK;
    }
    case D3DDP2OP_POINTS: case D3DDP2OP_INDEXEDLINELIST: case D3DDP2OP_INDEXEDTRIANGLELIST: case D3DDP2OP_LINELIST:
    case D3DDP2OP_LINESTRIP: case D3DDP2OP_INDEXEDLINESTRIP: case D3DDP2OP_TRIANGLELIST: case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_INDEXEDTRIANGLESTRIP: case D3DDP2OP_TRIANGLEFAN: case D3DDP2OP_INDEXEDTRIANGLEFAN:
    case D3DDP2OP_TRIANGLEFAN_IMM: case D3DDP2OP_LINELIST_IMM: case D3DDP2OP_INDEXEDTRIANGLE2:
    case D3DDP2OP_INDEXEDLINELIST2:
        return hrPrimitive(w, p, ppNext);
    case D3DDP2OP_SETPALETTE: {
        const BYTE* r = pRecords(w, p, 12 * n);
        if (!r) return D3DERR_COMMAND_UNPARSED;
        *ppNext = r + 12 * n;
        return D3D_OK;
    }
    case D3DDP2OP_UPDATEPALETTE: {
        const BYTE* r = p + sizeof(D3DHAL_DP2COMMAND);
        for (size_t i = 0; i < n; ++i) {
            if (size_t(w.pEnd - r) < 8) return D3DERR_COMMAND_UNPARSED;
            const size_t cj = 8 + 4 * size_t(tD3DRead<WORD>(r + 6));
            if (size_t(w.pEnd - r) < cj) return D3DERR_COMMAND_UNPARSED;
            r += cj;
        }
        *ppNext = r;
        return D3D_OK;
    }
    case D3DDP2OP_SETRENDERTARGET: {
        const BYTE* r = pRecords(w, p, 8 * n);
        if (!r) return D3DERR_COMMAND_UNPARSED;
        if (n) {
            const auto t = tD3DRead<D3DHAL_DP2SETRENDERTARGET>(r + 8 * (n - 1));
            // A refused target is reported in ddrval, with the command's offset, and the walk goes on.
            if (HRESULT hr = hrSetRenderTarget(ctx, t.hRenderTarget, t.hZBuffer)) {
                w.pdp->ddrval = hr;
                w.pdp->dwErrorOffset = DWORD(p - w.pBase);
            }
            vLoadSurfaces(ctx);
        }
        *ppNext = r + 8 * n;
        return D3D_OK;
    }
    case D3DDP2OP_CLEAR: {
        const BYTE* r = pRecords(w, p, 16 + 16 * n);
        if (!r) return D3DERR_COMMAND_UNPARSED;
        // The fixed part only: the rectangles follow it.
        struct {
            DWORD dwFlags, dwFillColor;
            float dvFillZ;
            DWORD dwFillStencil;
        } c;
        std::memcpy(&c, r, sizeof c);
        D3DRECT a[32];
        const BYTE* pr = r + 16;
        HRESULT hr = D3D_OK;
        if (!n) hr = hrClear(ctx, c.dwFlags, c.dwFillColor, c.dvFillZ, c.dwFillStencil, nullptr, 0);
        for (size_t i = 0; i < n && !hr; i += 32) {
            const size_t k = n - i < 32 ? n - i : 32;
            std::memcpy(a, pr + 16 * i, 16 * k);
            hr = hrClear(ctx, c.dwFlags, c.dwFillColor, c.dvFillZ, c.dwFillStencil, a, ULONG(k));
        }
        vLoadSurfaces(ctx);
        *ppNext = r + 16 + 16 * n;
        return hr;
    }
    case D3DDP2OP_CREATEVERTEXSHADER:
        // Only declarations: an entry with code asks for a programmable shader, which the runtime runs.
        return hrVariable<D3DHAL_DP2CREATEVERTEXSHADER>(
            w, p, ppNext, [](const auto& e) { return ULONGLONG(e.dwDeclSize) + e.dwCodeSize; },
            [ctx](const auto& e, const BYTE* pj) {
                return e.dwHandle && e.dwDeclSize && !e.dwCodeSize ? hrD3DCreateVertexShader(ctx, e.dwHandle, e.dwDeclSize, pj) : D3D_OK;
            });
    case D3DDP2OP_DELETEVERTEXSHADER:
        return hrEach<DWORD>(w, p, ppNext, [ctx](DWORD h) {
            const BOOL bCurrent = h == ctx->dwVertexShader;
            const HRESULT hr = hrD3DDeleteVertexShader(ctx, h);
            if (!hr && bCurrent) ctx->dwFVF = 0;
            return hr;
        });
    case D3DDP2OP_SETVERTEXSHADERCONST:
        return hrVariable<D3DHAL_DP2SETVERTEXSHADERCONST>(
            w, p, ppNext, [](const auto& e) { return 16 * ULONGLONG(e.dwCount); },
            [ctx](const auto& e, const BYTE* pj) {
                ulD3DSetVertexShaderConst(ctx, e.dwRegister, e.dwCount, pj);
                return D3D_OK;
            });
    case D3DDP2OP_CREATEPIXELSHADER:
        return hrVariable<D3DHAL_DP2CREATEPIXELSHADER>(
            w, p, ppNext, [](const auto& e) { return ULONGLONG(e.dwCodeSize); },
            [ctx](const auto& e, const BYTE* pj) { return hrD3DCreatePixelShader(ctx, e.dwHandle, e.dwCodeSize, pj); });
    case D3DDP2OP_DELETEPIXELSHADER:
        return hrEach<DWORD>(w, p, ppNext, [ctx](DWORD h) {
            vD3DDeletePixelShader(ctx, h);
            return D3D_OK;
        });
    case D3DDP2OP_TEXBLT: return hrEach<D3DHAL_DP2TEXBLT>(w, p, ppNext, [ctx](const D3DHAL_DP2TEXBLT& b) { return hrTexBlt(ctx, b, 0, 0); });
    case D3DDP2OP_VOLUMEBLT: return hrEach<D3DHAL_DP2VOLUMEBLT>(w, p, ppNext, [ctx](const D3DHAL_DP2VOLUMEBLT& b) { return hrVolumeBlt(ctx, b); });
    case D3DDP2OP_BUFFERBLT: return hrEach<D3DHAL_DP2BUFFERBLT>(w, p, ppNext, [ctx](const D3DHAL_DP2BUFFERBLT& b) { return hrBufferBlt(ctx, b); });
    default: {
        const BYTE* pj = pjVertexSource(w.pdp);
        const ULONG cjVertex = ulD3DFvfStride(w.pdp->dwVertexType);
        const ULONGLONG cjUser = ULONGLONG(w.pdp->dwVertexLength) * cjVertex;
        const D3DUSERVERTICES user{pj ? pj + w.pdp->dwVertexOffset : nullptr, cjUser > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(cjUser),
                                   w.pdp->dwVertexType};
        HRESULT hrStream = D3D_OK;
        if (bD3DStreamCommand(ctx, p, w.pEnd, user, ppNext, &hrStream)) {
            if (!hrStream && ctx->pDevice->s.SubmitOnDraw) uFlushCommandBuffer(ctx->pcb);
            return hrStream;
        }
        // Commands of the transform, texture, shader and state-block paths, which this device leaves to
        // the runtime, and unknown ones.
        auto* pfn = reinterpret_cast<PFND3DPARSEUNKNOWNCOMMAND>(ctx->pDevice->pfnParseUnknown);
        if (!pfn) return D3DERR_COMMAND_UNPARSED;
        LPVOID pvNext = nullptr;
        const HRESULT hr = pfn(const_cast<BYTE*>(p), &pvNext);
        if (hr) return D3DERR_COMMAND_UNPARSED;
        const auto* q = static_cast<const BYTE*>(pvNext);
        if (q <= p || q > w.pEnd) return D3DERR_COMMAND_UNPARSED;
        *ppNext = q;
        return D3D_OK;
    }
    }
}

}  // namespace

DWORD APIENTRY D3DDrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pdp) {
    ULONG iSlot;
    auto* ctx = reinterpret_cast<D3DCONTEXTDATA*>(pdp->dwhContext);
    if (!pD3DDeviceOfContext(ctx, &iSlot)) {
        pdp->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    const BYTE* pBase = pdp->lpDDCommands && pdp->lpDDCommands->lpGbl
                            ? reinterpret_cast<const BYTE*>(pdp->lpDDCommands->lpGbl->fpVidMem)
                            : nullptr;
    if (!pBase) {
        pdp->ddrval = DDERR_CANTLOCKSURFACE;
        return DDHAL_DRIVER_HANDLED;
    }
    // The commands must lie inside the buffer the runtime describes.
    const ULONGLONG cjTo = ULONGLONG(pdp->dwCommandOffset) + pdp->dwCommandLength;
    const DWORD cjBuffer = pdp->lpDDCommands->lpGbl->dwLinearSize;
    if (cjBuffer && cjTo > cjBuffer) {
        pdp->ddrval = D3DERR_COMMAND_UNPARSED;
        pdp->dwErrorOffset = pdp->dwCommandOffset;
        return DDHAL_DRIVER_HANDLED;
    }
    pdp->ddrval = D3D_OK;
    if (!ctx->pcb) {
        pdp->ddrval = DDERR_SURFACELOST;
        return DDHAL_DRIVER_HANDLED;
    }
    D3DVERTEXBUFFER* pvb = (pdp->dwFlags & D3DHALDP2_USERMEMVERTICES) ? nullptr : pD3DBoundBuffer(pdp->lpDDVertex);
    Walk w{ctx, pdp, pBase, pBase + cjTo, nullptr, TRUE, pvb, {}, FALSE};
    vLoadSurfaces(ctx);
    // The target and Z buffer draw into the memory their surfaces have now.
    D3DDEVICEDATA* pDev = ctx->pDevice;
    const BOOL bMoved = bD3DFollowSurface(pDev, ctx->apRef[0]);
    if (bD3DFollowSurface(pDev, ctx->apRef[1]) || bMoved) {
        hrSetRenderTarget(ctx, ctx->hTarget, ctx->hZ);
        vLoadSurfaces(ctx);
    }
    ctx->cRef = ctx->hZ ? 2 : 1;
    for (const BYTE* p = pBase + pdp->dwCommandOffset; p < w.pEnd;) {
        const BYTE* pNext = nullptr;
        HRESULT hr = size_t(w.pEnd - p) <= sizeof(D3DHAL_DP2COMMAND) ? D3DERR_COMMAND_UNPARSED : hrCommand(w, p, &pNext);
        if (hr) {
            pdp->ddrval = hr;
            pdp->dwErrorOffset = hr == D3DERR_INVALIDCALL ? 0 : DWORD(p - pBase);
            return DDHAL_DRIVER_HANDLED;
        }
        p = pNext;
    }
    if (ctx->flContext & 0x20) ctx->flContext &= ~0x20u;
    // The end of the call: what was drawn goes to the chip.
    uFlushCommandBuffer(ctx->pcb);
    vD3DFinishVertexBuffer(pdp, ctx, pvb);
    return DDHAL_DRIVER_HANDLED;
}

VOID vD3DBeginDraw(D3DCONTEXTDATA* ctx, BOOL bFan) {
    vD3DSupersampleDraw(ctx);
    if (ctx->aulRS[D3DRS_SHADEMODE] == D3DSHADE_FLAT) {
        REG(ctx, 0x713) = (REG(ctx, 0x713) & ~0xC0u) | (bFan ? 0x40 : 0);
        ctx->flDirty |= D3DDIRTY_SETUP;
    }
    vEmitDirtyState(ctx);
}
