// Finding and claiming an adapter: the process-wide lists on the first call, the access ranges, the
// hardware layer's board information and start, the board's configuration and the views it runs.
#include <cpuid.h>
#include <cstring>

#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/interrupt.h"
#include "hollin/miniport/src/miniport.h"
#include "nt/hal.h"
#include "hollin/miniport/src/otherstate.h"
#include "hollin/miniport/src/vga.h"
#include "hollin/miniport/src/settings.h"

// Found once on the first call and then shared by the adapters; ZanInitHardware and
// ZanConfigureBoard test it for each board.
ULONG ZanHostBridgeFlags;
ULONG ZanProcessorFlag;
// Settings after the driver-wide registry pass. Each adapter starts from a copy of this record and
// then reads its device and TV values over it.
ULONG ZanDefaultSettingsRecord[ZAN_SETTINGS];

namespace {

constexpr ULONG kRegWindow = 0x4000, kThirdWindow = 0x800000;
constexpr ULONG kErrMemoryDecode = 0x90061302, kErrRanges = 0x90056060,
                kErrDuplicate = 0x90054060;

ULONG pci_dword(PZAN_DEVICE_EXTENSION x, ULONG offset) {
    // Starts at zero, so a read that delivers nothing returns 0 instead of stack contents.
    ULONG v = 0;
    VideoPortGetBusData(x, PCIConfiguration, x->ulPciSlot, &v, offset, 4);
    return v;
}
void set_pci_dword(PZAN_DEVICE_EXTENSION x, ULONG offset, ULONG v) {
    VideoPortSetBusData(x, PCIConfiguration, x->ulPciSlot, &v, offset, 4);
}
UCHAR pci_byte(PZAN_DEVICE_EXTENSION x, ULONG offset) {
    UCHAR v = 0;
    VideoPortGetBusData(x, PCIConfiguration, x->ulPciSlot, &v, offset, 1);
    return v;
}
void set_pci_byte(PZAN_DEVICE_EXTENSION x, ULONG offset, UCHAR v) {
    VideoPortSetBusData(x, PCIConfiguration, x->ulPciSlot, &v, offset, 1);
}

// Errors stay in the board's ulStatus until someone clears it. The steps of the start return that
// word, and ZanFindAdapter tests it before going on to the next.
bool error_held(PZAN_DEVICE_EXTENSION x) { return HALIsErrorHeld(x->pBoard->ulStatus); }

// ---- first call: host bridges and the processor

ULONG config_id(ULONG bus, ULONG device) {
    ULONG id = 0xFFFFFFFF;
    // A short read is turned into 0xFFFFFFFF, the value an empty slot gives, so that callers need
    // to handle one kind of absence.
    if (HalGetBusDataByOffset(PCIConfiguration, bus, PciSlot(device, 0), &id, 0, 4) < 4) {
        return 0xFFFFFFFF;
    }
    return id;
}

struct Found {
    ULONG bus, device;
};

// The first function 0 on buses 0..255 whose vendor and device match one of `ids` (vendor in the
// low half).
bool ZanPciDevicePresent(const ULONG* ids, ULONG count, Found* at) {
    // Walks up to 8192 bus and device pairs with one config read each and stops at the first
    // match, so the lowest bus wins, then the lowest device.
    for (ULONG bus = 0; bus < 256; ++bus) {
        for (ULONG device = 0; device < 32; ++device) {
            ULONG id = config_id(bus, device);
            for (ULONG i = 0; i < count; ++i) {
                if (id == ids[i]) {
                    if (at) *at = {bus, device};
                    return true;
                }
            }
        }
    }
    return false;
}

// Same layout as the first config dword: pci_id(0x7D11, 0x7A31) is 0x7A317D11.
constexpr ULONG pci_id(ULONG vendor, ULONG device) { return device << 16 | vendor; }

VOID ZanScanHostBridges(VOID) {
    ZanHostBridgeFlags = 0;
    static const struct {
        ULONG ids[2];
        ULONG count, flag;
        bool stop;
    } kProbes[] = {
        {{pci_id(0x7D11, 0x7A31)}, 1, ZAN_BRIDGE_A, true}, {{pci_id(0x7D11, 0x7A32)}, 1, ZAN_BRIDGE_B, true},
        {{pci_id(0x7D16, 0x7908)}, 1, 0, true},
        {{pci_id(0x7D11, 0x7A33), pci_id(0x7D11, 0x7A34)}, 2, 0, true},
        {{pci_id(0x7D16, 0x7907)}, 1, ZAN_BRIDGE_C, true},
    };
    // The first probe that hits ends the scan, also when its flag is 0. Such entries therefore
    // leave the flags empty but still keep the register write below from running.
    for (const auto& p : kProbes) {
        if (ZanPciDevicePresent(p.ids, p.count, nullptr)) {
            ZanHostBridgeFlags |= p.flag;
            return;
        }
    }
    // Reached when none of the probes matched; the address found is needed because the write goes
    // to that same device.
    const ULONG kLate[] = {pci_id(0x7D15, 0x7C06), pci_id(0x7D15, 0x7C07)};
    Found at{};
    if (ZanPciDevicePresent(kLate, 2, &at)) {
        ULONG nine = 9;
        HalSetBusDataByOffset(PCIConfiguration, at.bus, PciSlot(at.device, 0), &nine, 0xA4, 4);
    }
}

ULONG processor_flag() {
    unsigned top = __get_cpuid_max(0, nullptr);  // 0 when the identification bit cannot be toggled
    if (top < 2) {
        return 0;
    }
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    char vendor[12];
    // The vendor text is spread over EBX, EDX and ECX in that order. It fills the 12 bytes without
    // a terminator, hence memcmp with a length.
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &c, 4);
    return memcmp(vendor, "VaronVaronVa", 12) == 0 ? 1 : 0;
}

// Runs once before the first adapter is set up, and again if no_adapter rearms it. Defaults come
// first, registry values overwrite them, and the fixed assignments after that override both, so
// moving the read down would let the registry undo them.
void first_call_lists(PZAN_DEVICE_EXTENSION x) {
    ZanScanHostBridges();
    ZanReadResolutionLists(x);
    ULONG* s = ZanDefaultSettingsRecord;
    ZanDefaultSettings(s);
    ZanReadSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, ZAN_SCOPE_DRIVER, s);
    s[0] = s[1] = s[2] = s[16];
    s[28] = 0;
    s[12] = 1;
    s[33] = 0;
    // A width is removed only while at least two remain, here and in the loop below, so the list
    // cannot run empty even if the settings for all widths are 0.
    if (!s[97] && ZanPixelWidthCount > 1) {
        ZanRemovePixelWidth(8);
    }
    const struct {
        ULONG setting;
        UCHAR width;
    } kDepths[] = {{39, 15}, {98, 16}, {42, 24}, {99, 32}};
    for (const auto& d : kDepths) {
        if (!s[d.setting] && ZanPixelWidthCount >= 2) {
            ZanRemovePixelWidth(d.width);
        }
    }
    if (!s[40]) {
        s[14] = s[18];
    }
    ZanProcessorFlag = processor_flag();
}

// ---- the chip

ULONG ZanCheckChipSupport(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    b->ulChipID = pci_dword(x, 0);
    b->ulChipRev = pci_byte(x, 8);
    // Chips in mask 0x1F get 0 instead of what config offset 0x2C holds.
    b->ulSubSystemID = ZanIsChipInMask(x, 0x1F) ? 0 : pci_dword(x, 0x2C);
    return b->ulStatus;
}

VOID ZanScanMultiChipBoard(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    // Clears the four position bits first, so a repeated scan does not add to an earlier result
    // and the early returns leave the board marked as a single chip.
    b->flBoard &= ~0xF000u;
    if (x->ulPciBus == 0) {
        return;
    }
    // Built like a config dword, vendor in the low half, so it compares directly with config_id.
    ULONG own = x->ulPciVendorId | x->ulPciDeviceId << 16;
    ULONG found = 0, position = 0;
    for (ULONG device = 0; device < 32 && found < 4; ++device) {
        if (config_id(x->ulPciBus, device) == own) {
            if (PciSlot(device, 0) == x->ulPciSlot) {
                // Counts from 1, so 0 means that this chip was not met. With equal chips at
                // devices 2, 5 and 7 and this one at 5, found ends as 3 and position as 2.
                position = found + 1;
            }
            ++found;
        }
    }
    if (found < 2 || position == 0) {
        return;
    }
    if (position == 1) {
        b->flBoard |= 0x1000;
        return;
    }
    ULONG version = 0;
    // A later chip is marked only when its PInS cannot be read; that error is the expected sign
    // and is cleared. Position 2 sets 0x2000, and the limit of four chips keeps the shift at or
    // below 0x8000, inside the mask cleared above.
    if (HALIsErrorHeld(HALReadPInS(b, &version))) {
        b->ulStatus = 0;
        b->flBoard |= 0x1000u << (position - 1);
    }
}

VOID ZanFlatPanelStrapTest(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    b->flBoard &= ~(ZAN_BOARD_PANEL_STRAP_A | ZAN_BOARD_PANEL_STRAP_B);
    // Bit 8 of config offset 0x40 and the slot must agree: set with slot 2 gives strap A, clear
    // with slot 3 gives strap B, and other combinations give neither.
    bool bit8 = pci_dword(x, 0x40) & 0x100;
    ULONG slot = x->ulPciSlot;
    if (bit8 && slot == 2) {
        b->flBoard |= ZAN_BOARD_PANEL_STRAP_A;
    } else if (!bit8 && slot == 3) {
        b->flBoard |= ZAN_BOARD_PANEL_STRAP_B;
    }
}

ULONG ZanApplyChipQuirks(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    ULONG device = x->ulPciDeviceId;
    // The device ids exclude one another, so a board gets at most one of these treatments.
    if (device == 0x7B3E || device == 0x7B55) {
        ZanScanMultiChipBoard(x);
    } else if (device == 0x7B03) {
        ZanFlatPanelStrapTest(x);
    } else if (device == 0x7B13 && (pci_byte(x, 0x43) & 0x1F) == 4) {
        b->flBoard |= 0x800;
    }
    return b->ulStatus;
}

// Turns off bit 8 at offset 0x40 and turns on memory decoding in the command register, so the
// memory check in ZanReadPciApertures can pass afterwards. The choice is recorded in
// ucVgaDecodeOff, which keeps a later pass from reporting VGA again and makes ZanInitHardware drop
// the VGA strap.
VOID ZanDisableVgaDecode(PZAN_DEVICE_EXTENSION x, PBOOLEAN vga) {
    set_pci_dword(x, 0x40, pci_dword(x, 0x40) & ~0x100u);
    set_pci_dword(x, 0x04, pci_dword(x, 0x04) | 0x2);
    *vga = FALSE;
    x->ucVgaDecodeOff = 1;
}

ULONG ZanReadPciApertures(PZAN_DEVICE_EXTENSION x, PULONG regs, PULONG fb, PBOOLEAN vga) {
    ULONG device = x->ulPciDeviceId, rev = x->pBoard->ulChipRev;
    // These chips have the register and frame buffer base addresses the other way round; two of
    // them only below revision 3.
    bool swap = device == 0x7B03 || ((device == 0x7B06 || device == 0x7B23) && rev < 3);
    ULONG control = pci_dword(x, swap ? 0x10 : 0x14), frame = pci_dword(x, swap ? 0x14 : 0x10);
    *regs = control & 0xFFFFC000;
    *fb = frame & (ZanIsChipInMask(x, 0x07) ? 0xFF800000 : 0xFF000000);
    // Rounding down to 8 MB also strips the flag bits of the base address. A result of 0 means
    // there is no third window, and the range code then leaves it out.
    x->ulThirdWindow = pci_dword(x, 0x18) & ~0x7FFFFFu;
    *vga = !x->ucVgaDecodeOff && !(pci_dword(x, 0x08) & 0x800000);
    ULONG command = pci_dword(x, 0x04);
    // With I/O decoding off the VGA ports cannot answer, so VGA is given up. The command word is
    // read again because that call changes it.
    if (*vga && !(command & 1)) {
        ZanDisableVgaDecode(x, vga);
        command = pci_dword(x, 0x04);
    }
    if (!(command & 2)) {
        HALReportError(x->pBoard, kErrMemoryDecode);
    }
    return x->pBoard->ulStatus;
}

void set_range(VIDEO_ACCESS_RANGE& r, ULONG start, ULONG length, UCHAR io, UCHAR visible, UCHAR shareable) {
    r = VIDEO_ACCESS_RANGE{};
    r.RangeStart.QuadPart = start;
    r.RangeLength = length;
    r.RangeInIoSpace = io;
    r.RangeVisible = visible;
    r.RangeShareable = shareable;
}

// Claims the windows in two steps. The register, frame buffer, third and ROM ranges must be
// granted or the adapter fails; the legacy VGA ranges are then tried on top, and a refusal merely
// costs the VGA part. The aperture addresses are stored at the end, so they are set only when the
// claim succeeded.
ULONG ZanSetupAccessRanges(PZAN_DEVICE_EXTENSION x, PBOOLEAN vga) {
    ULONG regs = 0, fb = 0;
    if (HALIsErrorHeld(ZanReadPciApertures(x, &regs, &fb, vga))) {
        return x->pBoard->ulStatus;
    }
    ZanUnmapRanges(x);
    ULONG n = 0;
    set_range(x->AccessRanges[n++], regs, kRegWindow, 0, 0, 0);
    // The window is 16 MB for chips in mask 0x1F8, 32 MB for mask 0x400 and 8 MB for the others.
    ULONG fb_length = ZanIsChipInMask(x, 0x1F8) ? 0x1000000 : ZanIsChipInMask(x, 0x400) ? 0x2000000 : 0x800000;
    set_range(x->AccessRanges[n++], fb, fb_length, 0, 0, 0);
    if (x->ulThirdWindow) {
        set_range(x->AccessRanges[n++], x->ulThirdWindow, kThirdWindow, 0, 0, 0);
    }
    if (*vga) {
        set_range(x->AccessRanges[n++], 0xC0000, 0x8000, 0, 0, 1);
    }
    x->ulRangeCount = n;
    if (VideoPortVerifyAccessRanges(x, n, x->AccessRanges) != NO_ERROR) {
        // Verifying zero ranges gives back whatever the port holds for this adapter.
        VideoPortVerifyAccessRanges(x, 0, nullptr);
        x->ulRangeCount = 0;
        HALReportError(x->pBoard, kErrRanges);
        return x->pBoard->ulStatus;
    }
    if (*vga) {
        set_range(x->AccessRanges[n++], 0x3B0, 12, 1, 1, 0);
        set_range(x->AccessRanges[n++], 0x3C0, 32, 1, 1, 0);
        set_range(x->AccessRanges[n++], 0xA0000, 0x20000, 0, 1, 0);
        if (VideoPortVerifyAccessRanges(x, n, x->AccessRanges) != NO_ERROR) {
            // Drops the three legacy ranges just added and claims the rest again: with a third
            // window n goes from 4 to 7 and back to 4. The order matters, since cutting the count
            // removes only the last entries.
            n -= 3;
            VideoPortVerifyAccessRanges(x, n, x->AccessRanges);
        } else {
            x->ucLegacyRangesClaimed = 1;
        }
        x->ulRangeCount = n;
    }
    x->pBoard->ulRegApertureAddr = regs;
    x->pBoard->ulFbApertureAddr = fb;
    return x->pBoard->ulStatus;
}

ULONG ZanInitHardware(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    PHALOSHOST h = b->pOSHost;
    // Set before the hardware layer is called. More than three ranges means that the third window
    // and the ROM range were both claimed, even if the legacy ranges were refused.
    h->bVgaEnabled = x->ucLegacyRangesClaimed || (x->ulRangeCount > 3);
    HALGetBoardInfo(b);
    if (error_held(x)) return b->ulStatus;
    HALInitHardware(b);
    if (error_held(x)) return b->ulStatus;
    // The monitors as they are at start-up; children are read again on enumeration.
    for (ULONG output = 0; output < 2; ++output) {
        HALGetMonitorInfo(b, output);
        // An output without a readable monitor is normal, so its error must not end the start.
        if (error_held(x)) b->ulStatus = 0;
    }
    // Replaces the existing frame buffer mapping with one of 64 KB.
    b->pOSServices->OSUnmapFrameBufferAperture(b);
    b->pOSServices->OSMapFrameBufferAperture(b, b->ulFbApertureAddr, 0x10000);
    if (x->ucVgaDecodeOff) {
        // Must come before the straps are copied into the board words below, or the copy would
        // still show VGA.
        b->flStraps &= ~HAL_STRAP_VGA;
    }
    b->ModeInfoCRTC[0].flModeType = 0x100000;
    b->ModeInfoCRTC[1].flModeType = 0x180000;
    x->ulVideoMemorySize = b->ulBaseMemory + b->ulAddonMemory;
    ZanBuildSerialKeys(x);
    ZanBoardWords(b)->ulVgaEnabled = b->flStraps;
    if (ZanHostBridgeFlags & ZAN_BRIDGE_B) {
        set_pci_byte(x, 0x43, pci_byte(x, 0x43) | 0x20);
        b->flBoard |= 0x2;
    } else {
        b->flBoard &= ~0x2u;
    }
    // The legacy ranges are kept only for a board with a panel, where they are mapped for VGA
    // emulation. Otherwise the count shrinks by three, which hits the right entries because they
    // were added last, and the shorter list is verified again.
    if (x->ucLegacyRangesClaimed) {
        if (ZanIsOutputPresent(x, 2)) {
            PHYSICAL_ADDRESS p;
            p.QuadPart = 0xA0000;
            x->pVgaMemory = static_cast<PUCHAR>(VideoPortGetDeviceBase(x, p, 0x20000, FALSE));
            p.QuadPart = 0x3B0;
            // 48 ports from 0x3B0 reach 0x3DF and so span both claimed port ranges, 0x3B0 to 0x3BB
            // and 0x3C0 to 0x3DF.
            x->pVgaPorts = static_cast<PUCHAR>(VideoPortGetDeviceBase(x, p, 48, VIDEO_MEMORY_SPACE_IO));
            x->ucVgaEmulation = 1;
        } else {
            x->ulRangeCount -= 3;
            x->ucLegacyRangesClaimed = 0;
            VideoPortVerifyAccessRanges(x, x->ulRangeCount, x->AccessRanges);
        }
    }
    return b->ulStatus;
}

BOOLEAN same_apertures(PZAN_DEVICE_EXTENSION listed, PVOID context) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(context);
    // The extension under test is left out, as it would match itself; one equal aperture is enough
    // for a duplicate.
    return listed != x && (listed->pBoard->ulFbApertureAddr == x->pBoard->ulFbApertureAddr ||
                           listed->pBoard->ulRegApertureAddr == x->pBoard->ulRegApertureAddr);
}

ULONG ZanCheckDuplicateAdapter(PZAN_DEVICE_EXTENSION x) {
    if (ZanFindListedAdapter(same_apertures, x)) {
        HALReportError(x->pBoard, kErrDuplicate);
    }
    return x->pBoard->ulStatus;
}

ULONG ZanMarkSharedRanges(PZAN_DEVICE_EXTENSION x) {
    // The windows were added first, so indexes 0 and 1, and 2 when a third window exists, are the
    // ones to share. The new flags reach the port through the second verify.
    ULONG windows = x->ulThirdWindow ? 3 : 2;
    for (ULONG i = 0; i < windows && i < x->ulRangeCount; ++i) {
        x->AccessRanges[i].RangeShareable = 1;
    }
    if (VideoPortVerifyAccessRanges(x, x->ulRangeCount, x->AccessRanges) != NO_ERROR) {
        HALReportError(x->pBoard, kErrRanges);
    }
    return x->pBoard->ulStatus;
}

VOID write_dword_setting(PZAN_DEVICE_EXTENSION x, const char* name, ULONG value) {
    ZanSetRegistryValue(x, name, &value, sizeof value);
}

void clear_registers(PZAN_DEVICE_EXTENSION x, ULONG from, ULONG to) {
    // Both ends are included, in steps of 4: from 0x2C30 to 0x2C38 clears three registers, and
    // equal ends clear one.
    for (ULONG r = from; r <= to; r += 4) {
        VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(x->pRegisterWindow + r), 0);
    }
}

// Turns settings, straps and output flags into the state the rest of the driver reads. It runs
// after the device and TV settings are read, because it overrides some of them, and before
// ZanSelectOutputs.
ULONG ZanConfigureBoard(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    PZAN_BOARD_WORDS w = ZanBoardWords(b);
    ULONG* s = x->aulSettings;
    x->ucEnable3dClock = static_cast<UCHAR>(s[24] != 0);
    b->ucSecondCrtcInUse = 0;
    b->ucSingleOutput = 0;
    // Needs the processor flag, a host other than bridge A and setting 10 together.
    w->aucFeature[0] = ZanProcessorFlag && !(ZanHostBridgeFlags & ZAN_BRIDGE_A) && s[10];
    w->aucFeature[1] = static_cast<UCHAR>(ZanProcessorFlag);
    w->aucFeature[2] = 0;
    w->aucFeature[4] = (ZanHostBridgeFlags & ZAN_BRIDGE_C) ? 1 : 0;
    w->aucFeature[5] = 0;
    x->ucInterruptUsable = 0;
    ZanInitIrqSharing(x);
    memset(ZanDxState(x), 0, sizeof(ZAN_DX_STATE));
    // Marks that no mode is current yet; 0 would be a real index.
    ZanModeState(x)->lCurrentIndex = -1;
    if (b->flBoard & (ZAN_BOARD_PANEL_STRAP_A | ZAN_BOARD_PANEL_STRAP_B)) {
        s[25] = 0;
    }
    if (x->ucVgaEmulation) {
        // Emulation forces the setting on before it is written, so that the registry value agrees
        // with what is in force.
        s[28] = 1;
    }
    write_dword_setting(x, "VgaCompatible", s[28] ? 1 : 0);
    if (b->flOutputCaps & HAL_OUTCAP_TV) b->flBoard |= ZAN_BOARD_TV;
    if (b->flOutputCaps & HAL_OUTCAP_DUAL_CHECK) b->flBoard |= ZAN_BOARD_SECOND_CRTC;
    // TV output needs both board bits. When one is missing the setting is cleared in the registry
    // as well as in memory, so the next start does not read it back. The TV bit is set from the
    // output flags just above, which is why this test comes after.
    if ((!(b->flBoard & 0x40) || !(b->flBoard & ZAN_BOARD_TV)) && s[20]) {
        s[20] = 0;
        write_dword_setting(x, "User.TVOut", 0);
    }
    if (ZanIsChipInMask(x, ZAN_CHIPS_Z310_DUAL)) {
        clear_registers(x, 0x3D20, 0x3D20);
    }
    if (x->ulPciDeviceId == 0x7B47) {
        clear_registers(x, 0x2C30, 0x2C38);
        clear_registers(x, 0x2C58, 0x2C5C);
        clear_registers(x, 0x2CF8, 0x2CFC);
        clear_registers(x, 0x2C24, 0x2C24);
        clear_registers(x, 0x2CA4, 0x2CB0);
        clear_registers(x, 0x1C0C, 0x1C0C);
        clear_registers(x, 0x2C3C, 0x2C3C);
        clear_registers(x, 0x2C28, 0x2C2C);
    }
    w->ulMaxWidth = ZanIsChipInMask(x, ZAN_CHIPS_Z310_DUAL) ? 4096 : 2048;
    bool panel = ZanIsOutputPresent(x, 2);
    if (panel && x->ucVgaEmulation) {
        x->pEmulatorPorts = ZanEmulatorPortTable(b->Output[1].ulWidth == 1280);
    }
    x->ulFlatPanelValue = panel ? b->Output[1].ulWidth : 0;
    w->aucFeature[3] = 0;
    if (!ZanIsChipInMask(x, 0x01) && !(b->flBoard & 0x800)) {
        // Takes the bus-master enable, bit 2 of the PCI command register. The fetch pointer and
        // end registers are then zeroed, so they start out equal with nothing to fetch.
        w->aucFeature[3] = (pci_dword(x, 0x04) >> 2) & 1;
        clear_registers(x, 0x1E58, 0x1E5C);
    }
    x->ucInterruptUsable = 0;
    x->ucVgaWindow = 1;
    // The memory clock and the graphics clock derived from it by the board's clock ratio.
    w->ulClockWord = b->SClkInfo.ulSystemPllFreq;
    // The high nibble is the multiplier and the low nibble the divisor: a ratio of 0x23 turns a
    // clock of 240 into 160. A zero divisor gives 0 instead of a division fault.
    UCHAR ratio = b->SClkInfo.ucGraphicClockDiv;
    w->ulClockScaled = (ratio & 0x0F) ? w->ulClockWord * (ratio >> 4) / (ratio & 0x0F) : 0;
    w->ucHasDefaultGraphic = ZanHasDefaultGraphicTimings(x);
    return b->ulStatus;
}

// Copes with a half-finished alloc_mode_lists, since null entries are skipped and freed ones are
// set to null. apCustomTable holds the same pointers as apModeTable, so it is cleared without a
// second free.
void free_mode_lists(PZAN_DEVICE_EXTENSION x) {
    PZAN_MODE_STATE m = ZanModeState(x);
    for (PZAN_MODE_ENTRY& l : m->apList) {
        if (l) {
            VideoPortFreePool(x, l);
            l = nullptr;
        }
    }
    m->pList = nullptr;
    for (PUCHAR& t : m->apModeTable) {
        if (t) {
            VideoPortFreePool(x, t);
            t = nullptr;
        }
    }
    x->apCustomTable[0] = x->apCustomTable[1] = nullptr;
    x->ulCustomRecords = 0;
}

constexpr ULONG kPoolTag = 0x6E615A48;  // "HZan"

PZAN_MODE_ENTRY alloc_list(PZAN_DEVICE_EXTENSION x, ULONG entries) {
    auto* l = static_cast<PZAN_MODE_ENTRY>(
        VideoPortAllocatePool(x, VpNonPagedPool, entries * sizeof(ZAN_MODE_ENTRY), kPoolTag));
    if (l) {
        memset(l, 0, entries * sizeof(ZAN_MODE_ENTRY));
        // The end mark in the first entry makes the new list read as empty.
        l[0].usDeskWidth = ZAN_LIST_END;
    }
    return l;
}

PUCHAR alloc_table(PZAN_DEVICE_EXTENSION x, ULONG entries) {
    ULONG size = entries * ZAN_CUSTOM_RECORD_SIZE + ZAN_CUSTOM_STORED_SIZE;
    auto* t = static_cast<PUCHAR>(VideoPortAllocatePool(x, VpNonPagedPool, size, kPoolTag));
    if (t) {
        memset(t, 0, size);
        // Not loaded: the first word of the first record is -1.
        memset(t + ZAN_CUSTOM_HEADER_SIZE, 0xFF, 4);
    }
    return t;
}

// One list and one table; the dual-CRTC family gets a list three times as long for the layouts of
// both CRTCs, a second list for a DualView secondary and a table per CRTC.
bool alloc_mode_lists(PZAN_DEVICE_EXTENSION x) {
    // A failure returns with earlier blocks still attached to the mode state; the caller's
    // free_mode_lists releases them. With a capacity of 100, a dual-CRTC chip gets lists of 300
    // and 100 entries and other chips get one of 100.
    PZAN_MODE_STATE m = ZanModeState(x);
    ULONG entries = ZanModeListCapacity();
    bool dual = ZanIsChipInMask(x, ZAN_CHIPS_DUAL_CRTC);
    ULONG views = dual ? 2 : 1;
    for (ULONG i = 0; i < views; ++i) {
        m->aulListCapacity[i] = dual && i == 0 ? 3 * entries : entries;
        m->apList[i] = alloc_list(x, m->aulListCapacity[i]);
        m->apModeTable[i] = alloc_table(x, entries);
        if (!m->apList[i] || !m->apModeTable[i]) {
            return false;
        }
        x->apCustomTable[i] = m->apModeTable[i];
    }
    x->ulCustomRecords = entries;
    m->pList = m->apList[0];
    m->ulListCapacity = m->aulListCapacity[0];
    return true;
}

void give_up_ranges(PZAN_DEVICE_EXTENSION x) {
    ZanUnmapRanges(x);
    VideoPortVerifyAccessRanges(x, 0, nullptr);
}

VP_STATUS no_adapter(VOID) {
    // When no adapter has been accepted, the process-wide lists are dropped and the first call is
    // armed again, so the next attempt rebuilds them. With adapters present the lists are in use
    // and stay.
    if (ZanAdapterList.ulCount == 0) {
        ZanFreeResolutionLists();
        ZanAdapterList.bFirstCall = TRUE;
    }
    return ERROR_DEV_NOT_EXIST;
}

void run_dual_view(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    ULONG out = b->flOutputCaps;
    // DualView needs a dual-CRTC chip, setting 115 and output bit 0x20000. Bit 0x8 without 0x2
    // rules it out.
    bool candidate = ZanIsChipInMask(x, ZAN_CHIPS_DUAL_CRTC) && x->aulSettings[115] && (out & 0x20000);
    if ((out & 0x8) && !(out & 0x2)) {
        candidate = false;
    }
    if (candidate && (out & 0x2) && (out & 0x8)) {
        UCHAR tied = 0;
        // Only a successful detection that reports tied lines rules DualView out. A failed
        // detection leaves the candidate standing, and its error is cleared either way.
        if (!HALIsErrorHeld(b->pMonitorTbl->DetectDDCLines(b, &tied)) && tied == 1) {
            candidate = false;
        }
        b->ulStatus = 0;
    }
    if (!candidate) {
        return;
    }
    PVOID second = nullptr;
    if (VideoPortCreateSecondaryDisplay(x, &second, 0) != NO_ERROR || !second) {
        // Not an error for the adapter: it goes on with a single view and without a partner.
        VideoPortDebugPrint(Error, const_cast<PCHAR>("Z510!ZanFindAdapter DualView setup failed.\n"));
        return;
    }
    auto* s = static_cast<PZAN_DEVICE_EXTENSION>(second);
    // Copies the finished primary, so it has to come after the settings, mode lists and layout are
    // in place, and before the assignments below that make the two views differ.
    memcpy(s, x, sizeof *x);
    x->ulCrtcIndex = 0;
    x->pPartner = s;
    x->ulDualViewPrimary = 1;
    x->ulDualViewActive = 1;
    ZanModeState(x)->Layout.usKind = ZAN_LAYOUT_SINGLE;
    // Both views work on the one board record inside the primary's extension.
    s->pBoard = &x->Board;
    s->ulDualViewActive = 1;
    s->ulDualViewPrimary = 0;
    s->pPartner = x;
    s->ulCrtcIndex = 1;
    // The secondary builds its modes into the second list; the primary keeps ownership of both.
    PZAN_MODE_STATE sm = ZanModeState(s);
    sm->pList = sm->apList[1];
    sm->ulListCapacity = sm->aulListCapacity[1];
    // The copied pointers are cleared so that freeing through the secondary cannot release the
    // primary's lists a second time.
    sm->apList[0] = sm->apList[1] = nullptr;
    sm->Layout.usKind = ZAN_LAYOUT_SECOND_VIEW;
    ZanBuildLayoutRecord(s, &sm->Layout);
}

}  // namespace

BOOLEAN ZanIsOutputPresent(PZAN_DEVICE_EXTENSION pExt, ULONG kind) {
    PHALBOARD b = pExt->pBoard;
    ULONG out = b->flOutputCaps;
    ULONG mon1 = b->MonitorInfo[1].flMonitor;
    // Kind 0 needs its output bit and a monitor whose DDC lines are not tied; kind 1 holds only
    // when neither kind 0 nor the panel does. The answer rests on MonitorInfo, so the monitors
    // must have been read before.
    bool second = (out & 0x2) && !(mon1 & HAL_MON_DDC_TIED);
    bool panel = (out & 0x4) && (mon1 & HAL_MON_DIGITAL);
    switch (kind) {
        case 0: return second;
        case 1: return (out & 0x8) && !second && !panel;
        case 2: return panel;
        default: return FALSE;
    }
}

VP_STATUS NTAPI ZanFindAdapter(PVOID HwDeviceExtension, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO ConfigInfo,
                               PUCHAR Again) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    *Again = FALSE;
    if (ConfigInfo->Length < 112) {
        return ERROR_INVALID_PARAMETER;
    }
    if (ZanAdapterList.ulCount >= ZAN_MAX_ADAPTERS) {
        return ERROR_DEV_NOT_EXIST;
    }
    if (ZanAdapterList.ulCount == 0) {
        // Noted before anything can fail; a later call overwrites it for as long as no adapter is
        // counted.
        ZanAdapterList.pFirstAdapter = x;
    }
    x->pBoard = &x->Board;
    memset(&x->Board, 0, sizeof x->Board);
    x->Board.pHwDeviceExtension = x;
    ZanAttachOSHost(x);
    PHALBOARD b = x->pBoard;

    // Step 5 before 3: registry calls and the chip masks need the adapter's own identity.
    VIDEO_ACCESS_RANGE ranges[ZAN_ACCESS_RANGES] = {};
    ULONG slot = 0;
    if (VideoPortGetAccessRanges(x, 0, nullptr, ZAN_ACCESS_RANGES, ranges, nullptr, nullptr, &slot) != NO_ERROR) {
        return no_adapter();
    }
    memcpy(x->AccessRanges, ranges, sizeof ranges);
    // The slot must be stored before the config helpers are used, because they address the chip
    // through it.
    x->ulPciSlot = slot;
    ULONG id = 0;
    if (VideoPortGetBusData(x, PCIConfiguration, slot, &id, 0, 4) < 4) {
        VideoPortVerifyAccessRanges(x, 0, nullptr);
        return no_adapter();
    }
    x->ulPciBus = ConfigInfo->SystemIoBusNumber;
    x->ulPciVendorId = id & 0xFFFF;
    x->ulPciDeviceId = id >> 16;
    x->aulPciWords[0] = x->ulPciBus;
    x->aulPciWords[1] = slot;
    x->ucVgaDecodeOff = 0;
    // Attached again now that the bus, slot and ids are filled in; the first call ran before they
    // were known.
    ZanAttachOSHost(x);

    if (ZanAdapterList.bFirstCall) {
        ZanAdapterList.bFirstCall = FALSE;
        first_call_lists(x);
    }
    memcpy(x->aulSettings, ZanDefaultSettingsRecord, sizeof x->aulSettings);

    // Every chip the hardware layer binds is driven; one whose layer is not built fails the binding
    // in the start below and the board is refused.
    if (!HALIsErrorHeld(HALQueryBoardSupport(b))) {
        ZanCheckChipSupport(x);
    }
    // Clears a status that is not an error, so the steps below start from 0 or from a real error.
    b->ulStatus = HALIsErrorHeld(b->ulStatus) ? b->ulStatus : 0;
    BOOLEAN vga = FALSE;
    // Each step runs only while no error is held, so the first failure skips the rest and leads to
    // one exit. The order counts: the duplicate check compares aperture addresses that
    // ZanSetupAccessRanges stores, and it is skipped for the first adapter.
    if (!error_held(x)) ZanApplyChipQuirks(x);
    if (!error_held(x)) ZanSetupAccessRanges(x, &vga);
    if (!error_held(x)) ZanInitHardware(x);
    if (!error_held(x) && ZanAdapterList.ulCount > 0) ZanCheckDuplicateAdapter(x);
    if (!error_held(x)) ZanMarkSharedRanges(x);
    if (error_held(x)) {
        give_up_ranges(x);
        return no_adapter();
    }
    x->pRegisterWindow = b->pOSHost->pRegisterBase;

    // The index is the count before this adapter, so the first gets 0. From here on a failure must
    // take the count back, as the branch below does.
    x->ulAdapterIndex = ZanAdapterList.ulCount++;
    x->pVideoMemoryMapping = x->pRegisterWindowMapping = nullptr;
    x->pEmulatorPorts = nullptr;
    bool ok = alloc_mode_lists(x);
    if (ok) {
        ZanBoardWords(b)->ulOSPartSize = 304;
        // The prefix comes before the device and TV reads, which override the driver-wide values
        // copied earlier.
        ZanAssignDeviceRegistryPrefix(x);
        ZanReadSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, ZAN_SCOPE_DEVICE, x->aulSettings);
        ZanReadSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, ZAN_SCOPE_TV, x->aulSettings);
        ZanConfigureBoard(x);
        ZanSelectOutputs(x, ZanDefaultSettingsRecord);
        if (!error_held(x) && (b->flBoard & ZAN_BOARD_TV)) {
            ZanSetTvFromSettings(x, x->aulSettings[62], x->aulSettings[63]);
        }
        ok = !error_held(x);
    }
    if (ok) {
        x->ucInterruptUsable = ZanSetupInterrupt(ConfigInfo, x);
        ZanBoardWords(b)->ucInterruptUsable = x->ucInterruptUsable;
        ConfigInfo->Master = TRUE;
        if (!ZanAddAdapter(x)) {
            *Again = FALSE;
            ok = false;
        }
    }
    // Undoes the count, the lists and the ranges. The count must drop before no_adapter looks at
    // it, or a failed first adapter would leave the first-call work marked as done.
    if (!ok) {
        --ZanAdapterList.ulCount;
        free_mode_lists(x);
        give_up_ranges(x);
        return no_adapter();
    }

    x->ucOk = 1;
    if (!(b->flStraps & HAL_STRAP_VGA)) {
        b->pVgaDacTbl->ScreenOff(b);
    }
    x->ucVgaWindow = 1;
    ZanGiveEmulatorAccess(x, ConfigInfo);
    ConfigInfo->VdmPhysicalVideoMemoryAddress.QuadPart = 0xA0000;
    ConfigInfo->VdmPhysicalVideoMemoryLength = 0x20000;
    ZanModeState(x)->ulOffscreen = x->aulSettings[109] && ZanIsChipInMask(x, ZAN_CHIPS_DUAL_CRTC) ? 0x20400 : 0;
    ZanAdapterList.ulPublishedCount = ZanAdapterList.ulCount;
    x->ulPowerState = 8;
    // Must precede run_dual_view, which copies this extension to the secondary and then changes
    // the layout kind on both sides.
    ZanBuildLayoutRecord(x, &ZanModeState(x)->Layout);
    run_dual_view(x);
    ZanPublishHardwareInformation(x);
    if (x->pPartner) {
        ZanPublishHardwareInformation(x->pPartner);
    }
    // Leftover status from the last steps must not reach the next caller that tests the board for
    // a held error.
    b->ulStatus = 0;
    return NO_ERROR;
}
