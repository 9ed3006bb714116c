// The video port's callbacks beside requests and discovery: power of the adapter and of its
// monitors, the reset before a restart, and quiescing the adapter's interrupt sources.
#include <initializer_list>

#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/vga.h"

namespace {

constexpr ULONG kCaptureChild = 0x80000004;
constexpr ULONG kMonitorId = 0x56524B00;  // "VRK" and the output; 0x80 set without EDID

// A failed read leaves the byte zero and so reports decoding as off. The whole byte is passed back
// so that the caller can add the memory bit without losing the others.
bool memory_decoding(PZAN_DEVICE_EXTENSION x, UCHAR* command) {
    UCHAR c = 0;
    VideoPortGetBusData(x, PCIConfiguration, x->ulPciSlot, &c, 4, 1);
    if (command) *command = c;
    return c & 0x2;
}

// Also guards the seven-entry tables in monitor_power, which are indexed by the state; the
// unspecified state 0 is refused.
bool valid_state(ULONG state) { return state >= VideoPowerOn && state <= VideoPowerShutdown; }

// The output of a monitor child id, or -1.
LONG monitor_output(ULONG id) {
    // The 0x80 bit does not change the output: 0x56524B81 and 0x56524B01 both give 1.
    if ((id & 0xFFFFFF00) != kMonitorId) return -1;
    switch (id & 0xFF) {
        case 0x00: case 0x80: return 0;
        case 0x01: case 0x81: return 1;
        default: return -1;
    }
}

VP_STATUS adapter_power(PZAN_DEVICE_EXTENSION x, ULONG state) {
    // A repeated request touches no hardware.
    if (state == x->ulPowerState) return NO_ERROR;
    PHALBOARD b = x->pBoard;
    UCHAR command = 0;
    if (state == VideoPowerOn) {
        // Decoding has to be on before the layer is called, because registers in memory space do
        // not answer without it.
        if (!memory_decoding(x, &command)) {
            command |= 0x2;
            VideoPortSetBusData(x, PCIConfiguration, x->ulPciSlot, &command, 4, 1);
        }
        HALSetPowerState(b, 0x80000000);
    } else if (valid_state(state)) {
        // With decoding off the registers cannot be reached, so the hardware steps are skipped,
        // but the new state is still recorded below.
        if (memory_decoding(x, nullptr)) {
            HALSetPowerState(b, 0x80000008);
            ZanQuiesceInterrupts(x);
        }
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    x->ulPowerState = state;
    return NO_ERROR;
}

VP_STATUS monitor_power(PZAN_DEVICE_EXTENSION x, LONG output, ULONG state) {
    if (!valid_state(state)) return ERROR_INVALID_PARAMETER;
    // An adapter that does not decode memory is left alone and the request still succeeds.
    if (!memory_decoding(x, nullptr)) return NO_ERROR;
    static constexpr UCHAR kSync[] = {0, 0x00, 0x10, 0x20, 0x30, 0x00, 0x00};
    static constexpr ULONG kLayer[] = {0, 0x10000000, 0x10000001, 0x10000004, 0x10000008, 0x10000000, 0x10000000};
    bool dual = x->ulDualViewActive != 0;
    // Outside DualView both halves run, whichever output was named. In DualView output 0 gets only
    // the register writes and output 1 only the layer call.
    if (!dual || output == 0) {
        UCHAR ext = ZanReadIndexed(x, 0x1FDE, 1) & ~0x30;
        ZanWriteIndexed(x, 0x1FDE, 1, static_cast<UCHAR>(ext | kSync[state]));
        UCHAR clocking = ZanReadIndexed(x, 0x1FC4, 1);
        // Suspend, for example, puts 0x20 in the sync bits and sets sequencer bit 5, which blanks
        // the screen. Hibernate and shutdown get the same values as on, in both tables.
        bool off = state >= VideoPowerStandBy && state <= VideoPowerOff;
        ZanWriteIndexed(x, 0x1FC4, 1, static_cast<UCHAR>(off ? clocking | 0x20 : clocking & ~0x20));
    }
    if (!dual || output == 1) HALSetPowerState(x->pBoard, kLayer[state]);
    return NO_ERROR;
}

}  // namespace

VP_STATUS NTAPI HwSetPowerState(PVOID HwDeviceExtension, ULONG HwId, PVIDEO_POWER_MANAGEMENT VideoPowerControl) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    if (!x || !VideoPowerControl) return ERROR_INVALID_PARAMETER;
    ULONG state = VideoPowerControl->PowerState;
    if (HwId == DISPLAY_ADAPTER_HW_ID) return adapter_power(x, state);
    // The capture child has no hardware step; its state is only checked.
    if (HwId == kCaptureChild) return valid_state(state) ? NO_ERROR : ERROR_INVALID_PARAMETER;
    LONG output = monitor_output(HwId);
    return output < 0 ? ERROR_INVALID_PARAMETER : monitor_power(x, output, state);
}

// Reports whether a child could take the state, without changing power or the recorded state. The
// layer's held status is cleared even when the answer is an error.
VP_STATUS NTAPI HwGetPowerState(PVOID HwDeviceExtension, ULONG HwId, PVIDEO_POWER_MANAGEMENT VideoPowerControl) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    if (!x || !VideoPowerControl) return ERROR_INVALID_PARAMETER;
    x->pBoard->ulStatus = 0;
    bool known = HwId == DISPLAY_ADAPTER_HW_ID || HwId == kCaptureChild || monitor_output(HwId) >= 0;
    return known && valid_state(VideoPowerControl->PowerState) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

BOOLEAN NTAPI HwResetHw(PVOID HwDeviceExtension, ULONG, ULONG) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    if (!x) return FALSE;
    PHALBOARD b = x->pBoard;
    PHALMODEINFO mode = &b->ModeInfoCRTC[x->ulCrtcIndex & 1];
    // A zero display width means there is nothing to undo. It is zeroed at the end, so a second
    // call skips the whole block.
    if (mode->ulDispWidth && x->ucDisplayDriven) {
        ULONG dac = b->CrtcClockLimits[0][5];
        if (dac == 0x3026 || dac == 0x3030 || dac == 0x3033 || dac == 0x8001) {
            // The hardware cursor off: indexed DAC register 6, bits 1..0.
            VideoPortWriteRegisterUchar(x->pRegisterWindow + 0x3C00, 6);
            UCHAR cursor = VideoPortReadRegisterUchar(x->pRegisterWindow + 0x3C0A);
            VideoPortWriteRegisterUchar(x->pRegisterWindow + 0x3C0A, static_cast<UCHAR>(cursor & ~0x3));
        }
        b->ulStatus = 0;
        // The fill uses the current mode record, so it must come before the return to VGA and
        // before the width is cleared.
        ZanFillScreen(x, mode, 0);
        if (ZanBoardWords(b)->ulVgaEnabled & 1) {
            VgaCompatResetToVga(x);
            x->ucDisplayDriven = 0;
        }
    }
    mode->ulDispWidth = 0;
    // FALSE on each path leaves the return to text mode to the system.
    return FALSE;
}

// Does nothing when the interrupt is unusable. The interrupt state is off for the whole sequence
// and must be turned on again on the way out, so an early return added in between would leave it
// off.
VOID ZanQuiesceInterrupts(PZAN_DEVICE_EXTENSION pExt) {
    if (!pExt || !pExt->ucInterruptUsable) return;
    auto reg = [&](ULONG offset) { return reinterpret_cast<PULONG>(pExt->pRegisterWindow + offset); };
    ZanSetInterruptState(pExt, FALSE);
    VideoPortWriteRegisterUlong(reg(0x1E1C), 0);
    VideoPortWriteRegisterUlong(reg(0x3E38), 0);
    ULONG status = VideoPortReadRegisterUlong(reg(0x1E14));
    // Each pending bit is acknowledged by a write of its own, and bits outside this list are left
    // as they are.
    for (ULONG bit : {0x1u, 0x4u, 0x20u, 0x200u})
        if (status & bit) VideoPortWriteRegisterUlong(reg(0x1E18), bit);
    UCHAR vertical = ZanReadIndexed(pExt, 0x1FD4, 0x11);
    // In VGA CRTC register 0x11, bit 5 set disables the vertical interrupt and bit 4 clear drops a
    // pending one. The remaining bits are kept because they include the end of vertical retrace
    // and the write protection.
    ZanWriteIndexed(pExt, 0x1FD4, 0x11, static_cast<UCHAR>((vertical | 0x20) & ~0x10));
    ULONG video_in = VideoPortReadRegisterUlong(reg(0x3E30));
    for (ULONG bit : {0x1u, 0x2u, 0x4u})
        if (video_in & bit) VideoPortWriteRegisterUlong(reg(0x3E34), bit);
    ZanSetInterruptState(pExt, TRUE);
}
