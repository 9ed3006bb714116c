// The chip's register window: dword registers and the VGA-style sequencer and CRTC files at 0x8000.
#pragma once

#include "jorvak/core/pdev.h"
#include "nt/hal.h"

// Registers are addressed by byte offset from ppdev->pjMmio, so nothing here works until
// bEnableHardware has mapped that window. Dword access goes straight to the offset, while the
// sequencer and CRTC wrappers share one index-and-data pair of helpers.
#define REG_SHADOW_ADDRESS 0x48C0C
#define REG_SHADOW_LIMITS 0x48C10
#define REG_RESERVED_AREA 0x48C14
#define REG_MEMORY_CONTROL 0x48C18
#define REG_48C24 0x48C24
#define REG_TILE_0 0x48C40
#define REG_TILE_1 0x48C44
#define REG_ENGINE_CONTROL 0x850C
#define REG_CLIP_A 0x8128
#define REG_CLIP_B 0x812C
#define REG_SCREEN_OFFSET 0x8168
#define REG_SCREEN_DESC 0x816C
#define REG_IGA2_ENABLE 0x81B8
#define REG_IGA1_ENABLE 0x81C8
#define VGA_SEQ 0x83C4
#define VGA_CRTC 0x83D4

inline ULONG ulReadReg(PDEV* ppdev, ULONG r) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(ppdev->pjMmio + r));
}
inline VOID vWriteReg(PDEV* ppdev, ULONG r, ULONG v) {
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(ppdev->pjMmio + r), v);
}
// Index and value go out in one 16-bit write, index in the low byte: index 0x52 with value 0x21 is
// written as 0x2152.
inline VOID vWriteIndexed(PDEV* ppdev, ULONG port, BYTE index, BYTE value) {
    WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(ppdev->pjMmio + port),
                          static_cast<USHORT>(index | value << 8));
}
// Two separate accesses: another indexed access between them would change which register is read.
inline BYTE jReadIndexed(PDEV* ppdev, ULONG port, BYTE index) {
    WRITE_REGISTER_UCHAR(ppdev->pjMmio + port, index);
    return READ_REGISTER_UCHAR(ppdev->pjMmio + port + 1);
}
inline VOID vWriteSeq(PDEV* ppdev, BYTE i, BYTE v) { vWriteIndexed(ppdev, VGA_SEQ, i, v); }
inline BYTE jReadSeq(PDEV* ppdev, BYTE i) { return jReadIndexed(ppdev, VGA_SEQ, i); }
inline VOID vWriteCrtc(PDEV* ppdev, BYTE i, BYTE v) { vWriteIndexed(ppdev, VGA_CRTC, i, v); }
inline BYTE jReadCrtc(PDEV* ppdev, BYTE i) { return jReadIndexed(ppdev, VGA_CRTC, i); }
