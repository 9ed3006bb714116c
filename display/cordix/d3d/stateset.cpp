// State blocks: each block number keeps DrawPrimitives2 state commands in a buffer of its own.
// Recording appends the commands the runtime sends between begin and end, creation writes the
// context's current state as commands, capture refreshes the values of a buffer in place and
// execution walks it through the handlers DrawPrimitives2 uses. A buffer belongs to one number only
// and is freed once: by delete, which clears the record, or with the context.
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"

namespace {

// Buffer entries sit at byte offsets with no alignment promised, so values go in by memcpy rather
// than through a cast pointer. T must be trivially copyable.
template <typename T>
VOID write(BYTE* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

constexpr ULONG kHeader = sizeof(D3DHAL_DP2COMMAND);

// Render states of the created blocks, by type, and the texture-stage states.
constexpr BYTE kAllStates[] = {29,  7,   8,   9,   10,  14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  28,  33,  34,  35,
                               36,  37,  38,  40,  27,  47,  48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130,
                               131, 132, 133, 134, 135, 139, 141, 140, 136, 137, 143, 142, 148, 147, 145, 146, 151, 152, 153,
                               154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 166, 167, 168, 170, 171};
constexpr BYTE kPixelStates[] = {7,  8,  9,  10, 14, 15, 16, 19,  20,  23,  24,  25,  26,  33,  36,  37,  38,  40,  27,  47,
                                 52, 53, 54, 55, 56, 57, 58, 59, 60, 128, 129, 130, 131, 132, 133, 134, 135, 168, 171};
constexpr BYTE kVertexStates[] = {9,   29,  22,  28,  34,  35,  36,  37,  38,  48,  139, 141, 140,
                                  136, 137, 143, 142, 148, 147, 145, 146, 151, 152, 153, 154, 155,
                                  156, 157, 158, 159, 160, 161, 162, 163, 164, 166, 167, 170};
constexpr BYTE kStageStates[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
constexpr BYTE kVertexStageStates[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
// The entries are single bytes, so sizeof equals the number of states. That number becomes the
// command's entry count and sizes its buffer, so a state added to a list has to be matched here.
static_assert(sizeof kAllStates == 73 && sizeof kPixelStates == 39 && sizeof kVertexStates == 38 && sizeof kStageStates == 27);

// The context keeps the filters in the older enumeration; the runtime of a later interface reads
// them back in its own.
ULONG ulFilterToTexf(ULONG state, ULONG v) {
    // Values outside the accepted range become 0. The string literal serves as a table indexed by
    // v, and the 1 to 5 guard keeps the index inside it. Minification values pass unchanged, while
    // mip values drop by one, so 2 becomes 1.
    switch (state) {
    case D3DTSS_MAGFILTER: return v >= 1 && v <= 5 ? "\0\1\2\4\5\3"[v] : 0;
    case D3DTSS_MINFILTER: return v >= 1 && v <= 3 ? v : 0;
    default: return v >= 1 && v <= 3 ? v - 1 : 0;
    }
}

// A stage's value as the runtime gave it.
ULONG ulStageValue(const D3DCONTEXTDATA* ctx, ULONG s, ULONG state) {
    // Slot 0 of a stage's row holds its texture unit, not a state, so state n is found at index n
    // + 1.
    const ULONG v = ctx->aaulStage[s][1 + state];
    // The range test relies on the magnification, minification and mip filter states being
    // consecutive numbers. Creation and capture both read through here, so a block holds the same
    // form of value whichever of them wrote it.
    return ctx->ulInterface >= 4 && state >= D3DTSS_MAGFILTER && state <= D3DTSS_MIPFILTER ? ulFilterToTexf(state, v) : v;
}

// Appends to the block chosen by the last begin, so iRecordBlock must be valid when this is
// called. On failure the old buffer, its size and its contents are left as they were.
HRESULT hrD3DStateBlockAppend(D3DCONTEXTDATA* ctx, const void* pv, ULONG cj) {
    D3DSTATEBLOCK& b = ctx->pStateBlocks[ctx->iRecordBlock];
    // The sum is taken in 64 bits so that it cannot wrap. A capacity that no longer fits in 32
    // bits is treated as out of memory below.
    const ULONGLONG cjTotal = ULONGLONG(b.cjUsed) + cj;
    // Growing on equality too keeps the capacity strictly above the used size: a total of 255
    // gives 256 bytes, and a total of 256 gives 512. A block that has received anything therefore
    // has a nonzero capacity, which begin and capture use as the sign that it is recorded.
    if (cjTotal >= b.cjCapacity) {
        const ULONGLONG cjNew = (cjTotal + 256) & ~ULONGLONG(255);
        auto* pj = cjNew <= 0xFFFFFFFFu ? static_cast<BYTE*>(pDdHslSharedMemCalloc(ULONG(cjNew))) : nullptr;
        if (!pj) return E_OUTOFMEMORY;
        // The old contents are copied before their buffer is freed, and the record is changed only
        // after the new allocation has succeeded.
        if (b.cjUsed) std::memcpy(pj, b.pjBuffer, b.cjUsed);
        if (b.pjBuffer) bDdHslSharedMemFree(b.pjBuffer);
        b.pjBuffer = pj;
        b.cjCapacity = ULONG(cjNew);
    }
    std::memcpy(b.pjBuffer + b.cjUsed, pv, cj);
    b.cjUsed += cj;
    return D3D_OK;
}

// One command of count entries of cjEntry bytes (or cjBody bytes in all), built in a zeroed scratch
// block by fill(entries) and appended.
template <typename F>
HRESULT hrAppendCommand(D3DCONTEXTDATA* ctx, BYTE op, ULONG count, ULONG cjEntry, F fill, ULONG cjBody = 0) {
    // A nonzero cjBody replaces the product, for commands whose entries differ in size, such as a
    // light's switch followed by its data.
    const ULONG cj = kHeader + (cjBody ? cjBody : count * cjEntry);
    auto* pj = static_cast<BYTE*>(pDdHslSharedMemCalloc(cj));
    if (!pj) return E_OUTOFMEMORY;
    // The count is stored in 16 bits. The largest one written here is 8 stages of 27 states, 216
    // entries.
    write(pj, D3DHAL_DP2COMMAND{op, 0, {WORD(count)}});
    fill(pj + kHeader);
    // The append copies the bytes, so the scratch block is freed whether or not it succeeded.
    const HRESULT hr = hrD3DStateBlockAppend(ctx, pj, cj);
    bDdHslSharedMemFree(pj);
    return hr;
}

template <size_t N>
HRESULT hrAppendRenderStates(D3DCONTEXTDATA* ctx, const BYTE (&list)[N]) {
    // Each entry is 8 bytes, a state number and its current value, written in the order of the
    // list.
    return hrAppendCommand(ctx, D3DDP2OP_RENDERSTATE, N, 8, [&](BYTE* e) {
        for (size_t i = 0; i < N; ++i) write(e + 8 * i, D3DHAL_DP2RENDERSTATE{list[i], {.dwState = ctx->aulRS[list[i]]}});
    });
}

template <size_t N>
HRESULT hrAppendStageStates(D3DCONTEXTDATA* ctx, const BYTE (&list)[N]) {
    // Entries are grouped by stage: with 27 states, the fourth state of stage 2 is entry 2 * 27 +
    // 3 = 57, at byte 456 of the body.
    return hrAppendCommand(ctx, D3DDP2OP_TEXTURESTAGESTATE, 8 * N, 8, [&](BYTE* e) {
        for (ULONG s = 0; s < 8; ++s)
            for (size_t i = 0; i < N; ++i)
                write(e + 8 * (s * N + i), D3DHAL_DP2TEXTURESTAGESTATE{WORD(s), list[i], ulStageValue(ctx, s, list[i])});
    });
}

// A packed constant's register: red, green, blue and alpha, each byte / 255.
VOID vUnpackConstant(ULONG ul, BYTE* pj) {
    // Alpha is in the top byte of the packed value but comes last in the register: 0x80FF0000
    // gives 1.0, 0, 0 and about 0.502.
    const float f[4] = {float(((ul >> 16) & 0xFF) * (1.0 / 255)), float(((ul >> 8) & 0xFF) * (1.0 / 255)), float((ul & 0xFF) * (1.0 / 255)),
                        float((ul >> 24) * (1.0 / 255))};
    std::memcpy(pj, f, sizeof f);
}

// The current pixel shader, then all eight of its constants.
HRESULT hrAppendPixelShader(D3DCONTEXTDATA* ctx) {
    const HRESULT hr = hrAppendCommand(ctx, D3DDP2OP_SETPIXELSHADER, 1, 4, [&](BYTE* e) { write(e, ctx->dwPixelShader); });
    if (hr) return hr;
    // This is one entry, not eight: a header naming first register 0 and count 8, followed by
    // eight registers of four floats, 128 bytes.
    return hrAppendCommand(ctx, D3DDP2OP_SETPIXELSHADERCONST, 1, sizeof(D3DHAL_DP2SETPIXELSHADERCONST) + 16 * 8, [&](BYTE* e) {
        write(e, D3DHAL_DP2SETPIXELSHADERCONST{0, 8});
        for (ULONG i = 0; i < 8; ++i) vUnpackConstant(ctx->aulPsConst[i], e + sizeof(D3DHAL_DP2SETPIXELSHADERCONST) + 16 * i);
    });
}

HRESULT hrAppendVertexShader(D3DCONTEXTDATA* ctx) {
    return hrAppendCommand(ctx, D3DDP2OP_SETVERTEXSHADER, 1, 4, [&](BYTE* e) { write(e, ctx->dwVertexShader); });
}

// World, blend, view, projection and texture matrices as the application gave them.
HRESULT hrAppendTransforms(D3DCONTEXTDATA* ctx) {
    // The command's count and the loop both use 14, so they have to change along with this list.
    // Each entry carries its type, which lets capture look up the same matrix later.
    static constexpr DWORD kTypes[14] = {1, 4, 5, 6, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23};
    return hrAppendCommand(ctx, D3DDP2OP_SETTRANSFORM, 14, sizeof(D3DHAL_DP2SETTRANSFORM), [&](BYTE* e) {
        for (ULONG i = 0; i < 14; ++i) {
            D3DHAL_DP2SETTRANSFORM t{kTypes[i], {}};
            vD3DStoredTransform(ctx, kTypes[i], &t.matrix);
            write(e + sizeof t * i, t);
        }
    });
}

HRESULT hrAppendClipPlanes(D3DCONTEXTDATA* ctx) {
    // All six planes are written, each with its index, without asking whether it is enabled.
    return hrAppendCommand(ctx, D3DDP2OP_SETCLIPPLANE, 6, sizeof(D3DHAL_DP2SETCLIPPLANE), [&](BYTE* e) {
        for (ULONG k = 0; k < 6; ++k) {
            D3DHAL_DP2SETCLIPPLANE c{k, {}};
            __builtin_memcpy(c.plane, ctx->tcl.aafPlane[k], sizeof c.plane);
            write(e + sizeof c * k, c);
        }
    });
}

HRESULT hrAppendMaterial(D3DCONTEXTDATA* ctx) {
    return hrAppendCommand(ctx, D3DDP2OP_SETMATERIAL, 1, sizeof(D3DMATERIAL7), [&](BYTE* e) { write(e, ctx->tcl.material); });
}

// Per light of the table: on or off, then its record.
HRESULT hrAppendLights(D3DCONTEXTDATA* ctx) {
    HRESULT hr = D3D_OK;
    // The loop runs over the capacity of the table, so disabled lights are written as well, one
    // command each. It stops at the first append that fails.
    for (ULONG i = 0; i < ctx->tcl.cLightCapacity && !hr; ++i) {
        const D3DTCLLIGHT& l = ctx->tcl.pLights[i];
        // The two entries differ in size: 8 bytes for the switch, then 8 bytes plus the light's
        // 104. The body size, 120 bytes, is therefore passed explicitly and the entry size is left
        // at 0.
        hr = hrAppendCommand(ctx, D3DDP2OP_SETLIGHT, 2, 0, [&](BYTE* e) {
            write(e, D3DHAL_DP2SETLIGHT{i, l.bEnabled ? DWORD(D3DHAL_SETLIGHT_ENABLE) : DWORD(D3DHAL_SETLIGHT_DISABLE)});
            write(e + 8, D3DHAL_DP2SETLIGHT{i, D3DHAL_SETLIGHT_DATA});
            write(e + 16, l.light);
        }, 16 + sizeof(D3DLIGHT7));
    }
    return hr;
}

// The commands of a created block, by type; transforms, clip planes, material and lights only with the
// transform path.
HRESULT hrAppendState(D3DCONTEXTDATA* ctx, ULONG type) {
    HRESULT hr = D3D_OK;
    // Runs a step only while the earlier ones have succeeded, so the first error is the one
    // returned. Commands appended before it stay in the block.
    auto then = [&](auto f) {
        if (!hr) hr = f();
    };
    switch (type) {
    case D3DSBT_ALL:
        then([&] { return hrAppendRenderStates(ctx, kAllStates); });
        then([&] { return hrAppendStageStates(ctx, kStageStates); });
        then([&] { return hrAppendCommand(ctx, D3DDP2OP_VIEWPORTINFO, 1, 16, [&](BYTE* e) { write(e, ctx->viewport); }); });
        then([&] {
            return hrAppendCommand(ctx, D3DDP2OP_ZRANGE, 1, 8, [&](BYTE* e) { write(e, D3DHAL_DP2ZRANGE{ctx->fZMin, ctx->fZMax}); });
        });
        if (ctx->tcl.bBuilt) {
            then([&] { return hrAppendTransforms(ctx); });
            then([&] { return hrAppendClipPlanes(ctx); });
            then([&] { return hrAppendMaterial(ctx); });
            then([&] { return hrAppendLights(ctx); });
        }
        then([&] { return hrAppendPixelShader(ctx); });
        then([&] { return hrAppendVertexShader(ctx); });
        return hr;
    case D3DSBT_PIXELSTATE:
        then([&] { return hrAppendRenderStates(ctx, kPixelStates); });
        then([&] { return hrAppendStageStates(ctx, kStageStates); });
        then([&] { return hrAppendPixelShader(ctx); });
        return hr;
    case D3DSBT_VERTEXSTATE:
        then([&] { return hrAppendRenderStates(ctx, kVertexStates); });
        // A vertex block takes just these two states from each of the eight stages, 16 entries,
        // where the other types take all 27.
        then([&] { return hrAppendStageStates(ctx, kVertexStageStates); });
        if (ctx->tcl.bBuilt) then([&] { return hrAppendLights(ctx); });
        then([&] { return hrAppendVertexShader(ctx); });
        return hr;
    // Nothing has been appended at this point, so the block still has no capacity and its number
    // can be begun again.
    default: return D3DERR_INVALIDCALL;
    }
}

// Opens a block for recording and grows the table when the number lies past its end. Growth moves
// the table, so references to its records must not be held across this call.
HRESULT hrD3DStateSetBegin(D3DCONTEXTDATA* ctx, ULONG block) {
    if (block >= D3D_MAX_STATE_BLOCKS) return E_OUTOFMEMORY;
    if (block >= ctx->cStateBlocks) {
        // The table grows in steps of 16 records: block 20 gives (20 / 16 + 1) * 16 = 32.
        const ULONG c = (block / 16 + 1) * 16;
        // The zeroed allocation matters: a new record must start with no buffer, no capacity and
        // the recording flag off.
        auto* p = static_cast<D3DSTATEBLOCK*>(pDdHslSharedMemCalloc(c * sizeof(D3DSTATEBLOCK)));
        if (!p) return E_OUTOFMEMORY;
        if (ctx->cStateBlocks) std::memcpy(p, ctx->pStateBlocks, ctx->cStateBlocks * sizeof(D3DSTATEBLOCK));
        if (ctx->pStateBlocks) bDdHslSharedMemFree(ctx->pStateBlocks);
        ctx->pStateBlocks = p;
        ctx->cStateBlocks = c;
    }
    D3DSTATEBLOCK& b = ctx->pStateBlocks[block];
    // A recorded block is deleted before its number is recorded again: its buffer is never shared.
    if (b.cjCapacity) return E_INVALIDARG;
    // This flag makes delete and execute refuse the block until end clears it.
    b.bRecording = 1;
    ctx->iRecordBlock = block;
    // From here bD3DRecordCommand stores the commands it recognises instead of leaving them to be
    // carried out.
    ctx->bRecordStates = TRUE;
    return D3D_OK;
}

// Clears both the block's own flag and the context's, after which commands take effect again. A
// block that received no command still has no buffer, and execute rejects it.
HRESULT hrD3DStateSetEnd(D3DCONTEXTDATA* ctx, ULONG block) {
    if (block >= ctx->cStateBlocks) return D3DERR_INVALIDCALL;
    ctx->pStateBlocks[block].bRecording = 0;
    ctx->bRecordStates = FALSE;
    return D3D_OK;
}

// A block that is still being recorded cannot be deleted, since appends would still be directed at
// its record.
HRESULT hrD3DStateSetDelete(D3DCONTEXTDATA* ctx, ULONG block) {
    if (block >= ctx->cStateBlocks || ctx->pStateBlocks[block].bRecording) return D3DERR_INVALIDCALL;
    D3DSTATEBLOCK& b = ctx->pStateBlocks[block];
    if (b.pjBuffer) bDdHslSharedMemFree(b.pjBuffer);
    // Clearing the record drops the freed pointer, so vD3DFreeStateBlocks does not free it again,
    // and zeroes the capacity, so begin accepts the number once more.
    b = {};
    return D3D_OK;
}

// These are the operations that recording can store. Drawing and state-set commands are absent, so
// a block cannot draw, or delete or execute another block while it is being walked. An operation
// added to bD3DRecordCommand is needed here too, or execution fails on it.
BOOL bExecutable(BYTE op) {
    switch (op) {
    case D3DDP2OP_RENDERSTATE: case D3DDP2OP_TEXTURESTAGESTATE: case D3DDP2OP_VIEWPORTINFO: case D3DDP2OP_WINFO:
    case D3DDP2OP_ZRANGE: case D3DDP2OP_SETVERTEXSHADER: case D3DDP2OP_SETSTREAMSOURCE: case D3DDP2OP_SETINDICES:
    case D3DDP2OP_SETTRANSFORM: case D3DDP2OP_SETMATERIAL: case D3DDP2OP_CREATELIGHT: case D3DDP2OP_SETLIGHT:
    case D3DDP2OP_SETCLIPPLANE: case D3DDP2OP_SETPIXELSHADER: case D3DDP2OP_SETPIXELSHADERCONST:
        return TRUE;
    default: return FALSE;
    }
}

HRESULT hrD3DStateSetExecute(D3DCONTEXTDATA* ctx, ULONG block, LPDWORD lpdwRStates) {
    if (block >= ctx->cStateBlocks || ctx->pStateBlocks[block].bRecording) return D3DERR_INVALIDCALL;
    const D3DSTATEBLOCK& b = ctx->pStateBlocks[block];
    if (!b.pjBuffer) return E_INVALIDARG;
    // The handlers change state only: no block grows or goes while this one is walked.
    const BYTE* pEnd = b.pjBuffer + b.cjUsed;
    // The stream handler expects a description of user vertices. No operation allowed above draws,
    // so an empty one is passed.
    static const D3DUSERVERTICES kNoVertices{nullptr, 0, 0};
    for (const BYTE* p = b.pjBuffer; p < pEnd;) {
        // The remaining size is tested first, so the operation byte is read only when a whole
        // header is left.
        if (size_t(pEnd - p) < kHeader || !bExecutable(p[0])) return E_INVALIDARG;
        const BYTE* pNext = nullptr;
        HRESULT hr = D3D_OK;
        // The state handler is tried first, and the stream handler only when it declines the
        // command. Whichever accepts it reports where the next command starts, so this walk needs
        // no entry sizes of its own.
        if (!bD3DStateCommand(ctx, p, pEnd, lpdwRStates, &pNext, &hr)) bD3DStreamCommand(ctx, p, pEnd, kNoVertices, &pNext, &hr);
        // An error ends the walk, but the commands already carried out are not undone.
        if (hr) return hr;
        p = pNext;
    }
    return D3D_OK;
}

// Each entry of a command of n entries of cj bytes given the value f(entry).
template <typename T, typename F>
VOID vRefresh(BYTE* r, size_t n, F f) {
    // Rewrites the entries where they stand and does not move the caller's pointer. sizeof(T) has
    // to equal the cjEntry set beside the call, because that is what steps over the command
    // afterwards.
    for (size_t i = 0; i < n; ++i) write(r + sizeof(T) * i, f(tD3DRead<T>(r + sizeof(T) * i)));
}

// Only values change: which states, stages, registers or lights a block covers stays as it was
// recorded. Sizes stay the same too, so no buffer is reallocated here.
HRESULT hrD3DStateSetCapture(D3DCONTEXTDATA* ctx, ULONG block) {
    if (block >= ctx->cStateBlocks) return D3DERR_INVALIDCALL;
    D3DSTATEBLOCK& b = ctx->pStateBlocks[block];
    if (!b.cjCapacity) return E_INVALIDARG;
    BYTE* const pEnd = b.pjBuffer + b.cjUsed;
    // Append stores whole commands, so p lands on pEnd after the last one and the loop ends there.
    for (BYTE* p = b.pjBuffer; size_t(pEnd - p) >= kHeader;) {
        const auto h = tD3DRead<D3DHAL_DP2COMMAND>(p);
        const size_t n = h.wStateCount;
        BYTE* r = p + kHeader;
        // Stays 0 for the two commands with entries of varying size. Their loops move r
        // themselves, and the step at the bottom then adds nothing.
        size_t cjEntry = 0;
        switch (h.bCommand) {
        case D3DDP2OP_RENDERSTATE:
            cjEntry = 8;
            vRefresh<D3DHAL_DP2RENDERSTATE>(r, n, [&](D3DHAL_DP2RENDERSTATE e) {
                // The number comes from the recorded data, so it is checked before it indexes the
                // context's array. An entry out of range keeps its recorded value.
                if (e.RenderState < D3D_RENDER_STATE_COUNT) e.dwState = ctx->aulRS[e.RenderState];
                return e;
            });
            break;
        case D3DDP2OP_TEXTURESTAGESTATE:
            cjEntry = 8;
            vRefresh<D3DHAL_DP2TEXTURESTAGESTATE>(r, n, [&](D3DHAL_DP2TEXTURESTAGESTATE e) {
                // Both indexes are bounded here because ulStageValue does not check them. The
                // filters are converted just as they are at creation.
                if (e.wStage < 8 && e.TSState <= D3DTSS_RESULTARG) e.dwValue = ulStageValue(ctx, e.wStage, e.TSState);
                return e;
            });
            break;
        case D3DDP2OP_VIEWPORTINFO:
            cjEntry = 16;
            vRefresh<D3DHAL_DP2VIEWPORTINFO>(r, n, [&](const D3DHAL_DP2VIEWPORTINFO&) { return ctx->viewport; });
            break;
        case D3DDP2OP_WINFO:
            cjEntry = 8;
            vRefresh<D3DHAL_DP2WINFO>(r, n, [&](const D3DHAL_DP2WINFO&) { return D3DHAL_DP2WINFO{ctx->fWNear, ctx->fWFar}; });
            break;
        case D3DDP2OP_ZRANGE:
            cjEntry = 8;
            vRefresh<D3DHAL_DP2ZRANGE>(r, n, [&](const D3DHAL_DP2ZRANGE&) { return D3DHAL_DP2ZRANGE{ctx->fZMin, ctx->fZMax}; });
            break;
        case D3DDP2OP_SETVERTEXSHADER:
        case D3DDP2OP_SETPIXELSHADER:
            cjEntry = 4;
            // Both shader commands hold a single handle, and the operation decides which of the
            // two is stored.
            vRefresh<DWORD>(r, n, [&](DWORD) { return h.bCommand == D3DDP2OP_SETPIXELSHADER ? ctx->dwPixelShader : ctx->dwVertexShader; });
            break;
        case D3DDP2OP_SETPIXELSHADERCONST:
            // Entries of their own sizes: the recording checked that they fit.
            for (size_t i = 0; i < n; ++i) {
                const auto e = tD3DRead<D3DHAL_DP2SETPIXELSHADERCONST>(r);
                r += sizeof e;
                // Registers past the eighth are stepped over but not refreshed: an entry starting
                // at register 6 with count 4 updates 6 and 7 and leaves the other two as recorded.
                // Comparing k with 8 - dwRegister avoids a sum that could wrap.
                for (DWORD k = 0; k < e.dwCount; ++k)
                    if (e.dwRegister < 8 && k < 8 - e.dwRegister) vUnpackConstant(ctx->aulPsConst[e.dwRegister + k], r + 16 * k);
                r += 16 * size_t(e.dwCount);
            }
            break;
        case D3DDP2OP_SETSTREAMSOURCE:
            cjEntry = 12;
            // The context supplies one stream source here, so every entry of the command receives
            // that same one.
            vRefresh<D3DHAL_DP2SETSTREAMSOURCE>(r, n, [&](const D3DHAL_DP2SETSTREAMSOURCE&) { return ctx->lastStreamSource; });
            break;
        case D3DDP2OP_SETINDICES:
            cjEntry = 8;
            vRefresh<D3DHAL_DP2SETINDICES>(r, n, [&](const D3DHAL_DP2SETINDICES&) { return D3DHAL_DP2SETINDICES{ctx->hIndices, ctx->cjIndex}; });
            break;
        case D3DDP2OP_SETTRANSFORM:
            cjEntry = sizeof(D3DHAL_DP2SETTRANSFORM);
            vRefresh<D3DHAL_DP2SETTRANSFORM>(r, n, [&](D3DHAL_DP2SETTRANSFORM e) {
                vD3DStoredTransform(ctx, e.xfrmType, &e.matrix);
                return e;
            });
            break;
        case D3DDP2OP_SETMATERIAL:
            cjEntry = sizeof(D3DMATERIAL7);
            vRefresh<D3DMATERIAL7>(r, n, [&](const D3DMATERIAL7&) { return ctx->tcl.material; });
            break;
        // This command carries no value to refresh, so only its size is needed to step over it.
        case D3DDP2OP_CREATELIGHT: cjEntry = 4; break;
        case D3DDP2OP_SETCLIPPLANE:
            cjEntry = sizeof(D3DHAL_DP2SETCLIPPLANE);
            vRefresh<D3DHAL_DP2SETCLIPPLANE>(r, n, [&](D3DHAL_DP2SETCLIPPLANE e) {
                if (e.dwIndex < 6) __builtin_memcpy(e.plane, ctx->tcl.aafPlane[e.dwIndex], sizeof e.plane);
                return e;
            });
            break;
        case D3DDP2OP_SETLIGHT:
            // Entries of two sizes: the recording checked that they fit.
            for (size_t i = 0; i < n; ++i) {
                auto e = tD3DRead<D3DHAL_DP2SETLIGHT>(r);
                // A light beyond the present table has nothing to copy from. Its entries keep
                // their recorded contents but must still be stepped over.
                const D3DTCLLIGHT* l = e.dwIndex < ctx->tcl.cLightCapacity ? &ctx->tcl.pLights[e.dwIndex] : nullptr;
                // A data entry is its 8-byte head followed by the light. r moves past the light
                // here and past the head at the end of the loop, 112 bytes in all.
                if (e.dwDataType == D3DHAL_SETLIGHT_DATA) {
                    if (l) write(r + sizeof e, l->light);
                    r += sizeof(D3DLIGHT7);
                } else if (l) {
                    // The recorded switch is replaced by the light's present state, so an entry
                    // recorded as enable can become disable.
                    e.dwDataType = l->bEnabled ? D3DHAL_SETLIGHT_ENABLE : D3DHAL_SETLIGHT_DISABLE;
                    write(r, e);
                }
                r += sizeof e;
            }
            break;
        default: break;
        }
        // For entries of a fixed size r still points at the first one, so this skips them all.
        p = r + cjEntry * n;
    }
    return D3D_OK;
}

HRESULT hrD3DStateSetCreate(D3DCONTEXTDATA* ctx, ULONG block, ULONG type) {
    // Without the PureDevice setting nothing is written, and the call still reports success.
    if (!ctx->pDevice->s.PureDevice) return D3D_OK;
    if (HRESULT hr = hrD3DStateSetBegin(ctx, block)) return hr;
    const HRESULT hr = hrAppendState(ctx, type);
    // Runs even when the append failed. Otherwise the context would stay in recording mode, and
    // later commands would be stored instead of taking effect.
    hrD3DStateSetEnd(ctx, block);
    return hr;
}

}  // namespace

HRESULT hrD3DStateSet(D3DCONTEXTDATA* ctx, const D3DHAL_DP2STATESET& e, LPDWORD lpdwRStates) {
    // dwParam is the block number for every operation. Only creation reads sbType, and only
    // execution needs the runtime's render-state array.
    switch (e.dwOperation) {
    case D3DHAL_STATESETBEGIN: return hrD3DStateSetBegin(ctx, e.dwParam);
    case D3DHAL_STATESETEND: return hrD3DStateSetEnd(ctx, e.dwParam);
    case D3DHAL_STATESETDELETE: return hrD3DStateSetDelete(ctx, e.dwParam);
    case D3DHAL_STATESETEXECUTE: return hrD3DStateSetExecute(ctx, e.dwParam, lpdwRStates);
    case D3DHAL_STATESETCAPTURE: return hrD3DStateSetCapture(ctx, e.dwParam);
    case D3DHAL_STATESETCREATE: return hrD3DStateSetCreate(ctx, e.dwParam, e.sbType);
    default: return E_INVALIDARG;
    }
}

// FALSE means the command was not taken and the caller should handle it as usual. TRUE means it
// was consumed, with the outcome in *phr; *ppNext is set only when that outcome is success.
BOOL bD3DRecordCommand(D3DCONTEXTDATA* ctx, const BYTE* p, const BYTE* pEnd, const BYTE** ppNext, HRESULT* phr) {
    if (!ctx->bRecordStates) return FALSE;
    const auto h = tD3DRead<D3DHAL_DP2COMMAND>(p);
    const size_t n = h.wStateCount;
    size_t cjEntry = 8;
    BOOL bLastOnly = FALSE;
    switch (h.bCommand) {
    case D3DDP2OP_RENDERSTATE: case D3DDP2OP_TEXTURESTAGESTATE: case D3DDP2OP_SETINDICES: break;
    case D3DDP2OP_SETVERTEXSHADER: case D3DDP2OP_SETPIXELSHADER: cjEntry = 4; break;
    case D3DDP2OP_SETSTREAMSOURCE: cjEntry = 12; break;
    case D3DDP2OP_SETPIXELSHADERCONST: {
        // Entries of a register, a count and count registers: kept whole once every one fits.
        const BYTE* r = p + kHeader;
        for (size_t i = 0; i < n; ++i) {
            if (size_t(pEnd - r) < sizeof(D3DHAL_DP2SETPIXELSHADERCONST)) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
            // The product is taken in 64 bits: a count of 0x10000000 would wrap to 0 in 32 bits
            // and pass the size test below.
            const ULONGLONG cj = 16 * ULONGLONG(tD3DRead<D3DHAL_DP2SETPIXELSHADERCONST>(r).dwCount);
            r += sizeof(D3DHAL_DP2SETPIXELSHADERCONST);
            if (cj > ULONGLONG(pEnd - r)) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
            r += size_t(cj);
        }
        *phr = hrD3DStateBlockAppend(ctx, p, ULONG(r - p));
        if (!*phr) *ppNext = r;
        return TRUE;
    }
    case D3DDP2OP_VIEWPORTINFO: cjEntry = 16, bLastOnly = TRUE; break;
    case D3DDP2OP_WINFO: case D3DDP2OP_ZRANGE: bLastOnly = TRUE; break;
    case D3DDP2OP_SETTRANSFORM: case D3DDP2OP_SETMATERIAL: case D3DDP2OP_CREATELIGHT: case D3DDP2OP_SETLIGHT:
    case D3DDP2OP_SETCLIPPLANE:
        // Without the transform path these commands are not recorded, even between begin and end.
        // Creation leaves them out under the same condition.
        if (!ctx->tcl.bBuilt) return FALSE;
        // A clip plane is an index and four floats, 20 bytes. A transform is a type and sixteen
        // floats, and a material seventeen floats, both 68. Lights also receive 68 here, but their
        // own branch below works out their sizes and returns first.
        cjEntry = h.bCommand == D3DDP2OP_CREATELIGHT ? 4 : h.bCommand == D3DDP2OP_SETCLIPPLANE ? 20 : 68;
        bLastOnly = h.bCommand == D3DDP2OP_SETMATERIAL;
        break;
    default: return FALSE;
    }
    if (h.bCommand == D3DDP2OP_SETLIGHT) {
        // Entries of 8 bytes, or 112 with a light's data: kept whole once every one fits.
        const BYTE* r = p + kHeader;
        for (size_t i = 0; i < n; ++i) {
            if (size_t(pEnd - r) < sizeof(D3DHAL_DP2SETLIGHT)) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
            const size_t cj = sizeof(D3DHAL_DP2SETLIGHT) +
                              (tD3DRead<D3DHAL_DP2SETLIGHT>(r).dwDataType == D3DHAL_SETLIGHT_DATA ? sizeof(D3DLIGHT7) : 0);
            if (size_t(pEnd - r) < cj) return *phr = D3DERR_COMMAND_UNPARSED, TRUE;
            r += cj;
        }
        *phr = hrD3DStateBlockAppend(ctx, p, ULONG(r - p));
        if (!*phr) *ppNext = r;
        return TRUE;
    }
    // Returns the first entry, or null when the entries do not fit before pEnd, in which case the
    // command is reported as unparsed and nothing is stored.
    const BYTE* r = pD3DCommandRecords(p, pEnd, cjEntry * n);
    *phr = D3DERR_COMMAND_UNPARSED;
    if (!r) return TRUE;
    if (!bLastOnly) {
        *phr = hrD3DStateBlockAppend(ctx, p, ULONG(kHeader + cjEntry * n));
    } else if (n) {
        // Only the last entry takes effect: that one is kept, as a command of one entry.
        BYTE a[kHeader + sizeof(D3DMATERIAL7)];
        // The count is rewritten to 1 to match the single entry kept. The local buffer is sized
        // for a material, the largest of the commands stored this way.
        write(a, D3DHAL_DP2COMMAND{h.bCommand, 0, {1}});
        // With three viewports of 16 bytes, the copy starts at byte 32 of the entries.
        std::memcpy(a + kHeader, r + cjEntry * (n - 1), cjEntry);
        *phr = hrD3DStateBlockAppend(ctx, a, ULONG(kHeader + cjEntry));
    } else {
        *phr = D3D_OK;
    }
    // The step covers all n entries of the incoming command, even when only the last was stored.
    if (!*phr) *ppNext = r + cjEntry * n;
    return TRUE;
}

VOID vD3DFreeStateBlocks(D3DCONTEXTDATA* ctx) {
    // The buffers are freed before the table that points to them. The fields are then reset, so a
    // second call finds nothing to free and a later begin starts a new table.
    for (ULONG i = 0; i < ctx->cStateBlocks; ++i)
        if (ctx->pStateBlocks[i].pjBuffer) bDdHslSharedMemFree(ctx->pStateBlocks[i].pjBuffer);
    if (ctx->pStateBlocks) bDdHslSharedMemFree(ctx->pStateBlocks);
    ctx->pStateBlocks = nullptr;
    ctx->cStateBlocks = 0;
    ctx->bRecordStates = FALSE;
}
