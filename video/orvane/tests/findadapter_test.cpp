// Discovery and start-up, seen through the video port.
#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

using plat::videoport::discoveries;

// The chip name is compared only for accepted devices; refused ones leave it empty.
struct DeviceCase {
    uint16_t device_id;
    VP_STATUS status;
    const char* chip;
};

class Recognition : public Orvane, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(Recognition, AcceptsTheFamilyAndRefusesOthers) {
    sim::orvane::Config c;
    c.device_id = GetParam().device_id;
    adapter(c);
    // The return value is ignored because refusal is a valid outcome here; the verdict is read
    // from the recorded discovery.
    load();
    ASSERT_EQ(discoveries().size(), 1u);
    EXPECT_EQ(discoveries()[0].status, GetParam().status);
    if (GetParam().status != NO_ERROR) return;
    auto chip = plat::nt::registry_get(key, "HardwareInformation.ChipType");
    ASSERT_TRUE(chip);
    // The registry holds UTF-16 with a terminator, so the length is halved and one taken off:
    // "M41" is stored in 8 bytes, and 8 / 2 - 1 = 3.
    std::u16string w(reinterpret_cast<const char16_t*>(chip->data.data()), chip->data.size() / 2 - 1);
    EXPECT_EQ(plat::nt::narrow(w), GetParam().chip);
}

// The refused ids 0x7C02 and 0x7C06 sit inside and just above the accepted ones, so a simple range
// check would not pass.
INSTANTIATE_TEST_SUITE_P(Devices, Recognition,
                         ::testing::Values(DeviceCase{0x7C01, NO_ERROR, "K31/K36"}, DeviceCase{0x7C04, NO_ERROR, "M41"},
                                           DeviceCase{0x7C03, NO_ERROR, "M33"}, DeviceCase{0x7C05, NO_ERROR, "M57"},
                                           DeviceCase{0x7C02, ERROR_DEV_NOT_EXIST, ""},
                                           DeviceCase{0x7C06, ERROR_DEV_NOT_EXIST, ""}));

// The PCI id alone does not settle the chip: 0x7C04 is an M41 unless the host bridge is the M57's.
// The driver must then use 0x7C05 everywhere, in its reply to the display driver as well as in
// jChipKind.
TEST_F(Orvane, AnM41OnTheM57HostBridgeIsAnM57) {
    sim::orvane::Config c;
    c.device_id = 0x7C04;
    c.m57_host_bridge = true;
    c.revision = 0x31;
    adapter(c);
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    auto r = request(IOCTL_VIDEO_QUERY_DEVICE_INFO, {}, 6);
    ASSERT_EQ(r.status, NO_ERROR);
    auto info = as<VIDEO_DEVICE_INFO>(r.output);
    EXPECT_EQ(info.usDeviceId, 0x7C05);
    EXPECT_EQ(info.usIoBase, 0xB030);
    EXPECT_EQ(info.jRevision, 0x31);
    EXPECT_EQ(hwde()->jChipKind, CHIP_M57);
}

TEST_F(Orvane, StartUpReadsMemoryClocksAndRomStrings) {
    adapter();
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    PHW_DEVICE_EXTENSION e = hwde();
    EXPECT_EQ(e->ulBusWidth, 64u);
    EXPECT_EQ(e->ulMemorySize, 32u << 20);
    EXPECT_EQ(e->ulMemoryClock, 143u);
    // Memory clock times bus width in bytes: 143 * (64 / 8) = 1144.
    EXPECT_EQ(e->usTotalBandwidth, 143 * 8);
    EXPECT_EQ(std::memcmp(e->achBiosVersion, "2.10", 4), 0);
    EXPECT_STREQ(e->achBiosString1, "Tov Graphics");
    EXPECT_EQ(e->jBridgeKind, 1);
    auto size = plat::nt::registry_get(key, "HardwareInformation.MemorySize");
    ASSERT_TRUE(size);
    // 32 MB is 0x02000000, stored with the low byte first.
    EXPECT_EQ(size->data, (std::vector<uint8_t>{0, 0, 0, 2}));
    EXPECT_NE(e->pjFrameBuffer, nullptr);
    EXPECT_NE(e->pGlobal, nullptr);
}

// A size code the driver does not list is not fatal: start-up succeeds and ulMemorySize stays 0,
// so code that divides by the size or subtracts from it must expect that.
TEST_F(Orvane, UnlistedMemorySizeCodeLeavesTheSizeZero) {
    adapter().seq(0x14) = 0x40 | 5;
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    EXPECT_EQ(hwde()->ulMemorySize, 0u);
}

TEST_F(Orvane, AnAdapterTheBiosDidNotStartGetsDecodingAndIsRefusedWithoutItsRomImage) {
    sim::orvane::Config c;
    c.started_by_bios = false;
    adapter(c);
    load();
    ASSERT_EQ(discoveries().size(), 1u);
    EXPECT_EQ(discoveries()[0].status, ERROR_DEV_NOT_EXIST);
    // Bits 0 and 1 of the PCI command register turn on I/O and memory decoding. They must be set
    // before the driver can reach the chip, and they stay set even though discovery is refused
    // afterwards.
    EXPECT_EQ(model->pci().peek(0x04, 2) & 3, 3u);
    auto name = plat::nt::registry_get(key, "RomImageName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->data.size(), 64u);
}

// The value works in reverse: "0" asks for the buffer, while "1" or no value means none. A
// sequence number of 0 rules the buffer out even when it is asked for.
struct AgpCase {
    const char* command;  // nullptr: value absent
    uint8_t sequence;
    bool buffer;
};

class AgpCommandBuffer : public Orvane, public ::testing::WithParamInterface<AgpCase> {};

TEST_P(AgpCommandBuffer, IsAllocatedOnlyWhenAskedFor) {
    sim::orvane::Config c;
    c.vga_sequence = GetParam().sequence;
    adapter(c);
    if (GetParam().command) set_string("Tov.3D.3DCommand", GetParam().command);
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    PVIDEO_GLOBAL_VARIABLE g = hwde()->pGlobal;
    EXPECT_EQ(g->ulAgpCommandVirtual != 0, GetParam().buffer);
    EXPECT_EQ(g->ulAgpCommandPhysical != 0, GetParam().buffer);
    // 256 pages of 4 KB make a 1 MB buffer.
    EXPECT_EQ(plat::videoport::agp_committed_pages(), GetParam().buffer ? 256u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, AgpCommandBuffer,
                         ::testing::Values(AgpCase{nullptr, 1, false}, AgpCase{"1", 1, false}, AgpCase{"0", 1, true},
                                           AgpCase{"0", 0, false}));

TEST_F(Orvane, AFailedAgpCommandBufferIsTracedAndStartUpGoesOn) {
    adapter();
    set_string("Tov.3D.3DCommand", "0");
    // Fails a late step of the allocation. The buffer is optional, so the driver loads anyway, and
    // the zero address is how its absence is seen.
    plat::videoport::agp_fail("CommitVirtual");
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    EXPECT_EQ(hwde()->pGlobal->ulAgpCommandVirtual, 0u);
    EXPECT_NE(plat::nt::debug_output().find("AGP buffer allocation failed !\n"), std::string::npos);
}

// Only the second of the files exists. Its address goes into slot 1, not the first free slot, and
// a missing file leaves its slot 0. Checking byte 999 of 1000 shows that the file was read to its
// end.
TEST_F(Orvane, IntegratedChipsLoadThePatternFilesThatExist) {
    sim::orvane::Config c;
    c.device_id = 0x7C03;
    adapter(c);
    plat::videoport::add_file("\\SystemRoot\\System32\\pat2.dat", std::vector<uint8_t>(1000, 0x5A));
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    auto r = request(IOCTL_VIDEO_3D_BENCH_PAT, {}, 16);
    ASSERT_EQ(r.status, NO_ERROR);
    auto p = as<VIDEO_BENCH_PATTERNS>(r.output);
    EXPECT_EQ(p.aulPattern[0], 0u);
    ASSERT_NE(p.aulPattern[1], 0u);
    EXPECT_EQ(reinterpret_cast<PUCHAR>(p.aulPattern[1])[999], 0x5A);
    EXPECT_EQ(p.aulPattern[2], 0u);
}

TEST_F(Orvane, TheDiscreteChipHasNoPatterns) {
    adapter();
    // The file is present, so the empty slots come from the chip kind and not from a missing file.
    plat::videoport::add_file("\\SystemRoot\\System32\\pat1.dat", std::vector<uint8_t>(10, 1));
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    auto p = as<VIDEO_BENCH_PATTERNS>(request(IOCTL_VIDEO_3D_BENCH_PAT, {}, 16).output);
    for (ULONG a : p.aulPattern) EXPECT_EQ(a, 0u);
}

TEST_F(Orvane, RegistryValuesLongerThanTheirDestinationAreCut) {
    adapter();
    // Eight bytes for a four-byte field: the first four give 1, and the 9s must be dropped instead
    // of spilling into the fields that follow.
    plat::nt::registry_set(key, "Tov.2D.Behavior", REG_BINARY, {1, 0, 0, 0, 9, 9, 9, 9});
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    EXPECT_EQ(hwde()->ulBehavior, 1u);
    EXPECT_EQ(hwde()->ulRegValueLength, hwde()->ulRegValueLength2);
}

}  // namespace
}  // namespace orvtest
