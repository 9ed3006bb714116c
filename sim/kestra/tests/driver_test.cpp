// The board driver stand-in as a raw device: its request checks, event queue and transfer pipe,
// independent of the library that normally drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "sim/clock.h"
#include "sim/kestra.h"

namespace {

constexpr DWORD kCode = 0x80E82000;

// One request to the driver. The same block is the input and the output buffer, and the driver
// writes its errno into err.
struct Block {
    int32_t command;
    void* arg;
    int32_t err;
};
// wait asks the driver to block until an event comes, with timeout in milliseconds; a wait with
// timeout 0 has no deadline. present tells whether the other results describe an event, as a
// request can succeed without one.
struct Event {
    int16_t wait, alert, present;
    uint8_t code, data;
    uint8_t* buffer;
    void* self;
    int16_t reserved, overrun;
    int32_t timeout, timestamp, reserved2;
};
// count goes in as the number of bytes offered and comes back as the number taken, so it must be
// set again before each new transfer.
struct Transfer {
    int32_t count;
    const void* data;
    int16_t event_waiting, wait;
    void* self;
    int32_t pending, timeout;
};

class DriverTest : public plat::testing::Machine {
protected:
    void SetUp() override {
        // Two channels, so that a test can wait on fax1 while the fixture keeps fax0 open.
        sim::kestra::ChannelDesc second;
        second.unit = 1;
        board = std::make_unique<sim::kestra::Board>(
            std::vector<sim::kestra::ChannelDesc>{sim::kestra::ChannelDesc{}, second});
        h = CreateFileA("\\\\.\\fax0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // The handle belongs to the board's device, so it is closed before the board is destroyed.
        CloseHandle(h);
        board.reset();
    }
    // The driver's errno for one request; -1 when the exchange itself failed.
    int request(int command, void* arg) {
        Block b{command, arg, 0};
        DWORD got;
        if (!DeviceIoControl(h, kCode, &b, sizeof b, &b, sizeof b, &got, nullptr)) return -1;
        return b.err;
    }
    std::unique_ptr<sim::kestra::Board> board;
    HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(DriverTest, ExchangeIsChecked) {
    Block b{46, nullptr, 0};
    DWORD got;
    EXPECT_FALSE(DeviceIoControl(h, 0x80E82004, &b, sizeof b, &b, sizeof b, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    // Eight bytes are too few for a Block, so the size is refused before any command is looked at.
    EXPECT_FALSE(DeviceIoControl(h, kCode, &b, 8, &b, 8, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The block has to come back in the buffer it was sent in; a separate output buffer of the
    // right size is refused.
    Block other{};
    EXPECT_FALSE(DeviceIoControl(h, kCode, &b, sizeof b, &other, sizeof other, &got, nullptr));
    EXPECT_EQ(request(46, nullptr), 14);  // EFAULT: the version needs its word
    int16_t unused = 0;
    EXPECT_EQ(request(99, &unused), 22);  // EINVAL: no such command
    // A channel is opened by one caller at a time.
    EXPECT_EQ(CreateFileA("\\\\.\\fax0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
}

TEST_F(DriverTest, EventsCarryTheirTimeStampAndDataAndOverrunIsCounted) {
    // Room for two of the three events raised below: the third is dropped and counted, and the two
    // already queued stay.
    board->set_queue_capacity(2);
    sim::clock().advance(5 * sim::kTicksPerMs);
    for (uint8_t i = 1; i <= 3; ++i) board->raise(0, 24, i, {i, 0xAA});
    uint8_t data[128] = {};
    Event e{};
    e.buffer = data;
    ASSERT_EQ(request(8, &e), 0);
    EXPECT_EQ(e.present, 1);
    EXPECT_EQ(e.code, 24);
    EXPECT_EQ(e.data, 1);
    EXPECT_EQ(e.timestamp, 5);
    // The first read hands over the overrun count and clears it, which is why the next read shows
    // 0.
    EXPECT_EQ(e.overrun, 1);
    EXPECT_EQ(data[1], 0xAA);
    e = {};
    e.buffer = data;
    ASSERT_EQ(request(8, &e), 0);
    EXPECT_EQ(e.overrun, 0);
    EXPECT_EQ(e.data, 2);
    e = {};
    ASSERT_EQ(request(8, &e), 0);
    EXPECT_EQ(e.present, 0);  // the third was dropped
}

TEST_F(DriverTest, TimedWaitRunsTheClockToTheEventOrTheDeadline) {
    // The event is due 300 ms from now in virtual time, which passes only as waits let it.
    board->raise(0, 24, 7, {}, 300);
    Event e{};
    e.wait = 1;
    e.timeout = 100;
    ASSERT_EQ(request(40, &e), 0);
    // Running out of time is not an error: the request returns 0 and only present shows that
    // nothing came.
    EXPECT_EQ(e.present, 0);
    EXPECT_EQ(sim::clock().now(), 100 * sim::kTicksPerMs);
    e.timeout = 1000;
    ASSERT_EQ(request(40, &e), 0);
    EXPECT_EQ(e.present, 1);
    // The second wait starts at 100 ms and could last until 1100 ms, but the clock stops at the
    // event.
    EXPECT_EQ(sim::clock().now(), 300 * sim::kTicksPerMs);
}

TEST_F(DriverTest, WaitNothingCanEndFailsAtOnceWithAHangReport) {
    // With no deadline and nothing scheduled, no passage of time could end this wait. The driver
    // fails it with errno 5 and leaves the clock at 0 instead of blocking the test for good.
    Event e{};
    e.wait = 1;
    EXPECT_EQ(request(8, &e), 5);
    EXPECT_EQ(board->hung_waits(), 1u);
    EXPECT_EQ(sim::clock().now(), 0u);
    auto hangs = plat::win32::take_reports();
    ASSERT_EQ(hangs.size(), 1u);
    EXPECT_NE(hangs[0].find("waits for fax0: an event"), std::string::npos) << hangs[0];
}

TEST_F(DriverTest, WaitWakesForBoardWorkAnotherThreadSchedules) {
    Event e{};
    e.wait = 1;
    plat::win32::Thread other([&] {
        // The wait has let go of the board once its request is on record.
        while (board->requests(0).empty()) Sleep(0);
        board->raise(0, 24, 7, {}, 300);
    });
    EXPECT_EQ(request(8, &e), 0);
    other.join();
    EXPECT_EQ(e.present, 1);
    EXPECT_EQ(e.code, 24);
    EXPECT_EQ(sim::clock().now(), 300 * sim::kTicksPerMs);
    EXPECT_EQ(board->hung_waits(), 0u);
}

TEST_F(DriverTest, WaitIsNotHungWhileAnotherThreadKeepsUsingTheBoard) {
    Event e{};
    e.wait = 1;
    plat::win32::Thread other([&] {
        // The control device is used because fax0 is already open and takes one caller at a time.
        HANDLE control = CreateFileA("\\\\.\\faxctl", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
        // 25 sleeps of 100 ms put the final event at 2500 ms, the time stamp checked below. Until
        // then nothing is scheduled for fax0, and the wait must still not be taken for a hang.
        for (int i = 0; i < 25; ++i) {
            Sleep(100);
            int16_t version = 0;
            Block b{46, &version, 0};
            DWORD got;
            DeviceIoControl(control, kCode, &b, sizeof b, &b, sizeof b, &got, nullptr);
        }
        CloseHandle(control);
        board->raise(0, 24, 7, {});
    });
    EXPECT_EQ(request(8, &e), 0);
    other.join();
    EXPECT_EQ(e.present, 1);
    EXPECT_EQ(e.timestamp, 2500);
    EXPECT_EQ(board->hung_waits(), 0u);
}

TEST_F(DriverTest, TimedWaitsOnSeveralThreadsMoveTheClockOnce) {
    // Board waits and a Sleep, each 100 ms, on three threads: 100 ms pass, not 300.
    plat::win32::Thread on_unit1([] {
        // Each wait needs a channel of its own, and fax0 is held by the fixture.
        HANDLE h1 = CreateFileA("\\\\.\\fax1", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        Event e{};
        e.wait = 1;
        e.timeout = 100;
        Block b{40, &e, 0};
        DWORD got;
        DeviceIoControl(h1, kCode, &b, sizeof b, &b, sizeof b, &got, nullptr);
        CloseHandle(h1);
    });
    plat::win32::Thread sleeper([] { Sleep(100); });
    Event e{};
    e.wait = 1;
    e.timeout = 100;
    ASSERT_EQ(request(40, &e), 0);
    EXPECT_EQ(e.present, 0);
    on_unit1.join();
    sleeper.join();
    // All three waits share the deadline of 100 ms, so the clock moves there once and releases
    // them together.
    EXPECT_EQ(sim::clock().now(), 100 * sim::kTicksPerMs);
}

TEST_F(DriverTest, HangAcrossTheBoardAndAThreadNamesBothWaits) {
    plat::win32::Thread waiter([&] {
        Event e{};
        e.wait = 1;
        EXPECT_EQ(request(8, &e), 5);
    });
    // The id is kept to find this thread's wait in the text of the report.
    DWORD waiter_id = waiter.id();
    EXPECT_FALSE(waiter.join());  // nothing will ever raise an event: both wait for good
    EXPECT_TRUE(waiter.join());   // once the hang ended both waits
    // Only the wait on the board is counted here; the join that hung with it appears in the same
    // single report.
    EXPECT_EQ(board->hung_waits(), 1u);
    auto hangs = plat::win32::take_reports();
    ASSERT_EQ(hangs.size(), 1u);
    EXPECT_NE(hangs[0].find("thread " + std::to_string(waiter_id) + " waits for fax0: an event"), std::string::npos)
        << hangs[0];
    EXPECT_NE(hangs[0].find("waits for handle"), std::string::npos) << hangs[0];
    EXPECT_NE(hangs[0].find("the end of thread " + std::to_string(waiter_id)), std::string::npos) << hangs[0];
}

TEST_F(DriverTest, PipeTakesWhatFitsAndTheBoardDrainsItDuringADownload) {
    board->set_pipe_capacity(100);
    std::vector<uint8_t> bytes(150, 0x5A);
    Transfer t{};
    t.count = 150;
    t.data = bytes.data();
    ASSERT_EQ(request(37, &t), 0);
    // Request 37 doesn't wait for room: it takes the 100 bytes that fit, leaves the other 50 to
    // the caller and reports the pipe's fill in pending.
    EXPECT_EQ(t.count, 100);
    EXPECT_EQ(t.pending, 100);
    // A waiting fill into a full pipe that nothing drains ends at its time-out.
    t = {};
    t.count = 10;
    t.data = bytes.data();
    t.timeout = 50;
    ASSERT_EQ(request(13, &t), 0);
    EXPECT_EQ(t.count, 0);
    // A negative timeout on return marks a wait that expired, since the request itself still
    // returns 0.
    EXPECT_LT(t.timeout, 0);
    // The download command makes the board take the pipe.
    struct Command {
        uint8_t code, arg;
        int16_t length;
        const void* data;
        int16_t event_waiting, wait;
        int32_t timeout;
    } start{97, 2, 0, nullptr, 0, 1, 0};
    ASSERT_EQ(request(10, &start), 0);
    // The 100 bytes were in the pipe before the download began, and opening it moves them into
    // image 2.
    EXPECT_EQ(board->downloaded(0, 2).size(), 100u);
    t = {};
    t.count = 50;
    t.data = bytes.data();
    ASSERT_EQ(request(13, &t), 0);
    EXPECT_EQ(t.count, 50);
    // While the download is open the board empties the pipe after a fill, so these 50 bytes join
    // the image and leave the pipe free for more.
    EXPECT_EQ(board->downloaded(0, 2).size(), 150u);
    // Injected failures reach exactly the request they name.
    board->fail(0, 13, 5, 1, 1);
    // Three equal requests show the injected failure passing over the first, striking the second
    // with errno 5 and then being used up.
    EXPECT_EQ(request(13, &t), 0);
    EXPECT_EQ(request(13, &t), 5);
    EXPECT_EQ(request(13, &t), 0);
}

// The fixture writer makes an empty file from an empty vector, as a truncated fixture needs.
TEST(FixtureFiles, EmptyAndShortFilesAreWrittenAsGiven) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on at the same time from writing the same
    // file.
    const fs::path path = fs::temp_directory_path() / ("kestra-fixture-" + std::to_string(::getpid()));
    // The empty file comes first, so the second round also shows an existing file being replaced.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
        ASSERT_TRUE(sim::kestra::write_file(path.string(), bytes));
        EXPECT_EQ(fs::file_size(path), bytes.size());
    }
    fs::remove(path);
}

}  // namespace
