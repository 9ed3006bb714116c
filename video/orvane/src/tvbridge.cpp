// The bridge's own TV encoder: filter and colour settings, picture position and vertical scale,
// kept per TV standard and picture height in the registry and put back after every mode set.
#include "orvane/src/orvane.h"

namespace {

// Driver-wide: one TV for both views.
USHORT g_usScaleKey;
LONG g_lAutoShift;
ULONG g_ulCapturedWord;
ULONG g_ulCapturedBase;

const WCHAR* const kFilterNames[4] = {u"TOV.2D.TVFILTER.NTSC.640", u"TOV.2D.TVFILTER.NTSC.800",
                                      u"TOV.2D.TVFILTER.PAL.640", u"TOV.2D.TVFILTER.PAL.800"};
const WCHAR* const kPositionNames[4] = {u"TOV.2D.TVPOS.NTSC.640", u"TOV.2D.TVPOS.NTSC.800", u"TOV.2D.TVPOS.PAL.640",
                                        u"TOV.2D.TVPOS.PAL.800"};
const WCHAR* const kScaleNames[4] = {u"TOV.2D.TVSCALE.NTSC.640", u"TOV.2D.TVSCALE.NTSC.800",
                                     u"TOV.2D.TVSCALE.PAL.640", u"TOV.2D.TVSCALE.PAL.800"};
const USHORT kDefaultScale[4][2] = {{440, 1270}, {440, 1288}, {530, 1270}, {530, 1268}};  // key, value

const UCHAR kFilterTable[4][7][4] = {
    {{0xF5, 0xEE, 0x1B, 0x44}, {0xF8, 0xF4, 0x18, 0x38}, {0xEB, 0x04, 0x25, 0x18}, {0xF1, 0x05, 0x1F, 0x16},
     {0xF6, 0x06, 0x1A, 0x14}, {0xFA, 0x06, 0x16, 0x14}, {0x00, 0x04, 0x10, 0x18}},
    {{0xEC, 0x02, 0x24, 0x1C}, {0xF2, 0x04, 0x1E, 0x18}, {0xEB, 0x15, 0x25, 0xF6}, {0xF4, 0x10, 0x1C, 0x00},
     {0xF8, 0x0F, 0x18, 0x02}, {0x00, 0x04, 0x10, 0x18}, {0x01, 0x06, 0x0F, 0x14}},
    {{0xF5, 0xEE, 0x1B, 0x44}, {0xF8, 0xF4, 0x18, 0x38}, {0xF1, 0xF7, 0x1F, 0x32}, {0xF5, 0xFB, 0x1B, 0x2A},
     {0xF9, 0xFF, 0x17, 0x22}, {0xFB, 0x01, 0x15, 0x1E}, {0x00, 0x04, 0x10, 0x18}},
    {{0xF5, 0xEE, 0x1B, 0x44}, {0xF8, 0xF4, 0x18, 0x38}, {0xFC, 0xFB, 0x14, 0x2A}, {0xEB, 0x05, 0x25, 0x16},
     {0xF1, 0x05, 0x1F, 0x16}, {0xFA, 0x07, 0x16, 0x12}, {0x00, 0x07, 0x10, 0x12}},
};

// One vertical-scale entry: word 0 its key (440), words 1-17 the register values of group 1 timing,
// group 2 and group 4.
const USHORT kScaleWords[18] = {0x1B8, 0x343, 0x2BD, 0x01F, 0x20A, 0x1F5, 0x1F8, 0,      0x0DA,
                                0x04C, 0x08F, 0x343, 0x20A, 0x0E0, 1,     0,     0x5D18, 0};
const USHORT kScaleKeys[2][8] = {{470, 460, 450, 440, 430, 420, 410, 400}, {570, 560, 550, 540, 530, 520, 510, 500}};

bool IsPal(PHW_DEVICE_EXTENSION view) { return view->usTvStandard == 1; }
USHORT VerticalBase(PHW_DEVICE_EXTENSION view) { return IsPal(view) ? 309 : 259; }

// Which of the four stored settings this view's TV standard and picture height use; -1 for none.
int SettingsIndex(PHW_DEVICE_EXTENSION view) {
    if (view->usTvStandard > 1 || !view->pCurrentMode) return -1;
    USHORT height = view->pCurrentMode->usHeight;
    if (height != 480 && height != 600) return -1;
    return view->usTvStandard * 2 + (height == 600 ? 1 : 0);
}

UCHAR Tv(PHW_DEVICE_EXTENSION hwde, UCHAR index) { return BridgeRead(hwde, IO_BRIDGE_B, index); }
VOID SetTv(PHW_DEVICE_EXTENSION hwde, UCHAR index, ULONG value) {
    BridgeWrite(hwde, IO_BRIDGE_B, index, static_cast<UCHAR>(value));
}
VOID ModifyTv(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR keep, ULONG bits) {
    BridgeModify(hwde, IO_BRIDGE_B, index, keep, static_cast<UCHAR>(bits & ~keep));
}

// A picture with no room left either way does not move.
LONG Clamp(LONG v, LONG low, LONG high) {
    if (low > high) return 0;
    return v > high ? high : v < low ? low : v;
}

}  // namespace

PHW_DEVICE_EXTENSION TvView(PHW_DEVICE_EXTENSION hwde) {
    return hwde->pPeerExtension && hwde->ulDisplayPath == 0 ? hwde->pPeerExtension : hwde;
}

PHW_DEVICE_EXTENSION RegistryView(PHW_DEVICE_EXTENSION hwde) {
    return hwde->pPrimaryExtension ? hwde->pPrimaryExtension : hwde;
}

VP_STATUS BridgeTvFilter(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG mask, PULONG settings) {
    if (!hwde->jBridgeKind) return ERROR_INVALID_PARAMETER;
    PHW_DEVICE_EXTENSION view = TvView(hwde), reg = RegistryView(hwde);
    if (operation == 0x1000) {
        ULONG w = 0x80000000 + (view->usTvOutput == 1 ? 4 : 0) + ((Tv(view, 0x30) & 0x10) ? 0x10 : 0);
        w += (Tv(view, 0x0A) & 0x70u) << 4;
        w += (Tv(view, 0x3A) & 0xE0u) << 7;
        g_ulCapturedWord = w;
        g_ulCapturedBase = static_cast<ULONG>(Tv(view, 0x31)) << 24 | Tv(view, 0x32) << 16 | Tv(view, 0x33) << 8 |
                           Tv(view, 0x34);
        return NO_ERROR;
    }
    if (operation == 3) {
        *settings = g_ulCapturedWord;
        return NO_ERROR;
    }
    if (operation > 2) return ERROR_INVALID_PARAMETER;
    int at = SettingsIndex(view);
    if (at < 0) return ERROR_INVALID_PARAMETER;
    ULONG stored = 0;
    bool have = VgaReadRegistry(reg, kFilterNames[at], &stored, 4) == NO_ERROR;
    if (operation == 0) {
        *settings = have ? stored : g_ulCapturedWord;
        return NO_ERROR;
    }
    ULONG given = *settings;
    ULONG level = given & 0xF, level8 = (given >> 8) & 0xF, level12 = (given >> 12) & 0xF;
    // Every field is checked before any is programmed, so a refused word changes nothing.
    if (((mask & 1) && level > 7) || ((mask & 4) && level8 > 4) || ((mask & 8) && level12 > 4))
        return ERROR_INVALID_PARAMETER;
    ULONG word = have ? stored : 0;
    if (mask & 1) {
        if (!level) {
            ModifyTv(view, 0x30, 0xDF, 0);
        } else {
            for (UCHAR i = 0; i < 4; ++i) SetTv(view, static_cast<UCHAR>(0x35 + i), kFilterTable[at][level - 1][i]);
            ModifyTv(view, 0x30, 0xDF, 0x20);
        }
        word = (word & ~0xFu) | level;
    }
    if (mask & 2) {
        ModifyTv(view, 0x30, 0xEF, (given & 0xF0) ? 0x10 : 0);
        word = (word & ~0xF0u) | (given & 0xF0);
    }
    if (mask & 4) {
        ModifyTv(view, 0x0A, 0x8F, level8 << 4);
        word = (word & ~0xF00u) | (given & 0xF00);
    }
    if (mask & 8) {
        ModifyTv(view, 0x3A, 0x1F, level12 << 5);
        word = (word & ~0xF000u) | (given & 0xF000);
    }
    if (mask & 0x10) {
        ULONG value = g_ulCapturedBase + ((given >> 16) - 0x8000) * 256;
        SetTv(view, 0x34, value);
        SetTv(view, 0x33, value >> 8);
        SetTv(view, 0x32, value >> 16);
        ModifyTv(view, 0x31, 0x80, (value >> 24) & 0x7F);
        word = (word & 0xFFFF) | (given & 0xFFFF0000);
    }
    if (VgaWriteRegistry(reg, kFilterNames[at], &word, 4) != NO_ERROR) return ERROR_INVALID_PARAMETER;
    *settings = word;
    return NO_ERROR;
}

VP_STATUS BridgeTvPosition(PHW_DEVICE_EXTENSION hwde, ULONG operation, LONG hStep, LONG vStep, PLONG pH, PLONG pV) {
    if (!hwde->jBridgeKind) return ERROR_INVALID_PARAMETER;
    PHW_DEVICE_EXTENSION view = TvView(hwde), reg = RegistryView(hwde);
    if (operation != 0 && operation != 1 && operation != 2 && operation != 0xFFFFFFFF) return ERROR_INVALID_PARAMETER;
    int at = SettingsIndex(view);
    if (at < 0) return ERROR_INVALID_PARAMETER;
    if (!g_usScaleKey) g_usScaleKey = IsPal(view) ? 530 : 440;
    LONG stored[2] = {0, 0};
    if (VgaReadRegistry(reg, kPositionNames[at], stored, 8) != NO_ERROR) stored[0] = stored[1] = 0;
    if (operation != 0) {
        if (operation == 0xFFFFFFFF) {
            hStep = -stored[0];
            vStep = -stored[1];
        }
        LONG h = (Tv(view, 0x20) & 0xF0) << 4 | Tv(view, 0x1F);
        LONG room = ((Tv(view, 0x30) & 0x0F) << 8 | Tv(view, 0x2E)) - h - 12;
        hStep = Clamp(hStep, (IsPal(view) ? 284 : 270) - h, room);
        LONG hNew = h + hStep;
        WaitCrt2Blank(view);
        SetTv(view, 0x1F, hNew);
        ModifyTv(view, 0x20, 0x0F, ((hNew >> 8) & 0x0F) << 4);
        SetTv(view, 0x43, hNew + 6);
        ModifyTv(view, 0x42, 0x0F, (((hNew + 6) >> 8) & 0x0F) << 4);
        ModifyTv(view, 0x2B, 0xF0, (hNew + 11) & 0x0F);

        LONG a = Tv(view, 0x01) & 0x7F, b = Tv(view, 0x02) & 0x7F;
        if (vStep < 0) vStep = Clamp(vStep, (IsPal(view) ? 15 : 11) - a, 0);
        else vStep = Clamp(vStep, 0, VerticalBase(view) - g_usScaleKey / 2 - a - 7);
        WaitCrt2Blank(view);
        SetTv(view, 0x01, (a + vStep) & 0x7F);
        SetTv(view, 0x02, (b + vStep) & 0x7F);
        if (operation != 2) {
            stored[0] += hStep;
            stored[1] += vStep;
            VgaWriteRegistry(reg, kPositionNames[at], stored, 8);
        }
    }
    if (pH) *pH = stored[0];
    if (pV) *pV = stored[1];
    return NO_ERROR;
}

VP_STATUS BridgeTvScale(PHW_DEVICE_EXTENSION hwde, ULONG operation, USHORT value, USHORT key, PUSHORT pValue,
                        PUSHORT pKey) {
    if (!hwde->jBridgeKind) return ERROR_INVALID_PARAMETER;
    PHW_DEVICE_EXTENSION view = TvView(hwde), reg = RegistryView(hwde);
    if (view->usTvStandard > 1) return NO_ERROR;
    int at = SettingsIndex(view);
    if (at < 0) return ERROR_INVALID_PARAMETER;
    if (operation == 0 || operation == 3) {
        ULONG stored = 0;
        if (operation == 3 || VgaReadRegistry(reg, kScaleNames[at], &stored, 4) != NO_ERROR)
            stored = static_cast<ULONG>(kDefaultScale[at][0]) << 16 | kDefaultScale[at][1];
        *pValue = static_cast<USHORT>(stored);
        *pKey = static_cast<USHORT>(stored >> 16);
        return NO_ERROR;
    }
    if (operation > 2) return ERROR_INVALID_PARAMETER;
    const USHORT* keys = kScaleKeys[view->usTvStandard];
    int entry = -1;
    for (int i = 0; i < 8; ++i)
        if (keys[i] == key) entry = i;
    if (entry < 0) return ERROR_INVALID_PARAMETER;
    ULONG word = static_cast<ULONG>(key) << 16 | value;
    if (VgaWriteRegistry(reg, kScaleNames[at], &word, 4) != NO_ERROR) return ERROR_INVALID_PARAMETER;

    LONG a = Tv(view, 0x01) & 0x7F;
    g_usScaleKey = key;
    LONG s = key / 2 - 2;
    LONG d = VerticalBase(view) - s - a - 9;
    if (d) {
        LONG before[2], after[2];
        BridgeTvPosition(hwde, 0, 0, 0, &before[0], &before[1]);
        BridgeTvPosition(hwde, 1, 0, d < -g_lAutoShift ? d : -g_lAutoShift, &after[0], &after[1]);
        g_lAutoShift += after[1] - before[1];
    }
    const USHORT* w = kScaleWords;
    WaitCrt2Blank(view);
    BridgeWrite(view, IO_BRIDGE_A, 0x08, static_cast<UCHAR>(w[1]));
    BridgeModify(view, IO_BRIDGE_A, 0x09, 0x0F, static_cast<UCHAR>(((w[1] >> 8) & 0x0F) << 4));
    BridgeWrite(view, IO_BRIDGE_A, 0x0B, static_cast<UCHAR>(w[2]));
    BridgeModify(view, IO_BRIDGE_A, 0x0C, 0xF0, static_cast<UCHAR>((w[2] >> 8) & 0x0F));
    BridgeWrite(view, IO_BRIDGE_A, 0x0D, static_cast<UCHAR>(w[3]));
    BridgeWrite(view, IO_BRIDGE_A, 0x0E, static_cast<UCHAR>(w[4]));
    BridgeModify(view, IO_BRIDGE_A, 0x12, 0xF8, static_cast<UCHAR>((w[4] >> 8) & 7));
    BridgeWrite(view, IO_BRIDGE_A, 0x10, static_cast<UCHAR>(w[5]));
    BridgeModify(view, IO_BRIDGE_A, 0x11, 0x8F, static_cast<UCHAR>(((w[5] >> 8) & 7) << 4));
    BridgeModify(view, IO_BRIDGE_A, 0x11, 0xF0, static_cast<UCHAR>(w[6] & 0x0F));
    ModifyTv(view, 0x0A, 0x7F, (w[7] & 1) << 7);
    SetTv(view, 0x2F, s);
    ModifyTv(view, 0x30, 0x3F, ((s >> 8) & 3) << 6);
    BridgeWrite(view, IO_BRIDGE_C, 0x13, static_cast<UCHAR>(w[9]));
    BridgeWrite(view, IO_BRIDGE_C, 0x14, static_cast<UCHAR>(w[10]));
    BridgeModify(view, IO_BRIDGE_C, 0x15, 0x7F, static_cast<UCHAR>(((w[10] >> 8) & 1) << 7));
    BridgeWrite(view, IO_BRIDGE_C, 0x16, static_cast<UCHAR>(w[11]));
    BridgeModify(view, IO_BRIDGE_C, 0x15, 0x87, static_cast<UCHAR>(((w[11] >> 8) & 0x0F) << 3));
    BridgeWrite(view, IO_BRIDGE_C, 0x17, static_cast<UCHAR>(w[12]));
    BridgeModify(view, IO_BRIDGE_C, 0x15, 0xF8, static_cast<UCHAR>((w[12] >> 8) & 7));
    BridgeWrite(view, IO_BRIDGE_C, 0x18, static_cast<UCHAR>(w[13]));
    BridgeModify(view, IO_BRIDGE_C, 0x19, 0xF0, static_cast<UCHAR>((w[13] >> 8) & 0x0F));
    BridgeModify(view, IO_BRIDGE_C, 0x19, 0xBF, static_cast<UCHAR>((w[14] & 1) << 6));
    BridgeWrite(view, IO_BRIDGE_C, 0x1B, static_cast<UCHAR>(w[16]));
    BridgeWrite(view, IO_BRIDGE_C, 0x1A, static_cast<UCHAR>(w[16] >> 8));
    BridgeModify(view, IO_BRIDGE_C, 0x19, 0xCF, static_cast<UCHAR>((w[17] & 3) << 4));

    ULONG width = view->pCurrentMode->usWidth;
    // A value of 0 would divide; it is narrower than any mode and takes the unscaled setting.
    ULONG f = value < width || !value ? 0 : (width * 8192 + value - 1) / value;
    ModifyTv(view, 0x45, 0xC0, ((f >> 8) & 0x1F) | (value < width ? 0x20 : 0));
    SetTv(view, 0x44, f);
    *pValue = value;
    *pKey = key;
    if (operation == 1) g_lAutoShift = 0;
    return NO_ERROR;
}

// After a mode set: the hardware lost the settings; take them back from the registry.
VOID VgaRestoreTvSettings(PHW_DEVICE_EXTENSION hwde) {
    ULONG word = 0;
    BridgeTvFilter(hwde, 0x1000, 0, &word);
    if (BridgeTvFilter(hwde, 0, 0, &word) == NO_ERROR) BridgeTvFilter(hwde, 2, 0xFF, &word);
    USHORT value = 0, key = 0;
    if (BridgeTvScale(hwde, 0, 0, 0, &value, &key) == NO_ERROR && key) BridgeTvScale(hwde, 1, value, key, &value, &key);
    LONG h = 0, v = 0;
    if (BridgeTvPosition(hwde, 0, 0, 0, &h, &v) == NO_ERROR) BridgeTvPosition(hwde, 2, h, v, nullptr, nullptr);
}

VOID VgaResetTvState() {
    g_usScaleKey = 0;
    g_lAutoShift = 0;
    g_ulCapturedWord = 0;
    g_ulCapturedBase = 0;
}
