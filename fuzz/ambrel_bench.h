// ambrel's adapter started on a machine with the stand-in wave and topology miniports, as the port
// class starts it; the same fixture as the adapter's own tests.
#pragma once

#include "audio/ambrel/driver/tests/fakes.h"

namespace fuzz {

class AmbrelBench : public ambrel_test::AdapterMachine {
public:
    AmbrelBench() { SetUp(); }
    ~AmbrelBench() override { TearDown(); }
    void TestBody() override {}
    using AdapterMachine::fdo;
    using AdapterMachine::SetSetting;
    using AdapterMachine::Start;
};

}  // namespace fuzz
