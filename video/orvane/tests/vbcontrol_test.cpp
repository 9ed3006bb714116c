// The video-bridge control request: every sub-function's gate, sizes and reply.
#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

// The 92-byte packet the display driver reads one registry value with.
std::vector<uint8_t> registry_read(const char* name) {
    auto p = packet(10, 0, {0}, 92);
    // Each character goes into the low byte of a 16-bit unit, starting at byte 12 after the 8-byte
    // head and one dword, so name[1] lands in byte 14. The loop writes neither high bytes nor a
    // terminator and relies on zeros left by packet. The 80 bytes hold 40 units, so a name can
    // have at most 39 characters.
    for (size_t i = 0; name[i]; ++i) p[12 + 2 * i] = static_cast<uint8_t>(name[i]);
    return p;
}

// A missing value, or one shorter than four bytes, comes back as 0xDEADBEEF, so a failed store
// cannot pass for a stored 0.
ULONG stored(const std::string& key, const char* name) {
    auto v = plat::nt::registry_get(key, name);
    return v && v->data.size() >= 4 ? u32(v->data, 0) : 0xDEADBEEF;
}

// An integrated chip (behaviour 1) whose BIOS reports the bridge's sensing: every gate passes.
class VbControl : public Orvane {
protected:
    // Registers and rate lists are set before load(), so they are in place when the driver starts.
    // A failed ASSERT here leaves only this helper; the calling test body still runs on.
    void start(uint16_t device = 0x7C03, uint8_t sr17 = 0x01) {
        sim::orvane::Config c;
        c.device_id = device;
        auto& a = adapter(c);
        a.seq(0x17) = sr17;
        set_rates("2D_BI01", "60.75");
        set_rates("2D_BI05", "60.75");
        set_rates("2D_BI11", "60.72");
        set_rates("2D_BI15", "72");
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    }
};

// The sizes are the smallest accepted ones, and `in` counts the whole packet with its 8-byte head.
struct SizeCase {
    ULONG sub;
    bool k31;  // behaviour 0 sub-functions
    ULONG in, out;
};

// Joining the fixture with the parameter lets one body use both GetParam() and start(). gtest
// builds a new fixture object for each case, so no case sees another's adapter.
class VbSizes : public VbControl, public ::testing::WithParamInterface<SizeCase> {};

// One byte short on either side: 122 with the size of that side, nothing written into the buffer.
TEST_P(VbSizes, OneByteShortOnEitherSide) {
    const SizeCase& c = GetParam();
    // Sub-functions 1 and 9 are closed on 0x7C03 and would answer ERROR_INVALID_PARAMETER before
    // their sizes are looked at, so they need the other device.
    start(c.k31 ? 0x7C01 : 0x7C03);
    // Only one side is short per pass, the other keeps its full size, so the reported size can be
    // tied to that side.
    for (int side = 0; side < 2; ++side) {
        ULONG in = c.in, out = c.out;
        if (side == 0) {
            if (c.in <= 8) continue;  // the head itself is covered by the sub-function's own size
            --in;
        } else {
            --out;
        }
        auto p = packet(c.sub, 0, {}, in);
        // The marker starts after the head, because the head must still select the sub-function
        // and operation.
        for (ULONG i = 8; i < in; ++i) p[i] = 0xC5;
        auto r = vb(p, out);
        EXPECT_EQ(r.status, ERROR_INSUFFICIENT_BUFFER) << c.sub << " side " << side;
        // Sub-function 4, for example, gets 779 bytes in and must answer 780, then 767 bytes out
        // and must answer 768.
        ULONG expected = side == 0 ? c.in : c.out;
        if (c.sub == 2) expected = 4;
        if (c.sub == 9) expected = side == 0 ? 16 : 8;
        EXPECT_EQ(r.information, expected) << c.sub << " side " << side;
        // Input bytes must still hold the marker, and where the buffer runs past the input it must
        // still be zero. For sub-function 0 the input ends at byte 8, so everything checked here
        // is zero.
        for (ULONG i = 8; i < r.buffer.size(); ++i)
            ASSERT_EQ(r.buffer[i], i < in ? 0xC5 : 0) << c.sub << " byte " << i;
    }
}

// Numbers 8, 11, 12 and 13 have no entry because they are refused before any size counts. Entries
// with an input of 8 run only the output side.
INSTANTIATE_TEST_SUITE_P(SubFunctions, VbSizes,
                         ::testing::Values(SizeCase{0, false, 8, 802}, SizeCase{1, true, 12, 3596},
                                           SizeCase{2, false, 8, 4}, SizeCase{3, false, 16, 8},
                                           SizeCase{4, false, 780, 768}, SizeCase{5, false, 12, 4},
                                           SizeCase{6, false, 16, 4}, SizeCase{7, false, 12, 4},
                                           SizeCase{9, true, 16, 8}, SizeCase{10, false, 12, 4},
                                           SizeCase{14, false, 28, 4170}, SizeCase{15, false, 12, 4},
                                           SizeCase{16, false, 8, 4}, SizeCase{17, false, 8, 2},
                                           SizeCase{18, false, 8, 4}, SizeCase{19, false, 8, 4}));

TEST_F(VbControl, APacketWithoutItsSubFunctionIsShort) {
    start();
    // Three bytes cannot hold the sub-function number itself, so the answer asks for those 4 bytes
    // and not for the size of a particular request.
    auto r = vb(std::vector<uint8_t>(3, 0), 802);
    EXPECT_EQ(r.status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(r.information, 4u);
}

TEST_F(VbControl, UnknownSubFunctionsAndClosedGatesAnswerBeforeAnyLengthCheck) {
    start();
    // The output length is 0 throughout, so a length check made too early would show up as
    // ERROR_INSUFFICIENT_BUFFER. Unknown numbers give ERROR_INVALID_FUNCTION, while a known number
    // behind a closed gate gives ERROR_INVALID_PARAMETER.
    for (ULONG sub : {8ul, 12ul, 13ul, 20ul, 0xFFFFFFFFul}) EXPECT_EQ(vb(packet(sub, 0), 0).status, ERROR_INVALID_FUNCTION) << sub;
    EXPECT_EQ(vb(packet(11, 0), 0).status, ERROR_INVALID_PARAMETER);
    // Behaviour 1: the older bandwidth and driver-mode forms are closed.
    EXPECT_EQ(vb(packet(1, 0), 0).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vb(packet(9, 0), 0).status, ERROR_INVALID_PARAMETER);
    restart();
    // Device and SR17 change together, so the checks below do not tell which of the two closes a
    // given gate.
    start(0x7C01, 0);
    EXPECT_EQ(vb(packet(14, 0), 0).status, ERROR_INVALID_PARAMETER);
    for (ULONG sub : {15ul, 16ul, 17ul, 18ul}) EXPECT_EQ(vb(packet(sub, 0), 0).status, ERROR_INVALID_PARAMETER) << sub;
}

TEST_F(VbControl, GetInfoFillsOnlyItsFields) {
    start(0x7C01);
    auto p = packet(0, 0, {}, 802);
    // The request's bytes come back in the reply wherever the handler writes nothing, so 0xEE
    // marks an untouched field. 794 is the 802-byte reply less the 8-byte head.
    std::memset(p.data() + 8, 0xEE, 794);
    auto r = vb(p, 802);
    ASSERT_EQ(r.status, NO_ERROR);
    ASSERT_EQ(r.information, 802u);
    EXPECT_EQ(u32(r.output, 0), 0x2000001u);
    EXPECT_EQ(u32(r.output, 4), 0x7C017D15u);
    EXPECT_EQ(u32(r.output, 8), 0x10u);
    EXPECT_EQ(r.output[16], 0xEE);           // not written
    EXPECT_EQ(u32(r.output, 316), 1u);      // CRT1 alone
    EXPECT_EQ(u32(r.output, 320), 0x1000u);  // no second device
    EXPECT_EQ(u32(r.output, 424), 1u);      // the own bridge
    // The length of 4 is given explicitly because the version has no terminator of its own: the
    // name follows directly at 428 + 4 = 432.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.output.data()) + 428, 4), "2.10");
    EXPECT_STREQ(reinterpret_cast<const char*>(r.output.data()) + 432, "Tov Graphics");
    EXPECT_EQ(r.output[432 + 13], 0);        // one byte after the NUL, no more
    EXPECT_EQ(r.output[432 + 14], 0xEE);
    EXPECT_EQ(u16(r.output, 532), 1);        // 64-bit bus
    EXPECT_EQ(r.output[534], 1);
    EXPECT_EQ(r.output[535], 2);
    // 143 MHz x 8 bytes of bandwidth, divided back by the bus width.
    EXPECT_EQ(u32(r.output, 536), hwde()->usTotalBandwidth * 8u / 64u * 1000000u);
    EXPECT_EQ(u16(r.output, 544), 1);
    EXPECT_EQ(r.output[548], 0xEE);
}

TEST_F(VbControl, GetInfoReportsNoClockForABusWidthStartUpNeverSet) {
    start(0x7C01);
    // The bus width is the divisor of the clock: 143 x 8 = 1144, and 1144 x 8 / 64 gives 143
    // again. It is cleared after start() so that start-up cannot fill it in, and zero must yield a
    // zero clock, not a division fault.
    hwde()->ulBusWidth = 0;
    auto r = vb(packet(0, 0, {}, 802), 802);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(u32(r.output, 536), 0u);
    EXPECT_EQ(u32(r.output, 540), 0u);
}

TEST_F(VbControl, GetRateTellsWhatTheLeadingDeviceShows) {
    start();
    ASSERT_EQ(set_mode(800, 600, 8, 72), NO_ERROR);
    // The mode runs at 72 Hz, so 72 means the mode's own rate is reported. 70 and 50 must come
    // from the display configuration, and for 0x21 the TV standard alone decides between 50 and
    // 72.
    struct { ULONG config; USHORT standard; ULONG expected; } cases[] = {
        {0x28, 0, 72}, {0x22, 0, 70}, {0x21, 1, 50}, {0x21, 0, 72}};
    for (auto& c : cases) {
        hwde()->ulDisplayConfig = c.config;
        hwde()->usTvStandard = c.standard;
        auto r = vb(packet(2, 0), 4);
        EXPECT_EQ(r.status, NO_ERROR);
        EXPECT_EQ(r.information, 4u);
        EXPECT_EQ(u32(r.output, 0), c.expected) << std::hex << c.config;
    }
}

TEST_F(VbControl, BandwidthFactorStoresTwoWhateverIsAsked) {
    start(0x7C01);
    auto r = vb(packet(1, 1, {7}), 3596);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 3596u);
    EXPECT_EQ(u32(r.output, 0), 2u);
    EXPECT_EQ(stored(key, "Tov.2D.BandWidthFactor"), 2u);
    EXPECT_EQ(u32(r.output, 8), hwde()->ulMemorySize);
    // 640x480: 8 bpp at 60 and 75 Hz in group 0, 32 bpp in group 3; 800x600 in the next row.
    auto slot = [&](int res, int group, int s) { return u16(r.output, 12 + 2 * ((res * 4 + group) * 16 + s)); };
    // A row is 4 groups of 16 two-byte slots, 128 bytes. slot(1, 3, 0) is word (1 x 4 + 3) x 16 =
    // 112, at byte 12 + 224 = 236. The 3596-byte reply has room for 28 rows, and unused slots read
    // 0.
    EXPECT_EQ(slot(0, 0, 0), 60);
    EXPECT_EQ(slot(0, 0, 1), 75);
    EXPECT_EQ(slot(0, 0, 2), 0);
    EXPECT_EQ(slot(0, 3, 1), 75);
    EXPECT_EQ(slot(1, 0, 1), 72);
    EXPECT_EQ(slot(1, 3, 0), 72);
    EXPECT_EQ(slot(2, 0, 0), 0);
    EXPECT_EQ(vb(packet(1, 2, {0}), 3596).status, ERROR_INVALID_PARAMETER);
    // The request is valid this time, so only the refused write can fail it. Here that gives
    // ERROR_INVALID_FUNCTION, unlike sub-functions 9 and 10, which answer ERROR_INVALID_PARAMETER.
    plat::videoport::refuse_registry_write("Tov.2D.BandWidthFactor");
    EXPECT_EQ(vb(packet(1, 1, {2}), 3596).status, ERROR_INVALID_FUNCTION);
}

TEST_F(VbControl, BandwidthFactorExAppliesTheMapForTheSpanOfTheCall) {
    start();
    // Four dwords make up the 16-byte map and the fifth is the factor. With the 8-byte head that
    // is exactly the 28 bytes this sub-function requires.
    std::vector<ULONG> data(5, 0x28282828);
    data[4] = 3;
    auto r = vb(packet(14, 1, data), 4170);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 4170u);
    EXPECT_EQ(r.output[0], 0x28);
    EXPECT_EQ(u32(r.output, 2), 3u);
    EXPECT_EQ(u16(r.output, 10), 640);
    EXPECT_EQ(u16(r.output, 12), 480);
    EXPECT_EQ(u16(r.output, 74), 60);  // first path, 640x480 8 bpp, slot 0
    EXPECT_EQ(stored(key, "Tov.2D.BandWidthFactor"), 3u);
    EXPECT_EQ(plat::nt::registry_get(key, "Tov.2D.MapTable")->data, std::vector<uint8_t>(16, 0x28));
    // The registry keeps the map and the factor, but both pointers must be null again, or later
    // work would still run with this call's values.
    EXPECT_EQ(hwde()->pjMapTable, nullptr);
    EXPECT_EQ(hwde()->pulBandwidthFactor, nullptr);
    EXPECT_EQ(hwde()->jConfigLock, 1);
    EXPECT_EQ(vb(packet(14, 3, data), 4170).status, ERROR_INVALID_PARAMETER);
}

TEST_F(VbControl, TvModeChangesOnlyAKelvaneEncodersScratchRegisters) {
    start();
    hwde()->jBridgeKind = 1;
    hwde()->usTvStandard = 1;
    hwde()->usTvOutput = 2;
    // The low word is the standard and the high word the output. With this bridge kind the call
    // succeeds but returns the current pair, 1 and 2, instead of the requested 0 and 1.
    auto r = vb(packet(5, 1, {0x00010000}), 4);  // NTSC, composite
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(u16(r.output, 0), 1);
    EXPECT_EQ(u16(r.output, 2), 2);
    hwde()->jBridgeKind = 0x10;
    // Starting from all ones shows which bits the call clears: 0xFF to 0x27 drops bits 3, 4, 6 and
    // 7 and keeps the rest.
    model->crtc(0x30) = 0xFF;
    ASSERT_EQ(vb(packet(5, 1, {0x00010002}), 4).status, NO_ERROR);  // standard 2, output 1
    EXPECT_EQ(model->crtc(0x30), 0x27);
    EXPECT_EQ(hwde()->usTvStandard, 2);
    EXPECT_EQ(hwde()->usTvOutput, 1);
    EXPECT_EQ(vb(packet(5, 1, {0x00010003}), 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hwde()->usTvStandard, 2);
    // Standard 0 is valid and output 3 is not. The standard is stored before the output is
    // checked, so a refused call can still change state; the bad standard above changed nothing.
    EXPECT_EQ(vb(packet(5, 1, {0x00030000}), 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hwde()->usTvStandard, 0);  // the standard stays stored
    EXPECT_EQ(model->crtc(0x31) & 1, 1);
}

TEST_F(VbControl, DriverModeReadsDefaultsAndStopsAtARefusedWrite) {
    start(0x7C01);
    auto r = vb(packet(9, 0, {0, 0}), 8);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(u32(r.output, 0), 2u);
    EXPECT_EQ(u32(r.output, 4), 0x1008u);
    ASSERT_EQ(vb(packet(9, 1, {1, 0x1004}), 8).status, NO_ERROR);
    r = vb(packet(9, 0, {0, 0}), 8);
    EXPECT_EQ(u32(r.output, 0), 1u);
    EXPECT_EQ(u32(r.output, 4), 0x1004u);
    plat::videoport::refuse_registry_write("Tov.2D.DriverMode");
    // The mode is written before the CRT2 type, so refusing the first write leaves the second
    // value at 0x1004 instead of 0x1001.
    EXPECT_EQ(vb(packet(9, 1, {0, 0x1001}), 8).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(stored(key, "Tov.2D.Crt2Type"), 0x1004u);  // not tried
    EXPECT_EQ(vb(packet(9, 7, {0, 0}), 8).status, ERROR_INVALID_PARAMETER);
}

TEST_F(VbControl, RegistryReadsTheDisplayDriversOwnValues) {
    start();
    set_dword("Tov.Utility.Video_1stBrightness", 0x33);
    auto r = vb(registry_read("Tov.Utility.Video_1stBrightness"), 8);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 8u);
    // The reply starts with the data length, 4, followed by the data, which makes 8 bytes in all.
    EXPECT_EQ(u32(r.output, 0), 4u);
    EXPECT_EQ(u32(r.output, 4), 0x33u);
    EXPECT_EQ(vb(registry_read("DVD.MCOnly"), 8).status, ERROR_INVALID_PARAMETER);  // missing
}

TEST_F(VbControl, RegistryRefusesForgedNamesAndUnboundedInput) {
    start();
    // The value has to exist, otherwise the read would fail as missing, with the same status, and
    // prove nothing about the name check.
    set_dword("Tov.2D.Behavior", 1);
    // The last two names extend and cut short an accepted name, so a match on a prefix in either
    // direction would be caught.
    for (const char* name : {"Tov.2D.Behavior", "Tov.2D.MapTable", "RomImageName", "Tov.Utility.Video_1stBrightnessX",
                             "Tov.Utility"}) {
        EXPECT_EQ(vb(registry_read(name), 8).status, ERROR_INVALID_PARAMETER) << name;
        // A write carries two dwords, length and value, so its name starts at byte 16 and not at
        // 12 as in a read.
        auto w = packet(10, 1, {4, 0x99}, 92);
        for (size_t i = 0; name[i]; ++i) w[16 + 2 * i] = static_cast<uint8_t>(name[i]);
        EXPECT_EQ(vb(w, 8).status, ERROR_INVALID_PARAMETER) << name;
    }
    EXPECT_EQ(stored(key, "Tov.2D.Behavior"), 1u);
    EXPECT_FALSE(plat::nt::registry_get(key, "RomImageName").has_value() &&
                 plat::nt::registry_get(key, "RomImageName")->data.size() == 4);
    // A name that does not end inside the input.
    auto p = registry_read("DVD.PureSW");
    // "DVD.PureSW" has 10 characters, so 12 + 20 bytes hold the whole name but not its terminator.
    p.resize(12 + 2 * 10);
    EXPECT_EQ(vb(p, 8).status, ERROR_INVALID_PARAMETER);
    // Write data that claims more than the input holds.
    EXPECT_EQ(vb(packet(10, 1, {0x1000}, 40), 8).status, ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(VbControl, RegistryReadNeverAnswersMoreThanItCopied) {
    start();
    // Twelve data bytes plus the length dword need 16. With 8 bytes of output the call must fail
    // and name that size, not return a part.
    plat::nt::registry_set(key, "Tov.3D.3DCommand", REG_BINARY, std::vector<uint8_t>(12, 0x31));
    auto r = vb(registry_read("Tov.3D.3DCommand"), 8);
    EXPECT_EQ(r.status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(r.information, 16u);
    r = vb(registry_read("Tov.3D.3DCommand"), 16);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 16u);
    EXPECT_EQ(r.output[15], 0x31);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(VbControl, RegistryWriteStoresAnOwnValue) {
    start();
    auto w = packet(10, 1, {4, 0x44}, 92);
    const char* name = "Tov.Utility.Video_DefaultContrast";
    for (size_t i = 0; name[i]; ++i) w[16 + 2 * i] = static_cast<uint8_t>(name[i]);
    auto r = vb(w, 8);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 4u);
    // The value sits at byte 4, past the 4 bytes reported, so the check looks at the whole buffer.
    EXPECT_EQ(u32(r.buffer, 4), 0x44u);
    EXPECT_EQ(plat::nt::registry_get(key, name)->data, (std::vector<uint8_t>{0x44, 0, 0, 0}));
    plat::videoport::refuse_registry_write(name);
    EXPECT_EQ(vb(w, 8).status, ERROR_INVALID_PARAMETER);
}

TEST_F(VbControl, SwitchDeviceReadsSwitchesAndClears) {
    start();
    // The reply puts SR19 above SR16: 0x07 and 0x42 give 0x0742.
    model->seq(0x16) = 0x42;
    model->seq(0x19) = 0x07;
    auto r = vb(packet(15, 0, {0}), 4);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(u32(r.output, 0), 0x0742u);
    EXPECT_EQ(hwde()->flSwitchState, 1u);
    // Counting here keeps earlier BIOS calls out of the comparison.
    size_t calls = model->bios_calls().size();
    // SR19 bit 3 was clear at start: the switch is accepted and the BIOS not asked.
    EXPECT_EQ(vb(packet(15, 1, {1}), 4).status, NO_ERROR);
    EXPECT_EQ(model->bios_calls().size(), calls);
    EXPECT_EQ(vb(packet(15, 1, {4}), 4).status, ERROR_INVALID_PARAMETER);
    hwde()->jSR19Bit3 = 1;
    ASSERT_EQ(vb(packet(15, 1, {2}), 4).status, NO_ERROR);
    EXPECT_EQ(model->bios_calls().back().eax, 0x1403u);
    EXPECT_EQ(model->bios_calls().back().ebx, 0x201u);
    // This operation clears the two low bits of each register, taking 0x42 to 0x40 and 0x07 to
    // 0x04.
    ASSERT_EQ(vb(packet(15, 0xFFFFFFFF, {0}), 4).status, NO_ERROR);
    EXPECT_EQ(model->seq(0x16), 0x40);
    EXPECT_EQ(model->seq(0x19), 0x04);
    EXPECT_EQ(vb(packet(15, 5, {0}), 4).status, ERROR_INVALID_PARAMETER);
}

TEST_F(VbControl, SwitchDeviceTurnsAFailedBiosCallInto87) {
    start();
    // Without this flag the switch succeeds without asking the BIOS, and the hook below would not
    // run.
    hwde()->jSR19Bit3 = 1;
    // The hook returns NO_ERROR, so the failure is visible only in Eax, which the driver has to
    // check as well.
    plat::videoport::set_int10([](VIDEO_X86_BIOS_ARGUMENTS& a) {
        a.Eax = 0x0114;
        return NO_ERROR;
    });
    EXPECT_EQ(vb(packet(15, 1, {1}), 4).status, ERROR_INVALID_PARAMETER);
}

TEST_F(VbControl, SmallQueries) {
    start();
    model->seq(0x17) = 0x11;
    model->seq(0x13) = 0x01;
    model->seq(0x16) = 0x20;
    auto r = vb(packet(16, 0), 4);
    EXPECT_EQ(u32(r.output, 0), 0x251u);
    // The dword that names the operation elsewhere carries the option value here, and it is stored
    // whole.
    r = vb(packet(17, 0x501), 2);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 2u);
    EXPECT_EQ(u16(r.output, 0), 1);
    EXPECT_EQ(hwde()->ulTvOptions, 0x501u);
    for (ULONG op : {0ul, 1ul, 2ul}) EXPECT_EQ(u32(vb(packet(18, op), 4).output, 0), 1u);
    EXPECT_EQ(vb(packet(18, 3), 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(u32(vb(packet(19, 0), 4).output, 0), 0u);
    // Both fields are written directly, without a mode set, and together they turn the answer from
    // 0 to 1.
    hwde()->jBridgeKind = 0x10;
    hwde()->ulDisplayConfig = 0x19;
    r = vb(packet(19, 0), 4);
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(u32(r.output, 0), 1u);
}

}  // namespace
}  // namespace orvtest
