// Gamma ramps of the two display paths: kept in the registry and the primary's copies, loaded into
// the first path's DAC or the bridge's second palette, and the blank waits the loads take.
#include "orvane/src/orvane.h"

namespace {

const WCHAR* const kRampNames[2][3] = {
    {u"TOV.2D.CRT1.RRAMP", u"TOV.2D.CRT1.GRAMP", u"TOV.2D.CRT1.BRAMP"},
    {u"TOV.2D.CRT2.RRAMP", u"TOV.2D.CRT2.GRAMP", u"TOV.2D.CRT2.BRAMP"},
};

// First lets a blank already in progress pass, then waits for the next to begin, so that the
// writes start with a whole interval ahead of them.
VOID WaitFirstPathBlank(PHW_DEVICE_EXTENSION hwde) {
    PUCHAR status = VgaPort(hwde, IO_STATUS1);
    VgaWaitWhile(status, 0x01, TRUE);
    VgaWaitWhile(status, 0x01, FALSE);
}

VOID WaitSecondPathRetrace(PHW_DEVICE_EXTENSION hwde) {
    // Selects the status register; the data port polled below shows whichever index was last
    // written.
    VideoPortWritePortUchar(VgaPort(hwde, IO_BRIDGE_A), 0x28);
    PUCHAR data = VgaPort(hwde, IO_BRIDGE_A + 1);
    VgaWaitWhile(data, 0x80, FALSE);
    VgaWaitWhile(data, 0x80, TRUE);
}

// Picks the view whose mode and ports apply to a display path. The peer is chosen when it drives
// that path and hwde does not; in other cases hwde is kept.
PHW_DEVICE_EXTENSION Driving(PHW_DEVICE_EXTENSION hwde, ULONG display) {
    PHW_DEVICE_EXTENSION peer = hwde->pPeerExtension;
    if (peer && hwde->ulDisplayPath != display && peer->ulDisplayPath == display) return peer;
    return hwde;
}

}  // namespace

// FALSE means that no wait took place, because CRT1 is inactive or no mode is set.
BOOLEAN WaitCrt1Blank(PHW_DEVICE_EXTENSION hwde) {
    if (!(hwde->ulActiveDisplayConfig & DEV_CRT1) || !hwde->pCurrentMode) return FALSE;
    WaitFirstPathBlank(hwde);
    return TRUE;
}

BOOLEAN WaitCrt2Blank(PHW_DEVICE_EXTENSION hwde) {
    if (!(hwde->ulActiveDisplayConfig & DEV_SECOND) || !hwde->pCurrentMode) return FALSE;
    // Modes under 480 lines are timed by the first path, so this can return FALSE when CRT1 is not
    // active.
    if (hwde->pCurrentMode->usHeight < 480) return WaitCrt1Blank(hwde);
    WaitSecondPathRetrace(hwde);
    return TRUE;
}

// Operation 0 reads the stored ramps into r, g and b; operation 1 loads the caller's ramps and
// stores them. Registry values and copies belong to the primary, so both views share one set.
VP_STATUS ApplyGammaRamp(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG display, PUCHAR r, PUCHAR g, PUCHAR b) {
    if (operation > 1 || display > 1) return ERROR_INVALID_PARAMETER;
    PHW_DEVICE_EXTENSION view = Driving(hwde, display);
    PHW_DEVICE_EXTENSION primary = hwde->pPrimaryExtension ? hwde->pPrimaryExtension : hwde;
    PUCHAR ramps[3] = {r, g, b};
    const VGA_MODE* mode = view->pCurrentMode;
    bool load;
    bool firstPalette = display == 0;
    if (display == 0) {
        load = mode && (view->ulDisplayConfig & DEV_CRT1);
    } else {
        load = mode && (view->ulDisplayConfig & DEV_SECOND);
        // Low modes, and 8-bpp modes behind the other bridge kinds, show the first path's palette.
        firstPalette = mode && (mode->usHeight < 480 || ((view->jBridgeKind & 0x16) && mode->usBitsPerPixel == 8));
    }
    // The set follows the palette in use, not the display asked for: display 1 in a 400-line mode
    // reads and saves the CRT1 ramps.
    ULONG set = firstPalette ? 0 : 1;
    UCHAR (*copies)[256] = set ? primary->ajGammaCrt2 : primary->ajGammaCrt1;

    if (operation == 0) {
        for (int c = 0; c < 3; ++c) {
            // A ramp that is missing or shorter than 256 bytes is replaced by the identity ramp,
            // which is also stored, so the next read finds it.
            if (VgaReadRegistry(primary, kRampNames[set][c], ramps[c], 256) != NO_ERROR || primary->ulRegValueLength < 256) {
                for (int i = 0; i < 256; ++i) ramps[c][i] = static_cast<UCHAR>(i);
                VgaWriteRegistry(primary, kRampNames[set][c], ramps[c], 256);
            }
            VgaMoveBytes(copies[c], ramps[c], 256);
        }
        return NO_ERROR;
    }

    PUCHAR index = VgaPort(view, firstPalette ? IO_DAC_WRITE : IO_BRIDGE_PAL);
    PUCHAR data = VgaPort(view, firstPalette ? IO_DAC_DATA : IO_BRIDGE_PAL + 1);
    UCHAR shift = firstPalette ? 2 : 0;
    // The index is written once; the palette moves on by itself after each red, green and blue
    // triple.
    VideoPortWritePortUchar(index, static_cast<UCHAR>(primary->usClutFirst));
    if (load) {
        auto wait = [&] {
            if (!firstPalette) WaitSecondPathRetrace(view);
            else if (view->jDisplayOn) WaitFirstPathBlank(view);
        };
        if (mode->usBitsPerPixel == 8) {
            // Colours go through the ramp by component, and the loop stops at the palette's end:
            // first 250 with count 10 loads entries 250 to 255. The first path's DAC takes 6 bits
            // here, so 255 is written as 63.
            for (ULONG i = primary->usClutFirst; i < primary->usClutFirst + primary->usClutCount && i < 256; ++i) {
                const VIDEO_CLUTDATA& e = primary->ClutCopy[i];
                wait();
                VideoPortWritePortUchar(data, r[e.Red] >> shift);
                VideoPortWritePortUchar(data, g[e.Green] >> shift);
                VideoPortWritePortUchar(data, b[e.Blue] >> shift);
            }
        } else if (mode->usBitsPerPixel == 16 || mode->usBitsPerPixel == 32) {
            // Direct-colour modes use the palette as the ramp itself, so it is loaded whole from
            // entry 0.
            VideoPortWritePortUchar(index, 0);
            for (ULONG i = 0; i < 256; ++i) {
                wait();
                VideoPortWritePortUchar(data, r[i]);
                VideoPortWritePortUchar(data, g[i]);
                VideoPortWritePortUchar(data, b[i]);
            }
        } else {
            // An unsupported depth leaves before the ramps are stored, so registry and copies keep
            // their old contents.
            return ERROR_INVALID_PARAMETER;
        }
    }
    for (int c = 0; c < 3; ++c) {
        // Also reached when nothing was loaded, so a ramp set while the display is off is kept.
        VgaWriteRegistry(primary, kRampNames[set][c], ramps[c], 256);
        // A caller may pass the primary's own arrays, which then need no copy.
        if (copies[c] != ramps[c]) VgaMoveBytes(copies[c], ramps[c], 256);
    }
    return NO_ERROR;
}
