// The machine started once: each input runs on the state the start left, reads its own bytes on from
// where the start stopped, and leaves nothing behind for the next, shared memory included.
#include <gtest/gtest.h>
#include <link.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "started.h"

namespace {

// What the processes report to the test: a pipe survives their forks.
class Reports {
public:
    Reports() {
        if (pipe(fds_)) std::abort();
    }
    ~Reports() {
        close(fds_[0]);
        close(fds_[1]);
    }
    void say(const std::string& s) const {
        if (write(fds_[1], s.data(), s.size()) != static_cast<ssize_t>(s.size())) std::abort();
    }
    std::string heard() const {
        std::string s;
        char c;
        while (poll_ready() && read(fds_[0], &c, 1) == 1) s += c;
        return s;
    }

private:
    bool poll_ready() const {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fds_[0], &set);
        timeval none{};
        return select(fds_[0] + 1, &set, nullptr, nullptr, &none) == 1;
    }
    int fds_[2];
};

int gWord = 0;

TEST(Started, EachInputRunsOnTheStartOfItsKindAndLeavesNothingForTheNext) {
    static Reports reports;
    auto body = [](fuzz::Input& in) {
        // The start: reads the kind's byte, sets a global and a buffer mapped shared by its file.
        const unsigned kind = in.u8();
        gWord = 7;
        int fd = memfd_create("started-test", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, 4096)) std::abort();
        auto* shared = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        shared[0] = 7;
        reports.say("S" + std::to_string(kind));
        fuzz::started_here(in);
        // The input: what it finds, then changes to all of it; a second view of the file, as a
        // process would map it, sees the input's own copy.
        reports.say("(" + std::to_string(gWord) + std::to_string(shared[0]) + ":" + std::to_string(in.u8()) + ")");
        gWord = 9;
        shared[0] = 9;
        auto* again = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        reports.say(std::to_string(again[0]));
    };
    const std::vector<std::vector<uint8_t>> inputs = {{1, 4}, {1, 5}, {2, 6}, {1, 8}, {2}};
    for (const auto& i : inputs) fuzz::started_input(std::to_string(i[0]), i.data(), i.size(), body);
    EXPECT_EQ(reports.heard(), "S1(77:4)9(77:5)9S2(77:6)9(77:8)9(77:0)9");
    EXPECT_EQ(gWord, 0);  // nothing ran in this process
}

TEST(Started, ABodyThatNeverReachesTheEndOfItsStartRunsHere) {
    int ran = 0;
    auto body = [&ran](fuzz::Input& in) { ran += in.u8(); };
    const uint8_t input[] = {3};
    fuzz::started_input("", input, 1, body);
    fuzz::started_input("", input, 1, body);
    EXPECT_EQ(ran, 6);  // the server's dry run is not counted here: it ran in another process
}

// The server hands back its private anonymous pages that hold only zeros: they read as zeros again.
// A page with any other byte keeps it, and a private copy of a file's page that holds zeros is kept
// (handed back, it would show the file again).
TEST(Started, PagesOfZerosGoBackAndEveryOtherPageKeepsWhatItHolds) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* anon = static_cast<uint8_t*>(mmap(nullptr, 5 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(anon, MAP_FAILED);
    for (size_t p = 0; p < 5; ++p) anon[p * page] = 1;  // every page resident
    anon[0] = 0, anon[page - 1] = 0xA5;                // a byte at the page's end
    anon[page] = 0;                                     // zeros
    anon[2 * page] = 0, anon[2 * page + page / 2] = 0x01;  // a byte in the middle
    anon[3 * page] = 0;                                 // zeros
    // page 4 keeps its first byte
    int fd = memfd_create("started-zeros", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> ones(page, 0xFF);
    ASSERT_EQ(pwrite(fd, ones.data(), page, 0), static_cast<ssize_t>(page));
    auto* copy = static_cast<uint8_t*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    ASSERT_NE(copy, MAP_FAILED);
    std::memset(copy, 0, page);

    fuzz::started::drop_zero_pages();

    unsigned char resident[5] = {};
    ASSERT_EQ(mincore(anon, 5 * page, resident), 0);
    const bool kept[5] = {true, false, true, false, true};
    for (size_t p = 0; p < 5; ++p) EXPECT_EQ(resident[p] & 1, kept[p]) << "page " << p;
    EXPECT_EQ(anon[page - 1], 0xA5);
    EXPECT_EQ(anon[2 * page + page / 2], 0x01);
    EXPECT_EQ(anon[4 * page], 1);
    for (size_t i = 0; i < page; ++i) ASSERT_EQ(anon[page + i] | anon[3 * page + i] | copy[i], 0) << "byte " << i;
    munmap(copy, page);
    close(fd);
    munmap(anon, 5 * page);
}

// A thread inside the loader's module walk when the server is forked (as the fuzzer's memory-limit
// thread is while it starts): the child's leak search walks the modules too, and must not wait for
// ever on the lock the fork copied.
TEST(StartedDeathTest, AServerIsNotForkedWhileAnotherThreadHoldsTheLoadersLock) {
    auto body = [](fuzz::Input& in) {
        fuzz::started_here(in);
        static std::vector<std::vector<uint8_t>> kept;
        kept.emplace_back(size_t{4096} * (1 + in.u8()));  // more heap than any run before: a leak search
    };
    EXPECT_EXIT(
        {
            alarm(30);  // a hung input ends the test
            fuzz::started::shared();  // the walk that finds the counters is over, as in a fuzzer
            static std::atomic<bool> inside{false};
            std::thread walker([] {
                dl_iterate_phdr([](dl_phdr_info*, size_t, void*) {
                    inside = true;
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                    while (std::chrono::steady_clock::now() < until) {
                    }
                    return 1;
                }, nullptr);
            });
            while (!inside) {
            }
            const uint8_t input[] = {1};
            fuzz::started_input("", input, 1, body);
            fuzz::started_input("", input, 1, body);
            walker.join();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The server and the input's child take turns with the caller, so they run on the processor the caller
// is on, wherever it has moved since the server started.
TEST(Started, AnInputRunsOnTheProcessorItsCallerRunsOn) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "one processor";
    const auto only = [](int c) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c, &one);
        return one;
    };
    static Reports reports;
    auto body = [](fuzz::Input& in) {
        fuzz::started_here(in);
        cpu_set_t mask;
        sched_getaffinity(0, sizeof mask, &mask);
        reports.say(std::to_string(sched_getcpu()) + "/" + std::to_string(CPU_COUNT(&mask)) + " ");
    };
    const uint8_t input[] = {1};
    std::string expected;
    // The server starts where the caller is, then the caller moves to each of the others in turn.
    for (int c : {cpus[0], cpus[1], cpus[0], cpus.back()}) {
        const cpu_set_t one = only(c);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        fuzz::started_input("cpu", input, 1, body);
        expected += std::to_string(c) + "/1 ";
    }
    sched_setaffinity(0, sizeof allowed, &allowed);
    EXPECT_EQ(reports.heard(), expected);
}

TEST(StartedDeathTest, AFailingInputStopsTheCallerWithItsOwnReport) {
    auto body = [](fuzz::Input& in) {
        fuzz::started_here(in);
        if (in.u8() == 0xAB) {
            std::fprintf(stderr, "the input's own report\n");
            std::abort();
        }
    };
    const uint8_t fine[] = {1}, bad[] = {0xAB};
    EXPECT_DEATH(
        {
            fuzz::started_input("", fine, 1, body);
            fuzz::started_input("", bad, 1, body);
        },
        "the input's own report(.|\n)*the input's run ended by signal 6");
}

}  // namespace
