/*
 * Builds the simulated machine the tests run on: an adapter whose BIOS answers the video port's
 * INT 10h calls, registry rate lists, and the miniport loaded over them and attached under
 * kDriver. On top of it, DeviceFixture gives each test an unused display device, and at teardown
 * drops it and reports the faults the simulated engine recorded.
 */
#include "fixture.h"

#include "nt/registry.h"
#include "plat/gdi_videoport.h"

extern "C" ULONG NTAPI DriverEntry(PVOID context1, PVOID context2);

namespace lomvex::testing {

LomvexFixture::LomvexFixture(sim::orvane::Config config, const std::function<void(sim::orvane::Adapter&)>& prepare) {
    adapter_ = std::make_unique<sim::orvane::Adapter>(config);
    if (prepare) prepare(*adapter_);
    // Only Eax and Ebx are copied back, so a change the adapter makes to another register never
    // reaches the caller. The callback captures this and is usable only while the fixture lives.
    plat::videoport::set_int10([this](VIDEO_X86_BIOS_ARGUMENTS& a) {
        sim::orvane::BiosRegs r{a.Eax, a.Ebx, a.Ecx, a.Edx, a.Esi, a.Edi, a.Ebp};
        VP_STATUS s = static_cast<VP_STATUS>(adapter_->int10(r));
        a.Eax = r.eax;
        a.Ebx = r.ebx;
        return s;
    });
    std::string key = plat::videoport::device_key("orvane", 0);
    for (const char* list : {"2D_BI01", "2D_BI03", "2D_BI05"}) plat::nt::registry_set_string(key, list, "60.75");
    for (const char* list : {"2D_BI11", "2D_BI13", "2D_BI15"}) plat::nt::registry_set_string(key, list, "60.75");
    // The first 1024 x 768 rate is the interlaced one.
    for (const char* list : {"2D_BI21", "2D_BI23", "2D_BI25"}) plat::nt::registry_set_string(key, list, "43.60.75");
    // A fatal ASSERT returns from its function and cannot be used in a constructor, so a failed
    // load is recorded and construction goes on.
    EXPECT_EQ(plat::videoport::load(DriverEntry, "orvane"), static_cast<ULONG>(STATUS_SUCCESS));
    plat::gdi::attach_video_port_device(kDriver, 0);
}

LomvexFixture::~LomvexFixture() { plat::gdi::clear_miniport(kDriver); }

std::string LomvexFixture::printed() const { return plat::nt::debug_output(); }

void DeviceFixture::SetUp() {
    ASSERT_TRUE(driver_.enable(DrvEnableDriver));
    device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    // Counted before any mode is enabled, so this is the baseline expect_clean() compares with.
    mappings_before_ = plat::videoport::mappings().size();
}

void DeviceFixture::TearDown() {
    // The DirectDraw runtime was built on *device_, so it has to go before the device does.
    end();
    device_.reset();
    // The streamed operand is evaluated only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(engine().faults().empty()) << engine().faults().front();
}

void DeviceFixture::expect_clean() {
    end();
    // The assignment destroys the old device, so the counts below see its teardown; the new one is
    // never enabled and holds the place for TearDown().
    device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u) << plat::nt::pool_leak_report();
    EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
    EXPECT_EQ(plat::gdi::live_palettes(), 0u);
    EXPECT_EQ(plat::videoport::mappings().size(), mappings_before_);
}

std::vector<ULONG> DeviceFixture::codes() const {
    std::vector<ULONG> v;
    for (const auto& c : plat::gdi::ioctl_calls(kDriver)) v.push_back(c.code);
    return v;
}

}  // namespace lomvex::testing
