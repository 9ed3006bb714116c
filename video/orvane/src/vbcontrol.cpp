// The video-bridge control request: one door for the display utility and the display driver, picked
// by the packet's first DWORD. Each handler checks its own lengths after its gate.
#include "orvane/src/orvane.h"
#include "orvane/src/vbcontrol.h"

namespace {

#define TRACE(level, text) VideoPortDebugPrint(level, (PCHAR)text)

// Copies byte by byte, so the offset needs no alignment. It checks no length: the caller must
// already know that the input holds offset + 4 bytes.
ULONG InputLong(PVIDEO_REQUEST_PACKET rp, ULONG offset) {
    ULONG v;
    VgaMoveBytes(&v, static_cast<PUCHAR>(rp->InputBuffer) + offset, 4);
    return v;
}

// VbNeedLengths without its trace: the TV handlers stay silent on a short buffer.
bool VbHasLengths(PVIDEO_REQUEST_PACKET rp, ULONG in, ULONG out, VP_STATUS* status) {
    // Zero can stand for "nothing missing" because a side is only short when its need is above
    // zero. With needs of 12 and 4, an input of 8 gives 12 whatever the output holds, and an input
    // of 12 with an output of 2 gives 4.
    ULONG missing = rp->InputBufferLength < in ? in : rp->OutputBufferLength < out ? out : 0;
    if (!missing) return true;
    rp->StatusBlock->Information = missing;
    *status = ERROR_INSUFFICIENT_BUFFER;
    return false;
}

// Input and output share one buffer, so a handler must take what it needs from the input before it
// writes through this pointer.
PUCHAR Reply(PVIDEO_REQUEST_PACKET rp) { return static_cast<PUCHAR>(rp->OutputBuffer); }

VOID PutLong(PUCHAR at, ULONG v) { VgaMoveBytes(at, &v, 4); }
VOID PutShort(PUCHAR at, USHORT v) { VgaMoveBytes(at, &v, 2); }

// Like a bounded string copy, with one terminating byte more when the string ends early.
VOID CopyBiosString(PUCHAR dst, const CHAR* src, ULONG width) {
    for (ULONG i = 0; i < width; ++i) {
        dst[i] = static_cast<UCHAR>(src[i]);
        // A string of width characters or more fills the field and gets no terminator, so a reader
        // has to stop at the field's width.
        if (!src[i]) {
            // The test keeps the extra zero inside the field: with a width of 10 and the NUL at
            // index 9, nothing more is written.
            if (i + 1 < width) dst[i + 1] = 0;
            return;
        }
    }
}

ULONG LeadingDevices(ULONG config) {
    ULONG lead = 0;
    // Null declines the two results that are not wanted here.
    VgaSplitDisplayConfig(nullptr, &lead, nullptr, config);
    return lead;
}

VP_STATUS VBGetInfo(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    TRACE(Warn, "[VBControl]SubFunc: TOVESC_GETINFO\n");
    VP_STATUS status = NO_ERROR;
    // This one check covers every write below, since the last field ends at byte 548 of the 802
    // required.
    if (!VbNeedLengths(rp, 4, TOVESC_GETINFO_SIZE, &status)) return status;
    PUCHAR out = Reply(rp);
    PutLong(out + 0, hwde->ulBehavior == 1 ? 0x3000001 : 0x2000001);
    ULONG device = hwde->ulDeviceId == 0x7C05 ? 0x7C04 : hwde->ulDeviceId;
    // The device goes in the upper word: 0x7C05 was turned into 0x7C04 above, so the field reads
    // 0x7C047D15.
    PutLong(out + 4, device << 16 | 0x7D15);
    PutLong(out + 8, hwde->jRevision);
    PutLong(out + 12, hwde->jMemoryType);

    ULONG primary = (hwde->ulBehavior ? 0x2000 : 0) + ((hwde->ulDisplayConfig & DEV_CRT1) ? 1 : 0);
    ULONG secondary;
    // The low three bits are compared as a whole, so a combination of these displays matches no
    // case and is reported as 0x1000, the same as none.
    switch (hwde->ulDisplayConfig & 7) {
    case DEV_TV: secondary = 0x1002; break;
    case DEV_LCD: secondary = 0x1004; break;
    case DEV_CRT2: secondary = 0x1001; break;
    default: secondary = 0x1000; break;
    }
    // Bits 4 and 5 hold the arrangement, and 0 is a single view. Only one code is reported then:
    // the other display's code when the path is 1, else the CRT1 one, with 0 as the second.
    if (((hwde->ulDisplayConfig >> 4) & 3) == 0) {
        if (hwde->ulDisplayPath == 1) primary = secondary;
        secondary = 0;
    } else if (primary == (hwde->ulBehavior ? 0x2000u : 0u)) {
        // Being equal to the bare base means that CRT1 is not in the configuration, so the other
        // display moves up to first place: a TV without CRT1 gives 0x1002 and 0x1000.
        primary = secondary;
        secondary = 0x1000;
    }
    PutLong(out + 316, primary);
    PutLong(out + 320, secondary);

    switch (hwde->jBridgeKind) {
    case 0: case 1: case 2: PutLong(out + 424, hwde->jBridgeKind); break;
    case 4: PutLong(out + 424, 2); break;
    case 0x10: PutLong(out + 424, 0x10); break;
    }
    // Four raw bytes without a terminator; the next field starts right behind them at 432.
    VgaMoveBytes(out + 428, hwde->achBiosVersion, 4);
    // The four string fields lie back to back (432 + 20 = 452, + 50 = 502, + 20 = 522, + 10 =
    // 532), so a width can't grow without moving what follows it.
    CopyBiosString(out + 432, hwde->achBiosString1, 20);
    CopyBiosString(out + 452, hwde->achBiosString2, 50);
    CopyBiosString(out + 502, hwde->achBiosString3, 20);
    CopyBiosString(out + 522, hwde->achBiosString4, 10);
    ULONG bus = hwde->ulBusWidth;
    PutShort(out + 532, static_cast<USHORT>(bus / 64));
    out[534] = hwde->ajBridgeReg[0];
    out[535] = hwde->ajBridgeReg[1];
    // A bus width start-up never set reports no clock rather than dividing by it.
    PutLong(out + 536, bus ? hwde->usTotalBandwidth * 8 / bus * 1000000 : 0);
    // Dividing before multiplying by a million keeps the product small: 1064 * 8 / 64 = 133 gives
    // 133000000, while 8512 times a million would not fit 32 bits. The division drops any
    // remainder.
    PutLong(out + 540, bus ? hwde->usClock2Bandwidth * 8 / bus * 1000000 : 0);
    PutShort(out + 544, 1);
    PutShort(out + 546, hwde->usInterruptPin);
    rp->StatusBlock->Information = TOVESC_GETINFO_SIZE;
    return NO_ERROR;
}

VP_STATUS VBGetRate(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    TRACE(Warn, "[VBControl]SubFunc: TOVESC_GETRATE\n");
    VP_STATUS status = NO_ERROR;
    bool ok = VbNeedLengths(rp, 4, 4, &status);
    // Both needs are 4, so this equals what VbNeedLengths leaves on either short side and serves
    // failure and success alike.
    rp->StatusBlock->Information = 4;
    if (!ok) return status;
    ULONG rate = hwde->ulRefreshRate;
    ULONG lead = LeadingDevices(hwde->ulDisplayConfig);
    const VGA_MODE* m = hwde->pCurrentMode;
    // These substitutions correspond to the ones made in the refresh tables of vbtables.cpp, so
    // the rate reported here can be found among the rates listed there. Change them together.
    // Without a current mode, an LCD rate of 72 stays 72.
    if (lead == DEV_TV && hwde->usTvStandard == 1) rate = 50;
    else if (lead == DEV_LCD && rate == 72 && m && ((m->usWidth == 640 && m->usHeight == 480) || m->usWidth == 800))
        rate = 70;
    PutLong(Reply(rp), rate);
    return NO_ERROR;
}

VP_STATUS VBTvPosition(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VP_STATUS status = NO_ERROR;
    if (!VbHasLengths(rp, 16, 8, &status)) return status;
    ULONG op = InputLong(rp, 4);
    // Both positions are signed, and both are taken before the bridge call gets pointers into the
    // shared buffer.
    LONG h = static_cast<LONG>(InputLong(rp, 8)), v = static_cast<LONG>(InputLong(rp, 12));
    PLONG out = reinterpret_cast<PLONG>(Reply(rp));
    rp->StatusBlock->Information = 8;
    // The operation is not checked here; it goes to the bridge routine as it came, and that
    // routine's status becomes the reply's status. The horizontal result belongs at byte 0 and the
    // vertical one at byte 4.
    if (hwde->jBridgeKind == 0x10) return KelvaneTvPosition(hwde, op, h, v, out, out + 1);
    return BridgeTvPosition(hwde, op, h, v, out, out + 1);
}

VP_STATUS VBGammaRamp(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    TRACE(Warn, "[VBControl]SubFunc: TOVESC_GAMMARAMP\n");
    VP_STATUS status = NO_ERROR;
    // The input is a 12-byte header and three ramps of 256 bytes, 780 in all. The full size is
    // demanded for operation 0 too, although that uses the header alone.
    if (!VbNeedLengths(rp, 780, 768, &status)) return status;
    ULONG op = InputLong(rp, 4), display = InputLong(rp, 8);
    rp->StatusBlock->Information = 768;
    if (op == 0) return ApplyGammaRamp(hwde, 0, display, Reply(rp), Reply(rp) + 256, Reply(rp) + 512);
    PUCHAR in = static_cast<PUCHAR>(rp->InputBuffer);
    // The ramps start at 12, 12 + 256 = 268 and 268 + 256 = 524, and the last ends at 780, exactly
    // the length checked above.
    if (op == 1) return ApplyGammaRamp(hwde, 1, display, in + 12, in + 268, in + 524);
    return ERROR_INVALID_PARAMETER;
}

VP_STATUS VBTvMode(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    TRACE(Warn, "[VBControl]SubFunc: TovESC_TVMode\n");
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 12, 4, &status)) return status;
    ULONG op = InputLong(rp, 4);
    ULONG both = InputLong(rp, 8);
    // One DWORD carries both settings, the standard in the low word and the output in the high
    // one: 0x00020001 is standard 1 with output 2.
    USHORT standard = static_cast<USHORT>(both), output = static_cast<USHORT>(both >> 16);
    if (op > 1) return ERROR_INVALID_PARAMETER;
    rp->StatusBlock->Information = 4;
    // On a bridge of another kind than 0x10 a set request changes nothing: it is answered like a
    // query, with the stored values and success.
    if (op == 0 || hwde->jBridgeKind != 0x10) {
        PutShort(Reply(rp), hwde->usTvStandard);
        PutShort(Reply(rp) + 2, hwde->usTvOutput);
        return NO_ERROR;
    }
    switch (standard) {
    case 0: CrtcModify(hwde, 0x31, 0xFF, 0x01); break;
    case 1: CrtcModify(hwde, 0x31, 0xFF, 0x00); break;
    case 2: CrtcModify(hwde, 0x30, 0x23, 0x80); break;
    default: return ERROR_INVALID_PARAMETER;
    }
    hwde->usTvStandard = standard;
    switch (output) {
    case 1: CrtcModify(hwde, 0x30, 0x23, 0x04); break;
    case 2: CrtcModify(hwde, 0x30, 0x23, 0x08); break;
    default: return ERROR_INVALID_PARAMETER;
    }
    hwde->usTvOutput = output;
    return NO_ERROR;
}

VP_STATUS VBTvFilter(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VP_STATUS status = NO_ERROR;
    if (!VbHasLengths(rp, 16, 4, &status)) return status;
    ULONG op = InputLong(rp, 4), mask = InputLong(rp, 8), settings = InputLong(rp, 12);
    PULONG out = reinterpret_cast<PULONG>(Reply(rp));
    rp->StatusBlock->Information = 4;
    // Kind 0x10 leaves before the range check below, so that check covers the operations of the
    // other bridges only.
    if (hwde->jBridgeKind == 0x10) return KelvaneTvFilter(hwde, op, mask, settings, out);
    if (op == 0) return BridgeTvFilter(hwde, 0, mask, out);
    if (op < 1 || op > 3) return ERROR_INVALID_PARAMETER;
    // The settings go in by pointer and whatever the call leaves in them is put in the reply, also
    // when the status is a failure.
    status = BridgeTvFilter(hwde, op, mask, &settings);
    *out = settings;
    return status;
}

VP_STATUS VBTvScale(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VP_STATUS status = NO_ERROR;
    if (!VbHasLengths(rp, 12, 4, &status)) return status;
    ULONG op = InputLong(rp, 4), word = InputLong(rp, 8);
    rp->StatusBlock->Information = 4;
    if (hwde->jBridgeKind == 0x10) return KelvaneTvScale(hwde, op, word, reinterpret_cast<PULONG>(Reply(rp)));
    PUSHORT out = reinterpret_cast<PUSHORT>(Reply(rp));
    // The high half of the word is passed first and the low half second, and the result pointers
    // follow the same layout: on a little-endian machine out + 1 is the high half of the reply
    // DWORD. For 0x00030005 the arguments are 3 and 5.
    return BridgeTvScale(hwde, op, static_cast<USHORT>(word >> 16), static_cast<USHORT>(word), out + 1, out);
}

VP_STATUS VBDriverMode(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    TRACE(Warn, "[VBControl]SubFunc: TOVESC_DRIVERMODE\n");
    // Set ahead of the length check, which replaces it when a side is short; a refused operation
    // therefore still leaves 8 here.
    rp->StatusBlock->Information = 8;
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 16, 8, &status)) return status;
    ULONG op = InputLong(rp, 4);
    if (op == 0) {
        ULONG mode = 0, crt2 = 0;
        // The two values count as a pair: if either can't be read, both fall back to the defaults,
        // so a stored mode is never reported with a default CRT2 type or the other way round.
        if (VgaReadRegistry(hwde, u"Tov.2D.DriverMode", &mode, 4) != NO_ERROR ||
            VgaReadRegistry(hwde, u"Tov.2D.Crt2Type", &crt2, 4) != NO_ERROR) {
            mode = 2;
            crt2 = 0x1008;
        }
        PutLong(Reply(rp), mode);
        PutLong(Reply(rp) + 4, crt2);
        return NO_ERROR;
    }
    if (op != 1) return ERROR_INVALID_PARAMETER;
    ULONG mode = InputLong(rp, 8), crt2 = InputLong(rp, 12);
    // The second value is written only after the first one succeeded.
    if (VgaWriteRegistry(hwde, u"Tov.2D.DriverMode", &mode, 4) != NO_ERROR ||
        VgaWriteRegistry(hwde, u"Tov.2D.Crt2Type", &crt2, 4) != NO_ERROR)
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

VP_STATUS BiosSwitchState(PHW_DEVICE_EXTENSION hwde, ULONG ax, bool on) {
    // The state travels in the lowest bit of the argument, 0x201 for on and 0x200 for off.
    return VgaBiosCall(hwde, ax, on ? 0x201 : 0x200, nullptr);
}

// Operation 0 reports the switch registers and remembers the requested state, operation 1 carries
// out a switch from that remembered state, and 0xFFFFFFFF clears the request bits. Operation 1
// thus depends on an earlier operation 0 for codes 2 and 3.
VP_STATUS VBSwitchDevice(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 12, 4, &status)) return status;
    ULONG op = InputLong(rp, 4);
    if (op == 0) {
        // The extended sequencer registers are unlocked before they are read.
        VgaUnlockExtended(hwde);
        UCHAR sr16 = SeqRead(hwde, 0x16), sr19 = SeqRead(hwde, 0x19);
        SeqRead(hwde, 0x1B);
        SeqRead(hwde, 0x1C);
        PutLong(Reply(rp), static_cast<ULONG>(sr19) << 8 | sr16);
        // The low nibble tells which switch is meant, and bit 6 moves down to bit 0 of the state:
        // 0x42 sets it, 0x02 clears it. The other switch's bit is kept.
        if ((sr16 & 0x0F) == 2) hwde->flSwitchState = (hwde->flSwitchState & ~1u) | ((sr16 >> 6) & 1);
        // Here bit 7 lands in bit 1: 0x83 >> 6 is 2, so the second switch is remembered as on.
        if ((sr16 & 0x0F) == 3) hwde->flSwitchState = (hwde->flSwitchState & ~2u) | ((sr16 >> 6) & 2);
    } else if (op == 1) {
        // Only the low nibble counts, so a reply of operation 0 can be handed back whole: 0x0142
        // gives code 2.
        ULONG code = InputLong(rp, 8) & 0x0F;
        if (code < 1 || code > 3) return ERROR_INVALID_PARAMETER;
        // When the flag is clear, a valid code is accepted and reported as success without any
        // BIOS call.
        if (hwde->jSR19Bit3) {
            // Code 1 sets the current displays again with the stored TV settings. Codes 2 and 3
            // pass a masked state bit; the bool parameter turns both 1 and 2 into true.
            if (code == 1) status = BiosSetDisplayDevices(hwde, hwde->ulDisplayConfig, hwde->usTvStandard, hwde->usTvOutput);
            else if (code == 2) status = BiosSwitchState(hwde, 0x1403, hwde->flSwitchState & 1);
            else status = BiosSwitchState(hwde, 0x1404, hwde->flSwitchState & 2);
            if (status != NO_ERROR) return ERROR_INVALID_PARAMETER;
        }
    } else if (op == 0xFFFFFFFF) {
        // Clears the nibble that operation 0 tests, so a following query matches neither switch
        // until the register changes again. The upper bits of both registers are kept.
        SeqModify(hwde, 0x16, 0xF0, 0);
        SeqModify(hwde, 0x19, 0xFC, 0);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    rp->StatusBlock->Information = 4;
    return NO_ERROR;
}

VP_STATUS VBGetConnectedDevices(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 4, 4, &status)) return status;
    // Six bits come from one register and two from another, placed above them: 0x10 and 1 give
    // 0x10 | 0x40 = 0x50.
    ULONG devices = (SeqRead(hwde, 0x17) & 0x3F) | ((SeqRead(hwde, 0x13) & 3) << 6);
    // Any of bits 4 to 6 brings in a mark that tells which of two states SR16 bit 5 shows. The
    // value is at most 0xFF before this, so the addition can't carry: 0x50 becomes 0x250 or 0x150.
    if (devices & 0x70) devices += (SeqRead(hwde, 0x16) & 0x20) ? 0x200 : 0x100;
    PutLong(Reply(rp), devices);
    rp->StatusBlock->Information = 4;
    return NO_ERROR;
}

VP_STATUS VBSetTvOptions(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 8, 2, &status)) return status;
    // The options are only stored; no register is touched here.
    hwde->ulTvOptions = InputLong(rp, 4);
    PutShort(Reply(rp), 1);
    rp->StatusBlock->Information = 2;
    return NO_ERROR;
}

VP_STATUS VBQueryCursorOverride(PVIDEO_REQUEST_PACKET rp) {
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 8, 4, &status)) return status;
    if (InputLong(rp, 4) > 2) return ERROR_INVALID_PARAMETER;
    // The answer is 1 for each accepted value and depends on no device state, which is why this
    // handler takes no extension.
    PutLong(Reply(rp), 1);
    rp->StatusBlock->Information = 4;
    return NO_ERROR;
}

VP_STATUS VBQueryExternalTV(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VP_STATUS status = NO_ERROR;
    // No input is asked for because VBControl has already required the sub-function DWORD.
    if (!VbNeedLengths(rp, 0, 4, &status)) return status;
    PutLong(Reply(rp), hwde->jBridgeKind == 0x10 && (hwde->ulDisplayConfig & DEV_TV) ? 1 : 0);
    rp->StatusBlock->Information = 4;
    return NO_ERROR;
}

}  // namespace

// Outside the unnamed namespace because the handlers in the other files use it too. The status is
// written on failure only, so callers start it at NO_ERROR.
bool VbNeedLengths(PVIDEO_REQUEST_PACKET rp, ULONG in, ULONG out, VP_STATUS* status) {
    if (VbHasLengths(rp, in, out, status)) return true;
    TRACE(Error, "[VBControl]: ERROR_INSUFFICIENT_BUFFER\n");
    return false;
}

VP_STATUS VBControl(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    // The dispatch needs the sub-function itself; a packet without one is short like any other.
    if (rp->InputBufferLength < 4) {
        rp->StatusBlock->Information = 4;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The handler's status is returned as it is, and the handler itself sets Information for its
    // reply.
    switch (InputLong(rp, 0)) {
    case TOVESC_GETINFO: return VBGetInfo(hwde, rp);
    case TOVESC_BANDWIDTHFACTOR: return VBBandwidthFactor(hwde, rp);
    case TOVESC_GETRATE: return VBGetRate(hwde, rp);
    case TOVESC_TVPOSITION: return VBTvPosition(hwde, rp);
    case TOVESC_GAMMARAMP: return VBGammaRamp(hwde, rp);
    case TovESC_TVMode: return VBTvMode(hwde, rp);
    case TOVESC_TVFILTER: return VBTvFilter(hwde, rp);
    case TOVESC_TVSCALE: return VBTvScale(hwde, rp);
    case TOVESC_DRIVERMODE:
        // The gate comes before the length check, so a refused request returns without learning a
        // needed size. VBBandwidthFactor and VBBandwidthFactorEx make such a check on their own.
        if (hwde->ulBehavior != 0) return ERROR_INVALID_PARAMETER;
        return VBDriverMode(hwde, rp);
    case TOVESC_RWREGISTRY: return VBRWRegistry(hwde, rp);
    case 11: return ERROR_INVALID_PARAMETER;
    case TOVESC_BANDWIDTHFACTOR_EX: return VBBandwidthFactorEx(hwde, rp);
    case TOVESC_SWITCHDEVICE:
    case TOVESC_GETCONNECTEDDEVICES:
    case TOVESC_SETTVOPTIONS:
    case TOVESC_CURSOROVERRIDE:
        // These four need a detected bridge. The query for an external TV stays outside the gate
        // and is answered without one.
        if (!hwde->usBridgeDetect) return ERROR_INVALID_PARAMETER;
        switch (InputLong(rp, 0)) {
        case TOVESC_SWITCHDEVICE: return VBSwitchDevice(hwde, rp);
        case TOVESC_GETCONNECTEDDEVICES: return VBGetConnectedDevices(hwde, rp);
        case TOVESC_SETTVOPTIONS: return VBSetTvOptions(hwde, rp);
        default: return VBQueryCursorOverride(rp);
        }
    case TOVESC_QUERYEXTERNALTV: return VBQueryExternalTV(hwde, rp);
    default: return ERROR_INVALID_FUNCTION;  // 8 (the display driver's own), 12, 13, 20 and up
    }
}
