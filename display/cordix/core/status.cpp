// Status events of register 0x28: each pending event bit is acknowledged before the register is read
// again, so an event raised while the poll runs is taken by the same poll.
#include "cordix/core/status.h"

#include <cstring>

namespace {
constexpr ULONG kStatus = 0x28;
constexpr ULONG kEventSource = 0x24;
constexpr ULONG kEvent0 = 0x1;
constexpr ULONG kEvent1 = 0x2;
constexpr ULONG kIdleBit = 0x10;
constexpr ULONG kEvent1Detail = 0x200 | 0x800;

constexpr ULONG EVENT_SEEN = 0x10;
constexpr ULONG EVENT_DETAIL = 0x2;
constexpr ULONG EVENT_IDLE = 0x4;
}  // namespace

VOID vAndRegister(PDEV* ppdev, ULONG ulIndex, ULONG ulMask) {
    HWCONTEXT* pHw = ppdev->pHw;
    vWriteRegister(pHw, ulIndex * 4, ulReadRegister(pHw, ulIndex * 4) & ulMask);
}

ULONG vPollStatusEvents(PDEV* ppdev, ULONG* pulOut) {
    memset(pulOut, 0, STATUS_EVENTS_SIZE);
    pulOut[0] = STATUS_EVENTS_SIZE;
    if ((ppdev->ulChipFamily != 6 && ppdev->ulChipFamily != 7) || !(ppdev->flStatus & STAT_OWNS_DISPLAY)) return 0;

    for (;;) {
        ULONG v = ulReadRegister(ppdev->pHw, kStatus);
        if (v & kEvent1) {
            vAndRegister(ppdev, kStatus / 4, ~kEvent1);
            pulOut[1] |= EVENT_SEEN;
            pulOut[3] |= kEvent1;
            pulOut[1] = (pulOut[1] & ~EVENT_DETAIL) | ((v & kEvent1Detail) ? EVENT_DETAIL : 0);
        } else if (v & kEvent0) {
            vAndRegister(ppdev, kStatus / 4, ~kEvent0);
            pulOut[1] |= EVENT_SEEN;
            pulOut[3] |= kEvent0;
            ULONG ulSource = ulReadRegister(ppdev->pHw, kEventSource);
            pulOut[2] |= (ulSource >> 16) & 0xF;
            pulOut[4] |= ulSource & 0xF;
        } else {
            if (v & kIdleBit) pulOut[1] |= EVENT_IDLE;
            return 0;
        }
    }
}
