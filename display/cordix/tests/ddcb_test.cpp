// DirectDraw's command buffers: lists taken from the queue server, their bookkeeping, and the
// textured copy they carry, executed by the chip from a list and from the ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddraw_fixture.h"
#include "sim/clock.h"

namespace cordix::testing {
namespace {

// Command-buffer tests that drive AllocCB and SubmitCB directly, then through the pair
// pDdBeginPackets and vDdCommitPackets that the packet writers use. Retry rules are tested by
// swapping the queue server's function pointers for scripted ones that share state through
// gpScript, so the real interface has to be put back before a test ends. The other list tests use
// the real queue server, and two of them let the simulated chip execute the packets and wait for
// idle before looking at the outcome. A last fixture runs the packet builder on a plain array and
// compares single words.
class DirectDrawCommandBuffers : public DirectDrawFixture {};

// A queue server that answers allocations from a script, for the retry rules.
struct Answer {
    // The result code goes back to the caller as it stands; cjGranted replaces the size in the
    // request, so an answer can grant more or less than was asked.
    ULONG result, cjGranted;
};
struct Scripted {
    std::vector<Answer> answers;
    // Index of the answer to give next. Once it reaches the end of answers, further requests get a
    // plain QS_OK with 0x8000 bytes.
    size_t next = 0;
    std::vector<std::pair<ULONG, ULONG>> asked;  // flags, bytes
    std::vector<QS_HLIST> freed;
    // Stands in for list memory: 0x4000 words of 4 bytes are 0x10000 bytes, twice the default
    // grant of 0x8000.
    alignas(8) ULONG aulList[0x4000] = {};
};
// The queue server's function pointers carry no context argument, so the script is reached through
// this global. It points at a local of the running case and must not be used after that case ends.
Scripted* gpScript;

ULONG APIENTRY uScriptedAlloc(QSALLOCLIST* p) {
    // Log the request first, because the granted size overwrites cjBytes two lines below.
    gpScript->asked.push_back({p->flags, p->cjBytes});
    const Answer a = gpScript->next < gpScript->answers.size() ? gpScript->answers[gpScript->next++] : Answer{QS_OK, 0x8000};
    p->cjBytes = a.cjGranted;
    // The index has already moved on, so the first scripted answer yields handle 0x10001 and the
    // second 0x10002.
    p->hOutList = 0x10000 + static_cast<ULONG>(gpScript->next);
    p->pvList = a.result == QS_OK ? ulAddress(gpScript->aulList) : 0;
    return a.result;
}
ULONG APIENTRY uScriptedFree(QSALLOCLIST* p) {
    // The handle to free is read from hInList, not from hOutList where the allocation left it.
    gpScript->freed.push_back(p->hInList);
    return QS_OK;
}

TEST_F(DirectDrawCommandBuffers, JoiningTakesTheBlockSizeAndLowersALargerWatermark) {
    ASSERT_TRUE(start());
    // Two blocks is more than a single list can hold, so joining has to lower it to one block less
    // 1024.
    pdev()->ulWatermark8 = pdev()->dDMABlockSize * 2;
    dd_ = std::make_unique<plat::dx::Runtime>(*device_);
    ASSERT_TRUE(dd_->get_info() && dd_->enable());
    EXPECT_EQ(dd()->cjPreferredList, pdev()->dDMABlockSize);
    EXPECT_EQ(pdev()->ulWatermark8, pdev()->dDMABlockSize - 1024);
    // Joining again succeeds without registering a second time; the count on the next line would
    // otherwise be 3.
    EXPECT_TRUE(bDdEnableQS(pdev()));  // a client already
    EXPECT_EQ(pdev()->cQSClients, 2u);  // with the Direct3D library's
}

TEST_F(DirectDrawCommandBuffers, ListsAreTakenAndRetriedByTheQueueServersAnswers) {
    ASSERT_TRUE(start_dd());
    const ULONG pref = dd()->cjPreferredList;
    struct Case {
        const char* name;
        // cdw and cdwList count dwords, while the requests in asked count bytes: 40 dwords are
        // asked for as 160 bytes. After a shortage that minimum is requested with
        // QSF_ALLOC_LARGEST. A grant of 400 bytes is kept as a list of 100 dwords, but a grant of
        // exactly 160 is freed and the preferred size is requested again.
        ULONG cdw;
        std::vector<Answer> answers;
        std::vector<std::pair<ULONG, ULONG>> asked;
        size_t freed;
        bool listed;
        ULONG cdwList;
    } cases[] = {
        {"preferred size granted", 40, {{QS_OK, pref}}, {{0, pref}}, 0, true, pref / 4},
        {"larger than preferred asked", pref / 4 + 8, {{QS_OK, pref + 32}}, {{0, pref + 32}}, 0, true, pref / 4 + 8},
        {"out of memory, then a larger list", 40, {{QSERR_NO_DMA_MEMORY, 0}, {QS_OK, 400}},
         {{0, pref}, {QSF_ALLOC_LARGEST, 160}}, 0, true, 100},
        {"out of memory, an exact list given back", 40, {{QSERR_NO_DMA_MEMORY, 0}, {QS_OK, 160}, {QS_OK, pref}},
         {{0, pref}, {QSF_ALLOC_LARGEST, 160}, {0, pref}}, 1, true, pref / 4},
        {"out of memory twice", 40, {{QSERR_NO_DMA_MEMORY, 0}, {QSERR_NO_DMA_MEMORY, 0}, {QS_OK, pref}},
         {{0, pref}, {QSF_ALLOC_LARGEST, 160}, {0, pref}}, 0, true, pref / 4},
        {"another failure", 40, {{QSERR_BAD_CLIENT, 0}}, {{0, pref}}, 0, false, 0},
    };
    // The scripted pointers refer to memory that dies with each case, so the real interface is
    // saved here and restored after the loop.
    const QSINTERFACE real = dd()->qsInterface;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted script;
        script.answers = c.answers;
        gpScript = &script;
        dd()->qsInterface.pfnAllocList = uScriptedAlloc;
        dd()->qsInterface.pfnFreeList = uScriptedFree;
        // With no open list and no free dwords, AllocCB has to go to the queue server instead of
        // carving the reservation from the previous case's list.
        dd()->cdwFree = 0;
        dd()->pulCBWrite = nullptr;
        ULONG* p = AllocCB(hw(), c.cdw);
        EXPECT_EQ(script.asked, c.asked);
        EXPECT_EQ(script.freed.size(), c.freed);
        EXPECT_EQ(p != nullptr, c.listed);
        if (c.listed) {
            EXPECT_EQ(dd()->cdwList, c.cdwList);
            // The reservation is the count asked for, not the size of the list that was granted.
            EXPECT_EQ(dd()->cdwReserved, c.cdw);
            // Room left: the next reservation takes no new list.
            EXPECT_EQ(AllocCB(hw(), 8), p);
            // An unchanged number of requests shows that the second reservation came out of the
            // open list. It also returned the same pointer, since reserving alone does not move
            // the write position.
            EXPECT_EQ(script.asked.size(), c.asked.size());
        } else {
            EXPECT_TRUE(printed("AllocCB - Major Queue Server problem!!!"));
        }
    }
    dd()->qsInterface = real;
    // Forget the scripted list as well; its memory was part of a Script that is gone, and a later
    // reservation would write into it.
    dd()->pulCBWrite = nullptr;
    dd()->cdwFree = 0;
}

TEST_F(DirectDrawCommandBuffers, SubmittingCountsWhatWasWritten) {
    ASSERT_TRUE(start_dd());
    EXPECT_EQ(SubmitCB(hw(), nullptr), 0u);
    EXPECT_TRUE(printed("SubmitCB - Null pCB Pointer eh!"));
    // A valid pointer, but no list has been opened yet, so the submit is refused by a different
    // check from the null one.
    ULONG aul[1];
    EXPECT_EQ(SubmitCB(hw(), aul), 0u);
    EXPECT_TRUE(printed("SubmitCB -  We don't have a CB!"));
    ULONG* p = AllocCB(hw(), 10);
    ASSERT_TRUE(p);
    const LONG free0 = dd()->cdwFree;
    // SubmitCB takes the position after the last dword written and returns bytes: six dwords make
    // 24. Writing fewer than the ten reserved is allowed, and the four unused ones stay free for
    // the next reservation.
    EXPECT_EQ(SubmitCB(hw(), p + 6), 24u);
    EXPECT_EQ(dd()->cdwFree, free0 - 6);
    EXPECT_EQ(dd()->pulCBWrite, p + 6);
    p = AllocCB(hw(), 4);
    // Five dwords against a reservation of four are reported, yet the full 20 bytes are still
    // counted.
    EXPECT_EQ(SubmitCB(hw(), p + 5), 20u);
    EXPECT_TRUE(printed("entries consumed exceeds space allocated"));
    EXPECT_EQ(AllocCB(nullptr, 4), nullptr);
    EXPECT_TRUE(printed("AllocCB - Null pHw Pointer eh!"));
}

// A packet group in flight on a stopped chip and every other list held by another client: the
// driver gives up within the chip's answer time, and takes a list again once the chip retires.
TEST_F(DirectDrawCommandBuffers, AStoppedChipEndsTheWaitForAList) {
    ASSERT_TRUE(start_dd());
    QS_HCLIENT other;
    ASSERT_EQ(uQSRegisterClient(pdev(), &other, FALSE), QS_OK);
    // The chip stops before the group is committed, so the list holding it stays in flight.
    chip_.hang(0);
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(pdev(), 8, &pStart);
    ASSERT_TRUE(p);
    for (int i = 0; i < 8; ++i) *p++ = 0x80000000;  // type-2 fillers
    vDdCommitPackets(nullptr, nullptr, pdev(), 8, &pStart);
    std::vector<QSALLOCLIST> held;
    // Two sweeps are needed: the first takes lists of 0x10000 bytes until one is refused, the
    // second takes what remains at the driver's own block size.
    hold_all_lists(other, held);
    hold_all_lists(other, held, pdev()->dDMABlockSize);
    const uint64_t before = sim::clock().now();
    EXPECT_EQ(pDdBeginPackets(pdev(), 8, &pStart), nullptr);
    // The limit is in simulated time, so the test does not depend on the speed of the host.
    EXPECT_LT(sim::clock().now() - before, 2 * sim::kTicksPerSecond);
    EXPECT_TRUE(printed("AllocCB - no list came free"));
    // Running out of time is told apart from a failing queue server; this message belongs to the
    // latter.
    EXPECT_FALSE(printed("AllocCB - Major Queue Server problem!!!"));
    // The other client still holds its lists. What comes free is the list of the first group,
    // which the chip can now finish.
    chip_.release(0);
    p = pDdBeginPackets(pdev(), 8, &pStart);
    ASSERT_TRUE(p);
    for (int i = 0; i < 8; ++i) *p++ = 0x80000000;
    vDdCommitPackets(nullptr, nullptr, pdev(), 8, &pStart);
    PM4_IDLE(hw());
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    // The lists go back before their client unregisters.
    give_back(held, held.size());
    EXPECT_EQ(uQSUnregisterClient(other), QS_OK);
}

// A 32 x 32 texture copied onto a 64 x 64 surface at (16, 8), from a list and from the ring.
TEST_F(DirectDrawCommandBuffers, TheTexturedCopyIsDrawnByTheChip) {
    ASSERT_TRUE(start_dd());
    struct Case {
        const char* name;
        bool list;
    } cases[] = {{"queue-server list", true}, {"ring", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CH* pchSrc = AllocCHWithPitch(&pdev()->heapLocal, 32 * 4, 32, CH_FIXED | CH_NEVERTILE);
        CH* pchDst = AllocCHWithPitch(&pdev()->heapLocal, 64 * 4, 64, CH_FIXED | CH_NEVERTILE);
        ASSERT_TRUE(pchSrc && pchDst);
        auto* src = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pchSrc->pjLinear));
        // Each texel stores its own position, y from bit 8 and x from bit 0, so a pixel read back
        // tells which texel reached it: texel (4, 22) is 0xFF001604. lPitch is in bytes and is
        // divided by 4 to index dwords.
        for (ULONG y = 0; y < 32; ++y)
            for (ULONG x = 0; x < 32; ++x) src[y * (pchSrc->lPitch / 4) + x] = 0xFF000000 | y << 8 | x;
        // Zero differs from every source texel, whose top byte is 0xFF, so pixels the copy did not
        // touch can be recognised.
        std::memset(reinterpret_cast<void*>(static_cast<ULONG_PTR>(pchDst->pjLinear)), 0, pchDst->cjSize);
        // Without this status bit pDdBeginPackets reserves room in the ring. The bit is set again
        // at the end of the case.
        if (!c.list) pdev()->flStatus &= ~STAT_DD_QS;

        // The source pitch is given in bytes and the destination pitch in pixels. The rectangle
        // runs from (16, 8) to (48, 40) with right and bottom excluded, which is 32 x 32 and so
        // copies without scaling.
        const ULONG P[20] = {pchSrc->ulChipAddress, pchSrc->lPitch, 32, 32, 6, 0, 0, 32, 32,
                             pchDst->ulChipAddress, pchDst->lPitch / 4, 64, 64, 0x1800, 16, 8, 48, 40, 0, 0};
        ULONG* pStart = nullptr;
        ULONG* p = pDdBeginPackets(pdev(), 3 + TEXCOPY_PACKET_DWORDS, &pStart);
        ASSERT_TRUE(p);
        *p++ = 0x00010736;  // the scissor: the whole destination
        *p++ = 0;
        *p++ = 63u << 16 | 63;
        ULONG* pEnd = dd()->pfnTexCopyPacket(P, p);
        EXPECT_EQ(pEnd - p, TEXCOPY_PACKET_DWORDS);
        // The count starts at pStart, so it includes the three scissor dwords in front of the copy
        // packet.
        const ULONG cdw = static_cast<ULONG>(pEnd - pStart);
        // A client's commit hands its list to the chip and leaves none behind.
        vDdCommitPackets(pchSrc, pchDst, pdev(), cdw, &pStart);
        if (c.list) {
            EXPECT_EQ(dd()->pulCBWrite, nullptr);
        }
        // The commit only queues the work; reading the surface before the chip is idle could show
        // the old zeros.
        PM4_IDLE(hw());
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        std::vector<uint8_t> got = chip_.read_surface(pchDst->ulChipAddress, pchDst->lPitch, false, 64, 64, 4);
        ASSERT_EQ(got.size(), 64u * 64 * 4);
        auto at = [&](ULONG x, ULONG y) {
            ULONG v;
            std::memcpy(&v, &got[(y * 64 + x) * 4], 4);
            return v;
        };
        EXPECT_EQ(at(16, 8), 0xFF000000u);
        EXPECT_EQ(at(47, 39), 0xFF000000u | 31 << 8 | 31);
        // Subtracting the origin (16, 8) from (20, 30) gives texel (4, 22).
        EXPECT_EQ(at(20, 30), 0xFF000000u | 22 << 8 | 4);
        // The pixels just left and just right of the rectangle stay zero, which pins both edges.
        EXPECT_EQ(at(15, 8), 0u);
        EXPECT_EQ(at(48, 39), 0u);
        pdev()->flStatus |= STAT_DD_QS;
        FreeCH(pchSrc);
        FreeCH(pchDst);
    }
}

// No device is started here: the builder needs nothing but the parameter array and room for
// TEXCOPY_PACKET_DWORDS.
class TexturedCopyPacket : public plat::testing::Machine, protected FreshDriver {};

TEST_F(TexturedCopyPacket, FlagsAndTheLastColumn) {
    ULONG P[20] = {0x100000, 256, 64, 32, 6, 0, 0, 64, 32, 0x200000, 512, 640, 480, 0x1800, 0, 0, 2048, 32, 0, 0x77};
    ULONG aul[TEXCOPY_PACKET_DWORDS];
    P[18] = 0x1 | 0x2 | 0x4 | 0x10 | 0x40 | 0x80 | 0x100;
    pBuildTexCopyPacket(P, aul);
    // The scissor holds the last row and column, not the size: 480 and 640 become 479 and 639.
    EXPECT_EQ(aul[4], 479u << 16 | 639);
    EXPECT_EQ(aul[5], 512u | 0x10000);
    EXPECT_EQ(aul[8], 0x91000000u | 0x100000 | 3);
    EXPECT_EQ(aul[9], 6u | 0x80 | 0x20000000 | 0x40);
    EXPECT_EQ(aul[10], 0x100000u | 4 | 8);
    EXPECT_EQ(aul[12], 0x500u);
    EXPECT_EQ(aul[15], 31u << 16 | 63);
    // With these flags the word is derived from twice the source pitch: 512 less 32 is 480.
    EXPECT_EQ(aul[16], 256u * 2 - 32);
    EXPECT_EQ(aul[20], 0x77u);
    EXPECT_EQ(aul[21], 0xFFFFFFu);
    float x;
    std::memcpy(&x, &aul[33], 4);
    // The right edge was given as 2048 and is held just below it, at 2047.9.
    EXPECT_FLOAT_EQ(x, 2047.9f);
    std::memcpy(&x, &aul[30], 4);
    EXPECT_FLOAT_EQ(x, 32.0f);
}

}  // namespace
}  // namespace cordix::testing
