// The queue server: clients and their handles, the pool behind them, process death, capabilities,
// and command lists the chip fetches, stamps and hands back.
#include "fixture.h"

#include "cordix/ring/dmapool.h"
#include "cordix/ring/qs.h"
#include "video/ioctl.h"

namespace cordix::testing {
namespace {

constexpr ULONG kScratch = 0x1000;  // a register the lists below write

// SetUp starts the device without any client, so the first call to client() in a test is also what
// builds the pool. The helpers wrap the driver's in-and-out QSALLOCLIST, and TearDown searches the
// printed messages for broken bookkeeping.
class QueueServer : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start());
    }
    // No structural check of the queue server, the pool or the ring failed on the way.
    void TearDown() override {
        // The search runs before DeviceFixture::TearDown, so it covers what the test itself caused
        // and not what the base class prints afterwards.
        for (const char* m : {"vDisableQSClient - client still has allocated blocks",
                              "vDisableQS - dTotalDMABlocks != 0, some blocks remaining?",
                              "uQSSubmitList - Error no timestamp flags set!", "RING size to allocate exceeds max size",
                              "RING entries consumed exceeds space allocated", "PM4 not enabled!",
                              "vInsertFreeDMABlock - block never submitted or allocated",
                              "vInsertSubmittedDMABlock - block never allocated",
                              "uQSAllocList - cleaning block never submitted!"})
            EXPECT_FALSE(printed(m)) << m;
        DeviceFixture::TearDown();
    }
    QS_HCLIENT client(BOOL bProcess = FALSE) {
        QS_HCLIENT h = 0xDEAD;
        EXPECT_EQ(uQSRegisterClient(pdev(), &h, bProcess), QS_OK);
        return h;
    }
    // dwSize has to match the structure or the call is refused. The other fields start at zero, so
    // a test sets just those its call reads.
    QSALLOCLIST block(QS_HCLIENT h, ULONG flags = 0) {
        QSALLOCLIST l{};
        l.dwSize = sizeof l;
        l.hclient = h;
        l.flags = flags;
        return l;
    }
    // cjBytes goes in as the size wanted and comes back as the size granted in whole blocks: 1
    // becomes 0x8000. A failed allocation is recorded, but the list is still returned.
    QSALLOCLIST alloc(QS_HCLIENT h, ULONG cj) {
        QSALLOCLIST l = block(h);
        l.cjBytes = cj;
        EXPECT_EQ(uQSAllocList(&l), QS_OK);
        return l;
    }
    // The list as the driver's own clients write it: through the kernel address of the pool.
    ULONG* words(const QSALLOCLIST& l) { return reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(l.pvList)); }
    // Nothing here checks the length, so the words must fit the run that alloc() returned. hInList
    // names the run to submit and hOutList is where the allocation put it. A successful call
    // returns cjBytes as a count of words, not bytes, which is why it is set afresh for each
    // submission.
    ULONG submit(QSALLOCLIST& l, std::vector<ULONG> list, ULONG flags = QSF_RETIRE) {
        std::copy(list.begin(), list.end(), words(l));
        l.hInList = l.hOutList;
        l.cjBytes = static_cast<ULONG>(list.size() * 4);
        l.flags = flags;
        return uQSSubmitList(&l);
    }
    std::vector<sim::cordix::Packet> indirect_packets(unsigned c = 0) {
        std::vector<sim::cordix::Packet> v;
        for (const auto& p : chip_.packets(c))
            if (p.indirect) v.push_back(p);
        return v;
    }
    // The free list is a ring closed by its head, and each entry stands for a run of adjacent
    // blocks, so the runs' lengths are added up instead of the entries. An empty list gives 0.
    // Runs still waiting for a stamp are not counted.
    ULONG free_blocks() {
        ULONG n = 0;
        DMAPOOL* pool = &pdev()->aPools[0];
        DMABLOCK* h = pdmabFreeHead(pool);
        for (DMABLOCK* p = h->pNext; p != h; p = p->pNext) n += p->wRunBlocks;
        return n;
    }
    // Gives null once the client is gone, which the process death test relies on.
    QSCLIENT* record(QS_HCLIENT h) { return pqscFromHandle(h); }
    // A device of one controller: its video memory is the local pool clients map too.
    void single_controller() {
        // This replaces the device that SetUp started, so call it before registering clients. The
        // configuration has to change before start() for the new device to come up with one
        // controller. A failed ASSERT in here leaves just this helper, not the calling test.
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        mp_.config().second_controller = false;
        ASSERT_TRUE(start());
    }
};

TEST_F(QueueServer, TheFirstClientBuildsThePoolAndTheLastTakesItDown) {
    QS_HCLIENT a = client();
    EXPECT_TRUE(pdev()->dQSState & QSSTATE_ENABLED);
    EXPECT_TRUE(chip_.indirect(0));
    EXPECT_TRUE(chip_.indirect(1));
    // 16 blocks of 0x8000 bytes make a pool of 0x80000 bytes.
    EXPECT_EQ(pdev()->dTotalDMABlocks, 16u);
    QS_HCLIENT b = client();
    EXPECT_NE(a, b);
    // Handles are no addresses of the driver's.
    EXPECT_NE(reinterpret_cast<QSCLIENT*>(static_cast<ULONG_PTR>(a)), record(a));
    // With b still registered the pool has to survive, and the queue server goes down with the
    // last client. Taking the pool down at the first unregistration would pull it from under b.
    EXPECT_EQ(uQSUnregisterClient(a), QS_OK);
    EXPECT_TRUE(pdev()->dQSState & QSSTATE_ENABLED);
    EXPECT_EQ(uQSUnregisterClient(b), QS_OK);
    EXPECT_FALSE(pdev()->dQSState & QSSTATE_ENABLED);
    EXPECT_FALSE(chip_.indirect(0));
    EXPECT_EQ(pdev()->dTotalDMABlocks, 0u);
    EXPECT_TRUE(mp_.indirect_words().empty());
    // Stale, forged and empty handles name nothing.
    for (QS_HCLIENT h : {a, b, a + 1, 0ul, 0x00010000ul, 0xFFFFFFFFul}) EXPECT_EQ(uQSUnregisterClient(h), QSERR_BAD_CLIENT) << h;
    // A zeroed PDEV is readable memory but no device of the driver's, and it must be turned away
    // with the same result as a null pointer.
    PDEV forged{};
    QS_HCLIENT h = 0;
    EXPECT_EQ(uQSRegisterClient(&forged, &h, FALSE), QSERR_BAD_PARAMETERS);
    EXPECT_EQ(uQSRegisterClient(nullptr, &h, FALSE), QSERR_BAD_PARAMETERS);
    expect_clean();
}

TEST_F(QueueServer, TheHundredAndTwentyNinthClientIsRefused) {
    std::vector<QS_HCLIENT> v;
    for (int i = 0; i < QS_MAX_CLIENTS; ++i) v.push_back(client());
    QS_HCLIENT h = 0xDEAD;
    EXPECT_EQ(uQSRegisterClient(pdev(), &h, FALSE), QSERR_TOO_MANY_CLIENTS);
    EXPECT_TRUE(printed("uQSRegisterClient - too many clients"));
    // Unregistering the earlier clients with QS_OK shows that the refused registration did not
    // disturb their handles.
    for (QS_HCLIENT c : v) EXPECT_EQ(uQSUnregisterClient(c), QS_OK);
    expect_clean();
}

TEST_F(QueueServer, APoolThatCannotBeBuiltRefusesTheClient) {
    mp_.fail(0x232054);
    // The handle starts as a non-zero value so that the check below proves the failing call
    // cleared it. A caller that ignores the result is then left with 0, which names no client.
    QS_HCLIENT h = 0xDEAD;
    EXPECT_EQ(uQSRegisterClient(pdev(), &h, FALSE), QSERR_NO_DMA_MEMORY);
    EXPECT_EQ(h, 0u);
    mp_.clear_failures();
    // The second way to fail: here the miniport reports the queue server as unavailable, where
    // before its request failed. Both give the same result.
    mp_.config().qs_caps = QSCAPS_UNAVAILABLE;
    EXPECT_EQ(uQSRegisterClient(pdev(), &h, FALSE), QSERR_NO_DMA_MEMORY);
    EXPECT_TRUE(printed("uQSRegisterClient - failed to allocate indirect DMA"));
    expect_clean();
}

TEST_F(QueueServer, AProcessThatDiesTakesItsClientsListsAndMappingsWithIt) {
    single_controller();
    ULONG pid = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    // Mappings belong to the process and not to the client, so two clients give two mappings and
    // not four, and both records hold the same user address. That address must differ from the
    // kernel's own.
    QS_HCLIENT a = client(TRUE), b = client(TRUE);
    EXPECT_EQ(mp_.user_mappings(), 2u);  // the pool and video memory, shared by both clients
    EXPECT_EQ(record(a)->pDMABufferNonLocal, record(b)->pDMABufferNonLocal);
    EXPECT_NE(record(a)->pDMABufferNonLocal, pdev()->IndirectBuffer[1]);
    // Three blocks for a and one for b leave 16 - 4 = 12 free. Neither list is freed by hand:
    // unregistering b returns its block (13), and the death of the process has to deal with a's
    // three.
    alloc(a, 3 * 0x8000);
    alloc(b, 0x8000);
    EXPECT_EQ(free_blocks(), 12u);
    EXPECT_EQ(uQSUnregisterClient(b), QS_OK);
    EXPECT_EQ(mp_.user_mappings(), 2u);  // still a's
    EXPECT_EQ(free_blocks(), 13u);
    ASSERT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_EQ(record(a), nullptr);
    EXPECT_EQ(mp_.user_mappings(), 0u);
    EXPECT_FALSE(pdev()->dQSState & QSSTATE_ENABLED);
    EXPECT_EQ(pdev()->cQSClients, 0u);
    expect_clean();
}

TEST_F(QueueServer, AFailedMappingOrProcessObjectLeavesNoClient) {
    single_controller();
    // The pool's mapping (AGP or PCI), then video memory after the pool was mapped.
    for (std::vector<ULONG> codes : {std::vector<ULONG>{0x2320A0, 0x232088}, std::vector<ULONG>{IOCTL_VIDEO_SHARE_VIDEO_MEMORY}}) {
        for (ULONG code : codes) mp_.fail(code);
        QS_HCLIENT h = 0xDEAD;
        EXPECT_EQ(uQSRegisterClient(pdev(), &h, TRUE), QSERR_CLIENT_SETUP) << codes[0];
        EXPECT_EQ(h, 0u);
        // No mapping may remain in either round. In the second round the pool was already mapped
        // when video memory failed, so that mapping has to be undone.
        EXPECT_EQ(mp_.user_mappings(), 0u) << codes[0];
        EXPECT_FALSE(pdev()->dQSState & QSSTATE_ENABLED);
        // Without this the second round would fail at the pool's mapping again and never get as
        // far as video memory.
        mp_.clear_failures();
    }
    EXPECT_TRUE(printed("bEnableQSClient - DMA memory map into process failed"));
    expect_clean();
}

TEST_F(QueueServer, CapabilitiesFollowTheMiniportAndTheDevice) {
    QSCAPS caps{};
    // A size that does not match is refused before anything is written, which the marker in flCaps
    // proves.
    caps.dwSize = 44;
    caps.flCaps = 0x1234;
    EXPECT_EQ(uQSQueryCaps(pdev(), &caps), QSERR_BAD_PARAMETERS);
    EXPECT_EQ(caps.flCaps, 0x1234u);  // untouched
    caps.dwSize = sizeof caps;
    ASSERT_EQ(uQSQueryCaps(pdev(), &caps), QS_OK);
    // Everything offered but the local pool (the device has two controllers).
    EXPECT_EQ(caps.flCaps, 0x80u | 0x100 | 0x8000 | 0x1000 | 0x4000 | 0x2000 | 0x200 | 0x4 | 0x2 | 0x400 | 0xC0000);
    EXPECT_EQ(caps.cjBlock, 0x8000u);
    // The size of video memory is reported even though the flag for the local pool is not offered.
    EXPECT_EQ(caps.cjLocalPool, hw()->cjVideoMemory);
    EXPECT_EQ(caps.ulDeviceId, 0x5144u);
    // The miniport's answer changes while the device is running, and the next query must follow
    // it, so the capabilities cannot be remembered from the start.
    mp_.config().qs_caps = QSCAPS_NO_DEBUG | QSCAPS_NO_TIMESTAMPS;
    ASSERT_EQ(uQSQueryCaps(pdev(), &caps), QS_OK);
    EXPECT_FALSE(caps.flCaps & 0x8000);
    EXPECT_FALSE(caps.flCaps & 0x4000);
    EXPECT_EQ(caps.cjNonLocalPool, 0u);  // no indirect buffer yet
}

TEST_F(QueueServer, AListRunsFromThePoolAndComesBackWhenItsStampRetires) {
    QS_HCLIENT h = client();
    QSALLOCLIST l = alloc(h, 1);
    EXPECT_EQ(l.cjBytes, 0x8000u);  // one whole block
    EXPECT_EQ((l.dwListOffset - pdev()->aPools[0].dBusBase) % 0x8000, 0u);
    chip_.clear_packets(0);
    // kScratch / 4 is the header of a packet that writes one word to that register, numbered in
    // words. The list therefore holds a write of two words, its own PM4_TYPE2 and the added
    // filler: four words but three packets.
    ASSERT_EQ(submit(l, {kScratch / 4, 0xCAFE, PM4_TYPE2}), QS_OK);  // three words: one filler added
    EXPECT_EQ(l.cjBytes, 4u);
    EXPECT_EQ(chip_.registers(0).peek(kScratch), 0xCAFEu);
    auto ind = indirect_packets();
    ASSERT_EQ(ind.size(), 3u);
    EXPECT_EQ(ind[2].header, PM4_TYPE2);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    ULONGLONG stamp = ULONGLONG{l.ulTimeStampHigh} << 32 | l.ulTimeStampLow;
    EXPECT_EQ(chip_.retired_stamp(0), stamp);
    EXPECT_EQ(uQSTimeStampElapsed(h, l.ulTimeStampLow, l.ulTimeStampHigh), QS_OK);
    EXPECT_EQ(uQSTimeStampRetired(h, 0, l.ulTimeStampLow, l.ulTimeStampHigh), QS_OK);
    // Submitting without QSF_KEEP gives the run up, so the client holds nothing although it never
    // called uQSFreeList.
    EXPECT_EQ(record(h)->cBlocksHeld, 0u);
    // The submitted run is reclaimed by the next allocation that needs it.
    std::vector<QSALLOCLIST> all;
    // Sixteen allocations of one block need the whole pool, so they can succeed only if the
    // submitted block is taken back as well.
    for (int i = 0; i < 16; ++i) all.push_back(alloc(h, 0x8000));
    for (auto& a : all) {
        a.hInList = a.hOutList;
        EXPECT_EQ(uQSFreeList(&a), QS_OK);
    }
    EXPECT_EQ(free_blocks(), 16u);
    EXPECT_EQ(uQSUnregisterClient(h), QS_OK);
    for (const auto& f : chip_.faults()) ADD_FAILURE() << f;
    expect_clean();
}

TEST_F(QueueServer, HostileSubmissionsAreRefusedAndNothingReachesTheChip) {
    QS_HCLIENT a = client(), b = client();
    QSALLOCLIST mine = alloc(a, 0x8000), theirs = alloc(b, 0x8000);
    // A run of 0x8000 bytes is 0x2000 words, so this is the word that a filler or an overlong list
    // would overwrite first.
    ULONG* after = words(mine) + 0x2000;  // the first word past a's run
    *after = 0x5A5A5A5A;
    struct Case {
        const char* what;
        QS_HCLIENT hclient;
        QS_HLIST hlist;
        ULONG cj, flags, offset, result;
    } cases[] = {
        {"another client's list", a, theirs.hOutList, 8, QSF_RETIRE, 0, QSERR_NOT_OWNER},
        {"a forged list", a, 0x00FF0000, 8, QSF_RETIRE, 0, QSERR_NOT_OWNER},
        {"a block inside the run", a, mine.hOutList + 1, 8, QSF_RETIRE, 0, QSERR_NOT_OWNER},
        {"a block past the pool", a, mine.hOutList | 0xFFFF, 8, QSF_RETIRE, 0, QSERR_NOT_OWNER},
        {"no list", a, 0, 8, QSF_RETIRE, 0, QSERR_BAD_PARAMETERS},
        {"longer than the run", a, mine.hOutList, 0x8004, QSF_RETIRE, 0, QSERR_BAD_PARAMETERS},
        {"a preamble past the list", a, mine.hOutList, 8, QSF_RETIRE | QSF_SKIP_PREAMBLE, 16, QSERR_BAD_PARAMETERS},
        {"bytes not in words", a, mine.hOutList, 6, QSF_RETIRE, 0, QSERR_MISALIGNED},
        {"a preamble not in words", a, mine.hOutList, 8, QSF_RETIRE | QSF_SKIP_PREAMBLE, 2, QSERR_MISALIGNED},
        {"a forged client", 0x12345678, mine.hOutList, 8, QSF_RETIRE, 0, QSERR_BAD_CLIENT},
    };
    chip_.clear_packets(0);
    // Each case spoils one thing about an otherwise plausible submission and expects its own
    // result code. The helper submit() is not used because it would write into the pool and
    // replace the handle and length under test.
    for (const Case& c : cases) {
        QSALLOCLIST l = block(c.hclient, c.flags);
        l.hInList = c.hlist;
        l.cjBytes = c.cj;
        l.dwListOffset = c.offset;
        EXPECT_EQ(uQSSubmitList(&l), c.result) << c.what;
    }
    QSALLOCLIST wrong = block(a);
    wrong.dwSize = 60;
    EXPECT_EQ(uQSSubmitList(&wrong), QSERR_BAD_PARAMETERS);
    EXPECT_TRUE(chip_.packets(0).empty());
    EXPECT_EQ(*after, 0x5A5A5A5Au);
    // A list that fills its run to the last word runs whole and gets no filler.
    std::vector<ULONG> full(0x2000, PM4_TYPE2);
    // The refusals must have left the run with its owner, since it is submitted here for the first
    // time. 0x2000 words is already an even count, so no filler is due and the word after the run
    // stays untouched.
    EXPECT_EQ(submit(mine, full), QS_OK);
    EXPECT_EQ(mine.cjBytes, 0x2000u);
    EXPECT_EQ(indirect_packets().size(), 0x2000u);
    EXPECT_EQ(uQSUnregisterClient(a), QS_OK);
    EXPECT_EQ(uQSUnregisterClient(b), QS_OK);
    expect_clean();
}

TEST_F(QueueServer, AKeptListRunsAgainAndTheSecondRunOfTheSameClientSkipsItsPreamble) {
    QS_HCLIENT a = client(), b = client();
    QSALLOCLIST l = alloc(a, 64);
    std::vector<ULONG> list = {kScratch / 4, 1, kScratch / 4, 2};  // preamble, then body
    chip_.clear_packets(0);
    // After an allocation dwListOffset holds the run's bus address, but with QSF_SKIP_PREAMBLE it
    // is read as the preamble's length in bytes. It is therefore set before each submission: 8
    // bytes cover the first of the two register writes.
    l.dwListOffset = 8;
    ASSERT_EQ(submit(l, list, QSF_RETIRE | QSF_KEEP | QSF_SKIP_PREAMBLE), QS_OK);
    l.dwListOffset = 8;
    ASSERT_EQ(submit(l, list, QSF_RETIRE | QSF_KEEP | QSF_SKIP_PREAMBLE), QS_OK);
    EXPECT_EQ(indirect_packets().size(), 3u);  // whole, then the body alone
    // After another client used the ring the whole list runs again.
    QSALLOCLIST other = alloc(b, 64);
    ASSERT_EQ(submit(other, {PM4_TYPE2, PM4_TYPE2}), QS_OK);
    chip_.clear_packets(0);
    l.dwListOffset = 8;
    // QSF_KEEP is left out this last time, so the run is given up and the client ends with no
    // blocks held.
    ASSERT_EQ(submit(l, list, QSF_RETIRE | QSF_SKIP_PREAMBLE), QS_OK);
    EXPECT_EQ(indirect_packets().size(), 2u);
    EXPECT_EQ(record(a)->cBlocksHeld, 0u);
    EXPECT_EQ(uQSUnregisterClient(a), QS_OK);
    EXPECT_EQ(uQSUnregisterClient(b), QS_OK);
    expect_clean();
}

TEST_F(QueueServer, ACopyingDeviceWritesTheListIntoTheRing) {
    mp_.config().qs_caps = QSCAPS_COPY_LISTS;
    QS_HCLIENT h = client();
    QSALLOCLIST l = alloc(h, 64);
    chip_.clear_packets(0);
    ASSERT_EQ(submit(l, {kScratch / 4, 0xBEEF}), QS_OK);
    EXPECT_EQ(chip_.registers(0).peek(kScratch), 0xBEEFu);
    EXPECT_TRUE(indirect_packets().empty());
    // A copied list must fit one reservation of the ring.
    QSALLOCLIST big = alloc(h, 0x10000);
    // Two whole blocks can be allocated, so it is the submission that has to refuse the length.
    // The run stays with the client and goes back when the client is unregistered.
    big.hInList = big.hOutList;
    big.cjBytes = 0x10000;
    big.flags = QSF_RETIRE;
    EXPECT_EQ(uQSSubmitList(&big), QSERR_TOO_LARGE);
    EXPECT_EQ(uQSUnregisterClient(h), QS_OK);
    expect_clean();
}

TEST_F(QueueServer, StampsAnswerByWhatTheChipHasDone) {
    QS_HCLIENT h = client();
    QSALLOCLIST l = alloc(h, 64);
    // A hung chip processes nothing, so the stamps sent with the list stay outstanding until
    // release().
    chip_.hang(0);
    ASSERT_EQ(submit(l, {PM4_TYPE2, PM4_TYPE2}, QSF_CONSUME | QSF_RETIRE), QS_OK);
    EXPECT_EQ(uQSTimeStampElapsed(h, l.ulTimeStampLow, l.ulTimeStampHigh), QSERR_NOT_REACHED);
    EXPECT_EQ(uQSTimeStampRetired(h, 0, l.ulTimeStampLow, l.ulTimeStampHigh), QSERR_NOT_REACHED);
    EXPECT_EQ(uQSTimeStampConsumed(h, 0, l.ulTimeStampLow, l.ulTimeStampHigh), QSERR_NOT_REACHED);
    // The run stays out of the pool until its stamp is back.
    std::vector<QSALLOCLIST> rest;
    // These 15 blocks and the submitted one make up all 16, so a further allocation depends on the
    // submitted run coming back.
    for (int i = 0; i < 15; ++i) rest.push_back(alloc(h, 0x8000));
    QSALLOCLIST more = block(h);
    more.cjBytes = 4;
    // With the engine reading busy the allocation has to give up with an error, neither waiting
    // for ever nor handing out memory the chip has yet to fetch.
    chip_.registers(0).script_reads(REG_ENGINE_STATUS, {ENGINE_BUSY});
    EXPECT_EQ(uQSAllocList(&more), QSERR_NO_DMA_MEMORY);
    chip_.release(0);
    EXPECT_EQ(uQSTimeStampRetired(h, QSF_WAIT, l.ulTimeStampLow, l.ulTimeStampHigh), QS_OK);
    EXPECT_EQ(uQSTimeStampConsumed(h, 0, l.ulTimeStampLow, l.ulTimeStampHigh), QS_OK);
    more.cjBytes = 4;
    // The other 15 blocks are still held, so this can only be the run whose stamp has just
    // retired.
    EXPECT_EQ(uQSAllocList(&more), QS_OK);
    EXPECT_EQ(uQSTimeStampRetired(0, 0, 0, 0), QSERR_BAD_CLIENT);
    EXPECT_EQ(uQSUnregisterClient(h), QS_OK);
    expect_clean();
}

TEST_F(QueueServer, FreeingReturnsTheRunAtOnceOrWhenTheGivenStampIsBack) {
    QS_HCLIENT h = client();
    QSALLOCLIST a = alloc(h, 0x18000);  // three blocks
    a.hInList = a.hOutList;
    a.flags = QSF_FREE_TAIL;
    a.cjBytes = 0x8000;  // one used: the rest comes back first
    // With the chip hung no stamp can come back, so the blocks counted as free below were returned
    // without waiting for one.
    chip_.hang(0);
    EXPECT_EQ(uQSFreeList(&a), QS_OK);
    EXPECT_EQ(free_blocks(), 16u);  // the tail first, then without stamp flags the rest
    QSALLOCLIST b = alloc(h, 0x8000);
    b.hInList = b.hOutList;
    b.flags = QSF_FREE_WAIT;
    // A stamp five past the last one issued cannot have been reached, so the block has to stay out
    // of the free list.
    b.ulTimeStampLow = static_cast<ULONG>(pdev()->liTimeStamp + 5);
    EXPECT_EQ(uQSFreeList(&b), QS_OK);
    EXPECT_EQ(free_blocks(), 15u);  // until the stamp given is back
    QSALLOCLIST c = alloc(h, 0x8000);
    c.hInList = c.hOutList;
    c.flags = QSF_FREE_CONSUME;
    EXPECT_EQ(uQSFreeList(&c), QS_OK);
    // This free names no stamp of its own: the driver issues a new one and sends it. b and c now
    // both wait, which leaves 16 - 2 = 14 blocks free.
    EXPECT_EQ(pdev()->pHw->liConsumeStampSent, pdev()->liTimeStamp);
    EXPECT_EQ(free_blocks(), 14u);
    EXPECT_EQ(uQSFreeList(&c), QSERR_NOT_OWNER);  // a client that holds nothing
    chip_.release(0);
    EXPECT_EQ(uQSUnregisterClient(h), QS_OK);
    expect_clean();
}

TEST_F(QueueServer, TheDebugEntrySwitchesTheHardwareOffAndTimesTheClientsLists) {
    QS_HCLIENT h = client();
    QSDEBUG d{sizeof(QSDEBUG), 0x1, h, 0, 0, 0, {}};
    ASSERT_EQ(uQSDebug(&d), QS_OK);
    QSALLOCLIST l = alloc(h, 64);
    chip_.clear_packets(0);
    ASSERT_EQ(submit(l, {kScratch / 4, 7}), QS_OK);
    EXPECT_TRUE(chip_.packets(0).empty());  // counted as done, never sent
    // The largest positive 64-bit stamp would normally lie far ahead, yet it is reported as
    // retired while the hardware is off.
    EXPECT_EQ(uQSTimeStampRetired(h, 0, 0xFFFFFFFF, 0x7FFFFFFF), QS_OK);
    d.flags = 0x2 | 0x400;
    ASSERT_EQ(uQSDebug(&d), QS_OK);
    // The first list was submitted without QSF_KEEP and its run given up, so a new one is needed.
    // Its time is read back by the next call and must not be zero.
    l = alloc(h, 64);
    ASSERT_EQ(submit(l, {kScratch / 4, 7}), QS_OK);
    d.flags = 0x800;
    ASSERT_EQ(uQSDebug(&d), QS_OK);
    EXPECT_GT(ULONGLONG{d.ulElapsedHigh} << 32 | d.ulElapsedLow, 0u);
    d.dwSize = 16;
    EXPECT_EQ(uQSDebug(&d), QSERR_BAD_PARAMETERS);
    EXPECT_EQ(uQSSynchronize(pdev()), QS_OK);
    EXPECT_EQ(uQSSynchronize(nullptr), QSERR_BAD_PARAMETERS);
    EXPECT_EQ(uQSUnregisterClient(h), QS_OK);
    expect_clean();
}
}  // namespace
}  // namespace cordix::testing
