// Wave streams end to end on the accelerator model: creation and its hardware shape, the run
// state, mappings taken, revoked and given back, positions, playback over many laps of the rings
// (split over five rings for six channels), capture at 48 kHz and through the converter, and the
// record line's move to the second channel.
#include "wave_fixture.h"

#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/ratecvt.h"

namespace mirrow_test {
namespace {

using Stream = WaveMachine;
using sim::mirrow::Accelerator;

// Returns nothing when fewer than skip + count bytes were played, so a short run shows up as a
// failed comparison instead of a read past the end. Silence played after the data is cut off.
std::vector<uint8_t> Samples(const std::vector<uint8_t>& played, size_t skip, size_t count) {
    if (played.size() < skip + count) return {};
    return std::vector<uint8_t>(played.begin() + skip, played.begin() + skip + count);
}

// Ring 0 holds 8192 bytes and each further ring 4096. Six channels take five rings, because the
// front pair shares the first one.
TEST_F(Stream, PlaybackShapeFollowsTheFormat) {
    // last_sample is the ring size over the front frame size, less one: 8192 / 4 - 1 = 2047 for
    // 16-bit stereo, 8192 / 2 - 1 = 4095 for an 8-bit front pair. In the nibble, bit 2 goes with
    // stereo and bits 1 and 3 with 16-bit samples.
    struct Case {
        USHORT channels, bits;
        ULONG mask;
        std::vector<unsigned> hw;  // ring 0's channel first
        uint32_t front_nibble, last_sample;
    } cases[] = {
        {2, 16, 0, {0}, 0xF, 2047},
        {1, 8, 0, {0}, 0x1, 8191},
        {4, 16, 0x33, {0, 26, 25}, 0xF, 2047},
        {6, 16, 0x3F, {0, 24, 23, 26, 25}, 0xF, 2047},
        {6, 8, 0x3F, {0, 24, 23, 26, 25}, 0x5, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits);
        Again({});
        StartWith(6);
        // Some channels are active before any stream opens, so the test compares against this
        // count instead of zero.
        const ULONG idle = gEngine.ActiveChannels;
        auto* pin = Open(2, Format(48000, c.channels, c.bits, c.mask));
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(lCountOfWaveStream, 1);
        EXPECT_TRUE(chip->timer_running());
        CUmo740WaveStream* s = StreamOf(pin);
        EXPECT_EQ(s->BufferCount, c.hw.size());
        EXPECT_EQ(s->EndSampleIndex, c.last_sample);
        EXPECT_EQ((Bank(c.hw[0], 0xF0) >> 12) & 0xF, c.front_nibble);
        // High half the last sample, low half the step: 16-bit stereo at 48 kHz reads 0x07FF1000.
        EXPECT_EQ(Bank(c.hw[0], 0xE8), c.last_sample << 16 | 0x1000);
        EXPECT_EQ(Bank(c.hw[0], 0xE4), s->Buffers[0].PhysicalAddress.LowPart);
        for (size_t i = 1; i < c.hw.size(); ++i) {
            EXPECT_EQ((Bank(c.hw[i], 0xF0) >> 12) & 0xF, c.bits == 16 ? 0xBu : 0x1u);
            // A mono ring has half the bytes and half the frame size of ring 0, so both end at the
            // same index (4096 / 2 - 1 = 2047 for 16 bits) and all rings wrap together.
            EXPECT_EQ(Bank(c.hw[i], 0xE8) >> 16, 4096u * 8 / c.bits - 1);
            EXPECT_EQ(s->Buffers[i].Size, 4096u);
        }
        EXPECT_EQ(gEngine.ActiveChannels, idle + c.hw.size());
        Close(pin);
        EXPECT_EQ(lCountOfWaveStream, 0);
        // The timer runs only while a stream is open; closing the last one has to stop it and free
        // every channel taken.
        EXPECT_FALSE(chip->timer_running());
        EXPECT_EQ(gEngine.ActiveChannels, idle);
    }
}

// Each refusal below has to leave the first stream's count at 1.
TEST_F(Stream, OneStreamPerPinAndOnlyStreamingPins) {
    StartWith(2);
    ASSERT_NE(Open(2, Format(48000, 2, 16)), nullptr);
    NTSTATUS status;
    EXPECT_EQ(Open(2, Format(48000, 2, 16), &status), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Open(1, Format(48000, 2, 16), &status), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    // This capture format is refused at 44100 Hz; the converter test below gets its other rate
    // with KSDATAFORMAT_SPECIFIER_NONE.
    EXPECT_EQ(Open(0, Format(44100, 2, 16), &status), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(lCountOfWaveStream, 1);
}

TEST_F(Stream, NoFreeChannelFailsTheOpenAndGivesTheCountBack) {
    StartWith(2);
    // Channel numbers fit a 32-bit mask, so forty requests use up whatever is free; the later ones
    // are expected to fail and the results are ignored.
    for (int i = 0; i < 40; ++i) HwAllocateChannel(ChannelTypePlayback, 0);
    // Measured after the channels are used up and just before the open, so the difference shows
    // only what the failed open leaves behind.
    const size_t groups = plat::nt::pool_live_bytes(MakePoolTag("PcSg"));
    NTSTATUS status;
    EXPECT_EQ(Open(2, Format(48000, 2, 16), &status), nullptr);
    // The failed stream gives back its service group, the miniport's reference included.
    EXPECT_EQ(plat::nt::pool_live_bytes(MakePoolTag("PcSg")), groups);
    EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(Printed("[UMo740WaveStramInit:] ERROR: No channel\n"));
    EXPECT_EQ(lCountOfWaveStream, 0);
    // The miniport's slots must be empty too, or they would point to a stream that failed to open.
    EXPECT_EQ(Wave()->Streams[kPlaybackIndex], nullptr);
    EXPECT_EQ(Wave()->ServiceGroups[kPlaybackIndex], nullptr);
}

// 96000 frames of 4 bytes are 384000 bytes, nearly 47 times the 8192-byte ring, so a lost or
// repeated byte at any refill would break the comparison.
TEST_F(Stream, PlaybackPlaysEveryByteWrittenOverManyLaps) {
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    ASSERT_NE(pin, nullptr);
    auto data = Pattern(48000 * 2, 2);  // two seconds: 23 laps of the ring
    pin->write(data.data(), data.size());
    ASSERT_EQ(pin->set_state(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_TRUE(chip->running_channels() & 1);
    ULONGLONG last = 0;
    // 250 steps of 10 ms make 2.5 seconds: two for the data and half a second for the ring to run
    // dry.
    for (int i = 0; i < 250; ++i) {
        Run(0.01);
        ULONGLONG position = 0;
        pin->position(&position);
        EXPECT_GE(position, last);
        EXPECT_LE(position, data.size());
        last = position;
    }
    EXPECT_EQ(Samples(chip->played(0), 0, data.size()), data);
    EXPECT_EQ(pin->bytes_released(), data.size());
    EXPECT_EQ(pin->mappings_held(), 0u);
    EXPECT_EQ(pin->stray_releases(), 0u);
    // Dry: the channel stopped once the silence after the data had played.
    EXPECT_FALSE(chip->running_channels() & 1);
    // The silence played after the data must not count, so the position ends exactly at the bytes
    // written.
    EXPECT_EQ(last, data.size());
    // A new mapping and the next pass start the channel again.
    pin->write(data.data(), 4096);
    // 4096 bytes last about 21 ms at 192000 bytes a second: 5 ms falls inside the new data and the
    // further 100 ms well past it.
    Run(0.005);
    EXPECT_TRUE(chip->running_channels() & 1);
    Run(0.1);
    EXPECT_EQ(pin->bytes_released(), data.size() + 4096);
    ASSERT_EQ(pin->set_state(KSSTATE_STOP), STATUS_SUCCESS);
}

// The stream is never set to RUN here, so it is the open alone that must take the channel and
// switch the output on.
TEST_F(Stream, Ac3StreamTakesTheSpdifChannelAndSwitchesTheOutputOffAtClose) {
    StartWith(2, true);
    std::vector<uint8_t> f = plat::portcls::pcm_format(48000, 2, 16, WAVE_FORMAT_DOLBY_AC3_SPDIF);
    // The format is built with the AC-3 wave tag, and its subformat GUID is then replaced to name
    // AC-3 as well.
    reinterpret_cast<KSDATAFORMAT*>(f.data())->SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    auto* pin = Open(4, f);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(StreamOf(pin)->Channel, 15u);
    EXPECT_EQ(gbAC3_Active, 1);
    EXPECT_TRUE(chip->peek(0x48) & 0x20);
    Close(pin);
    EXPECT_EQ(gbAC3_Active, 0);
    EXPECT_FALSE(chip->peek(0x48) & 0x20);
}

TEST_F(Stream, SoftwarePositionDoesNotRunDuringAPause) {
    // Stored before StartWith so that the value is already there when the driver starts.
    plat::nt::registry_set(kParametersKey, "SWPos", REG_BINARY, {1});
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    auto data = Pattern(48000, 2);
    pin->write(data.data(), data.size());
    pin->set_state(KSSTATE_RUN);
    Run(0.1);
    ULONGLONG before = 0, after = 0;
    pin->position(&before);
    // 4800 frames of 4 bytes. The match is exact because this position follows the clock.
    EXPECT_EQ(before, 19200u);  // 100 ms of 48 kHz stereo
    pin->set_state(KSSTATE_PAUSE);
    Run(0.5);
    pin->set_state(KSSTATE_RUN);
    pin->position(&after);
    // Had the clock counted through the half-second pause, the position would have jumped by 96000
    // bytes.
    EXPECT_EQ(after, before);
    Run(0.05);
    pin->position(&after);
    // 50 ms is 2400 frames, or 9600 bytes, counted on from where the pause left off.
    EXPECT_EQ(after, before + 9600);
}

TEST_F(Stream, MultiChannelFramesSplitOverTheRings) {
    struct Case {
        USHORT channels;
        ULONG mask;
        std::vector<unsigned> hw;  // front pair, then the mono channels in frame order
    } cases[] = {{4, 0x33, {0, 26, 25}}, {6, 0x3F, {0, 24, 23, 26, 25}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Again({});
        StartWith(6);
        auto* pin = Open(2, Format(48000, c.channels, 16, c.mask));
        ASSERT_NE(pin, nullptr);
        // 4096 bytes hold 341 six-channel frames of 12 bytes with 4 left over, so the splitter
        // must carry a partial frame into the next mapping.
        pin->set_mapping_size(4096);  // not a multiple of a 6-channel frame: frames span mappings
        const size_t frames = 48000;
        auto data = Pattern(frames, c.channels);
        pin->write(data.data(), data.size());
        ASSERT_EQ(pin->set_state(KSSTATE_RUN), STATUS_SUCCESS);
        ULONGLONG position = 0;
        Run(0.5);
        pin->position(&position);
        // One lap is 2048 frames: 16384 client bytes for four channels and 24576 for six, not the
        // 8192 bytes in ring 0. Half a second is many laps, so a position that lost its laps would
        // fall short.
        EXPECT_GT(position, (ULONGLONG)8192 * (c.channels / 2));  // laps count in client bytes
        Run(0.7);
        std::vector<uint8_t> front, want_front;
        std::vector<std::vector<uint8_t>> mono(c.hw.size() - 1), want_mono(c.hw.size() - 1);
        for (size_t i = 0; i < frames; ++i) {
            const uint8_t* f = &data[i * c.channels * 2];
            want_front.insert(want_front.end(), f, f + 4);
            // After the four front bytes, each 2-byte sample goes to its own ring. For six
            // channels, bytes 4-5 go to channel 24, 6-7 to 23, 8-9 to 26 and 10-11 to 25.
            for (size_t j = 0; j + 1 < c.hw.size(); ++j) want_mono[j].insert(want_mono[j].end(), f + 4 + 2 * j, f + 6 + 2 * j);
        }
        EXPECT_EQ(Samples(chip->played(c.hw[0]), 0, want_front.size()), want_front);
        for (size_t j = 0; j + 1 < c.hw.size(); ++j)
            EXPECT_EQ(Samples(chip->played(c.hw[j + 1]), 0, want_mono[j].size()), want_mono[j]) << "ring " << j + 1;
        EXPECT_EQ(pin->bytes_released(), data.size());
        pin->position(&position);
        EXPECT_EQ(position, data.size());
    }
}

TEST_F(Stream, StateChangesStartAndStopTheChannels) {
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    auto data = Pattern(48000, 2);
    pin->write(data.data(), data.size());
    ASSERT_EQ(pin->set_state(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(pin->mappings_held(), 0u);  // nothing is taken before RUN
    pin->set_state(KSSTATE_RUN);
    Run(0.1);
    ULONGLONG before = 0, after = 0;
    pin->position(&before);
    pin->set_state(KSSTATE_PAUSE);
    // PAUSE stops the channel at once but keeps the position, so RUN can carry on from the same
    // place; ACQUIRE further down gives that up.
    EXPECT_FALSE(chip->running_channels() & 1);
    Run(0.1);
    pin->position(&after);
    EXPECT_EQ(after, before);
    pin->set_state(KSSTATE_RUN);
    EXPECT_TRUE(chip->running_channels() & 1);
    Run(0.05);
    pin->position(&after);
    EXPECT_GT(after, before);
    // ACQUIRE is a full stop: every mapping goes back, the ring is silence, the position starts over.
    pin->set_state(KSSTATE_ACQUIRE);
    EXPECT_FALSE(chip->running_channels() & 1);
    EXPECT_EQ(pin->mappings_held(), 0u);
    CUmo740WaveStream* s = StreamOf(pin);
    EXPECT_EQ(s->TotalMappingBytes, 0u);
    EXPECT_EQ(Bank(0, 0xE0) >> 16, 0u);
    auto* ring = static_cast<const uint8_t*>(s->Buffers[0].VirtualAddress);
    // Zero bytes are silence for 16-bit samples, so all 8192 must be zero or old audio would be
    // heard at the next RUN.
    EXPECT_EQ(std::count(ring, ring + 8192, 0), 8192);
    pin->set_state(KSSTATE_RUN);
    // No model time passes between RUN and this read, so anything but 0 would be left over from
    // before the stop.
    pin->position(&after);
    EXPECT_EQ(after, 0u);
}

TEST_F(Stream, MappingsAreTakenUpToTheCeilingAndRevokedRangesLeaveThePosition) {
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    auto data = Pattern(48000, 2);
    pin->write(data.data(), data.size());
    pin->set_state(KSSTATE_RUN);
    CUmo740WaveStream* s = StreamOf(pin);
    // Pages were taken until more than 24576 bytes were held; two of them went into the ring.
    const size_t held = pin->mappings_held();
    // Six pages are exactly 24576 bytes, which is not yet more than the ceiling, so a seventh is
    // taken.
    EXPECT_EQ(held, 7u);
    // Only bytes still waiting in the input queue are counted: 28672 taken less the 8192 copied
    // into the ring leaves 20480.
    EXPECT_EQ(s->TotalMappingBytes, 7u * 4096 - 8192);
    // A range wholly in the input queue: the ring and the callback stage are left alone.
    const ULONG queued = s->Buffers[0].Queued;
    ULONG revoked = 0;
    // The two newest mappings, which have not reached the ring.
    EXPECT_EQ(pin->revoke(pin->held_tag(held - 2), pin->held_tag(held - 1), &revoked), STATUS_SUCCESS);
    EXPECT_EQ(revoked, 2u);
    EXPECT_EQ(s->Buffers[0].Queued, queued);
    // A range reaching into the callback stage lowers what is queued and mapped.
    const ULONGLONG mapped = s->MappedBytes;
    // The two oldest mappings, already copied into the ring, so 8192 bytes must leave both counts
    // or the position could run past what is still mapped.
    EXPECT_EQ(pin->revoke(pin->held_tag(0), pin->held_tag(1), &revoked), STATUS_SUCCESS);
    EXPECT_EQ(revoked, 2u);
    EXPECT_EQ(s->Buffers[0].Queued, queued - 8192);
    EXPECT_EQ(s->MappedBytes, mapped - 8192);
    // A range the stream does not hold.
    int stranger = 0;
    // The address of a local variable can't match the tag of a held mapping.
    EXPECT_EQ(pin->revoke(&stranger, &stranger, &revoked), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(revoked, 0u);
    Run(0.05);
    ULONGLONG position = 0;
    pin->position(&position);
    EXPECT_LE(position, s->MappedBytes);
    EXPECT_EQ(pin->stray_releases(), 0u);
}

// Recorded frames of the model's signal, 16-bit stereo, from frame `first`.
std::vector<uint8_t> Signal(uint64_t first, size_t frames) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < frames; ++i)
        for (unsigned side = 0; side < 2; ++side) {
            // Left then right, each sample low byte first, as 16-bit PCM lies in the ring.
            int16_t v = Accelerator::record_signal(first + i, side);
            out.push_back((uint8_t)v);
            out.push_back((uint8_t)(v >> 8));
        }
    return out;
}

TEST_F(Stream, CaptureRecordsTheSignalAndGivesTheLineBackAtClose) {
    StartWith(2);
    auto* pin = Open(0, Format(48000, 2, 16));
    ASSERT_NE(pin, nullptr);
    // Capture records on channel 31, while channel 29 carries the record line whenever no capture
    // stream is open.
    EXPECT_EQ(gdwRecordChannelMask, 1u << 31);
    EXPECT_FALSE(chip->running_channels() & (1u << 29));  // the record line is closed meanwhile
    pin->read(48000 * 4);
    pin->set_state(KSSTATE_RUN);
    Run(1.1);
    pin->set_state(KSSTATE_STOP);  // what is in the ring still reaches the mappings
    auto got = pin->take_captured();
    // One second was asked for and 1.1 seconds run, so the mappings must be completely full;
    // comparing from frame 0 also proves that nothing is lost at the start.
    ASSERT_EQ(got.size(), 48000u * 4);
    EXPECT_EQ(got, Signal(0, 48000));
    Close(pin);
    EXPECT_EQ(gdwRecordChannelMask, 0u);
    EXPECT_TRUE(chip->running_channels() & (1u << 29));
}

TEST_F(Stream, EightBitCaptureIsRecordedAs16BitStereoWhereTheCodecNeedsIt) {
    StartWith(2);
    // This global selects the codec behaviour under test and outlives the stream, so it is set
    // back to 0 at the end.
    gbQuarrow = 1;
    auto* pin = Open(0, Format(48000, 1, 8));
    ASSERT_NE(pin, nullptr);
    CUmo740WaveStream* s = StreamOf(pin);
    // The client's frame is one byte, but the ring holds 16-bit stereo frames of four: 8192 / 4 -
    // 1 = 2047.
    EXPECT_EQ(s->FrameBytes, 4u);
    EXPECT_EQ(s->EndSampleIndex, 2047u);
    EXPECT_EQ((Bank(31, 0xF0) >> 12) & 0xF, 0xFu);
    auto* ring = static_cast<const uint8_t*>(s->Buffers[0].VirtualAddress);
    // The ring is cleared to 0, the silence of the 16-bit samples it holds; unsigned 8-bit silence
    // would be 0x80.
    EXPECT_EQ(std::count(ring, ring + 8192, 0), 8192);
    pin->read(48000);
    pin->set_state(KSSTATE_RUN);
    Run(1.1);
    auto got = pin->take_captured();
    ASSERT_EQ(got.size(), 48000u);
    auto want = Signal(0, 48000);
    // The expected data goes through the driver's own conversion in place: 192000 bytes of 16-bit
    // stereo shrink to 48000 of 8-bit mono, and the resize drops the rest.
    PcmTo8Bit(want.data(), FALSE, 48000);
    want.resize(48000);
    EXPECT_EQ(got, want);
    Close(pin);
    gbQuarrow = 0;
}

TEST_F(Stream, CaptureThroughTheConverterMatchesTheFilteredSignal) {
    StartWith(2);
    auto f = Format(22050, 2, 16, 0, KSDATAFORMAT_SPECIFIER_NONE);
    auto* pin = Open(0, f);
    ASSERT_NE(pin, nullptr);
    CUmo740WaveStream* s = StreamOf(pin);
    EXPECT_TRUE(s->RateConvert);
    EXPECT_EQ(Bank(31, 0xE8) & 0xFFFF, 0x1000u);  // the channel records at 48 kHz
    // One second at the client's rate is 88200 bytes, though the channel records 192000 in that
    // time.
    const size_t bytes = 22050 * 4;
    pin->read(bytes);
    pin->set_state(KSSTATE_RUN);
    Run(1.2);
    auto got = pin->take_captured();
    ASSERT_EQ(got.size(), bytes);
    // The same converter over the signal in one piece.
    RateConverterBlock block = {8192, kConverterFlagStereo | kConverterFlag16Bit, 48000, 22050, 4, 0, nullptr, nullptr};
    ASSERT_EQ(RateConverterOpen(&block), 0u);
    std::vector<uint8_t> want, out(8192);
    block.Output = out.data();
    // Feeds 1024 frames (4096 bytes) a pass until enough output exists. The stream's own passes
    // may cut the input elsewhere, so a match shows that the converter carries its state across
    // block borders.
    for (uint64_t frame = 0; want.size() < bytes; frame += 1024) {
        auto in = Signal(frame, 1024);
        USHORT n = RateConverterRun(&block, in.data(), (USHORT)in.size());
        // Only the n bytes produced by this pass are valid; the buffer keeps its full size for the
        // next one.
        want.insert(want.end(), out.begin(), out.begin() + n);
    }
    RateConverterClose(&block);
    // The last pass may overshoot, so the expected data is trimmed to the bytes the client asked
    // for.
    want.resize(bytes);
    EXPECT_EQ(got, want);
    ULONGLONG position = 0;
    pin->position(&position);
    // The position counts the client's converted bytes; counted at 48 kHz it would be more than
    // twice as large.
    EXPECT_LE(position, (ULONGLONG)bytes);
}

TEST_F(Stream, RecordLineChangeTakesTheStreamLock) {
    StartWith(2);
    // Set before the open, since the stream chooses its channels then: it starts on 29 and holds
    // 31 in reserve.
    gwRecordSource = 8;
    auto* pin = Open(0, Format(48000, 2, 16));
    ASSERT_NE(pin, nullptr);
    CUmo740WaveStream* s = StreamOf(pin);
    EXPECT_TRUE(s->DualRecord);
    EXPECT_EQ(s->Channel, 29u);
    EXPECT_EQ(s->SecondRecordChannel, 31u);
    // 2000 bytes are 500 frames, about 10 ms, so the third release comes well within the 0.2
    // seconds run below.
    pin->set_mapping_size(2000);
    pin->read(48000 * 4);
    // The topology's handler runs while the engine has dropped its lock for the port.
    bool moved = false;
    pin->on_release([&](PVOID) {
        // The flag limits the move to one call, made in the middle of a service pass; a stream
        // that kept using its old channel after the callback would fail the checks below.
        if (!moved && pin->releases() == 3) {
            FindI2SRecord(Wave());
            moved = true;
        }
    });
    pin->set_state(KSSTATE_RUN);
    Run(0.2);
    EXPECT_TRUE(moved);
    EXPECT_EQ(s->Channel, 31u);
    EXPECT_EQ(Adapter()->GetRecordChannel(), 31u);
    EXPECT_EQ(gdwRecordChannelMask, 1u << 31);
    EXPECT_TRUE(chip->running_channels() & (1u << 31));
    EXPECT_FALSE(chip->running_channels() & (1u << 29));
    // Held while the change comes: the change waits for the lock (the stand-in reports the wait).
    KIRQL irql;
    // Taking the lock on the same thread makes the handler's own attempt a second acquire. On a
    // real kernel that would hang; here it leaves a report, which proves that the handler uses the
    // lock.
    KeAcquireSpinLock(&s->Lock, &irql);
    FindI2SRecord(Wave());
    KeReleaseSpinLock(&s->Lock, irql);
    auto reports = plat::testing::take_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].find("spin lock acquired twice"), std::string::npos);
    pin->set_state(KSSTATE_STOP);
    EXPECT_EQ(pin->stray_releases(), 0u);
    // The source is a global, so it is put back for the tests that follow.
    gwRecordSource = 0;
}

}  // namespace
}  // namespace mirrow_test

namespace mirrow_test {
namespace {

// 12000 frames last 250 ms and the loop covers 150 ms, so the stream doesn't run dry. It plays
// about 28800 bytes, three and a half laps of the ring.
TEST_F(Stream, PositionGrowsAcrossEveryWrapAndStaysWithinWhatWasMapped) {
    StartWith(2);
    auto* pin = Open(2, Format(48000, 2, 16));
    auto data = Pattern(12000, 2);
    pin->write(data.data(), data.size());
    pin->set_state(KSSTATE_RUN);
    CUmo740WaveStream* s = StreamOf(pin);
    ULONGLONG last = 0;
    // Finer than the service period, so positions fall between a wrap and the pass after it.
    for (int i = 0; i < 3000; ++i) {
        plat::nt::advance_us(50);
        ULONGLONG p = 0;
        pin->position(&p);
        // ASSERT ends the test at the first backward step, instead of reporting up to 3000
        // failures.
        ASSERT_GE(p, last) << "at " << i * 50 << " us";
        ASSERT_LE(p, s->MappedBytes);
        last = p;
    }
    EXPECT_GT(last, 8192u * 2);  // more than two laps
}

TEST_F(Stream, NormalisationAndFramingFollowTheClientFormat) {
    // Units are 100 ns, so one second of bytes gives 10000000. For six channels the expected value
    // uses the time per frame byte, rounded down: 10000000 / 12 = 833333, and 12000 * 833333 /
    // 48000 = 208333. The product exceeds 32 bits, hence the LL. frame_size is 10 ms of client
    // data: 480 frames of 4, 1 or 12 bytes.
    struct Case {
        USHORT channels, bits;
        ULONG mask;
        LONGLONG bytes, units;
        ULONG frame_size;
    } cases[] = {
        {2, 16, 0, 192000, 10000000, 1920},
        {1, 8, 0, 48000, 10000000, 480},
        {6, 16, 0x3F, 12000, 12000LL * 833333 / 48000, 5760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Again({});
        StartWith(6);
        auto* pin = Open(2, Format(48000, c.channels, c.bits, c.mask));
        ASSERT_NE(pin, nullptr);
        // The call converts in place, so the byte count is copied and the table row stays
        // unchanged.
        LONGLONG position = c.bytes;
        EXPECT_EQ(pin->stream()->NormalizePhysicalPosition(&position), STATUS_SUCCESS);
        EXPECT_EQ(position, c.units);
        KSALLOCATOR_FRAMING framing = {};
        EXPECT_EQ(pin->stream()->GetAllocatorFraming(&framing), STATUS_SUCCESS);
        EXPECT_EQ(framing.RequirementsFlags, 0x80000002u);
        EXPECT_EQ(framing.Frames, 2u);
        EXPECT_EQ(framing.FrameSize, c.frame_size);
        EXPECT_EQ(framing.FileAlignment, 3u);
        // Even the format the stream already has is refused; the cast is needed because SetFormat
        // takes a pointer to non-const data.
        EXPECT_EQ(pin->stream()->SetFormat(reinterpret_cast<PKSDATAFORMAT>(const_cast<uint8_t*>(pin->format().data()))),
                  STATUS_NOT_IMPLEMENTED);
    }
}

}  // namespace
}  // namespace mirrow_test
