// The engine driving a small display driver: its life, drawing through clip objects and brushes,
// and the miniport behind EngDeviceIoControl.
#include <cstring>

#include <gtest/gtest.h>

#include "fixture_driver.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"

namespace {

// An invented handle shared by the miniport registration and the devices that the tests open.
const HANDLE kMiniport = reinterpret_cast<HANDLE>(0x5150);

// Loads the small driver and puts a miniport with a 64 by 32 screen behind it. Each test creates
// its own device, so that failed enables and teardown can be checked separately.
class Engine : public plat::testing::Machine {
protected:
    void SetUp() override {
        plat::gdi::set_miniport(kMiniport, [this](ULONG code, void* in, ULONG cbIn, void* out, ULONG cbOut,
                                                  ULONG* returned) -> DWORD {
            if (code == fixture::kQueryMode) {
                if (cbOut < 8) return ERROR_INSUFFICIENT_BUFFER;
                LONG size[2] = {64, 32};
                std::memcpy(out, size, 8);
                *returned = 8;
                return NO_ERROR;
            }
            if (code == fixture::kSetMode) {
                if (cbIn < 12) return ERROR_INSUFFICIENT_BUFFER;
                // Three ULONGs are kept so that a test can check what the driver asked the
                // hardware for.
                std::memcpy(set_mode, in, 12);
                return NO_ERROR;
            }
            if (code == fixture::kResetDevice) return NO_ERROR;
            return ERROR_INVALID_FUNCTION;
        });
        ASSERT_TRUE(driver.enable(fixture::EnableDriver));
    }
    // The handle the driver returned for its device is a pointer to its own structure, which gives
    // the tests a view of the driver's private state.
    fixture::PDEV* pdev(plat::gdi::DisplayDevice& d) { return reinterpret_cast<fixture::PDEV*>(d.dhpdev()); }
    ULONG pixel(SURFOBJ* so, LONG x, LONG y) {
        // Works for 32-bit surfaces only. The row step is in bytes and the column step in ULONGs:
        // with lDelta 256, pixel (5, 1) lies at byte 256 + 5 * 4 = 276.
        return reinterpret_cast<ULONG*>(static_cast<BYTE*>(so->pvScan0) + y * so->lDelta)[x];
    }

    plat::gdi::DisplayDriver driver;
    ULONG set_mode[3] = {};
};

TEST_F(Engine, DriverRefusesAnOlderEngine) {
    plat::gdi::DisplayDriver old;
    EXPECT_FALSE(old.enable(fixture::EnableDriver, DDI_DRIVER_VERSION_NT5));
    // Checked on the driver loaded by SetUp, which the refused one beside it must not disturb.
    EXPECT_EQ(driver.table_size(), 8u);
    EXPECT_NE(driver.entry(INDEX_DrvBitBlt), nullptr);
    EXPECT_EQ(driver.entry(INDEX_DrvTextOut), nullptr);
}

TEST_F(Engine, DeviceLivesThroughEnableSurfaceSwitchAndDisable) {
    {
        plat::gdi::DisplayDevice device(driver, kMiniport);
        EXPECT_EQ(device.enable_surface(), nullptr);  // before the device exists
        plat::gdi::clear_errors();

        // Width and height are left at zero, so the 64 seen below can only have come from the
        // miniport's answer to the mode query.
        ASSERT_TRUE(device.enable_pdev(plat::gdi::make_mode(0, 0, 32)));
        EXPECT_EQ(pdev(device)->hdev, device.hdev());  // DrvCompletePDEV came after DrvEnablePDEV
        EXPECT_EQ(device.gdiinfo().ulHorzRes, 64u);
        EXPECT_EQ(device.mode().dmPelsWidth, 64u);  // written back by the driver

        HSURF screen = device.enable_surface();
        ASSERT_NE(screen, nullptr);
        // Enabling the surface is what sent the set-mode request; the first value is the width
        // obtained from the query.
        EXPECT_EQ(set_mode[0], 64u);
        EXPECT_EQ(set_mode[2], 32u);
        EXPECT_EQ(plat::gdi::surface_hooks(screen), FLONG(HOOK_BITBLT));
        ASSERT_NE(device.screen(), nullptr);
        EXPECT_EQ(device.screen()->dhpdev, device.dhpdev());

        // A solid PATCOPY through a complex clip paints exactly the clip inside the target.
        auto clip = plat::gdi::Clip::complex({{0, 0, 10, 10}, {20, 5, 30, 8}});
        auto brush = plat::gdi::Brush::solid(0x123456);
        RECTL target{5, 0, 64, 32};
        EXPECT_TRUE(device.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, device.screen(), (SURFOBJ*)nullptr, (SURFOBJ*)nullptr,
                                               clip.get(), (XLATEOBJ*)nullptr, &target, (POINTL*)nullptr,
                                               (POINTL*)nullptr, brush.get(), (POINTL*)nullptr, ROP4(0xF0F0)));
        // Inside the target the clip shrinks to {5, 0, 10, 10} and {20, 5, 30, 8}. So (5, 0) and
        // (29, 7) are corner pixels that get painted, while (4, 0) lies left of the target and
        // (29, 8) just below the second box.
        EXPECT_EQ(pixel(device.screen(), 5, 0), 0x123456u);
        EXPECT_EQ(pixel(device.screen(), 4, 0), 0u);
        EXPECT_EQ(pixel(device.screen(), 29, 7), 0x123456u);
        EXPECT_EQ(pixel(device.screen(), 29, 8), 0u);

        ASSERT_TRUE(device.assert_mode(false));
        EXPECT_FALSE(pdev(device)->owns_display);
        EXPECT_EQ(plat::gdi::ioctl_calls(kMiniport).back().code, fixture::kResetDevice);
        EXPECT_FALSE(device.assert_mode(false));  // already taken away
        plat::gdi::clear_errors();
        // Without a count the failure applies to one request: the first assert_mode(true) fails
        // and the second goes through.
        plat::gdi::ioctl_fail(kMiniport, fixture::kSetMode, ERROR_IO_DEVICE);
        EXPECT_FALSE(device.assert_mode(true));  // the failure reaches the driver
        EXPECT_TRUE(device.assert_mode(true));
        EXPECT_TRUE(pdev(device)->owns_display);
    }  // the device takes itself down in order
    // Checked outside the inner block, because the device's destructor has to run first.
    EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
    EXPECT_EQ(plat::gdi::live_palettes(), 0u);
    EXPECT_EQ(plat::nt::pool_live_blocks(), 0u) << plat::nt::pool_leak_report();
}

TEST_F(Engine, FailedEnableLeavesNothingBehind) {
    plat::gdi::DisplayDevice device(driver, kMiniport);
    // Makes the palette creation fail in the middle of enable_pdev, after which the driver must
    // give back what it had already allocated.
    plat::gdi::fail_call("EngCreatePalette");
    EXPECT_FALSE(device.enable_pdev(plat::gdi::make_mode(64, 32, 32)));
    EXPECT_FALSE(device.enable_pdev(plat::gdi::make_mode(64, 32, 16)));
    // The same device object is enabled after two failures, which shows that neither left it in a
    // half-enabled state.
    ASSERT_TRUE(device.enable_pdev(plat::gdi::make_mode(64, 32, 32)));
    // This failure comes when the driver has already created its surface, so the count of live
    // surfaces shows whether it was deleted again.
    plat::gdi::fail_call("EngAssociateSurface");
    EXPECT_EQ(device.enable_surface(), nullptr);
    EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
    // Disabled by hand because the device is still in scope when the pool is checked.
    device.disable_pdev();
    EXPECT_EQ(plat::nt::pool_live_blocks(), 0u) << plat::nt::pool_leak_report();
}

TEST_F(Engine, PatternBrushIsRealisedOnceByTheTargetsDriver) {
    plat::gdi::DisplayDevice device(driver, kMiniport);
    ASSERT_TRUE(device.enable_pdev(plat::gdi::make_mode(64, 32, 32)));
    ASSERT_TRUE(device.enable_surface());

    plat::gdi::Bitmap pattern(8, 8, BMF_8BPP);
    // A checkerboard of indexes 0 and 1, which the translation table below turns into black and
    // white.
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) pattern.row(y)[x] = (x + y) & 1;
    auto xlate = plat::gdi::Xlate::table({0x000000, 0xFFFFFF});
    auto brush = plat::gdi::Brush::pattern(device.screen(), pattern.so(), xlate.get());
    RECTL target{0, 0, 16, 16};
    // The same brush is used twice, and the second call must find the realisation made by the
    // first.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(device.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, device.screen(), (SURFOBJ*)nullptr,
                                               (SURFOBJ*)nullptr, (CLIPOBJ*)nullptr, (XLATEOBJ*)nullptr, &target,
                                               (POINTL*)nullptr, (POINTL*)nullptr, brush.get(), (POINTL*)nullptr,
                                               ROP4(0xF0F0)));
    // Counted on both sides, by the engine's brush and by the driver, so that neither can hide a
    // second realisation.
    EXPECT_EQ(brush.realizations(), 1u);
    EXPECT_EQ(pdev(device)->realizations, 1u);
    EXPECT_EQ(pixel(device.screen(), 0, 0), 0x000000u);
    // The pattern repeats every 8 pixels: x = 9 falls on column 1, and (1 + 0) & 1 selects index
    // 1, white.
    EXPECT_EQ(pixel(device.screen(), 9, 0), 0xFFFFFFu);

    // A pattern the driver declines: no realisation is kept, the allocation is given back.
    plat::gdi::Bitmap odd(4, 4, BMF_8BPP);
    auto declined = plat::gdi::Brush::pattern(device.screen(), odd.so());
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(declined.get()), nullptr);
    // The count covers attempts, so it is 1 although no realisation came of it.
    EXPECT_EQ(declined.realizations(), 1u);
    // A solid brush has no pattern to realise, so there is nothing to return.
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(plat::gdi::Brush::solid(1).get()), nullptr);
}

TEST_F(Engine, ProcessDeathCleansUpItsDriverObjects) {
    plat::gdi::DisplayDevice device(driver, kMiniport);
    ASSERT_TRUE(device.enable_pdev(plat::gdi::make_mode(64, 32, 32)));
    // Static because croaked is passed as a plain function pointer and therefore cannot capture
    // locals.
    static std::vector<std::pair<PVOID, ULONG>> called;  // object and the process it ran in
    static bool refuse = false;
    // Statics outlive the test body, so a repeated run has to start from an empty list.
    called.clear();
    auto croaked = [](DRIVEROBJ* pdo) -> BOOL {
        called.push_back({pdo->pvObj, plat::gdi::current_process()});
        return !refuse;
    };
    ULONG desktop = plat::gdi::current_process();
    ULONG client = plat::gdi::process_create();
    // The objects belong to the process current when they are created, so the client must be
    // entered first.
    ASSERT_TRUE(plat::gdi::process_enter(client));
    int a = 0, b = 0;
    HDRVOBJ ha = EngCreateDriverObj(&a, croaked, device.hdev());
    HDRVOBJ hb = EngCreateDriverObj(&b, croaked, device.hdev());
    ASSERT_TRUE(ha && hb);
    EXPECT_EQ(EngLockDriverObj(ha)->dhpdev, device.dhpdev());
    EXPECT_EQ(EngLockDriverObj(ha), nullptr);  // one holder at a time
    // Deletion is refused while the object is locked and succeeds once it has been unlocked.
    EXPECT_FALSE(EngDeleteDriverObj(ha, FALSE, FALSE));
    EXPECT_TRUE(EngUnlockDriverObj(ha));
    ASSERT_TRUE(EngDeleteDriverObj(ha, FALSE, FALSE));  // without its callback
    EXPECT_TRUE(called.empty());

    ASSERT_TRUE(plat::gdi::process_enter(desktop));
    // Makes the callback return FALSE, so that the cleanup at process end cannot complete.
    refuse = true;
    EXPECT_TRUE(plat::gdi::process_destroy(client));
    ASSERT_EQ(called.size(), 1u);
    // Only b is left to clean up. Its callback runs as the dying client although the desktop
    // process was current, and the next check shows that the desktop is restored.
    EXPECT_EQ(called[0], std::make_pair(static_cast<PVOID>(&b), client));
    EXPECT_EQ(plat::gdi::current_process(), desktop);
    EXPECT_EQ(plat::gdi::live_driver_objects(), 1u);  // the callback refused: kept for later
    refuse = false;
    // The result is the number of objects still waiting; the callback now agrees and none remain.
    EXPECT_EQ(plat::gdi::retry_driver_object_cleanup(), 0u);
    EXPECT_EQ(plat::gdi::live_driver_objects(), 0u);
}

// ---- the miniport behind EngDeviceIoControl

TEST_F(Engine, BufferedRequestsShareOneSystemBufferAndCopyBackWhatWasReturned) {
    const HANDLE h = reinterpret_cast<HANDLE>(0x77);
    struct Seen {
        void* in;
        void* out;
        ULONG cbIn, cbOut;
        std::vector<uint8_t> bytes;
    } seen{};
    plat::gdi::set_miniport(h, [&](ULONG, void* in, ULONG cbIn, void* out, ULONG cbOut, ULONG* returned) -> DWORD {
        seen = {in, out, cbIn, cbOut, {}};
        // The longer of the two lengths is read, max(4, 8) = 8, to show that the shared buffer is
        // zeroed past the input.
        seen.bytes.assign(static_cast<uint8_t*>(in), static_cast<uint8_t*>(in) + std::max(cbIn, cbOut));
        // The input has to be copied out before this, because in and out are the same memory.
        std::memset(out, 0xAB, cbOut);
        *returned = cbOut + 4;  // a miniport claiming more than fits
        return NO_ERROR;
    });
    uint8_t input[4] = {1, 2, 3, 4};
    uint8_t output[12];
    // The array has 12 bytes but the call is told of 8, so the marker in the last four would
    // reveal a copy that goes too far.
    std::memset(output, 0xEE, sizeof output);
    DWORD returned = 0;
    EXPECT_EQ(EngDeviceIoControl(h, 0x232180, input, 4, output, 8, &returned), DWORD(NO_ERROR));
    EXPECT_EQ(seen.in, seen.out);
    EXPECT_EQ(seen.cbIn, 4u);
    EXPECT_EQ(seen.cbOut, 8u);
    EXPECT_EQ(seen.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    // The miniport claimed 8 + 4 = 12 bytes; the count is limited to the 8 of the caller's buffer,
    // and the excess is recorded as an error.
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(output[7], 0xAB);
    EXPECT_EQ(output[8], 0xEE);  // nothing past the caller's buffer
    EXPECT_EQ(plat::gdi::errors().size(), 1u);
    plat::gdi::clear_errors();

    // A missing input buffer with a length: the miniport still sees the length, over zeroes.
    EXPECT_EQ(EngDeviceIoControl(h, 0x2321AC, nullptr, 4, output, 8, &returned), DWORD(NO_ERROR));
    EXPECT_EQ(seen.cbIn, 4u);
    EXPECT_EQ(seen.bytes[0], 0);
    const auto& calls = plat::gdi::ioctl_calls(h);
    ASSERT_EQ(calls.size(), 2u);
    // The log tells a missing input buffer from a present one, although the miniport was given a
    // length in both cases.
    EXPECT_FALSE(calls[1].in_buffer);
    // The log holds the input as it was sent, not the 0xAB bytes that later overwrote the shared
    // buffer.
    EXPECT_EQ(calls[0].input, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(calls[0].reached_miniport);
    plat::gdi::clear_errors();
}

TEST_F(Engine, ScriptedRepliesAndFailuresComeBackAsTheMiniportWouldAnswer) {
    // Each case pairs a scripted reply and status with what the caller should get. Three bytes
    // offered to a two-byte buffer turn a successful status into ERROR_INSUFFICIENT_BUFFER with
    // nothing returned.
    struct Case {
        const char* what;
        ULONG cbOut;
        std::vector<uint8_t> reply;
        DWORD status, expect_status;
        ULONG expect_returned;
    } cases[] = {
        {"reply fits", 8, {9, 8, 7}, NO_ERROR, NO_ERROR, 3},
        {"reply longer than the buffer", 2, {9, 8, 7}, NO_ERROR, ERROR_INSUFFICIENT_BUFFER, 0},
        {"failure status", 8, {9}, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, 0},
    };
    for (auto& c : cases) {
        // The script answers the request in the miniport's place, which is why reached_miniport
        // stays false below.
        plat::gdi::ioctl_script(kMiniport, 0x232000, c.reply, c.status);
        uint8_t out[8] = {};
        // A value no case expects, so the zeros show that the count is written on failure too.
        DWORD returned = 99;
        EXPECT_EQ(EngDeviceIoControl(kMiniport, 0x232000, nullptr, 0, out, c.cbOut, &returned), c.expect_status)
            << c.what;
        EXPECT_EQ(returned, c.expect_returned) << c.what;
        EXPECT_FALSE(plat::gdi::ioctl_calls(kMiniport).back().reached_miniport) << c.what;
    }
    // The next two requests fail whatever their code, and the third reaches the miniport again.
    plat::gdi::ioctl_fail(kMiniport, plat::gdi::kAnyIoctl, ERROR_IO_DEVICE, 2);
    DWORD returned;
    LONG size[2];
    EXPECT_EQ(EngDeviceIoControl(kMiniport, fixture::kQueryMode, nullptr, 0, size, 8, &returned), DWORD(ERROR_IO_DEVICE));
    // The miniport would refuse 8 bytes of input with ERROR_INSUFFICIENT_BUFFER, so the other
    // status shows that it was not asked.
    EXPECT_EQ(EngDeviceIoControl(kMiniport, fixture::kSetMode, size, 8, nullptr, 0, &returned), DWORD(ERROR_IO_DEVICE));
    EXPECT_EQ(EngDeviceIoControl(kMiniport, fixture::kQueryMode, nullptr, 0, size, 8, &returned), DWORD(NO_ERROR));
    EXPECT_EQ(size[0], 64);

    // No miniport is registered under this handle.
    EXPECT_EQ(EngDeviceIoControl(reinterpret_cast<HANDLE>(0x9999), 1, nullptr, 0, nullptr, 0, &returned),
              DWORD(ERROR_INVALID_HANDLE));
    plat::gdi::clear_errors();
}

}  // namespace
