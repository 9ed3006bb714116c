// hollin's EDID parsing: the monitor's EEPROM on the first DDC bus holds the input (up to 256 bytes);
// the hardware layer reads it and derives the identity, sizes, limits and listed timings.
#include <memory>

#include "input.h"
#include "sim/i2c/devices.h"
#include "video/hollin/hal/tests/fixture.h"

namespace {

class Harness : public hollin_test::HalTest {
public:
    void TestBody() override {}
    void run(fuzz::Input& in) {
        SetUp();
        make_board();
        board->i2c(0).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, in.bytes(256)));
        HALMonitorTbl.ReadEdid(&hb, 0, 0, 0xA0, 3, 1);
        HALMonitorTbl.Identity(&hb, 0);
        HALMonitorTbl.SetSmallestResolution(&hb, 0);
        HALMonitorTbl.SetLargestResolution(&hb, 0);
        HALMonitorTbl.Limits(&hb, 0);
        for (ULONG size : {640u, 800u, 1024u, 1280u, 1600u}) {
            HALMODEINFO m{};
            m.ulDispWidth = size;
            m.ulDispHeight = size * 3 / 4;
            m.ulZoom = 1;
            for (ULONG i = 0; i < 4; ++i) HALGetDDCParameters(&hb, &m, i);
        }
        TearDown();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    Harness().run(in);
    return 0;
}
