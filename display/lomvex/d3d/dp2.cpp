// DrawPrimitives2: the context and buffers looked up and checked, then the command stream, every
// command's data checked against the end of the buffer before it is read.
#include <cstring>
#include <algorithm>
#include <bit>

#include "lomvex/d3d/d3d.h"

// Executes one draw call's command stream against a context. Either entry point switches the FPU
// mode, checks the context handle and hands over to vDrawPrimitives2, which finds the command and
// vertex memory, sets the vertex format, refreshes stale register and target state, and builds a
// LOOP. vCommandLoop then sizes each command with ulCommandBytes and passes it to LOOP::command,
// which draws it or changes the context; a command of unknown size goes to the runtime's parser
// through this pointer. The vertex format must be set before the loop, because the vertex count
// and the size of immediate vertices both depend on its stride.
PFND3DPARSEUNKNOWNCOMMAND gpfnParseUnknownCommand;

namespace {
constexpr ULONG kHead = sizeof(D3DHAL_DP2COMMAND);

// Conversions truncate toward zero in 64-bit precision for the whole call.
class FpuMode {
public:
    FpuMode() {
        asm volatile("fnstcw %0" : "=m"(saved_));
        // 0xE00 sets both rounding-control bits (truncate) and the upper precision bit; the other
        // bits stay as the caller had them, so 0x027F becomes 0x0E7F.
        USHORT mode = saved_ | 0xE00;
        asm volatile("fldcw %0" : : "m"(mode));
    }
    // Restoring in the destructor covers every early return of the entry points, so the caller
    // gets its own rounding mode back.
    ~FpuMode() { asm volatile("fldcw %0" : : "m"(saved_)); }
    FpuMode(const FpuMode&) = delete;
    FpuMode& operator=(const FpuMode&) = delete;

private:
    USHORT saved_ = 0;
};

// Copies the value out because stream data need not be aligned: a 6-byte command leaves the next
// one on a 2-byte boundary.
template <typename T>
T tRead(const BYTE* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// An op listed here must also have a size in ulCommandBytes, or the loop would send it to the
// runtime's parser instead of drawing it.
BOOL bPrimitive(BYTE op) {
    return (op >= D3DDP2OP_POINTS && op <= D3DDP2OP_INDEXEDTRIANGLELIST) ||
           (op >= D3DDP2OP_LINELIST && op <= D3DDP2OP_LINELIST_IMM) || op == D3DDP2OP_INDEXEDTRIANGLE2 ||
           op == D3DDP2OP_INDEXEDLINELIST2;
}

// Bytes of a command with its data, for the commands of fixed layout (0: not one of them).
ULONG_PTR ulCommandBytes(const BYTE* cmd, ULONG_PTR room, ULONG stride) {
    const ULONG_PTR n = tRead<D3DHAL_DP2COMMAND>(cmd).wPrimitiveCount;
    switch (cmd[0]) {
    case D3DDP2OP_POINTS: case D3DDP2OP_INDEXEDLINELIST: return 4 + 4 * n;
    case D3DDP2OP_INDEXEDTRIANGLELIST: case D3DDP2OP_RENDERSTATE: case D3DDP2OP_TEXTURESTAGESTATE:
    case D3DDP2OP_SETRENDERTARGET: return 4 + 8 * n;
    case D3DDP2OP_LINELIST: case D3DDP2OP_LINESTRIP: case D3DDP2OP_TRIANGLELIST: case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_TRIANGLEFAN: return 6;
    // Four header bytes, a 2-byte start vertex and n + 1 indices make 8 + 2n; the strips and fans
    // below have n + 2 indices, hence 10 + 2n.
    case D3DDP2OP_INDEXEDLINESTRIP: return 8 + 2 * n;
    case D3DDP2OP_INDEXEDTRIANGLESTRIP: case D3DDP2OP_INDEXEDTRIANGLEFAN: return 10 + 2 * n;
    case D3DDP2OP_TRIANGLEFAN_IMM: case D3DDP2OP_LINELIST_IMM: {
        // Immediate vertices start at the next 4-byte boundary of the address, not of the offset
        // within the command, and the end is rounded likewise. A LINELIST_IMM at 0x1002 with n = 1
        // and stride 32 has its vertices at 0x1008 to 0x1048, so it takes 70 bytes. The fan has
        // four more fixed bytes before its vertices.
        const ULONG_PTR fixed = reinterpret_cast<ULONG_PTR>(cmd) + (cmd[0] == D3DDP2OP_TRIANGLEFAN_IMM ? 8 : 4);
        const ULONG_PTR vertices = cmd[0] == D3DDP2OP_TRIANGLEFAN_IMM ? n + 2 : 2 * n;
        return ((((fixed + 3) & ~ULONG_PTR(3)) + vertices * stride + 3) & ~ULONG_PTR(3)) - reinterpret_cast<ULONG_PTR>(cmd);
    }
    case D3DDP2OP_INDEXEDTRIANGLE2: return 6 + 6 * n;
    case D3DDP2OP_INDEXEDLINELIST2: return 6 + 4 * n;
    case D3DDP2OP_VIEWPORTINFO: return 20;
    case D3DDP2OP_WINFO: return 12;
    case D3DDP2OP_SETPALETTE: case D3DDP2OP_STATESET: return 4 + 12 * n;
    // The entry count lies at bytes 10 and 11. With less room than that it cannot be read, and the
    // answer 12 exceeds the room, so command() refuses it.
    case D3DDP2OP_UPDATEPALETTE: return room < 12 ? 12 : 12 + 4 * ULONG_PTR(tRead<USHORT>(cmd + 10));
    case D3DDP2OP_TEXBLT: return 4 + 36 * n;
    case D3DDP2OP_CLEAR: return 20 + 16 * n;
    }
    return 0;
}

struct LOOP {
    LPD3DNTHAL_DRAWPRIMITIVES2DATA pData;
    DP2RUN run;

    VOID fail(HRESULT hr, const BYTE* cmd) {
        pData->ddrval = hr;
        // The offset counts from the start of the command surface, not from dwCommandOffset.
        pData->dwErrorOffset = static_cast<DWORD>(cmd - run.pjCmdBase);
    }
    // Runs one command of `bytes` (its data checked to lie before the end); FALSE stops the loop.
    BOOL command(const BYTE* cmd, ULONG_PTR bytes, const BYTE** ppNext);
    VOID render_states(const BYTE* p, ULONG n);
    VOID stage_states(const BYTE* p, ULONG n);
    VOID viewport(const BYTE* p);
};

VOID LOOP::render_states(const BYTE* p, ULONG n) {
    D3DCONTEXT* ctx = run.ctx;
    for (ULONG i = 0; i < n; ++i, p += 8) {
        const DWORD state = tRead<DWORD>(p), value = tRead<DWORD>(p + 4);
        // While a set is being recorded, the context and its flags must stay untouched.
        if (ctx->pRecording) {
            bRecordRenderState(ctx, state, value);
            continue;
        }
        // Only the saved copy is limited to the array's size; a higher state still reaches
        // bD3dSetRenderState.
        if (state < D3D_RENDER_STATES) ctx->adwRenderState[state] = value;
        if (state == D3DRS_TEXTUREHANDLE && value) ctx->ulD3dStateFlags &= ~D3DSF_TEXTURED;
        bD3dSetRenderState(state, value, ctx);
    }
}

VOID LOOP::stage_states(const BYTE* p, ULONG n) {
    D3DCONTEXT* ctx = run.ctx;
    for (ULONG i = 0; i < n; ++i, p += 8) {
        const ULONG stage = tRead<USHORT>(p), state = tRead<USHORT>(p + 2);
        const DWORD value = tRead<DWORD>(p + 4);
        // Checked before both recording and storing, since the two values index adwStageState
        // directly.
        if (stage >= D3D_STAGES || state >= D3D_STAGE_STATES) continue;
        if (ctx->pRecording) {
            bRecordStageState(ctx, stage, state, value);
            vDebugPrint(0, run.bBatched ? "REC**** stage %d, type %x = %x\n" : "REC**** stage %x, type %x = %x\n", stage, state, value);
            continue;
        }
        DWORD* s = ctx->adwStageState[stage];
        // The combined address state also sets U and V. The flag is raised here because s[state]
        // already equals the value by the time of the comparison below, which would then see no
        // change.
        if (state == D3DTSS_ADDRESS) {
            s[D3DTSS_ADDRESS] = s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = value;
            ctx->ulD3dStateFlags |= D3DSF_STAGES_CHANGED;
        }
        if (s[state] != value) {
            s[state] = value;
            ctx->ulD3dStateFlags |= D3DSF_STAGES_CHANGED;
            if (state == D3DTSS_TEXTUREMAP) ctx->ulD3dStateFlags |= D3DSF_TEXTURED;
        }
    }
}

VOID LOOP::viewport(const BYTE* p) {
    ULONG* img = run.ctx->aulImage;
    // With 16-bit operands the sums x + w and y + h cannot overflow.
    const ULONG x = tRead<DWORD>(p) & 0xFFFF, y = tRead<DWORD>(p + 4) & 0xFFFF;
    const ULONG w = tRead<DWORD>(p + 8) & 0xFFFF, h = tRead<DWORD>(p + 12) & 0xFFFF;
    const ULONG right = std::min(x + w, img[IMG_WIDTH]), bottom = std::min(y + h, img[IMG_HEIGHT]);
    // An empty range admits no pixel: a last column or row of 0x1FFF would let the engine draw far
    // past the target.
    auto last = [](ULONG first, ULONG end) { return end > first ? (end - 1) & 0x1FFF : 0; };
    // An empty range starts at 0x1FFF and ends at 0, so first lies above last. On a 640-wide
    // target, x = 700 and w = 100 give right = 640 and the word 0x03FFE000; x = 0 and w = 640 give
    // first 0 and last 639.
    auto start = [](ULONG first, ULONG end) { return end > first ? first & 0x1FFF : 0x1FFF; };
    img[IMG_CLIPX] = start(x, right) << 13 | last(x, right);
    // The 0x30000 ends up as bits 29 and 30 of the word, above the 13-bit first row.
    img[IMG_CLIPY] = (start(y, bottom) | 0x30000) << 13 | last(y, bottom);
}

BOOL LOOP::command(const BYTE* cmd, ULONG_PTR bytes, const BYTE** ppNext) {
    D3DCONTEXT* ctx = run.ctx;
    const BYTE op = cmd[0];
    const ULONG n = tRead<D3DHAL_DP2COMMAND>(cmd).wPrimitiveCount;
    const BYTE* p = cmd + kHead;
    *ppNext = cmd + bytes;
    // Primitives skip the length check below because primDrawCommand checks their data itself and
    // reports an overrun as Unparsed.
    if (bPrimitive(op)) {
        PRIM r = primDrawCommand(run, reinterpret_cast<const D3DHAL_DP2COMMAND*>(cmd));
        if (r == PRIM::Ok) return TRUE;
        // A bad index is as much an error as data past the end.
        fail(D3DERR_COMMAND_UNPARSED, cmd);
        return FALSE;
    }
    // Every other command's data must lie wholly in the buffer before any of it is read.
    if (bytes > ULONG_PTR(run.pjEnd - cmd)) {
        fail(D3DERR_COMMAND_UNPARSED, cmd);
        return FALSE;
    }
    switch (op) {
    case D3DDP2OP_RENDERSTATE: render_states(p, n); break;
    case D3DDP2OP_TEXTURESTAGESTATE: stage_states(p, n); break;
    case D3DDP2OP_VIEWPORTINFO: viewport(p); break;
    case D3DDP2OP_WINFO:
        ctx->fWNear = tRead<float>(p), ctx->fWFar = tRead<float>(p + 4);
        // True only when near and far are both exactly 1.0.
        ctx->bConstantW = ctx->fWNear == ctx->fWFar && ctx->fWNear == 1.0f;
        break;
    case D3DDP2OP_SETPALETTE:
        // The entry holds palette, flags, surface, while the function takes surface, palette,
        // flags.
        for (ULONG i = 0; i < n; ++i, p += 12) hrD3dSetPalette(ctx, tRead<DWORD>(p + 8), tRead<DWORD>(p), tRead<DWORD>(p + 4));
        break;
    case D3DDP2OP_UPDATEPALETTE:
        hrD3dUpdatePalette(ctx, tRead<DWORD>(p), tRead<USHORT>(p + 4), tRead<USHORT>(p + 6), reinterpret_cast<const ULONG*>(p + 8));
        break;
    case D3DDP2OP_TEXBLT:
        if (run.bBatched) vDebugPrint(0, "D3DDP2OP_TEXBLT  \n");
        // The step must equal the 36 bytes per entry that ulCommandBytes counted, or the length
        // check would not match what is read.
        for (ULONG i = 0; i < n; ++i, p += sizeof(D3DHAL_DP2TEXBLT)) {
            D3DHAL_DP2TEXBLT blt = tRead<D3DHAL_DP2TEXBLT>(p);
            hrD3dTexBlt(ctx, &blt);
        }
        break;
    case D3DDP2OP_STATESET:
        vDebugPrint(0, "D3DDP2OP_STATESET  \n");
        vD3dStateSetCommand(ctx, reinterpret_cast<const D3DHAL_DP2STATESET*>(p), n);
        break;
    case D3DDP2OP_SETRENDERTARGET:
        // Only the last entry counts; a command without entries names no target.
        if (n) {
            p += 8 * (n - 1);
            ctx->hTarget = tRead<DWORD>(p), ctx->hZBuffer = tRead<DWORD>(p + 4);
            vBindRenderTarget(ctx);
        }
        break;
    case D3DDP2OP_CLEAR: {
        D3DHAL_CLEAR2DATA c{};
        c.dwhContext = pData->dwhContext;
        c.dwFlags = tRead<DWORD>(p), c.dwFillColor = tRead<DWORD>(p + 4);
        c.dvFillDepth = tRead<float>(p + 8), c.dwFillStencil = tRead<DWORD>(p + 12);
        // The rectangles are used in place, so this pointer is good only as long as the command
        // buffer is.
        c.lpRects = reinterpret_cast<LPD3DRECT>(const_cast<BYTE*>(p + 16));
        c.dwNumRects = n;
        bD3dClear(&c);
        break;
    }
    }
    return TRUE;
}

VOID vCommandLoop(LOOP& l) {
    LPD3DNTHAL_DRAWPRIMITIVES2DATA pData = l.pData;
    const BYTE* cmd = l.run.pjCmdBase + pData->dwCommandOffset;
    while (cmd < l.run.pjEnd) {
        const ULONG_PTR room = ULONG_PTR(l.run.pjEnd - cmd);
        if (room < kHead) return l.fail(D3DERR_COMMAND_UNPARSED, cmd);
        ULONG_PTR bytes = ulCommandBytes(cmd, room, l.run.ctx->ulVertexStride);
        if (bytes) {
            const BYTE* next;
            if (!l.command(cmd, bytes, &next)) return;
            // Ends the loop before cmd could step past pjEnd. Only a primitive can get here with
            // bytes above room, as command() refuses other commands of that length.
            if (bytes >= room) break;
            cmd = next;
            continue;
        }
        if (!gpfnParseUnknownCommand) return l.fail(D3DERR_COMMAND_UNPARSED, cmd);
        LPVOID pvNext = nullptr;
        HRESULT hr = gpfnParseUnknownCommand(const_cast<BYTE*>(cmd), &pvNext);
        if (hr != 0) return l.fail(hr, cmd);
        // The runtime's answer must move forward inside the buffer.
        const BYTE* next = static_cast<const BYTE*>(pvNext);
        // A pointer that does not advance would repeat the same command forever; one equal to
        // pjEnd is accepted and ends the stream normally.
        if (next <= cmd || next > l.run.pjEnd) return l.fail(D3DERR_COMMAND_UNPARSED, cmd);
        cmd = next;
    }
    pData->ddrval = DD_OK;
}

VOID vDrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pData, BOOL bBatched) {
    D3DCONTEXT* ctx = &gD3DContexts[pData->dwhContext];
    PDEV* ppdev = ctx->ppdev;
    vCheckSceneFlips(ppdev);
    const DD_SURFACE_GLOBAL* cmdGbl = pData->lpDDCommands ? pData->lpDDCommands->lpGbl : nullptr;
    const BYTE* pjCmd = cmdGbl ? reinterpret_cast<const BYTE*>(cmdGbl->fpVidMem) : nullptr;
    const BYTE* pjVtx = nullptr;
    // All ones means no known size: it stays so for user-memory vertices and for a surface with
    // dwLinearSize 0, and the count then rests on dwVertexLength.
    ULONG_PTR vertexBytes = ~ULONG_PTR(0);
    if (pData->dwFlags & D3DHALDP2_USERMEMVERTICES) {
        pjVtx = pData->lpVertices ? static_cast<const BYTE*>(pData->lpVertices) + pData->dwVertexOffset : nullptr;
    } else if (pData->lpDDVertex && pData->lpDDVertex->lpGbl->fpVidMem) {
        const DD_SURFACE_GLOBAL* g = pData->lpDDVertex->lpGbl;
        pjVtx = reinterpret_cast<const BYTE*>(g->fpVidMem) + pData->dwVertexOffset;
        if (g->dwLinearSize) vertexBytes = g->dwLinearSize > pData->dwVertexOffset ? g->dwLinearSize - pData->dwVertexOffset : 0;
    }
    if (!pjCmd || !pjVtx) {
        pData->ddrval = DDERR_CANTLOCKSURFACE;
        return;
    }
    LOOP l{pData, {ctx, pj3DRegs(ppdev), pjCmd, nullptr, pjVtx, 0, bBatched}};
    // The command data ends where the buffer does, whatever length the call claims.
    ULONG_PTR end = ULONG_PTR(pData->dwCommandOffset) + pData->dwCommandLength;
    if (cmdGbl->dwLinearSize) end = std::min<ULONG_PTR>(end, cmdGbl->dwLinearSize);
    // Keeps the end from falling before the start. With a 4096-byte surface, offset 4000 and
    // length 500 leave 96 bytes; offset 5000 gives an empty stream, which succeeds.
    l.run.pjEnd = pjCmd + std::max<ULONG_PTR>(end, pData->dwCommandOffset);
    if ((bBatched ? hrSetBatchVertexFormat : hrD3dSetVertexFormat)(ctx, pData->dwVertexType) != S_OK) {
        pData->ddrval = D3DERR_COMMAND_UNPARSED;
        pData->dwErrorOffset = pData->dwCommandOffset;
        vD3dEndPrimitives(ctx);
        return;
    }
    // Needs the stride set just above, which must not be zero. A claim of 1000 vertices with 8192
    // bytes left at stride 32 becomes 256; the last bound keeps the cast from turning negative.
    l.run.lVertexCount = static_cast<LONG>(std::min<ULONG_PTR>({pData->dwVertexLength, vertexBytes / ctx->ulVertexStride, 0x7FFFFFFF}));
    VIDEO_GLOBAL_VARIABLE* g = ppdev->pGlobal;
    // The shadow describes registers as the last process's drawing left them, so a change of
    // process makes it stale.
    if (ctx->dwPID != g->ulD3DProcess) {
        g->ulD3DProcess = ctx->dwPID;
        vInvalidateHwShadow(l.run.regs);
    }
    // The batched entry has already consumed this flag before coming here.
    if (!bBatched && ppdev->bHwReady == 1) {
        ppdev->bHwReady = 0;
        vInvalidateHwShadow(l.run.regs);
    }
    SURFREC* t = pSurfRec(ctx->hTarget, ctx);
    SURFREC* z = ctx->hZBuffer ? pSurfRec(ctx->hZBuffer, ctx) : nullptr;
    // Rebinding must precede the command loop, so that its commands draw with the surfaces'
    // current data.
    if ((t && (t->flSurf & SURF_CHANGED)) || (z && (z->flSurf & SURF_CHANGED))) {
        vBindRenderTarget(ctx);
        if (t) t->flSurf &= ~SURF_CHANGED;
        if (z) z->flSurf &= ~SURF_CHANGED;
    }
    vCommandLoop(l);
    vD3dEndPrimitives(ctx);
}

// Handle 0 is refused although the array has a slot 0, and the range test must come before the
// lookup.
BOOL bContextInUse(ULONG_PTR h) { return h && h < D3D_MAX_CONTEXTS && gabContextInUse[h]; }
}  // namespace

DWORD APIENTRY D3dDrawPrimitives2Direct(LPD3DNTHAL_DRAWPRIMITIVES2DATA pData) {
    FpuMode mode;
    if (!bContextInUse(pData->dwhContext)) {
        pData->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    gppdevD3D = gD3DContexts[pData->dwhContext].ppdev;
    vDrawPrimitives2(pData, FALSE);
    return DDHAL_DRIVER_HANDLED;
}

// The batched path; without the miniport's AGP command buffer it draws through the vertex registers.
DWORD APIENTRY D3dDrawPrimitives2(LPD3DNTHAL_DRAWPRIMITIVES2DATA pData) {
    FpuMode mode;
    const ULONG_PTR h = pData->dwhContext;
    PDEV* ppdev = h && h < D3D_MAX_CONTEXTS ? gD3DContexts[h].ppdev : nullptr;
    if (ppdev) {
        gppdevD3D = ppdev;
        if (ppdev->bHwReady == 1) {
            ppdev->bHwReady = 0;
            vInvalidateHwShadow(pj3DRegs(ppdev));
        }
        // The direct path makes its own FpuMode: it saves and restores the truncating mode, and
        // this function's object then restores the caller's.
        if (!ppdev->pGlobal->ulCmdBufBus) return D3dDrawPrimitives2Direct(pData);
    }
    if (!bContextInUse(h)) {
        pData->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    vDrawPrimitives2(pData, TRUE);
    return DDHAL_DRIVER_HANDLED;
}
