// The driver's DMA channel: buffers and their physical addresses, the paging workaround over a
// simulated page directory, copies inside the buffer, and the converter's rate set-up.
#include <gmock/gmock.h>

#include <cstring>
#include <map>

#include "ambrel/driver/dma.h"
#include "fixture.h"
#include "nt/paging.h"
#include "plat/paging.h"

using namespace ambrel_test;

namespace {

// Simulated physical addresses of the directory and of its single page table. Both are multiples
// of 4096, because the low 12 bits of CR3 and of a directory entry are not part of the address.
constexpr ULONG kDirectory = 0x00800000;
constexpr ULONG kTables = 0x00900000;

// A page directory in simulated memory that maps the whole address space: with large pages every
// entry is a 4 MB page; otherwise every entry points at one page table whose entries all map pages.
class PageTables {
public:
    explicit PageTables(bool large_pages) {
        // 0x83 marks an entry as present, writable and a 4 MB page, and 0x03 as present and
        // writable. All small-page entries share one table, so bits 12 to 21 of an address alone
        // decide its table entry.
        for (ULONG i = 0; i < 1024; ++i) directory_[i] = large_pages ? (i << 22) | 0x83 : kTables | 0x03;
        for (ULONG i = 0; i < 1024; ++i) table_[i] = (i << 12) | 0x03;
        sim::bus().map_ram(kDirectory, directory_.data(), (uint32_t)(directory_.size() * 4));
        sim::bus().map_ram(kTables, table_.data(), (uint32_t)(table_.size() * 4));
        // Points CR3 at the directory. Large pages also need CR4_PSE, without which bit 7 of a
        // directory entry has no effect.
        plat::nt::paging_set(kDirectory, large_pages ? CR4_PSE : 0);
    }
    // The bus holds pointers into the vectors, so both ranges must be unmapped before the vectors
    // go away.
    ~PageTables() {
        sim::bus().unmap_ram(directory_.data());
        sim::bus().unmap_ram(table_.data());
    }
    // The top ten bits select the directory entry and the next ten the table entry. Address
    // 0x00C03000 gives directory index 3 and, from 0xC03 & 0x3FF, table index 3.
    ULONG Pde(const void* address) const { return directory_[(ULONG)(ULONG_PTR)address >> 22]; }
    ULONG Pte(const void* address) const { return table_[((ULONG)(ULONG_PTR)address >> 12) & 0x3FF]; }
    // How many entries carry the cache-disable bit.
    int Uncached() const {
        int n = 0;
        // The two arrays are combined index by index, so an index with the bit set in both counts
        // once.
        for (ULONG i = 0; i < 1024; ++i) n += ((directory_[i] | table_[i]) & 0x10) != 0;
        return n;
    }

private:
    std::vector<ULONG> directory_ = std::vector<ULONG>(1024 + 4, 0);  // a 16-byte map of the last entry fits
    std::vector<ULONG> table_ = std::vector<ULONG>(1024 + 4, 0);
};

// Runs the controller and a WaveCyclic port for the whole test and leaves the channel to each
// test, since settings, system version and page tables have to be chosen around its creation. The
// channel holds a reference to the controller, so teardown releases it before the base class
// cleans up.
class DmaTest : public ControllerMachine {
protected:
    void SetUp() override {
        ControllerMachine::SetUp();
        hub->attach(0, sim::ambrel::generic_codec());
        ASSERT_EQ(InitController(), STATUS_SUCCESS);
        PPORT port = nullptr;
        ASSERT_EQ(PcNewPort(&port, CLSID_PortWaveCyclic), STATUS_SUCCESS);
        // Leaves wave with the one reference this test owns, as port is released right after.
        port->QueryInterface(IID_IPortWaveCyclic, reinterpret_cast<PVOID*>(&wave));
        port->Release();
    }
    void TearDown() override {
        if (channel) channel->Release();
        if (wave) wave->Release();
        ControllerMachine::TearDown();
    }
    NTSTATUS NewChannel(ULONG maximum = 3 * 4096) {
        return NewZebDmaChannel(&channel, nullptr, nullptr, maximum, TRUE, FALSE, Width32Bits, MaximumDmaSpeed, wave,
                                controller);
    }
    const DEBUG_LOG_ENTRY& LastLog(ULONG back = 1) const {
        // back counts from the newest entry: 1 is the last one written and 2 the one before it.
        return DebugLog[(*DebugLogIndex + DEBUG_LOG_ENTRIES - back) % DEBUG_LOG_ENTRIES];
    }
    PPORTWAVECYCLIC wave = nullptr;
    PZEBDMACHANNEL channel = nullptr;
};

TEST_F(DmaTest, ZeroBytesAreRefusedAndLeaveNoBuffer) {
    SetDword("Settings", "UncachePages", 0);
    ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
    EXPECT_EQ(channel->AllocateBuffer(0, nullptr), STATUS_UNSUCCESSFUL);
    // A refused request must leave neither an address nor a size behind, or a later copy would
    // take the buffer as present.
    EXPECT_EQ(channel->SystemAddress(), nullptr);
    EXPECT_EQ(channel->AllocatedBufferSize(), 0u);
}

TEST_F(DmaTest, WithUncachingOffThePortsBufferIsUsedAsItIs) {
    SetDword("Settings", "UncachePages", 0);
    ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
    ASSERT_EQ(channel->AllocateBuffer(5000, nullptr), STATUS_SUCCESS);
    auto* buffer = static_cast<PUCHAR>(channel->SystemAddress());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(plat::nt::paging_cr3_writes(), 0u);
    // 5000 is not a multiple of the page size. All three sizes must return the requested length,
    // not one rounded up to 8192.
    EXPECT_EQ(channel->AllocatedBufferSize(), 5000u);
    EXPECT_EQ(channel->BufferSize(), 5000u);
    EXPECT_EQ(channel->MaximumBufferSize(), 5000u);
    EXPECT_EQ(channel->PhysicalAddress().QuadPart, MmGetPhysicalAddress(buffer).QuadPart);
    EXPECT_NE(channel->PhysicalAddress().QuadPart, 0);
    // The buffer must come zeroed, so that the device does not play whatever the memory held
    // before.
    for (ULONG i = 0; i < 5000; ++i) ASSERT_EQ(buffer[i], 0);
    EXPECT_EQ(LastLog().Code, 5u);
    EXPECT_EQ(LastLog().Arg1, LogPtr(buffer));
    EXPECT_EQ(LastLog().Arg3, 5000u);
    channel->FreeBuffer();
    EXPECT_EQ(LastLog().Code, 6u);
    // Address and size go back to the empty state together, the same one a refused allocation
    // leaves.
    EXPECT_EQ(channel->SystemAddress(), nullptr);
    EXPECT_EQ(channel->AllocatedBufferSize(), 0u);
}

TEST_F(DmaTest, NewerSystemsGetAnUncachedBufferOfTheChannelsOwn) {
    ASSERT_EQ(NewChannel(), STATUS_SUCCESS);  // "UncachePages" missing: uncache
    ASSERT_EQ(channel->AllocateBuffer(4096, nullptr), STATUS_SUCCESS);
    PVOID buffer = channel->SystemAddress();
    ASSERT_NE(buffer, nullptr);
    // CR3 writes stand for the page-table walk. None may happen here, although uncaching is on.
    EXPECT_EQ(plat::nt::paging_cr3_writes(), 0u);  // no walk: the memory is uncached as allocated
    EXPECT_EQ(channel->PhysicalAddress().QuadPart, MmGetPhysicalAddress(buffer).QuadPart);
    channel->FreeBuffer();
    EXPECT_EQ(channel->SystemAddress(), nullptr);
}

TEST_F(DmaTest, OlderSystemsUncacheEachFourKilobytePageAndRecacheOnFree) {
    // Version 1.0 makes the driver treat the system as an older one, where it has to edit the page
    // tables itself.
    plat::portcls::set_wdm_version(1, 0);
    ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
    PageTables tables(false);
    ASSERT_EQ(channel->AllocateBuffer(3 * 4096, nullptr), STATUS_SUCCESS);
    auto* buffer = static_cast<PUCHAR>(channel->SystemAddress());
    ASSERT_NE(buffer, nullptr);
    // The pages the buffer touches: 3 if it starts on a page boundary, otherwise 4. At page offset
    // 0x800 the last byte is at 0x800 + 0x2FFF = 0x37FF, in the fourth page.
    ULONG pages = (ULONG)((((ULONG_PTR)buffer + 3 * 4096 - 1) >> 12) - ((ULONG_PTR)buffer >> 12) + 1);
    for (ULONG k = 0; k < 3; ++k) EXPECT_NE(tables.Pte(buffer + k * 4096) & 0x10, 0u) << k;
    // With 4 KB pages the directory entry must stay cached, since the bit there would affect
    // access to the page table.
    EXPECT_EQ(tables.Pde(buffer) & 0x10, 0u);
    EXPECT_GE(tables.Uncached(), 3);
    EXPECT_LE(tables.Uncached(), (int)pages);
    // One flush per walk, and one walk for each 4096 bytes of the buffer.
    EXPECT_EQ(plat::nt::paging_cache_flushes(), 3u);
    EXPECT_EQ(LastLog(2).Code, 0x20u);  // the walk of the last page, then the allocation
    EXPECT_EQ(LastLog(2).Arg3, 0u);
    // Freed by hand while the tables are still mapped. They go away at the end of the test body,
    // before teardown releases the channel.
    channel->FreeBuffer();
    EXPECT_EQ(tables.Uncached(), 0);
    EXPECT_EQ(channel->SystemAddress(), nullptr);
}

TEST_F(DmaTest, AFourMegabytePageGetsCacheDisableOnItsDirectoryEntryOnly) {
    plat::portcls::set_wdm_version(1, 0);
    ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
    PageTables tables(true);
    ASSERT_EQ(channel->AllocateBuffer(4096, nullptr), STATUS_SUCCESS);
    PVOID buffer = channel->SystemAddress();
    EXPECT_NE(tables.Pde(buffer) & 0x10, 0u);
    // With a large page the walk ends at the directory, so a table entry must not be touched.
    EXPECT_EQ(tables.Pte(buffer) & 0x10, 0u);
    EXPECT_EQ(tables.Uncached(), 1);
    EXPECT_EQ(LastLog(2).Code, 0x20u);
    // The third argument tells the page kinds apart: 1 for a 4 MB page, 0 for a 4 KB page in the
    // test above.
    EXPECT_EQ(LastLog(2).Arg3, 1u);
    channel->FreeBuffer();
    EXPECT_EQ(tables.Uncached(), 0);
}

TEST_F(DmaTest, AWalkThatCannotCompleteFreesTheBufferAgain) {
    plat::portcls::set_wdm_version(1, 0);
    ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
    struct Case {
        const char* name;
        ULONG cr4;
        bool directory;
        const char* message;
    } cases[] = {{"pae", CR4_PAE | CR4_PSE, true, "UNSUPPORTED by the Workaround!"},
                 {"no directory", 0, false, "Temporary MmMapIoSpace() Failed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PageTables> tables;
        if (c.directory) tables = std::make_unique<PageTables>(false);
        // Comes after the tables are made because their constructor sets CR3 and CR4 too.
        // 0x7FF00000 has no memory mapped behind it, so mapping the directory fails.
        plat::nt::paging_set(c.directory ? kDirectory : 0x7FF00000, c.cr4);
        EXPECT_EQ(channel->AllocateBuffer(8192, nullptr), STATUS_UNSUCCESSFUL);
        // The memory was already allocated when the walk failed, so it has to be freed and the
        // channel put back to its empty state.
        EXPECT_EQ(channel->SystemAddress(), nullptr);
        EXPECT_EQ(channel->AllocatedBufferSize(), 0u);
        EXPECT_TRUE(Printed(c.message));
        if (tables) {
            // In the PAE case the entries have another layout, so the driver must give up without
            // having changed any of them.
            EXPECT_EQ(tables->Uncached(), 0);
        }
        sim::bus().clear_reports();
    }
}

TEST_F(DmaTest, SampleRatesNeedSoftwareConversionWhichIsAlwaysOff) {
    SetDword("Settings", "UncachePages", 0);
    ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
    // Pairs of input and output rate. Different rates fail in one of two ways, equal ones pass,
    // and zero is rejected as a parameter even though both sides are equal.
    struct Case {
        ULONG in, out;
        NTSTATUS status;
    } cases[] = {{48000, 48001, STATUS_NO_MATCH},
                 {96000, 48000, STATUS_NO_MATCH},
                 {44100, 48000, STATUS_UNSUCCESSFUL},
                 {0, 0, STATUS_INVALID_PARAMETER},
                 {44100, 44100, STATUS_SUCCESS},
                 {48000, 48000, STATUS_SUCCESS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(channel->SetSampleRates(c.in, c.out), c.status);
    }
    EXPECT_EQ(channel->SetChannels(2, 16), STATUS_SUCCESS);
    // 1920 bytes are 10 ms of 16-bit stereo at 48 kHz: 48000 * 4 / 100. The call works without an
    // allocated buffer and moves the maximum along with the current size.
    EXPECT_EQ(channel->SetTransferSize(1920), 1920u);
    EXPECT_EQ(channel->BufferSize(), 1920u);
    EXPECT_EQ(channel->MaximumBufferSize(), 1920u);
}

// A plain copy lands in the buffer the device reads, whichever of the two holds it.
TEST_F(DmaTest, PlainCopiesReachTheBufferInUse) {
    // 0 keeps the port's buffer and 1 asks for the channel's own. Both must behave the same to a
    // caller that copies through SystemAddress().
    for (ULONG uncache : {0u, 1u}) {
        SCOPED_TRACE(uncache ? "channel's own buffer" : "port's buffer");
        SetDword("Settings", "UncachePages", uncache);
        ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
        ASSERT_EQ(channel->AllocateBuffer(64, nullptr), STATUS_SUCCESS);
        auto* buffer = static_cast<PUCHAR>(channel->SystemAddress());
        UCHAR source[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
        channel->CopyTo(buffer + 16, source, 8);
        EXPECT_EQ(std::memcmp(buffer + 16, source, 8), 0);
        channel->CopyFrom(out, buffer + 16, 8);
        EXPECT_EQ(std::memcmp(out, source, 8), 0);
        channel->Release();
        // Cleared so that teardown does not release the last channel a second time.
        channel = nullptr;
    }
}

// Starts each test with a zeroed 64-byte buffer and source bytes 1 to 64. No source byte is zero,
// so a byte that was not copied cannot be mistaken for one that was.
class DmaCopyTest : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        SetDword("Settings", "UncachePages", 0);
        ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
        ASSERT_EQ(channel->AllocateBuffer(64, nullptr), STATUS_SUCCESS);
        buffer = static_cast<PUCHAR>(channel->SystemAddress());
        for (int i = 0; i < 64; ++i) source[i] = (UCHAR)(i + 1);
    }
    PUCHAR buffer = nullptr;
    UCHAR source[64];
};

TEST_F(DmaCopyTest, CopiesOutsideTheBufferAreRefused) {
    // Starts inside the buffer but ends at 60 + 8 = 68, past its 64 bytes. The read below fails on
    // the other side, 4 bytes before the start.
    channel->CopyTo(buffer + 60, source, 8);
    EXPECT_TRUE(Printed("CopyTo called for range outside current DMA buffer!!"));
    UCHAR out[8] = {};
    channel->CopyFrom(out, buffer - 4, 8);
    EXPECT_TRUE(Printed("CopyFrom called for range outside current DMA buffer!!"));
    channel->CopyTo(buffer, source, 0xFFFFFFF0u);  // a length that wraps the address
    // The whole buffer is still zero, so the first refused copy did not write the 4 bytes that
    // would have fitted.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(buffer[i], 0);
    channel->CopyTo(buffer + 8, source, 8);
    EXPECT_EQ(std::memcmp(buffer + 8, source, 8), 0);
    // Code 1 is logged for a plain copy in and code 2 for a plain copy out. The converting path in
    // the next test logs 3.
    EXPECT_EQ(LastLog().Code, 1u);
    channel->CopyFrom(out, buffer + 8, 8);
    EXPECT_EQ(std::memcmp(out, source, 8), 0);
    EXPECT_EQ(LastLog().Code, 2u);
}

TEST_F(DmaCopyTest, ConvertedCopiesResynchroniseWhereTheClientJumped) {
    // Equal rates give output the same size as the input, so the positions can be followed by
    // hand. Without this call the copies in this fixture are plain.
    ASSERT_EQ(channel->SetSampleRates(44100, 44100), STATUS_SUCCESS);  // converts frame for frame
    // A copy that does not continue the last one starts at its offset rounded down to 4 bytes.
    channel->CopyTo(buffer + 6, source, 8);
    EXPECT_EQ(LastLog().Code, 3u);
    EXPECT_EQ(std::memcmp(buffer + 4, source, 8), 0);
    // The next one continues at the device position.
    channel->CopyTo(buffer + 14, source + 8, 8);
    EXPECT_EQ(std::memcmp(buffer + 12, source + 8, 8), 0);
    // Within one frame of the end the device position wraps to the start.
    channel->CopyTo(buffer + 60, source + 16, 4);
    EXPECT_EQ(std::memcmp(buffer + 60, source + 16, 4), 0);
    channel->CopyTo(buffer, source + 20, 4);
    EXPECT_EQ(std::memcmp(buffer, source + 20, 4), 0);
}

TEST_F(DmaCopyTest, ConversionRefusesSampleLayoutsItCannotHold) {
    ASSERT_EQ(channel->SetSampleRates(44100, 44100), STATUS_SUCCESS);
    // The conversion is active, but the samples are now 8 bits wide. The copy must be dropped
    // whole and not converted with a wrong frame size.
    ASSERT_EQ(channel->SetChannels(2, 8), STATUS_SUCCESS);
    channel->CopyTo(buffer, source, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(buffer[i], 0);
}

TEST_F(DmaTest, ChannelHoldsTheControllerUntilItIsReleased) {
    SetDword("Settings", "UncachePages", 0);
    controller->AddRef();
    // Release() returns the remaining count, so this pair reads the count without changing it.
    ULONG before = controller->Release();
    ASSERT_EQ(NewChannel(), STATUS_SUCCESS);
    controller->AddRef();
    // One more than before: the channel took exactly one reference, which the last check sees
    // given back.
    EXPECT_EQ(controller->Release(), before + 1);
    channel->Release();
    channel = nullptr;
    controller->AddRef();
    EXPECT_EQ(controller->Release(), before);
}

TEST_F(DmaTest, AFailedChannelInitLeavesNothing) {
    // Makes the port's channel creation fail with this status, which NewChannel() has to pass on
    // unchanged.
    plat::portcls::fail_master_dma_channel(STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(NewChannel(), STATUS_INSUFFICIENT_RESOURCES);
    // The caller's pointer must stay null, as teardown would otherwise release a channel that does
    // not exist.
    EXPECT_EQ(channel, nullptr);
    EXPECT_TRUE(Printed("Failed to create the master dma channel!"));
    EXPECT_TRUE(Printed("Failed to initialize channel!"));
    // The failure is set outside the fixture's objects, so it is switched off here to keep it from
    // reaching later tests.
    plat::portcls::fail_master_dma_channel(STATUS_SUCCESS);
}

}  // namespace
