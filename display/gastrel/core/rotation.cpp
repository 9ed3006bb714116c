// Portrait rotation: the pixel workers between a landscape buffer and the rotated block, chosen by
// rotation code and pixel size.
#include "gastrel/core/modes.h"

// One parameter list makes the workers interchangeable in the table below. The final ULONG has no
// name because no worker reads it.
#define ROTATE_ARGS BYTE *pjDst, BYTE *pjSrc, LONG lDst, LONG lSrc, LONG xSrc, LONG ySrc, RECTL rcl, ULONG
#define TURN(T, K) vCopyTurned<T, Turn::K>(pjDst, pjSrc, lDst, lSrc, xSrc, ySrc, rcl)
VOID vCopyRotate32A(ROTATE_ARGS) { TURN(ULONG, A); }
VOID vCopyRotate32B(ROTATE_ARGS) { TURN(ULONG, B); }
VOID vCopyRotate32Half(ROTATE_ARGS) { TURN(ULONG, Half); }
VOID vCopyRotate16A(ROTATE_ARGS) { TURN(USHORT, A); }
VOID vCopyRotate16B(ROTATE_ARGS) { TURN(USHORT, B); }
VOID vCopyRotate16Half(ROTATE_ARGS) { TURN(USHORT, Half); }
VOID vCopyRotate8Half(ROTATE_ARGS) { TURN(BYTE, Half); }
#undef TURN
#undef ROTATE_ARGS
// Copies nothing. It fills the 8-bit places of the two quarter turns, so a call through them
// leaves the destination unchanged.
VOID vCopyNoRotate(BYTE*, BYTE*, LONG, LONG, LONG, LONG, RECTL, ULONG) {}

namespace {
// The two worker lists of a row undo each other. The last row is the first with A and B exchanged,
// and the half turn, being its own inverse, uses the same functions both ways.
const ROTATIONROW<ROTATIONINFO> kRows[3] = {
    {vRectRotateA, vRectRotateB, {vCopyNoRotate, vCopyRotate16A, vCopyRotate32A},
     {vCopyNoRotate, vCopyRotate16B, vCopyRotate32B}},
    {vRectRotateHalf, vRectRotateHalf, {vCopyRotate8Half, vCopyRotate16Half, vCopyRotate32Half},
     {vCopyRotate8Half, vCopyRotate16Half, vCopyRotate32Half}},
    {vRectRotateB, vRectRotateA, {vCopyNoRotate, vCopyRotate16B, vCopyRotate32B},
     {vCopyNoRotate, vCopyRotate16A, vCopyRotate32A}},
};
}  // namespace

BOOL bInitRotationFunctions(HANDLE hDriver, ROTATIONINFO* prot, ULONG cjPel) {
    return bSelectRotationFunctions(hDriver, prot, cjPel, kRows);
}
