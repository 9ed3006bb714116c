// The mode set on the first display controller: the BIOS scratch registers, the Int 10h call and
// the repairs after it.
#include "orvane/src/orvane.h"

namespace {

// Mode index 0xFFFFFFFF: VGA text.
VGA_MODE g_TextMode = {1, 720, 400, MODE_NUMBER_TEXT, 0, 0, 0, 1, 1, 1, 1, 1, 1};

// Changes the record in place, and for a listed mode that is the entry in pModeTable, so the new
// rate stays for later queries. A rate of 50 becomes 60, and 70 becomes 72 for 640x480 and for
// modes 800 wide; 70 at 640x400 is kept.
void Normalise(VGA_MODE* m) {
    if (m->ulRefreshRate == 50) m->ulRefreshRate = 60;
    if (m->ulRefreshRate == 70 && ((m->usWidth == 640 && m->usHeight == 480) || m->usWidth == 800))
        m->ulRefreshRate = 72;
}

// Builds the CR30 value for TV. Standard 2 gives 0x81 whatever the output; otherwise output 1
// gives 0x05, output 3 gives 0x11 and other outputs give 0x09.
UCHAR TvSelect(PHW_DEVICE_EXTENSION hwde) {
    if (hwde->usTvStandard == 2) return 0x81;
    return static_cast<UCHAR>(0x01 | (hwde->usTvOutput == 1 ? 0x04 : hwde->usTvOutput == 3 ? 0x10 : 0x08));
}

// CR30 and CR31 bit 0 from the configuration's second-controller device (and the bridge flags).
void SecondDeviceSelect(PHW_DEVICE_EXTENSION hwde, ULONG devices, UCHAR* cr30, UCHAR* cr31) {
    // The order of the tests is a priority: if several device bits are set, TV wins over LCD and
    // LCD over CRT2. With none set, CR30 is 0 and bits 5 and 6 of CR31 are raised.
    if (devices & DEV_TV) {
        *cr30 = TvSelect(hwde);
        if (hwde->usBridgeDetect) CrtcModify(hwde, 0x35, 0xEF, (hwde->ulSecondDeviceFlags & 2) ? 0x10 : 0);
        *cr31 = static_cast<UCHAR>((*cr31 & 0xFE) | (hwde->usTvStandard == 1));
    } else if (devices & DEV_LCD) {
        *cr30 = 0x21;
        if (hwde->usBridgeDetect) CrtcModify(hwde, 0x37, 0xEF, (hwde->ulSecondDeviceFlags & 1) ? 0x10 : 0);
    } else if (devices & DEV_CRT2) {
        *cr30 = 0x41;
    } else {
        *cr30 = 0;
        *cr31 |= 0x60;
    }
}

// Each 16-bit write loads the CRTC index from its low byte and the data from its high byte. A cr30
// of 0x21 goes out as 0x2130.
void WriteScratch(PHW_DEVICE_EXTENSION hwde, UCHAR cr30, UCHAR cr31, UCHAR cr33) {
    PUSHORT crtc = reinterpret_cast<PUSHORT>(VgaPort(hwde, IO_CRTC));
    VideoPortWritePortUshort(crtc, static_cast<USHORT>(0x30 | cr30 << 8));
    VideoPortWritePortUshort(crtc, static_cast<USHORT>(0x31 | cr31 << 8));
    VideoPortWritePortUshort(crtc, static_cast<USHORT>(0x33 | cr33 << 8));
}

// Turns the configuration and the mode's refresh index into CR30, CR31 and CR33 when there is no
// peer extension. CR33 holds two refresh indexes, one in each nibble. ulActiveDisplayConfig
// restarts from ulDisplayConfig on each call, so a device added or dropped for one mode doesn't
// carry over to the next.
void PrepareBiosModeSet(PHW_DEVICE_EXTENSION hwde, VGA_MODE* m) {
    Normalise(m);
    UCHAR r = m->jRefreshIndex & 0xF;
    hwde->ulActiveDisplayConfig = hwde->ulDisplayConfig;
    ULONG n = hwde->ulDisplayConfig & 0xF;
    UCHAR cr33 = r;
    bool otherBridge8 = IsOtherBridge(hwde) && m->usBitsPerPixel == 8;
    if (n < 8) {
        // Modes under 480 lines, and 8 bpp with the other bridge, also switch CRT1 on, so the
        // index goes into both nibbles: r = 3 gives 0x33. In the remaining cases with n below 8
        // only the high nibble is used, giving 0x30.
        if (m->usHeight < 480 || otherBridge8) {
            hwde->ulActiveDisplayConfig |= DEV_CRT1;
            cr33 = static_cast<UCHAR>(r + 16 * r);
        } else {
            cr33 = static_cast<UCHAR>(16 * r);
        }
    } else if (n > 8) {
        if (m->bOfferedOther) {
            cr33 = static_cast<UCHAR>(r + 16 * r);
        } else {
            const VGA_MODE* table = hwde->pModeTable;
            // g_TextMode is not an element of the table, so the neighbour searches run only when
            // this index falls inside it.
            ULONG at = static_cast<ULONG>(m - table);
            bool inTable = at < hwde->ulModeCount;
            int found = -1;
            // Looks for the nearest lower rate that has bOfferedOther set. Indexes count from 1
            // within a list, so d < r keeps the walk inside the same resolution and depth. With r
            // = 4 and a hit two records back, found is 2 and CR33 becomes 0x24.
            for (ULONG d = 1; inTable && d < r && d <= at; ++d)
                if (table[at - d].bOfferedOther) {
                    found = static_cast<int>(r - d);
                    break;
                }
            // With no lower rate, the first later record with bOfferedOther decides, and it counts
            // only if it has the same mode number. With r = 2 and a hit on the next record, found
            // is 3 and CR33 becomes 0x32.
            if (found < 0 && inTable)
                for (ULONG k = 1; at + k < hwde->ulModeCount; ++k)
                    if (table[at + k].bOfferedOther) {
                        if (table[at + k].ulModeNumber == m->ulModeNumber) found = static_cast<int>(r + k);
                        break;
                    }
            if (found >= 0) {
                cr33 = static_cast<UCHAR>(r + 16 * found);
            } else {
                // No rate of this mode suits the second device, so it is dropped from the active
                // configuration. SecondDeviceSelect then takes its branch for no device.
                hwde->ulActiveDisplayConfig &= ~static_cast<ULONG>(DEV_SECOND);
                cr33 = r;
            }
            // Configuration bit 0x40 swaps the two nibbles, so 0x24 becomes 0x42.
            if (hwde->ulDisplayConfig & 0x40) cr33 = static_cast<UCHAR>(cr33 << 4 | cr33 >> 4);
        }
    }
    UCHAR cr31 = CrtcRead(hwde, 0x31);
    bool bit6 = !(IsOtherBridge(hwde) && (hwde->ulDisplayConfig & DEV_SECOND) && m->usBitsPerPixel == 8);
    cr31 = static_cast<UCHAR>((cr31 & ~0x40) | (bit6 ? 0x40 : 0));
    UCHAR cr30 = 0;
    SecondDeviceSelect(hwde, hwde->ulActiveDisplayConfig & DEV_SECOND, &cr30, &cr31);
    if (m->ulModeNumber != MODE_NUMBER_TEXT) cr31 |= 0x80;
    WriteScratch(hwde, cr30, cr31, cr33);
}

// The counterpart of PrepareBiosModeSet for an adapter with a peer extension. Path 0 puts its
// refresh index in the low nibble of CR33 and the other path in the high one. What else is chosen
// depends on whether the peer has bDualView set.
void PrepareDualViewModeSet(PHW_DEVICE_EXTENSION hwde, VGA_MODE* m) {
    Normalise(m);
    UCHAR cr31 = CrtcRead(hwde, 0x31);
    hwde->ulActiveDisplayConfig = hwde->ulDisplayConfig;
    UCHAR r = m->jRefreshIndex & 0xF;
    UCHAR cr33 = static_cast<UCHAR>(hwde->ulDisplayPath ? r << 4 : r);
    UCHAR cr30 = 0;
    SecondDeviceSelect(hwde, hwde->ulDisplayConfig & DEV_SECOND, &cr30, &cr31);
    bool peerOn = hwde->pPeerExtension && hwde->pPeerExtension->bDualView;
    if (m->ulModeNumber != MODE_NUMBER_TEXT) {
        if (hwde->usBridgeDetect) cr31 |= 0x80;
        if (hwde->ulDisplayPath == 0) {
            cr30 &= ~3;
            if (!peerOn) {
                cr31 |= 0x60;
                hwde->ulActiveDisplayConfig &= ~static_cast<ULONG>(DEV_SECOND);
            } else {
                cr31 = static_cast<UCHAR>((cr31 & ~0x60) | 0x40);
            }
        } else if (!peerOn) {
            cr30 = static_cast<UCHAR>((cr30 & ~3) | 1);
            cr31 = static_cast<UCHAR>((cr31 & ~0x60) | 0x40);
            // The same small or 8 bpp modes that need CRT1 in PrepareBiosModeSet need it here, and
            // both nibbles of CR33 then carry the index: 0x30 becomes 0x33 for r = 3.
            if (m->usHeight < 480 || (IsOtherBridge(hwde) && m->usBitsPerPixel <= 8)) {
                hwde->ulActiveDisplayConfig |= DEV_CRT1;
                cr33 = static_cast<UCHAR>(cr33 | r);
            } else {
                hwde->ulActiveDisplayConfig &= ~static_cast<ULONG>(DEV_CRT1);
            }
            // The primary extension gets a copy, so both extensions hold the same active
            // configuration after this choice.
            if (hwde->pPrimaryExtension) hwde->pPrimaryExtension->ulActiveDisplayConfig = hwde->ulActiveDisplayConfig;
        } else {
            cr30 = static_cast<UCHAR>((cr30 & ~3) | 2);
            cr31 = static_cast<UCHAR>((cr31 & ~0x60) | 0x40);
        }
    } else {
        if (hwde->ulDisplayPath == 0 && !peerOn) {
            cr30 = 0;
            cr31 = static_cast<UCHAR>((cr31 & ~0x60) | 0x20);
        } else {
            cr30 = static_cast<UCHAR>((cr30 & ~3) | 1);
            cr31 &= ~0x60;
        }
        cr33 = 0;
        SeqModify(hwde, 0x07, 0xFB, 0);
        hwde->ulActiveDisplayConfig |= DEV_CRT1;
    }
    WriteScratch(hwde, cr30, cr31, cr33);
}

// The deep path needs more than 8 bpp and a bridge register value of at least 2. The caller passes
// sr07 as false for path 1 of a dual view, because there path 0 writes that SR07 bit in
// FinishDualViewModeSet.
void SetColourPath(PHW_DEVICE_EXTENSION hwde, const VGA_MODE* m, bool sr07) {
    bool deep = m->usBitsPerPixel > 8 && hwde->ajBridgeReg[1] >= 2;
    BridgeModify(hwde, IO_BRIDGE_A, 0x0D, 0xF7, deep ? 0x08 : 0);
    if (sr07) SeqModify(hwde, 0x07, 0xFB, deep ? 0x04 : 0);
}

// Acts only while TV is in the active configuration, so the Prepare step must have run first.
// Standards 0 and 1 have a table to load; other values load none.
void ReapplyTv(PHW_DEVICE_EXTENSION hwde) {
    if (!(hwde->ulActiveDisplayConfig & DEV_TV)) return;
    if (hwde->usTvStandard == 0) VgaLoadTvTable0(hwde);
    else if (hwde->usTvStandard == 1) VgaLoadTvTable1(hwde);
    if (hwde->jBridgeKind && hwde->jBridgeKind != 0x10) VgaRestoreTvSettings(hwde);
}

void FinishModeSet(PHW_DEVICE_EXTENSION hwde, const VGA_MODE* m) {
    bool crt1 = hwde->ulActiveDisplayConfig & DEV_CRT1;
    // On VGA hardware, bit 7 of CR17 enables the sync pulses, so it is set only while CRT1 is
    // active.
    CrtcModify(hwde, 0x17, 0x7F, crt1 ? 0x80 : 0);
    SetColourPath(hwde, m, true);
    // Modes of 8 bpp get their colours from the palette, so the stored gamma ramps are loaded only
    // for deeper ones, once for each active side.
    if (m->usBitsPerPixel > 8) {
        if (crt1) ApplyGammaRamp(hwde, 1, 0, hwde->ajGammaCrt1[0], hwde->ajGammaCrt1[1], hwde->ajGammaCrt1[2]);
        if (hwde->ulActiveDisplayConfig & DEV_SECOND)
            ApplyGammaRamp(hwde, 1, 1, hwde->ajGammaCrt2[0], hwde->ajGammaCrt2[1], hwde->ajGammaCrt2[2]);
    }
    ReapplyTv(hwde);
}

void FinishDualViewModeSet(PHW_DEVICE_EXTENSION hwde, const VGA_MODE* m) {
    // Both views take their ramps from the primary extension; an extension without a primary
    // pointer uses its own.
    PHW_DEVICE_EXTENSION p = hwde->pPrimaryExtension ? hwde->pPrimaryExtension : hwde;
    if (hwde->ulDisplayPath == 1) {
        bool peerOn = hwde->pPeerExtension && hwde->pPeerExtension->bDualView;
        CrtcModify(hwde, 0x17, 0x7F, peerOn ? 0x80 : 0);
        SetColourPath(hwde, m, false);
        if (m->usBitsPerPixel > 8) ApplyGammaRamp(hwde, 1, 1, p->ajGammaCrt2[0], p->ajGammaCrt2[1], p->ajGammaCrt2[2]);
        ReapplyTv(hwde);
    } else {
        SeqModify(hwde, 0x07, 0xFB, m->usBitsPerPixel > 8 ? 0x04 : 0);
        if (m->usBitsPerPixel > 8) ApplyGammaRamp(hwde, 1, 0, p->ajGammaCrt1[0], p->ajGammaCrt1[1], p->ajGammaCrt1[2]);
    }
}

// Integrated chips with SR19 bit 5: a chipset port learns that a mode set starts or ends.
void SignalChipset(PHW_DEVICE_EXTENSION hwde, UCHAR value) {
    if (!IsIntegrated(hwde) || !(SeqRead(hwde, 0x19) & 0x20)) return;
    // In PCI configuration mechanism 1 the address 0x80000874 means bus 0, device 1, function 0,
    // register 0x74. The low 16 bits read there are used as an I/O base, and the value goes to
    // base + 0x48.
    ULONG port = PciMechanism1Read(0x80000874) & 0xFFFF;
    VideoPortWritePortUchar(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port + 0x48)), value);
}

}  // namespace

// Validates the index, prepares the scratch registers, runs the BIOS or ROM mode set, then puts
// back what that call doesn't set up. pCurrentMode and ulCurrentMode change only after success, so
// a failed call leaves the previous mode recorded.
VP_STATUS VgaSetMode(PHW_DEVICE_EXTENSION hwde, PVIDEO_MODE mode, ULONG length) {
    if (length < sizeof(VIDEO_MODE)) return ERROR_INSUFFICIENT_BUFFER;
    VGA_MODE* m;
    if (mode->RequestedMode == TEXT_MODE_INDEX) {
        m = &g_TextMode;
    } else {
        if (mode->RequestedMode >= hwde->ulModeCount || !hwde->pModeTable[mode->RequestedMode].bOffered)
            return ERROR_INVALID_PARAMETER;
        m = &hwde->pModeTable[mode->RequestedMode];
    }
    hwde->ulRefreshRate = m->ulRefreshRate;
    VgaUnlockExtended(hwde);
    SeqModify(hwde, 0x20, 0xFF, 0x81);
    VIDEO_X86_BIOS_ARGUMENTS args;
    VideoPortZeroMemory(&args, sizeof(args));
    args.Eax = m->ulModeNumber;
    // Bit 7 of the Int 10h mode number tells the BIOS not to clear display memory. With a peer, a
    // full clear would also wipe the other view's picture, so a dual view clears its own part
    // further down.
    if (hwde->pPeerExtension) args.Eax |= 0x80;
    hwde->pGlobal->ulBlitFreeSlots = 0;
    // The scratch registers must be written before the mode set call, which takes its device
    // choice from them.
    if (hwde->pPeerExtension) PrepareDualViewModeSet(hwde, m);
    else PrepareBiosModeSet(hwde, m);
    VideoPortDebugPrint(Error, (PCHAR) "VgaSetMode (%x)\n", m->ulModeNumber);
    SignalChipset(hwde, 0xB1);
    // Reads ulActiveDisplayConfig as the Prepare step left it, so this test can't move above that
    // call.
    if (IsIntegrated(hwde) && hwde->ulDisplayPath == 1 && (hwde->ulActiveDisplayConfig & 7) == DEV_LCD)
        SeqModify(hwde, 0x11, 0xF3, 0x0C);
    VP_STATUS status;
    if (hwde->bVGAEnabled) status = VideoPortInt10(hwde, &args);
    else status = SetModeFromRom(hwde, m->ulModeNumber & 0x7F) ? ERROR_INVALID_FUNCTION : NO_ERROR;
    if (hwde->bDualView) {
        // Only what lies inside this view's share of the frame buffer window is cleared.
        ULONG bytes = (m->usBitsPerPixel + 1) / 8 * m->usHeight * m->usWidth;
        // Comparing bytes with the space left after the offset avoids a sum that could wrap. A
        // 1024x768 view at 16 bpp needs 2 * 768 * 1024 = 1572864 bytes.
        if (hwde->ulViewOffset < 0x4000000 && bytes <= 0x4000000 - hwde->ulViewOffset)
            VideoPortZeroMemory(hwde->pjFrameBuffer + hwde->ulViewOffset, bytes);
    }
    // Sent before status is looked at, so the 0xB1 signal is followed by 0xB2 even when the mode
    // set failed.
    SignalChipset(hwde, 0xB2);
    if (IsIntegrated(hwde) && hwde->jSR19Bit3)
        BiosSetDisplayDevices(hwde, hwde->ulDisplayConfig, hwde->usTvStandard, hwde->usTvOutput);
    if (status != NO_ERROR) return status;

    if (m->usHeight >= 1024) SeqModify(hwde, 0x22, 0xFE, 0);
    VideoPortWritePortUshort(reinterpret_cast<PUSHORT>(VgaPort(hwde, IO_SEQ)), 0x8605);
    BridgeWrite(hwde, IO_BRIDGE_A, 0x24, 1);
    hwde->jPanelFlag = (SeqRead(hwde, 0x07) & 0x80) && (CrtcRead(hwde, 0x32) & 0x08);
    if (m->ulModeNumber != MODE_NUMBER_TEXT) {
        // The start address is counted in 4-byte units and split over three byte registers: shifts
        // of 2, 10 and 18 give the low, middle and high byte. An offset of 0x2000000 gives 0x00,
        // 0x00 and 0x80. Path 1 scans out through the bridge and path 0 through the CRTC, so each
        // has its own registers.
        ULONG offset = hwde->ulViewOffset;
        if (hwde->bDualView && hwde->ulDisplayPath == 1) {
            BridgeWrite(hwde, IO_BRIDGE_A, 6, static_cast<UCHAR>(offset >> 2));
            BridgeWrite(hwde, IO_BRIDGE_A, 5, static_cast<UCHAR>(offset >> 10));
            BridgeWrite(hwde, IO_BRIDGE_A, 4, static_cast<UCHAR>(offset >> 18));
        } else if (hwde->bDualView) {
            CrtcWrite(hwde, 0x0D, static_cast<UCHAR>(offset >> 2));
            CrtcWrite(hwde, 0x0C, static_cast<UCHAR>(offset >> 10));
            SeqWrite(hwde, 0x0D, static_cast<UCHAR>(offset >> 18));
            // The line pitch starts in 4-byte units and is halved unless the mode is interlaced.
            // For 1280 pixels at 32 bpp it is 1280, then 640 or 0x280: CR13 takes 0x80 and the low
            // nibble of SR0E takes 2.
            ULONG pitch = m->usBitsPerPixel / 8 * m->usWidth / 4;
            if (!m->ulInterlaced) pitch /= 2;
            CrtcWrite(hwde, 0x13, static_cast<UCHAR>(pitch));
            SeqModify(hwde, 0x0E, 0xF0, static_cast<UCHAR>((pitch >> 8) & 0xF));
        }
        SeqModify(hwde, 0x1E, 0xFF, 0x42);
    }
    hwde->pCurrentMode = m;
    hwde->ulCurrentMode = mode->RequestedMode;
    if (hwde->pPeerExtension) FinishDualViewModeSet(hwde, m);
    else FinishModeSet(hwde, m);
    return NO_ERROR;
}
