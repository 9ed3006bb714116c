/*
 * Connects the port's plain C callbacks to the Miniport record that a test fills with its own
 * functions. TestDriverEntry registers the callbacks; each one casts the device extension and
 * passes the call on to the record, which is looked up anew every time, so a test can change
 * behaviour after loading. The query callback is the exception: it is registered only if present
 * at load. Tests add a simulated display first, then load.
 */
#include "fixture.h"

namespace vptest {

Miniport& miniport() {
    static Miniport m;
    return m;
}

namespace {

VP_STATUS NTAPI find(PVOID e, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO config, PUCHAR again) {
    auto* x = static_cast<Extension*>(e);
    // The marks are written before the test's own function runs, so that function sees magic and
    // config already set.
    x->magic = 0x600D;
    x->config = config;
    *again = FALSE;
    return miniport().find(x, config);
}
BOOLEAN NTAPI initialize(PVOID e) {
    static_cast<Extension*>(e)->found = 1;
    return miniport().initialize;
}
BOOLEAN NTAPI start_io(PVOID e, PVIDEO_REQUEST_PACKET rp) { return miniport().start_io(static_cast<Extension*>(e), rp); }
BOOLEAN NTAPI isr(PVOID e) {
    ++static_cast<Extension*>(e)->interrupts;
    if (miniport().on_interrupt) miniport().on_interrupt(static_cast<Extension*>(e));
    return TRUE;
}
VP_STATUS NTAPI query_interface(PVOID e, PVOID query) {
    return miniport().query(static_cast<Extension*>(e), static_cast<PQUERY_INTERFACE>(query));
}
VP_STATUS NTAPI set_power(PVOID, ULONG id, PVIDEO_POWER_MANAGEMENT pm) {
    miniport().power_calls.push_back({id, pm->PowerState});
    return NO_ERROR;
}
VP_STATUS NTAPI child(PVOID e, PVIDEO_CHILD_ENUM_INFO info, PVIDEO_CHILD_TYPE type, PUCHAR d, PULONG uid, PULONG) {
    // An empty child function ends the enumeration at the first index, so such a device has no
    // children.
    if (!miniport().child) return ERROR_NO_MORE_DEVICES;
    return miniport().child(static_cast<Extension*>(e), info, type, d, uid);
}

}  // namespace

ULONG NTAPI TestDriverEntry(PVOID context1, PVOID context2) {
    VIDEO_HW_INITIALIZATION_DATA init{};
    init.HwInitDataSize = sizeof(init);
    init.AdapterInterfaceType = PCIBus;
    init.HwFindAdapter = find;
    init.HwInitialize = initialize;
    init.HwStartIO = start_io;
    init.HwInterrupt = isr;
    init.HwSetPowerState = set_power;
    init.HwGetVideoChildDescriptor = child;
    init.HwDeviceExtensionSize = sizeof(Extension);
    if (miniport().query) init.HwQueryInterface = query_interface;
    return VideoPortInitialize(context1, context2, &init, nullptr);
}

sim::PciFunction& add_display(uint8_t device, uint16_t device_id) {
    sim::Bus& bus = sim::bus();
    // Addresses depend on the slot so that displays do not overlap: device 2 gets 0xE2000000,
    // 0xD0020000 and port 0xB200.
    uint32_t fb = 0xE0000000 + device * 0x01000000u, regs = 0xD0000000 + device * 0x10000u;
    bus.add_window("fb", fb, 0x100000);
    bus.add_window("regs", regs, 0x10000);
    bus.add_io("io", static_cast<uint16_t>(0xB000 + device * 0x100), 0x80);
    return bus.add_pci(0, device)
        .ids(0x7D15, device_id, 1, 0x030000)
        .bar(0, fb, 0x100000, false, true)
        .bar(1, regs, 0x10000)
        .bar(2, 0xB000 + device * 0x100, 0x80, true)
        .interrupt(11);
}

void PortTest::SetUp() { miniport() = Miniport{}; }

}  // namespace vptest
