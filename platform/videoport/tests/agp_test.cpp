// The AGP interface from VideoPortQueryServices: reservations, commits and their misuse.
#include "fixture.h"

namespace vptest {
namespace {

// Loads one miniport and fills in the size and version that the AGP query expects. The query
// itself is left to each test, so that a test can change the version first.
class Agp : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        add_display(2);
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
        agp.Size = sizeof(agp);
        agp.Version = VIDEO_PORT_AGP_INTERFACE_VERSION_1;
    }
    VP_STATUS query() { return VideoPortQueryServices(ext(), VideoPortServicesAGP, reinterpret_cast<PINTERFACE>(&agp)); }
    VIDEO_PORT_AGP_INTERFACE agp{};
};

// Follows one buffer through all four steps: reserve and commit physical pages, then reserve and
// commit a virtual view of them. A byte written through the view must show up on the bus.
TEST_F(Agp, AReservedCommittedBufferIsMemoryTheBusReaches) {
    ASSERT_EQ(query(), NO_ERROR);
    PVOID pctx = nullptr, vctx = nullptr;
    PHYSICAL_ADDRESS pa = agp.AgpReservePhysical(agp.Context, 16, VpWriteCombined, &pctx);
    ASSERT_NE(pa.QuadPart, 0);
    ASSERT_TRUE(agp.AgpCommitPhysical(agp.Context, pctx, 16, 0));
    ASSERT_NE(agp.AgpReserveVirtual(agp.Context, nullptr, pctx, &vctx), nullptr);
    // Commits 4 pages starting at page 2 of the reservation, so va points at the third page. That
    // is why the bus read below adds 2 * 0x1000 to the physical base.
    auto* va = static_cast<PUCHAR>(agp.AgpCommitVirtual(agp.Context, vctx, 4, 2));
    ASSERT_NE(va, nullptr);
    va[0] = 0x5C;
    UCHAR seen = 0;
    ASSERT_TRUE(sim::bus().dma_read(pa.QuadPart + 2 * 0x1000, &seen, 1));
    EXPECT_EQ(seen, 0x5C);
    // Only the physical commit of 16 pages counts; the 4 virtual pages are not added.
    EXPECT_EQ(plat::videoport::agp_committed_pages(), 16u);

    // Undone in the reverse order of the setup, the view before the pages under it, until no
    // reservation of either kind is live.
    agp.AgpFreeVirtual(agp.Context, vctx, 4, 2);
    agp.AgpReleaseVirtual(agp.Context, vctx);
    agp.AgpFreePhysical(agp.Context, pctx, 16, 0);
    agp.AgpReleasePhysical(agp.Context, pctx);
    EXPECT_EQ(plat::videoport::agp_live_physical(), 0u);
    EXPECT_EQ(plat::videoport::agp_live_virtual(), 0u);
}

TEST_F(Agp, CommitsOutsideTheReservationOrOfUncommittedPagesFail) {
    ASSERT_EQ(query(), NO_ERROR);
    PVOID pctx = nullptr, vctx = nullptr;
    agp.AgpReservePhysical(agp.Context, 8, VpCached, &pctx);
    // 8 pages from page 1 would end at 9, one past the reservation.
    EXPECT_FALSE(agp.AgpCommitPhysical(agp.Context, pctx, 8, 1));
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a bounds check that simply added count and offset
    // would let this through.
    EXPECT_FALSE(agp.AgpCommitPhysical(agp.Context, pctx, 0xFFFFFFFF, 2));
    ASSERT_TRUE(agp.AgpCommitPhysical(agp.Context, pctx, 4, 0));
    agp.AgpReserveVirtual(agp.Context, nullptr, pctx, &vctx);
    // Only pages 0 to 3 have physical backing, so a view of all 8 must fail as a whole.
    EXPECT_EQ(agp.AgpCommitVirtual(agp.Context, vctx, 8, 0), nullptr);
    EXPECT_EQ(plat::videoport::reports().size(), 1u);
    plat::videoport::clear_reports();
}

TEST_F(Agp, ServiceAbsenceWrongVersionAndInjectedFailures) {
    agp.Version = 2;
    EXPECT_EQ(query(), ERROR_INVALID_PARAMETER);
    agp.Version = VIDEO_PORT_AGP_INTERFACE_VERSION_1;
    plat::videoport::set_agp_available(false);
    // Any error will do here; the test does not fix which one an absent service returns.
    EXPECT_NE(query(), NO_ERROR);
    plat::videoport::set_agp_available(true);
    ASSERT_EQ(query(), NO_ERROR);
    // Starts as a non-null dummy so that the check below proves the failed reserve wrote null.
    PVOID pctx = (PVOID)1;
    plat::videoport::agp_fail("ReservePhysical");
    EXPECT_EQ(agp.AgpReservePhysical(agp.Context, 1, VpNonCached, &pctx).QuadPart, 0);
    EXPECT_EQ(pctx, nullptr);
    // Switched off again so the next reserve can succeed and the commit fails on its own account.
    plat::videoport::agp_fail("ReservePhysical", false);
    plat::videoport::agp_fail("CommitPhysical");
    agp.AgpReservePhysical(agp.Context, 1, VpNonCached, &pctx);
    EXPECT_FALSE(agp.AgpCommitPhysical(agp.Context, pctx, 1, 0));
}

}  // namespace
}  // namespace vptest
