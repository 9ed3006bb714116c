// hollin's EDID parsing: the monitor's EEPROM on the first DDC bus holds the input (up to 256 bytes);
// the hardware layer reads it and derives the identity, sizes, limits and listed timings.
#include <memory>

#include "bench.h"
#include "input.h"
#include "sim/i2c/devices.h"
#include "video/hollin/hal/tests/fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::Bench<hollin_test::HalTest> bench;
    bench.make_board();
    bench.board->i2c(0).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, in.bytes(256)));
    PHALBOARD hb = &bench.hb;
    // One attempt: the EEPROM answers every attempt alike, so a second read of a bad sum finds nothing new.
    HALMonitorTbl.ReadEdid(hb, 0, 0, 0xA0, 1, 1);
    HALMonitorTbl.Identity(hb, 0);
    HALMonitorTbl.SetSmallestResolution(hb, 0);
    HALMonitorTbl.SetLargestResolution(hb, 0);
    HALMonitorTbl.Limits(hb, 0);
    for (ULONG width : {640u, 800u, 1024u, 1280u, 1600u}) {
        HALMODEINFO m{};
        m.ulDispWidth = width;
        m.ulDispHeight = width * 3 / 4;
        m.ulZoom = 1;
        for (ULONG i = 0; i < 4; ++i) HALGetDDCParameters(hb, &m, i);
    }
    return 0;
}
