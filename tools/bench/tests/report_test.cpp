// A benchmark's table as a redirected run prints it: no colour codes, one row per case with both
// medians, the ratio and the check, and a failed check in the exit status.
#include <bench/report.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<int> sink{0};

void Spin(int n) {
    for (int i = 0; i < n; ++i) sink.fetch_add(1, std::memory_order_relaxed);
}

TEST(BenchTable, RedirectedRunPrintsPlainRowsAndFailsOnAFailedCheck) {
    bench::Table table("title of the run", "ours", "theirs", "check");
    table.Add("quick case", [] { Spin(10); }, [] { Spin(1000); }, "same output", true);
    table.Add("failing case", [] { Spin(10); }, [] { Spin(10); }, "differs by 3", false);
    std::vector<char*> args{const_cast<char*>("report_test")};
    testing::internal::CaptureStdout();
    int status = table.Run(static_cast<int>(args.size()), args.data());
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE(status, 0);
    EXPECT_EQ(out.find('\033'), std::string::npos) << out;
    EXPECT_NE(out.find("title of the run"), std::string::npos);
    EXPECT_NE(out.find("peers"), std::string::npos) << "the peers' build is named";
    size_t quick = out.find("quick case"), failing = out.find("failing case");
    ASSERT_NE(quick, std::string::npos);
    ASSERT_NE(failing, std::string::npos);
    EXPECT_LT(quick, failing) << "rows keep the order the cases were added in";
    EXPECT_NE(out.find("same output", quick), std::string::npos);
    EXPECT_NE(out.find("1 check(s) failed"), std::string::npos) << out;
}

}  // namespace
