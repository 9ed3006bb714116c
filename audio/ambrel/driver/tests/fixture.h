// A machine with the controller hub's audio function, the port class, and ambrel loaded on it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ambrel/driver/ambrel.h"
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/sprcodec.h"
#include "plat/nt.h"
#include "plat/portcls.h"
#include "plat/testing/machine.h"
#include "sim/ambrel.h"
#include "sim/bus.h"

namespace ambrel_test {

// Sets up a simulated audio controller and loads the driver against it, so tests can drive the
// real entry points without hardware. SetUp resets the driver's globals and creates the hub,
// AddDevice loads the driver and yields the fdo, and the resource and registry helpers work from
// those two. The derived fixture goes one layer lower: it adds the device but does not start it,
// then creates a controller object itself and initialises it against the same hub.
inline const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ambrel";

class Machine : public plat::testing::Machine {
protected:
    void SetUp() override {
        ulDebugLvl = DBG_WARNING | DBG_ERR;
        bWin98GDetected = FALSE;
        MiniportCreators = {};
        // options() is virtual and is called here rather than in a constructor, so an override in
        // a derived fixture takes effect.
        hub = std::make_unique<sim::ambrel::Controller>(options());
    }
    void TearDown() override {
        // The driver goes first, while the hub it was loaded against still exists.
        if (driver) plat::portcls::unload_driver(driver);
        hub.reset();
        MiniportCreators = {};
        ulDebugLvl = DBG_WARNING | DBG_ERR;
    }
    virtual sim::ambrel::Controller::Options options() { return {}; }
    // A fresh audio function with other start conditions.
    void NewHub(sim::ambrel::Controller::Options o) {
        // The old hub must be gone before the bus is reset and the new one built. Assignment alone
        // would construct the new hub while the old one was still alive.
        hub.reset();
        sim::bus().reset();
        hub = std::make_unique<sim::ambrel::Controller>(o);
    }

    // Loads the driver and adds its device, as the port class would.
    void AddDevice() {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        driver = plat::portcls::load_driver(DriverEntry, kServiceKey, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        ASSERT_EQ(plat::portcls::add_device(driver, &fdo), STATUS_SUCCESS);
        ASSERT_NE(fdo, nullptr);
    }

    plat::portcls::Resources Resources() const {
        plat::portcls::Resources r;
        // The ranges come from the hub's own options, so they stay right after NewHub picks other
        // bases.
        r.port(hub->options().codec_base, 0x100).port(hub->options().bus_master_base, 0x40).interrupt(hub->options().irq);
        return r;
    }

    std::string DriverKey() const { return plat::portcls::driver_key_path(fdo); }
    void SetSetting(const std::string& subkey, const std::string& name, std::vector<uint8_t> data, ULONG type) {
        // The key path is derived from fdo, so settings can be written only after AddDevice.
        plat::nt::registry_set(DriverKey() + "\\" + subkey, name, type, std::move(data));
    }
    void SetDword(const std::string& subkey, const std::string& name, ULONG value) {
        plat::nt::registry_set_dword(DriverKey() + "\\" + subkey, name, value);
    }

    std::string Output() const { return plat::nt::debug_output(); }
    bool Printed(const std::string& text) const { return Output().find(text) != std::string::npos; }

    std::unique_ptr<sim::ambrel::Controller> hub;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
};

// A controller created and initialised directly, for the controller's and the codecs' own tests.
class ControllerMachine : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        AddDevice();
    }
    void TearDown() override {
        // This reference is dropped before the base class unloads the driver and destroys the hub.
        if (controller) controller->Release();
        controller = nullptr;
        Machine::TearDown();
    }
    NTSTATUS InitController(const plat::portcls::Resources& resources) {
        PUNKNOWN unknown = nullptr;
        EXPECT_EQ(CreateController(&unknown), STATUS_SUCCESS);
        // The query takes its own reference, so releasing unknown leaves controller as the owner.
        // It stays set even when Init fails; a test that calls this twice must release the first
        // one itself.
        unknown->QueryInterface(IID_IController, reinterpret_cast<PVOID*>(&controller));
        unknown->Release();
        PRESOURCELIST list = plat::portcls::new_resource_list(resources);
        NTSTATUS status = controller->Init(list, fdo);
        list->Release();
        return status;
    }
    NTSTATUS InitController() { return InitController(Resources()); }
    PCODEC Codec() {
        PCODEC codec = nullptr;
        controller->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&codec));
        if (codec) codec->Release();  // the controller keeps it alive
        return codec;
    }
    // The aggregate's codec objects (entry 0 for SDI0), which it keeps alive.
    PCODEC* CodecList(LONG* pCount) {
        ISuperCodec* super = nullptr;
        // Needs a successful InitController, since Codec() is dereferenced unchecked.
        Codec()->QueryInterface(IID_ISuperCodec, reinterpret_cast<PVOID*>(&super));
        PCODEC* list = nullptr;
        super->GetCodecList(&list, pCount);
        super->Release();
        return list;
    }
    CIce* Ice() {
        CIce* ice = nullptr;
        controller->QueryInterface(IID_IIce, reinterpret_cast<PVOID*>(&ice));
        // Unlike Codec(), this keeps the reference from the query, so it passes to the caller.
        return ice;
    }

    PCONTROLLER controller = nullptr;
};

}  // namespace ambrel_test
