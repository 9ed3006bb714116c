// The geometry of the motion-compensation work surfaces that the mobile decoders (fenwyr, jorvak)
// lay out alike: the FourCCs, pitches, padding lines, table classes, the pool probe and the state
// record the decoder reads. Device records stay with the drivers.
#pragma once

#include "gdi/ddi.h"

#define DECSURF_MCQ7 MAKEFOURCC('M', 'C', 'Q', '7')
#define DECSURF_MCSP MAKEFOURCC('M', 'C', 'S', 'P')
#define DECSURF_MCBB MAKEFOURCC('M', 'C', 'B', 'B')
#define DECSURF_MCB2 MAKEFOURCC('M', 'C', 'B', '2')
#define DECSURF_MCUN MAKEFOURCC('M', 'C', 'U', 'N')
#define DECSURF_YUY2 MAKEFOURCC('Y', 'U', 'Y', '2')

#define DECSURF_STATE_WORDS 57  // the 228-byte state record
#define DECSURF_PICTURES 4
#define DECSURF_POOL_PAGES 0xF00
#define DECSURF_STEP 0x100000  // 1 MB: a picture in the pool, a system buffer

inline ULONG ulDecW64(ULONG cx) { return (cx + 63) & ~63u; }
inline ULONG ulDecAtLeast256By16(ULONG h) { return ((h < 256 ? 256 : h) + 15) & ~15u; }
// "MCQ7", "MCBB", "MCB2": rows of 16 more pixels when bit 4 of the width is set.
inline LONG lDecBufferPitch(ULONG cx) { return static_cast<LONG>((cx + ((cx & 16) ? 16 : 0)) * 2); }
inline LONG lDecAuxPitch(ULONG cx) { return static_cast<LONG>((cx + 127) & ~127u); }
inline LONG lDecTargetPitch(ULONG cx) { return static_cast<LONG>(2 * (((cx + 63) & ~63u))); }

// Lines below a 4:2:0 picture of w64 x h so that it and its chroma end on 2-KB steps.
ULONG cyDecPictureExtra(ULONG w64, ULONG h);
// The padding lines of the "MCSP" area; on the first family (bFirst) *ph is first raised to at
// least 256 lines, by 16.
ULONG cyDecAuxPad(ULONG w64, ULONG* ph, BOOL bFirst);
// Lines below an uncompressed output frame of 2 x w64 bytes a row; bFirst for the first family.
ULONG cyDecTargetExtra(ULONG w64, ULONG h, BOOL bFirst);
// Width and height classes of the four "MCSP" tables for a w64 wide, cyAll high area.
VOID vDecTableClasses(ULONG w64, ULONG cyAll, ULONG* pW, ULONG* pH);
// Writes the probe byte at the pool's first and last probed byte; TRUE when both read back.
BOOL bDecPoolHolds(BYTE* pjPool, ULONG cPages);
// A picture's four rows of addresses: the start rounded up to 2 KB, then steps of cjPlane.
VOID vDecPictureRows(ULONG ulStart, ULONG cjPlane, ULONG* pul4);
// The first filling of the state record; ulSpare is where each system buffer's spare part starts.
VOID vDecStateRecord(ULONG* s, ULONG ulFirst, ULONG ulSecond, ULONG ulSpare, ULONG cjRow, const ULONG* pulFrame0,
                     ULONG w64, ULONG cx, ULONG h);
