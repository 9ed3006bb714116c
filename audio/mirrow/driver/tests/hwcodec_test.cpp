// Codec access through the window: the ownership bits by revision, the claim's time-out against the
// other side, a codec port that never finishes, the modem codec behind the secondary position, and
// the readiness poll.
#include <gtest/gtest.h>

#include "engine_fixture.h"

using namespace mirrow_test;

namespace {

class CodecAccess : public EngineMachine {};

TEST_F(CodecAccess, AudioWriteAndReadBackOnEveryRevision) {
    for (uint8_t revision : {0, 1, 2, 3}) {
        sim::mirrow::Accelerator::Options o;
        o.revision = revision;
        Again(o);
        EXPECT_EQ(AudioCodecWrite(0x02, 0x0808), 0u);
        EXPECT_EQ(chip->audio_codec()->peek(0x02 >> 1), 0x0808u) << int(revision);
        EXPECT_EQ(AudioCodecRead(0x02), 0x0808u) << int(revision);
        // Released: neither ownership bit left behind.
        EXPECT_EQ(chip->peek(0x40, 2) & 0x6000, 0u);
    }
}

TEST_F(CodecAccess, TheOtherSidesOwnershipTimesTheClaimOut) {
    chip->hold_modem_ownership(true);
    unsigned writes = chip->codec_writes();
    EXPECT_EQ(AudioCodecWrite(0x02, 0x0808), kRefused);
    EXPECT_EQ(AudioCodecRead(0x02), 0u);
    EXPECT_EQ(chip->codec_writes(), writes);
    // The modem side owns it and goes ahead.
    EXPECT_EQ(ModemCodecWrite(0x02, 0x0404), 0u);
}

TEST_F(CodecAccess, AReadThatNeverCompletesReturnsTheLastCommandContents) {
    chip->set_codec_never_ready(true);
    USHORT value = AudioCodecRead(0x26);
    EXPECT_EQ(value & 0x8000, 0x8000u);
    EXPECT_EQ(value & 0x7F, 0x26u);
}

TEST_F(CodecAccess, ModemCodecAtTheSecondaryPosition) {
    sim::mirrow::Accelerator::Options o;
    o.modem_codec = true;
    Attach(o);
    EXPECT_TRUE(WaitCodecReady(1));
    EXPECT_EQ(ModemCodecRead(0x80 | 0x7C), 0x5349u);
    EXPECT_EQ(ModemCodecRead(0x80 | 0x7E), 0x4C21u);
    EXPECT_EQ(ModemCodecWrite(0x80 | 0x3E, 0x0001), 0u);
}

TEST_F(CodecAccess, ReadinessPollGivesUpWithoutTheCodec) {
    EXPECT_TRUE(WaitCodecReady(0));
    EXPECT_FALSE(WaitCodecReady(1));
}

}  // namespace
