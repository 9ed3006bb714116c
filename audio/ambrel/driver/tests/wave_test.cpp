// The wave filter through the port class: its description, the intersection and format tables,
// programming with restore, pin creation and its failures, streams that play and record on the
// model's bus-master engines, positions, interrupts, state and power changes.
#include <gmock/gmock.h>

#include "wave.h"

using namespace ambrel_test;
using plat::portcls::WavePin;

namespace {

using WaveTest = WaveMachine;

// Drives the wave filter from its descriptor down to the samples that cross the simulated codec.
// Tests start an adapter, open pins by data range or by exact format, move them through the stream
// states and advance simulated time, then compare positions, registers, statistics and samples.
// Opened pins are kept by the fixture, and the latest one is the current pin, so tests with two
// streams hold references. A block is 10 ms of audio rounded down to whole frames, and the
// client's buffer is four blocks; many of the expected numbers follow from that.
TEST_F(WaveTest, ModuleStartInstallsItsOwnTopologyAndWave) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    auto subs = plat::portcls::subdevices(fdo);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].name, "Topology");
    EXPECT_EQ(subs[1].name, "Wave");
    const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(fdo, "Wave");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->PinCount, 4u);
    ASSERT_EQ(d->NodeCount, 2u);
    ASSERT_EQ(d->ConnectionCount, 4u);
    EXPECT_EQ(d->Pins[0].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_IN);
    EXPECT_EQ(d->Pins[1].KsPinDescriptor.Communication, KSPIN_COMMUNICATION_SINK);
    EXPECT_EQ(d->Pins[2].KsPinDescriptor.Communication, KSPIN_COMMUNICATION_NONE);
    // The descriptor lists plain range headers; each one here begins an audio range, which the
    // cast reaches.
    const auto* render = reinterpret_cast<const KSDATARANGE_AUDIO*>(d->Pins[0].KsPinDescriptor.DataRanges[0]);
    const auto* capture = reinterpret_cast<const KSDATARANGE_AUDIO*>(d->Pins[1].KsPinDescriptor.DataRanges[0]);
    EXPECT_EQ(render->MinimumSampleFrequency, 8000u);
    // Six channels are advertised even on this stereo codec; whether a format really fits is
    // settled when a pin is opened.
    EXPECT_EQ(render->MaximumChannels, 6u);
    EXPECT_EQ(capture->MaximumChannels, 2u);
    EXPECT_TRUE(IsEqualGUID(*d->Nodes[0].Type, KSNODETYPE_DAC));
    EXPECT_EQ(d->Connections[0].FromNode, PCFILTER_NODE);
    EXPECT_EQ(d->Connections[3].ToNodePin, (ULONG)WAVEPIN_WAVEIN);
    // The wave filter's bridge pins meet the topology's wave pins.
    auto links = plat::portcls::connections(fdo);
    // One link for playback and one for capture; the first runs from wave to topology.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].from, "Wave");
    EXPECT_EQ(links[0].to, "Topology");
}

TEST_F(WaveTest, DigitalOutputLimitsTheRenderRangeToFortyEightKilohertz) {
    ASSERT_EQ(Start(sim::ambrel::generic_codec()), STATUS_SUCCESS);  // detection switches S/PDIF on
    const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(fdo, "Wave");
    const auto* render = reinterpret_cast<const KSDATARANGE_AUDIO*>(d->Pins[0].KsPinDescriptor.DataRanges[0]);
    const auto* capture = reinterpret_cast<const KSDATARANGE_AUDIO*>(d->Pins[1].KsPinDescriptor.DataRanges[0]);
    // The digital output ties playback to 48 kHz, so the lower limit rises to meet the upper one
    // and 44.1 kHz is refused below.
    EXPECT_EQ(render->MinimumSampleFrequency, 48000u);
    EXPECT_EQ(capture->MinimumSampleFrequency, 8000u);  // capture is the ADC's, which the output leaves alone
    EXPECT_EQ(OpenFormat(WAVEPIN_WAVEOUT, PcmFormat(44100, 2)), STATUS_NO_MATCH);
    EXPECT_EQ(OpenFormat(WAVEPIN_WAVEIN, PcmFormat(44100, 2)), STATUS_SUCCESS);
}

// The range a client offers and the format expected back. On failure the last three numbers are
// unused and left at 0.
struct IntersectionCase {
    const char* name;
    ULONG pin;
    KSDATARANGE_AUDIO range;
    NTSTATUS status;
    ULONG rate, channels, mask;
};

class IntersectionTest : public WaveMachine, public ::testing::WithParamInterface<IntersectionCase> {};

TEST_P(IntersectionTest, ProposesTheHighestSupportedFormatInsideTheRange) {
    const IntersectionCase& c = GetParam();
    // The speaker configuration is set explicitly, since it limits the channel count proposed for
    // playback.
    ASSERT_EQ(Start(PlainCodec(), [this] { SetDword("Settings", "Speaker Configuration", KSAUDIO_SPEAKER_STEREO); }),
              STATUS_SUCCESS);
    auto* miniport = static_cast<IMiniport*>(plat::portcls::subdevices(fdo)[1].miniport);
    // The miniport takes a pointer to a modifiable range, while the test parameter is const.
    KSDATARANGE_AUDIO range = c.range;
    // The size is answered before any matching, for every valid pin.
    const bool sized = c.status != STATUS_INVALID_PARAMETER;
    ULONG size = 0;
    // A zero output length is a question about size, answered with an overflow status and not with
    // success.
    EXPECT_EQ(miniport->DataRangeIntersection(c.pin, &range.DataRange, nullptr, 0, nullptr, &size),
              sized ? STATUS_BUFFER_OVERFLOW : c.status);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE f{};
    // 103 is one byte short of the full 104, made of a 64-byte format header and a 40-byte
    // extensible wave format.
    EXPECT_EQ(miniport->DataRangeIntersection(c.pin, &range.DataRange, nullptr, 103, &f, &size),
              sized ? STATUS_BUFFER_TOO_SMALL : c.status);
    NTSTATUS s = miniport->DataRangeIntersection(c.pin, &range.DataRange, nullptr, sizeof f, &f, &size);
    ASSERT_EQ(s, c.status);
    // The format was not filled in on failure, so the checks below would read zeros.
    if (s != STATUS_SUCCESS) return;
    EXPECT_EQ(size, 104u);
    EXPECT_EQ(f.DataFormat.FormatSize, 104u);
    EXPECT_EQ(f.WaveFormatExt.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(f.WaveFormatExt.Format.nSamplesPerSec, c.rate);
    EXPECT_EQ(f.WaveFormatExt.Format.nChannels, c.channels);
    EXPECT_EQ(f.WaveFormatExt.dwChannelMask, c.mask);
    // Two bytes per sample at 16 bits: stereo gives 4 bytes a frame and, at 48 kHz, 192000 bytes a
    // second.
    EXPECT_EQ(f.WaveFormatExt.Format.nBlockAlign, c.channels * 2u);
    EXPECT_EQ(f.WaveFormatExt.Format.nAvgBytesPerSec, c.rate * c.channels * 2u);
    // The extension is what the 40-byte extensible structure adds to the 18-byte basic one.
    EXPECT_EQ(f.WaveFormatExt.Format.cbSize, 22u);
}

// The upper limit is rounded down to a supported rate: a maximum of 30000 gives 22050. Mono and
// 8-bit ranges fail because the hardware format is 16-bit with at least two channels, and a range
// ending at 7000 lies below the lowest rate, 8000.
INSTANTIATE_TEST_SUITE_P(
    Table, IntersectionTest,
    ::testing::Values(IntersectionCase{"Full", WAVEPIN_WAVEOUT, Range(8000, 48000, 2), STATUS_SUCCESS, 48000, 2, 3},
                      IntersectionCase{"Low", WAVEPIN_WAVEOUT, Range(8000, 22050, 2), STATUS_SUCCESS, 22050, 2, 3},
                      IntersectionCase{"OddMax", WAVEPIN_WAVEIN, Range(8000, 30000, 2), STATUS_SUCCESS, 22050, 2, 3},
                      // The speaker configuration (stereo) limits a client allowing six channels.
                      IntersectionCase{"Six", WAVEPIN_WAVEOUT, Range(8000, 48000, 6), STATUS_SUCCESS, 48000, 2, 3},
                      IntersectionCase{"Mono", WAVEPIN_WAVEOUT, Range(8000, 48000, 1), STATUS_NO_MATCH, 0, 0, 0},
                      IntersectionCase{"Bits", WAVEPIN_WAVEIN, Range(8000, 48000, 2, 8, 8), STATUS_NO_MATCH, 0, 0, 0},
                      IntersectionCase{"TooLow", WAVEPIN_WAVEOUT, Range(1000, 7000, 2), STATUS_NO_MATCH, 0, 0, 0},
                      IntersectionCase{"Bridge", WAVEPIN_WAVEOUT_BRIDGE, Range(8000, 48000, 2),
                                       STATUS_INVALID_PARAMETER, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveTest, SpeakerConfigurationIsReadAsTheMaskTheChannelPropertyStores) {
    auto c = PlainCodec();
    // All converters are present, so the configured speakers and not the codec limit the channels.
    c.ext_audio_id |= 0x0080 | 0x0040 | 0x0100;  // surround, center and LFE converters
    ASSERT_EQ(Start(c, [this] { SetDword("Settings", "Speaker Configuration", KSAUDIO_SPEAKER_QUAD); }), STATUS_SUCCESS);
    // The client allows six channels, but the quadraphonic mask has four speakers, so four are
    // proposed.
    ASSERT_EQ(Open(WAVEPIN_WAVEOUT, Range(8000, 48000, 6)), STATUS_SUCCESS);
    EXPECT_EQ(Pin().wave().nChannels, 4u);  // quadraphonic stays quadraphonic after a restart
    // The two-bit field at bit 20 selects the output width: 0 is two channels, 1 is four and 2 is
    // six.
    EXPECT_EQ(hub->glob_cnt() & 0x00300000, 0x00100000u);
}

TEST_F(WaveTest, ProgrammingWritesTheRateAndRestoresEverythingWhenAPartCannotBeMet) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(OpenFormat(WAVEPIN_WAVEOUT, PcmFormat(22050, 2)), STATUS_SUCCESS);
    // Codec indices are register addresses divided by two: 0x16 is the front DAC rate at 0x2C, and
    // 0x19 below is the ADC rate at 0x32.
    EXPECT_EQ(CodecReg(0x16), 22050u);
    // The pin must be closed first, otherwise the next open would fail as busy and never reach the
    // programming.
    pins.clear();
    unsigned writes = hub->codec(0)->writes(0x16);
    // Six channels on a stereo codec: the rate went in, then everything is put back.
    EXPECT_EQ(OpenFormat(WAVEPIN_WAVEOUT, PcmFormat(32000, 6)), STATUS_NO_MATCH);
    // One write for 32000 and one that puts 22050 back. The register value alone could not tell
    // this from a refusal before any write.
    EXPECT_EQ(hub->codec(0)->writes(0x16), writes + 2);
    EXPECT_EQ(CodecReg(0x16), 22050u);
    EXPECT_EQ(OpenFormat(WAVEPIN_WAVEOUT, PcmFormat(96000, 2)), STATUS_NO_MATCH);
    // Capture has its own rate register, so it can differ from playback.
    EXPECT_EQ(OpenFormat(WAVEPIN_WAVEIN, PcmFormat(16000, 2)), STATUS_SUCCESS);
    EXPECT_EQ(CodecReg(0x19), 16000u);
}

// One way to make pin creation fail. The arrange function runs on a started adapter and may alter
// the pin number, the format bytes or the machine; status and message identify the check that
// should stop the open.
struct CreateFailure {
    const char* name;
    void (*arrange)(WaveMachine* t, ULONG* pin, std::vector<uint8_t>* format);
    NTSTATUS status;
    const char* message;
};

class PinCreateFailureTest : public WaveMachine, public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(PinCreateFailureTest, FailsWithItsStatusAndLeavesThePinFree) {
    const CreateFailure& c = GetParam();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // A valid request to begin with, so that the arranged change is the one reason for failure.
    ULONG pin = WAVEPIN_WAVEOUT;
    std::vector<uint8_t> format = PcmFormat(48000, 2);
    c.arrange(this, &pin, &format);
    EXPECT_EQ(OpenFormat(pin, format), c.status);
    // Several cases share a status, so the printed message is what tells them apart.
    EXPECT_TRUE(Printed(c.message)) << Output();
    // From here on the arranged damage is undone: allocations work again, a codec is attached, any
    // pin is closed and power returns to D0. This is done for all cases, though each one needs
    // just part of it, so that the teardown meets a working adapter.
    plat::nt::pool_fail_tag(MakePoolTag("PcSg"), false);
    plat::nt::pool_fail_tag(MakePoolTag("PcCr"), false);
    hub->attach(0, PlainCodec());
    pins.clear();
    plat::portcls::set_device_power(fdo, PowerDeviceD0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PinCreateFailureTest,
    ::testing::Values(
        CreateFailure{"BridgePin", [](WaveMachine*, ULONG* pin, std::vector<uint8_t>*) { *pin = WAVEPIN_WAVEOUT_BRIDGE; },
                      STATUS_INVALID_PARAMETER, "NewStream was passed an invalid pin!"},
        CreateFailure{"Busy",
                      [](WaveMachine* t, ULONG*, std::vector<uint8_t>* f) { ASSERT_EQ(t->OpenFormat(0, *f), STATUS_SUCCESS); },
                      STATUS_UNSUCCESSFUL, "Pin is already in use!"},
        CreateFailure{"WrongType",
                      [](WaveMachine*, ULONG*, std::vector<uint8_t>* f) {
                          // The major format stays audio; just the subtype is wrong, which must be
                          // enough for a refusal.
                          reinterpret_cast<KSDATAFORMAT*>(f->data())->SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
                      },
                      STATUS_INVALID_PARAMETER, "Invalid format type!"},
        CreateFailure{"ShortFormat",
                      [](WaveMachine*, ULONG*, std::vector<uint8_t>* f) {
                          // After the 64-byte header 80 leaves 16 bytes, two fewer than the basic
                          // wave format's 18. The size field is changed along with the buffer so
                          // that the two still agree.
                          f->resize(80);
                          reinterpret_cast<KSDATAFORMAT*>(f->data())->FormatSize = 80;
                      },
                      STATUS_INVALID_PARAMETER, "Invalid FormatSize!"},
        CreateFailure{"NoStreamMemory",
                      [](WaveMachine*, ULONG*, std::vector<uint8_t>*) { plat::nt::pool_fail_tag(MakePoolTag("PcCr")); },
                      STATUS_INSUFFICIENT_RESOURCES, "Failed to create stream!"},
        CreateFailure{"NoServiceGroup",
                      [](WaveMachine*, ULONG*, std::vector<uint8_t>*) { plat::nt::pool_fail_tag(MakePoolTag("PcSg")); },
                      STATUS_INSUFFICIENT_RESOURCES, "Failed to init stream!"},
        CreateFailure{"CodecsGone",
                      [](WaveMachine* t, ULONG*, std::vector<uint8_t>*) {
                          // The codec goes first, then the adapter enters D3, so the open finds no
                          // ready codec.
                          t->Hub().remove(0);
                          plat::portcls::set_device_power(t->Fdo(), PowerDeviceD3);
                      },
                      STATUS_UNSUCCESSFUL, "One or more codecs not ready!"}),
    [](const auto& info) { return std::string(info.param.name); });

// The codec received exactly the bytes written, in order, for the frames played.
void ExpectPlayed(WaveMachine* t, const std::vector<int16_t>& ramp, size_t frames_played) {
    // The samples are interleaved, two per stereo frame, hence the factor of two in the count and
    // the loop.
    const auto& dac = t->Hub().dac_samples();
    ASSERT_GE(dac.size(), frames_played * 2);
    // Stops at the first difference, since one lost or repeated frame would make every later
    // sample differ too.
    for (size_t i = 0; i < frames_played * 2; ++i) ASSERT_EQ(dac[i], ramp[i]) << "sample " << i;
}

class PlaybackTest : public WaveMachine, public ::testing::WithParamInterface<ULONG> {};

TEST_P(PlaybackTest, BytesAtTheCodecEqualTheBytesWrittenOverSeveralLapsOfTheList) {
    const ULONG rate = GetParam();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // The range ends at the tested rate and the highest one inside it is proposed, so the rate is
    // chosen through the intersection.
    ASSERT_EQ(Open(WAVEPIN_WAVEOUT, Range(8000, rate, 2)), STATUS_SUCCESS);
    ASSERT_EQ(Pin().wave().nSamplesPerSec, rate);
    // Four bytes a frame for a hundredth of a second, cut to whole frames: 44100 * 4 / 100 = 1764
    // bytes, and 1920 at 48 kHz.
    const ULONG block = rate * 4 / 100 / 4 * 4;
    EXPECT_EQ(Pin().framing(), block);
    EXPECT_EQ(Pin().buffer_size(), 4 * block);
    auto ramp = Ramp(rate);  // one second
    // The ramp holds two samples per frame, and each sample is two bytes.
    Pin().write(ramp.data(), ramp.size() * 2);
    ASSERT_EQ(Pin().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    // Steps of 7 ms do not divide a 10 ms block, so positions are taken at varying places within
    // it. The loop runs 129 times, 903 ms in all.
    for (int ms = 0; ms < 900; ms += 7) {
        RunFor(7);
        ULONG pos = 0;
        ASSERT_EQ(Pin().position(&pos), STATUS_SUCCESS);
        EXPECT_LE(pos, 4 * block);
    }
    // 900 ms is nearly three laps of the 32 descriptors.
    ExpectPlayed(this, ramp, rate * 9 / 10 - block / 4);
    EXPECT_EQ(hub->codec(0)->read(0x16), rate);
    const auto& stats = Ice()->CyclicAudioStatistics.PlaybackStatistics;
    // 903 ms complete 90 blocks of 10 ms; one is allowed for the edge.
    EXPECT_GE(stats.InterruptOnCompletionCount, 89u);
    EXPECT_EQ(stats.StreamCount, 1u);
    EXPECT_GT(stats.BytesTransferred, 0u);
    // Each deferred call that was queued must have reached the pin as one service, neither lost
    // nor doubled.
    EXPECT_EQ(Pin().services(), stats.TotalDpcsQueued);
}

INSTANTIATE_TEST_SUITE_P(Rates, PlaybackTest, ::testing::Values(44100u, 48000u));

TEST_F(WaveTest, StatesHoldThePositionResetTheEngineAndRefuseFormatsWhileRunning) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(OpenFormat(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    EXPECT_EQ(Pin().framing(), 1920u);
    ASSERT_EQ(Pin().set_state(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    // Starts at a nonzero value so that the zero must come from the call.
    ULONG pos = 1;
    Pin().position(&pos);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(hub->engine(sim::ambrel::Engine::PcmOut).read(0x05, 1), 2u);  // last valid index after a reset
    ASSERT_EQ(Pin().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(15);
    Pin().position(&pos);
    // 15 ms is one block and a half, 1920 + 960 = 2880 bytes; the tolerance of 64 bytes is 16
    // frames.
    EXPECT_NEAR((double)pos, 1920 + 960, 64);
    // The engine is reading the buffer, so a new format has to wait until the stream is paused.
    EXPECT_EQ(Pin().set_format(PcmFormat(44100, 2)), STATUS_UNSUCCESSFUL);
    ASSERT_EQ(Pin().set_state(KSSTATE_PAUSE), STATUS_SUCCESS);
    // Counted after the pause, so anything played in the next 50 ms would show as a difference.
    size_t played = hub->dac_samples().size();
    RunFor(50);
    EXPECT_EQ(hub->dac_samples().size(), played);  // paused
    // A tag neither plain nor extensible is refused before the codec is written.
    unsigned writes = hub->codec(0)->writes(0x16);
    EXPECT_EQ(Pin().set_format(PcmFormat(44100, 2, 16, 3)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(hub->codec(0)->writes(0x16), writes);
    EXPECT_EQ(Pin().set_format(PcmFormat(44100, 2)), STATUS_SUCCESS);
    EXPECT_EQ(CodecReg(0x16), 44100u);
    // The block is worked out again for the new rate: 1764 bytes, so four take 7056 of the 7680
    // bytes allocated for 48 kHz.
    EXPECT_EQ(Pin().framing(), 1764u);
    EXPECT_EQ(Pin().buffer_size(), 4 * 1764u);  // inside the 48 kHz buffer, which stays
    // Bytes in one frame: two channels of two bytes.
    EXPECT_EQ(reinterpret_cast<const KSDATAFORMAT*>(Pin().format().data())->SampleSize, 4u);
    ASSERT_EQ(Pin().set_state(KSSTATE_STOP), STATUS_SUCCESS);
    // Stopping resets the position, whereas the pause kept it.
    Pin().position(&pos);
    EXPECT_EQ(pos, 0u);
    EXPECT_FALSE(hub->engine(sim::ambrel::Engine::PcmOut).running());
}

TEST_F(WaveTest, LowPowerStatesDisconnectTheInterruptAndD0ConnectsItAgain) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    auto& line = sim::bus().irq(hub->options().irq);
    EXPECT_TRUE(line.connected());
    // Power messages are printed just when this debug bit is set, and the checks below look for
    // them.
    ulDebugLvl |= DBG_POWER;
    plat::portcls::set_device_power(fdo, PowerDeviceD1);
    EXPECT_FALSE(line.connected());
    EXPECT_TRUE(Printed("Entering D1"));
    // Dropped so that a later match cannot come from earlier output.
    plat::nt::clear_debug_output();
    plat::portcls::set_device_power(fdo, PowerDeviceD0);
    EXPECT_TRUE(line.connected());
    // The first return to D0 may have printed its own message, so the output is emptied before the
    // repeated request.
    plat::nt::clear_debug_output();
    plat::portcls::set_device_power(fdo, PowerDeviceD0);
    EXPECT_FALSE(Printed("Entering D0"));  // the same state again changes nothing
}

TEST_F(WaveTest, CaptureRecordsTheSignalTheAdcHears) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Each frame and channel has a predictable value, so a lost frame or swapped channels would
    // show; the cast wraps, and the comparison below wraps in the same way.
    hub->set_adc_signal([](uint64_t frame, unsigned ch) { return (int16_t)(frame * 3 + ch * 1000); });
    // The range ends at 16000, which is supported and therefore chosen.
    ASSERT_EQ(Open(WAVEPIN_WAVEIN, Range(8000, 16000, 2)), STATUS_SUCCESS);
    ASSERT_EQ(Pin().wave().nSamplesPerSec, 16000u);
    ASSERT_EQ(Pin().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(700);
    auto bytes = Pin().take_captured();
    // 700 ms are recorded and 600 ms demanded, 38400 bytes, which leaves room for blocks still in
    // progress.
    ASSERT_GE(bytes.size(), 16000u * 4 * 6 / 10);
    const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size() / 4; ++i) {
        // The comparison starts at frame 0, so the recording must begin with the first frame the
        // ADC delivered.
        ASSERT_EQ(s[2 * i], (int16_t)(i * 3)) << i;
        ASSERT_EQ(s[2 * i + 1], (int16_t)(i * 3 + 1000)) << i;
    }
    // One completion per 10 ms block gives about 70 in 700 ms.
    EXPECT_GT(Ice()->CyclicAudioStatistics.CaptureStatistics.InterruptOnCompletionCount, 60u);
}

TEST_F(WaveTest, PlaybackAndCaptureRunTogetherOnOneInterrupt) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    hub->set_adc_signal([](uint64_t frame, unsigned ch) { return (int16_t)(frame + ch); });
    ASSERT_EQ(OpenFormat(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    // Taken before the second open, because the current pin is the one opened last. The reference
    // stays valid when the list grows, since the list holds pointers to the pins.
    plat::portcls::WavePin& render = Pin();
    // A rate other than playback's shows that the two engines keep separate positions and blocks.
    ASSERT_EQ(OpenFormat(WAVEPIN_WAVEIN, PcmFormat(32000, 2)), STATUS_SUCCESS);
    plat::portcls::WavePin& capture = Pin();
    auto ramp = Ramp(48000);
    render.write(ramp.data(), ramp.size() * 2);
    ASSERT_EQ(render.set_state(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(capture.set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(600);
    // 600 ms have passed and the first 500 are compared, 24000 frames; capture likewise has to
    // supply 500 ms, 64000 bytes.
    ExpectPlayed(this, ramp, 48000 / 2);
    auto bytes = capture.take_captured();
    ASSERT_GE(bytes.size(), 32000u * 4 / 2);
    const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
    // i / 2 is the frame and i % 2 the channel, matching the signal set above.
    for (size_t i = 0; i < bytes.size() / 2; ++i) ASSERT_EQ(s[i], (int16_t)(i / 2 + i % 2)) << i;
}

TEST_F(WaveTest, SuspendToD3AndBackGoesOnAtTheSavedByte) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(Open(WAVEPIN_WAVEOUT, Range(8000, 44100, 2)), STATUS_SUCCESS);
    auto ramp = Ramp(44100);
    Pin().write(ramp.data(), ramp.size() * 2);
    ASSERT_EQ(Pin().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    // At 44.1 kHz a block is 441 frames or 10 ms, so 130 ms fill blocks 0 to 12 and the last 3 ms
    // fall in block 13.
    RunFor(133);  // inside block 13, mid-way
    ulDebugLvl |= DBG_POWER;
    ULONG before = 0, after = 0;
    plat::portcls::set_device_power(fdo, PowerDeviceD3);
    // Read while suspended, so it is the position the driver saved and not one still moving.
    Pin().position(&before);
    // The running stream is held as paused in D3 and returns to running by itself in D0, with no
    // state request from the client.
    EXPECT_EQ(Pin().state(), KSSTATE_PAUSE);
    size_t played = hub->dac_samples().size();
    RunFor(500);
    EXPECT_EQ(hub->dac_samples().size(), played);
    plat::portcls::set_device_power(fdo, PowerDeviceD0);
    EXPECT_TRUE(Printed("Updating the BDL.")) << Output();
    EXPECT_EQ(Pin().state(), KSSTATE_RUN);
    Pin().position(&after);
    EXPECT_EQ(after, before);  // the very byte, not just the block's parity
    // Shows that the stop was inside a block; on a block boundary the equality above would prove
    // much less.
    EXPECT_NE(before % Pin().framing(), 0u);
    // Offset 4 is the engine's current descriptor index. It has to be 13 again, since a reset
    // engine would otherwise start at 0.
    EXPECT_EQ(hub->engine(sim::ambrel::Engine::PcmOut).read(0x04, 1), 13u);
    EXPECT_EQ(hub->codec(0)->read(0x16), 44100u);  // the codec's rate came back with its shadow
    RunFor(400);
    // About 533 ms have played in total. Comparing the first 500 covers the suspend at 133 ms, so
    // a gap or a repeated piece there would fail.
    ExpectPlayed(this, ramp, 44100 / 2);
    EXPECT_TRUE(plat::nt::kernel_errors().empty());
}

}  // namespace

namespace {

using IsrTest = WaveMachine;

TEST_F(IsrTest, AllOnesIsNotTheControllersInterruptAndTouchesNoEngine) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    auto& line = sim::bus().irq(hub->options().irq);
    unsigned claimed = line.claimed();
    // All ones is what a read returns when no device answers on the bus, so it must not be taken
    // for a set of pending interrupts.
    hub->set_glob_sta_bits(0xFFFFFFFF);
    // Emptied right before the interrupt so that the log holds just what the handler touched.
    sim::bus().clear_log();
    sim::bus().clear_reports();
    line.raise();
    // The count must not move: the handler has to leave the interrupt to others on a shared line.
    EXPECT_EQ(line.claimed(), claimed);
    auto log = sim::bus().log_of(sim::Space::Io);
    ASSERT_EQ(log.size(), 1u);  // the global status, nothing else
    // 0x30 is the global status register's offset in the bus-master block.
    EXPECT_EQ(log[0].address, hub->options().bus_master_base + 0x30u);
    sim::bus().clear_reports();
}

TEST_F(IsrTest, FifoErrorAloneIsCountedWithoutMovingTheStream) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Must be set before the pin is opened, because the stream's reset reads it when it chooses
    // the interrupts to enable.
    Ice()->CyclicAudioStatistics.EnhancedPerformanceMonitoringEnabled = 1;  // the reset enables the FIFO interrupt
    ASSERT_EQ(OpenFormat(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    // 0x10 enables the completion interrupt and 0x08 the FIFO error interrupt, together 0x18; the
    // run bit is still clear.
    EXPECT_EQ(hub->engine(sim::ambrel::Engine::PcmOut).read(0x0B, 1), 0x18u);
    const auto& stats = Ice()->CyclicAudioStatistics.PlaybackStatistics;
    hub->engine(sim::ambrel::Engine::PcmOut).fifo_error();
    // The error is counted twice, for the whole adapter and for the playback stream.
    EXPECT_EQ(Ice()->HardwareStatistics.FifoErrorInterruptCount, 1u);
    EXPECT_EQ(stats.FifoErrorInterruptCount, 1u);
    // No block was finished, so no deferred call is queued and the client gets no service.
    EXPECT_EQ(stats.TotalDpcsQueued, 0u);
    EXPECT_EQ(Pin().services(), 0u);
    EXPECT_FALSE(hub->engine(sim::ambrel::Engine::PcmOut).interrupt_pending());  // acknowledged
}

TEST_F(IsrTest, MicrophoneInterruptAloneIsAcknowledgedAndClaimedWithoutAStream) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // The test plays the part of the microphone engine's owner: it builds a descriptor list by
    // hand, as the driver has no stream there. The memory is static because the engine reads it by
    // physical address, outside the test's control.
    alignas(8) static uint32_t list[2];  // the engine takes the list 8-byte aligned
    static int16_t samples[2];
    const uint32_t list_phys = (uint32_t)sim::bus().allocate_ram(list, sizeof list, 8);
    list[0] = (uint32_t)sim::bus().allocate_ram(samples, sizeof samples, 8);
    // The low half is the length in samples, 2, and the top bit asks for an interrupt on
    // completion: 0x80000002.
    list[1] = 2 | 0x8000u << 16;
    const uint16_t mic = hub->options().bus_master_base + 0x20;
    auto& line = sim::bus().irq(hub->options().irq);
    unsigned claimed = line.claimed();
    // A copy and not a reference, so it keeps the counts from before the interrupt.
    const auto hw = Ice()->HardwareStatistics;
    sim::bus().io_write(mic, list_phys, 4);
    // 0x01 starts the engine and 0x10 enables its completion interrupt, so the list address had to
    // be written first.
    sim::bus().io_write(mic + 0x0B, 0x11, 1);
    RunFor(1);
    EXPECT_EQ(line.claimed(), claimed + 1);
    // The three status bits, last valid, completion and FIFO error, are cleared by acknowledging;
    // left set, they would keep the interrupt pending.
    EXPECT_EQ(sim::bus().io_read(mic + 6, 2) & 0x1C, 0u);  // acknowledged
    // Claimed, yet not counted, since the completion belongs to no stream of the driver.
    EXPECT_EQ(Ice()->HardwareStatistics.InterruptOnCompletionCount, hw.InterruptOnCompletionCount);
    // The mappings refer to this test's memory and have to go before the next test uses the bus.
    sim::bus().unmap_ram(list);
    sim::bus().unmap_ram(samples);
}

// A complete format and the expected verdict, unlike the intersection cases, where a range leaves
// the driver a choice.
struct ValidateCase {
    const char* name;
    ULONG pin;
    ULONG rate;
    USHORT channels, bits;
    NTSTATUS status;
};

class ValidateTest : public WaveMachine, public ::testing::WithParamInterface<ValidateCase> {};

// Validation matches rate and resolution exactly and takes any channel count above a supported one;
// the wave pair never calls it, so the helper is asked directly.
TEST_P(ValidateTest, ChecksAFormatWithoutTouchingTheHardware) {
    const ValidateCase& c = GetParam();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    PUNKNOWN unknown = nullptr;
    ASSERT_EQ(CreateWaveHelper(&unknown), STATUS_SUCCESS);
    PWAVEHELPER helper = nullptr;
    // The query adds a reference of its own, so the first one can be released at once.
    unknown->QueryInterface(IID_IWaveHelper, reinterpret_cast<PVOID*>(&helper));
    unknown->Release();
    ASSERT_EQ(helper->Init(GetAdapterContext(fdo)->pController, nullptr), STATUS_SUCCESS);
    // Counted after the helper's initialisation, so just the validation itself is measured.
    unsigned writes = hub->codec(0)->total_writes();
    auto f = PcmFormat(c.rate, c.channels, c.bits);
    EXPECT_EQ(helper->ValidateDataFormat(c.pin, reinterpret_cast<PKSDATAFORMAT>(f.data())), c.status);
    EXPECT_EQ(hub->codec(0)->total_writes(), writes);
    // The helper was created outside the port class, so nothing else frees it before the
    // teardown's leak check.
    helper->Release();
}

// 44000 and 96000 are refused because a rate must be in the list exactly, with no rounding down.
// Six channels pass on a stereo codec, since that limit is met only when the hardware is
// programmed; mono fails because it is below two.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidateTest,
    ::testing::Values(ValidateCase{"Cd", WAVEPIN_WAVEOUT, 44100, 2, 16, STATUS_SUCCESS},
                      ValidateCase{"SixOnStereo", WAVEPIN_WAVEOUT, 48000, 6, 16, STATUS_SUCCESS},
                      ValidateCase{"OddRate", WAVEPIN_WAVEOUT, 44000, 2, 16, STATUS_NO_MATCH},
                      ValidateCase{"EightBits", WAVEPIN_WAVEIN, 48000, 2, 8, STATUS_NO_MATCH},
                      ValidateCase{"TwentyBits", WAVEPIN_WAVEOUT, 48000, 2, 20, STATUS_NO_MATCH},
                      ValidateCase{"Mono", WAVEPIN_WAVEIN, 8000, 1, 16, STATUS_NO_MATCH},
                      ValidateCase{"TooFast", WAVEPIN_WAVEIN, 96000, 2, 16, STATUS_NO_MATCH}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using OlderPlatformTest = WaveMachine;

// The older port-class generation records 16-bit stereo and hands the client its 8-bit mono blocks.
TEST_F(OlderPlatformTest, EightBitMonoCaptureIsConvertedBlockByBlock) {
    // Has to precede the start, during which the driver detects the platform and sets the flag
    // checked below.
    plat::portcls::set_port_events(false);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_TRUE(bWin98GDetected);
    // Constant but different channels, so the result depends on both and not on timing.
    hub->set_adc_signal([](uint64_t, unsigned ch) { return (int16_t)(ch ? 3000 : 1000); });
    ASSERT_EQ(OpenFormat(WAVEPIN_WAVEIN, PcmFormat(11025, 1, 8)), STATUS_SUCCESS);
    // One byte a frame: 11025 / 100 = 110 bytes in 10 ms, rounded down.
    EXPECT_EQ(Pin().framing(), 110u);
    EXPECT_EQ(Pin().buffer_size(), 440u);  // four client blocks
    const uint32_t list = hub->engine(sim::ambrel::Engine::PcmIn).read(0x00, 4);
    // The engine's register holds a physical address, which is turned back into a pointer to read
    // the descriptors.
    const auto* bdl = static_cast<const uint32_t*>(sim::bus().host_of(list, 256));
    ASSERT_NE(bdl, nullptr);
    // The same 110 frames take 110 * 2 channels = 220 samples in the hardware's 16-bit stereo,
    // four times the client's bytes.
    EXPECT_EQ(bdl[1] & 0xFFFF, 220u);                 // 440-byte hardware blocks of 16-bit samples
    // A descriptor is two 32-bit words, address then length, so entry 2 is the second block's
    // address.
    EXPECT_EQ(bdl[2] - bdl[0], 440u);  // the next block starts 440 bytes on
    ASSERT_EQ(Pin().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(500);
    auto bytes = Pin().take_captured();
    // 400 ms of the 500 recorded, at one byte a frame: 4410 bytes.
    ASSERT_GE(bytes.size(), 11025u * 4 / 10);
    // (1000 + 3000) / 2 = 2000, biased and cut to its high byte: 0x87.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0x87) << i;
    ULONG pos = 0;
    Pin().position(&pos);
    // The position is reported in the client's 8-bit bytes and wraps in its 440-byte buffer,
    // although a hardware block alone is 440 bytes.
    EXPECT_LT(pos, 440u);
}

}  // namespace
