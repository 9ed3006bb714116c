// The port class's streaming side with a small wave cyclic miniport of the test's own: property
// requests routed to the filter, pin and node tables with the client's exact buffers, pin creation
// through the intersection, state transitions, the cyclic buffer filled at the stream's position,
// and device power changes in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/nt.h"
#include "plat/portcls.h"
#include "plat/portcls_streaming.h"
#include "plat/testing/machine.h"

namespace {

// Runs a complete audio driver made of fakes against the port class's streaming side. Start builds
// a wave cyclic port around FakeWave and registers it as "Wave" along with FakePower; opening a
// pin then makes FakeWave create a FakeStream with a 64-byte DMA buffer. The tests act as the
// client, sending property requests and moving a pin through its states. The fakes answer through
// file-wide variables: g_calls collects state and power calls in order, g_position is the play
// position a test sets by hand, and g_dma gives access to the buffer. SetUp clears the first two
// before each test.
std::vector<std::string> g_calls;
ULONG g_position = 0;
// The sizes Handler was last called with, to show that the client's buffers arrive with their
// exact lengths.
ULONG g_seen_instance = 0, g_seen_value = 0;
PDMACHANNEL g_dma = nullptr;  // the stream's, no reference

// Serves the filter and the nodes alike and encodes which one was asked: a Node of -1 means the
// filter and gives 0xF11, while node 1 gives 0x101. A value buffer under 4 bytes is left alone,
// and the size needed goes back in ValueSize.
NTSTATUS Handler(PPCPROPERTY_REQUEST r) {
    g_seen_instance = r->InstanceSize;
    g_seen_value = r->ValueSize;
    if (r->ValueSize < 4) {
        r->ValueSize = 4;
        return STATUS_BUFFER_TOO_SMALL;
    }
    *static_cast<PULONG>(r->Value) = r->Node == (ULONG)-1 ? 0xF11 : 0x100 + r->Node;
    return STATUS_SUCCESS;
}
// Offers property 7 for reading only. Asking for 8 therefore finds nothing, and setting 7 finds
// the property but not the verb.
const PCPROPERTY_ITEM kItems[] = {{&KSPROPSETID_Audio, 7, PCPROPERTY_ITEM_FLAG_GET, Handler}};
const PCAUTOMATION_TABLE kTable = {sizeof(PCPROPERTY_ITEM), 1, kItems, sizeof(PCMETHOD_ITEM), 0, nullptr,
                                   sizeof(PCEVENT_ITEM), 0, nullptr, 0};
// Serves both as the pin's data range and, in DataRangeIntersection, as the start of the resulting
// format, since the two share one layout.
KSDATARANGE kRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                      KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
PKSDATARANGE kRanges[] = {&kRange};
const PCPIN_DESCRIPTOR kPins[] = {
    {1, 1, 0, nullptr, {0, nullptr, 0, nullptr, 1, kRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, nullptr, nullptr, 0}},
};
// Node 0 has no property table and node 1 has one, so the tests can tell an element without
// properties from one that does not exist.
const PCNODE_DESCRIPTOR kNodes[] = {{0, nullptr, &KSNODETYPE_DAC, nullptr}, {0, &kTable, &KSNODETYPE_VOLUME, nullptr}};
const PCFILTER_DESCRIPTOR kFilter = {0, &kTable, sizeof(PCPIN_DESCRIPTOR), 1, kPins, sizeof(PCNODE_DESCRIPTOR), 2,
                                     kNodes, 0, nullptr, 0, nullptr};

// A stream without hardware: it reports whatever position the test has set and notes each state it
// is given.
class FakeStream : public IMiniportWaveCyclicStream, public CUnknown {
public:
    explicit FakeStream(PUNKNOWN outer) : CUnknown(outer) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS SetFormat(PKSDATAFORMAT) override { return STATUS_SUCCESS; }
    // Accepts any interval and reports a frame of 16, the figure the pin later returns as its
    // framing.
    ULONG SetNotificationFreq(ULONG interval, PULONG frame) override {
        *frame = 16;
        return interval;
    }
    NTSTATUS SetState(KSSTATE s) override {
        g_calls.push_back("state " + std::to_string(s));
        return STATUS_SUCCESS;
    }
    NTSTATUS GetPosition(PULONG p) override {
        *p = g_position;
        return STATUS_SUCCESS;
    }
    NTSTATUS NormalizePhysicalPosition(PLONGLONG) override { return STATUS_SUCCESS; }
    // Fills with 0xEE instead of zero, a value that does not occur in the test data, which runs
    // from 0 to 79. Silence in the buffer is thus easy to tell from data.
    void Silence(PVOID buffer, ULONG count) override { std::memset(buffer, 0xEE, count); }
};
NTSTATUS FakeStream::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown)) {
        *object = static_cast<IMiniportWaveCyclicStream*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// The miniport holds a reference on its port from Init until it is destroyed. It is also the
// receiver of power notices, found through IPowerNotify.
class FakeWave : public IMiniportWaveCyclic, public IPowerNotify, public CUnknown {
public:
    explicit FakeWave(PUNKNOWN outer) : CUnknown(outer) {}
    ~FakeWave() override {
        // The port is null if Init was not reached.
        if (m_Port) m_Port->Release();
    }
    DECLARE_STD_UNKNOWN()
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* d) override {
        *d = const_cast<PPCFILTER_DESCRIPTOR>(&kFilter);
        return STATUS_SUCCESS;
    }
    // Follows the usual two-step query: a call without a result buffer gets the size needed and
    // STATUS_BUFFER_OVERFLOW, and a second call with enough room gets the format.
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG length, PVOID result,
                                   PULONG result_length) override {
        *result_length = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
        if (!result) return STATUS_BUFFER_OVERFLOW;
        if (length < *result_length) return STATUS_BUFFER_TOO_SMALL;
        auto* f = static_cast<PKSDATAFORMAT>(result);
        *f = kRange;
        // The copied range carries its own size of 64. The format also has the 18 bytes of a
        // WAVEFORMATEX behind it, so the size becomes 82, the number NewStream records.
        f->FormatSize = *result_length;
        return STATUS_SUCCESS;
    }
    NTSTATUS Init(PUNKNOWN, PRESOURCELIST, PPORTWAVECYCLIC port) override {
        m_Port = port;
        port->AddRef();
        return STATUS_SUCCESS;
    }
    // Gives the caller one reference each on the DMA channel, the service group and the stream.
    NTSTATUS NewStream(PMINIPORTWAVECYCLICSTREAM* stream, PUNKNOWN, POOL_TYPE, ULONG, BOOLEAN, PKSDATAFORMAT format,
                       PDMACHANNEL* dma, PSERVICEGROUP* group) override {
        g_calls.push_back("new stream " + std::to_string(format->FormatSize));
        NTSTATUS s = m_Port->NewMasterDmaChannel(dma, nullptr, nullptr, 64, TRUE, FALSE, Width32Bits, MaximumDmaSpeed);
        if (!NT_SUCCESS(s)) return s;
        (*dma)->AllocateBuffer(64, nullptr);
        // Borrowed without a reference, so it is valid only as long as the stream's channel
        // exists.
        g_dma = *dma;
        PcNewServiceGroup(group, nullptr);
        auto* st = new (NonPagedPool, MakePoolTag("Test")) FakeStream(nullptr);
        // A new CUnknown has a count of zero; this makes the reference that the caller receives.
        st->NonDelegatingAddRef();
        *stream = st;
        return STATUS_SUCCESS;
    }
    // PowerDeviceD0 has the value 1, so subtracting 1 gives the usual name: PowerDeviceD3 is 4 and
    // is logged as D3.
    void PowerChangeNotify(POWER_STATE s) override { g_calls.push_back("miniport D" + std::to_string(s.DeviceState - 1)); }
    PPORTWAVECYCLIC m_Port = nullptr;
};
// Each interface is a separate base with its own address, so the pointer must be cast to the very
// one requested. IUnknown goes through IMiniportWaveCyclic, as the class has more than one path to
// it.
NTSTATUS FakeWave::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniportWaveCyclic)) {
        *object = static_cast<IMiniportWaveCyclic*>(this);
    } else if (IsEqualGUID(riid, IID_IPowerNotify)) {
        *object = static_cast<IPowerNotify*>(this);
    } else {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    AddRef();
    return STATUS_SUCCESS;
}

// The adapter's side of a power change. It logs in the same format as the miniport, so that
// g_calls shows the order between them.
class FakePower : public IAdapterPowerManagement, public CUnknown {
public:
    explicit FakePower(PUNKNOWN outer) : CUnknown(outer) {}
    DECLARE_STD_UNKNOWN()
    void PowerChangeState(POWER_STATE s) override { g_calls.push_back("adapter D" + std::to_string(s.DeviceState - 1)); }
    NTSTATUS QueryPowerChangeState(POWER_STATE) override { return STATUS_SUCCESS; }
    NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES) override { return STATUS_SUCCESS; }
};
NTSTATUS FakePower::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IAdapterPowerManagement)) {
        *object = static_cast<IAdapterPowerManagement*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// Builds the whole adapter: port, miniport, subdevice and power object. The local references are
// dropped whether or not Init succeeds, which leaves the objects to whoever took references during
// the calls.
NTSTATUS Start(PDEVICE_OBJECT fdo, PIRP irp, PRESOURCELIST resources) {
    PPORT port = nullptr;
    PcNewPort(&port, CLSID_PortWaveCyclic);
    auto* wave = new (NonPagedPool, MakePoolTag("Test")) FakeWave(nullptr);
    wave->NonDelegatingAddRef();
    NTSTATUS s = port->Init(fdo, irp, static_cast<IMiniportWaveCyclic*>(wave), nullptr, resources);
    // Only a port whose Init succeeded gets a name, and the status of this step is what Start
    // returns.
    if (NT_SUCCESS(s)) s = PcRegisterSubdevice(fdo, const_cast<PWSTR>(u"Wave"), port);
    // The cast picks one of the two interfaces FakeWave derives from; Release by itself would be
    // ambiguous.
    static_cast<IMiniportWaveCyclic*>(wave)->Release();
    port->Release();
    auto* power = new (NonPagedPool, MakePoolTag("Test")) FakePower(nullptr);
    power->NonDelegatingAddRef();
    PcRegisterAdapterPowerManagement(static_cast<IAdapterPowerManagement*>(power), fdo);
    static_cast<IAdapterPowerManagement*>(power)->Release();
    return s;
}
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    return PcAddAdapterDevice(driver, pdo, Start, 2, PORT_CLASS_DEVICE_EXTENSION_SIZE);
}
NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING path) { return PcInitializeAdapterDriver(driver, path, AddDevice); }

// Every test begins with a started device, and the pin a test opens is kept here so that TearDown
// can close it.
class StreamingTest : public plat::testing::Machine {
protected:
    void SetUp() override {
        g_calls.clear();
        g_position = 0;
        NTSTATUS status;
        driver = plat::portcls::load_driver(Entry, u"\\Registry\\Machine\\System\\Test", &status);
        ASSERT_EQ(plat::portcls::add_device(driver, &fdo), STATUS_SUCCESS);
        ASSERT_EQ(plat::portcls::start_device(fdo, {}), STATUS_SUCCESS);
    }
    void TearDown() override {
        // The pin must go first: its stream and buffer belong to the driver unloaded next.
        pin.reset();
        plat::portcls::unload_driver(driver);
        EXPECT_EQ(plat::nt::pool_leak_report(), "");
    }
    // Sends one request to "Wave" with 3 bytes of instance data, an odd size that is easy to
    // recognise in g_seen_instance. The value buffer is zeroed to the requested size first, so
    // nothing carries over from an earlier call.
    plat::portcls::PropertyResult Get(plat::portcls::Target target, ULONG id, ULONG property_id, size_t value_size,
                                      ULONG verb = KSPROPERTY_TYPE_GET) {
        value.assign(value_size, 0);
        return plat::portcls::property(fdo, "Wave", target, id, KSPROPSETID_Audio, property_id, verb,
                                       std::vector<uint8_t>(3), &value);
    }
    // Needs at least 4 bytes in value, so it is used only after requests with that much room.
    ULONG Value() const {
        ULONG v = 0;
        std::memcpy(&v, value.data(), 4);
        return v;
    }
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    std::unique_ptr<plat::portcls::WavePin> pin;
    std::vector<uint8_t> value;
};

// Each request goes to the filter, a node or a pin, and the answer shows whose table served it.
TEST_F(StreamingTest, PropertiesReachTheTableOfTheirElementWithTheClientsBuffers) {
    using plat::portcls::Target;
    auto r = Get(Target::Filter, 0, 7, 4);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(Value(), 0xF11u);
    EXPECT_EQ(g_seen_instance, 3u);
    r = Get(Target::Node, 1, 7, 6);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(Value(), 0x101u);
    // The handler sees all 6 bytes offered, not the 4 it uses.
    EXPECT_EQ(g_seen_value, 6u);
    r = Get(Target::Node, 1, 7, 2);
    EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.value_size, 4u);
    EXPECT_EQ(Get(Target::Node, 0, 7, 4).status, STATUS_NOT_FOUND);  // no table
    // The nodes are numbered 0 and 1 and the only pin is 0, so node 2 and pin 1 do not exist. That
    // is STATUS_INVALID_PARAMETER, unlike the missing table of node 0.
    EXPECT_EQ(Get(Target::Node, 2, 7, 4).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Get(Target::Pin, 1, 7, 4).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Get(Target::Filter, 0, 8, 4).status, STATUS_NOT_FOUND);
    EXPECT_EQ(Get(Target::Filter, 0, 7, 4, KSPROPERTY_TYPE_SET).status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(StreamingTest, PinRunsThroughEveryStateAndFillsTheBufferBehindThePosition) {
    KSDATARANGE_AUDIO range{};
    range.DataRange = kRange;
    // Opening settles the format first and creates the stream from it, hence "new stream 82" as
    // the first call logged.
    ASSERT_EQ(plat::portcls::WavePin::open(fdo, "Wave", 0, range, &pin), STATUS_SUCCESS);
    EXPECT_EQ(pin->framing(), 16u);
    // 80 bytes are one full 64-byte buffer and 16 more. Each byte equals its index, so a value
    // read from the buffer tells where it came from.
    std::vector<uint8_t> data(80);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)i;
    pin->write(data.data(), data.size());
    // Asking for RUN from STOP passes through ACQUIRE and PAUSE, so the stream sees states 1, 2
    // and 3 in turn.
    ASSERT_EQ(pin->set_state(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"new stream 82", "state 1", "state 2", "state 3"}));
    const auto* b = static_cast<const uint8_t*>(g_dma->SystemAddress());
    EXPECT_EQ(pin->queued(), 16u);  // the whole 64-byte buffer went in before the run
    EXPECT_EQ(std::memcmp(b, data.data(), 64), 0);
    // Bytes 0 to 39 have been played and may be refilled. The 16 queued bytes go to 0 to 15 and
    // silence to 16 to 39, while 40 onwards keeps its first contents.
    g_position = 40;
    pin->serve();
    EXPECT_EQ(pin->queued(), 0u);  // 16 more, then silence
    EXPECT_EQ(std::memcmp(b, data.data() + 64, 16), 0);
    EXPECT_EQ(b[16], 0xEE);
    EXPECT_EQ(b[39], 0xEE);
    EXPECT_EQ(b[40], 40);  // not yet played
    g_position = 8;        // wrapped
    // The position went from 40 past the end to 8, so bytes 40 to 63 and 0 to 7 are free. With
    // nothing queued, both parts become silence. Byte 8 still holds 72, which is data[64 + 8].
    pin->serve();
    EXPECT_EQ(b[63], 0xEE);
    EXPECT_EQ(b[7], 0xEE);
    EXPECT_EQ(b[8], 72);  // from the first service, not played yet
    EXPECT_EQ(pin->services(), 2u);
    g_calls.clear();
    plat::portcls::set_device_power(fdo, PowerDeviceD3);
    plat::portcls::set_device_power(fdo, PowerDeviceD0);
    // On the way down the stream is paused before the miniport and then the adapter lose power. On
    // the way up the order is reversed, so the stream runs again only once both are back.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"state 2", "miniport D3", "adapter D3", "adapter D0", "miniport D0",
                                                 "state 3"}));
    ASSERT_EQ(pin->set_state(KSSTATE_STOP), STATUS_SUCCESS);
}

// The size a format claims must fit both the buffer it came in and the fixed header: 200 is more
// than the 64 bytes supplied, and 10 is less than the header.
TEST_F(StreamingTest, FormatsAreCheckedAgainstTheirOwnSize) {
    std::vector<uint8_t> f(sizeof(KSDATAFORMAT));
    auto* h = reinterpret_cast<KSDATAFORMAT*>(f.data());
    h->FormatSize = 200;
    EXPECT_EQ(plat::portcls::WavePin::open_format(fdo, "Wave", 0, f, &pin), STATUS_INVALID_BUFFER_SIZE);
    h->FormatSize = 10;
    EXPECT_EQ(plat::portcls::WavePin::open_format(fdo, "Wave", 0, f, &pin), STATUS_INVALID_BUFFER_SIZE);
    // No subdevice is called "Topology" here, yet the answer is about the size, so the size is
    // checked before the name is looked up.
    EXPECT_EQ(plat::portcls::WavePin::open_format(fdo, "Topology", 0, f, &pin), STATUS_INVALID_BUFFER_SIZE);
    h->FormatSize = sizeof(KSDATAFORMAT);
    // With a valid size the later checks are reached: first the name of the subdevice, then the
    // pin number, where 3 is beyond the single pin 0.
    EXPECT_EQ(plat::portcls::WavePin::open_format(fdo, "Nothing", 0, f, &pin), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(plat::portcls::WavePin::open_format(fdo, "Wave", 3, f, &pin), STATUS_INVALID_PARAMETER);
}

}  // namespace
