// The port's services as a miniport calls them from find-adapter and requests.
#include <algorithm>
#include <cstring>

#include "fixture.h"
#include "nt/registry.h"

namespace vptest {
namespace {

class Services : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        add_display(2);
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    }
    // Built together with the fixture, before SetUp loads the driver.
    const std::string key = plat::videoport::device_key("vptest", 0);
};

TEST_F(Services, AccessRangesFollowTheBarsInOrder) {
    VIDEO_ACCESS_RANGE r[4] = {};
    ULONG slot = 0;
    ASSERT_EQ(VideoPortGetAccessRanges(ext(), 0, nullptr, 4, r, nullptr, nullptr, &slot), NO_ERROR);
    // The slot comes back as 2, the device number SetUp passed to add_display.
    EXPECT_EQ(slot, 2u);
    // The addresses follow from slot 2: 0xE0000000 + 2 * 0x01000000 for the frame buffer,
    // 0xD0000000 + 2 * 0x10000 for the registers and 0xB000 + 2 * 0x100 for the ports.
    EXPECT_EQ(r[0].RangeStart.QuadPart, 0xE2000000);
    EXPECT_EQ(r[0].RangeLength, 0x100000u);
    EXPECT_EQ(r[0].RangeInIoSpace, 0);
    EXPECT_EQ(r[1].RangeStart.QuadPart, 0xD0020000);
    EXPECT_EQ(r[1].RangeLength, 0x10000u);
    EXPECT_EQ(r[2].RangeStart.QuadPart, 0xB200);
    EXPECT_EQ(r[2].RangeLength, 0x80u);
    EXPECT_EQ(r[2].RangeInIoSpace, 1);
    EXPECT_EQ(r[3].RangeLength, 0u);  // nothing more
    // A short array gets only what fits.
    VIDEO_ACCESS_RANGE one[1] = {};
    // Three ranges exist but one fits. The call still succeeds and fills the first range, without
    // an error for the two left out.
    EXPECT_EQ(VideoPortGetAccessRanges(ext(), 0, nullptr, 1, one, nullptr, nullptr, nullptr), NO_ERROR);
    EXPECT_EQ(one[0].RangeStart.QuadPart, 0xE2000000);
}

TEST_F(Services, BusDataIsTheDevicesOwnConfigurationSpace) {
    ULONG id = 0;
    // The slot number 99 matches no device here, and the call still reads this device's own space.
    EXPECT_EQ(VideoPortGetBusData(ext(), PCIConfiguration, 99, &id, 0, 4), 4u);
    // The vendor ID 0x7D15 sits in the low half of the first dword and the device ID 0x1234 in the
    // high half.
    EXPECT_EQ(id, 0x12347D15u);
    UCHAR b = 0x5A;
    EXPECT_EQ(VideoPortSetBusData(ext(), PCIConfiguration, 0, &b, 0x40, 1), 1u);
    EXPECT_EQ(sim::bus().pci(0, 2, 0)->peek(0x40, 1), 0x5Au);
}

TEST_F(Services, DeviceExistenceLooksAtEveryBusWithTheChosenIds) {
    // The function sits on bus 3 as function 1, away from the test's own display on bus 0, so a
    // search limited to the device's own bus would miss it.
    sim::bus().add_pci(3, 7, 1).ids(0x104C, 0xAC22, 0x05, 0x060700, 0x1111, 0x2222);
    // Vendor and device are compared in every row, the other IDs only when their flag asks for it.
    // The first row passes revision 0 against a function of revision 5 and still matches, because
    // no flag is set.
    struct Case {
        USHORT vendor, device;
        UCHAR revision;
        USHORT sub_vendor, sub_id;
        ULONG flags;
        BOOLEAN found;
    } const cases[] = {
        {0x104C, 0xAC22, 0, 0, 0, 0, TRUE},
        {0x104C, 0xAC23, 0, 0, 0, 0, FALSE},
        {0x104C, 0xAC22, 0x05, 0, 0, CDE_USE_REVISION, TRUE},
        {0x104C, 0xAC22, 0x06, 0, 0, CDE_USE_REVISION, FALSE},
        {0x104C, 0xAC22, 0, 0x1111, 0x2222, CDE_USE_SUBSYSTEM_IDS, TRUE},
        {0x104C, 0xAC22, 0, 0x1111, 0x2223, CDE_USE_SUBSYSTEM_IDS, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoPortCheckForDeviceExistence(ext(), c.vendor, c.device, c.revision, c.sub_vendor, c.sub_id, c.flags),
                  c.found)
            << std::hex << c.device << " " << c.flags;
    EXPECT_EQ(VideoPortFlushRegistry(ext()), NO_ERROR);
}

TEST_F(Services, MapMemoryGivesTheWindowOrThePortAndUnmapNeedsTheSameProcess) {
    PHYSICAL_ADDRESS fb;
    fb.QuadPart = 0xE2000000 + 0x1000;
    ULONG length = 0x2000, space = VIDEO_MEMORY_SPACE_MEMORY;
    PVOID va = (PVOID)0x44;  // the process handle going in
    ASSERT_EQ(VideoPortMapMemory(ext(), fb, &length, &space, &va), NO_ERROR);
    // The address starts 0x1000 into the window, just as the physical address does.
    EXPECT_EQ(va, sim::bus().window_named("fb")->data() + 0x1000);
    auto maps = plat::videoport::mappings();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].process, (HANDLE)0x44);
    // A null process does not match the 0x44 given when mapping, so the call is refused and the
    // mapping stays for the next call to remove.
    EXPECT_EQ(VideoPortUnmapMemory(ext(), va, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VideoPortUnmapMemory(ext(), va, (HANDLE)0x44), NO_ERROR);
    EXPECT_TRUE(plat::videoport::mappings().empty());

    PHYSICAL_ADDRESS io;
    io.QuadPart = 0xB200;
    space = VIDEO_MEMORY_SPACE_IO;
    va = nullptr;
    ASSERT_EQ(VideoPortMapMemory(ext(), io, &length, &space, &va), NO_ERROR);
    // For I/O space the port number itself comes back as the address, with no window behind it.
    EXPECT_EQ(va, (PVOID)0xB200);
}

TEST_F(Services, MapMemoryRefusesWhatNothingDecodesAndCanBeMadeToFail) {
    PHYSICAL_ADDRESS fb;
    fb.QuadPart = 0xE2000000;
    // The window is 0x100000 bytes long, so a request of 0x200000 runs past its end and must be
    // refused as a whole, with one report.
    ULONG length = 0x200000, space = 0;  // longer than the window
    PVOID va = nullptr;
    EXPECT_EQ(VideoPortMapMemory(ext(), fb, &length, &space, &va), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(plat::videoport::reports().size(), 1u);
    plat::videoport::clear_reports();
    length = 0x1000;
    // The argument 1 lets one call through and fails the one after it. The third call succeeds
    // again, so the failure strikes once.
    plat::videoport::fail_map_memory(1);
    EXPECT_EQ(VideoPortMapMemory(ext(), fb, &length, &space, &va), NO_ERROR);
    EXPECT_EQ(VideoPortMapMemory(ext(), fb, &length, &space, &va), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VideoPortMapMemory(ext(), fb, &length, &space, &va), NO_ERROR);
}

struct Seen {
    std::vector<uint8_t> data;
    int calls = 0;
};

VP_STATUS NTAPI Collect(PVOID, PVOID context, PWSTR, PVOID data, ULONG length) {
    auto* s = static_cast<Seen*>(context);
    ++s->calls;
    s->data.assign(static_cast<PUCHAR>(data), static_cast<PUCHAR>(data) + length);
    // An unusual status, so that a test can tell the callback's answer passed back from one the
    // port made up itself.
    return 0x77;
}

TEST_F(Services, RegistryReadsHandTheValueToTheCallbackAndPassItsStatusBack) {
    plat::nt::registry_set_dword(key, "Some.Value", 0x01020304);
    Seen seen;
    // The name is asked for in another case than it was stored in and must still be found. The
    // dword arrives as its raw little-endian bytes, 4, 3, 2, 1.
    EXPECT_EQ(VideoPortGetRegistryParameters(ext(), (PWSTR)u"some.value", FALSE, Collect, &seen), 0x77);
    EXPECT_EQ(seen.data, (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(VideoPortGetRegistryParameters(ext(), (PWSTR)u"Missing", FALSE, Collect, &seen), ERROR_INVALID_PARAMETER);
    // The count stays at 1 because a missing value fails without calling the callback.
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(Services, RegistryFileFormReadsTheNamedFile) {
    // The bytes spell \A.b in little-endian UTF-16 with a terminating zero, 10 bytes in all.
    UCHAR name[] = {'\\', 0, 'A', 0, '.', 0, 'b', 0, 0, 0};
    ASSERT_EQ(VideoPortSetRegistryParameters(ext(), (PWSTR)u"File", name, sizeof(name)), NO_ERROR);
    Seen seen;
    // The value exists but its file does not yet, which gives a different error from a missing
    // value.
    EXPECT_EQ(VideoPortGetRegistryParameters(ext(), (PWSTR)u"File", TRUE, Collect, &seen), ERROR_FILE_NOT_FOUND);
    // The file is added under another case than the registry names, so the lookup has to ignore
    // case.
    plat::videoport::add_file("\\a.B", {9, 8, 7});
    EXPECT_EQ(VideoPortGetRegistryParameters(ext(), (PWSTR)u"File", TRUE, Collect, &seen), 0x77);
    EXPECT_EQ(seen.data, (std::vector<uint8_t>{9, 8, 7}));
    auto stored = plat::nt::registry_get(key, "File");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, std::vector<uint8_t>(name, name + sizeof(name)));
}

TEST_F(Services, Int10RunsTheInstalledBiosAndFailsWithoutOne) {
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = 0x1402;
    a.Ebx = 0x209;
    // Without a handler the call fails, but it is still recorded. That is why the list below holds
    // two calls and the successful one has index 1.
    EXPECT_EQ(VideoPortInt10(ext(), &a), ERROR_INVALID_FUNCTION);
    plat::videoport::clear_reports();
    plat::videoport::set_int10([](VIDEO_X86_BIOS_ARGUMENTS& r) {
        r.Eax = 0x14;
        return NO_ERROR;
    });
    EXPECT_EQ(VideoPortInt10(ext(), &a), NO_ERROR);
    EXPECT_EQ(a.Eax, 0x14u);
    ASSERT_EQ(plat::videoport::int10_calls().size(), 2u);
    EXPECT_EQ(plat::videoport::int10_calls()[1].Ebx, 0x209u);
}

TEST_F(Services, StallsRunOnTheVirtualClockAndDebugOutputIsCaptured) {
    uint64_t before = plat::nt::now_100ns();
    VideoPortStallExecution(250);
    // 250 microseconds are 2,500 units of 100 ns. The difference is exact because the stall moves
    // the virtual clock and does not wait for real time.
    EXPECT_EQ(plat::nt::now_100ns() - before, 2500u);
    VideoPortDebugPrint(Trace, (PCHAR) "value %x\n", 0x2A);
    EXPECT_EQ(plat::nt::debug_output(), "value 2a\n");
}

TEST_F(Services, CommonBuffersAreZeroedPagesWithBusAddressesAndCanBeMadeToFail) {
    PHYSICAL_ADDRESS a{}, b{};
    ULONG length = 0;
    auto* first = static_cast<uint8_t*>(VideoPortGetCommonBuffer(ext(), 4096, 4096, &a, &length, TRUE));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(std::count(first, first + 4096, 0), 4096);
    EXPECT_EQ(a.QuadPart % 4096, 0);
    auto* second = VideoPortGetCommonBuffer(ext(), 100, 4096, &b, &length, TRUE);
    ASSERT_NE(second, nullptr);
    // The length handed back is the 100 bytes asked for, not a figure rounded up to the 4,096-byte
    // alignment.
    EXPECT_EQ(length, 100u);
    EXPECT_NE(a.QuadPart, b.QuadPart);
    EXPECT_EQ(plat::videoport::common_buffers(), 2u);
    VideoPortFreeCommonBuffer(ext(), 4096, first, a, TRUE);
    EXPECT_EQ(plat::videoport::common_buffers(), 1u);
    plat::videoport::fail_common_buffer();
    EXPECT_EQ(VideoPortGetCommonBuffer(ext(), 4096, 4096, &a, &length, TRUE), nullptr);
    // The earlier call left 100 in length, so the zero shows that a failed call resets it.
    EXPECT_EQ(length, 0u);
    VideoPortFreeCommonBuffer(ext(), 4096, first, a, TRUE);  // not one any more
    EXPECT_EQ(plat::videoport::reports().size(), 1u);
    plat::videoport::clear_reports();
}

TEST_F(Services, PortBuffersAreTrackedAndAReleaseOfAnythingElseIsReported) {
    PVOID a = nullptr, b = nullptr;
    ASSERT_EQ(VideoPortAllocateBuffer(ext(), 100, &a), NO_ERROR);
    // A request for zero bytes still gives a buffer of its own, which is counted and has to be
    // released like the other.
    ASSERT_EQ(VideoPortAllocateBuffer(ext(), 0, &b), NO_ERROR);
    EXPECT_NE(a, b);
    EXPECT_EQ(plat::videoport::port_buffers(), 2u);
    plat::videoport::fail_port_buffer();
    // c starts out as its own address, so a null afterwards proves that the failed call cleared
    // it.
    PVOID c = &c;
    EXPECT_EQ(VideoPortAllocateBuffer(ext(), 100, &c), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(c, nullptr);
    VideoPortReleaseBuffer(ext(), a);
    // The second release of the same buffer causes the one report expected below and must not
    // disturb the count for b.
    VideoPortReleaseBuffer(ext(), a);
    VideoPortReleaseBuffer(ext(), b);
    EXPECT_EQ(plat::videoport::port_buffers(), 0u);
    EXPECT_EQ(plat::videoport::reports().size(), 1u);
    plat::videoport::clear_reports();
}

TEST_F(Services, DmaCommonBuffersAreBusMemoryReleasedOnlyAsHandedOut) {
    VP_DEVICE_DESCRIPTION d{TRUE, TRUE, FALSE, 0x80000000};
    PVP_DMA_ADAPTER dma = VideoPortGetDmaAdapter(ext(), &d);
    ASSERT_NE(dma, nullptr);
    PHYSICAL_ADDRESS logical{};
    auto* p = static_cast<uint8_t*>(VideoPortAllocateCommonBuffer(ext(), dma, 8192, &logical, TRUE, nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MmGetPhysicalAddress(p).QuadPart, logical.QuadPart);
    // The last of the 8,192 bytes is used, so the check through the bus address also shows that
    // the whole length is reachable there.
    p[8191] = 7;  // the device sees what the processor writes
    EXPECT_EQ(static_cast<uint8_t*>(sim::bus().host_of(logical.QuadPart + 8191, 1))[0], 7);
    EXPECT_EQ(plat::videoport::dma_common_buffers(), 1u);
    // A release with the wrong length is reported and changes nothing, so the buffer is still held
    // and the correct release below can succeed.
    VideoPortReleaseCommonBuffer(ext(), dma, 4096, logical, p, TRUE);  // wrong length
    EXPECT_EQ(plat::videoport::reports().size(), 1u);
    VideoPortReleaseCommonBuffer(ext(), dma, 8192, logical, p, TRUE);
    EXPECT_EQ(plat::videoport::dma_common_buffers(), 0u);
    VideoPortPutDmaAdapter(ext(), dma);
    EXPECT_EQ(plat::videoport::dma_adapters(), 0u);
    // Still the one report from the wrong length: the correct release and the return of the
    // adapter added none.
    EXPECT_EQ(plat::videoport::reports().size(), 1u);
    plat::videoport::clear_reports();
}

TEST_F(Services, LoggedErrorsAreKeptInOrder) {
    VideoPortLogError(ext(), nullptr, 0xC1010001, 7);
    VideoPortLogError(ext(), nullptr, 5, 8);
    ASSERT_EQ(plat::videoport::logged_errors().size(), 2u);
    EXPECT_EQ(plat::videoport::logged_errors()[0].code, static_cast<VP_STATUS>(0xC1010001));
    EXPECT_EQ(plat::videoport::logged_errors()[1].unique_id, 8u);
}

TEST_F(Services, ServicesRefuseAPointerThatIsNoExtension) {
    ULONG v = 0;
    // The address of a local variable stands in for the extension. Each call fails in its own way,
    // with zero bytes read or an error status, and each files one report.
    EXPECT_EQ(VideoPortGetBusData(&v, PCIConfiguration, 0, &v, 0, 4), 0u);
    EXPECT_EQ(VideoPortSetRegistryParameters(&v, (PWSTR)u"X", &v, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(plat::videoport::reports().size(), 2u);
    plat::videoport::clear_reports();
}

}  // namespace
}  // namespace vptest
