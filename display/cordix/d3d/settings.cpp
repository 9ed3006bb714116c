// The Direct3D settings: built-in defaults, the chip's adjustments, the registry's values through the
// miniport, and the words derived from them.
#include <cstddef>
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"

namespace {

#define MB(n) (ULONG(n) << 20)

// The chip capability a setting needs before vReadSettings asks the registry for it; without it
// the value set earlier stands.
enum Group { ALL, TCL_ONLY, ZCOMP_ONLY };
// One registry value and the place it goes. The offset is written through word() as a ULONG, so a
// float such as fAntiAliasScale can't be listed.
struct Setting {
    const WCHAR* name;
    ULONG type;
    size_t offset;
    Group group;
};
// The field's name also becomes the registry value's name, so renaming a field in D3DSETTINGS
// changes which value is read.
#define S(n, t) {u"" #n, t, offsetof(D3DSETTINGS, n), ALL}
#define T(n, t) {u"" #n, t, offsetof(D3DSETTINGS, n), TCL_ONLY}
constexpr ULONG D = HSL_REG_DECIMAL, B = HSL_REG_BOOLEAN;
// In the order they are read; the two that depend on HWSafetyLevel are read apart.
const Setting kSettings[] = {
    S(AntiAlias, D), S(AntiAliasRatio, D), S(T2T0HangWorkaround, B), S(DitherAlpha, D), S(BadTexCoordCullDisable, B),
    S(EnablePlaneMaskWorkaround, B), S(PixelCenter, B), S(HWSafetyLevel, D), S(TableFogEnable, B), S(WFogEnable, B),
    S(ZFogEnable, B), S(RasterGuardbandEnable, B), S(MaxMatrixBlend, D), S(WaitExtraCacheFlush, B), S(ForceSystem, D),
    S(SubmitOnDraw, B), S(ChipId, D), S(Flags1, D), S(EnablePerformance, D), S(HwProfiling, D), S(IFH, B),
    S(Edit24ZPixelFormat, B), S(EnableUntransformedInLocalMem, B), S(DisableZCacheModeWC, D), S(PixelShaderVersion, D),
    S(MaxVertexStreams, D), S(PointSprites, B), S(PureDevice, B), S(QSWaitTimeStamp, D), T(TCL, B),
    T(TclGuardbandClipAcceptX, D), T(TclGuardbandClipAcceptY, D), T(TclGuardbandDiscardX, D), T(TclGuardbandDiscardY, D),
    T(TclEnableBackFaceCulling, D), T(TclEnableVertexBlendUseProjMat, D), T(TclEnableVertexBlend2Optimize, D),
    T(TclCullMethod, D), S(ExportCompressedTex, B), S(NumExportedTexStages, D), S(ExportBumpMappedTex, B),
    S(ExportYUVTex, B), S(VolTxEnable, B), S(AGPTexture, D), S(VertexShaderVersion, D), S(VbDdHeapEnabled, B), S(LVB, B),
    S(IntLVB, B), S(IntLvbLogFract, D), S(MaxAgpVb, D), S(MaxLocalVb, D), S(ZFormats, D), S(ExportWBuffer, B),
    S(FastZClearEnabled, B), S(DisableDeepZ, D), {u"ZCompressionMode", D, offsetof(D3DSETTINGS, ZCompressionMode), ZCOMP_ONLY},
};

ULONG& word(D3DSETTINGS& s, size_t offset) { return *reinterpret_cast<ULONG*>(reinterpret_cast<BYTE*>(&s) + offset); }

VOID vSetDefaultSettings(D3DDEVICEDATA* pDev) {
    D3DSETTINGS& s = pDev->s;
    const ULONG agp = s.AGPTexture;  // the adapter's answer, kept from the set-up
    const BOOL tcl = (pDev->flChip & D3DCHIP_TCL) != 0;
    // Clears every field, so a setting not assigned below defaults to 0. AGPTexture has to be
    // copied out before this and put back after it.
    std::memset(&s, 0, sizeof s);
    s.AntiAlias = pDev->cjVideoMemory >= MB(32);
    s.AntiAliasRatio = 512;
    s.T2T0HangWorkaround = s.BadTexCoordCullDisable = s.EnablePlaneMaskWorkaround = 1;
    s.HWSafetyLevel = 32;
    // These large limits last only when HWSafetyLevel ends up as 0; with the default of 32,
    // vDeriveSettings replaces them by 512 and 511.
    s.TriListStall = s.TriListPacketMax = 0x100000;
    s.RasterGuardbandEnable = 1;
    s.MaxMatrixBlend = 4;
    s.Flags1 = tcl ? 0xC00000 : 0;
    s.Edit24ZPixelFormat = 1;
    s.DisableZCacheModeWC = 0xFFFFFFFF;
    s.MaxVertexStreams = 8;
    s.PointSprites = 1;
    s.TCL = tcl;
    s.TclGuardbandClipAcceptX = s.TclGuardbandClipAcceptY = 256;
    s.TclEnableBackFaceCulling = 1;
    s.ExportCompressedTex = 1;
    s.NumExportedTexStages = 3;
    s.ExportBumpMappedTex = s.VolTxEnable = 1;
    s.AGPTexture = agp;
    s.VbDdHeapEnabled = s.LVB = s.IntLVB = 1;
    s.IntLvbLogFract = 3;
    s.MaxAgpVb = 0x1000000;
    s.MaxLocalVb = pDev->cjVideoMemory >= MB(16) ? 0x200000 : 0;
    s.ZFormats = 3;
    s.ExportWBuffer = s.FastZClearEnabled = 1;
    s.ZCompressionMode = (pDev->flChip & D3DCHIP_ZCOMPRESSION) ? 3 : 0;
    s.ulHierarchicalZ = (pDev->flChip & D3DCHIP_HIERZ) ? 1 : 0;
    s.ulNonPow2Conditional = 1;
    s.ulFlushInterval = 10;
    s.fAntiAliasScale = 2.0f;
}

// Runs before the registry is read, so a registry value can still override a choice made here. The
// variant tested is the one already in pDev, since a ChipId from the registry is applied later.
VOID vAdjustSettingsForChip(D3DDEVICEDATA* pDev) {
    D3DSETTINGS& s = pDev->s;
    const ULONG v = pDev->ulChipVariant;
    switch (pDev->ulChipFamily) {
    case 5:
        if (v >= 1 && v <= 3) {
            s.DisableDeepZ = 1, s.ZCompressionMode = 0, s.FastZClearEnabled = 0, s.ulHierarchicalZ = 0;
            // Variants 2 and 3 drop the T2T0 workaround, while variant 1 keeps its default of 1.
            if (v != 1) s.T2T0HangWorkaround = 0;
        } else {
            s.ZCompressionMode = 2, s.T2T0HangWorkaround = 0, s.ulHierarchicalZ = 0;
        }
        break;
    case 6:
    case 7:
        s.T2T0HangWorkaround = 0;
        if (v == 1) s.ExportBumpMappedTex = 0;
        break;
    case 22: s.T2T0HangWorkaround = 0; break;
    case 42:
        if (v == 1) s.ulHierarchicalZ = 0, s.ZCompressionMode = 2;
        break;
    default: break;
    }
}

VOID vReadSettings(D3DDEVICEDATA* pDev) {
    D3DSETTINGS& s = pDev->s;
    for (const Setting& e : kSettings) {
        if (e.group == TCL_ONLY && !(pDev->flChip & D3DCHIP_TCL)) continue;
        if (e.group == ZCOMP_ONLY && !(pDev->flChip & D3DCHIP_ZCOMPRESSION)) continue;
        bDdHslQueryRegistryValue(pDev->ppdev, e.name, e.type, &word(s, e.offset));
    }
    if (pDev->flChip & D3DCHIP_HIERZ) {
        // Read into a local because the sense is reversed: a non-zero value sets ulHierarchicalZ
        // to 0. The name is the registry's key and must be kept letter for letter.
        ULONG ul;
        if (bDdHslQueryRegistryValue(pDev->ppdev, u"DisableHierachicalZ", D, &ul)) s.ulHierarchicalZ = ul == 0;
    }
}

// Comes last so that limits and dependencies hold whatever the registry supplied. The order inside
// matters too, since later lines test fields that earlier ones changed.
VOID vDeriveSettings(D3DDEVICEDATA* pDev) {
    D3DSETTINGS& s = pDev->s;
    if (s.ChipId == 1 || s.ChipId == 2) pDev->ulChipVariant = s.ChipId;
    // Clamping also decides the bits tested next: 256 has neither bit 4 nor bit 8, but becomes
    // 255, which has both.
    if (s.EnablePerformance > 255) s.EnablePerformance = 255;
    if (s.EnablePerformance & 4) s.DisableZCacheModeWC = 0;
    if (s.EnablePerformance & 8) s.ulHierarchicalZ = 1;
    // Must follow the line above, so that disabling deep Z wins over the hierarchical Z that
    // EnablePerformance may have just turned on.
    if (s.DisableDeepZ) s.FastZClearEnabled = 0, s.ZCompressionMode = 0, s.ulHierarchicalZ = 0;
    if (s.MaxMatrixBlend > 4) s.MaxMatrixBlend = 4;
    if (s.HWSafetyLevel) {
        s.TriListStall = 512, s.TriListPacketMax = 511;
        // The limits are read here and not through kSettings because their defaults depend on the
        // HWSafetyLevel just read; a table read would be overwritten by 512 and 511.
        bDdHslQueryRegistryValue(pDev->ppdev, u"TriListStall", D, &s.TriListStall);
        bDdHslQueryRegistryValue(pDev->ppdev, u"TriListPacketMax", D, &s.TriListPacketMax);
    }
    if (!(s.ZFormats & 0xF)) s.ZFormats = 13;
    // The chip does not buffer W: Z is buffered instead.
    s.ExportWBuffer = 0;
    if (!s.TCL) s.Flags1 &= ~0xC00000u;
    // Tested after the bits were stripped for a device without TCL, so such a device keeps the
    // interval of 10.
    if (s.Flags1 & 0x400000) s.ulFlushInterval = 3;
    if (pDev->cjVideoMemory < MB(32)) s.AntiAlias = 0;
    if (s.AntiAlias) {
        // The ratio counts in 256ths: 512 gives 2.0 and 384 gives 1.5, and above 1024 the scale
        // stays at 4.0. With antialiasing off the default of 2.0 remains.
        const float f = float(s.AntiAliasRatio) / 256.0f;
        s.fAntiAliasScale = f > 4.0f ? 4.0f : f;
    }
}

}  // namespace

// The order sets the precedence: defaults, then chip adjustments, then registry values, then
// derived limits. Moving a step changes which source wins.
VOID vD3DLoadSettings(D3DDEVICEDATA* pDev) {
    vSetDefaultSettings(pDev);
    vAdjustSettingsForChip(pDev);
    vReadSettings(pDev);
    vDeriveSettings(pDev);
}

// Narrows the loaded settings to the current display mode and memory, so vD3DLoadSettings must
// have run first.
VOID vD3DAdjustAntiAlias(D3DDEVICEDATA* pDev) {
    D3DSETTINGS& s = pDev->s;
    ULONG aulIn[4] = {16, 0x00400104, 0, 0}, aul[24] = {};
    ulDdHslEscape(pDev->ppdev, 0x7306, sizeof aulIn, aulIn, sizeof aul, aul);
    // Without this flag the sizes count as 0 and no mode test below matches. With 16 to 32 MB that
    // ends in antialiasing off; with more memory the settings stay as loaded.
    const BOOL known = (aul[1] & 0x20) != 0;
    const ULONG cx = known ? aul[10] : 0, cy = known ? aul[11] : 0, cj = known ? aul[12] : 0;
    if (cx > 1024 || cy > 768) s.AntiAlias = 0;
    if (pDev->cjVideoMemory < MB(16)) {
        s.AntiAlias = 0;
    } else if (pDev->cjVideoMemory < MB(32)) {
        if (cx == 640 && cy == 480) s.fAntiAliasScale = 1.5f;
        else s.AntiAlias = 0;
    } else if (pDev->cjVideoMemory < MB(64) && cx == 1024 && cy == 768 && cj == 4) {
        s.fAntiAliasScale = 1.5f;
    }
    if (!s.TCL && cx == 1024 && cy == 768) s.fAntiAliasScale = 1.5f;
}
