// The TV encoder layer and the TV entry points on a Z310 board with an add-on encoder, and the
// integrated encoder's register path.
#include <cstring>

#include "fixture.h"
#include "hollin/hal/bds.h"
#include "hollin/hal/tv.h"
#include "sim/hollin/tv_encoder.h"
#include "sim/hollin/z310.h"

using namespace hollin_test;
using sim::hollin::TvEncoder;

namespace {

// An encoder that refuses its first transfers, as one still waking up does.
class SleepyEncoder : public TvEncoder {
public:
    // With refusals of 1 the first byte is refused and the second accepted, because the count is
    // tested before it is decremented. A refused byte never reaches TvEncoder::write.
    SleepyEncoder(uint8_t address, int refusals) : TvEncoder(address), refusals_(refusals) {}
    bool write(uint8_t byte) override { return refusals_-- > 0 ? false : TvEncoder::write(byte); }

private:
    int refusals_;
};

// Builds a mode with desktop and display the same size and the standard shifted left by 4 in
// flSignalMode, so 1 gives 0x10. Clock and porches stay 0; a test that sets the mode directly
// fills them in.
HALMODEINFO tv_mode(ULONG w, ULONG h, ULONG standard) {
    HALMODEINFO m{};
    m.ulDispWidth = m.ulDeskWidth = w;
    m.ulDispHeight = m.ulDeskHeight = h;
    m.ulBpp = 16;
    m.ulZoom = 1;
    m.flModeType = 0x03600000;
    m.flSignalMode = standard << 4;
    // The table lookup replaces these -1 placeholders; the 800x600 case gets 66 in lLeftRight.
    m.lLeftRight = m.lUpDown = m.lNarrowWide = m.lShortTall = -1;
    return m;
}

}  // namespace

class HalTv : public HalTest {
protected:
    // Shared with the simulated bus, so tests can inspect registers behind the HAL's back. It
    // stays null after boot(false), when enc() must not be called.
    std::shared_ptr<TvEncoder> encoder;
    // The encoder has to be on bus 1 before HALGetBoardInfo runs, since the TV feature and slots
    // are settled there. A failed ASSERT leaves only this helper, not the calling test.
    void boot(bool with_encoder = true) {
        make_board(sim::hollin::z310_board());
        if (with_encoder) {
            encoder = std::make_shared<TvEncoder>(0x36);
            board->i2c(1).add(encoder);
        }
        ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    }
    UCHAR enc(UCHAR index) { return encoder->regs()[index]; }
};

TEST(HalTvPacking, FormatsPackMostSignificantPartFirstAndBack) {
    struct Case {
        ULONG value, format;
        // Format 15 splits off seven low bits: 0x1234 >> 7 is 0x24, and the low seven bits are
        // 0x34.
        UCHAR bytes[4];
    } const cases[] = {
        {0x3FF, 10, {0xFF, 0x03}}, {0x3FF, 11, {0x7F, 0x07}}, {0x1234, 15, {0x24, 0x34}},
        {0x1234, 16, {0x12, 0x34}}, {0x12345678, 32, {0x12, 0x34, 0x56, 0x78}}, {0xAB, 8, {0xAB}},
    };
    for (const Case& c : cases) {
        // Zeroed because all four bytes are compared, so a short format that writes too many bytes
        // also fails.
        UCHAR out[4] = {};
        HSLJIXValueToBytes(c.value, c.format, out);
        EXPECT_EQ(memcmp(out, c.bytes, 4), 0) << c.format;
        ULONG back = 0;
        HSLJIXBytesToValue(out, c.format, &back);
        EXPECT_EQ(back, c.value) << c.format;
    }
    // Format 12 is not a known packing, so the buffer must keep its 9s.
    UCHAR untouched[4] = {9, 9, 9, 9};
    HSLJIXValueToBytes(5, 12, untouched);
    EXPECT_EQ(untouched[0], 9);
}

TEST_F(HalTv, VariantByChipAndEncoderRevision) {
    make_board(sim::hollin::z310_board());
    struct Case {
        ULONG device, chip_rev;
        // Encoder revision 20 gives variant 3, 4 or 0 depending on the chip, while chip revision
        // 0x80 gives 5 with no encoder revision. Variant 0 still comes with status 0.
        UCHAR encoder_rev, variant;
    } const cases[] = {
        {0x7B3E, 1, 17, 1}, {0x7B3D, 1, 19, 2}, {0x7B55, 1, 20, 3}, {0x7B3E, 1, 18, 0}, {0x7B47, 1, 20, 3},
        {0x7B47, 2, 20, 4}, {0x7B47, 0x80, 0, 5}, {0x7B63, 0x10, 0, 0}, {0x7B03, 1, 20, 0},
    };
    for (const Case& c : cases) {
        // The shift binds tighter than the OR, so the device lands in the upper half: 0x7B47 gives
        // 0x7B477D14.
        hb.ulChipID = 0x7D14 | c.device << 16;
        hb.ulChipRev = c.chip_rev;
        hb.ucTVEncoderIdByte = c.encoder_rev;
        // No case expects 0xEE, so an output left unwritten fails even where variant 0 is wanted.
        UCHAR v = 0xEE;
        EXPECT_EQ(HSLJIXGetVariant(&hb, &v), 0u);
        EXPECT_EQ(v, c.variant) << std::hex << c.device << " " << c.chip_rev;
    }
}

TEST_F(HalTv, BoardWithEncoderBindsTheTvSlotsAndLooksUpItsTables) {
    boot();
    EXPECT_TRUE(hb.flFeatures & 0x80);
    EXPECT_EQ(hb.flOutputCaps, 0x90009u);
    EXPECT_EQ(hb.ChipJmpTbl.SetTVStandard, &HSLJIXSetTVStandard);
    EXPECT_EQ(hb.ChipJmpTbl.SetupTVEncoder, &HSLJIXSetModeCRTC1ToTV);

    HALMODEINFO m = tv_mode(800, 600, 1);
    EXPECT_EQ(HALGetTVOutputParameters(&hb, &m, 1), 0u);
    EXPECT_EQ(m.ulPixClock, 44625u);
    EXPECT_EQ(m.lLeftRight, 66);
    HALMODEINFO big = tv_mode(1280, 1024, 0);
    EXPECT_EQ(HALGetTVOutputParameters(&hb, &big, 0), 0xB0501070u);

    ULONG pm = 0, pn = 0, pp = 0, range = 0;
    // The 1280x1024 lookup has just failed, so the status is cleared before a call that must
    // return 0.
    hb.ulStatus = 0;
    EXPECT_EQ(HSLJIXComputePll(&hb, 27000, &pm, &pn, &pp, &range), 0u);
    EXPECT_EQ(pm, 1u);
    EXPECT_EQ(pn, 7u);
    EXPECT_EQ(pp, 3u);
    EXPECT_EQ(range, 1u);
}

TEST_F(HalTv, RegisterReadRetriesAnEncoderThatRefusesOnce) {
    make_board(sim::hollin::z310_board());
    auto sleepy = std::make_shared<SleepyEncoder>(0x36, 1);
    board->i2c(1).add(sleepy);
    // HALGetBoardInfo is not run here, so the address and revision it would detect are set by
    // hand.
    hb.ucTVEncoderAddr = 0x36;
    hb.ucTVEncoderIdByte = 20;
    UCHAR v = 0;
    EXPECT_EQ(HSLJIXReadRegisters(&hb, 0xB2, &v, 1), 0u);
    EXPECT_EQ(v, 20);
    // A thousand refusals outlast the retries. The separate address keeps the first encoder from
    // answering in its place.
    auto deaf = std::make_shared<SleepyEncoder>(0x34, 1000);
    board->i2c(1).add(deaf);
    hb.ucTVEncoderAddr = 0x34;
    EXPECT_EQ(HSLJIXWriteRegisters(&hb, 0x10, &v, 1), 0xB0402121u);
}

TEST_F(HalTv, MonitorAndTvModeSetProgramsTheEncoder) {
    boot();
    ASSERT_EQ(HALSetTVStandard(&hb, 0), 0u);
    HALMODEINFO m = tv_mode(640, 480, 0);
    // These timings make exactly 50 Hz: 640+48+64+104 is 856 pixels, 480+54+4+87 is 625 lines, and
    // 26,750,000 / (856 * 625) is 50.
    m.ulPixClock = 26750;
    m.ulHFPorch = 48;
    m.ulHSync = 64;
    m.ulHBPorch = 104;
    m.ulVFPorch = 54;
    m.ulVSync = 4;
    m.ulVBPorch = 87;
    m.ulRefreshRate = 50;
    ASSERT_EQ(HSLBDSSetMode(&hb, &m), 0u);
    EXPECT_EQ(hb.aucTVState[3], 1);         // CRTC1 to TV
    EXPECT_EQ(enc(0x3E), 0);                // released
    const UCHAR subcarrier[4] = {0x2A, 0x09, 0x8A, 0xCB};  // 705268427, most significant first
    EXPECT_EQ(memcmp(&encoder->regs()[0x00], subcarrier, 4), 0);
    EXPECT_EQ(enc(0x95), 0x20);
    EXPECT_EQ(enc(0x8C), 0x20);
    EXPECT_EQ(enc(0xB3), 1);
    // The mask covers bits 1, 2 and 6: bit 1 must be set and the other two clear.
    EXPECT_EQ(board->dac(0x1E) & 0x46, 0x02);  // feature connector in TV mode
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulFBPitch, 640u);

    // A 60 Hz mode while the standard is 50 Hz touches nothing.
    hb.ulStatus = 0;
    // The mode set left 0x20 here, so a marker of 0x77 exposes even a rewrite of the same value.
    encoder->regs()[0x95] = 0x77;
    HALMODEINFO ntsc = tv_mode(640, 480, 1);
    EXPECT_EQ(HSLJIXSetModeCRTC1ToTV(&hb, &ntsc), 0xB0709114u);
    EXPECT_EQ(enc(0x95), 0x77);
}

TEST_F(HalTv, DetectionMeasuresOnlyWhileNoOutputRuns) {
    boot();
    // Each detection starts with register 0x3E at 1; a completed mode set leaves it at 0.
    encoder->regs()[0x3E] = 1;
    encoder->set_load(0x05);
    ULONG connected = 9;
    ASSERT_EQ(HALDetectTV(&hb, &connected), 0u);
    EXPECT_EQ(connected, 1u);
    EXPECT_EQ(hb.aucTVState[2], 5);

    encoder->set_load(0);
    encoder->regs()[0x3E] = 1;
    ASSERT_EQ(HALDetectTV(&hb, &connected), 0u);
    EXPECT_EQ(connected, 0u);

    hb.aucTVState[3] = 1;  // an output runs: the last measurement stands
    hb.aucTVState[2] = 5;
    // The simulated load is still 0 from the previous step, so an answer of 1 can only come from
    // the stored 5.
    encoder->regs()[0x3E] = 1;
    ASSERT_EQ(HALDetectTV(&hb, &connected), 0u);
    EXPECT_EQ(connected, 1u);
}

TEST_F(HalTv, EntriesWithoutTvOutputFailWithTheirOwnCodesButDetectionAnswersNo) {
    boot(false);
    ULONG connected = 9;
    EXPECT_EQ(HALDetectTV(&hb, &connected), 0u);
    EXPECT_EQ(connected, 0u);
    HALMODEINFO m = tv_mode(640, 480, 0);
    HALTVPROCAMP pa{};
    // The status is not cleared between these calls, so each entry must report its own code over
    // the previous failure.
    EXPECT_EQ(HALGetTVOutputParameters(&hb, &m, 0), 0xA0601060u);
    EXPECT_EQ(HALGetTVProcAmp(&hb, &pa, 0, 1), 0xA0602060u);
    EXPECT_EQ(HALSetTVProcAmp(&hb, &pa, 0), 0xA0603060u);
    EXPECT_EQ(HALSetTVColorBarMode(&hb), 0xA0605060u);
    EXPECT_EQ(HALSetTVPassThroughMode(&hb), 0xA0606060u);
    EXPECT_EQ(HALSetTVDisableMode(&hb), 0xA0608060u);
    EXPECT_EQ(HALSetTVCableType(&hb, 1), 0xA0609060u);
    EXPECT_EQ(HALSetTVStandard(&hb, 1), 0xA060A060u);
}

TEST_F(HalTv, ProcAmpFieldsLevelsAndTheCurrentRecord) {
    boot();
    HALTVPROCAMP def{};
    // The last argument picks the source: 1 reads the defaults, 4 the current record.
    ASSERT_EQ(HALGetTVProcAmp(&hb, &def, 0, 1), 0u);
    EXPECT_EQ(def.ulSaturation, 103u);
    EXPECT_EQ(def.ulContrast, 121u);
    // A mask of 0 applies the record without selecting single fields, so saturation reaches
    // register 0x20 too.
    ASSERT_EQ(HALSetTVProcAmp(&hb, &def, 0), 0u);
    EXPECT_EQ(enc(0x20), 103);
    EXPECT_EQ(enc(0x93), 0xA2);

    // Brightness alone keeps the stored contrast and rewrites the three levels.
    encoder->regs()[0x10] = encoder->regs()[0x0E] = encoder->regs()[0x1E] = 0;
    HALTVPROCAMP bright{};
    bright.ulBrightness = 255;
    bright.ulContrast = 7;
    ASSERT_EQ(HALSetTVProcAmp(&hb, &bright, 0x08), 0u);
    // The call writes the stored contrast back into the caller's record, replacing the 7 that the
    // mask left out.
    EXPECT_EQ(bright.ulContrast, 121u);
    EXPECT_NE(enc(0x1E), 0);
    HALTVPROCAMP now{};
    ASSERT_EQ(HALGetTVProcAmp(&hb, &now, 0, 4), 0u);
    EXPECT_EQ(now.ulBrightness, 255u);
    EXPECT_EQ(now.ulContrast, 121u);
    EXPECT_EQ(now.ulSaturation, 103u);
}

// A caller's record may hold any word: the levels are worked out without overflow and stored.
TEST_F(HalTv, WholeWordBrightnessAndContrastAreTaken) {
    boot();
    // The middle two values sit on either side of the signed 32-bit limit.
    for (ULONG v : {0x01010101u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(v);
        hb.ulStatus = 0;
        HALTVPROCAMP pa{};
        pa.ulBrightness = pa.ulContrast = v;
        // 0x18 selects brightness (0x08) and contrast together. Both must read back unclamped.
        ASSERT_EQ(HALSetTVProcAmp(&hb, &pa, 0x18), 0u);
        HALTVPROCAMP now{};
        ASSERT_EQ(HALGetTVProcAmp(&hb, &now, 0, 4), 0u);
        EXPECT_EQ(now.ulBrightness, v);
        EXPECT_EQ(now.ulContrast, v);
    }
}

TEST_F(HalTv, StandardCableAndHeightStepsStayInRange) {
    boot();
    EXPECT_EQ(HALSetTVStandard(&hb, 2), 0xB0706130u);
    hb.ulStatus = 0;
    EXPECT_EQ(HALSetTVCableType(&hb, 1), 0u);
    EXPECT_EQ(enc(0xB0) & 7, 5);
    EXPECT_EQ(HALSetTVCableType(&hb, 4), 0xB0707130u);
    EXPECT_EQ(hb.aucTVState[1], 4);  // kept even though refused

    hb.ulStatus = 0;
    HALMODEINFO m = tv_mode(640, 480, 0);
    ASSERT_EQ(HSLJIXGetTVOutputParameters(&hb, &m, 0), 0u);
    m.lShortTall = 5;
    EXPECT_EQ(HSLJIXModifyVideoParameters(&hb, &m, 18, 0), 0xB071E130u);
    // The step from 5 to 6 is refused, yet the record keeps the new value.
    EXPECT_EQ(m.lShortTall, 6);
    hb.ulStatus = 0;
    // This record never went through the parameter lookup, so its adjustments are still -1.
    HALMODEINFO flat = tv_mode(640, 480, 0);
    EXPECT_EQ(HSLJIXModifyVideoParameters(&hb, &flat, 13, 0), 0xB071E0E0u);
}

TEST_F(HalTv, IntegratedEncoderIsReachedThroughTheDacAndCheckedByReadBack) {
    make_board(sim::hollin::z310_board());
    hb.flFeatures = 0x80;
    hb.ucTVEncoderIdByte = 0;
    UCHAR v[2] = {0x12, 0x34};
    EXPECT_EQ(HSLJIXWriteEncoder(&hb, 0x40, v, 2), 0xB1B01060u);  // a Z310 has none
    hb.ulStatus = 0;
    // Device 0x7B47 at revision 0x80 is the pair that maps to variant 5, so the same write now
    // succeeds.
    hb.ulChipID = 0x7B477D14;
    hb.ulChipRev = 0x80;
    EXPECT_EQ(HSLJIXWriteEncoder(&hb, 0x40, v, 2), 0u);
    EXPECT_EQ(board->tv_regs()[0x41], 0x34);
    UCHAR back[2] = {};
    EXPECT_EQ(HSLJIXReadEncoder(&hb, 0x40, back, 2), 0u);
    EXPECT_EQ(back[1], 0x34);
    board->set_tv_load(0x0F);
    EXPECT_EQ(HSLJIXReadEncoder(&hb, 0xB8, back, 1), 0u);
    EXPECT_EQ(back[0] & 0x0F, 0);
    // The low four bits just read as 0 under this load, while 0x55 has 5 there, so the read-back
    // cannot match.
    UCHAR sense = 0x55;
    EXPECT_EQ(HSLJIXWriteEncoder(&hb, 0xB8, &sense, 1), 0xB1B01220u);  // the sense bits do not take it
}
