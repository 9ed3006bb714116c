// Engine bitmaps over DirectDraw surfaces, and the HIL services the video library calls: memory, its
// context slot, the apertures, blocks mapped into the process, the field flips and the display timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cordix/core/miniport.h"
#include "cordix/ddraw/hil.h"
#include "cordix/ddraw/hsl.h"
#include "cordix/ddraw/surface.h"
#include "ddraw_fixture.h"
#include "dx/ddobjects.h"
#include "plat/gdi.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;

// Exercises the services that other components call on the driver: engine bitmaps derived from
// DirectDraw surfaces, and the HIL and HSL functions. Each test starts with DirectDraw enabled by
// SetUp, creates surfaces or blocks, and compares the answers with the block records and heap
// counters behind them. Derived bitmaps borrow the surface's block, so a recurring check is that
// the block outlives them. Failures are injected into the miniport by control code to see the
// refusals, and the heap totals are compared afterwards where memory was involved.
class DirectDrawServices : public DirectDrawFixture {
protected:
    void SetUp() override {
        DirectDrawFixture::SetUp();
        ASSERT_TRUE(start_dd());
    }
    // The driver keeps the block of a surface in dwReserved1 of its global part.
    static CH* ch(Surface* s) { return reinterpret_cast<CH*>(s->global.dwReserved1); }
    // The driver's handle is read under the lock while the engine surface still exists. The driver
    // deletes its side first, then the engine surface goes.
    static void remove(HBITMAP hbm) {
        SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
        DHSURF dh = so->dhsurf;
        EngUnlockSurface(so);
        DrvDeleteDeviceBitmap(dh);
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    }
};

TEST_F(DirectDrawServices, ADerivedSurfaceIsDrawnThroughTheRingAndLeavesDirectDrawItsBlock) {
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_OFFSCREENPLAIN, 64, 32), 1, made), DD_OK);
    CH* pch = ch(made[0]);
    HBITMAP hbm = DrvDeriveSurface(dd_->directdraw(), &made[0]->local);
    ASSERT_NE(hbm, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    auto* pdsurf = reinterpret_cast<DSURF*>(so->dhsurf);
    EXPECT_EQ(pdsurf->flags, ULONG{DS_VIDEO | DS_DERIVED});
    // No pixels are copied: the bitmap uses the surface's own block, and owner and flag on the
    // block now point at the bitmap.
    EXPECT_EQ(pdsurf->pch, pch);
    EXPECT_EQ(pch->pOwner, pdsurf);
    EXPECT_TRUE(pch->flags & CH_DEVBITMAP);
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x00ABCDEF);
    RECTL rcl = {4, 2, 20, 10};
    // Emptied beforehand, so any packet found after the fill was sent by it.
    chip_.clear_packets(0);
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &rcl, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    // The fill runs on the chip, so the memory is read only once it is idle.
    PM4_IDLE(hw());
    EXPECT_FALSE(chip_.packets(0).empty());
    ULONG ul;
    // Reads pixel (6, 5), which is inside the filled rectangle from (4, 2) to (20, 10): five rows
    // of lPitch bytes plus 6 * 4 bytes.
    std::memcpy(&ul, reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->pjLinear)) + 5 * pch->lPitch + 6 * 4, 4);
    EXPECT_EQ(ul, 0x00ABCDEFu);
    EngUnlockSurface(so);
    remove(hbm);
    // The signature still stands, so deleting the bitmap did not free the block. DirectDraw frees
    // it when the surface is destroyed.
    EXPECT_EQ(pch->ulSignature, ULONG{CH_SIGNATURE});
    EXPECT_FALSE(pch->flags & CH_DEVBITMAP);
    EXPECT_EQ(dd_->destroy_surface(made[0]), DD_OK);

    // The primary's block stays the primary's when its derived bitmap goes; formats other than the
    // display's and FourCCs are refused.
    std::vector<Surface*> prim;
    ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_PRIMARYSURFACE), 1, prim), DD_OK);
    hbm = DrvDeriveSurface(dd_->directdraw(), &prim[0]->local);
    ASSERT_NE(hbm, nullptr);
    so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    EXPECT_EQ(reinterpret_cast<DSURF*>(so->dhsurf)->pch, pdev()->pdsurfScreen->pch);
    // Unlike the offscreen surface above, the primary's block keeps its owner when a bitmap is
    // derived from it.
    EXPECT_EQ(pdev()->pdsurfScreen->pch->pOwner, pdev()->pdsurfScreen);
    EngUnlockSurface(so);
    remove(hbm);
    EXPECT_EQ(pdev()->pdsurfScreen->pch->ulSignature, ULONG{CH_SIGNATURE});
    ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 32), rgb(16, 0xF800, 0x7E0, 0x1F)), 1, made), DD_OK);
    EXPECT_EQ(DrvDeriveSurface(dd_->directdraw(), &made[0]->local), nullptr);
    ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 32), fourcc(fcc('Y', 'U', 'Y', '2'))), 1, made), DD_OK);
    EXPECT_EQ(DrvDeriveSurface(dd_->directdraw(), &made[0]->local), nullptr);
    EXPECT_TRUE(printed("DrvDeriveSurface - ERROR - GDI Called us with a FourCC surface!"));
}

TEST_F(DirectDrawServices, HilBlocksAreMappedByTheirKindAndGoWithTheProcess) {
    CH* pchLocal = nullptr;
    CH* pchAgp = nullptr;
    const ULONG ulLocal = ulDdHilAllocVideoMemory(pdev(), 0x4000, &pchLocal, 256, 256, 64);
    const ULONG ulAgp = ulDdHilAllocAgpMemory(pdev(), 0x4000, &pchAgp);
    ASSERT_TRUE(ulLocal && ulAgp && pchLocal && pchAgp);
    // A HIL block has no surface behind it and is described as one byte per pixel.
    EXPECT_EQ(pchLocal->ulColorFormat, 0xA00u);
    EXPECT_EQ(pchLocal->cjPixel, 1u);
    // The local and the AGP block take different ways into the process, yet each adds one user
    // mapping.
    const size_t before = mp_.user_mappings();
    EXPECT_NE(ulDdHilMapToProcess(pdev(), ulLocal, 0x4000), 0u);
    EXPECT_NE(ulDdHilMapToProcess(pdev(), ulAgp, 0x4000), 0u);
    EXPECT_EQ(mp_.user_mappings(), before + 2);
    // When the miniport refuses to share the memory, the caller gets address zero.
    mp_.fail(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, 87);
    EXPECT_EQ(ulDdHilMapToProcess(pdev(), ulLocal, 0x4000), 0u);
    EXPECT_TRUE(bDdHilFreeMemory(pdev(), pchLocal));
    EXPECT_TRUE(bDdHilFreeMemory(pdev(), pchAgp));
    PVOID pvRegs = nullptr;
    ULONG ulBase = 0, cj = 0;
    EXPECT_TRUE(bDdHilGetApertures(pdev(), &pvRegs, &ulBase, &cj));
    EXPECT_EQ(pvRegs, static_cast<PVOID>(hw()->pjRegisters));
    EXPECT_EQ(cj, hw()->cjVideoMemory);
    // The slot keeps the pointer it is given, as the next check shows, so the object has to live
    // as long as the slot is used.
    int context = 0;
    vDdHilSetContext(pdev(), &context);
    EXPECT_EQ(pDdHilGetContext(pdev()), &context);
}

TEST_F(DirectDrawServices, FieldFlipsAndTheDisplayTiming) {
    // The block is passed by address, and the miniport receives that address as the third word of
    // the request.
    ULONG block[8] = {0x02000000};  // a probe
    const ULONG ulBlock = ulAddress(block);
    EXPECT_TRUE(bDdHilScheduleFlip(pdev(), 1, 2, ulBlock));
    EXPECT_EQ(mp_.scheduled_flip()[2], ulBlock);
    // The cancel answers TRUE when the miniport takes it.
    EXPECT_TRUE(bDdHilCancelFlip(pdev()));
    // A cancel reaches the miniport as a request whose first word is zero.
    EXPECT_EQ(mp_.scheduled_flip()[0], 0u);
    mp_.fail(0x232178, 87);
    EXPECT_FALSE(bDdHilCancelFlip(pdev()));
    // Preset to 7 so that an answer written by the query can be told from an untouched variable.
    ULONG field = 7;
    EXPECT_TRUE(bDdHilQueryField(pdev(), &field));
    EXPECT_EQ(field, chip_.registers(0).read(0x214, 4) & 0x1FFFFF);  // nothing pending, nothing carried out
    mp_.fail(0x232174, 87);
    EXPECT_FALSE(bDdHilScheduleFlip(pdev(), 1, 2, ulBlock));
    ULONG a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(bDdHilGetDisplayTiming(pdev(), &a, &b, &c, &d));
    EXPECT_GT(a, 0u);
    mp_.fail(0x2320DC, 87);
    EXPECT_FALSE(bDdHilGetDisplayTiming(pdev(), &a, &b, &c, &d));
}

TEST_F(DirectDrawServices, HslDescribesSurfacesAndHandsOutMemoryAndHandles) {
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_OFFSCREENPLAIN, 64, 32), rgb(16, 0xF800, 0x7E0, 0x1F)), 1, made), DD_OK);
    // Given a recognisable value, so that the description can be seen to take it from this
    // surface.
    made[0]->more.dwSurfaceHandle = 7;
    HSLSURFDESC d;
    vDdHslDescribeSurface(&made[0]->local, &d);
    EXPECT_EQ(d.dwSurfaceHandle, 7u);
    EXPECT_EQ(d.cBpp, 16u);
    EXPECT_EQ(d.cx, 64u);
    EXPECT_EQ(d.lPitch, made[0]->global.lPitch);
    EXPECT_EQ(d.lSlicePitch, 0);
    EXPECT_EQ(d.pch, ch(made[0]));
    EXPECT_EQ(ulDdHslCpuAddress(&d), ch(made[0])->pjLinear);
    // A null surface is accepted and clears the block pointer left by the previous description.
    vDdHslDescribeSurface(nullptr, &d);
    EXPECT_EQ(d.pch, nullptr);
    // A volume's slices, and compressed textures counted at 8 bits.
    made[0]->more.ddsCapsEx.dwCaps2 = DDSCAPS2_VOLUME;
    // With no slice pitch stored, it is worked out as height times row pitch, here 32 rows. A
    // stored value takes precedence, as the 4096 below shows.
    EXPECT_EQ(lDdHslGetSlicePitch(&made[0]->local), 32 * made[0]->global.lPitch);
    made[0]->global.lSlicePitch = 4096;
    EXPECT_EQ(lDdHslGetSlicePitch(&made[0]->local), 4096);
    // Both changes are undone, because the same surface is used again further down.
    made[0]->global.lSlicePitch = 0;
    made[0]->more.ddsCapsEx.dwCaps2 = 0;
    // Built by hand, since the bit depth is derived from the pixel format alone and needs no
    // created surface.
    DD_SURFACE_GLOBAL g{};
    DD_SURFACE_LOCAL l{};
    l.lpGbl = &g;
    g.ddpfSurface = fourcc(fcc('D', 'X', 'T', '3'));
    EXPECT_EQ(ulDdHslGetSurfaceBpp(&l), 8u);

    CH* pch = ch(made[0]);
    // The selector picks what is returned: 1 the address of the chip address field, 3 the block
    // itself, 4 the Z-mask handle's place. Results 1 and 4 point into the record and stay valid
    // only while the block does. An unlisted selector such as 9 gives null.
    EXPECT_EQ(pDdHslQuerySurface(pch, 1), &pch->ulChipAddress);
    EXPECT_EQ(pDdHslQuerySurface(pch, 3), pch);
    EXPECT_EQ(pDdHslQuerySurface(pch, 4), &ulZMaskHandle(pch));
    EXPECT_EQ(pDdHslQuerySurface(pch, 9), nullptr);
    EXPECT_EQ(pDdHslQuerySurface(nullptr, 1), nullptr);

    // Both heaps are measured first, so the checks below can show that freed and refused blocks
    // leave nothing allocated.
    const ULONG local = pdev()->heapLocal.cjFree, agp = pdev()->heapAgp.cjFree;
    HSLVIDMEM a, b;
    pDdHslVideoMemoryAlloc(pdev(), 0, 0x2000, &a, FALSE);
    pDdHslVideoMemoryAlloc(pdev(), 0, 0x2000, &b, TRUE);
    ASSERT_TRUE(a.pjKernel && b.pjKernel);
    EXPECT_EQ(a.ulCardAddress, a.pch->ulChipAddress);
    EXPECT_NE(b.pch->pvUser, 0u);  // an AGP block is mapped into the process
    EXPECT_TRUE(bDdHslVideoMemoryFree(pdev(), 0, &a));
    EXPECT_TRUE(bDdHslVideoMemoryFree(pdev(), 0, &b));
    EXPECT_EQ(pdev()->heapLocal.cjFree, local);
    EXPECT_EQ(pdev()->heapAgp.cjFree, agp);
    mp_.fail(0x232078, 87);  // no AGP pages to commit: the block is not handed out
    pDdHslVideoMemoryAlloc(pdev(), 0, 0x2000, &b, TRUE);
    EXPECT_EQ(b.pjKernel, 0u);
    // The AGP block had been carved from the heap before the commit failed, so it must have been
    // given back.
    EXPECT_EQ(pdev()->heapAgp.cjFree, agp);

    // Every byte starts with its low bit set, so the loop below can pass only if the allocation
    // cleared the mask.
    std::fill(chip_.z_mask().begin(), chip_.z_mask().end(), uint8_t{0xFF});
    const ULONG h = ulDdHslZMaskAlloc(pdev(), 256, 64);
    ASSERT_NE(h, DZMEM_NO_HANDLE);
    EXPECT_EQ(ulDdHslZMaskOffset(pdev(), h, 0), ulDzmemOffset(&dd()->zmask, h, 0));
    EXPECT_GT(ulDdHslZMaskSize(pdev(), h, 0), 0u);
    // Clearing is left to the chip, so the mask is read after it has finished.
    PM4_IDLE(hw());
    for (ULONG i = 0; i < ulDdHslZMaskSize(pdev(), h, 0); ++i)  // cleared: no block compressed
        ASSERT_EQ(chip_.z_mask()[ulDdHslZMaskOffset(pdev(), h, 0) + i] & 1, 0) << i;
    EXPECT_TRUE(bDdHslZMaskFree(pdev(), h));
    void* pv = pDdHslSharedMemCalloc(40);
    ASSERT_NE(pv, nullptr);
    // The last of the 40 bytes is checked, since the block is promised to be zeroed to its end.
    EXPECT_EQ(static_cast<BYTE*>(pv)[39], 0);
    EXPECT_TRUE(bDdHslSharedMemFree(pv));
    RECTL r{};
    const RECTL from{1, 2, 3, 4};
    vDdHslCopyRect(&r, &from);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(pDdHslQueryD3DDevice(pdev()), pdev()->pD3DDevice);
}

}  // namespace
}  // namespace cordix::testing
