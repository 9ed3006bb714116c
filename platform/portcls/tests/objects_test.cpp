// The port class's helper objects: resource lists, registry keys, service groups, interrupt sync
// and master DMA channels.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/nt.h"
#include "plat/portcls.h"
#include "plat/testing/machine.h"
#include "sim/bus.h"

namespace {

// Exercises the port class's helper objects one at a time, each test creating an object through
// its Pc function or a port and driving it directly. No driver is loaded: resources, interrupt
// lines and DMA memory come from the simulated machine, and time moves only when a test advances
// it. Routines passed as plain function pointers report through static variables. Tests must
// release every reference they take, because the fixture ends each one with reset() and a check
// that no pool memory is left.
class PortClassTest : public plat::testing::Machine {
protected:
    void TearDown() override {
        plat::portcls::reset();
        EXPECT_EQ(plat::nt::pool_leak_report(), "");
    }
};

// Lookups count within one type. Of the four entries the ports are the first and the last, so port
// 1 is the fourth entry overall, at 0x200, and port 2 does not exist. The raw list keeps the order
// of insertion, with memory at position 2.
TEST_F(PortClassTest, ResourceEntriesAreFoundByTypeAndIndex) {
    plat::portcls::Resources r;
    r.port(0x100, 8).interrupt(9).memory(0xF0000000, 0x1000).port(0x200, 16);
    PRESOURCELIST list = plat::portcls::new_resource_list(r);
    EXPECT_EQ(list->NumberOfEntries(), 4u);
    EXPECT_EQ(list->NumberOfPorts(), 2u);
    EXPECT_EQ(list->NumberOfInterrupts(), 1u);
    ASSERT_NE(list->FindTranslatedPort(1), nullptr);
    EXPECT_EQ(list->FindTranslatedPort(1)->u.Port.Start.LowPart, 0x200u);
    EXPECT_EQ(list->FindTranslatedPort(2), nullptr);
    EXPECT_EQ(list->FindTranslatedInterrupt(0)->u.Interrupt.Vector, 9u);
    EXPECT_EQ(list->FindUntranslatedPort(0)->u.Port.Start.LowPart, 0x100u);
    PCM_RESOURCE_LIST raw = list->TranslatedList();
    ASSERT_EQ(raw->List[0].PartialResourceList.Count, 4u);
    const CM_PARTIAL_RESOURCE_DESCRIPTOR* entries = raw->List[0].PartialResourceList.PartialDescriptors;
    EXPECT_EQ(entries[2].Type, CmResourceTypeMemory);

    PRESOURCELIST sub = nullptr;
    // The sublist has room for one entry. Port 1 of the parent becomes port 0 of the sublist.
    ASSERT_EQ(PcNewResourceSublist(&sub, nullptr, NonPagedPool, list, 1), STATUS_SUCCESS);
    EXPECT_EQ(sub->AddEntryFromParent(list, CmResourceTypePort, 1), STATUS_SUCCESS);
    EXPECT_EQ(sub->AddEntryFromParent(list, CmResourceTypePort, 0), STATUS_INSUFFICIENT_RESOURCES);
    // The sublist is already full here, yet the answer is about the parent, which has no DMA
    // entry: a missing source is reported ahead of a lack of room.
    EXPECT_EQ(sub->AddEntryFromParent(list, CmResourceTypeDma, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sub->FindTranslatedPort(0)->u.Port.Start.LowPart, 0x200u);
    sub->Release();
    list->Release();
}

// Follows a key through creation, reopening and deletion, using the disposition to tell a new key
// from an existing one.
TEST_F(PortClassTest, RegistryKeysOpenCreateAndDeleteSubkeys) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Registry\\Machine\\Software\\Test");
    OBJECT_ATTRIBUTES a;
    InitializeObjectAttributes(&a, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    PREGISTRYKEY key = nullptr;
    ULONG disposition = 0;
    ASSERT_EQ(PcNewRegistryKey(&key, nullptr, GeneralRegistryKey, KEY_ALL_ACCESS, nullptr, nullptr, &a, 0, &disposition),
              STATUS_SUCCESS);
    EXPECT_EQ(disposition, (ULONG)REG_CREATED_NEW_KEY);

    UNICODE_STRING sub_name;
    RtlInitUnicodeString(&sub_name, u"Sub");
    OBJECT_ATTRIBUTES sa;
    InitializeObjectAttributes(&sa, &sub_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    PREGISTRYKEY sub = nullptr;
    ASSERT_EQ(key->NewSubKey(&sub, nullptr, KEY_ALL_ACCESS, &sa, 0, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, (ULONG)REG_CREATED_NEW_KEY);
    ULONG value = 0x1234;
    UNICODE_STRING vname;
    RtlInitUnicodeString(&vname, u"V");
    EXPECT_EQ(sub->SetValueKey(&vname, REG_DWORD, &value, 4), STATUS_SUCCESS);
    // Reads the value by its full path and not through the key object, which shows that it reached
    // the registry itself.
    EXPECT_EQ(plat::nt::registry_get_dword("\\Registry\\Machine\\Software\\Test\\Sub", "V"), 0x1234u);
    PREGISTRYKEY again = nullptr;
    // The same name again gives a second object for the existing key, with a reference of its own
    // to release.
    ASSERT_EQ(key->NewSubKey(&again, nullptr, KEY_ALL_ACCESS, &sa, 0, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, (ULONG)REG_OPENED_EXISTING_KEY);
    again->Release();
    EXPECT_EQ(sub->DeleteKey(), STATUS_SUCCESS);
    EXPECT_FALSE(plat::nt::registry_key_exists("\\Registry\\Machine\\Software\\Test\\Sub"));
    // The object outlives the key it stood for. Calls on it fail with STATUS_INVALID_HANDLE, and
    // it must still be released.
    EXPECT_EQ(sub->SetValueKey(&vname, REG_DWORD, &value, 4), STATUS_INVALID_HANDLE);
    sub->Release();
    key->Release();

    // A general key is found by its object attributes and a driver key through its device object.
    // Each call leaves out the one it depends on.
    EXPECT_EQ(PcNewRegistryKey(&key, nullptr, GeneralRegistryKey, KEY_ALL_ACCESS, nullptr, nullptr, nullptr, 0, nullptr),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(PcNewRegistryKey(&key, nullptr, DriverRegistryKey, KEY_ALL_ACCESS, nullptr, nullptr, nullptr, 0, nullptr),
              STATUS_INVALID_PARAMETER);
}

// Counts the service calls and notes the level of the latest one.
class Sink : public IServiceSink, public CUnknown {
public:
    DEFINE_STD_CONSTRUCTOR(Sink)
    DECLARE_STD_UNKNOWN()
    void RequestService() override {
        ++calls;
        irql = KeGetCurrentIrql();
    }
    int calls = 0;
    KIRQL irql = 0;
};
// Hands out a counted reference for the two interfaces it knows and clears the pointer for the
// rest, as COM expects.
NTSTATUS Sink::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IServiceSink)) {
        *object = static_cast<IServiceSink*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

TEST_F(PortClassTest, ServiceGroupsServeTheirMembersAtDispatchLevel) {
    PSERVICEGROUP group = nullptr;
    ASSERT_EQ(PcNewServiceGroup(&group, nullptr), STATUS_SUCCESS);
    auto* sink = new (NonPagedPool, MakePoolTag("Test")) Sink(nullptr);
    // A new CUnknown starts with a count of zero, so the test takes its own reference before the
    // group can add and drop one.
    sink->AddRef();
    group->AddMember(sink);
    // Asked for below dispatch level, the service runs before the call returns, raised to
    // DISPATCH_LEVEL.
    group->RequestService();
    EXPECT_EQ(sink->calls, 1);
    EXPECT_EQ(sink->irql, DISPATCH_LEVEL);

    // From device level the service runs as a DPC once the level drops.
    KIRQL old;
    // Level 5 is above DISPATCH_LEVEL, so the sink must not run inside the call and the count
    // stays at 1 until the level is back down.
    KeRaiseIrql(5, &old);
    group->RequestService();
    EXPECT_EQ(sink->calls, 1);
    KeLowerIrql(old);
    plat::nt::run_deferred();
    EXPECT_EQ(sink->calls, 2);

    group->SupportDelayedService();
    // A negative time is relative and counts units of 100 ns, so 10000 of them make 1000 us. After
    // 500 us nothing is due; 600 more bring the total to 1100, past the deadline.
    group->RequestDelayedService((ULONGLONG)-10000LL);  // 1 ms
    plat::nt::advance_us(500);
    EXPECT_EQ(sink->calls, 2);
    plat::nt::advance_us(600);
    plat::nt::run_deferred();
    EXPECT_EQ(sink->calls, 3);

    // A wave port's notification is a request for service of the group.
    PPORT port = nullptr;
    ASSERT_EQ(PcNewPort(&port, CLSID_PortWaveCyclic), STATUS_SUCCESS);
    PPORTWAVECYCLIC wave = nullptr;
    port->QueryInterface(IID_IPortWaveCyclic, reinterpret_cast<PVOID*>(&wave));
    // The interface obtained above holds its own reference, so the port stays alive through wave.
    port->Release();
    wave->Notify(group);
    EXPECT_EQ(sink->calls, 4);
    // Counts only the Notify call; the direct requests made earlier on the same group are not
    // included.
    EXPECT_EQ(plat::portcls::notifications(group), 1u);
    wave->Release();

    // After removal a request reaches nobody, so the count stays at 4. The test's own reference is
    // still there to be released.
    group->RemoveMember(sink);
    group->RequestService();
    EXPECT_EQ(sink->calls, 4);
    sink->Release();
    group->Release();
}

TEST_F(PortClassTest, InterruptSyncRunsItsRoutinesWhenTheLineIsRaised) {
    plat::portcls::Resources r;
    r.interrupt(7);
    PRESOURCELIST list = plat::portcls::new_resource_list(r);
    PINTERRUPTSYNC sync = nullptr;
    // The list holds one interrupt, so index 1 is out of range while index 0 works.
    EXPECT_EQ(PcNewInterruptSync(&sync, nullptr, list, 1, InterruptSyncModeNormal), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(PcNewInterruptSync(&sync, nullptr, list, 0, InterruptSyncModeNormal), STATUS_SUCCESS);
    static int first, second;
    first = second = 0;
    sync->RegisterServiceRoutine([](PINTERRUPTSYNC, PVOID) -> NTSTATUS { ++second; return STATUS_SUCCESS; }, nullptr,
                                 FALSE);
    // The TRUE places this routine ahead of the one registered before it. In normal mode a pass
    // over the routines ends at the first success, so this one has to fail for the other to run as
    // well. Together they claim the interrupt once.
    sync->RegisterServiceRoutine([](PINTERRUPTSYNC, PVOID) -> NTSTATUS { ++first; return STATUS_UNSUCCESSFUL; },
                                 nullptr, TRUE);
    ASSERT_EQ(sync->Connect(), STATUS_SUCCESS);
    sim::bus().irq(7).raise();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(sim::bus().irq(7).claimed(), 1u);

    static KIRQL seen;
    // The routine's own status comes back unchanged; an unusual code makes that visible. It runs
    // above DISPATCH_LEVEL, which keeps the interrupt routine out meanwhile.
    EXPECT_EQ(sync->CallSynchronizedRoutine(
                  [](PINTERRUPTSYNC, PVOID) -> NTSTATUS {
                      seen = KeGetCurrentIrql();
                      return STATUS_MORE_ENTRIES;
                  },
                  nullptr),
              STATUS_MORE_ENTRIES);
    EXPECT_GT(seen, DISPATCH_LEVEL);
    // The line raised from inside a synchronized routine is served after it, never inside it.
    static std::string order;
    order.clear();
    // Goes to the front and reports success, so it alone handles the next interrupt.
    sync->RegisterServiceRoutine([](PINTERRUPTSYNC, PVOID) -> NTSTATUS { order += "isr "; return STATUS_SUCCESS; },
                                 nullptr, TRUE);
    sync->CallSynchronizedRoutine(
        [](PINTERRUPTSYNC, PVOID) -> NTSTATUS {
            order += "sync ";
            // Raised halfway through the routine. A nested interrupt would give "sync isr end ";
            // the expected string has the interrupt routine wait until the synchronized one has
            // returned.
            sim::bus().irq(7).raise();
            order += "end ";
            return STATUS_SUCCESS;
        },
        nullptr);
    EXPECT_EQ(order, "sync end isr ");
    sync->Disconnect();
    EXPECT_FALSE(sim::bus().irq(7).connected());
    sync->Release();
    list->Release();
}

TEST_F(PortClassTest, MasterDmaChannelKeepsItsBufferWithinBoundsAndReachable) {
    PPORT port = nullptr;
    ASSERT_EQ(PcNewPort(&port, CLSID_PortWaveCyclic), STATUS_SUCCESS);
    PPORTWAVECYCLIC wave = nullptr;
    port->QueryInterface(IID_IPortWaveCyclic, reinterpret_cast<PVOID*>(&wave));
    port->Release();
    PDMACHANNEL channel = nullptr;
    // 4096 is the largest buffer the channel may allocate, hence the refusal of 8192 below. The
    // 256 bytes then allocated become the limit for copies and sizes.
    ASSERT_EQ(wave->NewMasterDmaChannel(&channel, nullptr, nullptr, 4096, TRUE, FALSE, Width32Bits, MaximumDmaSpeed),
              STATUS_SUCCESS);
    EXPECT_EQ(channel->AllocateBuffer(8192, nullptr), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(channel->AllocateBuffer(256, nullptr), STATUS_SUCCESS);
    auto* buffer = static_cast<PUCHAR>(channel->SystemAddress());
    PHYSICAL_ADDRESS pa = channel->PhysicalAddress();
    // The device sees the buffer at its physical address.
    uint8_t pattern[4] = {1, 2, 3, 4};
    ASSERT_TRUE(sim::bus().dma_write(pa.QuadPart, pattern, 4));
    EXPECT_EQ(std::memcmp(buffer, pattern, 4), 0);
    uint8_t out[8] = {};
    // Offset 252 plus 8 bytes ends at 260, beyond the 256 allocated. The whole copy is dropped,
    // not shortened.
    channel->CopyFrom(out, buffer + 252, 8);  // runs past the end: refused
    EXPECT_EQ(out[0], 0);
    channel->CopyFrom(out, buffer, 4);
    EXPECT_EQ(std::memcmp(out, pattern, 4), 0);
    // 1000 is within the channel's maximum of 4096 but more than was allocated, so the size stays
    // at 256.
    channel->SetBufferSize(1000);
    EXPECT_EQ(channel->BufferSize(), 256u);
    channel->Release();
    wave->Release();
}

}  // namespace
