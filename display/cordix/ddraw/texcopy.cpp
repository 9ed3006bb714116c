// The textured copy: one 37-dword packet group that draws a rectangle of the destination from a
// texture through the 3D engine.
#include <cstring>

#include "cordix/ddraw/datatype.h"
#include "cordix/ddraw/ddraw.h"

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
