// The residual-block packers of the mobile decoders: a macroblock's coded 8x8 blocks (64 bytes each,
// walked by the coded-block bits 5 down to 0) copied, combined with their overflow blocks, or
// converted from 16-bit values into the bytes the chip reads.
#pragma once

#include "gdi/ddi.h"

#define MCBLOCK_BYTES 64
#define MCBLOCK_OVERFLOW_GAP 384  // six blocks further on

// Coded blocks of a 6-bit pattern.
ULONG cMcBlocks(ULONG ulPattern);
// cj bytes, a nonzero multiple of 64.
VOID vCopyBlocks64(BYTE* pjDst, const BYTE* pjSrc, ULONG cj);
// Coded blocks whose overflow bit (pattern bits 16-21) is set become (a + b) >> 1 with the block
// 384 bytes (or cjGap) further on, (a - b) >> 1 for the half-difference form, saturated; the others
// are copied. *pcjOut gets the bytes written.
VOID vPackBlocksMean(BYTE* pjDst, const BYTE* pjSrc, ULONG ulPattern, USHORT* pcjOut);
VOID vPackBlocksMeanAt(BYTE* pjDst, const BYTE* pjSrc, ULONG cjGap, ULONG ulPattern, USHORT* pcjOut);
VOID vPackBlocksHalfDiff(BYTE* pjDst, const BYTE* pjSrc, ULONG cjGap, ULONG ulPattern, USHORT* pcjOut);
// 16-bit values of each coded block saturated to 0..255.
VOID vPackBlocksUnsigned(BYTE* pjDst, const SHORT* psSrc, ULONG ulPattern);
// Each byte XOR 0x80 (signed intra samples to unsigned); cj a nonzero multiple of 32.
VOID vXorBlocks80(BYTE* pjDst, const BYTE* pjSrc, ULONG cj);
