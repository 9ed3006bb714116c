// The plug-and-play manager's side: requests start as "not supported", answers are read only inside
// the pool blocks a driver hands back, and children are started once and removed when they go.
#include <gmock/gmock.h>

#include <cstring>

#include "plat/iodevice.h"
#include "plat/nt.h"
#include "plat/pnp.h"
#include "plat/testing/machine.h"

namespace {

using ::testing::ElementsAre;

// A bus driver whose answers each test sets.
struct Bus {
    PDEVICE_OBJECT child = nullptr;
    bool report_child = true;
    ULONG claimed_count = 0;           // non-zero: the relation list claims this many objects
    bool unterminated_list = false;    // the hardware IDs lack their second NUL
    // In order of arrival, each with the device it was sent to, so that Count can tell the child's
    // requests from the parent's.
    std::vector<std::pair<PDEVICE_OBJECT, UCHAR>> requests;
    // The status the latest request carried when it arrived, before Pnp changed it.
    NTSTATUS seen_status = STATUS_SUCCESS;
};
// A dispatch routine gets no context argument, so Pnp reaches the running test's answers through
// this pointer. Pnp uses it unchecked: requests may be sent only between SetUp, which sets it, and
// TearDown, which clears it.
Bus* g_bus = nullptr;

// Logs the request, then answers bus relations, hardware IDs, start and remove. Any other request
// is completed with the status it came in with, which lets a test see the initial value come back.
NTSTATUS NTAPI Pnp(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
    g_bus->requests.push_back({device, s->MinorFunction});
    g_bus->seen_status = irp->IoStatus.Status;
    NTSTATUS status = irp->IoStatus.Status;
    // The child shares this dispatch routine, so it is excluded here; otherwise it would report
    // itself as its own child.
    if (s->MinorFunction == IRP_MN_QUERY_DEVICE_RELATIONS && s->Parameters.QueryDeviceRelations.Type == BusRelations &&
        device != g_bus->child) {
        // DEVICE_RELATIONS has room for one object pointer, so a claimed count of 1000 describes
        // entries far beyond the block. Whoever asked has to free the list.
        auto* list = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), 'tseT'));
        // A non-zero claim wins over report_child; without one the count is 1 or 0.
        list->Count = g_bus->claimed_count ? g_bus->claimed_count : g_bus->report_child ? 1 : 0;
        list->Objects[0] = g_bus->child;
        // Each object in a relation list carries a reference that the receiver must drop; the
        // first test checks that the count is back at 0.
        if (g_bus->report_child) ObReferenceObject(g_bus->child);
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(list);
        status = STATUS_SUCCESS;
    } else if (s->MinorFunction == IRP_MN_QUERY_ID && s->Parameters.QueryId.IdType == BusQueryHardwareIDs) {
        const char16_t ids[] = u"A\0B";  // with its NUL: "A", "B", one NUL
        // The literal is A, NUL, B, NUL: 4 characters, 8 bytes. A complete list needs one more
        // NUL, so 10 bytes are allocated and the zero fill supplies it. The unterminated form gets
        // exactly 8, and a reader looking for the closing NUL would leave the block.
        const size_t bytes = g_bus->unterminated_list ? sizeof ids : sizeof ids + sizeof(WCHAR);
        auto* out = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, bytes, 'tseT'));
        std::memset(out, 0, bytes);
        std::memcpy(out, ids, sizeof ids);
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(out);
        status = STATUS_SUCCESS;
    } else if (s->MinorFunction == IRP_MN_START_DEVICE || s->MinorFunction == IRP_MN_REMOVE_DEVICE) {
        status = STATUS_SUCCESS;
    }
    // The status has to be in place before completion. After IoCompleteRequest the request belongs
    // to its sender again, so the return value comes from the local copy.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

class PnpManager : public plat::testing::Machine {
protected:
    void SetUp() override {
        g_bus = &bus;
        driver.MajorFunction[IRP_MJ_PNP] = Pnp;
        // Both devices belong to one driver, so requests to either arrive in Pnp and are told
        // apart by the device pointer.
        ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo), STATUS_SUCCESS);
        ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &bus.child), STATUS_SUCCESS);
    }
    void TearDown() override { g_bus = nullptr; }
    unsigned Count(PDEVICE_OBJECT device, UCHAR minor) const {
        unsigned n = 0;
        for (const auto& r : bus.requests) n += r.first == device && r.second == minor;
        return n;
    }
    DRIVER_OBJECT driver{};
    PDEVICE_OBJECT fdo = nullptr;
    Bus bus;
};

TEST_F(PnpManager, ChildrenStartOnceAndAreRemovedWhenNoLongerReported) {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto children = plat::nt::enumerate_children(fdo, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_THAT(children[0].hardware_ids, ElementsAre(u"A", u"B"));
    EXPECT_EQ(children[0].start_status, STATUS_SUCCESS);
    EXPECT_EQ(bus.child->ReferenceCount, 0);
    // The same child is reported a second time, so the number of start requests must stay at 1.
    plat::nt::enumerate_children(fdo);
    EXPECT_EQ(Count(bus.child, IRP_MN_START_DEVICE), 1u);
    // The list now has a count of 0, although Objects[0] still holds the child. Its absence from
    // the count is what must bring the remove request.
    bus.report_child = false;
    EXPECT_TRUE(plat::nt::enumerate_children(fdo).empty());
    EXPECT_EQ(Count(bus.child, IRP_MN_REMOVE_DEVICE), 1u);
    // The relation lists and ID strings handed back in all three passes have been freed by the
    // receiving side.
    EXPECT_EQ(plat::nt::pool_live_blocks(), 0u);
    EXPECT_TRUE(plat::nt::kernel_errors().empty());
}

TEST_F(PnpManager, RequestsStartAsNotSupported) {
    plat::nt::send_pnp(fdo, IRP_MN_QUERY_CAPABILITIES);
    EXPECT_EQ(bus.seen_status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(plat::nt::send_pnp(fdo, IRP_MN_SURPRISE_REMOVAL).irp_status, STATUS_NOT_SUPPORTED);
}

TEST_F(PnpManager, AnswersThatRunPastTheirBlocksAreReportedNotRead) {
    // The whole list is refused: not even the first entry, which does lie inside the block, is
    // returned.
    bus.claimed_count = 1000;
    std::vector<PDEVICE_OBJECT> objects;
    plat::nt::query_relations(fdo, BusRelations, &objects);
    EXPECT_TRUE(objects.empty());
    // Here both strings lie within the 8 bytes, so they are still returned and only the missing
    // end is reported.
    bus.unterminated_list = true;
    std::vector<std::u16string> ids;
    plat::nt::query_id(fdo, BusQueryHardwareIDs, &ids);
    EXPECT_THAT(ids, ElementsAre(u"A", u"B"));
    ASSERT_EQ(plat::nt::kernel_errors().size(), 2u);
    EXPECT_NE(plat::nt::kernel_errors()[0].find("relation list"), std::string::npos);
    EXPECT_NE(plat::nt::kernel_errors()[1].find("runs past its pool block"), std::string::npos);
    plat::nt::clear_kernel_errors();
    EXPECT_EQ(plat::nt::pool_live_blocks(), 0u);
}

}  // namespace
