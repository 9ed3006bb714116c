// The adapter fixture of the start-up, WMI and related tests.
#pragma once

#include "fixture.h"
#include "standin_miniports.h"

namespace ambrel_test {

// An adapter with the stand-in miniports installed, started on demand; every test ends with nothing left.
class AdapterMachine : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        g_fakes = {};
        MiniportCreators.CreateMiniportTopology = CreateFakeTopology;
        MiniportCreators.CreateMiniportWaveCyclic = CreateFakeWaveCyclic;
        hub->attach(0, sim::ambrel::generic_codec());
        AddDevice();
    }
    void TearDown() override {
        if (driver) plat::portcls::unload_driver(driver);
        driver = nullptr;
        EXPECT_EQ(g_fakes.live_miniports, 0);
        EXPECT_EQ(plat::portcls::live_ports(), 0u);
        EXPECT_FALSE(plat::portcls::wmi_registered(fdo));
        EXPECT_EQ(plat::nt::pool_leak_report(), "");
        Machine::TearDown();
    }
    NTSTATUS Start() { return plat::portcls::start_device(fdo, Resources()); }
    PADAPTER_CONTEXT Context() { return GetAdapterContext(fdo); }
};

}  // namespace ambrel_test
