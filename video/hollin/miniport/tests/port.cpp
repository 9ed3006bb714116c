#include "port.h"

#include "hollin/hal/tables.h"

namespace zantest {
namespace {

VP_STATUS NTAPI find(PVOID e, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO config, PUCHAR again) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(e);
    *again = FALSE;
    ULONG id = 0;
    VideoPortGetBusData(e, PCIConfiguration, 0, &id, 0, 4);
    x->pBoard = &x->Board;
    // The layer's status and services, as the board query attaches them.
    x->Board.pCoreTbl = &HALCoreTbl;
    x->Board.pOSServices = &HALOSServicesTbl;
    x->ulPciVendorId = id & 0xFFFF;
    x->ulPciDeviceId = id >> 16;
    x->ulPciBus = config->SystemIoBusNumber;
    VideoPortGetBusData(e, PCIConfiguration, 0, &x->Board.ulChipRev, 8, 1);
    ULONG bar1 = 0;
    VideoPortGetBusData(e, PCIConfiguration, 0, &bar1, 0x14, 4);
    PHYSICAL_ADDRESS regs;
    regs.QuadPart = bar1 & 0xFFFFC000;
    x->pRegisterWindow = static_cast<PUCHAR>(VideoPortGetDeviceBase(e, regs, 0x4000, FALSE));
    if (!ZanAdapterList.pFirstAdapter) {
        ZanAdapterList.pFirstAdapter = x;
    }
    return NO_ERROR;
}
BOOLEAN NTAPI initialize(PVOID) { return TRUE; }
BOOLEAN NTAPI start_io(PVOID, PVIDEO_REQUEST_PACKET rp) {
    rp->StatusBlock->Status = ERROR_INVALID_FUNCTION;
    return TRUE;
}

ULONG NTAPI entry(PVOID context1, PVOID context2) {
    VIDEO_HW_INITIALIZATION_DATA init{};
    init.HwInitDataSize = sizeof(init);
    init.AdapterInterfaceType = PCIBus;
    init.HwFindAdapter = find;
    init.HwInitialize = initialize;
    init.HwStartIO = start_io;
    init.HwDeviceExtensionSize = sizeof(ZAN_DEVICE_EXTENSION);
    return VideoPortInitialize(context1, context2, &init, nullptr);
}

}  // namespace

void PortTest::start(const std::vector<sim::hollin::BoardConfig>& boards) {
    ZanInitAdapterList();
    for (const auto& c : boards) boards_.push_back(std::make_unique<sim::hollin::Board>(c));
    ASSERT_EQ(plat::videoport::load(entry, kService), 0u);
    ASSERT_EQ(plat::videoport::device_count(), boards.size());
}

std::vector<uint8_t> PortTest::get(const std::string& name, unsigned n) const {
    auto v = plat::nt::registry_get(key(n), name);
    return v ? v->data : std::vector<uint8_t>{};
}

bool PortTest::has(const std::string& name, unsigned n) const { return plat::nt::registry_get(key(n), name).has_value(); }

}  // namespace zantest
