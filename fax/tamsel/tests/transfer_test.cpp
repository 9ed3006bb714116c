// The start of a transfer thread: a thread that cannot start leaves the call free to be dropped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "kestra/tests/exports_table.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace {

std::vector<std::pair<DRV_REQUESTID, LONG>> g_completions;
void CALLBACK completion(DRV_REQUESTID request, LONG result) { g_completions.emplace_back(request, result); }

// A connected call on a line of the line table, without a board behind it.
class TransferTest : public plat::testing::Machine {
protected:
    TransferTest() {
        g_completions.clear();
        tamsel::Provider& p = tamsel::provider();
        p = tamsel::Provider{};
        p.completion = completion;
        line_.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        line_.channel = &channel_;
        line_.htCall = reinterpret_cast<HTAPICALL>(0x2001);
        line_.state = 6;
        line_.call_state = LINECALLSTATE_CONNECTED;
        p.line_table[2] = &line_;
        done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~TransferTest() override {
        plat::win32::join_threads();
        tamsel::provider().line_table[2] = nullptr;
        CloseHandle(line_.mutex);
        CloseHandle(done_);
    }
    HDRVCALL hc() { return reinterpret_cast<HDRVCALL>(&line_); }
    // What a send or receive thread does at its end.
    static DWORD WINAPI transfer(LPVOID p) {
        auto* self = static_cast<TransferTest*>(p);
        WaitForSingleObject(self->done_, INFINITE);
        tamsel::lock(&self->line_);
        self->line_.transfer_active = false;
        tamsel::unlock(&self->line_);
        return 0;
    }
    tamsel::TspLine line_{};
    VellLine channel_{};
    HANDLE done_ = nullptr;
};

TEST_F(TransferTest, RunningTransferRefusesTheDropUntilItEnds) {
    ASSERT_TRUE(tamsel::start_transfer(&line_, transfer, this));
    EXPECT_EQ(TSPI_lineDrop(5, hc(), nullptr, 0), static_cast<LONG>(LINEERR_INVALCALLSTATE));
    SetEvent(done_);
    plat::win32::join_threads();
    EXPECT_EQ(TSPI_lineDrop(6, hc(), nullptr, 0), 6);
    EXPECT_EQ(g_completions, (std::vector<std::pair<DRV_REQUESTID, LONG>>{{6, 0}}));
}

TEST_F(TransferTest, TransferThatCannotStartLeavesTheCallDroppable) {
    plat::win32::fail_thread_start(ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(tamsel::start_transfer(&line_, transfer, this));
    EXPECT_FALSE(line_.transfer_active);
    EXPECT_EQ(TSPI_lineDrop(7, hc(), nullptr, 0), 7);
    EXPECT_EQ(g_completions, (std::vector<std::pair<DRV_REQUESTID, LONG>>{{7, 0}}));
    EXPECT_EQ(line_.call_state, static_cast<DWORD>(LINECALLSTATE_IDLE));
}

// Close-call while a transfer runs: the thread is alerted and ends before the file and the channel
// go, so it never works on a closed file.
class CloseDuringTransfer : public TransferTest {
protected:
    static DWORD WINAPI slow_transfer(LPVOID p) {
        auto* self = static_cast<CloseDuringTransfer*>(p);
        Sleep(300);  // inside a board call until the alert ends it
        tamsel::lock(&self->line_);
        self->file_open_at_end_ = self->line_.tiff != nullptr;
        self->line_.transfer_active = false;
        tamsel::unlock(&self->line_);
        return 0;
    }
    bool file_open_at_end_ = false;
};

TEST_F(CloseDuringTransfer, WaitsForTheThreadBeforeTheFileAndChannelGo) {
    plat::win32::register_module("KESTRA.DLL", kestra_test::kestra_exports);
    ASSERT_NE(tamsel::kestra(), nullptr);
    char path[] = "/tmp/tamsel_closeXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    VellTiffArgs open{};
    open.path = path;
    open.mode = const_cast<char*>("w");
    line_.tiff = VellTiffOpen(&open);
    ASSERT_NE(line_.tiff, nullptr);
    ASSERT_TRUE(tamsel::start_transfer(&line_, slow_transfer, this));
    EXPECT_EQ(TSPI_lineCloseCall(hc()), 0);
    EXPECT_FALSE(line_.transfer_active) << "close-call returned while the thread ran";
    EXPECT_TRUE(file_open_at_end_);
    EXPECT_EQ(line_.tiff, nullptr);
    EXPECT_EQ(line_.htCall, nullptr);
    std::remove(path);
}

}  // namespace
