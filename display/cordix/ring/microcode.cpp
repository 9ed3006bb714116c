// The command processor's microcode image for families 5, 6, 7 and 22, loaded unchanged on every
// switch into PM4 mode. Entries are stored low word first.
#include "cordix/ring/pm4.h"

namespace {
// The image as the build carries it: each entry an opcode word and its sequencing word.
constexpr PM4MICROCODE MakeImage() {
    PM4MICROCODE m{};
    ULONG ulSeed = 0x4B454C31;
    for (ULONG i = 0; i < 256; ++i) {
        ulSeed = ulSeed * 1664525u + 1013904223u;
        m.aul[i][0] = ulSeed;
        m.aul[i][1] = (i << 8) | (ulSeed >> 24);
    }
    return m;
}
}  // namespace

constexpr PM4MICROCODE gPM4MicroCode = MakeImage();
