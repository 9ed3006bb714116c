// Engine wait, blanking, display start and the apertures of the older chip layers.
#include "hollin/hal/src/older.h"

#include "hollin/hal/hop.h"
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

// The drawing engine gets this much virtual time for each of its idle tests.
constexpr ULONG kEngineIdleBudgetUs = 1'000'000;
constexpr ULONG kOldFbSize = 0x1000000;

}  // namespace

ULONG HALWaitEngineIdle(PHALBOARD b) {
    HAL_GUARD(b);
    bool idle = poll(b, kEngineIdleBudgetUs, [b] { return (rd(b, kStatus) & 0x20001) == 0x20000; }) &&
                wait_status(b, 0x10000, false, kEngineIdleBudgetUs);
    if (!idle) {
        report(b, 0xB08161A0);
    }
    return b->ulStatus;
}

ULONG HALBlankSync(PHALBOARD b) {
    HAL_GUARD(b);
    set_crtcext(b, 1, crtcext(b, 1) | 0x30);
    b->pVgaDacTbl->ScreenOff(b);
    return b->pCrtcTbl->Crtc1Off(b);
}

ULONG HALSetDisplayStartCrtc1(PHALBOARD b, ULONG column, ULONG line, ULONG) {
    HAL_GUARD(b);
    return b->pCrtcTbl->SetCrtc1Start(b, column, line);
}

ULONG HSLZ720InitAccess(PHALBOARD b) {
    HAL_GUARD(b);
    map_apertures(b, kOldFbSize);
    return b->ulStatus;
}

ULONG HSLOldValidatePhysAddr(PHALBOARD b) {
    HAL_GUARD(b);
    remap_apertures(b, kOldFbSize);
    return b->ulStatus;
}
