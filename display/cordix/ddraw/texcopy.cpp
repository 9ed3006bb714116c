// The textured copy: one 37-dword packet group that draws a rectangle of the destination from a
// texture through the 3D engine.
#include <cstring>
#include <initializer_list>

#include "cordix/ddraw/datatype.h"
#include "cordix/ddraw/ddraw.h"
#include "cordix/ddraw/textile.h"

namespace {
ULONG ulFloat(ULONG ul) {
    float f = static_cast<float>(ul);
    ULONG w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}
}  // namespace

ULONG* pBuildTexCopyPacket(const ULONG* P, ULONG* p) {
    // P[0] is the first parameter; the flags are the nineteenth.
    auto at = [P](int n) { return P[n - 1]; };
    const ULONG F = at(19);
    const BOOL bSaved = gpvFloatSave && EngSaveFloatingPointState(gpvFloatSave, gcjFloatSave);
    const ULONG x0 = ulFloat(at(15)), y0 = ulFloat(at(16)), y1 = ulFloat(at(18));
    ULONG x1 = ulFloat(at(17));
    if (at(17) == 2048) {
        const float f = 2047.9f;
        std::memcpy(&x1, &f, sizeof x1);
    }
    const ULONG u0 = ulFloat(at(6)), v0 = ulFloat(at(7)), u1 = ulFloat(at(8)), v1 = ulFloat(at(9));
    if (bSaved) EngRestoreFloatingPointState(gpvFloatSave);
    *p++ = 0x000C070E;
    *p++ = 0x00001010;
    *p++ = at(14);
    *p++ = at(10);
    *p++ = (at(13) - 1) << 16 | (at(12) - 1);
    *p++ = at(11) | ((F & 0x2) ? 0x10000 : 0);
    *p++ = 0x1800001E;
    *p++ = 0x00020101;
    *p++ = 0x91000000 | ((F & 0x40) ? 0x100000 : 0) | ((F & 0x80) ? 3 : 0);
    *p++ = at(5) | 0x80 | ((F & 0x10) ? 0x20000000 : 0) | ((F & 0x100) ? 0x40 : 0);
    *p++ = at(1) | ((F & 0x1) ? 4 : 0) | ((F & 0x4) ? 8 : 0);
    *p++ = 0x00002800;
    *p++ = (F & 0x100) ? 0x500 : 0;
    *p++ = 0;
    *p++ = 0x00010741;
    *p++ = (at(4) - 1) << 16 | (at(3) - 1);
    *p++ = (F & 0x4) ? at(2) * 2 - 32 : at(2) - 32;
    *p++ = 0x00000705;
    *p++ = 0x30000;
    *p++ = 0x0001074E;
    *p++ = at(20);
    *p++ = ulColorFormatToPixelMask(at(14));
    *p++ = 0xC00D2500;
    *p++ = 0x00000080;
    *p++ = 0x00030138;
    const ULONG aulVertices[12] = {x0, y0, u0, v0, x0, y1, u0, v1, x1, y1, u1, v1};
    std::memcpy(p, aulVertices, sizeof aulVertices);
    return p + 12;
}

ULONG* pWriteTexScissor(const RECTL& rcl, ULONG* p) {
    *p++ = 0x00010736;
    *p++ = static_cast<ULONG>(rcl.top) << 16 | static_cast<ULONG>(rcl.left);
    *p++ = static_cast<ULONG>(rcl.bottom - 1) << 16 | static_cast<ULONG>(rcl.right - 1);
    return p;
}

ULONG* pBuildYUVTexBltPacket(const PLANE (&aPlane)[3], const RECTL& s, const CH* pchD, const RECTL& d, ULONG fl,
                             ULONG ulValue, DWORD dwFourCC, ULONG* p) {
    if (fl & 0x15) vDebugPrint(DL_DECISION, "Tiled, microtiled and colorKeyed source surfaces are not handled!");
    if (fl & 0x8) vDebugPrint(DL_DECISION, "Destination can't be micro tiled!");
    const ULONG ulColorFormat = ulDatatypeToColorFormat(pchD->ulDatatype);
    const ULONG ulFilter = 0x91000000 | ((fl & 0x40) ? 0x100000 : 0) | ((fl & 0x80) ? 3 : 0);
    const BOOL bSaved = gpvFloatSave && EngSaveFloatingPointState(gpvFloatSave, gcjFloatSave);
    auto f = [](LONG l) { return ulFloat(static_cast<ULONG>(l)); };
    auto c = [dwFourCC](LONG l) { return ulFloat(static_cast<ULONG>(lChromaCoord(l, dwFourCC))); };
    const ULONG aulVertices[18] = {f(d.left), f(d.top), f(s.left), f(s.top), c(s.left), c(s.top),
                                   f(d.left), f(d.bottom), f(s.left), f(s.bottom), c(s.left), c(s.bottom),
                                   f(d.right), f(d.bottom), f(s.right), f(s.bottom), c(s.right), c(s.bottom)};
    if (bSaved) EngRestoreFloatingPointState(gpvFloatSave);
    *p++ = 0x0018070E;
    *p++ = 0x00101070;
    *p++ = ulColorFormat;
    *p++ = pchD->ulChipAddress;
    *p++ = (pchD->cy - 1) << 16 | (pchD->cx - 1);
    *p++ = pchD->lPitchPixels | ((fl & 0x2) ? 0x10000 : 0);
    *p++ = 0x1800001E;
    *p++ = 0x002A0701;
    // The luma, U and V units.
    const ULONG aulUnit[3] = {aPlane[0].ulAddress, aPlane[2].ulAddress, aPlane[1].ulAddress};
    for (ULONG k = 0; k < 3; ++k) {
        *p++ = ulFilter, *p++ = k ? 0x01000088 : 0x88, *p++ = aulUnit[k], *p++ = 0x2800, *p++ = 0, *p++ = 0;
    }
    *p++ = 0x00050741;
    for (ULONG k : {0u, 2u, 1u}) *p++ = (aPlane[k].cy - 1) << 16 | (aPlane[k].cx - 1), *p++ = aPlane[k].lPitch - 32;
    *p++ = 0x00000705, *p++ = 0x30000;
    *p++ = 0x0001074E, *p++ = ulValue, *p++ = ulColorFormatToPixelMask(ulColorFormat);
    *p++ = 0xC0132500, *p++ = 0x180, *p++ = 0x00030138;
    std::memcpy(p, aulVertices, sizeof aulVertices);
    return p + 18;
}
