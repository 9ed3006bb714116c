// A user-mode client of the queue server through the escapes: registration, a list of its own drawn
// by the chip through the indirect buffer, the pool's reclaim, and the requests it must be refused.
#include "qs_fixture.h"

namespace gastrel::testing {
namespace {

TEST_F(QueueServer, ClientListDrawsThroughTheIndirectBuffer) {
    ULONG h = reg();
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(chip_.indirect(0));  // the rings went to indirect bus-master mode
    EXPECT_EQ(mp_->user_mappings(), 1u);

    Answer a = alloc(h, 1);
    ASSERT_EQ(a.result, qs(0));
    EXPECT_EQ(a.out[5], kBlock);  // one byte is a whole block
    EXPECT_NE(a.out[8], 0u);
    std::vector<ULONG> cmds = paint({100, 50, 300, 130}, 0x00336699);
    cmds.push_back(PM4_TYPE2);  // seven dwords in all
    std::vector<uint8_t> before = desktop_pixels();
    std::memcpy(list(a), cmds.data(), cmds.size() * 4);
    list(a)[cmds.size()] = 0xDEADBEEF;  // what the filler replaces

    Answer s = submit(h, a.out[4], static_cast<ULONG>(cmds.size() * 4));
    ASSERT_EQ(s.result, qs(0));
    EXPECT_EQ(s.out[5], cmds.size() + 1);  // an odd list is padded with one filler
    EXPECT_EQ(list(a)[cmds.size()], PM4_TYPE2);
    EXPECT_EQ(esc(0xF009, {}, 0).result, qs(0));
    EXPECT_EQ(chip_.indirect_buffers_run(0), 1u);
    ASSERT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    EXPECT_EQ(ci(0x400306, {h, 0, s.out[6], s.out[7]}, 0).result, qs(0));  // its stamp has retired

    std::vector<uint8_t> after = desktop_pixels();
    ULONG cx = screen_ch()->cx;
    size_t wrong = 0;
    for (ULONG y = 0; y < screen_ch()->cy; ++y)
        for (ULONG x = 0; x < cx; ++x) {
            size_t at = (size_t{y} * cx + x) * 4;
            ULONG v, was;
            std::memcpy(&v, &after[at], 4);
            std::memcpy(&was, &before[at], 4);
            bool inside = x >= 100 && x < 300 && y >= 50 && y < 130;
            wrong += v != (inside ? 0x00336699u : was);
        }
    EXPECT_EQ(wrong, 0u);

    // The submitted run comes back when the whole pool is asked for: the engines are idle.
    Answer all = alloc(h, mp_->config().indirect_bytes);
    ASSERT_EQ(all.result, qs(0));
    EXPECT_EQ(all.out[5], mp_->config().indirect_bytes);
    EXPECT_EQ(alloc(h, 4).result, qs(QSERR_NO_RUN));
    EXPECT_EQ(release(h, all.out[4]).result, qs(0));
    EXPECT_EQ(unreg(h), qs(0));
    EXPECT_EQ(mp_->user_mappings(), 0u);
    EXPECT_EQ(mp_->indirect_buffer(), nullptr);  // the last client stopped the queue server
    EXPECT_FALSE(chip_.indirect(0));
    EXPECT_EQ(pdev()->dTotalDMABlocks, 0u);
}

TEST_F(QueueServer, RefusesRequestsOutsideTheClientsOwnRuns) {
    ULONG h = reg(), other = reg();
    Answer a = alloc(h, 2 * kBlock), b = alloc(other, kBlock);
    ASSERT_EQ(a.result, qs(0));
    ASSERT_EQ(b.result, qs(0));
    ULONG run = a.out[4];
    struct Case {
        const char* what;
        std::vector<ULONG> block;
        ULONG iEsc, status;
    } cases[] = {
        {"submission of another client's run", submit_block(h, b.out[4], 8), 0xF005, QSERR_NOT_OWNER},
        {"submission of no run", submit_block(h, 0xDEAD0000, 8), 0xF005, QSERR_NOT_OWNER},
        {"submission of a run's second block", submit_block(h, run + sizeof(DMABLOCK), 8), 0xF005, QSERR_NOT_OWNER},
        {"submission longer than the run", submit_block(h, run, 2 * kBlock + 4), 0xF005, QSERR_BAD_PARAMETERS},
        {"submission of an unaligned size", submit_block(h, run, 6), 0xF005, QSERR_MISALIGNED},
        {"submission from an unknown client", submit_block(0xDEAD0000, run, 8), 0xF005, QSERR_BAD_CLIENT},
        {"allocation of nothing", block(h), 0xF001, QSERR_BAD_PARAMETERS},
        {"release of another client's run", [&] { auto v = block(h); v[3] = b.out[4]; return v; }(), 0xF002, QSERR_NOT_OWNER},
        {"release of no run", block(h), 0xF002, QSERR_NOT_OWNER},
    };
    for (const Case& c : cases) EXPECT_EQ(esc(c.iEsc, c.block, 64).result, qs(c.status)) << c.what;
    auto offset = submit_block(h, run, 8, QSF_RETIRE | QSF_OFFSET);
    offset[9] = 12;
    EXPECT_EQ(esc(0xF005, offset, 64).result, qs(QSERR_BAD_PARAMETERS)) << "offset beyond the list";
    EXPECT_EQ(alloc(h, mp_->config().indirect_bytes + 1).result, qs(QSERR_TOO_LARGE));
    EXPECT_EQ(chip_.indirect_buffers_run(0), 0u);  // nothing refused reached the chip

    // Another process can neither use nor end these clients.
    ULONG pid = plat::gdi::current_process(), intruder = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(intruder));
    EXPECT_EQ(alloc(h, 4).result, qs(QSERR_BAD_CLIENT));
    EXPECT_EQ(submit(h, run, 8).result, qs(QSERR_BAD_CLIENT));
    EXPECT_EQ(unreg(h), qs(QSERR_BAD_CLIENT));
    EXPECT_EQ(ci(0x400305, {h, 0, 0, 0}, 0).result, qs(QSERR_BAD_CLIENT));
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    EXPECT_EQ(submit(h, run, 8).result, qs(0));
    EXPECT_EQ(unreg(h), qs(0));
    EXPECT_EQ(unreg(h), qs(QSERR_BAD_CLIENT));  // a handle taken back is unknown
    EXPECT_EQ(unreg(other), qs(0));
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(QueueServer, ClientsOfOneProcessShareTheirMappingAndGoWithTheProcess) {
    ULONG pid = plat::gdi::current_process(), client = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(client));
    ULONG h1 = reg(), h2 = reg();
    EXPECT_EQ(mp_->user_mappings(), 1u);
    Answer a1 = alloc(h1, 4), a2 = alloc(h2, 4);
    EXPECT_EQ(a1.out[8] - a1.out[9], a2.out[8] - a2.out[9]);  // one view of the buffer
    EXPECT_EQ(unreg(h1), qs(0));
    EXPECT_EQ(mp_->user_mappings(), 1u);  // the other client still uses it
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    ASSERT_TRUE(plat::gdi::process_destroy(client));  // without unregistering its last client
    EXPECT_EQ(pdev()->cQSClients, 0u);
    EXPECT_EQ(mp_->user_mappings(), 0u);
    EXPECT_EQ(mp_->indirect_buffer(), nullptr);
    EXPECT_FALSE(pdev()->flQS & QS_RUNNING);
    EXPECT_EQ(unreg(h2), qs(QSERR_BAD_CLIENT));
}

TEST_F(QueueServer, RegistrationFailuresLeaveNoClient) {
    mp_->fail(0x232054, sim::miniport::kInvalidParameter, 0, 1);  // no DMA buffer for the queue server
    EXPECT_EQ(reg(QSERR_NO_QUEUE_SERVER), 0u);
    EXPECT_TRUE(printed("uQSRegisterClient - failed to allocate indirect DMA"));
    mp_->fail(0x2320A0, sim::miniport::kInvalidParameter, 0, 1);  // the buffer cannot be mapped into the process
    EXPECT_EQ(reg(QSERR_CLIENT_SETUP), 0u);
    EXPECT_EQ(pdev()->cQSClients, 0u);
    EXPECT_EQ(mp_->indirect_buffer(), nullptr);

    std::vector<ULONG> handles;
    for (int i = 0; i < 128; ++i) handles.push_back(reg());
    EXPECT_EQ(reg(QSERR_TOO_MANY_CLIENTS), 0u);
    EXPECT_EQ(pdev()->cQSClients, 128u);
    for (ULONG h : handles) EXPECT_EQ(unreg(h), qs(0));
    EXPECT_EQ(mp_->indirect_buffer(), nullptr);
}

TEST_F(QueueServer, RunsReturnOnlyAfterTheEnginePassedTheirStamps) {
    ULONG h = reg();
    Answer a = alloc(h, mp_->config().indirect_bytes);
    ASSERT_EQ(a.result, qs(0));
    list(a)[0] = PM4_TYPE2;
    list(a)[1] = PM4_TYPE2;
    chip_.hold(0, 1000000);  // the engine has not reached the list yet
    Answer s = submit(h, a.out[4], 8, QSF_CONSUME);
    ASSERT_EQ(s.result, qs(0));
    EXPECT_EQ(alloc(h, mp_->config().indirect_bytes).result, qs(QSERR_NO_RUN));  // its block is still the engine's
    EXPECT_EQ(ci(0x400305, {h, 0, s.out[6], s.out[7]}, 0).result, qs(QSERR_NOT_REACHED));
    chip_.hold(0, 1);
    EXPECT_EQ(esc(0xF009, {}, 0).result, qs(0));
    Answer b = alloc(h, mp_->config().indirect_bytes);
    EXPECT_EQ(b.result, qs(0));
    EXPECT_EQ(b.out[9], a.out[9]);  // the reclaimed first block leads the whole pool again

    // A run freed against a stamp of the caller's waits for it like a submitted one.
    ULONG ulStampLow = static_cast<ULONG>(pdev()->liLastTimeStamp) + 1000;
    auto f = block(h, QSF_CALLER_STAMP);
    f[3] = b.out[4], f[6] = ulStampLow, f[7] = static_cast<ULONG>(pdev()->liLastTimeStamp >> 32);
    EXPECT_EQ(esc(0xF002, f, 64).result, qs(0));
    Answer rest = alloc(h, mp_->config().indirect_bytes);
    EXPECT_EQ(rest.result, qs(0));  // the engines are idle: every submitted run returns
    EXPECT_EQ(release(h, rest.out[4], QSF_TRIM, 0).result, qs(0));  // trimmed to nothing: freed at once
    EXPECT_EQ(unreg(h), qs(0));
}

// A miniport that says lists are to be copied: the list's packets go through the ring itself.
class CopyingQueueServer : public QueueServer {
protected:
    void configure() override {
        sim::gastrel::MiniportConfig c;
        c.qs_caps = QSCAPS_COPY_LISTS;
        fresh(c);
    }
};

TEST_F(CopyingQueueServer, ClientListIsCopiedIntoTheRing) {
    ULONG h = reg();
    Answer a = alloc(h, 64);
    ASSERT_EQ(a.result, qs(0));
    std::vector<ULONG> cmds = paint({10, 10, 60, 30}, 0x00ABCDEF);
    std::memcpy(list(a), cmds.data(), cmds.size() * 4);
    ASSERT_EQ(submit(h, a.out[4], static_cast<ULONG>(cmds.size() * 4)).result, qs(0));
    EXPECT_EQ(esc(0xF009, {}, 0).result, qs(0));
    EXPECT_EQ(chip_.indirect_buffers_run(0), 0u);
    ASSERT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    std::vector<uint8_t> px = desktop_pixels();
    ULONG v = 0;
    std::memcpy(&v, &px[(size_t{20} * screen_ch()->cx + 30) * 4], 4);
    EXPECT_EQ(v, 0x00ABCDEFu);
    EXPECT_EQ(unreg(h), qs(0));
}

}  // namespace
}  // namespace gastrel::testing
