// The TV output's private requests on a board with the encoder: picture controls into the layer's
// proc-amp, the settings that survive a restart, the test modes, and their buffer rules; on a
// board without the encoder every layer call fails and the requests say so.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"
#include "port.h"

using namespace zantest;

namespace {

// The shift binds before the OR, so the function number lands in bits 2 and up and the two lowest
// bits stay zero: 0x834 becomes 0x20D0, and the whole code 0x2320D0.
constexpr ULONG code(ULONG function) { return 0x230000u | function << 2; }

class ZanTv : public PortTest {
protected:
    // The setting is stored before the start, and a 640x480 mode is set after it, so each test
    // begins with a mode already on the encoder. A failed mode set stops the test here.
    void SetUp() override {
        set("Default.TV.Enable", 1);
        start_with_tv();
        ASSERT_EQ(set_mode(static_cast<ULONG>(find(640, 480, 32))), NO_ERROR);
    }
    // The word is passed by value, so the address handed on is that of a private copy and the
    // caller's variable cannot change. No output buffer is offered.
    plat::videoport::Reply call(ULONG function, ULONG word) { return request(code(function), &word, 4); }
    // Returns a reference into the live board state. A caller that needs the old values must copy
    // the record before it sends a request.
    const HALTVPROCAMP& procamp() { return ext()->pBoard->TVProcAmp; }
    ULONG standard() { return ext()->pBoard->aucTVState[0]; }
};

TEST_F(ZanTv, PictureControlsChangeOneFieldOfTheProcAmp) {
    struct Case {
        ULONG function;
        // A pointer to member lets one loop check whichever field the request is meant to change.
        ULONG HALTVPROCAMP::* member;
        // The two differ where the request limits its input: a deflicker of 7 is expected to be
        // stored as 2.
        ULONG input, expected;
    } const cases[] = {
        {0x834, &HALTVPROCAMP::ulBrightness, 0x30, 0x30},
        {0x835, &HALTVPROCAMP::ulContrast, 0x41, 0x41},
        {0x836, &HALTVPROCAMP::ulHue, 0x12, 0x12},
        {0x837, &HALTVPROCAMP::ulSaturation, 0x55, 0x55},
        {0x839, &HALTVPROCAMP::ulDeflicker, 7, 2},
        {0x839, &HALTVPROCAMP::ulDeflicker, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.function << " " << c.input);
        HALTVPROCAMP before = procamp();
        std::vector<uint8_t> regs = encoder_->regs();
        // Deflicker takes the plain value. The others take the value in the low byte and the
        // standard in the next one; the upper half is filled with ones to show that it is ignored.
        // With standard 1 and brightness 0x30 the word is 0xFFFF0130.
        ULONG in = c.function == 0x839 ? c.input : (standard() << 8) | c.input | 0xFFFF0000;
        ASSERT_EQ(call(c.function, in).status, NO_ERROR);
        HALTVPROCAMP after = procamp();
        EXPECT_EQ(after.*c.member, c.expected);
        // With the tested field put back, the two records must match byte for byte, which catches
        // a request that also touches a neighbour.
        after.*c.member = before.*c.member;
        EXPECT_EQ(memcmp(&after, &before, sizeof after), 0) << "only that field";
        // A value equal to the old one need not alter an encoder register, so the register check
        // is left out for it.
        if (before.*c.member != c.expected) {
            EXPECT_NE(encoder_->regs(), regs) << "the encoder was told";
        }
    }
}

TEST_F(ZanTv, OptionBitsSetAndClearOneBitEach) {
    for (ULONG function : {0x83Au, 0x83Bu, 0x83Cu}) {
        // The three functions map to bits 0, 1 and 2: 0x83B gives 1 << 1, which is 2.
        ULONG bit = 1u << (function - 0x83A);
        ULONG others = procamp().flTVOption & ~bit;
        ASSERT_EQ(call(function, 1).status, NO_ERROR);
        EXPECT_EQ(procamp().flTVOption, others | bit) << function;
        ASSERT_EQ(call(function, 0).status, NO_ERROR);
        EXPECT_EQ(procamp().flTVOption, others) << function;
    }
}

TEST_F(ZanTv, SettingsRecordAppliesOnlyTheFieldsThatDiffer) {
    ULONG record[ZAN_SETTINGS] = {};
    // A live reference: after a request these names read the new values, which is why the old
    // brightness is copied further down.
    const HALTVPROCAMP& p = procamp();
    // Rows 64 to 70 are filled with what the board already holds, so the first request finds no
    // difference.
    record[64] = p.ulBrightness;
    record[65] = p.ulSaturation;
    record[66] = p.ulContrast;
    record[67] = p.ulHue;
    record[68] = p.ulGamma;
    record[69] = p.ulDeflicker;
    record[70] = p.flTVOption;
    std::vector<uint8_t> regs = encoder_->regs();
    ASSERT_EQ(request(code(0x85B), record, sizeof record).status, NO_ERROR);
    EXPECT_EQ(encoder_->regs(), regs) << "nothing differs: no layer call";
    // One field is moved away from the board's value; the other six still match it.
    record[67] = p.ulHue + 9;
    ULONG brightness = p.ulBrightness;
    ASSERT_EQ(request(code(0x85B), record, sizeof record).status, NO_ERROR);
    EXPECT_EQ(p.ulHue, record[67]);
    EXPECT_EQ(p.ulBrightness, brightness);
    EXPECT_EQ(request(code(0x85B), record, sizeof record - 1).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanTv, CableAndStandardAreStoredBeforeTheLayerIsCalled) {
    // Flipping bit 0 makes the value differ from the stored one, so the checks below cannot pass
    // on what was there before.
    const ULONG cable = ext()->aulSettings[63] ^ 1;
    ASSERT_EQ(call(0x85D, cable).status, NO_ERROR);
    EXPECT_EQ(ext()->aulSettings[63], cable);
    EXPECT_EQ(ext()->pBoard->aucTVState[1], cable);
    const ULONG other = ext()->aulSettings[62] ? 0 : 1;
    ASSERT_EQ(call(0x85E, other).status, NO_ERROR);
    EXPECT_EQ(ext()->aulSettings[62], other);
    EXPECT_EQ(standard(), other);
    // Goes back to the first standard by the other request. The board's state follows while row 62
    // keeps the value stored above.
    ASSERT_EQ(call(0x83F, other ^ 1).status, NO_ERROR);
    EXPECT_EQ(standard(), other ^ 1) << "the plain standard request does not store it";
    EXPECT_EQ(ext()->aulSettings[62], other);
}

TEST_F(ZanTv, DetectionAndTheSixProcAmpRecords) {
    auto r = request(code(0x840), nullptr, 0, 4);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(request(code(0x840), nullptr, 0, 3).status, ERROR_INVALID_PARAMETER);
    r = request(code(0x85A), nullptr, 0, 192);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 192u);
    HALTVPROCAMP first{};
    // The 192 bytes are six records of 32 each, so offset 32 is where the second begins.
    memcpy(&first, r.output.data() + 32, sizeof first);
    HALTVPROCAMP expected{};
    // The expected record is read with the stored standard of row 62, the same one the request has
    // to use.
    HALGetTVProcAmp(ext()->pBoard, &expected, ext()->aulSettings[62], 1);
    EXPECT_EQ(memcmp(&first, &expected, sizeof first), 0) << "the second record is read mode 1";
    EXPECT_EQ(request(code(0x85A), nullptr, 0, 191).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanTv, TestModesAndPassThroughReachTheEncoder) {
    // Three register images are compared: the picture, the bars, and what follows when the bars
    // are turned off. Both test requests must end in the same bars image.
    std::vector<uint8_t> shown = encoder_->regs();
    ASSERT_EQ(call(0x85F, 1).status, NO_ERROR);
    std::vector<uint8_t> bars = encoder_->regs();
    EXPECT_NE(bars, shown);
    ASSERT_EQ(call(0x85F, 0).status, NO_ERROR);
    EXPECT_NE(encoder_->regs(), bars);
    ASSERT_EQ(call(0x83D, 1).status, NO_ERROR);
    EXPECT_EQ(encoder_->regs(), bars) << "off, then the colour bars";
    ASSERT_EQ(call(0x83D, 0).status, NO_ERROR) << "the mode set again";
    EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulDispWidth, 640u);
    ASSERT_EQ(call(0x88D, 1).status, NO_ERROR);
    // Three bytes are the exact size. The middle one is the standard, and the first is switched
    // from 1 to 0 for the second request.
    UCHAR pass[3] = {1, 2, 0};
    ASSERT_EQ(request(code(0x841), pass, 3).status, NO_ERROR);
    EXPECT_EQ(standard(), 1u) << "standard 2 is taken as 1";
    pass[0] = 0;
    ASSERT_EQ(request(code(0x841), pass, 3).status, NO_ERROR);
    EXPECT_EQ(request(code(0x841), pass, 2).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanTv, ShortInputsAreRefused) {
    for (ULONG function : {0x834u, 0x835u, 0x836u, 0x837u, 0x839u, 0x83Au, 0x83Bu, 0x83Cu, 0x83Du, 0x83Fu, 0x85Cu,
                           0x85Du, 0x85Eu, 0x85Fu, 0x88Du}) {
        ULONG word = 0;
        EXPECT_EQ(request(code(function), &word, 3).status, ERROR_INVALID_PARAMETER) << std::hex << function;
        // One byte longer answers as the exact size.
        UCHAR longer[5] = {};
        // All five bytes are zero, so the request sees the same zero word as before and the extra
        // byte is dropped.
        EXPECT_EQ(request(code(function), longer, 5).status, NO_ERROR) << std::hex << function;
    }
}

class ZanNoTv : public PortTest {
protected:
    void SetUp() override { start(); }
};

TEST_F(ZanNoTv, WithoutTheEncoderTheLayerErrorsAnswerInvalidParameter) {
    // Laid out as the picture controls expect it: standard 1 in the second byte, value 0x20 in the
    // low one. The refusal therefore comes from the absent encoder and not from the word.
    ULONG word = 0x0120;
    for (ULONG function : {0x834u, 0x83Au, 0x85Fu, 0x88Du})
        EXPECT_EQ(request(code(function), &word, 4).status, ERROR_INVALID_PARAMETER) << std::hex << function;
    UCHAR pass[3] = {1, 0, 0};
    EXPECT_EQ(request(code(0x841), pass, 3).status, ERROR_INVALID_PARAMETER);
    // Detection is the exception: it succeeds without an encoder and reports zero.
    auto r = request(code(0x840), nullptr, 0, 4);
    ASSERT_EQ(r.status, NO_ERROR);
    // Starts at 1 so that the zero checked below must have come from the reply.
    ULONG connected = 1;
    memcpy(&connected, r.output.data(), 4);
    EXPECT_EQ(connected, 0u);
}

}  // namespace
