/*
 * Checks what the driver tells the runtime about its 3D abilities and how the registry, chip
 * variant and memory size shape those answers. Most tests start a device, then read the
 * capabilities held by the runtime or the settings in the device record. Settings are loaded at
 * start-up and again when vD3DLoadSettings or another information call runs, so registry values
 * must be in place before that point. The remaining tests cover surface records, which are handed
 * out from blocks, and processor detection, which runs against simulated CPUID answers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "d3d_fixture.h"
#include "nt/guard.h"
#include "plat/nt.h"

namespace cordix::testing {
namespace {

using Direct3DEntry = Direct3DFixture;

// The version accepted elsewhere in these tests is 0x30001. A neighbour in either half of the
// number must be refused with 1, and the caller's structure left as it was.
TEST_F(Direct3DEntry, OnlyTheThirdInterfaceIsAnswered) {
    ASSERT_TRUE(start_d3d());
    for (ULONG version : {0x30002u, 0x40000u, 0x20001u}) {
        SCOPED_TRACE(version);
        DD_HALINFO hi{};
        // A marker no real size would match, so any write to the structure by a refused call shows
        // up.
        hi.dwSize = 0x55;
        PVOID pv = pdev()->pD3DDevice;
        EXPECT_EQ(ulD3DGetHalInfo(pdev(), &hi, version, &pv, 0), 1u);
        EXPECT_EQ(hi.dwSize, 0x55u);
        EXPECT_EQ(hi.lpD3DGlobalDriverData, nullptr);
    }
}

// Anti-aliasing depends on the memory of the simulated chip, so some expected values are worked
// out from the loaded setting instead of being fixed.
TEST_F(Direct3DEntry, TheHalInformationCarriesTheDeviceDescriptionAndFormats) {
    ASSERT_TRUE(start_d3d());
    const plat::dx::D3DInfo& i = dd_->d3d();
    const D3DDEVICEDESC_V1& d = i.global.hwCaps;
    EXPECT_EQ(d.dwFlags, 0x1E3u | 0x1Cu);  // with the transform, lighting and clipping fields
    // Hardware transform and lighting.
    EXPECT_EQ(d.dwDevCaps, 0x3EF1u | 0xA8000u | 0x10000u);
    // No table fog by default, no W buffer, and anti-aliasing only with 32 MB of video memory or more.
    EXPECT_EQ(d.dpcTriCaps.dwRasterCaps, (0x67EBFu & ~0x40100u & (device()->s.AntiAlias ? ~0u : ~0x1C00u)) | 0x10000u);
    // The sum for the raster capabilities above comes to 0x37EBF with anti-aliasing and 0x362BF
    // without it.
    EXPECT_EQ(d.dpcTriCaps.dwTextureCaps, 0x24C5Fu | 0x100u | 0x42000u);
    EXPECT_EQ(d.dpcLineCaps.dwMiscCaps, 0x487u);
    // These are DirectDraw bit-depth flags: 0x500 is 16 and 32 bits for the target, and 0x600 is
    // 16 and 24 bits for the Z buffer, in line with the two Z formats checked below.
    EXPECT_EQ(d.dwDeviceRenderBitDepth, 0x500u);
    EXPECT_EQ(d.dwDeviceZBufferBitDepth, 0x600u);
    EXPECT_EQ(d.bClipping, 1);  // with transform and lighting
    // Seven RGB formats, the five DXT codes and the bump format.
    ASSERT_EQ(i.texture_formats.size(), 13u);
    EXPECT_EQ(i.texture_formats[3].ddpfPixelFormat.dwRBitMask, 0xF800u);
    EXPECT_EQ(i.texture_formats[12].ddpfPixelFormat.dwFlags, 0x80000u);
    EXPECT_EQ(i.callbacks3.dwFlags, DWORD(D3DHAL3_CB32_DRAWPRIMITIVES2 | D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE));
    EXPECT_EQ(i.misc2.dwFlags, 0xEu);
    ASSERT_EQ(i.z_formats.size(), 2u);
    EXPECT_EQ(i.z_formats[1].dwZBufferBitDepth, 24u);
    EXPECT_EQ(i.extended_caps.dvGuardBandRight, device()->s.AntiAlias ? 1364.3334f : 2047.0f);
    EXPECT_EQ(i.extended_caps.dwTextureOpCaps, 0x3BEFBFFu);
    EXPECT_EQ(std::string(device()->pszBanner), "[Kel LIB=D3D.LIB,4.13.1.2141]");
}

TEST_F(Direct3DEntry, RegistrySettingsShapeTheAnswers) {
    // Each check runs on a freshly started device and gets both the runtime's view and the raw
    // settings. The callable returns void because a failing ASSERT inside it leaves by a plain
    // return, and that ends only the check, not the loop.
    struct Case {
        const char* name;
        std::vector<std::pair<std::u16string, std::u16string>> values;
        std::function<void(plat::dx::Runtime&, const D3DSETTINGS&)> check;
    } cases[] = {
        {"ZFormats 4: one D24S8 format with stencil caps", {{u"ZFormats", u"4"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             ASSERT_EQ(dd.d3d().z_formats.size(), 1u);
             // The stencil takes the top 8 bits of the 32-bit pixel. The depth flag 0x200 below
             // stands for 24 bits alone.
             EXPECT_EQ(dd.d3d().z_formats[0].dwStencilBitMask, 0xFF000000u);
             EXPECT_EQ(dd.d3d().extended_caps.dwStencilCaps, 0xAFu);
             EXPECT_EQ(dd.d3d().global.hwCaps.dwDeviceZBufferBitDepth, 0x200u);
         }},
        {"ZFormats 3 without the 24-bit edit", {{u"Edit24ZPixelFormat", u"0"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             ASSERT_EQ(dd.d3d().z_formats.size(), 2u);
             // By default the second format reports 24 bits. With the edit off it gives the full
             // pixel size of 32, while the mask still covers only 24 bits of depth.
             EXPECT_EQ(dd.d3d().z_formats[1].dwZBufferBitDepth, 32u);
             EXPECT_EQ(dd.d3d().z_formats[1].dwZBitMask, 0xFFFFFFu);
         }},
        {"ZFormats 16 keeps no low bit and reads 13", {{u"ZFormats", u"16"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             // 16 has none of the low bits that choose formats, so the setting becomes 13. That is
             // binary 1101, and its three set bits agree with the three formats; the value 4 above
             // has one bit and gives one.
             EXPECT_EQ(s.ZFormats, 13u);
             EXPECT_EQ(dd.d3d().z_formats.size(), 3u);
         }},
        {"MaxMatrixBlend 9 reads 4", {{u"MaxMatrixBlend", u"9"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) { EXPECT_EQ(s.MaxMatrixBlend, 4u); }},
        {"EnablePerformance 300", {{u"EnablePerformance", u"300"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             // The value is limited to 255 instead of being cut to a byte, which would have left
             // 44.
             EXPECT_EQ(s.EnablePerformance, 255u);
             EXPECT_EQ(s.DisableZCacheModeWC, 0u);
             EXPECT_EQ(s.ulHierarchicalZ, 1u);
         }},
        {"EnablePerformance with DisableDeepZ", {{u"EnablePerformance", u"300"}, {u"DisableDeepZ", u"1"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             // Disabling deep Z wins over the performance setting, which by itself switched
             // hierarchical Z on in the case before.
             EXPECT_EQ(s.ulHierarchicalZ, 0u);
             EXPECT_EQ(s.FastZClearEnabled, 0u);
         }},
        {"no guard band", {{u"RasterGuardbandEnable", u"0"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             EXPECT_EQ(dd.d3d().extended_caps.dvGuardBandLeft, 0.0f);
             EXPECT_EQ(dd.d3d().extended_caps.dvGuardBandBottom, 0.0f);
         }},
        {"fog, W buffers and AGP textures", {{u"TableFogEnable", u"1"}, {u"ExportWBuffer", u"1"}, {u"AGPTexture", u"0"}},
         []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             const D3DDEVICEDESC_V1& d = dd.d3d().global.hwCaps;
             EXPECT_TRUE(d.dpcTriCaps.dwRasterCaps & 0x100);
             EXPECT_FALSE(d.dpcTriCaps.dwRasterCaps & 0x40000);  // no W buffer, whatever the registry says
             EXPECT_TRUE(d.dpcLineCaps.dwRasterCaps & 0x40000);  // the triangle caps only
             EXPECT_FALSE(d.dwDevCaps & 0x1000);
         }},
        {"YUV and no compressed textures", {{u"ExportYUVTex", u"1"}, {u"ExportCompressedTex", u"0"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             // Of the default 13 formats, the five DXT codes go and two YUV formats come in: 13 -
             // 5 + 2 = 10.
             EXPECT_EQ(dd.d3d().texture_formats.size(), 10u);
         }},
        {"bump formats off", {{u"ExportBumpMappedTex", u"0"}}, []([[maybe_unused]] plat::dx::Runtime& dd, [[maybe_unused]] const D3DSETTINGS& s) {
             // Differs from the default 0x3BEFBFF by 0x200000 alone, the bump environment map
             // operation.
             EXPECT_EQ(dd.d3d().extended_caps.dwTextureOpCaps, 0x39EFBFFu);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the values of earlier cases would stay in the registry and mix with this
        // one's.
        mp_.config().registry.clear();
        for (const auto& [name, value] : c.values) set_registry(name, value);
        ASSERT_TRUE(start_d3d());
        c.check(*dd_, device()->s);
        // The next pass starts another device, so this one is taken down in order, runtime first
        // and device last.
        dd_.reset();
        device_->disable_surface();
        device_->disable_pdev();
    }
}

TEST_F(Direct3DEntry, AChipsVariantAndMemoryAdjustTheDefaults) {
    ASSERT_TRUE(start_d3d());
    // Points at the live record of the started device. The cases overwrite its chip fields and
    // load the settings again, which avoids a new start for each chip.
    D3DDEVICEDATA* d = device();
    struct Case {
        const char* name;
        ULONG family, variant, memory;
        std::function<void(const D3DSETTINGS&)> check;
    } cases[] = {
        {"16 MB: no anti-aliasing, local vertex buffers", 5, 0, 16u << 20, [](const D3DSETTINGS& s) {
             EXPECT_EQ(s.AntiAlias, 0u);
             EXPECT_EQ(s.MaxLocalVb, 0x200000u);
         }},
        {"8 MB: no local vertex buffers", 5, 0, 8u << 20, [](const D3DSETTINGS& s) { EXPECT_EQ(s.MaxLocalVb, 0u); }},
        {"family 5, variant 1", 5, 1, 64u << 20, [](const D3DSETTINGS& s) {
             EXPECT_EQ(s.DisableDeepZ, 1u);
             // The settings are unsigned, so a sum of 0 shows in one line that all three are off.
             EXPECT_EQ(s.ulHierarchicalZ + s.FastZClearEnabled + s.ZCompressionMode, 0u);
             EXPECT_EQ(s.T2T0HangWorkaround, 1u);
         }},
        {"family 5, variant 2", 5, 2, 64u << 20, [](const D3DSETTINGS& s) { EXPECT_EQ(s.T2T0HangWorkaround, 0u); }},
        {"family 5, other variants", 5, 7, 64u << 20, [](const D3DSETTINGS& s) {
             EXPECT_EQ(s.ZCompressionMode, 2u);
             EXPECT_EQ(s.ulHierarchicalZ, 0u);
         }},
        {"family 6, variant 1", 6, 1, 64u << 20, [](const D3DSETTINGS& s) { EXPECT_EQ(s.ExportBumpMappedTex, 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three inputs are written for each case, so none is left over from the chip before.
        d->ulChipFamily = c.family, d->ulChipVariant = c.variant, d->cjVideoMemory = c.memory;
        vD3DLoadSettings(d);
        c.check(d->s);
    }
    // The anti-alias scale from the ratio, at most 4.0, with the memory to anti-alias at all.
    d->ulChipFamily = 6, d->cjVideoMemory = 64u << 20;
    // The ratio is in units of 1/256: 384 gives 1.5, while 2048 would give 8 and is held at 4.
    for (auto [ratio, scale] : {std::pair{u"2048", 4.0f}, std::pair{u"384", 1.5f}}) {
        set_registry(u"AntiAliasRatio", ratio);
        vD3DLoadSettings(d);
        EXPECT_EQ(d->s.AntiAlias, 1u);
        EXPECT_EQ(d->s.fAntiAliasScale, scale);
    }
    set_registry(u"AntiAlias", u"1");
    d->cjVideoMemory = 16u << 20;
    vD3DLoadSettings(d);
    EXPECT_EQ(d->s.AntiAlias, 0u);  // even when the registry asks for it
    // A registry value of 0 alone does not switch deep Z back on.
    set_registry(u"DisableDeepZ", u"0");
    d->ulChipFamily = 5, d->ulChipVariant = 1;
    vD3DLoadSettings(d);
    EXPECT_EQ(d->s.ulHierarchicalZ + d->s.FastZClearEnabled, 0u);
}

// A repeated call must hand back the same record, since earlier users still point to it, and yet
// pick up the changed stream count. The count is checked both in the record and in the
// capabilities that the runtime reports.
TEST_F(Direct3DEntry, ASecondPassKeepsTheRecordAndReadsTheRegistryAgain) {
    ASSERT_TRUE(start_d3d());
    D3DDEVICEDATA* first = device();
    set_registry(u"MaxVertexStreams", u"3");
    DD_HALINFO hi = dd_->halinfo();
    PVOID pv = first;
    EXPECT_EQ(ulD3DGetHalInfo(pdev(), &hi, 0x30001, &pv, 0), 0u);
    EXPECT_EQ(pv, first);
    EXPECT_EQ(first->s.MaxVertexStreams, 3u);
    EXPECT_EQ(dd_->caps8().MaxStreams, 3u);
}

TEST_F(Direct3DEntry, DriverInformationAnswersNoMoreThanAsked) {
    ASSERT_TRUE(start_d3d());
    // The reply needs 24 bytes but the caller offers 12. The driver names the full size in actual,
    // while the size field inside the copied data says 12, the part that was delivered.
    auto a = dd_->driver_info(GUID_D3DCallbacks3, 12);
    EXPECT_EQ(a.ddRVal, DD_OK);
    EXPECT_EQ(a.actual, 24u);
    DWORD size;
    std::memcpy(&size, a.data.data(), 4);
    EXPECT_EQ(size, 12u);
    // A DirectX 8 question of an unknown type is handled and not answered.
    DD_GETDRIVERINFO2DATA q{0, D3DGDI2_MAGIC, 4, sizeof q};
    a = dd_->driver_info(GUID_GetDriverInfo2, sizeof q, &q, sizeof q);
    // Two results are told apart: the call counts as handled, and the separate return value says
    // that there is no answer.
    EXPECT_EQ(a.result, DWORD(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(a.ddRVal, DDERR_CURRENTLYNOTAVAIL);
    // A format index past the list is not answered.
    DD_GETFORMATDATA f{{0, D3DGDI2_MAGIC, D3DGDI2_TYPE_GETFORMAT, sizeof f}, 99, {}};
    a = dd_->driver_info(GUID_GetDriverInfo2, sizeof f, &f, sizeof f);
    EXPECT_EQ(a.ddRVal, DDERR_CURRENTLYNOTAVAIL);

    const D3DCAPS8 c = dd_->caps8();
    EXPECT_EQ(c.MaxTextureWidth, 2048u);
    EXPECT_EQ(c.MaxPointSize, 64.0f);
    EXPECT_EQ(c.MaxVertexIndex, 0xFFFFu);
    EXPECT_EQ(c.TextureAddressCaps, 0x1Fu | 0x20u);
    EXPECT_EQ(c.Caps2 & 0x80000, 0x80000u);
    EXPECT_TRUE(c.DevCaps & 0x02000000);  // vertex buffers of the driver's
    // The newer format list: seven RGB formats, DXT, then the Z formats in their fixed order.
    const DWORD n = dd_->format_count();
    // The 15 entries are seven RGB formats, five DXT codes, D16 (80) and D24X8 (77) for Z, and
    // last the bump format V8U8 (60). A plain format number is carried in the FourCC field.
    ASSERT_EQ(n, 15u);
    EXPECT_EQ(dd_->format(0).dwFourCC, 24u);
    EXPECT_EQ(dd_->format(12).dwFourCC, 80u);
    EXPECT_EQ(dd_->format(13).dwFourCC, 77u);
    EXPECT_EQ(dd_->format(14).dwFourCC, 60u);
}

TEST_F(Direct3DEntry, SurfaceRecordsFillABlockBeforeTheNext) {
    ASSERT_TRUE(start_d3d());
    D3DDEVICEDATA* d = device();
    // The last element is kept for the surface that overflows the block, so the free records of
    // the first block must not number more than 1025.
    std::vector<DD_SURFACE_LOCAL> s(1026);
    // Start-up may already have taken records for its own surfaces. The test fills up only the
    // rest and expects to come back to this count.
    const ULONG used = d->aBlock[0].cInUse;
    for (ULONG i = 0; i < D3D_RECORDS_PER_BLOCK - used; ++i) ASSERT_TRUE(bD3DCreateSurface(d, &s[i]));
    // The second block has no memory until a record is needed from it, and the very next surface
    // forces that.
    EXPECT_EQ(d->aBlock[1].pRecords, nullptr);
    DD_SURFACE_LOCAL& next = s[1025];
    ASSERT_TRUE(bD3DCreateSurface(d, &next));
    // The surface's dwReserved1 holds the address of its record, and the record knows which block
    // it belongs to.
    EXPECT_EQ(reinterpret_cast<D3DSURFREC*>(next.dwReserved1)->iBlock, 1u);
    vD3DDestroySurface(d, &s[5]);
    EXPECT_EQ(s[5].dwReserved1, 0u);
    DD_SURFACE_LOCAL again{};
    ASSERT_TRUE(bD3DCreateSurface(d, &again));
    // The freed place in block 0 is used again although block 1 has plenty of room, so the search
    // starts from the first block.
    EXPECT_EQ(reinterpret_cast<D3DSURFREC*>(again.dwReserved1)->iBlock, 0u);
    vD3DDestroySurface(d, &again);
    vD3DDestroySurface(d, &next);
    // This also passes s[5], which was destroyed above and has no record any more. The final count
    // holds only if destroying it again changes nothing.
    for (ULONG i = 0; i < D3D_RECORDS_PER_BLOCK - used; ++i) vD3DDestroySurface(d, &s[i]);
    EXPECT_EQ(d->aBlock[0].cInUse, used);
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

// The vendor string goes out in EBX, EDX, ECX order.
void vendor(const char (&s)[13]) {
    ULONG w[3];
    // Copies the 12 letters without the terminating zero. For "VaronSystems" the words are "Varo",
    // "nSys" and "tems", and the call below takes them as EBX, ECX, EDX, hence the order 0, 2, 1.
    std::memcpy(w, s, 12);
    plat::nt::cpu_set_leaf(0, 1, w[0], w[2], w[1]);
}

TEST_F(Direct3DEntry, TheProcessorsVectorLevelIsProbed) {
    ASSERT_TRUE(start_d3d());
    // Bits of EDX in CPUID leaf 1: 15 and 23 together, then 25 and 26.
    constexpr ULONG kCmovRjq = 0x8000 | 0x800000, kWqs = 0x2000000, kWqs2 = 0x4000000;
    // A force of 0 asks for detection; 3 is taken as given and 9 gives level 0. Level 4 needs both
    // sets, so with the first left off the level falls to 1 even though the second is still
    // reported. In family_model, 0x680 means family 6, model 8.
    struct Case {
        const char* name;
        bool cpuid;
        char maker[13];
        ULONG family_model, edx, extended;
        bool wqs_enabled, wqs2_enabled;
        ULONG force, level, wqs, wqs2, bytes;
    } cases[] = {
        {"forced level 3", true, "VaronSystems", 0x600, 0, 0, true, true, 3, 3, 0, 0, 12},
        {"a forced value past the levels", true, "VaronSystems", 0x600, 0, 0, true, true, 9, 0, 0, 0, 12},
        {"no identification", false, "VaronSystems", 0x600, kCmovRjq | kWqs, 0, true, true, 0, 1, 0, 0, 0},
        {"an unknown maker", true, "SomeoneElse!", 0x600, kCmovRjq | kWqs, 0, true, true, 0, 1, 0, 0, 0},
        {"both streaming sets", true, "VaronSystems", 0x680, kCmovRjq | kWqs | kWqs2, 0, true, true, 0, 4, 1, 1, 12},
        {"the first set only", true, "VaronSystems", 0x680, kCmovRjq | kWqs, 0, true, true, 0, 3, 1, 0, 12},
        {"a first set the system left off", true, "VaronSystems", 0x680, kCmovRjq | kWqs | kWqs2, 0, false, true, 0, 1, 0, 1, 12},
        {"a second set the system left off", true, "VaronSystems", 0x680, kCmovRjq | kWqs | kWqs2, 0, true, false, 0, 3, 1, 0, 12},
        {"no conditional moves", true, "VaronSystems", 0x680, 0x800000 | kWqs, 0, true, true, 0, 1, 1, 0, 12},
        {"a Tarrow of family 6, model 1", true, "TarrowDevice", 0x610, 0, 0xC0C08000, true, true, 0, 2, 0, 0, 12},
        {"a Tarrow of family 6, model 1, without TRX", true, "TarrowDevice", 0x610, 0, 0x00C08000, true, true, 0, 1, 0, 0, 12},
        {"a Tarrow of family 5", true, "TarrowDevice", 0x510, 0, 0xC0C08000, true, true, 0, 1, 0, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::nt::cpu_set_present(c.cpuid);
        vendor(c.maker);
        plat::nt::cpu_set_leaf(1, c.family_model, 0, 0, c.edx);
        // Announces that the extended leaf 0x80000001 exists, which is where the feature bits in
        // c.extended are placed.
        plat::nt::cpu_set_leaf(0x80000000, 0x80000001, 0, 0, 0);
        plat::nt::cpu_set_leaf(0x80000001, 0, 0, 0, c.extended);
        plat::nt::cpu_set_probe_enabled(PLAT_PROBE_XORPS, c.wqs_enabled);
        plat::nt::cpu_set_probe_enabled(PLAT_PROBE_XORPD, c.wqs2_enabled);
        // The 7s are markers that match no expected result, so a field the driver leaves unwritten
        // does not pass for an answer.
        ULONG out[3] = {7, 7, 7};
        EXPECT_EQ(ulD3DDetectProcessor(out, sizeof out, c.force), c.bytes);
        EXPECT_EQ(out[0], c.level);
        // When detection gives up it returns 0 bytes, yet the level is still set to 1; the other
        // two fields are then not looked at.
        if (c.bytes) {
            EXPECT_EQ(out[1], c.wqs);
            EXPECT_EQ(out[2], c.wqs2);
        }
    }
    // The simulated processor is not part of the fixture, so its switches are put back for the
    // tests that follow.
    plat::nt::cpu_set_present(true);
    plat::nt::cpu_set_probe_enabled(PLAT_PROBE_XORPS, true);
    plat::nt::cpu_set_probe_enabled(PLAT_PROBE_XORPD, true);
}

}  // namespace
}  // namespace cordix::testing
