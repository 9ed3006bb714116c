// Command 105: a command buffer of the OpenGL client driver into the FIFO. Its process wrote the
// words, so they are copied out under the guard first and only the 3D engine's own packets pass:
// vertex packets whose vertices all lie inside the buffer, writes to the 3D state registers with every
// surface address inside video memory, and unit waits. A buffer holding anything else is not sent.
#include "jorvak/core/icd.h"

#include "jorvak/fifo/fifo.h"

namespace {

constexpr ULONG VERTEX_DWORDS = 8;
constexpr ULONG PKT_LIST = 0x80, PKT_STRIP = 0x82, PKT_FAN = 0x84, PKT_REGISTERS = 0x96;
constexpr ULONG REG_TEX_ADDRESS = 0x1A, REG_Z_BUFFER = 0x33, REG_COLOUR_BUFFER = 0x34;

BOOL b3dRegister(ULONG r) { return (r >= 0x1A && r <= 0x1C) || (r >= 0x20 && r <= 0x36); }

BOOL bValueSafe(PDEV* ppdev, ULONG r, ULONG ul) {
    ULONG cj = ppdev->cjVideoMemory;
    switch (r) {
    case REG_TEX_ADDRESS: return (ul & 3) == 0 && (ul & ~7u) < cj;  // local memory only
    case REG_Z_BUFFER: return ((ul & 0x1FFF) << 11) < cj;
    case REG_COLOUR_BUFFER: return (((ul >> 8) & 0x1FFF) << 11) < cj;
    default: return TRUE;
    }
}

// The words a packet takes, itself included; 0 for a packet the client may not send.
ULONG cPacket(PDEV* ppdev, const ULONG* pul, ULONG cLeft) {
    ULONG w = pul[0], jKind = w >> 24, c = (w >> 16) & 0xFF;
    switch (jKind) {
    case PKT_LIST: case PKT_STRIP: case PKT_FAN: {
        if ((w & 0xFFFF) || c < 3 || (jKind == PKT_LIST && c % 3)) return 0;
        ULONG cWords = 1 + c * VERTEX_DWORDS;
        return cWords <= cLeft ? cWords : 0;
    }
    case PKT_REGISTERS: {
        ULONG r = w & 0xFFFF;
        if (c == 0 || 1 + c > cLeft) return 0;
        for (ULONG i = 0; i < c; ++i)
            if (!b3dRegister(r + i) || !bValueSafe(ppdev, r + i, pul[1 + i])) return 0;
        return 1 + c;
    }
    default:
        return (w & 0xFF00FFFF) == FIFO_CMD_WAIT_UNITS ? 1 : 0;
    }
}

BOOL bPacketsValid(PDEV* ppdev, const ULONG* pul, ULONG n) {
    for (ULONG i = 0; i < n;) {
        ULONG c = cPacket(ppdev, pul + i, n - i);
        if (c == 0) return FALSE;
        i += c;
    }
    return TRUE;
}

VOID vIcdSubmitCommands(PDEV* ppdev, ULONG n, ULONG ulUser) {
    // More than the FIFO takes at once is not sent.
    if (n == 0 || n > FIFO_DRAIN) return;
    auto* pul = static_cast<ULONG*>(EngAllocMem(0, 4 * n, ALLOC_TAG));
    if (!pul) return;
    if (PlatCopyFromUser(pul, pFromAddr<VOID>(ulUser), 4 * n) && bPacketsValid(ppdev, pul, n)) {
        vFifoReserve(ppdev, n);
        for (ULONG i = 0; i < n; ++i) vFifoWrite(ppdev, pul[i]);
    }
    EngFreeMem(pul);
}

}  // namespace

VOID vIcdSubmit(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut) {
    vEscPut(pjOut, 0, ulEscArg(pjIn, 5));
    ICDCONTEXT* pctx = pIcdFindContext(ppdev, ulEscArg(pjIn, 7));
    ICDWINDOW* pwnd = pctx ? pctx->pWindow : nullptr;
    if (!pwnd || !bIcdWindowKnown(ppdev, pwnd) || !EngLockDriverObj(pctx->hdo)) return;
    if (EngLockDriverObj(pwnd->hdo)) {
        if (pctx->lState < 0) {
            ULONG* pcs = pulClientState(ppdev);
            if (pwnd->bLostBuffers || pcs[CS_SUBMIT] == SUBMIT_BLOCKED || (ppdev->flStatus & STAT_SWITCHED_AWAY) ||
                ppdev->pulMpShared[0])
                pcs[CS_SUBMIT] = SUBMIT_BLOCKED;
            else
                vIcdSubmitCommands(ppdev, ulEscArg(pjIn, 4), ulEscArg(pjIn, 5));
        }
        EngUnlockDriverObj(pwnd->hdo);
    }
    EngUnlockDriverObj(pctx->hdo);
}
