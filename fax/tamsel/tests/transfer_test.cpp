// The start of a transfer thread: a thread that cannot start leaves the call free to be dropped.
#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
