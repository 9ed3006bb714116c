// hollin's BIOS image: the board's expansion ROM is the input (up to 64 KB); the hardware layer finds
// and parses its PInS block with every parser, then loads the image's patch block.
#include "bench.h"
#include "input.h"
#include "video/hollin/hal/tests/fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::Bench<hollin_test::HalTest> bench;
    sim::hollin::BoardConfig c;
    c.rom = in.bytes(64 * 1024);
    bench.make_board(c);
    bench.board->pci().poke(0x40, 0x1234);
    bench.board->pci().poke(0x30, 0xC0000000);
    ULONG version = 0;
    HALReadPInS(&bench.hb, &version);
    for (auto parse : {HALParsePInS2, HALParsePInS3, HALParsePInS4, HALParsePInS5}) parse(&bench.hb);
    HALLoadBiosPatches(&bench.hb);
    return 0;
}
