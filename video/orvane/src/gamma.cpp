// Gamma ramps of the two display paths: kept in the registry and the primary's copies, loaded into
// the first path's DAC.
#include "orvane/src/orvane.h"

namespace {

const WCHAR* const kRampNames[2][3] = {
    {u"TOV.2D.CRT1.RRAMP", u"TOV.2D.CRT1.GRAMP", u"TOV.2D.CRT1.BRAMP"},
    {u"TOV.2D.CRT2.RRAMP", u"TOV.2D.CRT2.GRAMP", u"TOV.2D.CRT2.BRAMP"},
};

PHW_DEVICE_EXTENSION Driving(PHW_DEVICE_EXTENSION hwde, ULONG display) {
    PHW_DEVICE_EXTENSION peer = hwde->pPeerExtension;
    if (peer && hwde->ulDisplayPath != display && peer->ulDisplayPath == display) return peer;
    return hwde;
}

void WaitRetrace(PHW_DEVICE_EXTENSION hwde) {
    if (!hwde->jDisplayOn) return;
    PUCHAR status = VgaPort(hwde, IO_STATUS1);
    for (int i = 0; i < 100000 && (VideoPortReadPortUchar(status) & 1); ++i) {}
    for (int i = 0; i < 100000 && !(VideoPortReadPortUchar(status) & 1); ++i) {}
}

}  // namespace

VP_STATUS ApplyGammaRamp(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG display, PUCHAR r, PUCHAR g, PUCHAR b) {
    if (operation > 1 || display > 1) return ERROR_INVALID_PARAMETER;
    PHW_DEVICE_EXTENSION view = Driving(hwde, display);
    PHW_DEVICE_EXTENSION primary = hwde->pPrimaryExtension ? hwde->pPrimaryExtension : hwde;
    PUCHAR ramps[3] = {r, g, b};
    const VGA_MODE* mode = view->pCurrentMode;
    // The second path shows the first path's palette in low modes and 8-bpp modes behind other bridges.
    bool firstPalette = display == 0 ||
                        (mode && (mode->usHeight < 480 || ((view->jBridgeKind & 0x16) && mode->usBitsPerPixel == 8)));
    ULONG set = firstPalette ? 0 : 1;
    UCHAR (*copies)[256] = set ? primary->ajGammaCrt2 : primary->ajGammaCrt1;

    if (operation == 0) {
        for (int c = 0; c < 3; ++c) {
            if (VgaReadRegistry(primary, kRampNames[set][c], ramps[c], 256) != NO_ERROR || primary->ulRegValueLength < 256) {
                for (int i = 0; i < 256; ++i) ramps[c][i] = static_cast<UCHAR>(i);
                VgaWriteRegistry(primary, kRampNames[set][c], ramps[c], 256);
            }
            VgaMoveBytes(copies[c], ramps[c], 256);
        }
        return NO_ERROR;
    }

    bool load = mode && (display == 0 ? (view->ulDisplayConfig & DEV_CRT1) != 0 : (view->ulDisplayConfig & 7) != 0);
    // The second path's own DAC belongs to the bridge; only the first path's DAC is loaded here.
    load = load && firstPalette;
    if (mode && mode->usBitsPerPixel != 8 && mode->usBitsPerPixel != 16 && mode->usBitsPerPixel != 32)
        return ERROR_INVALID_PARAMETER;
    if (load) {
        PUCHAR data = VgaPort(view, IO_DAC_DATA);
        if (mode->usBitsPerPixel == 8) {
            VideoPortWritePortUchar(VgaPort(view, IO_DAC_WRITE), static_cast<UCHAR>(primary->usClutFirst));
            for (ULONG i = primary->usClutFirst; i < primary->usClutFirst + primary->usClutCount && i < 256; ++i) {
                const VIDEO_CLUTDATA& e = primary->ClutCopy[i];
                WaitRetrace(view);
                VideoPortWritePortUchar(data, r[e.Red] >> 2);
                VideoPortWritePortUchar(data, g[e.Green] >> 2);
                VideoPortWritePortUchar(data, b[e.Blue] >> 2);
            }
        } else {
            VideoPortWritePortUchar(VgaPort(view, IO_DAC_WRITE), 0);
            for (ULONG i = 0; i < 256; ++i) {
                WaitRetrace(view);
                VideoPortWritePortUchar(data, r[i]);
                VideoPortWritePortUchar(data, g[i]);
                VideoPortWritePortUchar(data, b[i]);
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        VgaWriteRegistry(primary, kRampNames[set][c], ramps[c], 256);
        if (copies[c] != ramps[c]) VgaMoveBytes(copies[c], ramps[c], 256);
    }
    return NO_ERROR;
}
