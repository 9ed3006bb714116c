// BDS aperture access, board information from the PInS and the binding of the remaining slots.
#include "hollin/hal/src/bds/bds.h"

using namespace hal;
using namespace hal::bds;

namespace {

// The frame buffer aperture is 16 MB, and the first mapping and the later remapping have to use
// the same size.
constexpr ULONG kFbSize = 0x1000000;

UCHAR pins(PHALBOARD b, ULONG offset) { return b->PInS[offset]; }

// A PInS clock in MHz, or `fallback` when the byte says none.
ULONG mhz_or(PHALBOARD b, ULONG offset, ULONG fallback) {
    // 0xFF marks a byte that was not filled in. Any other value, 0 included, is returned as it
    // stands.
    UCHAR v = pins(b, offset);
    return v == 0xFF ? fallback : v;
}

// Undivided wins when both bits are set. The codes are 0x11 for the full PLL clock, 0x23 for two
// thirds and 0x12 for half.
UCHAR code(bool undivided, bool two_thirds) { return undivided ? 0x11 : two_thirds ? 0x23 : 0x12; }

// The PLL runs faster than the graphics clock it serves by the divider's factor.
void graphics_pll(ULONG& freq, UCHAR& div, bool undivided, bool two_thirds) {
    if (undivided) {
        div = 0x11;
    } else if (two_thirds) {
        // Multiplying before dividing keeps the half: a wanted 84000 kHz needs a PLL at 126000, of
        // which the 0x23 divider passes two thirds.
        freq = freq * 3 / 2;
        div = 0x23;
    } else {
        freq *= 2;
        div = 0x12;
    }
}

void set_from_alternate(PHALBOARD b) {
    HALSCLKINFO& s2 = b->SClkInfoSet2;
    // Without an alternate clock byte the second set is a plain copy of the first, so the first
    // must be complete before this routine is called.
    if (pins(b, 0x3C) == 0xFF) {
        s2 = b->SClkInfoSet1;
        return;
    }
    ULONG freq = pins(b, 0x3C) * 1000u;
    UCHAR reductions = pins(b, 0x3E);
    ULONG reduction = 0;
    if (b->ulAddonMemory >= 800000) {
        // The high nibble counts down from 15 in steps of 2000 kHz: 0xF takes nothing off, and 0xD
        // takes off 4000.
        reduction = (15u - (reductions >> 4)) * 2000u;
    } else if (b->ulAddonMemory >= 400000) {
        reduction = (15u - (reductions != 0 ? 1u : 0u)) * 2000u;
    }
    // A BIOS clock too low for its reduction keeps its value rather than wrap around.
    if (reduction < freq) {
        freq -= reduction;
    }
    UCHAR o = pins(b, 0x3D);
    // The wanted graphics clock goes in first, and graphics_pll then raises it in place to the PLL
    // frequency. With 100000 kHz and only bit 7 of `o` set, the PLL ends at 150000 with divider
    // 0x23.
    s2.ulSystemPllFreq = freq;
    graphics_pll(s2.ulSystemPllFreq, s2.ucGraphicClockDiv, o & 0x04, o & 0x80);
    // Memory and warp clocks come from the same PLL, so they only get a divider code and do not
    // change its frequency.
    s2.ucMemoryClockDiv = code(o & 0x08, o & 0x40);
    s2.ucWarpClockDiv = code(o & 0x10, o & 0x20);
}

// Nothing to do in this layer: HALConfigOverride stores both words on the board itself after the
// slot returns.
ULONG HSLBDSAcceptConfig(PHALBOARD b, ULONG, ULONG) {
    HAL_GUARD(b);
    return b->ulStatus;
}

}  // namespace

void hal::bds::board_words(PHALBOARD b) {
    ULONG* limits = b->CrtcClockLimits[0];
    // The first limit fills two entries, so from there on each source index is one lower than its
    // target.
    limits[0] = limits[1] = b->aulClockLimit[0];
    limits[2] = b->aulClockLimit[1];
    limits[3] = b->aulClockLimit[2];
    limits[4] = b->aulClockLimit[3];
    limits[5] = 0x8001;
    limits[6] = 0;
    // PCI configuration offset 0x3C holds the interrupt line in its low byte; the whole doubleword
    // is kept.
    b->ulIntCtrlReg = pci_rd(b, 0x3C);
}

void hal::bds::bind_i2c_slots(PHALBOARD b, bool rev3_lines) {
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    const HALVGADACTBL* v = b->pVgaDacTbl;
    t->I2CSetClock = v->GpioSetClock;
    t->I2CSetData = v->GpioSetData;
    t->I2CGetMaxClockRate = v->GpioGetMaxClockRate;
    // Only the two read-back routines depend on the revision; setting the lines and the maximum
    // rate are the same for all.
    t->I2CReadClock = rev3_lines ? v->GpioReadClockRev3 : v->GpioReadClock;
    t->I2CReadData = rev3_lines ? v->GpioReadDataRev3 : v->GpioReadData;
}

ULONG HSLBDSInitAccess(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSInitAccess");
    map_apertures(b, kFbSize);
    return hsl_leave(b, "HSLBDSInitAccess");
}

ULONG HSLBDSValidatePhysAddr(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSValidatePhysAddr");
    remap_apertures(b, kFbSize);
    return hsl_leave(b, "HSLBDSValidatePhysAddr");
}

ULONG HSLBDSGetPInSInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSGetPInSInfo");
    b->pCoreTbl->ReadPInS(b, &b->ulBiosVersion);
    // Parses the block that ReadPInS has just loaded, so these two calls cannot be swapped.
    HALParsePInS3(b);
    // Bit 4 of byte 0x34 selects types 5 and 6, the ones fast_memory() accepts; otherwise the low
    // three bits of byte 0x36 choose between 1 and 2.
    if (pins(b, 0x34) & 0x10) {
        b->ulMemoryType = (pins(b, 0x34) & 0x40) ? 6 : 5;
    } else {
        b->ulMemoryType = (pins(b, 0x36) & 7) < 2 ? 1 : 2;
    }
    // The memory is initialised only if the status register does not already show it ready, and
    // this comes before the sizing below.
    if (!(rd(b, kStatus) & kStatusMemoryReady)) {
        HSLBDSSGRAMInit(b);
    }
    b->ulAddonMemory = 0;
    // Product ids 0xA0 to 0xBF in the low byte are not sized and keep an add-on size of 0.
    if ((b->ulProductID & 0xE0) != 0xA0) {
        ULONG found = 0;
        HALSizeMemory(b, 16u << 20, &found);
        // Guards the unsigned subtraction: a size at or below the base memory leaves the add-on at
        // 0 instead of wrapping.
        if (found > b->ulBaseMemory) {
            b->ulAddonMemory = found - b->ulBaseMemory;
        }
    }
    for (HALSCLKINFO* s : {&b->SClkInfoVGA, &b->SClkInfoSet1, &b->SClkInfoSet2}) {
        s->ucGraphicClockDesc = s->ucMemoryClockDesc = s->ucWarpClockDesc = 0;
        s->ulMCTLWTST = memory_timing(b);
    }

    ULONG addon_mb = b->ulAddonMemory >> 20;
    // Each add-on size has its own clock byte. Sizes other than 2, 4 and 8 MB, including none, use
    // 0x2C, which is also the fallback when the chosen byte is 0xFF.
    ULONG by_size = addon_mb == 2 ? 0x2D : addon_mb == 4 ? 0x2E : addon_mb == 8 ? 0x2F : 0x2C;
    ULONG graphics = mhz_or(b, by_size, pins(b, 0x2C));
    // The VGA clock falls back to the graphics clock just chosen, so it has to be worked out
    // second.
    ULONG vga = mhz_or(b, 0x2B, graphics);
    HALSCLKINFO& s1 = b->SClkInfoSet1;
    HALSCLKINFO& sv = b->SClkInfoVGA;
    s1.ulSystemPllFreq = graphics * 1000;
    sv.ulSystemPllFreq = vga * 1000;
    s1.ucGraphicClockDiv = sv.ucGraphicClockDiv = 0x11;
    UCHAR undivided = pins(b, 0x3A), option = pins(b, 0x34);
    // With bit 2 set, the PLL runs at the graphics clock itself. Otherwise 84 MHz becomes a PLL of
    // 168000 kHz with divider 0x12, or 126000 with 0x23 when option bit 0 is set.
    if (!(undivided & 0x04)) {
        graphics_pll(s1.ulSystemPllFreq, s1.ucGraphicClockDiv, false, option & 0x01);
        graphics_pll(sv.ulSystemPllFreq, sv.ucGraphicClockDiv, false, option & 0x01);
    }
    s1.ucMemoryClockDiv = sv.ucMemoryClockDiv = code(undivided & 0x08, option & 0x02);
    s1.ucWarpClockDiv = sv.ucWarpClockDiv = code(undivided & 0x10, option & 0x20);
    // Comes last because it may copy the finished first set.
    set_from_alternate(b);
    return hsl_leave(b, "HSLBDSGetPInSInfo");
}

ULONG HSLBDSGetBoardInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSGetBoardInfo");
    // Must run first: the memory type it sets decides the capability word below, and board_words
    // copies the clock limits.
    HSLBDSGetPInSInfo(b);
    board_words(b);
    // The two values differ only in bit 11, which is set when the memory is not fast.
    b->flEngineCaps1 = 0x16F77000 | (fast_memory(b) ? 0x1FB : 0x9FB);
    return hsl_leave(b, "HSLBDSGetBoardInfo");
}

ULONG HSLBDSInitExtraJmpTbl(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSInitExtraJmpTbl");
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    t->SetPowerState = HSLBDSSetPowerState;
    t->ValidateMode = HSLBDSValidateMode;
    t->ValidateVideoParameters = HSLBDSValidateVideoParameters;
    t->SwitchToVGA = HSLBDSSwitchToVGA;
    t->SetMode = HSLBDSSetMode;
    t->ProgramSystemClock = HSLBDSProgramSystemClock;
    t->SetDisplayStart = HSLBDSSetDisplayStart;
    layer::bind_tv_slots(b);
    // Reads the GPIO routines from the board's VGA DAC table, so that table must be in place
    // before this call.
    bind_i2c_slots(b, b->ulChipRev >= 3);
    t->GetMonitorEDID = HSLBDSGetMonitorEDID;
    t->GetAddOnInfo = HSLBDSGetAddOnInfo;
    t->HALSenseMonitorLoad = HALSenseMonitorLoad;
    t->ControlQAFCPort = HSLBDSControlQAFCPort;
    t->RoutePixelClock = HSLBDSRoutePixelClock;
    t->InitHardware = HSLBDSInitHardware;
    t->ValidatePhysAddr = HSLBDSValidatePhysAddr;
    t->ConfigOverride = HSLBDSAcceptConfig;
    t->CustomCall = HSLBDSCustomCall;
    return hsl_leave(b, "HSLBDSInitExtraJmpTbl");
}
