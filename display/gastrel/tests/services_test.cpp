// The services the Direct3D and video libraries call: registry values, video memory and its mappings,
// the miniport requests and the overlay buffers the video library drives.
#include <cstring>
#include <memory>
#include <string>

#include "fixture.h"
#include "overlay_calls.h"
#include "gastrel/ddraw/hsl.h"
#include "gastrel/ddraw/overlay.h"
#include "plat/dx.h"
#include "video/ioctl.h"

namespace gastrel::testing {
namespace {

// Calls the entry points that the Direct3D and video libraries use and checks their answers
// against the simulated miniport, the heaps and the overlay registers. Services starts a 32-bit
// desktop for all its tests; LibraryOverlay adds a DirectDraw runtime and a visible YV12 overlay
// for the tests that move buffers. Requests reach the miniport as numbered codes, so the tests
// count calls by code or make a code fail. Output variables start with a marker value, which shows
// whether a failed call has written to them.
class Services : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start(1024, 768, 32));
    }
    // Turns a char16_t literal into the WCHAR string the driver takes, without converting it; both
    // must therefore be 16-bit units.
    static const WCHAR* name(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }
};

TEST_F(Services, RegistryValuesByType) {
    // The value 7 is the marker set before each call, so a row that expects 7 says the output was
    // left alone. A boolean is 0 for the text "0" and 1 for "yes"; a decimal stops at the first
    // character that is no digit, so "3x" gives 3. Strings and the unknown type 9 are refused.
    struct Case {
        const char* text;
        ULONG type;
        BOOL ok;
        ULONG value;
    } cases[] = {{"0", HSL_REG_BOOLEAN, TRUE, 0}, {"1", HSL_REG_BOOLEAN, TRUE, 1}, {"yes", HSL_REG_BOOLEAN, TRUE, 1},
                 {"", HSL_REG_BOOLEAN, TRUE, 1},  {"12", HSL_REG_DECIMAL, TRUE, 12}, {"3x", HSL_REG_DECIMAL, TRUE, 3}, {"ab", HSL_REG_STRING, FALSE, 7},
                 {"1", 9, FALSE, 7}};
    for (const Case& k : cases) {
        set_value(u"Value", k.text);
        ULONG ul = 7;
        EXPECT_EQ(bDdHslQueryRegistryValue(pdev(), name(u"Value"), k.type, &ul), k.ok) << k.text << " " << k.type;
        EXPECT_EQ(ul, k.value) << k.text << " " << k.type;
    }
    // Raw: the 32 answer bytes as they came.
    set_value(u"Raw", "DXVA");
    // Four extra bytes behind the answer catch a copy that runs past HSL_REG_BYTES.
    BYTE aj[HSL_REG_BYTES + 4];
    std::memset(aj, 0xEE, sizeof aj);
    ASSERT_TRUE(bDdHslQueryRegistryValue(pdev(), name(u"Raw"), HSL_REG_RAW, aj));
    // Ten bytes cover the four letters as 16-bit units and their terminator. The answer's last
    // byte must be zero, not the 0xEE fill, which shows that the whole length is copied and not
    // just the string.
    EXPECT_EQ(std::memcmp(aj, "D\0X\0V\0A\0\0\0", 10), 0);
    EXPECT_EQ(aj[HSL_REG_BYTES - 1], 0);
    EXPECT_EQ(aj[HSL_REG_BYTES], 0xEE);
}

TEST_F(Services, RegistryReadsFail) {
    ULONG ul = 7;
    EXPECT_FALSE(bDdHslQueryRegistryValue(pdev(), name(u"Missing"), HSL_REG_BOOLEAN, &ul));
    set_value(u"Value", "1");
    // The value exists at this point, so the failure can only come from the refused miniport
    // request.
    mp_->fail(0x232180, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_FALSE(bDdHslQueryRegistryValue(pdev(), name(u"Value"), HSL_REG_BOOLEAN, &ul));
    EXPECT_FALSE(bDdHslQueryRegistryValue(nullptr, name(u"Value"), HSL_REG_BOOLEAN, &ul));
    // The disabling flag comes last because it would hide the other causes. The unchanged request
    // count shows that the driver gives up before it asks the miniport.
    pdev()->flDisable |= DIS_D3D;
    const unsigned before = mp_->count(0x232180);
    EXPECT_FALSE(bDdHslQueryRegistryValue(pdev(), name(u"Value"), HSL_REG_BOOLEAN, &ul));
    EXPECT_EQ(mp_->count(0x232180), before);
    // None of the failed reads above may touch the caller's variable.
    EXPECT_EQ(ul, 7u);
}

TEST_F(Services, SharedMemoryTakesItsCategoryAndIsZeroedForDirect3DOnly) {
    // The counters are indexed by 1 plus the category: Direct3D's memory counts in category 0 and
    // the video library's in category 1.
    const LONG l1 = alAllocCounters[1 + 0], l2 = alAllocCounters[1 + 1];
    auto* pj = static_cast<BYTE*>(pDdHslSharedMemCalloc(100));
    ASSERT_NE(pj, nullptr);
    for (ULONG i = 0; i < 100; ++i) ASSERT_EQ(pj[i], 0) << i;
    // The counter includes the allocation header, so 100 bytes add 100 + ALLOC_HEADER. The free
    // must subtract the same sum, or the counter would drift from its first value.
    EXPECT_EQ(alAllocCounters[1 + 0], l1 + 100 + ALLOC_HEADER);
    PVOID pv = pDdHILSharedMemCalloc(64);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(alAllocCounters[1 + 1], l2 + 64 + ALLOC_HEADER);
    EXPECT_TRUE(bDdHslSharedMemFree(pj));
    EXPECT_TRUE(bDdHILSharedMemFree(pv));
    EXPECT_EQ(alAllocCounters[1 + 0], l1);
    EXPECT_EQ(alAllocCounters[1 + 1], l2);
    // Makes the next pool allocation fail, to reach the path that answers null and prints its
    // message.
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(pDdHILSharedMemCalloc(64), nullptr);
    EXPECT_TRUE(printed("pDdHILSharedMemCalloc: pShareMem is NULL"));
}

TEST_F(Services, VideoMemoryForDirect3DIsMappedWhenNonLocal) {
    // Both free counts are kept so that the end of each path can show that nothing leaked from
    // either heap.
    const ULONG cjLocal = pdev()->LocalHeap.cjFree, cjAgp = pdev()->NonLocalHeap.cjFree;
    HSLVIDMEM local{}, agp{};
    PVOID pv = pDdHslVideoMemoryAlloc(pdev(), 0, 0x3000, &local, FALSE);
    ASSERT_TRUE(bValidCH(local.pch));
    // Local memory is answered as the block's own address, and the record's ulLinear repeats it.
    EXPECT_EQ(pv, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(local.pch->ulAddress)));
    EXPECT_EQ(local.ulLinear, local.pch->ulAddress);
    EXPECT_FALSE(local.pch->flCH & CH_NONLOCAL);
    ASSERT_NE(pDdHslVideoMemoryAlloc(pdev(), 0, 0x3000, &agp, TRUE), nullptr);
    ASSERT_TRUE(bValidCH(agp.pch));
    EXPECT_TRUE(agp.pch->flCH & CH_NONLOCAL);
    // A non-local block also gets a view in the calling process. The block records that view, and
    // freeing the block must remove it, which the mapping counts below follow from 1 to 0.
    EXPECT_NE(agp.pch->pvUser, 0u);
    EXPECT_EQ(mp_->user_mappings(), 1u);
    EXPECT_TRUE(bDdHslVideoMemoryFree(pdev(), 0, &agp, 0));
    EXPECT_EQ(mp_->user_mappings(), 0u);
    EXPECT_TRUE(bDdHslVideoMemoryFree(pdev(), 0, &local, 0));
    EXPECT_EQ(pdev()->LocalHeap.cjFree, cjLocal);
    EXPECT_EQ(pdev()->NonLocalHeap.cjFree, cjAgp);

    // A refused mapping gives the block back and answers no address.
    mp_->fail(0x2320A0, sim::miniport::kInvalidParameter, 0, 1);
    // Starts with a nonzero address so that the zero found afterwards shows the driver cleared it.
    HSLVIDMEM refused{0x1234, nullptr};
    EXPECT_EQ(pDdHslVideoMemoryAlloc(pdev(), 0, 0x3000, &refused, TRUE), nullptr);
    EXPECT_EQ(refused.ulLinear, 0u);
    EXPECT_EQ(pdev()->NonLocalHeap.cjFree, cjAgp);
    // Too big for the heap: nothing.
    HSLVIDMEM big{};
    // One page more than the whole heap can never fit, however little is in use.
    EXPECT_EQ(pDdHslVideoMemoryAlloc(pdev(), 0, pdev()->LocalHeap.cjTotal + 0x1000, &big, FALSE), nullptr);
    EXPECT_EQ(big.ulLinear, 0u);
    // A record whose allocation failed can still be freed: the call succeeds with no block in it.
    EXPECT_TRUE(bDdHslVideoMemoryFree(pdev(), 0, &big, 0));
}

TEST_F(Services, VideoLibraryBlocksCarryTheirShape) {
    CH* pch = nullptr;
    // The last three arguments are pitch, width and height. The shape fits its block: 768 * 8 =
    // 6144 bytes, below the 0x2000 asked for.
    PVOID pv = pHILAllocLocal(pdev(), 0x2000, &pch, 768, 720, 8);
    ASSERT_TRUE(bValidCH(pch));
    EXPECT_EQ(pv, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->ulAddress)));
    EXPECT_EQ(pch->lPitch, 768);
    EXPECT_EQ(pch->cx, 720u);
    EXPECT_EQ(pch->cy, 8u);
    // The block is described as one byte a pixel, so the pitch in bytes is also the pitch in
    // pixels.
    EXPECT_EQ(pch->ulColorFormat, 0xA00u);
    EXPECT_EQ(pch->cjPel, 1u);
    CH* pchAgp = nullptr;
    ASSERT_NE(pHILAllocNonLocal(pdev(), 0x2000, &pchAgp), nullptr);
    ASSERT_TRUE(bValidCH(pchAgp));
    EXPECT_TRUE(pchAgp->flCH & CH_NONLOCAL);
    EXPECT_TRUE(bHILFreeVideoMemory(pdev(), pch));
    EXPECT_TRUE(bHILFreeVideoMemory(pdev(), pchAgp));
    // Starts as a pointer that is not null, so the null afterwards shows that a failed allocation
    // overwrites the caller's handle.
    CH* pchNone = reinterpret_cast<CH*>(1);
    EXPECT_EQ(pHILAllocLocal(pdev(), pdev()->LocalHeap.cjTotal + 0x1000, &pchNone, 0, 0, 0), nullptr);
    EXPECT_EQ(pchNone, nullptr);

    PVOID pvRegs = nullptr;
    ULONG ulFb = 0, cjFb = 0;
    EXPECT_TRUE(bHILGetHardwareInfo(pdev(), &pvRegs, &ulFb, &cjFb));
    EXPECT_EQ(pvRegs, pdev()->pHw->pjMMIO);
    EXPECT_EQ(ulFb, ulAddress(pdev()->pHw->pjVideoMemory));
    EXPECT_EQ(cjFb, pdev()->pHw->cjVideoMemory);
    // Only the address matters: the driver keeps the pointer and hands the same one back.
    int context = 0;
    vHILSetVideoContext(pdev(), &context);
    EXPECT_EQ(pHILGetVideoContext(pdev()), &context);
}

TEST_F(Services, MappingsToTheProcessTakeTheirKindByAddress) {
    const ULONG base = ulAddress(pdev()->pHw->pjVideoMemory), cj = pdev()->pHw->cjVideoMemory;
    struct Case {
        ULONG address, code;
        ULONG in_address;  // what the request names
    } cases[] = {{base + cj - 1, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, cj - 1}, {base + cj, 0x2320A0, base + cj}};
    HDRVOBJ ahdo[2] = {};
    for (const Case& k : cases) {
        // Clearing the calls makes the count below, and the last recorded call, belong to this
        // case alone.
        mp_->clear_calls();
        const ULONG user = pHILMapToProcess(pdev(), k.address, 0x1000, &ahdo[&k - cases]);
        EXPECT_NE(user, 0u) << k.code;
        ASSERT_EQ(mp_->count(k.code), 1u) << k.code;
        ULONG aul[4];
        std::memcpy(aul, mp_->calls().back().in.data(), sizeof aul);
        // The two requests keep the address in different words of their input: word 1 for shared
        // video memory and word 3 for the other kind.
        EXPECT_EQ(k.code == IOCTL_VIDEO_SHARE_VIDEO_MEMORY ? aul[1] : aul[3], k.in_address) << k.code;
    }
    EXPECT_EQ(mp_->user_mappings(), 2u);
    // Each mapping has a driver object as its record, which is how GDI can tell the driver when
    // the process ends.
    EXPECT_EQ(plat::gdi::live_driver_objects(), 2u);
    // Taken back before the process ends: the view and its record both go.
    for (HDRVOBJ hdo : ahdo) vHILUnmapFromProcess(hdo);
    EXPECT_EQ(mp_->user_mappings(), 0u);
    EXPECT_EQ(plat::gdi::live_driver_objects(), 0u);
    for (const Case& k : cases) ASSERT_NE(pHILMapToProcess(pdev(), k.address, 0x1000, nullptr), 0u);
    // The mapping goes with its process's record; without a record it is taken back at once.
    plat::gdi::fail_call("EngCreateDriverObj");
    EXPECT_EQ(pHILMapToProcess(pdev(), base + cj, 0x1000, nullptr), 0u);
    EXPECT_EQ(mp_->user_mappings(), 2u);
    plat::gdi::fail_call("EngCreateDriverObj");
    // Now the unmapping is refused too: the call still answers 0 and the trouble is printed.
    mp_->fail(0x2320A4, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_EQ(pHILMapToProcess(pdev(), base + cj, 0x1000, nullptr), 0u);
    EXPECT_TRUE(printed("HIL - DMA memory unmap from process failed"));
    mp_->fail(0x2320A0, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_EQ(pHILMapToProcess(pdev(), base + cj, 0x1000, nullptr), 0u);
}

TEST_F(Services, MiniportRequests) {
    // A field flip of the bottom field after 20 ms, read from its block.
    ULONG block[8] = {0x20000000, 1024};
    // The miniport takes the block as a 32-bit address, and the address itself is what it keeps in
    // its schedule.
    const ULONG at = ulAddress(block);
    EXPECT_TRUE(bHILSetMiniportCallback(pdev(), 20, 0x1111, at));
    EXPECT_EQ(mp_->field_flips().scheduled(), (std::array<uint32_t, 3>{20, 0x1111, at}));
    EXPECT_FALSE(bHILSetMiniportCallback(pdev(), 20, 0x1111, 0));  // no block: refused
    mp_->fail(0x232174, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_FALSE(bHILSetMiniportCallback(pdev(), 1, 2, 3));
    // The notification answers TRUE only when it fails.
    EXPECT_FALSE(bHILMiniportNotify(pdev()));
    // A successful notification also cancels the flip scheduled above, so all three fields return
    // to zero.
    EXPECT_EQ(mp_->field_flips().scheduled(), (std::array<uint32_t, 3>{}));
    mp_->fail(0x232178, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_TRUE(bHILMiniportNotify(pdev()));
    ULONG ul = 7;
    EXPECT_TRUE(bHILQueryMiniportWord(pdev(), &ul));
    // The low 21 bits carry the frame count, and bit 25 tells that a flip is pending.
    EXPECT_EQ(ul & 0x1FFFFF, chip_.registers(0).read(sim::gastrel::reg::kFrameCount, 4));  // the frames shown
    EXPECT_FALSE(ul & 0x2000000);  // no flip pending
    mp_->fail(0x232190, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_FALSE(bHILQueryMiniportWord(pdev(), &ul));

    ULONG period = 0, w1 = 0, w4 = 0, w3 = 0;
    // A reference, so that the change to t[5] below reaches the miniport's own configuration.
    auto& t = mp_->config().display_timing;
    ASSERT_TRUE(bHILQueryDisplayTiming(pdev(), &period, &w1, &w4, &w3));
    // Integer division, so the period is cut down: with t[1] = 1343 and t[5] = 6500, 1344 * 800000
    // / 6500 gives 165415. The outputs after it are words 1, 4 and 3, in that order.
    EXPECT_EQ(period, (t[1] + 1) * 800000 / t[5]);
    EXPECT_EQ(w1, t[1]);
    EXPECT_EQ(w4, t[4]);
    EXPECT_EQ(w3, t[3]);
    // This word is the divisor, so a zero must be refused before the division.
    t[5] = 0;
    EXPECT_FALSE(bHILQueryDisplayTiming(pdev(), &period, &w1, &w4, &w3));
    mp_->fail(0x2320DC, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_FALSE(bHILQueryDisplayTiming(pdev(), &period, &w1, &w4, &w3));
}

TEST_F(Services, EscapesRunThroughTheDriversOwnEntry) {
    // QUERYESCSUPPORT takes the escape being asked about as its input, so the first call asks
    // whether the query itself is supported. The second asks about a code the driver does not
    // know.
    ULONG ulCode = QUERYESCSUPPORT;
    EXPECT_EQ(ulDdHslEscape(pdev(), QUERYESCSUPPORT, sizeof ulCode, &ulCode, 0, nullptr), 1u);
    ulCode = 0x7FFFFF;
    EXPECT_EQ(ulDdHslEscape(pdev(), QUERYESCSUPPORT, sizeof ulCode, &ulCode, 0, nullptr), 0u);
    EXPECT_EQ(pDdHslQueryD3DDevice(pdev()), pdev()->pD3DDevice);
    EXPECT_EQ(pDdHslQueryD3DDevice(nullptr), nullptr);
    EXPECT_TRUE(printed("pDdHslQueryD3DDevice - Null pDevInfo pointer"));
}

// The video library drives the overlay's buffers: the registers follow the offsets it gives.
class LibraryOverlay : public Services {
protected:
    // The overlay must be shown before the tests start, since they read pdev()->pchOverlay and the
    // registers that belong to it. The source and destination are the same size, so no scaling
    // enters the expected offsets.
    void SetUp() override {
        Services::SetUp();
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        ASSERT_TRUE(dd_->get_info() && dd_->enable());
        make(fcc('Y', 'V', '1', '2'), 640, 480);
        ASSERT_EQ(update({0, 0, 640, 480}, {0, 0, 640, 480}, DDOVER_SHOW), DD_OK);
    }
    // An overlay surface of the FourCC, the one the tests show.
    void make(DWORD code, DWORD cx, DWORD cy) {
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, cx, cy);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = code;
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
        surface_ = made[0];
    }
    HRESULT update(RECTL src, RECTL dst, DWORD flags) { return update_overlay(*dd_, surface_, src, dst, flags); }
    // The runtime was built on the device, so it has to go before the base class takes the device
    // down.
    void TearDown() override {
        dd_.reset();
        Services::TearDown();
    }
    // The luma base of the register set last written.
    ULONG luma() {
        // A nonzero value in the low three bits of the flip register selects the second set. The
        // mask keeps the address bits and drops the low four, which serve as flags in these
        // registers.
        const ULONG base = (chip_.registers(0).peek(OV_FLIP_CNTL) & 7) ? OV_BASE1 : OV_BASE0;
        return chip_.registers(0).peek(base) & 0x3FFFFF0;
    }
    std::unique_ptr<plat::dx::Runtime> dd_;
    plat::dx::Surface* surface_ = nullptr;
};

TEST_F(LibraryOverlay, BuffersAreRoundedAndTheSecondFieldStartsALineLower) {
    const ULONG P = static_cast<ULONG>(pdev()->pchOverlay->lPitch);
    struct Case {
        FLONG flFlip;
        ULONG add;
    } cases[] = {{0x2, 0}, {0x4, P}};
    vHILSetOverlayFieldMode(pdev(), 1);
    EXPECT_TRUE(pdev()->bOvFieldDriven);
    for (const Case& k : cases) {
        vHILSetOverlayBuffers(pdev(), 0x1234, 0x5678, 0x9ABC, k.flFlip, DDOVER_BOB);
        // Offsets are rounded down to 16 bytes before the line is added: 0x1234 becomes 0x1230,
        // and 0x1230 + P for the second field. All three planes get the same treatment.
        EXPECT_EQ(pdev()->aulOvPlane[0], 0x1230 + k.add) << k.flFlip;
        EXPECT_EQ(pdev()->aulOvPlane[1], 0x5670 + k.add) << k.flFlip;
        EXPECT_EQ(pdev()->aulOvPlane[2], 0x9AB0 + k.add) << k.flFlip;
        EXPECT_EQ(pdev()->flOvField & 0x6, k.flFlip);
        EXPECT_TRUE(pdev()->flOvFlags & DDOVER_BOB);
        EXPECT_EQ(luma(), 0x1230 + k.add) << k.flFlip;
    }
    // A source moved by the library is taken from the library's planes too.
    vHILSetOverlaySource(pdev(), 16, 656 - 32, 2, 480);
    EXPECT_EQ(pdev()->rclOvSrc.left, 16);
    EXPECT_EQ(pdev()->rclOvSrc.top, 2);
    // The sum is the rounded buffer, one pitch for the second field left by the last case, two
    // pitches for the top line and 16 bytes for the left edge at one byte a pixel.
    EXPECT_EQ(luma(), (0x1230 + P + 2 * P + 16) & 0x3FFFFF0);
    // Given back to DirectDraw, the overlay shows the surface's own planes again.
    vHILSetOverlayFieldMode(pdev(), 0);
    vHILSetOverlaySource(pdev(), 0, 640, 0, 480);
    EXPECT_EQ(luma(), (pdev()->pchOverlay->ulAddress - ulAddress(pdev()->pHw->pjVideoMemory)) & 0x3FFFFF0);
    ULONG ulShift = 9;
    EXPECT_TRUE(bHILGetOverlayState(pdev(), &ulShift));
    EXPECT_EQ(ulShift, pdev()->ulOvClockShift);
}

TEST_F(LibraryOverlay, AFlipIsPendingOnlyForTheShownSurface) {
    // The surface's dwReserved1 holds the address of the driver's block, which is how the pending
    // check finds the block for a surface.
    ASSERT_EQ(surface_->local.lpGbl->dwReserved1, reinterpret_cast<ULONG_PTR>(pdev()->pchOverlay));
    // A copy of the block is not one of the device's blocks.
    DD_SURFACE_GLOBAL stranger = surface_->global;
    DD_SURFACE_LOCAL lcl = surface_->local;
    lcl.lpGbl = &stranger;
    // Its contents match the real block and only the address differs, so the check must go by
    // identity and not by what the block says.
    CH fake = *pdev()->pchOverlay;
    stranger.dwReserved1 = reinterpret_cast<ULONG_PTR>(&fake);
    // Until a blank passes after the library's flip, the flip is pending.
    vHILSetOverlayBuffers(pdev(), 0x1000, 0x2000, 0x3000, 0, 0);
    EXPECT_TRUE(bDdHslOverlayFlipPending(&surface_->local));
    EXPECT_FALSE(bDdHslOverlayFlipPending(&lcl));
    EXPECT_FALSE(bDdHslOverlayFlipPending(nullptr));
    while (bOVAtomicUpdatePending(pdev())) (void)chip_.registers(0).read(0x05C, 4);
    // The loop above does nothing but read a register, so those reads are what carry the simulated
    // chip to its blank and end the pending state.
    EXPECT_FALSE(bDdHslOverlayFlipPending(&surface_->local));
    // The Direct3D library keeps a record on the surface: numbered fields only.
    EXPECT_EQ(pDdHslQuerySurfaceField(pdev(), &surface_->local, 6), reinterpret_cast<PVOID>(surface_->local.dwReserved1));
    EXPECT_EQ(pDdHslQuerySurfaceField(pdev(), &surface_->local, 4), nullptr);
}

TEST_F(LibraryOverlay, DrivenPlanarBuffersFillBothSetsAndBobFlipsNeedNoBlank) {
    vHILSetOverlayFieldMode(pdev(), 1);
    // The pitch registers are expected as multiples of 16 bytes, so the pitch is rounded down in
    // the same way as the buffers.
    const ULONG p = static_cast<ULONG>(pdev()->pchOverlay->lPitch) / 16 * 16;
    vHILSetOverlayBuffers(pdev(), 0x1234, 0x5678, 0x9ABC, 0, 0);
    auto r = [&](ULONG reg) { return chip_.registers(0).peek(reg); };
    EXPECT_EQ(r(OV_BASE0), 0x1230u);
    // The address part is 0x5678 rounded down to 0x5670; the 1 is a flag in the low bits that
    // rounding has freed.
    EXPECT_EQ(r(OV_BASE0 + 4), 0x5671u);
    EXPECT_EQ(r(OV_BASE1), 0x1231u);  // the second set a field lower
    EXPECT_EQ(r(OV_BASE1 + 8), 0x9AB1u);
    EXPECT_EQ(r(OV_PITCH0), p);
    EXPECT_EQ(r(OV_PITCH1), p);
    EXPECT_TRUE(bOVAtomicUpdatePending(pdev()));  // a plain flip waits for the blank

    // Bob: the field bit follows the flip's field; interleaved, the library's fields keep it.
    struct Case {
        FLONG flFlip, flUpdate;
        // Each row starts bit 18 (0x40000) at a chosen state. The first two rows must change it to
        // follow the field; the third starts with it set and must keep it, although its flip names
        // no field.
        ULONG ulBit18Before, ulBit18After;
    } cases[] = {{0x4, DDOVER_BOB, 0, 0x40000}, {0, DDOVER_BOB, 0x40000, 0}, {0, DDOVER_BOB | DDOVER_INTERLEAVED, 0x40000, 0x40000}};
    for (const Case& c : cases) {
        chip_.registers(0).poke(OV_FLIP_CNTL, (r(OV_FLIP_CNTL) & ~0x40000u) | c.ulBit18Before);
        vHILSetOverlayBuffers(pdev(), 0x1000, 0x2000, 0x3000, c.flFlip, c.flUpdate);
        EXPECT_EQ(r(OV_FLIP_CNTL) & 0x40000, c.ulBit18After) << c.flUpdate;
        // Unlike the plain flip above, these updates leave nothing waiting for a blank.
        EXPECT_FALSE(bOVAtomicUpdatePending(pdev())) << c.flUpdate;
    }
}

TEST_F(LibraryOverlay, DrivenPackedFieldsGoIntoTheSetNotShownAtTheLibrarysSaturation) {
    // A YUY2 overlay in place of the planar one.
    ASSERT_EQ(update({}, {}, DDOVER_HIDE), DD_OK);
    ASSERT_EQ(dd_->destroy_surface(surface_), DD_OK);
    make(fcc('Y', 'U', 'Y', '2'), 64, 32);
    vHILSetOverlayFieldMode(pdev(), 1);
    ASSERT_EQ(update({0, 0, 64, 32}, {10, 10, 138, 74}, DDOVER_SHOW), DD_OK);
    auto r = [&](ULONG reg) { return chip_.registers(0).peek(reg); };
    const ULONG c = r(OV_COLOR_CNTL) & 0x7F;
    // 0x101000 is a saturation of 0x10 in each of two fields, at bits 16 and 8. The low seven bits
    // are read back from the register because they are not under test.
    EXPECT_EQ(r(OV_COLOR_CNTL), c | 0x101000);  // the library's default saturation
    EXPECT_TRUE(pdev()->bOvColorInit);
    pdev()->ulOvSatU = 0x20, pdev()->ulOvSatV = 0x08;
    ASSERT_EQ(update({0, 0, 64, 32}, {10, 10, 138, 74}, DDOVER_SHOW), DD_OK);
    // U goes to bit 8 and V to bit 16, so 0x20 and 0x08 give 0x082000. The values take effect at
    // the next update, not when they are stored.
    EXPECT_EQ(r(OV_COLOR_CNTL), c | 0x08u << 16 | 0x20u << 8);

    // Set 0 shown: the next field goes into set 1; set 1 shown: into set 0, whatever the driver
    // flipped last.
    const ULONG Y = (pdev()->pchOverlay->ulAddress - ulAddress(pdev()->pHw->pjVideoMemory)) & 0x3FFFFF0;
    // The repeated 3 is the point: after the second round the driver has flipped to set 0, and the
    // register is then put back to set 1. A driver that merely alternated would now fill set 1,
    // the one being shown.
    for (ULONG shown : {0u, 3u, 3u}) {
        chip_.registers(0).poke(OV_FLIP_CNTL, (r(OV_FLIP_CNTL) & ~7u) | shown);
        // Both bases are cleared so that the set the driver leaves alone can be recognised by its
        // zero.
        chip_.registers(0).poke(OV_BASE0, 0), chip_.registers(0).poke(OV_BASE1, 0);
        vHILSetOverlayBuffers(pdev(), 0, 0, 0, 0, 0);
        // With buffer offsets of 0 the packed overlay's base is just the surface's own offset in
        // video memory, which is what Y holds.
        EXPECT_EQ(r(shown ? OV_BASE0 : OV_BASE1) & 0x3FFFFF0, Y) << shown;
        EXPECT_EQ(r(shown ? OV_BASE1 : OV_BASE0), 0u) << shown;
        EXPECT_EQ(r(OV_FLIP_CNTL) & 7, shown ? 0u : 3u) << shown;  // and that set is shown next
    }
}

}  // namespace
}  // namespace gastrel::testing
