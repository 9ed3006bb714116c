// A queue-server client in a user-mode process, reaching the driver through the escapes.
#pragma once

#include "escape_fixture.h"
#include "gastrel/ring/qs.h"

namespace gastrel::testing {

constexpr ULONG kBlock = 0x8000;  // the DMA block size the miniport's flags give

class QueueServer : public Escapes {
protected:
    // A registered client's handle; 0 when registration fails.
    ULONG reg(ULONG expect = 0) {
        Answer a = esc(0xF004, {0}, 4);
        EXPECT_EQ(a.result, qs(expect));
        return a.out[0];
    }
    ULONG unreg(ULONG h) { return esc(0xF007, {h}, 0).result; }
    static std::vector<ULONG> block(ULONG h, ULONG fl = 0) {
        std::vector<ULONG> b(16, 0);
        b[0] = 64, b[1] = fl, b[2] = h;
        return b;
    }
    Answer alloc(ULONG h, ULONG cj, ULONG fl = 0) {
        auto b = block(h, fl);
        b[5] = cj;
        return esc(0xF001, b, 64);
    }
    std::vector<ULONG> submit_block(ULONG h, ULONG run, ULONG cj, ULONG fl = QSF_RETIRE) {
        auto b = block(h, fl);
        b[3] = run, b[5] = cj;
        return b;
    }
    Answer submit(ULONG h, ULONG run, ULONG cj, ULONG fl = QSF_RETIRE) { return esc(0xF005, submit_block(h, run, cj, fl), 64); }
    Answer release(ULONG h, ULONG run, ULONG fl = 0, ULONG cj = 0) {
        auto b = block(h, fl);
        b[3] = run, b[5] = cj;
        return esc(0xF002, b, 64);
    }
    // Where the client's list lies in the buffer the miniport lent.
    ULONG* list(const Answer& a) { return reinterpret_cast<ULONG*>(mp_->indirect_buffer() + (a.out[9] - mp_->config().indirect_chip_address)); }
    // A solid paint of one rectangle on the primary, as a client writes it: six dwords.
    std::vector<ULONG> paint(RECTL r, ULONG colour) {
        CH* pch = screen_ch();
        ULONG ulOffset = pch->ulAddress - pdev()->LocalHeap.ulBase;
        ULONG ulPitchOffset = ulOffset / 32 | static_cast<ULONG>(pch->lPitch / 4 / 8) << 21;
        return {0xC0049A00, 0x00F006D2, ulPitchOffset, colour, static_cast<ULONG>(r.left) << 16 | static_cast<ULONG>(r.top),
                static_cast<ULONG>(r.right - r.left) << 16 | static_cast<ULONG>(r.bottom - r.top)};
    }
};

}  // namespace gastrel::testing
