// Declared vertex shaders: the declaration's streams, registers and constants, the FVF code that
// equals it, selection with its constants and the tween switch, and the draw's vertices gathered
// from the declared streams into that FVF's layout. The device runs no shader code: only
// declarations reach it.
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "dx/d3dshader.h"

namespace {

// Registers the fixed-function path reads, by input register: the FVF bit each sets.
constexpr ULONG kPosition = 0, kBlend = 1, kNormal = 3, kDiffuse = 5, kSpecular = 6, kTex0 = 7, kPosition2 = 15, kNormal2 = 16;

ULONG ulDeclTypeDwords(ULONG type) {
    static constexpr ULONG kDwords[8] = {1, 2, 3, 4, 1, 1, 0, 0};
    return type < 8 ? kDwords[type] : 3;
}

ULONG ulDeclBlendWeights(ULONG type) { return type <= 2 ? type + 1 : 0; }

// What an element takes of its stream: the 16-bit integer types occupy one and two dwords although
// the fixed-function path reads none of them.
ULONG ulStreamDwords(ULONG type) { return type == 6 ? 1 : type == 7 ? 2 : ulDeclTypeDwords(type); }

float* pfConstBlock(D3DVERTEXSHADER* vs) {
    if (!vs->pfConst) vs->pfConst = static_cast<float*>(pDdHslSharedMemCalloc(D3D_VS_CONSTANTS * 16));
    return vs->pfConst;
}

// A constant range of the declaration: registers past 95 are cut, a range starting past them dropped.
BOOL bDeclAddConstants(D3DVERTEXSHADER* vs, ULONG first, ULONG count, const DWORD* pulValues) {
    if (first >= D3D_VS_CONSTANTS || !count) return TRUE;
    if (count > D3D_VS_CONSTANTS - first) count = D3D_VS_CONSTANTS - first;
    D3DVSRANGE* r = pD3DTableEntry(&vs->pRanges, &vs->cRangeRoom, vs->cRanges, 0xFFFFFFFF);
    float* pf = pfConstBlock(vs);
    if (!r || !pf) return FALSE;
    *r = {first, count};
    ++vs->cRanges;
    std::memcpy(pf + 4 * first, pulValues, 16 * size_t(count));
    return TRUE;
}

VOID vFreeObject(D3DVERTEXSHADER* vs) {
    if (vs->pRanges) bDdHslSharedMemFree(vs->pRanges);
    if (vs->pfConst) bDdHslSharedMemFree(vs->pfConst);
    std::memset(vs, 0, sizeof *vs);
}

// The declaration's tokens up to the end token or cTokens; E_OUTOFMEMORY when a constant block cannot be had.
HRESULT hrD3DParseVertexDecl(D3DVERTEXSHADER* vs, const BYTE* pj, ULONG cTokens) {
    for (D3DVSELEMENT& e : vs->aElem) e = {-1, 0, 0, 0};
    vs->cStreams = 0;
    LONG j = -1;
    ULONG ulOffset = 0, cBlend = 0, cTex = 0, ulTexSize = 0;
    BOOL bUsed = FALSE;  // the stream at j received an element
    DWORD fvf = 0;
    auto token = [pj](ULONG i) { return tD3DRead<DWORD>(pj + 4 * size_t(i)); };
    for (ULONG i = 0; i < cTokens; ++i) {
        const DWORD t = token(i);
        if (t == D3DVSD_END) break;
        switch (t >> D3DVSD_TOKENTYPESHIFT) {
        case D3DVSD_TOKEN_STREAM:
            // A selector after an empty stream takes its slot again.
            if (j < 0 || bUsed) ++j, ++vs->cStreams;
            vs->aulStream[j] = t & D3DVSD_STREAMNUMBERMASK;
            bUsed = FALSE, ulOffset = 0;
            break;
        case D3DVSD_TOKEN_STREAMDATA: {
            if (t & (1u << D3DVSD_DATALOADTYPESHIFT)) {
                ulOffset += (t >> D3DVSD_SKIPCOUNTSHIFT) & 0xF;
                break;
            }
            const ULONG reg = t & D3DVSD_VERTEXREGMASK, type = (t >> D3DVSD_DATATYPESHIFT) & 0xF, size = ulDeclTypeDwords(type);
            const BOOL bRecorded = j >= 0 && (reg <= kBlend || reg == kNormal || (reg >= kDiffuse && reg <= kTex0 + 2) || reg == kPosition2 ||
                                              reg == kNormal2);
            // Elements the fixed-function path does not read still occupy their stream.
            if (!bRecorded) {
                ulOffset += ulStreamDwords(type);
                break;
            }
            vs->aElem[reg] = {j, ulOffset, size, size};
            ulOffset += ulStreamDwords(type);
            bUsed = TRUE;
            if (reg == kPosition || reg == kPosition2) fvf |= D3DFVF_XYZ;
            if (reg == kPosition2) vs->ulTween |= size == 4 ? 3 : 1;
            if (reg == kBlend) cBlend += ulDeclBlendWeights(type);
            if (reg == kNormal || reg == kNormal2) fvf |= D3DFVF_NORMAL;
            if (reg == kNormal2) vs->ulTween |= 4;
            if (reg == kDiffuse) fvf |= D3DFVF_DIFFUSE;
            if (reg == kSpecular) fvf |= D3DFVF_SPECULAR;
            if (reg >= kTex0 && reg <= kTex0 + 2) {
                ++cTex;
                if (size == 3) ulTexSize |= D3DFVF_TEXCOORDSIZE(1, reg - kTex0);
            }
            break;
        }
        case D3DVSD_TOKEN_CONSTMEM: {
            const ULONG n = (t >> D3DVSD_CONSTCOUNTSHIFT) & 0xF, first = t & D3DVSD_CONSTADDRESSMASK;
            // Constants cut short by the declaration's end are not loaded.
            if (4 * ULONGLONG(n) > cTokens - i - 1) return D3DERR_INVALIDCALL;
            DWORD aul[4 * 15];
            for (ULONG k = 0; k < 4 * n; ++k) aul[k] = token(i + 1 + k);
            if (!bDeclAddConstants(vs, first, n, aul)) return E_OUTOFMEMORY;
            i += 4 * n;
            break;
        }
        case D3DVSD_TOKEN_EXT: {
            const ULONG n = (t >> D3DVSD_EXTCOUNTSHIFT) & 0x1F;
            i = n > cTokens - i - 1 ? cTokens : i + n;
            break;
        }
        default: break;  // no operation, tessellator, 6: one token
        }
    }
    if (j >= 0 && !bUsed) --vs->cStreams;
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ && cBlend >= 1 && cBlend <= 3)
        fvf = (fvf & ~DWORD(D3DFVF_POSITION_MASK)) | (D3DFVF_XYZB1 + 2 * (cBlend - 1));
    if (cTex) fvf |= cTex << 8 | ulTexSize;
    vs->dwFVF = fvf;
    return D3D_OK;
}

D3DVERTEXSHADER* pObject(const D3DCONTEXTDATA* ctx, DWORD h) {
    const ULONG i = h / 2;
    return (h & 1) && i < ctx->cVertexShaders && ctx->pVertexShaders[i].bCreated ? &ctx->pVertexShaders[i] : nullptr;
}

VOID vD3DLoadDeclConstants(D3DCONTEXTDATA* ctx, const D3DVERTEXSHADER* vs) {
    if (!vs->pfConst) return;
    for (ULONG k = 0; k < vs->cRanges; ++k) {
        const D3DVSRANGE& r = vs->pRanges[k];
        ulD3DSetVertexShaderConst(ctx, r.ulFirst, r.cCount, reinterpret_cast<const BYTE*>(vs->pfConst + 4 * r.ulFirst));
    }
}

// A second position turns tweening on, its absence off; the vertex format is derived again either
// way. A tweened shader after another takes its own second position and normal: the vertex format's
// tween fields follow them.
VOID vTweenSwitch(D3DCONTEXTDATA* ctx, const D3DVERTEXSHADER* vs) {
    const ULONG ulWant = (vs->ulTween & 1) ? 1 | (vs->ulTween & 6) : 0;
    if (ulWant == ctx->ulTween) return;
    ctx->ulTween = ulWant;
    ctx->dwFVF = 0;
}

}  // namespace

HRESULT hrD3DCreateVertexShader(D3DCONTEXTDATA* ctx, DWORD dwHandle, ULONG cjDecl, const BYTE* pjDecl) {
    D3DVERTEXSHADER* vs = pD3DTableEntry(&ctx->pVertexShaders, &ctx->cVertexShaders, dwHandle / 2, D3D_MAX_VERTEX_SHADERS);
    if (!vs) return E_OUTOFMEMORY;
    // Creating a handle again replaces its object: the one the runtime deleted is not reused.
    if (ctx->dwVertexShader == dwHandle) ctx->dwVertexShader = 0;
    vFreeObject(vs);
    const HRESULT hr = hrD3DParseVertexDecl(vs, pjDecl, cjDecl / 4);
    if (hr) {
        vFreeObject(vs);
        return hr;
    }
    vs->bCreated = 1;
    return D3D_OK;
}

HRESULT hrD3DDeleteVertexShader(D3DCONTEXTDATA* ctx, DWORD dwHandle) {
    if (dwHandle && !(dwHandle & 1)) return D3D_OK;
    D3DVERTEXSHADER* vs = pObject(ctx, dwHandle);
    if (!vs) return E_INVALIDARG;
    if (ctx->dwVertexShader == dwHandle) ctx->dwVertexShader = 0;
    vFreeObject(vs);
    return D3D_OK;
}

ULONG ulD3DSetVertexShaderConst(D3DCONTEXTDATA* ctx, ULONG ulFirst, ULONG cCount, const BYTE* pjData) {
    if (ctx->ulInterface < 8 || ulFirst >= D3D_VS_CONSTANTS) return 0;
    if (!ctx->pfVsConst) ctx->pfVsConst = static_cast<float*>(pDdHslSharedMemCalloc(D3D_VS_CONSTANTS * 16));
    if (!ctx->pfVsConst) return 0;
    if (cCount > D3D_VS_CONSTANTS - ulFirst) cCount = D3D_VS_CONSTANTS - ulFirst;
    std::memcpy(ctx->pfVsConst + 4 * ulFirst, pjData, 16 * size_t(cCount));
    return 16 * cCount;
}

HRESULT hrD3DSelectVertexShader(D3DCONTEXTDATA* ctx, DWORD dwHandle, DWORD* pdwFVF) {
    *pdwFVF = 0;
    if (!(dwHandle & 1)) {
        ctx->dwVertexShader = dwHandle;
        *pdwFVF = dwHandle;
        return D3D_OK;
    }
    const D3DVERTEXSHADER* vs = pObject(ctx, dwHandle);
    if (!vs) return D3DERR_INVALIDCALL;
    *pdwFVF = vs->dwFVF;
    if (dwHandle != ctx->dwVertexShader) {
        vD3DLoadDeclConstants(ctx, vs);
        ctx->dwVertexShader = dwHandle;
        vTweenSwitch(ctx, vs);
    }
    return D3D_OK;
}

const D3DVERTEXSHADER* pD3DDeclaredShader(const D3DCONTEXTDATA* ctx) { return pObject(ctx, ctx->dwVertexShader); }

ULONG ulD3DDeclWords(const D3DCONTEXTDATA* ctx, const D3DVERTEXSHADER* vs, ULONG reg) {
    const DWORD fvf = vs->dwFVF;
    const ULONG ulPos = fvf & D3DFVF_POSITION_MASK;
    switch (reg) {
    case kPosition: return 3;
    case kBlend: return ulPos >= D3DFVF_XYZB1 ? (ulPos - D3DFVF_XYZB1) / 2 + 1 : 0;
    case kNormal: return (fvf & D3DFVF_NORMAL) ? 3 : 0;
    case kDiffuse: return (fvf & D3DFVF_DIFFUSE) ? 1 : 0;
    case kSpecular: return (fvf & D3DFVF_SPECULAR) ? 1 : 0;
    case kPosition2: return (ctx->ulTween & 1) ? (ctx->ulTween & 2) ? 4 : 3 : 0;
    case kNormal2: return (ctx->ulTween & 5) == 5 ? 3 : 0;
    default: break;
    }
    if (reg < kTex0 || reg > kTex0 + 2 || vs->aElem[reg].iStream < 0) return 0;
    // Set k, the k-th declared, takes its size from the FVF's bits of set k, as the vertex format reads it.
    ULONG k = 0;
    for (ULONG r = kTex0; r < reg; ++r) k += vs->aElem[r].iStream >= 0;
    return (fvf & D3DFVF_TEXCOORDSIZE(1, k)) ? 3 : 2;
}

const BYTE* pjD3DGatherDeclared(D3DCONTEXTDATA* ctx, const BYTE* pjUser, ULONG cjUser, ULONG* pcVertices) {
    const D3DVERTEXSHADER* vs = pD3DDeclaredShader(ctx);
    if (!vs || !(vs->dwFVF & D3DFVF_XYZ)) return nullptr;
    // The hardware vertex's parts in register order.
    struct Part {
        ULONG reg, cdw;
    } parts[D3D_VS_REGISTERS];
    ULONG cParts = 0;
    for (ULONG r = 0; r < D3D_VS_REGISTERS; ++r)
        if (const ULONG cdw = ulD3DDeclWords(ctx, vs, r)) parts[cParts++] = {r, cdw};
    // Each element's stream, and the vertices for which every element lies inside its buffer.
    const BYTE* apj[D3D_VS_REGISTERS] = {};
    ULONG acjStride[D3D_VS_REGISTERS] = {}, cVertices = 0x40000, cjOut = 0;
    for (ULONG k = 0; k < cParts; ++k) {
        const D3DVSELEMENT& e = vs->aElem[parts[k].reg];
        cjOut += 4 * parts[k].cdw;
        if (e.iStream < 0) continue;  // the position register left out reads as zero
        const auto& st = ctx->aStream[vs->aulStream[e.iStream]];
        const BYTE* pj = nullptr;
        ULONG cj = 0;
        if (st.bUserMemory) {
            pj = pjUser, cj = cjUser;
        } else if (const D3DSURFOBJ* o = st.hBuffer ? pD3DBuffer(ctx, st.hBuffer) : nullptr) {
            pj = reinterpret_cast<const BYTE*>(o->fpVidMem), cj = o->cjSize;
        }
        const ULONGLONG cjRead = 4 * ULONGLONG(e.ulOffset + e.ulSize);
        if (!pj || !st.cjStride || cj < cjRead) return nullptr;
        const ULONGLONG c = (cj - cjRead) / st.cjStride + 1;
        if (c < cVertices) cVertices = ULONG(c);
        apj[k] = pj + 4 * size_t(e.ulOffset), acjStride[k] = st.cjStride;
    }
    // The packets copy a whole hardware vertex from each: the last one's may reach past its FVF size.
    const ULONG cj = cVertices * cjOut + ctx->cjHwVertex;
    if (cj > ctx->cjGathered) {
        BYTE* p = static_cast<BYTE*>(pDdHslSharedMemCalloc(cj));
        if (!p) return nullptr;
        if (ctx->pjGathered) bDdHslSharedMemFree(ctx->pjGathered);
        ctx->pjGathered = p, ctx->cjGathered = cj;
    }
    BYTE* q = ctx->pjGathered;
    for (ULONG v = 0; v < cVertices; ++v)
        for (ULONG k = 0; k < cParts; ++k) {
            const ULONG cdwIn = apj[k] ? vs->aElem[parts[k].reg].ulSize : 0, cdw = parts[k].cdw;
            const ULONG cdwCopy = cdwIn < cdw ? cdwIn : cdw;
            if (cdwCopy) std::memcpy(q, apj[k] + size_t(v) * acjStride[k], 4 * cdwCopy);
            std::memset(q + 4 * cdwCopy, 0, 4 * (cdw - cdwCopy));
            q += 4 * cdw;
        }
    *pcVertices = cVertices;
    return ctx->pjGathered;
}

VOID vD3DFreeVertexShaders(D3DCONTEXTDATA* ctx) {
    for (ULONG i = 0; i < ctx->cVertexShaders; ++i) vFreeObject(&ctx->pVertexShaders[i]);
    if (ctx->pVertexShaders) bDdHslSharedMemFree(ctx->pVertexShaders);
    if (ctx->pfVsConst) bDdHslSharedMemFree(ctx->pfVsConst);
    if (ctx->pjGathered) bDdHslSharedMemFree(ctx->pjGathered);
    ctx->pVertexShaders = nullptr, ctx->pfVsConst = nullptr, ctx->pjGathered = nullptr;
    ctx->cVertexShaders = ctx->cjGathered = 0;
}
