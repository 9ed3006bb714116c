// ambrel's adapter with the stand-in wave and topology miniports, as the adapter's own tests start it.
#pragma once

#include "audio/ambrel/driver/tests/fakes.h"
#include "bench.h"

namespace fuzz {

class AmbrelBench : public Bench<ambrel_test::AdapterMachine> {
public:
    using AdapterMachine::fdo;
    using AdapterMachine::SetSetting;
    using AdapterMachine::Start;
};

}  // namespace fuzz
