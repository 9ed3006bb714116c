// The scatter-gather wave filter through the port class's wave PCI pins: playback and capture from
// the port's mappings on the model's engines, the ring's limit, revocation, positions, interrupts,
// power changes mid-stream, and the failures of its miniport and streams.
#include <gmock/gmock.h>

#include "wavepci.h"

using namespace ambrel_test;
using plat::portcls::WavePciPin;

namespace {

// The parameter is the sample rate in Hz, which sets both the converter's programmed rate and the
// length of the ramp that is played.
class PciPlayback : public PciMachine, public ::testing::WithParamInterface<ULONG> {};

TEST_P(PciPlayback, EveryMappingIsPlayedOnceInOrderAndGivenBack) {
    const ULONG rate = GetParam();
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(rate, 2)), STATUS_SUCCESS);
    // Opening the pin has already programmed the converter, so the rate reads back before the
    // stream has run at all.
    EXPECT_EQ(hub->codec(0)->read(0x16), rate);
    auto ramp = Ramp(rate / 2);  // half a second: 87 or 94 mappings, several laps of the list
    // Ramp() counts frames and its vector holds two 16-bit samples for each, so size() * 2 is the
    // length in bytes: 96000 for the 24000 frames used at 48000 Hz.
    P().write(ramp.data(), ramp.size() * 2);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    // At 48000 Hz the 96000 bytes round up to 24 pages and the limit cuts that to 16. At 22050 Hz
    // the 44100 bytes need 11 pages, so the whole ramp is held at once and the limit plays no
    // part.
    EXPECT_EQ(P().mappings_held(), std::min<size_t>(16, (ramp.size() * 2 + 4095) / 4096));  // the ring's limit
    ULONGLONG last = 0;
    // 700 ms of polling for half a second of sound leaves time for the last mapping to be retired.
    // At each step the position may stand still, but it may not fall or pass the bytes written.
    for (int ms = 0; ms < 700; ms += 10) {
        RunFor(10);
        ULONGLONG pos = 0;
        ASSERT_EQ(P().position(&pos), STATUS_SUCCESS);
        ASSERT_GE(pos, last);
        ASSERT_LE(pos, ramp.size() * 2);
        last = pos;
    }
    ExpectRampPlayed(ramp, rate / 2);
    // ExpectRampPlayed accepts a longer recording, so the exact size is what rules out anything
    // played twice or after the end.
    EXPECT_EQ(hub->dac_samples().size(), ramp.size());
    EXPECT_EQ(P().mappings_waiting(), 0u);
    EXPECT_EQ(P().mappings_held(), 0u);
    EXPECT_EQ(P().bytes_released(), ramp.size() * 2);
    EXPECT_EQ(P().stray_releases(), 0u);
    EXPECT_EQ(last, ramp.size() * 2);  // nothing in the engine: exactly the bytes released
    EXPECT_EQ(Playback().BytesTransferred, ramp.size() * 2);
    EXPECT_EQ(Playback().BytesInThePipe, 0u);
    EXPECT_EQ(Playback().BuffersInThePipe, 0u);
    EXPECT_EQ(Playback().StreamCount, 1u);
    EXPECT_GT(Playback().TotalDpcsServiced, 0u);
    EXPECT_GT(Playback().LastValidBufferCompleteInterruptCount, 0u);
    // Each deferred call queued by the interrupt must have led to one service of the pin. A
    // difference would mean a lost or doubled notification.
    EXPECT_EQ(Playback().TotalDpcsQueued, P().services());
    EXPECT_GE(Playback().SoftwareUnderrunCount, 1u);  // the client ran dry at the end
}

// 44100 and 48000 Hz overfill the 16-place ring and so test refilling it while it plays; 22050 Hz
// fits in one go.
INSTANTIATE_TEST_SUITE_P(Rates, PciPlayback, ::testing::Values(44100u, 48000u, 22050u));

TEST_F(PciMachine, CaptureGivesBackTheRecordedBytesInOrder) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    // The value encodes both frame and channel, so a dropped, repeated or swapped sample shows up.
    // By the end of the 12000 frames, frame * 3 has passed 32767; the cast wraps here and in the
    // check below alike.
    hub->set_adc_signal([](uint64_t frame, unsigned ch) { return (int16_t)(frame * 3 + ch); });
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEIN, PcmFormat(48000, 2)), STATUS_SUCCESS);
    // 48000 bytes is 11 full pages and part of a twelfth, so a short last mapping has to come back
    // as well.
    P().read(48000);  // 250 ms
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(400);
    auto bytes = P().take_captured();
    ASSERT_EQ(bytes.size(), 48000u);
    const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
    // Interleaved sample i belongs to frame i / 2 and channel i % 2: sample 5 is frame 2, channel
    // 1, and must be 7. The match also shows that the recording starts at frame 0 of the signal.
    for (size_t i = 0; i < bytes.size() / 2; ++i) ASSERT_EQ(s[i], (int16_t)(i / 2 * 3 + i % 2)) << i;
    EXPECT_EQ(Ice()->PciAudioStatistics.CaptureStatistics.BytesTransferred, 48000u);
}

// The client runs the pin before it has given anything: the mappings that come later are moved
// whole, from the first, and none is given back before the engine went through it.
struct EarlyRun {
    const char* name;
    bool capture;
    // One page becomes one mapping, so this is also the number of releases expected.
    size_t pages;
};
class PciEarlyRun : public PciMachine, public ::testing::WithParamInterface<EarlyRun> {};

TEST_P(PciEarlyRun, MappingsGivenAfterTheRunAreAllMoved) {
    const auto& c = GetParam();
    constexpr size_t kPage = 4096;
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    hub->set_adc_signal([](uint64_t frame, unsigned ch) { return (int16_t)(frame * 2 + ch + 1); });
    ASSERT_EQ(OpenPci(c.capture ? WAVEPIN_WAVEIN : WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    // The engine has been told to run and has had 10 ms with an empty list before the first
    // mapping arrives.
    RunFor(10);
    auto ramp = Ramp(c.pages * kPage / 4);
    ULONG released_early = 0;
    uint64_t given = 0;
    // Set before any mapping is given, and it reads `given` by reference, so the time taken just
    // before the write or read below is the one it uses. A mapping handed back inside that very
    // call would also count as early.
    P().on_release([&](PVOID) {
        // A page of 48 kHz stereo takes 21 ms: none can be done sooner.
        if (plat::nt::now_100ns() - given < 200000) ++released_early;
    });
    given = plat::nt::now_100ns();
    if (c.capture) P().read(c.pages * kPage);
    else P().write(ramp.data(), c.pages * kPage);
    // 30 ms for each page of about 21.3 ms, plus 50 ms of slack: 80 ms for one mapping, 140 ms for
    // three.
    RunFor(30 * c.pages + 50);
    EXPECT_EQ(released_early, 0u);
    EXPECT_EQ(P().releases(), c.pages);
    EXPECT_EQ(P().stray_releases(), 0u);
    if (c.capture) {
        auto bytes = P().take_captured();
        ASSERT_EQ(bytes.size(), c.pages * kPage);
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
        ASSERT_NE(s[0], (int16_t)0xCDCD);  // the first mapping was written
        // The signal was running before the first mapping came, so the starting frame isn't known
        // and neighbours are compared instead: the first channel must rise by 2 a frame. A gap or
        // repeat at a mapping's edge breaks the step.
        for (size_t i = 0; i + 2 < bytes.size() / 2; i += 2) ASSERT_EQ(s[i + 2], (int16_t)(s[i] + 2)) << "frame " << i / 2;
    } else {
        EXPECT_EQ(hub->dac_samples().size(), ramp.size());
        ExpectRampPlayed(ramp, ramp.size() / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PciEarlyRun,
                         ::testing::Values(EarlyRun{"PlaybackOfOneMapping", false, 1},
                                           EarlyRun{"PlaybackOfThreeMappings", false, 3},
                                           EarlyRun{"CaptureOfThreeMappings", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PciMachine, RevokedMappingsAreSkippedAndNeverGivenBack) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    // 1024 frames of 4 bytes fill one 4096-byte page. With 20 of them, 16 are held at once and 4
    // wait their turn.
    auto ramp = Ramp(1024 * 20);  // 20 mappings of a page
    P().write(ramp.data(), ramp.size() * 2);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    // 5 ms is 240 of the mapping's 1024 frames, so entries 3 to 5 are well ahead of the engine.
    RunFor(5);  // inside the first mapping
    ULONG revoked = 0;
    ASSERT_EQ(P().revoke(P().held_tag(3), P().held_tag(5), &revoked), STATUS_SUCCESS);
    EXPECT_EQ(revoked, 3u);
    // The 16 held less the 3 revoked: the emptied places are not refilled within the call, since
    // their entries are still in the list.
    EXPECT_EQ(Playback().BuffersInThePipe, 13u);
    // Revoking them again finds nothing mapped there.
    ASSERT_EQ(Miniport()->Stream(WAVEPIN_WAVEOUT)->RevokeMappings((PVOID)3, (PVOID)5, &revoked), STATUS_SUCCESS);
    // That call goes straight to the stream with the tags written out, because the pin's own list
    // has closed up and its fourth mapping is now a later one. Tags no longer mapped give success
    // and a count of zero, not an error.
    EXPECT_EQ(revoked, 0u);
    RunFor(600);
    EXPECT_EQ(P().stray_releases(), 0u);
    EXPECT_EQ(P().releases(), 17u);
    EXPECT_EQ(P().bytes_released(), 17u * 4096);
    const auto& dac = hub->dac_samples();
    // A page holds 2048 samples, so 17 pages is exactly what was left: the emptied entries add
    // neither silence nor stale data.
    ASSERT_EQ(dac.size(), 17u * 2048);
    for (size_t i = 0; i < dac.size(); ++i) {
        // Sample 6144, the first after mapping 2, must be ramp sample 12288, the first of mapping
        // 6.
        size_t from = i < 3 * 2048 ? i : i + 3 * 2048;  // mappings 3 to 5 left out
        ASSERT_EQ(dac[i], ramp[from]) << i;
    }
    ULONGLONG pos = 0;
    ASSERT_EQ(P().position(&pos), STATUS_SUCCESS);
    // Bytes revoked before the engine reached them are not counted: 17 pages, not 20.
    EXPECT_EQ(pos, 17u * 4096);
}

TEST_F(PciMachine, RevocationAcrossTheEndOfTheListVisitsTheWrappedEntries) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    auto ramp = Ramp(1024 * 38);
    // Two more than the ring takes, so the last two are handed over while it plays. Stopping at 18
    // places the next batch across the end of the 32-entry list.
    P().write(ramp.data(), 18 * 4096);  // entries 0 to 17, played out
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(600);
    ASSERT_EQ(P().releases(), 18u);
    P().write(ramp.data() + 18 * 2048, 20 * 4096);  // entries 18 to 31, 0 and 1 (the ring's 16)
    // Tags are list indices and start again at 0 after 31. The 16 held are therefore 14 entries
    // from 18 to 31 and then 0 and 1.
    ASSERT_EQ(P().held_tag(0), (PVOID)18);
    ASSERT_EQ(P().held_tag(15), (PVOID)1);
    ULONG revoked = 0;
    // The last tag is smaller than the first, so a plain count from first to last would visit
    // nothing. The walk has to go 30, 31, 0, 1, which makes the 4 expected below.
    ASSERT_EQ(P().revoke((PVOID)30, (PVOID)1, &revoked), STATUS_SUCCESS);
    EXPECT_EQ(revoked, 4u);
    RunFor(1500);
    EXPECT_EQ(P().stray_releases(), 0u);
    // The 18 of the first batch and 16 of the 20 in the second.
    EXPECT_EQ(P().releases(), 34u);
    EXPECT_EQ(P().mappings_held(), 0u);
    const auto& dac = hub->dac_samples();
    ASSERT_EQ(dac.size(), 34u * 2048);
    for (size_t i = 0; i < dac.size(); ++i) {
        // In the order written, the revoked ones are mappings 30 to 33. Sample 61440 of the output
        // must therefore be ramp sample 69632, the start of mapping 34.
        size_t from = i < 30 * 2048 ? i : i + 4 * 2048;  // 30, 31, 0 and 1 of the second lap left out
        ASSERT_EQ(dac[i], ramp[from]) << i;
    }
}

// The port takes back the mapping the engine is working on: nothing more may move through that
// block, and every later mapping still goes through whole and in order.
struct CurrentRevocation {
    const char* name;
    bool capture;
    size_t played_before;  // pages run out first, so the revoked entry sits that far into the list
};
class PciCurrentRevocation : public PciMachine, public ::testing::WithParamInterface<CurrentRevocation> {};

TEST_P(PciCurrentRevocation, StopsTheEngineUsingTheBlockAndGoesOnWithTheNextMapping) {
    const auto& c = GetParam();
    // Five mappings after the revoked one are enough to cross the end of the list when it sits at
    // entry 30: they take entries 31 and 0 to 3.
    constexpr size_t kPage = 4096, kLater = 5;
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    hub->set_adc_signal([](uint64_t frame, unsigned ch) { return (int16_t)(frame * 2 + ch); });
    ASSERT_EQ(OpenPci(c.capture ? WAVEPIN_WAVEIN : WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    auto ramp = Ramp((c.played_before + 1 + kLater) * kPage / 4);
    // Offsets into the ramp are in samples, hence first * kPage / 2. Capture has no source data,
    // so there `first` is not used.
    auto give = [&](size_t first, size_t pages) {
        if (c.capture) P().read(pages * kPage);
        else P().write(ramp.data() + first * kPage / 2, pages * kPage);
    };
    if (c.played_before) {
        give(0, c.played_before);
        ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
        // 30 ms a page against the 21.3 ms it plays for, so the engine has run dry and all the
        // early mappings are back before the next batch.
        RunFor(30 * c.played_before);
        ASSERT_EQ(P().releases(), c.played_before);
        // Both recordings are emptied here so that the sizes checked at the end cover just the
        // revoked mapping and those after it. The release count is not reset, which is why
        // played_before stays in its sum.
        P().take_captured();
        hub->clear_dac_samples();
    }
    give(c.played_before, 1 + kLater);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(5);  // a quarter into the first of them
    const PVOID current = P().held_tag(0);
    // Shows that the engine's mapping sits in the intended entry: 0 for the cases at the start, 30
    // for those before the wrap.
    ASSERT_EQ(current, (PVOID)(c.played_before % 32));
    ULONG revoked = 0;
    ASSERT_EQ(P().revoke(current, current, &revoked), STATUS_SUCCESS);
    EXPECT_EQ(revoked, 1u);
    RunFor(400);
    EXPECT_EQ(plat::testing::take_reports(), std::vector<std::string>{});
    EXPECT_EQ(P().stray_releases(), 0u);
    // The revoked mapping must not be released as well, since the port already has it back.
    EXPECT_EQ(P().releases(), c.played_before + kLater);
    EXPECT_EQ(P().mappings_held(), 0u);
    const size_t later = kLater * kPage / 2;  // samples
    if (c.capture) {
        auto bytes = P().take_captured();
        ASSERT_EQ(bytes.size(), kLater * kPage);
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
        // How long the restart took isn't known, so the first value isn't either; just the step of
        // 2 from frame to frame is checked across the five mappings.
        for (size_t i = 0; i + 2 < later; i += 2) ASSERT_EQ(s[i + 2], (int16_t)(s[i] + 2)) << "frame " << i / 2;
    } else {
        // What was played of the revoked mapping, then the later ones whole.
        const auto& dac = hub->dac_samples();
        ASSERT_GT(dac.size(), later);
        // How much of the revoked mapping was heard depends on when the engine stopped, so it is
        // worked out from the total: whatever precedes the five whole mappings.
        const size_t head = dac.size() - later, from = c.played_before * kPage / 2;
        // Less than a page, or the revoked mapping would have played to its end. 5 ms at 96
        // samples a millisecond is about 480 of its 2048.
        ASSERT_LT(head, kPage / 2);
        for (size_t i = 0; i < head; ++i) ASSERT_EQ(dac[i], ramp[from + i]) << i;
        // The sound jumps from inside the revoked mapping to the first sample of the next, one
        // whole page after `from`.
        for (size_t i = 0; i < later; ++i) ASSERT_EQ(dac[head + i], ramp[from + kPage / 2 + i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PciCurrentRevocation,
    ::testing::Values(CurrentRevocation{"PlaybackAtTheStart", false, 0}, CurrentRevocation{"CaptureAtTheStart", true, 0},
                      // The later mappings wrap round to entry 0, which the restart runs through.
                      CurrentRevocation{"PlaybackBeforeTheWrap", false, 30},
                      CurrentRevocation{"CaptureBeforeTheWrap", true, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// Every held mapping revoked, the engine in one of them, naming a last tag the port does not hold:
// inside the call the engine runs out, the service retires the revoked entries and hands their
// successors (and later, their tags) out again. What the port gave out meanwhile stays given, and
// each later mapping comes back by its own tag.
class PciRevocationNamingAnUnheldTag : public PciMachine, public ::testing::WithParamInterface<bool> {};

TEST_P(PciRevocationNamingAnUnheldTag, LeavesTheMappingsHandedOutMeanwhile) {
    const bool capture = GetParam();
    // 40 mappings are more than the 32 list entries, so tags of the revoked ones come into use a
    // second time during the test.
    constexpr size_t kPage = 4096, kPages = 40;
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    hub->set_adc_signal([](uint64_t frame, unsigned ch) { return (int16_t)(frame * 2 + ch); });
    ASSERT_EQ(OpenPci(capture ? WAVEPIN_WAVEIN : WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    auto ramp = Ramp(kPages * kPage / 4);
    if (capture) P().read(kPages * kPage);
    else P().write(ramp.data(), kPages * kPage);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(90);  // inside entry 4
    // With 16 held, the last being 15 means the first is still 0: entries 0 to 3 have been played
    // but not yet retired, so the revocation covers them too.
    ASSERT_EQ(P().held_tag(15), (PVOID)15);
    ULONG revoked = 0;
    // Tag 16 belongs to the next mapping, which the port has not handed out at this point. The
    // walk therefore can't rely on meeting the last tag and must end with the mappings held when
    // it began.
    ASSERT_EQ(P().revoke(P().held_tag(0), (PVOID)16, &revoked), STATUS_SUCCESS);
    EXPECT_EQ(revoked, 16u);
    // Though entries 0 to 3 were fully played, they are revoked and so not given back.
    EXPECT_EQ(P().releases(), 0u);
    RunFor(1000);
    EXPECT_EQ(plat::testing::take_reports(), std::vector<std::string>{});
    EXPECT_EQ(P().stray_releases(), 0u);
    EXPECT_EQ(P().releases(), kPages - 16);
    // This counts the pin's own list. The 24 later mappings were added to it and released from it
    // by their tags, leaving the 16 revoked ones.
    EXPECT_EQ(P().mappings_held(), 16u);  // it named no range it holds, so it forgot none
    const size_t later = (kPages - 16) * kPage / 2;  // samples
    if (capture) {
        auto bytes = P().take_captured();
        ASSERT_EQ(bytes.size(), later * 2);
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
        for (size_t i = 0; i + 2 < later; i += 2) ASSERT_EQ(s[i + 2], (int16_t)(s[i] + 2)) << "frame " << i / 2;
    } else {
        const auto& dac = hub->dac_samples();
        ASSERT_GT(dac.size(), later);
        const size_t head = dac.size() - later;
        // 90 ms is about 8640 samples, which lies between 8192 (four pages) and 10240 (five):
        // entries 0 to 3 whole and part of entry 4.
        ASSERT_GT(head, 4 * kPage / 2);
        ASSERT_LT(head, 5 * kPage / 2);
        for (size_t i = 0; i < head; ++i) ASSERT_EQ(dac[i], ramp[i]) << i;
        // Entries 5 to 15 are never heard; the sound goes on with mapping 16, the first that was
        // not held at the revocation.
        for (size_t i = 0; i < later; ++i) ASSERT_EQ(dac[head + i], ramp[16 * kPage / 2 + i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, PciRevocationNamingAnUnheldTag, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Capture" : "Playback"); });

// Revocations while the stream runs: its position counts what the engine moved, revoked or not,
// and never goes back, neither when the engine passes the emptied entries nor when they retire.
struct PositionRevocation {
    const char* name;
    uint64_t after_ms;  // where the engine is when the port revokes
    // Places among the mappings held, both included. They equal list entries here because nothing
    // has been retired yet.
    size_t first, last;
    size_t pages_counted;  // of the 20, in the final position
    bool part_of_one;      // and a part of the one the engine was in
};
class PciPositionRevocation : public PciMachine, public ::testing::WithParamInterface<PositionRevocation> {};

TEST_P(PciPositionRevocation, NeverGoesBack) {
    const auto& c = GetParam();
    constexpr size_t kPage = 4096, kPages = 20;
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    auto ramp = Ramp(kPages * kPage / 4);
    P().write(ramp.data(), kPages * kPage);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(c.after_ms);
    // Without this the case's first and last would name other entries, and the expected page count
    // would be wrong.
    ASSERT_EQ(P().held_tag(0), (PVOID)0);  // nothing retired yet
    ULONGLONG last = 0, pos = 0;
    ASSERT_EQ(P().position(&last), STATUS_SUCCESS);
    ULONG revoked = 0;
    ASSERT_EQ(P().revoke(P().held_tag(c.first), P().held_tag(c.last), &revoked), STATUS_SUCCESS);
    ASSERT_EQ(revoked, c.last - c.first + 1);
    // The position is read once before time moves, so a drop made by the revocation itself is
    // caught. The 600 ms of 1 ms steps outlast the 20 mappings, about 427 ms.
    for (int ms = 0; ms < 600; ++ms) {
        ASSERT_EQ(P().position(&pos), STATUS_SUCCESS);
        ASSERT_GE(pos, last) << "at " << ms << " ms after the revocation";
        last = pos;
        RunFor(1);
    }
    EXPECT_EQ(P().mappings_held(), 0u);
    EXPECT_EQ(P().stray_releases(), 0u);
    const size_t whole = c.pages_counted * kPage;
    // The part played depends on where the engine stopped, so it is bounded by one page instead of
    // being fixed.
    if (c.part_of_one) {
        EXPECT_GT(pos, whole);
        EXPECT_LT(pos, whole + kPage);
    } else {
        EXPECT_EQ(pos, whole);
    }
}

// After 50 ms the engine is in entry 2, having played 0 and 1. Revoking 1 to 4 then leaves 16
// untouched pages plus entry 1, which had been played, so 17 whole, plus the part of entry 2
// already moved. Entries 3 and 4 count for nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PciPositionRevocation,
    ::testing::Values(PositionRevocation{"EntriesNotReached", 5, 3, 5, 17, false},
                      PositionRevocation{"TheCurrentEntry", 5, 0, 0, 19, true},
                      PositionRevocation{"EntriesPlayedButNotRetired", 50, 0, 1, 20, false},
                      PositionRevocation{"PlayedCurrentAndLater", 50, 1, 4, 17, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Run dry, the engine halts on the entry before the ring's head: mappings given while it is paused
// there are not played yet, whatever the entries they wrap past held before.
TEST_F(PciMachine, APositionAfterRunningDryCountsNothingOfTheNextMappings) {
    constexpr size_t kPage = 4096;
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    auto ramp = Ramp(4 * kPage / 4);
    P().write(ramp.data(), 2 * kPage);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    // Two pages last about 43 ms, so the engine has run dry well before the pause.
    RunFor(100);
    ASSERT_EQ(P().releases(), 2u);
    ASSERT_EQ(P().set_state(KSSTATE_PAUSE), STATUS_SUCCESS);
    // The pointer moves in samples: kPage of them are 8192 bytes, the two pages already played.
    P().write(ramp.data() + kPage, 2 * kPage);
    Miniport()->Stream(WAVEPIN_WAVEOUT)->MappingAvailable();  // as a port tells a paused stream
    ASSERT_EQ(P().mappings_held(), 2u);
    ULONGLONG pos = 0;
    ASSERT_EQ(P().position(&pos), STATUS_SUCCESS);
    // The two new mappings are held but not played. A position worked out from the distance
    // between the engine's entry and the ring's ends could take them for finished and give up to
    // four pages.
    EXPECT_EQ(pos, 2 * kPage);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(100);
    ASSERT_EQ(P().position(&pos), STATUS_SUCCESS);
    EXPECT_EQ(pos, 4 * kPage);
    ExpectRampPlayed(ramp, ramp.size() / 2);
}

TEST_F(PciMachine, StopForgetsThePositionAndPauseKeepsIt) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    auto ramp = Ramp(48000);
    P().write(ramp.data(), ramp.size() * 2);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(100);
    ASSERT_EQ(P().set_state(KSSTATE_PAUSE), STATUS_SUCCESS);
    ULONGLONG paused = 0, later = 0;
    ASSERT_EQ(P().position(&paused), STATUS_SUCCESS);
    // 100 ms at 192000 bytes a second is 19200 bytes, allowed to be off by one page.
    EXPECT_NEAR((double)paused, 48000 * 4 / 10, 4096);
    RunFor(100);
    ASSERT_EQ(P().position(&later), STATUS_SUCCESS);
    EXPECT_EQ(later, paused);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(100);
    ASSERT_EQ(P().set_state(KSSTATE_STOP), STATUS_SUCCESS);
    const size_t played = hub->dac_samples().size();
    // The ramp is unbroken up to the stop, so the pause and resume in between neither dropped nor
    // repeated a sample.
    ExpectRampPlayed(ramp, played / 2);
    ASSERT_EQ(P().position(&later), STATUS_SUCCESS);
    EXPECT_LT(later, paused);  // counted from the stop
    // One second of 48 kHz stereo in bytes. The call converts it in place to 100 ns units, so
    // 192000 becomes 10000000.
    LONGLONG t = 48000 * 4;
    ASSERT_EQ(P().stream()->NormalizePhysicalPosition(&t), STATUS_SUCCESS);
    EXPECT_EQ(t, 10000000);
}

TEST_F(PciMachine, PowerDownMidStreamPausesAndResumesWithNothingLost) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    auto ramp = Ramp(48000);
    P().write(ramp.data(), ramp.size() * 2);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    // 133 ms is a little over six pages, so the power goes while the engine is inside a block and
    // not at its edge.
    RunFor(133);
    plat::portcls::set_device_power(fdo, PowerDeviceD3);
    // The pin was not asked to pause: the power change did that, and D0 must bring it back to
    // running by itself.
    EXPECT_EQ(P().state(), KSSTATE_PAUSE);
    const size_t before = hub->dac_samples().size();
    RunFor(100);
    EXPECT_EQ(hub->dac_samples().size(), before);  // nothing plays in D3
    plat::portcls::set_device_power(fdo, PowerDeviceD0);
    EXPECT_EQ(P().state(), KSSTATE_RUN);
    RunFor(1200);
    EXPECT_EQ(P().stray_releases(), 0u);
    // The part heard twice is not counted twice: each mapping is still given back once.
    EXPECT_EQ(P().bytes_released(), ramp.size() * 2);
    // The block the engine stood in starts again from its head: what follows it is the ramp.
    const auto& dac = hub->dac_samples();
    ExpectRampPlayed(ramp, before / 2);
    // Going back from where the sound broke off finds the ramp sample that was played first after
    // D0. If it broke off at sample 12768, inside the block that starts at 12288, `restart` ends
    // at 12288 and 480 samples are heard again.
    size_t restart = before;
    while (restart > 0 && dac[before] != ramp[restart]) --restart;
    ASSERT_EQ(dac.size() - before, ramp.size() - restart);
    for (size_t i = before; i < dac.size(); ++i) ASSERT_EQ(dac[i], ramp[restart + i - before]) << i;
}

TEST_F(PciMachine, LostChannelContextIsRebuiltFromTheSavedIndices) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    // 12 mappings fit the ring at once, so no later hand-over moves the last valid index away from
    // 11.
    auto ramp = Ramp(1024 * 12);
    P().write(ramp.data(), ramp.size() * 2);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(110);
    ASSERT_EQ(P().set_state(KSSTATE_PAUSE), STATUS_SUCCESS);
    auto* stream = Miniport()->Stream(WAVEPIN_WAVEOUT);
    auto& engine = hub->engine(sim::ambrel::Engine::PcmOut);
    const uint32_t current = engine.read(sim::ambrel::Engine::kCiv, 1);
    // The entry before the current one is checked below, so the engine must be past the first
    // entries. 110 ms puts it in about the sixth.
    ASSERT_GT(current, 1u);
    // The stream is called directly and not through the port, so that the channel can be reset
    // between D3 and D0 while the pin stays paused.
    ASSERT_EQ(stream->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
    // The channel forgets everything, as a device that lost power does.
    engine.write(sim::ambrel::Engine::kCr, 1, sim::ambrel::Engine::kResetRegs);
    // Shows that the reset did wipe the list's base address; otherwise the rebuild below would
    // prove nothing.
    ASSERT_EQ(engine.read(sim::ambrel::Engine::kBdbar, 4), 0u);
    ASSERT_EQ(stream->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_NE(engine.read(sim::ambrel::Engine::kBdbar, 4), 0u);
    // A reset channel starts from entry 0, so D0 has to move it forward to just before the saved
    // entry. The run that follows then begins with that entry.
    EXPECT_EQ(engine.read(sim::ambrel::Engine::kCiv, 1), current - 1);  // run through the emptied entries
    EXPECT_EQ(engine.read(sim::ambrel::Engine::kLvi, 1), 11u);
    EXPECT_EQ(engine.read(sim::ambrel::Engine::kCr, 1), 0x14u);
    const size_t before = hub->dac_samples().size();
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    RunFor(300);
    const auto& dac = hub->dac_samples();
    // If the engine stood in entry 5, seven mappings remain, or 14336 samples, starting with the
    // head of entry 5.
    ASSERT_EQ(dac.size() - before, (12 - current) * 2048);  // the entry it stood in again from its head
    for (size_t i = before; i < dac.size(); ++i) ASSERT_EQ(dac[i], ramp[current * 2048 + i - before]) << i;
    EXPECT_EQ(P().stray_releases(), 0u);
    // With the context kept, D0 changes nothing.
    ASSERT_EQ(stream->PowerChangeState(PowerDeviceD3), STATUS_SUCCESS);
    const uint32_t lvi = engine.read(sim::ambrel::Engine::kLvi, 1);
    ASSERT_EQ(stream->PowerChangeState(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(engine.read(sim::ambrel::Engine::kLvi, 1), lvi);
}

TEST_F(PciMachine, MiniportPowerNotificationsReachTheStreamsOnlyForD0AndD3) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    // What reaches the streams is read from the debug output, so the power messages have to be
    // switched on first.
    ulDebugLvl |= DBG_POWER;
    POWER_STATE ps;
    ps.DeviceState = PowerDeviceD2;
    Miniport()->PowerChangeNotify(ps);
    EXPECT_FALSE(Printed("Changing state to D2."));
    EXPECT_TRUE(Printed("Entering D2"));
    // The enumeration gives D0 the value 1, so 6 is past D3 and is printed as D5.
    ps.DeviceState = (DEVICE_POWER_STATE)6;
    Miniport()->PowerChangeNotify(ps);
    EXPECT_TRUE(Printed("Unknown device state: D5."));
    ps.DeviceState = PowerDeviceD3;
    Miniport()->PowerChangeNotify(ps);
    EXPECT_TRUE(Printed("Changing state to D3."));
    // Called directly, the stream refuses the unknown state itself and doesn't depend on the
    // miniport to filter it.
    EXPECT_EQ(Miniport()->Stream(WAVEPIN_WAVEOUT)->PowerChangeState((DEVICE_POWER_STATE)6), STATUS_UNSUCCESSFUL);
}

TEST_F(PciMachine, TheChannelHandedToThePortOutlivesEachPin) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    // A reference dropped once too often with a pin would leave the channel without its adapter
    // object in a later round or at the check after the loop.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
        ASSERT_EQ(P().dma_channel(), Miniport()->DmaChannel());
        ASSERT_NE(P().dma_channel()->GetAdapterObject(), nullptr);
        pci.clear();  // the port releases the channel with the pin
    }
    EXPECT_NE(Miniport()->DmaChannel()->GetAdapterObject(), nullptr);
}

TEST_F(PciMachine, AllOnesStatusIsAGoneDeviceNotItsInterrupt) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    auto& line = sim::bus().irq(hub->options().irq);
    const unsigned claimed = line.claimed();
    // A copy, not a reference, so that it keeps the counts from before the interrupt.
    const Ambrel_HardwareStatistics hw = Ice()->HardwareStatistics;
    hub->set_gone(true);
    line.raise();
    EXPECT_EQ(line.claimed(), claimed);
    EXPECT_EQ(Ice()->HardwareStatistics.InterruptOnCompletionCount, hw.InterruptOnCompletionCount);
    EXPECT_EQ(Ice()->HardwareStatistics.FifoErrorInterruptCount, hw.FifoErrorInterruptCount);
    EXPECT_EQ(Playback().TotalDpcsQueued, 0u);
    auto reports = plat::testing::take_reports();
    // Nobody claims the raised line, so the platform notes exactly one report. Taking it here also
    // empties the list.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("not claimed"), std::string::npos);
    // The device has to answer again before TearDown stops the adapter.
    hub->set_gone(false);
}

TEST_F(PciMachine, FifoErrorOnCaptureIsCountedAndAcknowledgedButNotifiesNothing) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEIN, PcmFormat(48000, 2)), STATUS_SUCCESS);
    // The flag is read when the channel is reset on opening a pin, so the pin opened before it was
    // set is closed and a new one opened.
    Ice()->PciAudioStatistics.EnhancedPerformanceMonitoringEnabled = 1;
    pci.clear();
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEIN, PcmFormat(48000, 2)), STATUS_SUCCESS);  // the reset enables FIFO errors
    auto& engine = hub->engine(sim::ambrel::Engine::PcmIn);
    engine.fifo_error();
    const auto& capture = Ice()->PciAudioStatistics.CaptureStatistics;
    EXPECT_EQ(capture.FifoErrorInterruptCount, 1u);
    EXPECT_EQ(Ice()->HardwareStatistics.FifoErrorInterruptCount, 1u);
    EXPECT_EQ(capture.TotalDpcsQueued, 0u);
    // If the handler left the error unacknowledged, it would still be pending and the line would
    // stay raised.
    EXPECT_FALSE(engine.interrupt_pending());
}

TEST_F(PciMachine, AllocatorFramingAndFormatChecks) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    ASSERT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(32000, 2)), STATUS_SUCCESS);
    KSALLOCATOR_FRAMING f{};
    ASSERT_EQ(P().stream()->GetAllocatorFraming(&f), STATUS_SUCCESS);
    EXPECT_EQ(f.FrameSize, 131068u);
    EXPECT_EQ(f.Frames, 32u);
    EXPECT_EQ(f.RequirementsFlags, 2u);
    auto* stream = Miniport()->Stream(WAVEPIN_WAVEOUT);
    struct Case {
        ULONG rate;
        USHORT bits, channels;
        NTSTATUS status;
    } cases[] = {{32000, 16, 2, STATUS_SUCCESS}, {48000, 16, 2, STATUS_SUCCESS}, {22050, 16, 2, STATUS_UNSUCCESSFUL},
                 {32000, 8, 2, STATUS_UNSUCCESSFUL}, {32000, 16, 1, STATUS_UNSUCCESSFUL}};
    for (const Case& c : cases) {
        // Byte rate and block size are left at 0 and two cases still pass, so the verdict rests on
        // rate, sample size and channels.
        WAVEFORMATEX w{WAVE_FORMAT_PCM, c.channels, c.rate, 0, 0, c.bits, 0};
        EXPECT_EQ(stream->CheckFormatChange(&w), c.status) << c.rate << " " << c.bits << " " << c.channels;
    }
    // A new format while stopped reprograms the converter; not while the engine runs.
    auto format = PcmFormat(44100, 2);
    ASSERT_EQ(P().stream()->SetFormat(reinterpret_cast<PKSDATAFORMAT>(format.data())), STATUS_SUCCESS);
    EXPECT_EQ(hub->codec(0)->read(0x16), 44100u);
    ASSERT_EQ(P().set_state(KSSTATE_RUN), STATUS_SUCCESS);
    auto other = PcmFormat(48000, 2);
    EXPECT_EQ(P().stream()->SetFormat(reinterpret_cast<PKSDATAFORMAT>(other.data())), STATUS_UNSUCCESSFUL);
    // The refused format must not have touched the converter under the running stream.
    EXPECT_EQ(hub->codec(0)->read(0x16), 44100u);
}

struct PciFailure {
    const char* name;
    // Runs after the adapter has started and before the open under test, so an allocation fault
    // set here can't stop the start. Null where the arguments alone cause the failure.
    std::function<void(PciMachine*)> arrange;
    ULONG pin;
    std::vector<uint8_t> format;
    NTSTATUS status;
    const char* message;
};

class PciStreamFailure : public PciMachine, public ::testing::WithParamInterface<PciFailure> {
public:
    // Lets the PinInUse case open a first pin. Its cast from PciMachine down to this class holds
    // because the test body passes its own fixture.
    NTSTATUS Open(ULONG pin, const std::vector<uint8_t>& format) { return OpenPci(pin, format); }
};

TEST_P(PciStreamFailure, LeavesNoStreamAndNoLeak) {
    const PciFailure& c = GetParam();
    sim::ambrel::CodecConfig codec = PlainCodec();
    // The codec is described before the start, so this can't be done in `arrange`. The expected
    // status picks the case instead; 44100 Hz then fails, while the 48000 Hz open at the end still
    // works.
    if (c.status == STATUS_NO_MATCH) codec.ext_audio_id = 0;  // no variable rate
    ASSERT_EQ(StartPci(codec), STATUS_SUCCESS);
    if (c.arrange) c.arrange(this);
    EXPECT_EQ(OpenPci(c.pin, c.format), c.status);
    // Both faults are lifted whichever was set, and before the second open, which would otherwise
    // fail for the same reason.
    plat::nt::pool_fail_tag(MakePoolTag("PcCr"), false);
    plat::nt::pool_fail_tag(MakePoolTag("PcSg"), false);
    if (c.message) {
        EXPECT_TRUE(Printed(c.message)) << Output();
    }
    // True for PinInUse alone: there the first open succeeded and its stream must survive the
    // refused second one. In the other cases no stream may be left.
    const bool second = c.arrange && c.status == STATUS_UNSUCCESSFUL;
    EXPECT_EQ(Miniport()->Stream(c.pin & 1) != nullptr, second);
    // The pin works once the fault has gone.
    if (!second) {
        EXPECT_EQ(OpenPci(WAVEPIN_WAVEOUT, PcmFormat(48000, 2)), STATUS_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PciStreamFailure,
    ::testing::Values(
        PciFailure{"BridgePin", nullptr, WAVEPIN_WAVEOUT_BRIDGE, PcmFormat(48000, 2), STATUS_INVALID_PARAMETER,
                   "NewStream was passed an invalid pin!"},
        PciFailure{"PinInUse", [](PciMachine* t) { static_cast<PciStreamFailure*>(t)->Open(0, PcmFormat(48000, 2)); },
                   WAVEPIN_WAVEOUT, PcmFormat(48000, 2), STATUS_UNSUCCESSFUL, "Pin is already in use!"},
        PciFailure{"NoVariableRate", nullptr, WAVEPIN_WAVEOUT, PcmFormat(44100, 2), STATUS_NO_MATCH, nullptr},
        PciFailure{"StreamAllocation", [](PciMachine*) { plat::nt::pool_fail_tag(MakePoolTag("PcCr")); },
                   WAVEPIN_WAVEOUT, PcmFormat(48000, 2), STATUS_INSUFFICIENT_RESOURCES, "Failed to create stream!"},
        PciFailure{"ServiceGroup", [](PciMachine*) { plat::nt::pool_fail_tag(MakePoolTag("PcSg")); },
                   WAVEPIN_WAVEOUT, PcmFormat(48000, 2), STATUS_INSUFFICIENT_RESOURCES,
                   "Failed to create a service group!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PciMachine, MiniportWithoutAnInterruptIsAConfigurationError) {
    plat::portcls::Resources noInterrupt;
    // Two port ranges and no interrupt. Just the WavePci subdevice gets this list; the adapter
    // itself starts with the usual resources.
    noInterrupt.port(hub->options().codec_base, 0x100).port(hub->options().bus_master_base, 0x40);
    EXPECT_EQ(StartPci(PlainCodec(), &noInterrupt), STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_TRUE(Printed("Unknown configuration for wave miniport!"));
    EXPECT_TRUE(Printed("Failed to process wave miniport resources."));
    // TearDown releases `port` when it is set, so a failed install must leave it null.
    EXPECT_EQ(port, nullptr);
}

struct InitFailure {
    const char* name;
    ULONG tag;
    const char* message;
};

class PciInitFailure : public PciMachine, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(PciInitFailure, IsReturnedToThePortWithNothingLeft) {
    const InitFailure& c = GetParam();
    // StartPci would start and install in one go. Doing it in two steps lets the fault be set in
    // between, so it hits the subdevice's allocation and not the adapter's start.
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    plat::nt::pool_fail_tag(c.tag);
    PRESOURCELIST list = plat::portcls::new_resource_list(Resources());
    EXPECT_EQ(InstallSubdevice(fdo, nullptr, list, u"WavePci", CLSID_PortWavePci, CreateMiniportWavePci,
                               GetAdapterContext(fdo)->pController, nullptr, &port),
              STATUS_INSUFFICIENT_RESOURCES);
    // The list belongs to the caller whether or not the install succeeded.
    list->Release();
    plat::nt::pool_fail_tag(c.tag, false);
    EXPECT_TRUE(Printed(c.message)) << Output();
    EXPECT_EQ(port, nullptr);
    // The search goes through the subdevices registered with the device, so null means the failed
    // one was never listed.
    EXPECT_EQ(Miniport(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, PciInitFailure,
                         ::testing::Values(InitFailure{"InterruptSync", MakePoolTag("PcIs"), "Failed to create an interrupt sync!"},
                                           InitFailure{"DmaChannel", MakePoolTag("PcDc"), "Failed on NewMasterDmaChannel!"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PciMachine, DacNodePropertiesReachTheScatterGatherMiniport) {
    ASSERT_EQ(StartPci(), STATUS_SUCCESS);
    // Exactly one LONG of room, which is also the size the handler has to report back.
    std::vector<uint8_t> v(sizeof(LONG), 0xEE);
    auto r = plat::portcls::property(fdo, "WavePci", plat::portcls::Target::Node, WAVENODE_DAC, KSPROPSETID_Audio,
                                     KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, KSPROPERTY_TYPE_GET, {}, &v);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.value_size, sizeof(LONG));
}

}  // namespace
