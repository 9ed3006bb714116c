// DirectDraw's enable and the device-wide answers, through the platform's runtime.
#include <gtest/gtest.h>

#include <cstring>

#include "cordix/core/miniport.h"
#include "ddraw_fixture.h"

namespace cordix::testing {
namespace {

using plat::dx::InfoAnswer;

// Checks what the driver tells the DirectDraw runtime and what enabling it changes in the device.
// Information is asked in two passes, a counting pass without lists and a second that fills them,
// and only then does enable join the queue server and build the Z-mask heap. Later tests use the
// attached runtime to query driver information by GUID, available memory, the process mapping and
// registry values. Several tests change flags or inject failures on the live device and undo them,
// because teardown or the next case relies on the normal state.
constexpr DWORD fcc(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }

class DirectDrawEnable : public DirectDrawFixture {};

TEST_F(DirectDrawEnable, TheInformationPassesDescribeTheDisplayAndItsCapabilities) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    const DD_HALINFO& hi = dd_->halinfo();
    CH* pch = pdev()->pdsurfScreen->pch;
    EXPECT_EQ(hi.dwSize, 416u);
    // The driver reports no heap of its own video memory to the runtime.
    EXPECT_TRUE(dd_->heaps().empty());
    // Both fields describe the screen's block: fpPrimary as an offset from the start of local
    // memory, pvPrimary as the linear address itself.
    EXPECT_EQ(hi.vmiData.fpPrimary, pch->pjLinear - kLocalBaseOf(hw()));
    EXPECT_EQ(hi.vmiData.pvPrimary, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->pjLinear)));
    EXPECT_EQ(hi.vmiData.dwDisplayWidth, 1024u);
    EXPECT_EQ(hi.vmiData.dwDisplayHeight, 768u);
    EXPECT_EQ(hi.vmiData.lDisplayPitch, static_cast<LONG>(pch->lPitch));
    EXPECT_EQ(hi.vmiData.ddpfDisplay.dwSize, 32u);
    EXPECT_EQ(hi.vmiData.ddpfDisplay.dwFlags, DWORD(DDPF_RGB));
    EXPECT_EQ(hi.vmiData.ddpfDisplay.dwRGBBitCount, 32u);
    EXPECT_EQ(hi.vmiData.ddpfDisplay.dwRBitMask, 0xFF0000u);
    // A mask of low bits becomes an alignment by adding one, so a mask of 63 would be reported as
    // 64.
    EXPECT_EQ(hi.vmiData.dwOffscreenAlign, pdev()->ulPitchAlignMask + 1);
    EXPECT_EQ(hi.vmiData.dwTextureAlign, 32u);
    EXPECT_EQ(hi.vmiData.dwZBufferAlign, 4096u);
    EXPECT_EQ(hi.vmiData.dwOverlayAlign, 16u);
    // The screen is taken off the total. With a pitch of 1024 pixels that is 1024 * 768 * 4, or
    // 3145728 bytes; a wider pitch takes off more.
    EXPECT_EQ(hi.ddCaps.dwVidMemTotal, pdev()->heapLocal.cjTotal - pch->lPitchPixels * 768 * 4);
    EXPECT_EQ(hi.ddCaps.dwZBufferBitDepths, 0x700u);
    EXPECT_EQ(hi.ddCaps.dwSVBCaps, DWORD(DDCAPS_BLT));
    // Blits, stretches, keys, fills and scan-line reads; the overlay with its stretches and keys; the
    // Direct3D library's HAL information keeps the 3D cap.
    EXPECT_EQ(hi.ddCaps.dwCaps, 0x044203C0u | 0x00407800u | DDCAPS_ZBLTS | DDCAPS_BLTDEPTHFILL | DDCAPS_3D);
    EXPECT_EQ(hi.ddCaps.dwCKeyCaps, DWORD(DDCKEYCAPS_DESTBLT | DDCKEYCAPS_SRCBLT) | 0x0003A110u);
    EXPECT_EQ(hi.ddCaps.dwFXCaps, 0x0003FC00u | 0x07F80000u);
    EXPECT_EQ(hi.ddCaps.ddsCaps.dwCaps, 0x2D0u | 0x00C21002u | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM);
    EXPECT_EQ(hi.ddCaps.dwMaxVisibleOverlays, 1u);
    // Stretch factors are in thousandths, so 32 to 512000 means from 0.032 up to 512 times.
    EXPECT_EQ(hi.ddCaps.dwMinOverlayStretch, 32u);
    EXPECT_EQ(hi.ddCaps.dwMaxOverlayStretch, 512000u);
    EXPECT_EQ(hi.ddCaps.dwCaps2, DWORD(0x0040F078 | DDCAPS2_NONLOCALVIDMEM | DDCAPS2_NONLOCALVIDMEMCAPS));
    EXPECT_EQ(hi.dwFlags, 0xCu);
    EXPECT_FALSE(pdev()->flCaps & CAPS_NO_D3D);
    EXPECT_NE(hi.lpD3DGlobalDriverData, nullptr);
    // The comparison covers order as well as content, so a code added to the driver must be
    // entered here at the same position. The list has 20 entries, the count the first pass is
    // expected to report.
    const std::vector<DWORD> codes{fcc('Y', 'U', 'Y', '2'), fcc('U', 'Y', 'V', 'Y'), fcc('D', 'D', 'E', 'S'), fcc('O', 'G', 'L', 'T'),
                                   fcc('O', 'G', 'L', 'Z'), fcc('O', 'G', 'L', 'S'), fcc('O', 'G', 'L', 'B'), fcc('O', 'G', 'N', 'T'),
                                   fcc('O', 'G', 'N', 'Z'), fcc('O', 'G', 'N', 'S'), fcc('I', 'F', '0', '9'), fcc('Y', 'V', 'U', '9'),
                                   fcc('Y', 'V', '1', '2'), fcc('I', 'M', 'C', '4'), fcc('V', 'B', 'I', 'D'), fcc('D', 'X', 'T', '1'),
                                   fcc('D', 'X', 'T', '2'),
                                   fcc('D', 'X', 'T', '3'), fcc('D', 'X', 'T', '4'), fcc('D', 'X', 'T', '5')};
    EXPECT_EQ(dd_->fourcc(), codes);
    EXPECT_EQ(hi.ddCaps.dwNumFourCCCodes, codes.size());
}

TEST_F(DirectDrawEnable, DisplayFormatsFollowTheMode) {
    struct Case {
        ULONG cx, cy, bpp, hz;
        // The red mask stands for the whole colour layout: none for the palettized mode, 0xF800
        // for 5-6-5 at 16 bits, 0xFF0000 at 32.
        DWORD flags, bits, red;
    } cases[] = {{640, 480, 8, 60, DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0},
                 {800, 600, 16, 75, DDPF_RGB, 16, 0xF800},
                 {1024, 768, 32, 60, DDPF_RGB, 32, 0xFF0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        ASSERT_TRUE(start_dd(c.cx, c.cy, c.bpp, c.hz));
        const DDPIXELFORMAT& pf = dd_->halinfo().vmiData.ddpfDisplay;
        EXPECT_EQ(pf.dwFlags, c.flags);
        EXPECT_EQ(pf.dwRGBBitCount, c.bits);
        EXPECT_EQ(pf.dwRBitMask, c.red);
        // Each mode needs a fresh device, so the runtime goes first, then the surface, then the
        // device it belongs to.
        dd_.reset();
        device_->disable_surface();
        device_->disable_pdev();
    }
}

TEST_F(DirectDrawEnable, TheCountingPassTriesNoDirect3DAndNoPassLeaks) {
    ASSERT_TRUE(start());
    auto* fn = reinterpret_cast<PFN_DrvGetDirectDrawInfo>(device_->entry(INDEX_DrvGetDirectDrawInfo));
    DD_HALINFO hi{};
    // Starting from 7 shows that the driver writes the zero itself rather than leaving the
    // variable alone.
    DWORD heaps = 7, codes = 0;
    ASSERT_TRUE(fn(device_->dhpdev(), &hi, &heaps, nullptr, &codes, nullptr));
    EXPECT_EQ(heaps, 0u);
    EXPECT_EQ(codes, 20u);
    EXPECT_FALSE(pdev()->flCaps & CAPS_NO_D3D);  // the HAL information is asked on the second pass only
    EXPECT_TRUE(hi.ddCaps.dwCaps & DDCAPS_3D);
    // The second pass writes into a buffer sized by the first, so a count that is too low would
    // overrun it.
    std::vector<DWORD> list(codes);
    ASSERT_TRUE(fn(device_->dhpdev(), &hi, &heaps, nullptr, &codes, list.data()));
    // The baseline is taken after the first full pass, since that one may create records that
    // stay. Further passes have to leave the byte count where it is.
    const LONG lBytes = lDriverBytes();
    for (int i = 0; i < 3; ++i) {
        // A zeroed structure for each pass, so the 3D cap has to be set anew and cannot be left
        // over from the pass before.
        DD_HALINFO again{};
        ASSERT_TRUE(fn(device_->dhpdev(), &again, &heaps, nullptr, &codes, list.data()));
        EXPECT_TRUE(again.ddCaps.dwCaps & DDCAPS_3D);
        EXPECT_EQ(again.lpD3DGlobalDriverData, hi.lpD3DGlobalDriverData);  // the same record each pass
    }
    EXPECT_EQ(lDriverBytes(), lBytes);
}

TEST_F(DirectDrawEnable, DisabledDirectDrawRefusesBothEntries) {
    ASSERT_TRUE(start());
    // Set after the device has started but before the runtime attaches, so that only the two
    // DirectDraw entries are affected.
    pdev()->flCaps |= CAPS_NO_DDRAW;
    plat::dx::Runtime dd(*device_);
    EXPECT_FALSE(dd.get_info());
    EXPECT_FALSE(dd.enable());
    EXPECT_TRUE(printed("DrvGetDirectDrawInfo - failed, DDHAL disabled!"));
    EXPECT_TRUE(printed("DrvEnableDirectDraw - failed, DDHAL disabled!"));
    plat::testing::take_reports();  // the runtime notes the enable without information
}

TEST_F(DirectDrawEnable, EnableJoinsTheQueueServerAndBuildsTheZMaskHeap) {
    ASSERT_TRUE(start_dd());
    EXPECT_EQ(dd_->callbacks().dwFlags, 0x800000B2u);
    EXPECT_EQ(dd_->surface_callbacks().dwFlags, 0x37Bu | 0xC00u);  // with the overlay's two
    EXPECT_TRUE(pdev()->flStatus & STAT_DDRAW);
    EXPECT_TRUE(pdev()->flStatus & STAT_DD_QS);
    EXPECT_EQ(pdev()->cQSClients, 2u);  // DirectDraw's and the Direct3D library's
    EXPECT_EQ(dd()->zmask.cTiers, 1u);
    EXPECT_EQ(dd()->zmask.ulDivisorX, 8u);  // family 5
    EXPECT_EQ(dd()->pfnTexCopyPacket, pBuildTexCopyPacket);
    // The first flip target starts out as the offset being displayed.
    EXPECT_EQ(dd()->aulFlipTarget[0], pdev()->ulDisplayOffset[0]);
    EXPECT_EQ(dd()->ulAdaptiveDeinterlace, 1u);  // the registry holds no value
    dd_->disable();
    // Disabling clears both status bits, and the client count drops by DirectDraw's own
    // registration.
    EXPECT_FALSE(pdev()->flStatus & (STAT_DDRAW | STAT_DD_QS));
    EXPECT_EQ(pdev()->cQSClients, 1u);  // the Direct3D library's stays until the device goes
    // The Z-mask heap is emptied by disable, while the DirectDraw record itself can still be read.
    EXPECT_EQ(dd()->zmask.cTiers, 0u);
    // The runtime has to go before the check, which looks for things left behind by the driver.
    dd_.reset();
    expect_clean();
}

TEST_F(DirectDrawEnable, FailuresOfTheModulesItJoins) {
    struct Case {
        const char* name;
        ULONG family;
        bool qs_unavailable, no_memory;
        bool enabled;
        // Clients expected after the enable attempt and before disable. With the Z-mask heap
        // failing, both are still registered at that point; without queue server capabilities
        // nobody joins, yet DirectDraw is enabled.
        ULONG clients;
    } cases[] = {
        {"Z-mask heap of an unknown family", 9, false, false, false, 2},
        {"queue server reports no capabilities", 5, true, false, true, 0},
        {"no memory for the DirectDraw record", 5, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start());
        // The family is changed only after a normal start, so nothing but the DirectDraw modules
        // sees the unknown value.
        pdev()->ulChipFamily = c.family;
        if (c.qs_unavailable) pdev()->flStatus &= ~STAT_PM4;  // the caps then carry no flags
        // The next pool allocation fails, which is the one for the DirectDraw record, so the
        // information query already ends in failure.
        if (c.no_memory) plat::nt::pool_fail_nth(1);
        plat::dx::Runtime dd(*device_);
        bool informed = dd.get_info();
        EXPECT_EQ(informed, !c.no_memory);
        // Enable is attempted only when the information query succeeded; the short circuit makes
        // both kinds of failure count as not enabled.
        EXPECT_EQ(informed && dd.enable(), c.enabled);
        // Put back before the teardown below, which should find the device in its usual state.
        if (c.qs_unavailable) pdev()->flStatus |= STAT_PM4;
        EXPECT_EQ(pdev()->cQSClients, c.clients);
        if (c.family == 9) {
            EXPECT_TRUE(printed("DrvEnableDirectDraw - DZMEM_Init failed, DDHAL disabled!"));
        }
        if (c.qs_unavailable) {
            // The failed join is remembered as an option.
            EXPECT_TRUE(pdev()->flOptions & OPT_DD_NO_QS);
        }
        dd.disable();
        plat::testing::take_reports();
        device_->disable_surface();
        device_->disable_pdev();
        // Counted for each case after the complete teardown, so an allocation lost on one failure
        // path is not blamed on another.
        EXPECT_EQ(lDriverBytes(), 0) << plat::nt::pool_leak_report();
    }
}

// One query by GUID: size is the number of bytes the structure has, and the number asked for in a
// full query.
struct InfoCase {
    const char* name;
    GUID guid;
    DWORD size;
};

TEST_F(DirectDrawEnable, EachAnsweredGuidCopiesNoMoreThanExpectedAndReportsItsSize) {
    ASSERT_TRUE(start_dd());
    const InfoCase cases[] = {
        {"miscellaneous callbacks", GUID_MiscellaneousCallbacks, 12},
        {"more surface caps", GUID_DDMoreSurfaceCaps, 40},
        {"nonlocal caps", GUID_NonLocalVidMemCaps, 52},
        {"private caps", GUID_NTPrivateDriverCaps, 8},
        {"colour controls", GUID_ColorControlCallbacks, 12},
        {"motion compensation", GUID_MotionCompCallbacks, 48},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Three queries per GUID: with room for the whole structure, with room for 4 bytes, and
        // with none. Each has to report the full size, so a caller can learn how much to provide.
        InfoAnswer full = dd_->driver_info(c.guid, c.size);
        EXPECT_EQ(full.result, DWORD(DDHAL_DRIVER_HANDLED));
        EXPECT_EQ(full.ddRVal, DD_OK);
        EXPECT_EQ(full.actual, c.size);
        // The first dword of each of these structures is its own size.
        DWORD dwSize;
        std::memcpy(&dwSize, full.data.data(), 4);
        EXPECT_EQ(dwSize, c.size);
        InfoAnswer shortened = dd_->driver_info(c.guid, 4);
        EXPECT_EQ(shortened.ddRVal, DD_OK);
        EXPECT_EQ(shortened.actual, c.size);  // the guard bytes behind the 4 show nothing more was written
        InfoAnswer none = dd_->driver_info(c.guid, 0);  // no block at all: only the size is told
        EXPECT_EQ(none.ddRVal, DD_OK);
        EXPECT_EQ(none.actual, c.size);
    }
    // The size loop proves only lengths; from here on the contents of single answers are checked.
    InfoAnswer misc = dd_->driver_info(GUID_MiscellaneousCallbacks, 12);
    DD_MISCELLANEOUSCALLBACKS m;
    std::memcpy(&m, misc.data.data(), sizeof m);
    EXPECT_EQ(m.dwFlags, DWORD(DDHAL_MISCCB32_GETAVAILDRIVERMEMORY));
    EXPECT_EQ(m.GetAvailDriverMemory, DdGetAvailDriverMemory);
    InfoAnswer more = dd_->driver_info(GUID_DDMoreSurfaceCaps, 40);
    DD_MORESURFACECAPS mc;
    std::memcpy(&mc, more.data.data(), sizeof mc);
    EXPECT_EQ(mc.ddsCapsMore.dwCaps2, DWORD(DDSCAPS2_CUBEMAP));
    InfoAnswer priv = dd_->driver_info(GUID_NTPrivateDriverCaps, 8);
    DD_NTPRIVATEDRIVERCAPS pc;
    std::memcpy(&pc, priv.data.data(), sizeof pc);
    EXPECT_EQ(pc.dwPrivateCaps, 3u);
    // These messages come from the short queries in the loop above, which asked for 4 or 0 bytes.
    EXPECT_TRUE(printed("DdGetDriverInfo -  structure size mismatch"));
    EXPECT_TRUE(printed("DdGetDriverInfo - DD_NTPRIVATEDRIVERCAPS structure size mismatch"));
    EXPECT_TRUE(printed("DdGetDriverInfo - Color Control structure size mismatch"));
    // The option is looked at on each query, so setting it on a running device withdraws the
    // colour controls at once. It is cleared again for the queries that follow.
    pdev()->flOptions |= OPT_NO_COLORCONTROL;
    EXPECT_EQ(dd_->driver_info(GUID_ColorControlCallbacks, 12).ddRVal, DDERR_CURRENTLYNOTAVAIL);
    pdev()->flOptions &= ~OPT_NO_COLORCONTROL;

    // Questions of modules this build does not carry, and the nonlocal ones once nonlocal surfaces are off.
    const InfoCase unanswered[] = {
        {"NT callbacks", GUID_NTCallbacks, 16},
        {"video ports", GUID_VideoPortCallbacks, 72}, {"video-port caps", GUID_VideoPortCaps, 72},
        {"kernel callbacks", GUID_KernelCallbacks, 16},
    };
    for (const InfoCase& c : unanswered) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dd_->driver_info(c.guid, c.size).ddRVal, DDERR_CURRENTLYNOTAVAIL);
    }
    pdev()->flCaps2 |= CAPS2_NO_NONLOCAL_DD;
    EXPECT_EQ(dd_->driver_info(GUID_NonLocalVidMemCaps, 52).ddRVal, DDERR_CURRENTLYNOTAVAIL);
    // The private caps are withdrawn together with the nonlocal caps by the same flag.
    EXPECT_EQ(dd_->driver_info(GUID_NTPrivateDriverCaps, 8).ddRVal, DDERR_CURRENTLYNOTAVAIL);
}

TEST_F(DirectDrawEnable, AvailableMemoryByKind) {
    ASSERT_TRUE(start_dd());
    CHHEAP& local = pdev()->heapLocal;
    CHHEAP& agp = pdev()->heapAgp;
    // Allocated without CH_FIXED, this block counts as discardable. At 4096 bytes by 16 rows it
    // makes D nonzero, without which total and free would be equal and the table would prove
    // nothing.
    CH* pchDiscardable = AllocCHWithPitch(&local, 4096, 16, 0);
    ASSERT_TRUE(pchDiscardable);
    CH* pchAgp = AllocCHWithPitch(&agp, 4096, 16, CH_NONLOCAL);
    ASSERT_TRUE(pchAgp);
    // Read after both allocations, so the figures stay valid as long as nothing is allocated or
    // freed before the loop ends.
    const ULONG F = local.cjFree, D = local.cjDiscardable, Fa = agp.cjFree, Da = agp.cjDiscardable;
    ASSERT_NE(D, 0u);
    struct Case {
        // Naming both kinds of memory at once yields zero. Local memory alone counts discardable
        // blocks as free, the other kinds count them in the total only. With F at 1000000 and D at
        // 65536, DDSCAPS_LOCALVIDMEM answers 1065536 twice, while DDSCAPS_OFFSCREENPLAIN answers
        // 1065536 total and 1000000 free. Textures and plain video memory add the AGP heap.
        DWORD caps, total, free;
    } cases[] = {
        {DDSCAPS_NONLOCALVIDMEM | DDSCAPS_LOCALVIDMEM, 0, 0}, {DDSCAPS_NONLOCALVIDMEM, Fa + Da, Fa},
        {DDSCAPS_LOCALVIDMEM, F + D, F + D},                   {DDSCAPS_TEXTURE, F + D + Fa + Da, F + Fa},
        {DDSCAPS_VIDEOMEMORY, F + D + Fa + Da, F + Fa},        {DDSCAPS_OFFSCREENPLAIN, F + D, F},
    };
    // The callback is fetched through the driver information, the way the runtime obtains it.
    InfoAnswer misc = dd_->driver_info(GUID_MiscellaneousCallbacks, 12);
    DD_MISCELLANEOUSCALLBACKS m;
    std::memcpy(&m, misc.data.data(), sizeof m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        DD_GETAVAILDRIVERMEMORYDATA data{};
        data.lpDD = dd_->directdraw();
        data.DDSCaps.dwCaps = c.caps;
        EXPECT_EQ(m.GetAvailDriverMemory(&data), DWORD(DDHAL_DRIVER_HANDLED));
        EXPECT_EQ(data.dwTotal, c.total);
        EXPECT_EQ(data.dwFree, c.free);
        EXPECT_EQ(data.ddRVal, DD_OK);
    }
    FreeCH(pchDiscardable);
    FreeCH(pchAgp);
}

TEST_F(DirectDrawEnable, TheFrameBufferIsMappedIntoTheProcessAndBack) {
    ASSERT_TRUE(start_dd());
    // Compared as a difference, because other mappings may already exist when the test begins.
    const size_t before = mp_.user_mappings();
    FLATPTR user = dd_->map_memory(true);
    ASSERT_NE(user, 0u);
    EXPECT_EQ(mp_.user_mappings(), before + 1);
    EXPECT_EQ(dd_->map_memory(false, user), user);
    EXPECT_EQ(mp_.user_mappings(), before);

    mp_.fail(IOCTL_VIDEO_SHARE_VIDEO_MEMORY);
    EXPECT_EQ(dd_->map_memory(true), 0u);  // E_FAIL
    mp_.clear_failures();
    // Only the unmapping fails here, so the mapping made next succeeds and is still there after
    // the failed attempt.
    mp_.fail(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY);
    user = dd_->map_memory(true);
    dd_->map_memory(false, user);
    EXPECT_TRUE(printed("Failed DdMapMemory - unmapping of mem"));
    mp_.clear_failures();
    // With the failure lifted the same address is unmapped again, which brings the count back to
    // where it began.
    dd_->map_memory(false, user);
    EXPECT_EQ(mp_.user_mappings(), before);
}

TEST_F(DirectDrawEnable, RegistryValuesAreReadAsDecimalsBooleansOrRawBytes) {
    ASSERT_TRUE(start());
    // Stores a value the way the registry holds strings, in two-byte characters with a two-byte
    // terminator: "12" takes 6 bytes.
    auto set = [&](const std::u16string& name, const std::u16string& value) {
        std::vector<uint8_t> bytes((value.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), value.data(), value.size() * 2);
        mp_.config().registry[name] = bytes;
    };
    set(u"Twelve", u"12");
    set(u"Zero", u"0");
    set(u"Empty", u"");
    // One stored text gives different results by type: "12" read as a decimal is 12, read as a
    // boolean it is TRUE. A missing name and a type the function does not know both return FALSE.
    struct Case {
        const char16_t* name;
        ULONG type;
        BOOL ok;
        ULONG value;
    } cases[] = {{u"Twelve", HSL_REG_DECIMAL, TRUE, 12}, {u"Twelve", HSL_REG_BOOLEAN, TRUE, TRUE},
                 {u"Zero", HSL_REG_BOOLEAN, TRUE, FALSE},  {u"Empty", HSL_REG_DECIMAL, TRUE, 0},
                 {u"Empty", HSL_REG_BOOLEAN, TRUE, TRUE},  {u"Missing", HSL_REG_DECIMAL, FALSE, 0},
                 {u"Twelve", 2, FALSE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        ULONG value = 0;
        EXPECT_EQ(bDdHslQueryRegistryValue(pdev(), c.name, c.type, &value), c.ok);
        // The value is compared only after a successful read.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    BYTE raw[32];
    ASSERT_TRUE(bDdHslQueryRegistryValue(pdev(), u"Twelve", HSL_REG_RAW, raw));
    EXPECT_EQ(raw[0], '1');
    // Raw bytes are the stored characters unconverted, two bytes each, so the second digit is at
    // index 2.
    EXPECT_EQ(raw[2], '2');
    // With Direct3D off no value is read, so every reader keeps its default.
    pdev()->flCaps |= CAPS_NO_D3D;
    // A value that none of the reads would produce, so the last check shows that refused reads
    // leave the caller's variable alone.
    ULONG value = 7;
    EXPECT_FALSE(bDdHslQueryRegistryValue(pdev(), u"Twelve", HSL_REG_DECIMAL, &value));
    EXPECT_FALSE(bDdHslQueryRegistryValue(nullptr, u"Twelve", HSL_REG_DECIMAL, &value));
    EXPECT_EQ(value, 7u);
}

}  // namespace
}  // namespace cordix::testing
