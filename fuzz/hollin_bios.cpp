// hollin's BIOS image: the board's expansion ROM is the input (up to 64 KB); the hardware layer finds
// and parses its PInS block with every parser, then loads the image's patch block.
#include "input.h"
#include "video/hollin/hal/tests/fixture.h"

namespace {

class Harness : public hollin_test::HalTest {
public:
    void TestBody() override {}
    void run(fuzz::Input& in) {
        SetUp();
        sim::hollin::BoardConfig c;
        c.rom = in.bytes(64 * 1024);
        make_board(c);
        board->pci().poke(0x40, 0x1234);
        board->pci().poke(0x30, 0xC0000000);
        ULONG version = 0;
        HALReadPInS(&hb, &version);
        for (auto parse : {HALParsePInS2, HALParsePInS3, HALParsePInS4, HALParsePInS5}) parse(&hb);
        HALLoadBiosPatches(&hb);
        TearDown();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    Harness().run(in);
    return 0;
}
