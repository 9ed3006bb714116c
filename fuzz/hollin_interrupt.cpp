// hollin's interrupt routine as the display driver's shared blocks and the board's sources drive it:
// the flip, start and DMA words of the common block (the DMA state pointer among them, raw or into
// the block), the soft-trap records, and a run of soft traps at any record offset, line
// interrupts, retraces and video-input fields.
#include <cstring>

#include "bench.h"
#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/interrupt.h"
#include "hollin/miniport/src/otherstate.h"
#include "hollin_bench.h"
#include "input.h"
#include "video/hollin/miniport/tests/port.h"

namespace {

VOID on_event(ULONG, ULONG, PVOID, PVOID) {}

void start(zantest::PortTest& bench, unsigned) { bench.start({fuzz::hollin_board()}); }

void run(zantest::PortTest& bench, fuzz::Input& in) {
    if (plat::videoport::device_count() != 1) return;
    PZAN_DEVICE_EXTENSION x = bench.ext();
    sim::hollin::Board& board = bench.board();
    auto* common = static_cast<uint8_t*>(x->pCommonBoardData);
    auto* trap = static_cast<uint8_t*>(ZanOtherState(x)->pSoftTrapData);
    if (!common || !trap) return;
    ZAN_HOOK_REQUEST hook{0x10100, on_event, nullptr, nullptr};
    vHookInterrupt(x, ZAN_HOOK_REGISTER, &hook);
    vHookInterrupt(x, ZAN_HOOK_ENABLE, &hook);
    auto words = in.bytes(160);
    if (!words.empty()) std::memcpy(common + 64, words.data(), words.size());
    ULONG state = in.u16();
    if (state & 0x8000) {
        ULONG_PTR at = reinterpret_cast<ULONG_PTR>(common) + (state & 0xFFF);
        std::memcpy(common + ZAN_CBD_DMA_STATE, &at, sizeof at);
    }
    auto records = in.bytes(in.u16() % 4097);
    if (!records.empty()) std::memcpy(trap, records.data(), records.size());
    for (int n = 0; n < 32 && !in.empty(); ++n) {
        switch (in.u8() % 5) {
            case 0: board.raise_soft_trap(in.u16()); break;
            case 1:
                board.regs().write(0x1E1C, in.u8() & 1 ? 0x200 : 0, 4);
                board.raise_line_interrupt();
                break;
            case 2:
                board.regs().write(0x1FD4, 0x11, 1);
                board.regs().write(0x1FD5, in.u8(), 1);
                board.raise_retrace();
                break;
            case 3: {
                const auto first = in.u8(), second = in.u8();  // read in turn
                board.raise_video_input(first, second);
                break;
            }
            default: board.regs().poke(0x1E14, in.u32()); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::started_input<zantest::PortTest>(0, start, run, data, size);
}
