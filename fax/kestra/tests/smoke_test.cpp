#include "fixture.h"

using namespace kestra_test;

TEST_F(KestraTest, Smoke) {
    board({channel(0), channel(1)});
    VellLine* l = ready(0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(last_reset_, 0) << std::hex << last_status_;
    for (auto& s : trace_lines()) printf("%s\n", s.c_str());
}
