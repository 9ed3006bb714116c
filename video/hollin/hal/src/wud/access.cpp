// WUD apertures, board information from the PInS and the binding of the remaining slots.
#include "hollin/hal/src/hop/hop.h"
#include "hollin/hal/src/older.h"
#include "hollin/hal/wud.h"

using namespace hal;
using namespace hal::bds;

namespace {

// Brings up access to the board and fills in what the rest of the driver needs to know about it.
// HSLWUDInitAccess finds and maps the register and frame buffer apertures, and
// HSLWUDValidatePhysAddr maps them again if their PCI bases have moved. HSLWUDGetBoardInfo reads
// the PInS, sizes the memory and derives the clock sets and limits from them.
// HSLWUDInitExtraJmpTbl points the chip slots at this chip's routines. All of them work on the
// shared board structure, and the apertures must be mapped before registers are touched.
constexpr ULONG kFbSize = 0x800000, kFbMask = 0xFFFFFFF0;
constexpr ULONG kMemoryProbeLimit = 8u << 20;

UCHAR pins(PHALBOARD b, ULONG offset) { return b->PInS[offset]; }

// From revision 3 on the chip decodes its registers through the second base register.
void bases(PHALBOARD b, PULONG reg, PULONG fb) {
    // The low byte of configuration dword 0x08 is the PCI revision ID.
    bool swapped = (pci_rd(b, 0x08) & 0xFF) >= 3;
    *reg = pci_rd(b, swapped ? 0x14 : 0x10);
    *fb = pci_rd(b, swapped ? 0x10 : 0x14) & kFbMask;
}

// The graphics clock in MHz the memory found allows.
ULONG graphics_mhz(PHALBOARD b, ULONG found) {
    // 0xFF marks an entry as not filled in. With 60 at 0x2B, 0xFF at 0x2D and 50 at 0x2E, 4 MB
    // gives 60 and 8 MB gives 50. If the value chosen is still 0xFF, 40 MHz is used.
    ULONG mhz = pins(b, 0x2B);
    if (found >= 0x400000 && pins(b, 0x2D) != 0xFF) {
        mhz = pins(b, 0x2D);
    }
    if (found == 0x800000 && pins(b, 0x2E) != 0xFF) {
        mhz = pins(b, 0x2E);
    }
    return mhz == 0xFF ? 40 : mhz;
}

// The board has no add-on devices to scan for.
ULONG HSLWUDNoAddOns(PHALBOARD b) { return b->ulStatus; }

// Slot 14: the monitor layer's TV reset, which reports no TV.
ULONG HSLWUDDetectTV(PHALBOARD b, PULONG connected) {
    HAL_GUARD(b);
    UCHAR tv = 0;
    b->pMonitorTbl->TVByteReset(b, &tv);
    *connected = tv;
    return b->ulStatus;
}

}  // namespace

ULONG HSLWUDInitAccess(PHALBOARD b) {
    HAL_GUARD(b);
    UCHAR command = 0;
    os(b)->OSReadPciConfigByte(b, 0x04, &command);
    // Clears the I/O and memory decode bits, so the device answers no bus cycles while its
    // apertures are looked up and mapped. The original command value goes back at the end.
    os(b)->OSWritePciConfigByte(b, 0x04, command & ~3);
    bases(b, &b->ulRegApertureAddr, &b->ulFbApertureAddr);
    os(b)->OSMapRegisterAperture(b, b->ulRegApertureAddr, kRegApertureSize);
    os(b)->OSMapFrameBufferAperture(b, b->ulFbApertureAddr, kFbSize);
    os(b)->OSWritePciConfigByte(b, 0x04, command);
    return b->ulStatus;
}

ULONG HSLWUDValidatePhysAddr(PHALBOARD b) {
    HAL_GUARD(b);
    ULONG reg = 0, fb = 0;
    bases(b, &reg, &fb);
    // A base that reads as 0 is ignored and the present mapping kept. The two apertures are
    // checked separately, so one can move without the other being remapped.
    if (reg != 0 && reg != b->ulRegApertureAddr) {
        b->ulRegApertureAddr = reg;
        os(b)->OSUnmapRegisterAperture(b);
        os(b)->OSMapRegisterAperture(b, reg, kRegApertureSize);
    }
    if (fb != 0 && fb != b->ulFbApertureAddr) {
        b->ulFbApertureAddr = fb;
        os(b)->OSUnmapFrameBufferAperture(b);
        os(b)->OSMapFrameBufferAperture(b, fb, kFbSize);
    }
    return b->ulStatus;
}

ULONG HSLWUDGetPInSInfo(PHALBOARD b) {
    HAL_GUARD(b);
    // The PInS must be read first: the parse and graphics_mhz both take values from it.
    b->pCoreTbl->ReadPInS(b, &b->ulBiosVersion);
    HALParsePInS2(b);
    b->ulMemoryType = 1;
    // Where this set-up is needed it has to come before HALSizeMemory, which probes the memory.
    if ((pci_rd(b, kOption) & 3) == 0) {
        HSLWUDSGRAMInit(b);
    }
    ULONG found = 0;
    HALSizeMemory(b, kMemoryProbeLimit, &found);
    b->ulBaseMemory = found;
    b->ulAddonMemory = 0;
    for (HALSCLKINFO* s : {&b->SClkInfoVGA, &b->SClkInfoSet1, &b->SClkInfoSet2}) {
        s->ucGraphicClockDesc = s->ucMemoryClockDesc = s->ucWarpClockDesc = 0;
        s->ulMCTLWTST = memory_timing(b);
    }
    HALSCLKINFO& s1 = b->SClkInfoSet1;
    // The PLL runs at three times the graphics clock, in kHz: 40 MHz gives 120000.
    s1.ulSystemPllFreq = graphics_mhz(b, found) * 3000;
    s1.ucGraphicClockDiv = 0x13;
    s1.ucMemoryClockDiv = 0x12;
    // All three sets end up identical, including the memory timing stored by the loop above.
    b->SClkInfoVGA = b->SClkInfoSet2 = s1;
    return b->ulStatus;
}

ULONG HSLWUDGetBoardInfo(PHALBOARD b) {
    HAL_GUARD(b);
    HSLWUDGetPInSInfo(b);
    bool early = b->ulChipRev < 3;
    b->aulClockLimit[2] = early ? 158000 : 192000;
    b->aulClockLimit[3] = early ? 136000 : 144000;
    board_words(b);
    b->flEngineCaps1 = 0x0101783B;
    return b->ulStatus;
}

// Only the slots named here are replaced directly; bind_i2c_slots sets up the I2C ones.
ULONG HSLWUDInitExtraJmpTbl(PHALBOARD b) {
    HAL_GUARD(b);
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    t->SetPowerState = HSLWUDSetPowerState;
    t->ValidateMode = HSLWUDValidateMode;
    t->ValidateVideoParameters = HSLWUDValidateVideoParameters;
    t->SwitchToVGA = HSLWUDSwitchToVGA;
    t->SetMode = HSLWUDSetMode;
    t->ProgramSystemClock = HSLWUDProgramSystemClock;
    t->SetDisplayStart = HALSetDisplayStartCrtc1;
    t->DetectTV = HSLWUDDetectTV;
    bind_i2c_slots(b, false);
    t->GetMonitorEDID = HSLWUDGetPrimaryMonitorEDID;
    t->GetAddOnInfo = HSLWUDNoAddOns;
    t->HALSenseMonitorLoad = HALSenseMonitorLoad;
    t->ControlQAFCPort = HSLWUDControlQAFCPort;
    t->InitHardware = HSLWUDInitHardware;
    t->ValidatePhysAddr = HSLWUDValidatePhysAddr;
    return b->ulStatus;
}
