// HOP board information from the PInS and the binding of the remaining slots.
#include "hollin/hal/src/hop/hop.h"

#include "hollin/hal/src/older.h"
#include "hollin/hal/z7x0.h"

using namespace hal;
using namespace hal::bds;
using namespace hal::hop;

namespace {

constexpr ULONG kMemoryProbeLimit = 16u << 20;

UCHAR pins(PHALBOARD b, ULONG offset) { return b->PInS[offset]; }

// The default graphics clock in MHz: none given for the add-on size found means 60 MHz, otherwise
// the clock of a board without add-on memory.
ULONG default_graphics_mhz(PHALBOARD b) {
    ULONG addon_mb = b->ulAddonMemory >> 20;
    ULONG by_size = addon_mb == 2 ? 0x2D : addon_mb == 4 ? 0x2E : addon_mb == 8 ? 0x2F : 0x2C;
    return pins(b, by_size) == 0xFF ? 60 : pins(b, 0x2C);
}

}  // namespace

ULONG HSLHOPGetPInSInfo(PHALBOARD b) {
    HAL_GUARD(b);
    b->pCoreTbl->ReadPInS(b, &b->ulBiosVersion);
    HALParsePInS3(b);
    b->ulMemoryType = memory_type(b);
    if ((pci_rd(b, kOption) & 3) == 0) {
        HSLHOPSGRAMInit(b);
    }
    ULONG found = 0;
    HALSizeMemory(b, kMemoryProbeLimit, &found);
    b->ulAddonMemory = found > b->ulBaseMemory ? found - b->ulBaseMemory : 0;
    for (HALSCLKINFO* s : {&b->SClkInfoVGA, &b->SClkInfoSet1, &b->SClkInfoSet2}) {
        s->ucGraphicClockDesc = s->ucMemoryClockDesc = s->ucWarpClockDesc = 0;
        s->ulMCTLWTST = memory_timing(b);
    }

    ULONG graphics = default_graphics_mhz(b);
    ULONG vga = pins(b, 0x2B) == 0xFF ? graphics : pins(b, 0x2B);
    UCHAR option = pins(b, 0x34);
    bool third = option & 0x01;
    HALSCLKINFO& s1 = b->SClkInfoSet1;
    HALSCLKINFO& sv = b->SClkInfoVGA;
    s1.ulSystemPllFreq = graphics * (third ? 3000 : 2000);
    sv.ulSystemPllFreq = vga * (third ? 3000 : 2000);
    s1.ucGraphicClockDiv = sv.ucGraphicClockDiv = third ? 0x13 : 0x12;
    // Byte 0x34 bit 1 asks for the other memory divider, a third of the PLL (code 0x13), as the
    // graphics bit does; the clock programming knows no other.
    s1.ucMemoryClockDiv = sv.ucMemoryClockDiv = (option & 0x02) ? 0x13 : 0x12;
    s1.ucWarpClockDiv = sv.ucWarpClockDiv = (option & 0x04) ? 0x12 : 0x11;
    b->SClkInfoSet2 = s1;
    return b->ulStatus;
}

ULONG HSLHOPGetBoardInfo(PHALBOARD b) {
    HAL_GUARD(b);
    HSLHOPGetPInSInfo(b);
    board_words(b);
    b->flEngineCaps1 = 0x1057000 | (b->ulMemoryType == 5 ? 0x2BB : 0xABB);
    return b->ulStatus;
}

ULONG HSLHOPInitExtraJmpTbl(PHALBOARD b) {
    HAL_GUARD(b);
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    t->SetPowerState = HSLHOPSetPowerState;
    t->ValidateMode = HSLHOPValidateMode;
    t->ValidateVideoParameters = HSLHOPValidateVideoParameters;
    t->SwitchToVGA = HSLHOPSwitchToVGA;
    t->SetMode = HSLHOPSetMode;
    t->ProgramSystemClock = HSLHOPProgramSystemClock;
    t->SetDisplayStart = HALSetDisplayStartCrtc1;
    // Slot 9 stays as it was: this layer has no video-parameter changes.
    auto modify = t->ModifyVideoParameters;
    layer::bind_tv_slots(b);
    t->ModifyVideoParameters = modify;
    bind_i2c_slots(b, false);
    t->GetMonitorEDID = HSLHOPGetMonitorEDID;
    t->GetAddOnInfo = HSLHOPGetAddOnInfo;
    t->HALSenseMonitorLoad = HALSenseMonitorLoad;
    t->ControlQAFCPort = HSLHOPControlQAFCPort;
    t->RoutePixelClock = HSLHOPRoutePixelClock;
    t->InitHardware = HSLHOPInitHardware;
    t->ValidatePhysAddr = HSLOldValidatePhysAddr;
    t->CustomCall = HSLHOPCustomCall;
    return b->ulStatus;
}
