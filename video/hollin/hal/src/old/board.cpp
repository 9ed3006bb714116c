// Board information of the older layers from the PInS, memory sizing, and the binding of their
// chip slots; the routines both layers share.
#include "hollin/hal/src/old/old.h"

using namespace hal;
using namespace hal::old;

namespace {

constexpr ULONG kMB = 1u << 20;
constexpr ULONG kZ710FbMask = 0xFF800000, kZ710FbSize = 0x800000, kRegMask = 0xFFFFC000, kRegSize = 0x4000;

ULONG probe_memory(const Layer& l, PHALBOARD b) {
    ULONG size = 0;
    UCHAR id = HALRdxId(b);
    if (l.z720) {
        HALProbeMemorySize(b, &size);
        // Behind the 0x33 part the interleaved memory answers twice.
        if (id == HAL_RDX_ID_33) {
            size /= 2;
        }
    } else if (id == HAL_RDX_ID_3030) {
        size = 2 * kMB;
    } else {
        HALSizeMemory(b, 8 * kMB, &size);
    }
    return size;
}

ULONG graphics_mhz(PHALBOARD b) {
    const UCHAR* p = b->PInS;
    ULONG mhz = p[0x2B];
    if (b->ulBaseMemory >= 4 * kMB && p[0x2D] != 0xFF) {
        mhz = p[0x2D];
    }
    if (b->ulBaseMemory == 8 * kMB && p[0x2E] != 0xFF) {
        mhz = p[0x2E];
    }
    return mhz == 0xFF ? 40 : mhz;
}

}  // namespace

namespace hal::old {

ULONG get_pins_info(const Layer& l, PHALBOARD b) {
    HAL_GUARD(b);
    b->pCoreTbl->ReadPInS(b, &b->ulBiosVersion);
    HALParsePInS2(b);
    if (!(pci_rd(b, kOption) & 1u << 21)) {
        l.power_up_old(b);
    }
    b->ulBaseMemory = probe_memory(l, b);
    b->ulAddonMemory = 0;
    HALSCLKINFO clock{};
    clock.ulMCTLWTST = b->ulMemOption;
    // The PLL runs at three times the graphics clock.
    clock.ulSystemPllFreq = graphics_mhz(b) * 3000;
    clock.ucGraphicClockDiv = 0x13;
    clock.ucMemoryClockDiv = 0x12;
    b->SClkInfoSet1 = b->SClkInfoVGA = b->SClkInfoSet2 = clock;
    return b->ulStatus;
}

ULONG get_board_info(const Layer& l, PHALBOARD b) {
    HAL_GUARD(b);
    l.get_pins_info(b);
    b->aulClockLimit[2] = 192000;
    b->aulClockLimit[3] = 144000;
    ULONG* limits = b->CrtcClockLimits[0];
    limits[0] = limits[1] = b->aulClockLimit[0];
    limits[2] = b->aulClockLimit[1];
    limits[3] = b->aulClockLimit[2];
    limits[4] = b->aulClockLimit[3];
    limits[5] = 0x3026;
    limits[6] = dac(b, kDacRevision) > 0x1F ? 1 : 0;
    b->ulIntCtrlReg = pci_rd(b, 0x3C);
    b->flEngineCaps1 = l.z720 ? 0x101683B : 0x16806;
    b->ModeInfoCRTC[0].flModeType = 0x100000;
    b->ModeInfoCRTC[1].flModeType = 0x180000;
    return b->ulStatus;
}

ULONG init_extra_jmptbl(const Layer& l, PHALBOARD b) {
    HAL_GUARD(b);
    bool lines33 = l.z720 && HALRdxId(b) == HAL_RDX_ID_33;
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    t->SetPowerState = l.set_power_state;
    t->ValidateMode = l.validate_mode;
    t->ValidateVideoParameters = l.validate_video_parameters;
    t->SwitchToVGA = l.switch_to_vga;
    t->SetMode = l.set_mode;
    t->ProgramSystemClock = HALSetSystemClockIfChanged;
    t->SetDisplayStart = HALSetDisplayStartCrtc1;
    t->DetectTV = HSLOldDetectTV;
    t->I2CSetClock = lines33 ? HALRdx33I2CSetClock : HALRdxI2CSetClock;
    t->I2CReadClock = lines33 ? HALRdx33I2CReadClock : HALRdxI2CReadClock;
    t->I2CSetData = lines33 ? HALRdx33I2CSetData : HALRdxI2CSetData;
    t->I2CReadData = lines33 ? HALRdx33I2CReadData : HALRdxI2CReadData;
    t->I2CGetMaxClockRate = HALRdxI2CGetMaxClockRate;
    t->GetMonitorEDID = l.get_monitor_edid;
    t->GetAddOnInfo = HSLOldGetAddOnInfo;
    t->HALSenseMonitorLoad = HSLOldSenseMonitor;
    t->InitHardware = l.init_hardware;
    t->ValidatePhysAddr = l.z720 ? HSLOldValidatePhysAddr : HALInitAccessTwoBar;
    return b->ulStatus;
}

}  // namespace hal::old

ULONG HSLZ710InitAccess(PHALBOARD b) {
    HAL_GUARD(b);
    b->ulRegApertureAddr = pci_rd(b, 0x10) & kRegMask;
    os(b)->OSMapRegisterAperture(b, b->ulRegApertureAddr, kRegSize);
    b->ulFbApertureAddr = pci_rd(b, 0x14) & kZ710FbMask;
    os(b)->OSMapFrameBufferAperture(b, b->ulFbApertureAddr, kZ710FbSize);
    return b->ulStatus;
}

ULONG HSLOldGetAddOnInfo(PHALBOARD b) {
    HAL_GUARD(b);
    b->flOutputCaps = 1;
    return b->ulStatus;
}

ULONG HSLOldSenseMonitor(PHALBOARD b, PUCHAR pLoad) {
    HAL_GUARD(b);
    *pLoad = 1;
    return b->ulStatus;
}

ULONG HSLOldDetectTV(PHALBOARD b, PULONG pConnected) {
    HAL_GUARD(b);
    UCHAR connected = 0;
    b->pMonitorTbl->TVByteReset(b, &connected);
    *pConnected = connected;
    return b->ulStatus;
}
