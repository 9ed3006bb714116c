// The tone detection buffer.
#include "fixture.h"
#include "kestra/src/kestra.h"

using namespace kestra_test;
using namespace kestra;

namespace {

// Checks tone detection on a line by raising interrupts on the test board and reading them back
// through the tone calls. VellLineCheckState handles pending events and moves tones into the
// line's ring, while VellToneGet also waits for events until its time-out. line() sets the
// connected state by hand, so no call has to be set up first. digit() sets the top bit that marks
// the start of a tone; an event without that bit is its end. Outcomes come back in the argument
// block's result, which several tests reuse across calls.
class ToneTest : public KestraTest {
protected:
    VellLine* line(int line_type = 3) {
        board({channel(0, line_type)});
        VellLine* l = attach(0);
        l->Line_state = LS_CONNECTED;
        return l;
    }
    // The delay is in GetTickCount milliseconds. Code 10 gives data 0x8A, which arrives as the
    // character '0'.
    void digit(int code, uint32_t delay = 0) { board().raise(0, NINT_TONE_DETECT, static_cast<uint8_t>(0x80 | code), {}, delay); }
};

TEST_F(ToneTest, RingHoldsFortyNineTonesInOrder) {
    VellLine* l = line();
    for (int i = 0; i < 50; ++i) digit(i % 10 + 1);
    VellToneFlush(l, nullptr);  // fetches what was reported, then empties the ring
    EXPECT_EQ(l->Tone_buffer_in, l->Tone_buffer_out);

    // The same fifty tones after a flush: the ring must again take 49, wherever its indices now
    // stand.
    for (int i = 0; i < 50; ++i) digit(i % 10 + 1);
    // Zero means an event was handled. Taking them all in before the first get is what fills the
    // ring, since reading in between would free places.
    while (VellLineCheckState(l, 0) == 0) {
    }
    VellToneArgs t{};
    std::string got;
    // With a time-out of zero the get returns -1 once the ring is empty, which ends the loop and
    // leaves the status checked below.
    for (int c; (c = VellToneGet(l, &t)) > 0;) got += static_cast<char>(c);
    ASSERT_EQ(got.size(), 49u);  // the fiftieth found the ring full
    EXPECT_EQ(got.substr(0, 10), "1234567890");
    EXPECT_EQ(t.result.status_class, WH_STATUS_TIMEOUT);
}

TEST_F(ToneTest, DetectedCodesBecomeCharacters) {
    VellLine* l = line();
    struct Case {
        uint8_t data;
        char tone;
    } cases[] = {{0x80, 'D'}, {0x8A, '0'}, {0x8B, '*'}, {0x8C, '#'}, {0x8D, 'A'}, {0x8F, 'C'}, {0xC1, 'A'}};
    // The top bit is not part of the code: 0xC1 leaves 0x41, the ASCII 'A', while 0x8D leaves 13
    // and must give the same letter.
    for (auto& c : cases) board().raise(0, NINT_TONE_DETECT, c.data);
    VellToneArgs t{};
    t.timeout = 10;
    for (auto& c : cases) EXPECT_EQ(VellToneGet(l, &t), c.tone) << int(c.data);
    // 0xFC yields no tone: its low seven bits, 0x7C, land in Last_data, the line state changes and
    // the ring stays empty.
    board().raise(0, NINT_TONE_DETECT, 0xFC);
    EXPECT_EQ(VellLineCheckState(l, 0), 0);
    EXPECT_EQ(+l->Line_state, 11);
    EXPECT_EQ(l->Last_data, 0x7C);
    EXPECT_EQ(l->Tone_buffer_in, l->Tone_buffer_out);
    // End of a tone is queued as 0 only when the detection mode asks for it.
    board().raise(0, NINT_TONE_DETECT, 0x05);
    VellLineCheckState(l, 0);
    EXPECT_EQ(l->Tone_buffer_in, l->Tone_buffer_out);
    l->Tonedetect_state = 0x80;
    board().raise(0, NINT_TONE_DETECT, 0x05);
    VellLineCheckState(l, 0);
    EXPECT_NE(l->Tone_buffer_in, l->Tone_buffer_out);
}

TEST_F(ToneTest, GetWaitsForTheNextToneUntilItsTimeOut) {
    VellLine* l = line();
    // The tone falls due 500 ms before the time-out, so the get must return on the tone and not at
    // the end of its wait.
    digit(7, 1500);
    VellToneArgs t{};
    t.timeout = 2000;
    DWORD start = GetTickCount();
    EXPECT_EQ(VellToneGet(l, &t), '7');
    EXPECT_EQ(GetTickCount() - start, 1500u);
    start = GetTickCount();
    // The time-out counts from this call, not from the first: the full 2000 ms pass again.
    EXPECT_EQ(VellToneGet(l, &t), -1);
    EXPECT_EQ(GetTickCount() - start, 2000u);
    EXPECT_EQ(t.result.status_class, WH_STATUS_TIMEOUT);
    EXPECT_EQ(t.result.code, 0);
}

TEST_F(ToneTest, GivenBackToneComesFirst) {
    VellLine* l = line();
    digit(1);
    VellToneArgs t{};
    t.tone = '9';
    VellToneUnget(l, &t);
    t.tone = '8';
    VellToneUnget(l, &t);  // replaces the first
    EXPECT_EQ(VellToneGet(l, &t), '8');
    EXPECT_EQ(VellToneGet(l, &t), '1');
    t.tone = 1;  // the call-progress answer is never given back
    VellToneUnget(l, &t);
    // Zero is refused like 1. The get below finds nothing, which proves that neither value was
    // kept.
    t.tone = 0;
    VellToneUnget(l, &t);
    t.timeout = 0;
    EXPECT_EQ(VellToneGet(l, &t), -1);
}

TEST_F(ToneTest, PeekLeavesTheToneAndReportsNoTimeOut) {
    VellLine* l = line();
    VellToneArgs t{};
    EXPECT_EQ(VellTonePeek(l, &t), -1);
    EXPECT_EQ(t.result.status_class, WH_STATUS_OK);
    // The peek before it reported OK for the same empty ring, so only the get turns emptiness into
    // a time-out.
    EXPECT_EQ(VellToneGet(l, &t), -1);  // the same block after a time-out
    EXPECT_EQ(t.result.status_class, WH_STATUS_TIMEOUT);
    EXPECT_EQ(VellTonePeek(l, &t), -1);
    EXPECT_EQ(t.result.status_class, WH_STATUS_OK);
    digit(4);
    EXPECT_EQ(VellTonePeek(l, &t), '4');
    EXPECT_EQ(t.tone, '4');
    EXPECT_EQ(VellToneGet(l, &t), '4');
}

TEST_F(ToneTest, StopsOnQueuedCallProgress) {
    VellLine* l = line();
    board().raise(0, NINT_CALL_PROG, 8);
    VellToneArgs t{};
    // A time-out this long would show in the tick count if the queued event did not end the wait
    // at once.
    t.timeout = 1000000;
    t.stop_on_cp = 1;
    DWORD start = GetTickCount();
    EXPECT_EQ(VellToneGet(l, &t), 1);
    EXPECT_EQ(GetTickCount(), start);
}

TEST_F(ToneTest, LineDroppingEndsTheWaitWithItsHangup) {
    VellLine* l = line();
    board().raise(0, NINT_IDISCN, 142, {}, 100);
    VellToneArgs t{};
    t.timeout = 5000;
    EXPECT_EQ(VellToneGet(l, &t), -1);
    EXPECT_EQ(t.result.status_class, WH_STATUS_ERROR_HANGUP);
    EXPECT_EQ(t.result.code, 2);
}

TEST_F(ToneTest, DetectionModes) {
    struct Case {
        int line_type;
        int mode;
        std::vector<std::pair<int, int>> commands;
    } cases[] = {
        {3, 0x10, {{NCMD_ENABLE_TONE_DET, 3}}},
        {3, 0x4C, {{NCMD_ENABLE_TONE_DET, 5}}},
        {2, 0x0C, {{OCMD_SET_DTMF_ENCODING, 0}, {OCMD_ENABLE_TOUCH_TONE_DETECT, 0}}},
        {2, 0x10, {{OCMD_SET_DTMF_ENCODING, 1}, {OCMD_ENABLE_TOUCH_TONE_DETECT, 0}}},
    };
    for (auto& c : cases) {
        VellLine* l = line(c.line_type);
        VellToneArgs t{};
        t.detect_mode = c.mode;
        VellToneDetectEnable(l, &t);
        EXPECT_EQ(+l->Tonedetect_state, c.mode);
        // The whole command log is compared, so an extra command or a changed order fails as well;
        // line type 2 needs the encoding set before detection is enabled.
        std::vector<std::pair<int, int>> got;
        for (auto& cmd : board().commands(0)) got.emplace_back(cmd.code, cmd.arg);
        EXPECT_EQ(got, c.commands) << c.line_type << " " << c.mode;
        VellToneDetectDisable(l, &t);
        EXPECT_EQ(+l->Tonedetect_state, 0);
        // Line type 3 has the same command code for enabling and disabling, so this check tells
        // the two apart only on type 2.
        EXPECT_EQ(board().commands(0).back().code, c.line_type == 2 ? OCMD_DISABLE_TOUCH_TONE_DETECT : NCMD_ENABLE_TONE_DET);
        drop(l);
    }
}

}  // namespace
