// A component's test fixture used outside the test runner: set up before an input, torn down after.
#pragma once

namespace fuzz {

template <typename Fixture>
class Bench : public Fixture {
public:
    Bench() { this->SetUp(); }
    ~Bench() override { this->TearDown(); }
    void TestBody() override {}
};

}  // namespace fuzz
