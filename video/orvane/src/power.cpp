// Power states of the adapter and of its display children.
#include "orvane/src/orvane.h"

namespace {

// Checks and applies power requests for the adapter and its display children. A child request
// blanks or wakes the active displays and, for Off and Hibernate, first saves four sequencer
// registers. An adapter request touches no display bits: it raises flags on the way down and, on
// the way up, reposts the chip if needed and puts the saved registers back. The two are linked
// through the extension: a child's On clears the flags, so it belongs after the adapter's On.
bool IsChild(ULONG id) {
    switch (id) {
    case 0x10000008: case 0x10000004: case 0x10000002: case 0x10000001:
    case 0x30000008: case 0x30000004: case 0x30000002:
        return true;
    }
    return false;
}

// Without a current mode, or in text mode, the earlier saved values stay as they are.
VOID SavePowerRegisters(PHW_DEVICE_EXTENSION hwde) {
    if (!hwde->pCurrentMode || hwde->pCurrentMode->ulModeNumber == MODE_NUMBER_TEXT) return;
    static const UCHAR kRegs[4] = {0x1E, 0x20, 0x26, 0x27};
    for (int i = 0; i < 4; ++i) hwde->ajSavedSeq[i] = SeqRead(hwde, kRegs[i]);
}

VOID RestorePowerRegisters(PHW_DEVICE_EXTENSION hwde) {
    static const UCHAR kRegs[4] = {0x1E, 0x20, 0x26, 0x27};
    VgaUnlockExtended(hwde);
    for (int i = 0; i < 4; ++i) SeqWrite(hwde, kRegs[i], hwde->ajSavedSeq[i]);
}

// The command register at offset 4 gets its I/O and memory enable bits (0 and 1) first, because
// the register writes that follow need the chip to decode its ports.
VOID RepostAdapter(PHW_DEVICE_EXTENSION hwde) {
    UCHAR config[64];
    VideoPortGetBusData(hwde, PCIConfiguration, 0, config, 0, sizeof(config));
    config[4] |= 3;
    VideoPortSetBusData(hwde, PCIConfiguration, 0, config, 0, sizeof(config));
    VgaUnlockExtended(hwde);
    SeqModify(hwde, 0x20, 0x7F, 0x81);
    InitAdapterFromRom(hwde);
}

// The crt1Bits value fills SR1F bits 6-7; onFlag counts only as zero or not. The panel's SR11 bits
// change first when going dark and last when waking, so the panel is never lit while the rest of
// the second path is being switched.
VOID SetDisplayPower(PHW_DEVICE_EXTENSION hwde, UCHAR crt1Bits, UCHAR secondBits, UCHAR onFlag) {
    if (hwde->ulActiveDisplayConfig & DEV_CRT1) SeqModify(hwde, 0x1F, 0x3F, crt1Bits);
    if (!(hwde->ulActiveDisplayConfig & DEV_SECOND)) return;
    bool lcd = hwde->ulActiveDisplayConfig & DEV_LCD;
    if (!onFlag) {
        if (lcd) SeqModify(hwde, 0x11, 0xF3, 0x0C);
        if (IsEarlyBios(hwde)) return;
        BridgeModify(hwde, IO_BRIDGE_B, 0x00, 0xDF, 0);
        SeqModify(hwde, 0x01, 0xFF, 0x20);
        // Saved once per dark period: a second request, such as Suspend then Off, would otherwise
        // save SR32 with bit 5 already cleared and lose the value to restore.
        if (!hwde->jSR32Saved) {
            hwde->jSavedSR32 = SeqRead(hwde, 0x32);
            hwde->jSR32Saved = 1;
            SeqModify(hwde, 0x32, 0xDF, 0);
        }
        SeqModify(hwde, 0x1E, 0xDF, 0);
    } else {
        if (!IsEarlyBios(hwde)) {
            SeqWrite(hwde, 0x32, hwde->jSavedSR32);
            SeqModify(hwde, 0x1E, 0xFF, 0x20);
            BridgeModify(hwde, IO_BRIDGE_B, 0x00, 0xFF, 0x20);
            SeqModify(hwde, 0x01, 0xDF, 0);
        }
        if (lcd) SeqModify(hwde, 0x11, 0xF3, secondBits);
    }
}

}  // namespace

VP_STATUS NTAPI VgaGetPowerState(PVOID HwDeviceExtension, ULONG id, PVIDEO_POWER_MANAGEMENT pm) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    ULONG state = pm->PowerState;
    VideoPortDebugPrint(Error, (PCHAR) "VgaGetPowerState: DeviceID=%x, PowerState=%x\n", id, state);
    bool adapter = id == DISPLAY_ADAPTER_HW_ID;
    if (!adapter && !IsChild(id)) return ERROR_INVALID_PARAMETER;
    if (state == 0 || state >= VideoPowerMaximum) return ERROR_INVALID_PARAMETER;
    // Kinds 2 to 4 accept adapter Off only when jSR1ABit4 is set.
    if (adapter && state == VideoPowerOff && IsIntegrated(hwde) && !hwde->jSR1ABit4) return ERROR_INVALID_FUNCTION;
    return NO_ERROR;
}

VP_STATUS NTAPI VgaSetPowerState(PVOID HwDeviceExtension, ULONG id, PVIDEO_POWER_MANAGEMENT pm) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    ULONG state = pm->PowerState;
    VideoPortDebugPrint(Error, (PCHAR) "VgaSetPowerState: PHWDE = %x, bVGAEnabled = %x, DeviceID=%x, PowerState=%x\n",
                        hwde, hwde->bVGAEnabled, id, state);
    if (IsChild(id)) {
        UCHAR crt1 = 0, second = 0x0C, on = 0;
        switch (state) {
        case VideoPowerOn:
            second = 0;
            on = 0x20;
            hwde->jSR32Saved = hwde->jOffFlag = hwde->jHibernateFlag = 0;
            break;
        case VideoPowerStandBy: crt1 = 0x40; break;
        case VideoPowerSuspend: crt1 = 0x80; break;
        case VideoPowerOff: crt1 = 0xC0; SavePowerRegisters(hwde); break;
        case VideoPowerHibernate: crt1 = 0x00; SavePowerRegisters(hwde); break;
        default: return ERROR_INVALID_PARAMETER;
        }
        // A nonzero adapter state means an adapter request came since the last child request; a
        // child's On then leaves the display registers alone. Clearing the state below makes the
        // next On act again.
        if (!(state == VideoPowerOn && hwde->ulAdapterPowerState != 0)) SetDisplayPower(hwde, crt1, second, on);
        hwde->ulAdapterPowerState = 0;
        hwde->jDisplayOn = state == VideoPowerOn || state == VideoPowerHibernate;
        return NO_ERROR;
    }
    if (id != DISPLAY_ADAPTER_HW_ID) return ERROR_INVALID_PARAMETER;
    if (state == VideoPowerOn) {
        if (!hwde->bVGAEnabled && (hwde->jOffFlag || hwde->jHibernateFlag)) RepostAdapter(hwde);
        // With VGA enabled, a kind 1 chip is reposted only if SR22 reads 0; the unlock comes first
        // because it opens the extended registers.
        if (hwde->bVGAEnabled && hwde->jChipKind == CHIP_K31 && hwde->jOffFlag) {
            VgaUnlockExtended(hwde);
            if (SeqRead(hwde, 0x22) == 0) RepostAdapter(hwde);
        }
        // Restoring after any repost makes the saved values the last ones written. The flags stay
        // set here, so another adapter On before a child's On restores again.
        if (hwde->jOffFlag || hwde->jHibernateFlag) RestorePowerRegisters(hwde);
    }
    if (state == VideoPowerSuspend || state == VideoPowerOff) hwde->jOffFlag = 1;
    if (state == VideoPowerHibernate) hwde->jHibernateFlag = 1;
    // StandBy and Shutdown are accepted too, but only their state is recorded.
    if (state == VideoPowerOn || state == VideoPowerSuspend || state == VideoPowerOff || state == VideoPowerHibernate)
        hwde->pGlobal->ulPowerChanged = 0xFFFFFFFF;
    hwde->ulAdapterPowerState = state;
    return state >= VideoPowerOn && state <= VideoPowerShutdown ? NO_ERROR : ERROR_INVALID_PARAMETER;
}
