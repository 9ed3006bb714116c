// The motion-compensation callbacks as the runtime hands them out, on a started device with
// DirectDraw, and the decoder's registers.
#pragma once

#include <cstring>
#include <vector>

#include "dx/dxva.h"
#include "fixture.h"
#include "lomvex/ddraw/info.h"
#include "lomvex/video/mocomp.h"
#include "plat/dx_video.h"

namespace lomvex::testing {

// Brings a started device to the point where the runtime would create a decoder, and wraps the
// motion-compensation callbacks so that a test gets back the plain result code. begin must run
// first: it fetches the callback table into mc_ and links mocomp_ through local_ and global_ to
// the device, which is what the wrappers pass on. The driver keeps its own side in gMoComp, which
// tests read and sometimes set by hand, while reg and set_reg reach the decoder's registers
// directly.
constexpr GUID kPrivateMoComp = {0xC062EFE0, 0x8FF3, 0x11D2, {0x9D, 0x9D, 0x00, 0x80, 0xC8, 0x6A, 0xA7, 0xB1}};
constexpr GUID kPrivateBitstream = {0xC1BFE6C0, 0xC196, 0x11D2, {0xB3, 0x74, 0x00, 0x80, 0xC8, 0x6A, 0xA7, 0xB1}};
constexpr GUID kUnknown = {0x12345678, 0, 0, {}};
// Tests write these to pose as the engine; the picture counter starts at bit 12 of kFinished, so
// picture 5 is written as 0x5000.
constexpr ULONG kStatus = 0x8754, kFinished = 0x875C, kSlotBusy = 0x8774;

inline sim::orvane::Config mocomp_chip(USHORT device) {
    sim::orvane::Config c;
    c.device_id = device;
    return c;
}

class MoComp : public DeviceFixture {
protected:
    explicit MoComp(USHORT device = 0x7C05) : DeviceFixture(mocomp_chip(device)) {}
    void TearDown() override {
        // A decoder left running is stopped while the device and its registers still exist.
        if (gMoComp.bMoCompActive) destroy();
        end();
        DeviceFixture::TearDown();
    }
    // DirectDraw started (it unlocks the video registers), then the callbacks handed out as the
    // runtime asks for them; the state starts cleared.
    void begin(ULONG bpp = 16) {
        ASSERT_TRUE(start(1024, 768, bpp));
        ASSERT_TRUE(start_directdraw());
        gMoComp.bMoCompActive = 1;  // cleared by the hand-out
        DD_MOTIONCOMPCALLBACKS c{};
        DD_GETDRIVERINFODATA d{};
        d.dhpdev = pdev();
        d.guidInfo = GUID_MotionCompCallbacks;
        d.dwExpectedSize = sizeof c;
        d.lpvData = &c;
        ASSERT_EQ(DdGetDriverInfo(&d), DDHAL_DRIVER_HANDLED);
        ASSERT_EQ(d.ddRVal, DD_OK);
        EXPECT_EQ(d.dwActualSize, 48u);
        // Two DWORDs and ten callback pointers of four bytes make 48, and 0x3FF has one flag bit
        // for each of the ten.
        EXPECT_EQ(c.dwSize, 48u);
        EXPECT_EQ(c.dwFlags, 0x3FFu);
        EXPECT_EQ(gMoComp.bMoCompActive, 0u);
        EXPECT_EQ(gMoComp.pool.iCurrentSlot, ULONG(MOCOMP_NO_SLOT));
        mc_ = c;
        global_.dhpdev = pdev();
        local_.lpGbl = &global_;
        mocomp_.lpDD = &local_;
    }
    static void setting(const char* name, ULONG value) {
        plat::nt::registry_set_dword(plat::videoport::device_key("orvane", 0), name, value);
    }
    std::vector<GUID> guids(HRESULT expect = DD_OK) {
        DD_GETMOCOMPGUIDSDATA d{&local_, 0, nullptr, 0};
        // With no list the call answers the count; the second call fills a list of that size.
        mc_.GetMoCompGuids(&d);
        EXPECT_EQ(d.ddRVal, expect);
        std::vector<GUID> list(d.dwNumGuids);
        d.lpGuids = list.data();
        mc_.GetMoCompGuids(&d);
        list.resize(d.dwNumGuids);
        return list;
    }
    // left is what ddRVal holds before the call, so a callback that returns without answering
    // shows up as 0x1234 instead of passing for success.
    HRESULT create(const GUID& g, ULONG cx = 720, ULONG cy = 480, void* data = nullptr, DWORD size = 0, HRESULT left = 0x1234) {
        // The GUID stays in mocomp_ even when the creation is refused, and later calls pass it on.
        mocomp_.guid = g;
        DD_CREATEMOCOMPDATA d{&local_, &mocomp_, &mocomp_.guid, cx, cy, {}, data, size, left};
        mc_.CreateMoComp(&d);
        return d.ddRVal;
    }
    HRESULT destroy() {
        DD_DESTROYMOCOMPDATA d{&mocomp_, 0x1234};
        mc_.DestroyMoComp(&d);
        return d.ddRVal;
    }
    HRESULT query(DWORD flags, PDD_SURFACE_LOCAL surface = nullptr) {
        DD_QUERYMOCOMPSTATUSDATA d{&mocomp_, surface, flags, 0x1234};
        mc_.QueryMoCompStatus(&d);
        return d.ddRVal;
    }
    ULONG reg(ULONG offset) { return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(pdev()->pjMmio + offset)); }
    void set_reg(ULONG offset, ULONG value) { WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(pdev()->pjMmio + offset), value); }

    DD_MOTIONCOMPCALLBACKS mc_{};
    DD_DIRECTDRAW_GLOBAL global_{};
    DD_DIRECTDRAW_LOCAL local_{};
    DD_MOTIONCOMP_LOCAL mocomp_{};
};

}  // namespace lomvex::testing
