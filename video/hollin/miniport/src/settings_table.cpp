/*
 * Holds the driver's settings as a table of names, defaults and scopes, with a second table for
 * the order of reading them and a function that fills a record with the defaults. A setting is
 * known by its row number: the record has one ULONG per row, and other code uses bare numbers,
 * such as aulSettings[28] for VgaCompatible and aulSettings[62] for TV.Standard. Defaults have to
 * go in first, because ZanDefaultSettings overwrites the whole record and would erase values
 * stored before it.
 */
#include "hollin/miniport/src/settings.h"

namespace {
// Short names for the scope column; a 0 there gives the row none of these three scopes.
constexpr ULONG D = ZAN_SCOPE_DEVICE, M = ZAN_SCOPE_MONITOR, T = ZAN_SCOPE_TV;
}  // namespace

// Rows count from 0 and the position is the setting's identity, so a new row belongs at the end:
// one inserted higher up would shift the numbers used by ZanSettingsReadOrder and by aulSettings
// lookups. The last row, User.EnableDualView, is 115. A surplus row fails to compile, but a
// missing one would leave a zeroed row with a null name.
const ZAN_SETTING_ROW ZanSettingsTable[ZAN_SETTINGS] = {
    {"User3d.ZBuffer", 1, 0, 0}, {"User3d.DoubleBuffer", 1, 0, 0}, {"User3d.SubPixel", 1, 0, 0},
    {"User.DeviceBitmaps", 1, 0, 0}, {"User.CenterDialogs", 0, 0, 0}, {"User.ZanInfoFile", 0, 0, 0},
    {"User.SynchronizeDac", 0, 0, 0}, {"User.SynchronizeEngine", 1, 0, 0}, {"User.ComplexBlt", 1, 0, 0},
    {"User.AlternateLines", 0, 0, 0}, {"User.EnableUSWC", 1, 0, 0}, {"User.Filtering", 1, 0, 0},
    {"Zan.EnableMix", 1, 0, 0}, {"User3d.TextureMapping", 1, 0, 0}, {"User3d.UseBusMastering", 0, 0, 0},
    {"User3d.AntiAliasLines", 1, 0, 0}, {"User3d.3DEnable", 1, 0, 0}, {"User3d.SwapVsyncEnable", 1, 0, 0},
    {"User.UseBusMastering", 1, 0, 0}, {"User.AllIntegerLines", 1, 0, 0}, {"User.TVOut", 0, 0, 0},
    {"User.NTSC", 0, 0, 0}, {"User.SCART", 0, 0, 0}, {"Zan.EmulateSDRAM", 0, 0, 0},
    {"User.Enable3dClock", 1, 0, 0}, {"Vrk.3MLiveWindow", 0, 0, 0}, {"PLL Register 1", 0, 0, 0},
    {"PLL Register 2", 0, 0, 0}, {"VgaCompatible", 0, 0, 0}, {"Zan.FullVesaList", 1, 0, 0},
    {"Zan.InstallFlags", 0, 0, 0}, {"User.SplitMode", 0, 0, 0}, {"Zan.ZanInfoFileUpdate", 1, 0, 0},
    {"User.EnableSecondCrtc", 0, 0, 0}, {"User.GenericInfoFile", 0, 0, 0}, {"Zan.FlatOutputOnCrt", 1, 0, 0},
    {"User.QuadHWDirectDraw", 1, 0, 0}, {"User.CRTCConfiguration", 0, 0, 0}, {"User.SingleOutput", 1, 0, 0},
    {"User.Enable15Bpp", 0, 0, 0}, {"Zan.BMOverride", 0, 0, 0}, {"User3d.UseZ32", 0, 0, 0},
    {"User.Enable24Bpp", 1, 0, 0}, {"User.EnableAGP", 0, 0, 0}, {"User.GtfEnable", 0, 0, 0},
    {"User.GtfOverride", 0, 0, 0}, {"TwoHead.Enable", 0, 0, D}, {"TwoHead.Clone.Enable", 0, 0, D},
    {"TwoHead.Clone.OnCRTC2", 0, 0, D}, {"TwoHead.Zoom.Filtering", 0, 0, D}, {"TwoHead.Zoom.Pan", 0, 0, D},
    {"TwoHead.Zoom.PanNow", 0, 0, D}, {"TwoHead.MultiMon.Enable", 0, 0, D},
    {"TwoHead.MultiMon.Orientation", 1, 0, D}, {"TwoHead.Monitor2.MaxWidth", 800, 0, D},
    {"TwoHead.Monitor2.MaxHeight", 600, 0, D}, {"TwoHead.VideoTV.Enable", 0, 0, D},
    {"TwoHead.VideoTV.Aspect", 0x15555, 0, D}, {"TwoHead.VideoTV.Sync", 1, 0, D},
    {"TwoHead.VideoTV.PreserveAspect", 2, 0, D}, {"TwoHead.VideoTV.PreserveCrop", 0, 0, D},
    {"TwoHead.VideoTV.FieldScaling", 0, 0, D}, {"TV.Standard", 1, 0, D}, {"TV.CableType", 0, 0, D},
    {"Brightness", 0, 0, T}, {"Saturation", 0, 0, T}, {"Contrast", 0, 0, T}, {"Hue", 0, 0, T},
    {"Gamma", 0, 0, T}, {"AntiFlicker", 0, 0, T}, {"Options", 0, 0, T}, {"User.AGP", 1, 0, 0},
    {"User.RJQ", 1, 0, 0}, {"User.TarrowTRX", 1, 0, 0}, {"User.BusMastering", 1, 0, 0},
    {"User.TripleBuffer", 0, 0, 0}, {"User.FlipOnVBlank", 0, 0, 0}, {"User.FlipWaitVBlank", 0, 0, 0},
    {"User.DastroPro", 1, 0, 0}, {"User.WriteCombining", 1, 0, 0}, {"User.ForceAGP", 0, 0, 0},
    {"User.VideoTV", 0, 0, 0}, {"User.Prescaling", 1, 0, 0}, {"User.WQE", 1, 0, 0}, {"User3d.Warp", 1, 0, 0},
    {"User3d.AntiAlias", 3, 0, 0}, {"User3d.TableFog", 1, 0, 0}, {"User3d.Subpixel", 1, 0, 0},
    {"User3d.Anisotropic", 0, 0, 0}, {"User3d.BumpMulti", 1, 0, 0}, {"User3d.PalettizedTextures", 0, 0, 0},
    {"User3d.BumpFiltering", 0, 0, 0}, {"User3d.GuardBand", 0, 0, 0}, {"User3d.TexCacheMode", 0, 0, 0},
    {"User.FPStretch", 1, 0, 0}, {"User.OverlayTrack", 1, 0, 0}, {"User.VPEEnable", 1, 0, 0},
    {"User.Enable8Bpp", 1, 0, 0}, {"User.Enable16Bpp", 1, 0, 0}, {"User.Enable32Bpp", 1, 0, 0},
    {"MonitorProfile.Enable", 0, 0, M}, {"TV.Enable", 0, 0, D}, {"User.Enable8bppIn32bpp", 0, 0, 0},
    {"User.LargeCursor", 0, 0, D}, {"User.ForceHwCursor", 1, 0, D}, {"TwoHead.Monitor2.MaxRefresh", 60, 0, D},
    {"User.WDMEnable", 1, 0, 0}, {"TwoHead.EnableDesktopPreScale", 1, 0, D}, {"User.AccelAlphaCursor", 1, 0, D},
    {"Vrk.OffscreenBuffer", 0, 0, 0}, {"User.EnableDeriveSurface", 1, 0, 0},
    {"User.ForceBESBWTableZ510", 0, 0, 0}, {"ForceZ32", 0, 0, 0}, {"ForceDDC0Off", 0, 0, D},
    {"ForceDDC1Off", 0, 0, D}, {"User.EnableDualView", 1, 0, 0},
};

// Row numbers of ZanSettingsTable, none of them twice. Rows 0, 1, 2, 20, 21 and 22 are absent, so
// 110 of the 116 rows are listed. An entry is one byte, so it can name no row above 255.
const UCHAR ZanSettingsReadOrder[] = {
    10, 11, 13, 16, 17, 19, 25, 14, 18, 15, 3, 4, 5, 6, 7, 8, 9, 12, 23, 24,
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
    51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75,
    76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100,
    101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
};
// The size in bytes equals the number of entries only while the element type is UCHAR.
const ULONG ZanSettingsReadOrderCount = sizeof ZanSettingsReadOrder;

// The record must have room for ZAN_SETTINGS values. Rows left out of the read order get their
// default here as well.
VOID ZanDefaultSettings(PULONG record) {
    for (ULONG i = 0; i < ZAN_SETTINGS; ++i) {
        record[i] = ZanSettingsTable[i].ulDefault;
    }
}
