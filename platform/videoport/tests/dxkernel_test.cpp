/*
 * Runs the port's DirectX kernel client against a miniport whose services are small functions over
 * one global record. The miniport's query function hands out the service pointers, and enabling
 * the interrupt stores the client's callback and flag word in the record. From then on each field
 * of the simulated video input sets the field number and raises an interrupt, which signals that
 * callback. The clock must be advanced for fields to arrive, and the record is reset before each
 * test because it outlives the fixture.
 */
#include "fixture.h"
#include "plat/videoport_dx.h"

namespace vptest {
namespace {

// A miniport's DirectX kernel services, small: interrupt hooking, the field polarity a video
// input's field sets, a lock, and transfers whose completion is signalled at the next field.
struct Services {
    // Both pointers are set and dropped together by enable_irq. A null callback means the
    // interrupt is off.
    PDX_IRQCALLBACK callback = nullptr;
    PDX_IRQDATA data = nullptr;
    // pending and queue grow together in transfer but shrink separately: the interrupt step lowers
    // pending, while a status call takes the ID out of the queue.
    unsigned field = 0, pending = 0;
    std::vector<ULONG_PTR> queue;
    bool overrun_polarity = false;
};
Services g;

DWORD NTAPI get_irq_info(PVOID, PVOID, PVOID out) {
    static_cast<DDGETIRQINFO*>(out)->dwFlags = IRQINFO_HANDLED;
    return 0;
}
DWORD NTAPI enable_irq(PVOID, PVOID in, PVOID) {
    auto* info = static_cast<DDENABLEIRQINFO*>(in);
    // Any source bit besides the video port's vertical sync refuses the whole request and leaves
    // the stored callback as it was.
    if (info->dwIRQSources & ~DWORD(DDIRQ_VPORT0_VSYNC)) return DWORD(0x80004001UL);
    g.callback = info->dwIRQSources ? info->IRQCallback : nullptr;
    g.data = info->dwIRQSources ? info->lpIRQData : nullptr;
    return 0;
}
DWORD NTAPI nothing(PVOID, PVOID, PVOID) { return 0; }
DWORD NTAPI lock(PVOID, PVOID in, PVOID out) {
    auto* info = static_cast<DDLOCKININFO*>(in);
    if (!info || !info->lpSurfaceData || !out) return DWORD(0x80004001UL);
    static_cast<DDLOCKOUTINFO*>(out)->dwSurfacePtr = info->lpSurfaceData->fpLockPtr;
    return 0;
}
DWORD NTAPI polarity(PVOID, PVOID, PVOID out) {
    auto* p = static_cast<DDPOLARITYOUTINFO*>(out);
    // Even fields report 1 and odd fields 0, so field 2 gives 1.
    p->bPolarity = g.field % 2 == 0;
    // The caller supplies one record, so writing the second one overruns it on purpose.
    if (g.overrun_polarity) p[1].bPolarity = 1;
    return 0;
}
DWORD NTAPI transfer(PVOID, PVOID in, PVOID out) {
    auto* t = static_cast<DDTRANSFERININFO*>(in);
    g.queue.push_back(t->dwTransferID);
    ++g.pending;
    static_cast<DDTRANSFEROUTINFO*>(out)->dwBufferPolarity = g.field % 2 == 0;
    return 0;
}
DWORD NTAPI transfer_status(PVOID, PVOID, PVOID out) {
    if (g.queue.empty()) return DWORD(0x80004001UL);
    // IDs leave in the order the transfers were queued, and each is reported once.
    static_cast<DDGETTRANSFERSTATUSOUTINFO*>(out)->dwTransferID = g.queue.front();
    g.queue.erase(g.queue.begin());
    return 0;
}

VP_STATUS query(Extension* x, PQUERY_INTERFACE q) {
    // The check on identity, size and version comes before the first write, so a refused query
    // leaves the caller's record untouched.
    if (!IsEqualGUID(*q->InterfaceType, GUID_DxApi) || q->Size != sizeof(DXAPI_INTERFACE) || q->Version != 1)
        return 0x80004001UL;
    auto* api = reinterpret_cast<DXAPI_INTERFACE*>(q->Interface);
    api->Context = x;
    api->DxGetIrqInfo = get_irq_info;
    api->DxEnableIrq = enable_irq;
    api->DxSkipNextField = api->DxBobNextField = api->DxSetState = api->DxFlipOverlay = api->DxFlipVideoPort = nothing;
    api->DxGetCurrentAutoflip = api->DxGetPreviousAutoflip = nothing;
    api->DxLock = lock;
    api->DxGetPolarity = polarity;
    api->DxTransfer = transfer;
    api->DxGetTransferStatus = transfer_status;
    return NO_ERROR;
}

// The interrupt step: a finished transfer first, then the video port's vertical sync.
void interrupt(Extension*) {
    if (!g.callback) return;
    // At most one transfer finishes per interrupt. Its flag is set before the callback runs, so
    // one call carries both the transfer and the vertical sync.
    if (g.pending) {
        --g.pending;
        g.data->dwIrqFlags |= DDIRQ_BUSMASTER;
    }
    g.data->dwIrqFlags |= DDIRQ_VPORT0_VSYNC;
    g.callback(g.data);
}

class DirectXKernel : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        g = {};
        // This has to be set before load, because TestDriverEntry registers HwQueryInterface only
        // when query is filled in.
        miniport().query = query;
        miniport().on_interrupt = interrupt;
        add_display(2);
        ASSERT_EQ(load(), NO_ERROR);
        ASSERT_EQ(plat::videoport::device_count(), 1u);
    }
};

// 16,683 microseconds is one field at about 59.94 fields per second.
constexpr sim::Ticks kField = 16'683 * sim::kTicksPerUs;

TEST_F(DirectXKernel, TheKernelFindsTheServicesAndFieldInterruptsReachItsCallback) {
    plat::videoport::DxKernel dx(0);
    ASSERT_TRUE(dx.available());
    DDGETIRQINFO info{};
    EXPECT_EQ(dx.get_irq_info(info), 0u);
    EXPECT_EQ(info.dwFlags, DWORD(IRQINFO_HANDLED));
    EXPECT_EQ(dx.enable_irq(DDIRQ_DISPLAY_VSYNC), DWORD(0x80004001UL));
    ASSERT_EQ(dx.enable_irq(DDIRQ_VPORT0_VSYNC), 0u);

    plat::videoport::start_video_input(0, kField, [](unsigned field) { g.field = field; });
    // Two fields pass before the transfer is queued, so the first two interrupts carry the
    // vertical sync alone and the third carries both flags.
    sim::clock().advance(kField * 2);
    // A transfer completes at the next field, which then carries both flags.
    DDSURFACEDATA surface{};
    DDTRANSFERININFO in{&surface, 0, 10, 77, DDTRANSFER_SYSTEMMEMORY, nullptr};
    DDTRANSFEROUTINFO out{};
    EXPECT_EQ(dx.transfer(in, out), 0u);
    sim::clock().advance(kField);
    EXPECT_EQ(dx.interrupts(), (std::vector<DWORD>{DDIRQ_VPORT0_VSYNC, DDIRQ_VPORT0_VSYNC, DDIRQ_VPORT0_VSYNC | DDIRQ_BUSMASTER}));
    EXPECT_EQ(plat::videoport::video_input_fields(0), 3u);
    DDGETTRANSFERSTATUSOUTINFO status{};
    EXPECT_EQ(dx.transfer_status(status), 0u);
    EXPECT_EQ(status.dwTransferID, 77u);

    // The polarity follows the field the input raised last (field 2, even).
    DDPOLARITYOUTINFO pol{};
    EXPECT_EQ(dx.polarity(nullptr, pol), 0u);
    EXPECT_EQ(pol.bPolarity, 1u);
    surface.fpLockPtr = 0x1234000;
    DDLOCKOUTINFO locked{};
    EXPECT_EQ(dx.lock(&surface, locked), 0u);
    EXPECT_EQ(locked.dwSurfacePtr, 0x1234000u);
    EXPECT_EQ(dx.lock(nullptr, locked), 0x80004001UL);

    plat::videoport::stop_video_input(0);
    sim::clock().advance(kField * 3);
    EXPECT_EQ(dx.interrupts().size(), 3u);
}

TEST_F(DirectXKernel, AMiniportWritingPastAnOutputOrAnInterfaceIsReported) {
    {
        plat::videoport::DxKernel dx(0);
        g.overrun_polarity = true;
        DDPOLARITYOUTINFO pol{};
        dx.polarity(nullptr, pol);
        const auto reports = plat::testing::take_reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("DxGetPolarity wrote past its output of 4 bytes"), std::string::npos) << reports[0];
    }
    // Asked with a record too small for what it fills, the miniport writes past it.
    miniport().query = [](Extension* x, PQUERY_INTERFACE q) {
        // Raising the announced size gets a 16-byte request past the size check in query, which
        // then fills the full DirectX record.
        q->Size = sizeof(DXAPI_INTERFACE);
        return query(x, q);
    };
    DXAPI_INTERFACE api{};
    EXPECT_EQ(plat::videoport::query_interface(0, GUID_DxApi, sizeof(INTERFACE), 1, &api), NO_ERROR);
    const auto reports = plat::testing::take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("wrote past the interface record of 16 bytes"), std::string::npos) << reports[0];
}

TEST_F(DirectXKernel, AWrongInterfaceIsRefusedAndAMiniportWithoutQueriesHasNoServices) {
    DXAPI_INTERFACE api{};
    EXPECT_EQ(plat::videoport::query_interface(0, GUID_DxApi, sizeof api, 2, &api), 0x80004001UL);
    EXPECT_EQ(api.DxLock, nullptr);
    restart();
    // Clearing query and loading again is what removes the services, since the decision to
    // register HwQueryInterface is made at load.
    miniport() = Miniport{};
    add_display(2);
    ASSERT_EQ(load(), NO_ERROR);
    plat::videoport::DxKernel dx(0);
    EXPECT_FALSE(dx.available());
}

}  // namespace
}  // namespace vptest
