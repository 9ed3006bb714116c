/*
 * Connects a simulated board to the HAL under test through a host table whose callbacks end in
 * kernel calls on that board. The callbacks find the board through one file-level pointer rather
 * than their context argument, so SetUp and then make_board must run before the board-dependent
 * ones are called. SetUp copies the patchable tables and TearDown puts them back, which lets a
 * test overwrite their entries. make_board fills the host and board records from a single
 * configuration and ends by mapping both apertures.
 */
#include "fixture.h"

#include <cstring>

#include "nt/hal.h"
#include "nt/mm.h"
#include "nt/time.h"
#include "plat/nt.h"
#include "sim/hollin/chips.h"

namespace hollin_test {

namespace {

HalTest* current = nullptr;

sim::hollin::Board& b() { return *current->board; }

ULONG get_pci(PVOID, ULONG offset, PVOID buffer, ULONG length) {
    const auto& c = b().config();
    return HalGetBusDataByOffset(PCIConfiguration, c.bus, c.slot, buffer, offset, length);
}
ULONG set_pci(PVOID, ULONG offset, PVOID buffer, ULONG length) {
    const auto& c = b().config();
    return HalSetBusDataByOffset(PCIConfiguration, c.bus, c.slot, buffer, offset, length);
}
// The result is the index that map_range takes. Just the two exact base addresses match; an
// address inside an aperture gives -1.
LONG find_range(PVOID, ULONG address) {
    if (address == b().config().reg_base) return 0;
    if (address == b().config().fb_base) return 1;
    return -1;
}
PUCHAR map_physical(PVOID, ULONG address, ULONG length) {
    PHYSICAL_ADDRESS p;
    p.QuadPart = address;
    return static_cast<PUCHAR>(MmMapIoSpace(p, length, MmNonCached));
}
// Any index other than 0 maps the frame buffer, so find_range's -1 has to be caught before this
// call.
PUCHAR map_range(PVOID ctx, ULONG index, ULONG length) {
    return map_physical(ctx, index == 0 ? b().config().reg_base : b().config().fb_base, length);
}
void unmap(PVOID, PUCHAR base) { MmUnmapIoSpace(base, 0); }
void free_range(PVOID ctx, ULONG, PUCHAR base) { unmap(ctx, base); }
void stall_us(PVOID, ULONG us) { KeStallExecutionProcessor(us); }

std::string narrow_name(PCWSTR name) {
    std::string s;
    for (; *name; ++name) s += static_cast<char>(*name);
    return s;
}
// Copies the shorter of the two lengths and still returns TRUE, so a short value leaves the end of
// the buffer as the caller had it.
BOOLEAN read_value(const std::string& name, PVOID buffer, ULONG length) {
    auto v = plat::nt::registry_get(kDeviceKey, name);
    if (!v) return FALSE;
    memcpy(buffer, v->data.data(), std::min<size_t>(length, v->data.size()));
    return TRUE;
}
// The board's own "D00." value wins; "Default." is read when the first lookup fails.
BOOLEAN read_device(PVOID, PCWSTR name, PVOID buffer, ULONG length) {
    std::string n = narrow_name(name);
    return read_value("D00." + n, buffer, length) || read_value("Default." + n, buffer, length);
}
BOOLEAN read_binary(PVOID, PCWSTR name, PVOID buffer, ULONG length) { return read_value(narrow_name(name), buffer, length); }
BOOLEAN write_binary(PVOID, PCWSTR name, const VOID* buffer, ULONG length) {
    auto p = static_cast<const uint8_t*>(buffer);
    plat::nt::registry_set(kDeviceKey, narrow_name(name), 3 /* binary */, std::vector<uint8_t>(p, p + length));
    return TRUE;
}

}  // namespace

std::vector<uint8_t> edid13(void (*tweak)(std::vector<uint8_t>&)) {
    // 800x600@60, 640x480@60 and 1024x768@60; a detailed 1280x1024, 108 MHz, blanking 408 x 42.
    std::vector<uint8_t> e = sim::i2c::edid1(0x0821, {{10800, 1280, 408, 1024, 42}});
    e[8] = 0x12; e[9] = 0x34; e[10] = 0x56; e[11] = 0x78;
    e[0x15] = 40; e[0x16] = 30;
    e[0x18] = 0x0B;                  // GTF, preferred timing in the first descriptor
    // Standard timing code: (0x61 + 31) * 8 = 1024 pixels; the top bits 01 of 0x4F mean 4:3, hence
    // 768 lines, and its low six bits give 15 + 60 = 75 Hz.
    e[0x26] = 0x61; e[0x27] = 0x4F;  // 1024x768@75
    // The detailed timing's sync, size and flags.
    const uint8_t d[10] = {0x30, 0x70, 0x13, 0x00, 0, 0, 0, 0, 0, 0x1E};
    memcpy(&e[0x36 + 8], d, 10);
    // Second descriptor: range limits 50-85 Hz, 30-96 kHz, 230 MHz.
    const uint8_t r[18] = {0, 0, 0, 0xFD, 0, 50, 85, 30, 96, 23, 0, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    memcpy(&e[0x48], r, 18);
    if (tweak) tweak(e);
    fix_checksum(e);
    return e;
}

// HALDacOutTbl is not among the saved tables, so a test that patches it must restore it itself.
void HalTest::SetUp() {
    current = this;
    saved_os = HALOSServicesTbl;
    saved_vga = HALVgaDacTbl;
    saved_i2c = HALI2CTbl;
    saved_mon = HALMonitorTbl;
    saved_fen = HALFenTbl;
    saved_krl = HALKrlTbl;
    memcpy(saved_layers, HALChipLayers, sizeof saved_layers);
}

void HalTest::TearDown() {
    HALOSServicesTbl = saved_os;
    HALVgaDacTbl = saved_vga;
    HALI2CTbl = saved_i2c;
    HALMonitorTbl = saved_mon;
    HALFenTbl = saved_fen;
    HALKrlTbl = saved_krl;
    memcpy(HALChipLayers, saved_layers, sizeof saved_layers);
    HALTraceMask = 0;
    current = nullptr;
}

void HalTest::make_board(sim::hollin::BoardConfig config) {
    board = std::make_unique<sim::hollin::Board>(config);
    host = HALOSHOST{};
    host.pfnGetPciData = get_pci;
    host.pfnSetPciData = set_pci;
    host.pfnFindAccessRange = find_range;
    host.pfnMapAccessRange = map_range;
    host.pfnFreeAccessRange = free_range;
    host.pfnMapPhysical = map_physical;
    host.pfnUnmapPhysical = unmap;
    host.pfnStallExecution = stall_us;
    host.pfnReadDeviceBinary = read_device;
    host.pfnReadBinary = read_binary;
    host.pfnWriteBinary = write_binary;
    host.ulBusNumber = config.bus;
    host.ulSlotNumber = config.slot;

    hb = HALBOARD{};
    hb.pOSHost = &host;
    hb.pCoreTbl = &HALCoreTbl;
    hb.pOSServices = &HALOSServicesTbl;
    hb.pVgaDacTbl = &HALVgaDacTbl;
    hb.pCrtcTbl = &HALCrtcTbl;
    hb.pCrtc2Tbl = &HALCrtc2Tbl;
    hb.pI2CTbl = &HALI2CTbl;
    hb.pDacOutTbl = &HALDacOutTbl;
    hb.pAddOnTbl = &HALAddOnTbl;
    hb.pMonitorTbl = &HALMonitorTbl;
    hb.ulHALStructRev = HAL_STRUCT_REV;
    // The device goes in the high half, as in the first PCI configuration longword: device 0x7B55
    // gives 0x7B557D14.
    hb.ulChipID = 0x7D14u | static_cast<ULONG>(config.device_id) << 16;
    hb.ulChipRev = config.revision;
    hb.ulRegApertureAddr = config.reg_base;
    hb.ulFbApertureAddr = config.fb_base;
    hb.ulRefClock = 27000;
    hb.ulMaxPixClock = hb.ulMaxPixClock2 = 230000;
    // These entries are copied, unlike the tables above, which are linked by pointer: patching
    // HALVgaDacTbl after make_board does not change them.
    hb.ChipJmpTbl.I2CSetClock = HALVgaDacTbl.GpioSetClock;
    hb.ChipJmpTbl.I2CReadClock = HALVgaDacTbl.GpioReadClock;
    hb.ChipJmpTbl.I2CSetData = HALVgaDacTbl.GpioSetData;
    hb.ChipJmpTbl.I2CReadData = HALVgaDacTbl.GpioReadData;
    hb.ChipJmpTbl.I2CGetMaxClockRate = HALVgaDacTbl.GpioGetMaxClockRate;
    // A failed ASSERT leaves make_board but not the test that called it, which runs on with an
    // unmapped board.
    ASSERT_EQ(HALOSServicesTbl.OSMapRegisterAperture(&hb, config.reg_base, 0x4000), 0u);
    ASSERT_EQ(HALOSServicesTbl.OSMapFrameBufferAperture(&hb, config.fb_base, config.fb_window), 0u);
}

std::string HalTest::debug() { return plat::nt::debug_output(); }

void expect_layer_of_chip(HAL_LAYER layer, const char* chip) {
    for (const auto& c : sim::hollin::chips()) {
        for (uint8_t rev : {c.first_revision, c.last_revision}) {
            // Comparing two truth values catches both a revision of the chip that misses the layer
            // and another chip that lands in it.
            EXPECT_EQ(HALSelectChipLayer(c.device_id, rev) == layer, std::strcmp(c.chip, chip) == 0)
                << c.chip << " rev " << int(rev);
        }
    }
}

}  // namespace hollin_test
