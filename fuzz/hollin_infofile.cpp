// hollin's information file and the stored custom-timing table: the input's first byte chooses the
// second output, the generic-section setting and whether the file is read over a stored copy; a
// 16-bit length and that many bytes are the stored copy, the rest is the file.
#include <cstring>

#include "bench.h"
#include "hollin_bench.h"
#include "hollin/miniport/src/settings.h"
#include "input.h"
#include "video/hollin/miniport/tests/port.h"

namespace {

void start(zantest::PortTest& bench, unsigned) { bench.start({fuzz::hollin_board()}); }

void run(zantest::PortTest& bench, fuzz::Input& in) {
    uint8_t flags = in.u8();
    auto stored = in.bytes(in.u16());
    auto file = in.rest();

    PZAN_DEVICE_EXTENSION e = bench.ext();
    ZanDefaultSettings(e->aulSettings);
    e->aulSettings[32] = flags & 1;
    e->aulSettings[34] = flags >> 1 & 1;
    memcpy(e->Board.szSerialNo, "SN-1", 5);
    e->Board.flBoard = flags & 0x80 ? 0x2000 : 0;
    ZanBuildSerialKeys(e);
    ULONG output = flags >> 2 & 1;
    std::vector<uint8_t> table(ZAN_CUSTOM_HEADER_SIZE + 4 * ZAN_CUSTOM_RECORD_SIZE);
    memset(&table[ZAN_CUSTOM_HEADER_SIZE], 0xFF, 4);
    e->apCustomTable[output] = table.data();
    e->ulCustomRecords = 4;
    if (flags & 8) bench.set_bytes(output ? "User.ZanInfoRegistry1" : "User.ZanInfoRegistry0", stored);
    plat::videoport::add_file("t.inf", file);
    plat::nt::registry_set_string(bench.key(), "User.ZanInfoFileName", "t.inf");
    ZanSelectTimingSource(e, 0, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::started_input<zantest::PortTest>(0, start, run, data, size);
}
