// DirectDraw surfaces through the platform's runtime: placement per kind, the refusals, flipping
// chains, the AGP fallback and the undo of a creation that fails part-way.
#include <gtest/gtest.h>

#include <cstring>

#include "cordix/core/miniport.h"
#include "cordix/ddraw/surface.h"
#include "ddraw_fixture.h"
#include "nt/status.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;

// Creates surfaces through the runtime held in dd_ and then reads the driver's own records to see
// what each creation did. Most tests follow one path: describe a surface, call make(), follow the
// surface to its CH through ch(), check the placement, destroy. usage() is taken before a creation
// and compared after the destroy or the refusal, so a leaked byte, mapping or Z mask shows as a
// difference. can() and the tests of the later descriptions call DdCanCreateSurface directly,
// where the runtime does not stand between the test and the answer. The last fixture needs no
// surface at all and tests the private FourCC mapping on bare structures.
class DirectDrawSurfaces : public DirectDrawFixture {
protected:
    // The base fixture has to be set up before DirectDraw is started on it. A failed ASSERT here
    // makes gtest skip the test body, so no test runs without a started DirectDraw.
    void SetUp() override {
        DirectDrawFixture::SetUp();
        ASSERT_TRUE(start_dd());
    }
    // The driver keeps the address of its CH in dwReserved1. The result is null for a surface
    // without a block of its own, such as the DDES surface below.
    static CH* ch(Surface* s) { return reinterpret_cast<CH*>(s->global.dwReserved1); }
    HRESULT make(const DDSURFACEDESC& d, DWORD count, std::vector<Surface*>& made) { return dd_->create_surfaces(d, count, made); }
    // The description is taken by value because the callback may rewrite it. ddRVal starts as
    // DDERR_GENERIC, so a callback that claims the request but sets no result is not mistaken for
    // success, and a request it does not claim comes back as DDERR_UNSUPPORTED.
    HRESULT can(DDSURFACEDESC d) {
        DD_CANCREATESURFACEDATA data{};
        data.lpDD = dd_->directdraw();
        data.lpDDSurfaceDesc = &d;
        data.bIsDifferentPixelFormat = (d.dwFlags & DDSD_PIXELFORMAT) != 0;
        data.ddRVal = DDERR_GENERIC;
        return DdCanCreateSurface(&data) == DDHAL_DRIVER_HANDLED ? data.ddRVal : DDERR_UNSUPPORTED;
    }
    // A snapshot of the resources a surface can hold. The defaulted comparison covers all five
    // numbers, so one EXPECT_EQ finds a leak in any of them; a new kind of resource belongs here
    // too.
    struct Usage {
        ULONG local, agp, mappings, ddraw, zmasks;
        bool operator==(const Usage&) const = default;
    };
    Usage usage() {
        // The cast is needed because brace initialisation refuses a narrowing conversion.
        return {pdev()->heapLocal.cjFree, pdev()->heapAgp.cjFree, static_cast<ULONG>(mp_.user_mappings()), dd()->cjDdrawMemory,
                dd()->zmask.apTier[0]->cUsed};
    }
};

// The expected pitches are the row sizes after rounding: 100 pixels of 4 bytes are 400 bytes and
// get 512, at 2 bytes they are 200 and get 256, and the 100 bytes of a capture row get 112.
TEST_F(DirectDrawSurfaces, EachKindIsPlacedWithItsPitchHeapAndFormat) {
    struct Case {
        const char* name;
        DDSURFACEDESC desc;
        bool agp;
        // pitch and cjPixel are in bytes, cy is in rows, and format is the value expected in
        // ulColorFormat.
        ULONG pitch, cy, cjPixel, format;
        bool zmask;
    } cases[] = {
        {"plain, display format", desc(DDSCAPS_OFFSCREENPLAIN, 100, 50), false, 512, 50, 4, 6, false},
        {"plain 565", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 100, 50), rgb(16, 0xF800, 0x7E0, 0x1F)), false, 256, 50, 2, 4, false},
        {"plain YUY2", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 32), fourcc(fcc('Y', 'U', 'Y', '2'))), false, 128, 32, 2, 11, false},
        {"plain YV12", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 100, 64), fourcc(fcc('Y', 'V', '1', '2'))), false, 128, 64, 1, 17, false},
        {"plain OGLB", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 64), [] {
             DDPIXELFORMAT pf = fourcc(fcc('O', 'G', 'L', 'B'));
             pf.dwRGBBitCount = 32;
             return pf;
         }()), false, 256, 64, 4, 0x1800, false},
        {"texture", with_format(desc(DDSCAPS_TEXTURE, 64, 64), rgb(32, 0xFF0000, 0xFF00, 0xFF)), false, 256, 64, 4, 6, false},
        {"AGP texture", with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, 64, 64), rgb(16, 0xF800, 0x7E0, 0x1F)), true, 128, 64, 2, 4, false},
        {"Z buffer 16", with_format(desc(DDSCAPS_ZBUFFER, 64, 64), zbuffer(16)), false, 128, 64, 2, 4, true},
        {"Z buffer 32", with_format(desc(DDSCAPS_ZBUFFER, 64, 64), zbuffer(32)), false, 256, 64, 4, 6, true},
        {"AGP Z buffer", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 64), [] {
             // A depth of 24 bits still takes 4 bytes per pixel, hence the pitch of 256 for 64
             // pixels. The caps ask for a plain surface only; the FourCC alone sends it to AGP and
             // gives it a Z mask.
             DDPIXELFORMAT pf = fourcc(fcc('O', 'G', 'N', 'Z'));
             pf.dwRGBBitCount = 24;
             return pf;
         }()), true, 256, 64, 4, 6, true},
        {"AGP texture of the OpenGL client", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 64), [] {
             // The private code hides the real format, so depth and masks travel in the same
             // structure. These are the 565 masks, and the surface must end with the same format
             // value, 4, as the plain 565 case.
             DDPIXELFORMAT pf = fourcc(fcc('O', 'G', 'N', 'T'));
             pf.dwRGBBitCount = 16;
             pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x7E0, pf.dwBBitMask = 0x1F;
             return pf;
         }()), true, 128, 64, 2, 4, false},
        {"capture", with_format(desc(DDSCAPS_VIDEOPORT, 100, 20), fourcc(fcc('V', 'B', 'I', 'D'))), false, 112, 20, 1, 0x1C00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so a leak is reported under the case that caused it.
        const Usage before = usage();
        std::vector<Surface*> made;
        ASSERT_EQ(make(c.desc, 1, made), DD_OK);
        CH* pch = ch(made[0]);
        ASSERT_TRUE(pch);
        EXPECT_EQ(pch->pHeap, c.agp ? &pdev()->heapAgp : &pdev()->heapLocal);
        EXPECT_EQ(pch->lPitch, c.pitch);
        EXPECT_EQ(made[0]->global.lPitch, static_cast<LONG>(c.pitch));
        // Only a lower bound, since the block may be larger than its rows need.
        EXPECT_GE(pch->cjSize, c.pitch * c.cy);
        EXPECT_EQ(pch->cjPixel, c.cjPixel);
        EXPECT_EQ(pch->ulColorFormat, c.format);
        // The low 22 bits hold the chip address in units of 1 KB: an address of 0x100000 is stored
        // as 0x400.
        EXPECT_EQ(pch->ulPitchOffset & 0x3FFFFF, pch->ulChipAddress >> 10);
        // The link back from the block to the runtime's surface, kept as a 32-bit address.
        EXPECT_EQ(pch->ulDDSurface, ulAddress(&made[0]->local));
        EXPECT_EQ(ulZMaskHandle(pch) != DZMEM_NO_HANDLE, c.zmask);
        // AGP surfaces count towards this total as well as local ones.
        EXPECT_EQ(dd()->cjDdrawMemory, before.ddraw + pch->cjSize);
        if (c.agp) {
            EXPECT_EQ(made[0]->global.fpVidMem, pch->pvUser);  // mapped into the process
            EXPECT_EQ(mp_.user_mappings(), before.mappings + 1);
        } else {
            // For local memory the runtime gets an offset from the start of that memory, not an
            // address as in the AGP branch.
            EXPECT_EQ(made[0]->global.fpVidMem, pch->pjLinear - kLocalBaseOf(hw()));
        }
        if (c.desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC) {
            // A private FourCC is the surface's own format again once it is placed.
            EXPECT_EQ(made[0]->global.ddpfSurface.dwFourCC, c.desc.ddpfPixelFormat.dwFourCC);
        }
        EXPECT_EQ(dd_->destroy_surface(made[0]), DD_OK);
        EXPECT_EQ(usage(), before);
    }
}

// The primary takes no new memory: it borrows the block of the screen, so destroying it must clear
// the marks on that block and leave the block itself in place.
TEST_F(DirectDrawSurfaces, ThePrimaryIsAttachedAndADescriptorSurfaceGetsUserMemory) {
    const ULONG cjFree = pdev()->heapLocal.cjFree;
    std::vector<Surface*> made;
    ASSERT_EQ(make(desc(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
    CH* pchScreen = pdev()->pdsurfScreen->pch;
    EXPECT_EQ(ch(made[0]), pchScreen);
    // CH_D3D marks the screen's block only while a primary surface exists on it.
    EXPECT_TRUE(pchScreen->flags & CH_D3D);
    EXPECT_EQ(made[0]->global.fpVidMem, dd_->halinfo().vmiData.fpPrimary);
    EXPECT_EQ(dd_->destroy_surface(made[0]), DD_OK);
    EXPECT_FALSE(pchScreen->flags & CH_D3D);
    EXPECT_EQ(pchScreen->ulDDSurface, 0u);

    ASSERT_EQ(make(with_format(desc(DDSCAPS_OFFSCREENPLAIN, 4, 1), fourcc(fcc('D', 'D', 'E', 'S'))), 1, made), DD_OK);
    EXPECT_EQ(made[0]->global.dwReserved1, 0u);
    EXPECT_NE(made[0]->runtime_block, 0u);  // the runtime's 64 bytes of user memory
    EXPECT_EQ(made[0]->global.lPitch, 64);
    // The count was taken before the primary was made, so this covers both surfaces: neither took
    // any local memory.
    EXPECT_EQ(pdev()->heapLocal.cjFree, cjFree);
    dd_->destroy_surface(made[0]);
}

TEST_F(DirectDrawSurfaces, ImpossibleRequestsAreRefused) {
    DDPIXELFORMAT p555 = rgb(16, 0x7C00, 0x3E0, 0x1F);
    DDPIXELFORMAT bump{};
    bump.dwSize = sizeof bump;
    bump.dwFlags = DDPF_BUMPDUDV;
    bump.dwBumpBitCount = 16;
    bump.dwBumpDuBitMask = 0xFF;
    bump.dwBumpDvBitMask = 0xFF00;
    // The widths test arithmetic as well as limits. 0x40000001 pixels of 4 bytes are 0x100000004
    // bytes, which is 4 in 32 bits, so an unchecked product would pass for a tiny row. The 2048 x
    // 2048 texture needs 16 MB.
    struct Case {
        const char* name;
        DDSURFACEDESC desc;
        bool bump_disabled;
        HRESULT result;
    } cases[] = {
        {"plain of 32 pixels", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 32, 16), rgb(32, 0xFF0000, 0xFF00, 0xFF)), false,
         DDERR_INVALIDPIXELFORMAT},
        {"overlay in a format the scaler does not read", with_format(desc(DDSCAPS_OVERLAY, 64, 64), fourcc(fcc('D', 'X', 'T', '1'))),
         false, DDERR_INVALIDPIXELFORMAT},
        {"555 as 3D destination", with_format(desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 64), p555), false, E_NOTIMPL},
        {"24-bit texture", with_format(desc(DDSCAPS_TEXTURE, 64, 64), rgb(24, 0xFF0000, 0xFF00, 0xFF)), false, DDERR_INVALIDPIXELFORMAT},
        {"8-bit Z buffer", with_format(desc(DDSCAPS_ZBUFFER, 64, 64), zbuffer(8)), false, DDERR_INVALIDPIXELFORMAT},
        {"Z format as a plain surface", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 64), zbuffer(16)), false, DDERR_INVALIDPIXELFORMAT},
        {"capture of YUY2", with_format(desc(DDSCAPS_VIDEOPORT, 64, 64), fourcc(fcc('Y', 'U', 'Y', '2'))), false, DDERR_INVALIDPIXELFORMAT},
        {"bump map, disabled", with_format(desc(DDSCAPS_TEXTURE, 64, 64), bump), true, E_NOTIMPL},
        {"rows longer than a pitch can say", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 4200, 16), rgb(32, 0xFF0000, 0xFF00, 0xFF)),
         false, DDERR_TOOBIGWIDTH},
        {"taller than the chip addresses", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 20000), rgb(32, 0xFF0000, 0xFF00, 0xFF)),
         false, DDERR_TOOBIGSIZE},
        {"a width whose rows overflow", with_format(desc(DDSCAPS_TEXTURE, 0x40000001, 4), rgb(32, 0xFF0000, 0xFF00, 0xFF)), false,
         DDERR_TOOBIGSIZE},
        {"texture larger than both heaps", with_format(desc(DDSCAPS_TEXTURE, 2048, 2048), rgb(32, 0xFF0000, 0xFF00, 0xFF)), false,
         DDERR_OUTOFVIDEOMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Usage before = usage();
        // Set for this one case and cleared below after every case. The checks between are
        // EXPECTs, which do not leave the loop, so the clearing is always reached.
        if (c.bump_disabled) pdev()->flMiniportCaps |= MPCAPS_NO_BUMPMAP;
        std::vector<Surface*> made;
        EXPECT_EQ(make(c.desc, 1, made), c.result);
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(usage(), before);
        pdev()->flMiniportCaps &= ~MPCAPS_NO_BUMPMAP;
    }
    std::vector<Surface*> made;
    ASSERT_EQ(make(with_format(desc(DDSCAPS_OFFSCREENPLAIN, 33, 16), rgb(32, 0xFF0000, 0xFF00, 0xFF)), 1, made), DD_OK);  // one pixel wider is placed
    dd_->destroy_surface(made[0]);
    // Asked through can() because the point is the callback's return value: it leaves a plain AGP
    // surface unclaimed, which can() turns into DDERR_UNSUPPORTED.
    EXPECT_EQ(can(desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_NONLOCALVIDMEM, 64, 64)), DDERR_UNSUPPORTED);  // not handled
    EXPECT_TRUE(printed("We only support Texutes in AGP now"));
}

TEST_F(DirectDrawSurfaces, DescriptionsOfTheLaterInterfaceAreChecked) {
    auto desc2 = [](DWORD caps, DWORD caps2, DWORD w, DWORD h) {
        // The callback's field is typed for the older description, so this larger structure is
        // passed by a cast and dwSize has to state its true size.
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddsCaps.dwCaps = caps;
        d.ddsCaps.dwCaps2 = caps2;
        d.ddpfPixelFormat = rgb(32, 0xFF0000, 0xFF00, 0xFF);
        return d;
    };
    struct Case {
        const char* name;
        DDSURFACEDESC2 d;
        HRESULT result;
    } cases[] = {
        {"volume", desc2(DDSCAPS_TEXTURE, DDSCAPS2_VOLUME, 64, 32), DD_OK},
        {"volume not a power of two", desc2(DDSCAPS_TEXTURE, DDSCAPS2_VOLUME, 48, 32), E_NOTIMPL},
        {"volume too wide", desc2(DDSCAPS_TEXTURE, DDSCAPS2_VOLUME, 1024, 32), E_NOTIMPL},
        {"mip-mapped cube map", [&] {
             DDSURFACEDESC2 d = desc2(DDSCAPS_TEXTURE, DDSCAPS2_CUBEMAP, 64, 64);
             d.dwFlags |= DDSD_MIPMAPCOUNT;
             d.dwMipMapCount = 3;
             return d;
         }(), E_NOTIMPL},
        {"multisample type 5", [&] {
             DDSURFACEDESC2 d = desc2(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 0, 64, 64);
             // The low bits of dwCaps3 carry the multisample type.
             d.ddsCaps.dwCaps3 = 5;
             return d;
         }(), E_NOTIMPL},
        {"multisampled texture target", [&] {
             DDSURFACEDESC2 d = desc2(DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, 0, 64, 64);
             d.ddsCaps.dwCaps3 = 2;
             return d;
         }(), E_NOTIMPL},
    };
    // Not const, because the callback receives a writable description and may change it, as the
    // cube map below shows.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        DD_CANCREATESURFACEDATA data{};
        data.lpDD = dd_->directdraw();
        data.lpDDSurfaceDesc = reinterpret_cast<DDSURFACEDESC*>(&c.d);
        data.bIsDifferentPixelFormat = TRUE;
        // A refusal is also a handled call. The return value is the same for all cases and only
        // ddRVal tells them apart.
        EXPECT_EQ(DdCanCreateSurface(&data), DWORD(DDHAL_DRIVER_HANDLED));
        EXPECT_EQ(data.ddRVal, c.result);
    }
    // A 555 cube-map render target becomes 565.
    DDSURFACEDESC2 cube = desc2(DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, DDSCAPS2_CUBEMAP, 64, 64);
    // The same masks are refused for a plain 3D destination in ImpossibleRequestsAreRefused. Here
    // the request succeeds and the masks are rewritten in the caller's structure: red 0x7C00
    // becomes 0xF800 and green 0x3E0 becomes 0x7E0, while blue is 0x1F in both formats.
    cube.ddpfPixelFormat = rgb(16, 0x7C00, 0x3E0, 0x1F);
    DD_CANCREATESURFACEDATA data{};
    data.lpDD = dd_->directdraw();
    data.lpDDSurfaceDesc = reinterpret_cast<DDSURFACEDESC*>(&cube);
    data.bIsDifferentPixelFormat = TRUE;
    DdCanCreateSurface(&data);
    EXPECT_EQ(data.ddRVal, DD_OK);
    EXPECT_EQ(cube.ddpfPixelFormat.dwRBitMask, 0xF800u);
    EXPECT_EQ(cube.ddpfPixelFormat.dwGBitMask, 0x7E0u);
}

// The count of 2 includes the primary, so the chain has one back buffer, and only that one is
// counted in cTiledFlipSurfaces.
TEST_F(DirectDrawSurfaces, AFlippingChainSwitchesTiledFlipModeOnAndOff) {
    std::vector<Surface*> made;
    ASSERT_EQ(make(desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, made), DD_OK);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(ch(made[0]), pdev()->pdsurfScreen->pch);
    EXPECT_EQ(dd()->cTiledFlipSurfaces, 1u);
    EXPECT_EQ(dd()->cTiledFlipSurfacesCopy, 1u);
    EXPECT_TRUE(pdev()->flStatus & STAT_TILED_FLIP);
    EXPECT_TRUE(ch(made[1])->flags & CH_DISPLAY);
    // The back buffer has to share the screen's pitch, because it is shown in the screen's place
    // after a flip.
    EXPECT_EQ(ch(made[1])->lPitch, pdev()->pdsurfScreen->pch->lPitch);
    dd_->destroy_surface(made[0]);
    // The mode belongs to the back buffers: it outlives the primary and ends when the last counted
    // surface is destroyed.
    EXPECT_TRUE(pdev()->flStatus & STAT_TILED_FLIP);
    dd_->destroy_surface(made[1]);
    EXPECT_EQ(dd()->cTiledFlipSurfaces, 0u);
    EXPECT_FALSE(pdev()->flStatus & STAT_TILED_FLIP);
}

TEST_F(DirectDrawSurfaces, ATextureThatDoesNotFitLocalMemoryFallsBackToAgp) {
    CHHEAP& local = pdev()->heapLocal;
    // Fills local memory with rows of 1024 bytes until about 0x20000 bytes, 128 KB, are left. One
    // 256 x 256 texture of 4 bytes per pixel needs 256 KB and cannot fit.
    CH* pchFiller = AllocCHWithPitch(&local, 1024, (local.cjFree - 0x20000) / 1024, CH_FIXED | CH_NEVERTILE);
    ASSERT_TRUE(pchFiller);
    std::vector<Surface*> made;
    ASSERT_EQ(make(with_format(desc(DDSCAPS_TEXTURE, 256, 256), rgb(32, 0xFF0000, 0xFF00, 0xFF)), 2, made), DD_OK);
    for (Surface* s : made) {
        // The move must also show in the surface's caps, which did not ask for AGP when it was
        // created.
        EXPECT_TRUE(s->local.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM);
        EXPECT_EQ(ch(s)->pHeap, &pdev()->heapAgp);
    }
    // A texture that insists on local memory does not move.
    std::vector<Surface*> local_only;
    EXPECT_EQ(make(with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM, 256, 256), rgb(32, 0xFF0000, 0xFF00, 0xFF)), 1,
                   local_only),
              DDERR_OUTOFVIDEOMEMORY);
    for (Surface* s : made) dd_->destroy_surface(s);
    // The filler came straight from the heap and is unknown to the runtime, so the test has to
    // free it itself.
    FreeCH(pchFiller);
}

// Each case lets at least one surface succeed before the failure. For the chain, the screen and
// two back buffers at 3 MB each would need 9 MB.
TEST_F(DirectDrawSurfaces, ACreationThatFailsPartWayUndoesTheSurfacesBeforeIt) {
    struct Case {
        const char* name;
        DDSURFACEDESC desc;
        DWORD count;
        // How many mappings succeed before one fails: 2 makes the third fail. Zero injects no
        // failure, for the case that runs out of memory by itself.
        unsigned map_failure_after;
    } cases[] = {
        {"AGP Z buffers, the third mapping fails", with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 64), [] {
             DDPIXELFORMAT pf = fourcc(fcc('O', 'G', 'N', 'Z'));
             pf.dwRGBBitCount = 16;
             return pf;
         }()), 3, 2},
        {"AGP textures, the second mapping fails", with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, 64, 64),
                                                                rgb(32, 0xFF0000, 0xFF00, 0xFF)), 3, 1},
        // Two back buffers of 1024 x 768 x 32 do not fit beside the screen in 8 MB.
        {"flipping chain, the second back buffer does not fit", desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.map_failure_after) mp_.fail(IOCTL_KEL_MAP_AGP, sim::cordix::kInvalidParameter, c.map_failure_after);
        const Usage before = usage();
        std::vector<Surface*> made;
        // A failed mapping is reported with the same error as a full heap.
        EXPECT_EQ(make(c.desc, c.count, made), DDERR_OUTOFVIDEOMEMORY);
        // Covers the heaps, mappings and byte total, and for the Z buffers the Z masks already
        // handed out.
        EXPECT_EQ(usage(), before);
        // These matter for the chain, whose first back buffer and primary were set up before the
        // second back buffer failed.
        EXPECT_EQ(dd()->cTiledFlipSurfaces, 0u);
        EXPECT_FALSE(pdev()->flStatus & STAT_TILED_FLIP);
        EXPECT_FALSE(pdev()->pdsurfScreen->pch->flags & CH_D3D);
        EXPECT_EQ(dd_->live_surfaces(), 0u);
        // Without this an injected failure could reach the next case.
        mp_.clear_failures();
    }
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

class PrivateFourCC : public plat::testing::Machine {};

// Each code is mapped, checked, and mapped back to the starting structure. In these cases the
// codes with N as third letter gain DDSCAPS_NONLOCALVIDMEM and those with L do not. The masks
// 0xF00, 0xF0 and 0xF show that a format may stay a FourCC and still be sent to AGP.
TEST_F(PrivateFourCC, MappedToThePlainFormatAndBack) {
    struct Case {
        DWORD code, bits, r, g, b;
        // The depth decides among the RGB results: 8 bits adds the palette flag, 32 bits adds
        // alpha, and 24 bits adds neither.
        DWORD flags;  // after the mapping
        bool agp;
    } cases[] = {
        {fcc('O', 'G', 'L', 'B'), 8, 0, 0, 0, DDPF_RGB | DDPF_PALETTEINDEXED8, false},
        {fcc('O', 'G', 'L', 'T'), 16, 0x7C00, 0x3E0, 0x1F, DDPF_RGB, false},
        {fcc('O', 'G', 'N', 'T'), 16, 0xF00, 0xF0, 0xF, DDPF_FOURCC | DDPF_YUV, true},
        {fcc('O', 'G', 'L', 'B'), 24, 0, 0, 0, DDPF_RGB, false},
        {fcc('O', 'G', 'L', 'T'), 32, 0, 0, 0, DDPF_RGB | DDPF_ALPHAPIXELS, false},
        {fcc('O', 'G', 'N', 'S'), 24, 0, 0, 0, DDPF_ZBUFFER, true},
        {fcc('O', 'G', 'L', 'Z'), 16, 0, 0, 0, DDPF_ZBUFFER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        DDPIXELFORMAT pf{};
        pf.dwFlags = DDPF_FOURCC | DDPF_YUV;
        pf.dwFourCC = c.code;
        pf.dwRGBBitCount = c.bits;
        pf.dwRBitMask = c.r, pf.dwGBitMask = c.g, pf.dwBBitMask = c.b;
        DDSCAPS caps{DDSCAPS_OFFSCREENPLAIN};
        vMapPrivateFourCC(&pf, &caps);
        EXPECT_EQ(pf.dwFlags, c.flags);
        EXPECT_EQ((caps.dwCaps & DDSCAPS_NONLOCALVIDMEM) != 0, c.agp);
        // The caller passes the original code again, so it has to keep it across the mapping.
        vUnmapPrivateFourCC(&pf, &caps, c.code);
        // Only the flags that name the kind of format are compared; the palette and alpha flags
        // are outside this mask.
        EXPECT_EQ(pf.dwFlags & (DDPF_FOURCC | DDPF_YUV | DDPF_RGB | DDPF_ZBUFFER), DWORD(DDPF_FOURCC | DDPF_YUV));
        EXPECT_EQ(pf.dwFourCC, c.code);
        // Compared whole, so the AGP cap added by the mapping must be gone again.
        EXPECT_EQ(caps.dwCaps, DWORD(DDSCAPS_OFFSCREENPLAIN));
    }
}

}  // namespace
}  // namespace cordix::testing
