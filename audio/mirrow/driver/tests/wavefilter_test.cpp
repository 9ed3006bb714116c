// The wave filter as a client sees it: its two descriptors, the intersections it proposes, the
// format check of a stream's open (hostile formats among them) and the DAC's channel configuration.
#include "wave_fixture.h"

namespace mirrow_test {
namespace {

using Filter = WaveMachine;

TEST_F(Filter, DescriptorHasFourOrFivePinsAndTheRangeOfTheSpeakers) {
    struct Case {
        USHORT speakers;
        bool spdif;
        // The S/PDIF pin brings two connections with it, 12 becoming 14. The sample size is
        // channels times two bytes for 4 and 6 speakers (8 and 12), but 0 for stereo.
        ULONG pins, connections, channels, sample_size;
    } cases[] = {{2, false, 4, 12, 2, 0}, {4, true, 5, 14, 4, 8}, {6, false, 4, 12, 6, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speakers);
        // The speaker count is read at the start, so every case needs a new machine. The third
        // case expects four pins after the second had five, which relies on no S/PDIF setting
        // being carried over.
        Again({});
        StartWith(c.speakers, c.spdif);
        const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(fdo, "Wave");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->PinCount, c.pins);
        EXPECT_EQ(d->ConnectionCount, c.connections);
        // The node count stays the same with and without the S/PDIF pin; only pins and connections
        // vary.
        EXPECT_EQ(d->NodeCount, 11u);
        EXPECT_EQ(d->Pins[0].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);
        EXPECT_EQ(d->Pins[0].KsPinDescriptor.Communication, KSPIN_COMMUNICATION_SINK);
        // An instance count of 0 means that no client can open pin 1, the bridge at the source end
        // of the capture path.
        EXPECT_EQ(d->Pins[1].MaxFilterInstanceCount, 0u);
        EXPECT_EQ(d->Pins[3].KsPinDescriptor.Communication, KSPIN_COMMUNICATION_NONE);
        // The cast holds because the first range of the playback pin is an audio range, whose
        // limits follow the general KSDATARANGE.
        auto* playback = reinterpret_cast<const KSDATARANGE_AUDIO*>(d->Pins[2].KsPinDescriptor.DataRanges[0]);
        EXPECT_EQ(playback->MaximumChannels, c.channels);
        EXPECT_EQ(playback->DataRange.SampleSize, c.sample_size);
        EXPECT_TRUE(IsEqualGUID(*d->Nodes[3].Type, KSNODETYPE_SRC));
        EXPECT_TRUE(IsEqualGUID(*d->Nodes[6].Type, KSNODETYPE_DAC));
        // Playback: pin 2 through nodes 0-6 to pin 3; capture: pin 1 through 7-9 to pin 0.
        EXPECT_EQ(d->Connections[0].FromNode, PCFILTER_NODE);
        EXPECT_EQ(d->Connections[0].FromNodePin, 2u);
        // A path through n nodes takes n + 1 connections. Playback with seven nodes fills entries
        // 0 to 7, and capture with three nodes fills 8 to 11.
        EXPECT_EQ(d->Connections[7].ToNodePin, 3u);
        EXPECT_EQ(d->Connections[11].ToNodePin, 0u);
        if (c.spdif) {
            EXPECT_TRUE(IsEqualGUID(d->Pins[4].KsPinDescriptor.DataRanges[0]->SubFormat,
                                    KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF));
            // Entries 12 and 13 belong to the S/PDIF pin, and the last one leaves node 10.
            EXPECT_EQ(d->Connections[13].FromNode, 10u);
        }
    }
}

TEST_F(Filter, IntersectionProposes48kHz16BitsInTheSpeakerLayout) {
    struct Case {
        USHORT speakers;
        ULONG pin, channels, mask, align, bytes_per_second;
    } cases[] = {
        {2, 2, 2, 0x3, 4, 192000}, {6, 2, 6, 0x3F, 12, 576000}, {6, 0, 2, 0x3, 4, 192000}, {4, 2, 4, 0x33, 8, 384000}};
    // The block align is channels times two bytes, and the byte rate is 48000 times that: 6
    // channels give 12 and 576000. Capture on pin 0 stays stereo even with six speakers.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speakers << " speakers, pin " << c.pin);
        Again({});
        StartWith(c.speakers);
        // Deliberately wider than the answer in rate, channels and sample size, so the proposal
        // has to come from the filter's own choice and not from the edges of the request.
        auto range = plat::portcls::pcm_range(8000, 96000, 8, 8, 32);
        std::unique_ptr<plat::portcls::WavePciPin> p;
        // This open takes a range instead of a format, so the format the pin then holds is the one
        // the intersection proposed.
        ASSERT_EQ(plat::portcls::WavePciPin::open(fdo, "Wave", c.pin, range, &p), STATUS_SUCCESS);
        auto* x = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEXTENSIBLE*>(p->format().data());
        // 64 bytes of KSDATAFORMAT and 40 of WAVEFORMATEXTENSIBLE.
        EXPECT_EQ(x->DataFormat.FormatSize, 104u);
        EXPECT_EQ(x->DataFormat.SampleSize, c.align);
        EXPECT_EQ(x->WaveFormatExt.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(x->WaveFormatExt.Format.nChannels, c.channels);
        EXPECT_EQ(x->WaveFormatExt.Format.nSamplesPerSec, 48000u);
        EXPECT_EQ(x->WaveFormatExt.Format.wBitsPerSample, 16u);
        EXPECT_EQ(x->WaveFormatExt.Format.nBlockAlign, c.align);
        EXPECT_EQ(x->WaveFormatExt.Format.nAvgBytesPerSec, c.bytes_per_second);
        EXPECT_EQ(x->WaveFormatExt.dwChannelMask, c.mask);
        // The extensible part beyond the 18 bytes of WAVEFORMATEX: 40 - 18 = 22.
        EXPECT_EQ(x->WaveFormatExt.Format.cbSize, 22u);
    }
}

TEST_F(Filter, IntersectionSizesAndRefusals) {
    StartWith(2, true);
    CUmo740Wave* wave = Wave();
    const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(fdo, "Wave");
    auto ac3 = plat::portcls::pcm_range(48000, 48000, 2);
    ac3.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    auto dsound = ac3;
    dsound.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
    auto pcm = plat::portcls::pcm_range(48000, 48000, 2);
    // Has the AC-3 subformat but a specifier that is neither of the two the pin knows, which must
    // be refused although the rest matches.
    auto other = ac3;
    other.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    // The sizes are sums: 64 + 40 = 104 for the extensible PCM format, 64 + 18 = 82 for AC-3 with
    // a WAVEFORMATEX, and 8 more, 90, when the DirectSound buffer description stands before it.
    struct Case {
        const char* name;
        ULONG pin;
        KSDATARANGE_AUDIO* range;
        ULONG length;
        NTSTATUS status;
        ULONG size;
    } cases[] = {
        {"PCM size asked", 2, &pcm, 0, STATUS_BUFFER_OVERFLOW, 104},
        {"PCM buffer too small", 0, &pcm, 103, STATUS_BUFFER_TOO_SMALL, 104},
        {"AC-3 size asked", 4, &ac3, 0, STATUS_BUFFER_OVERFLOW, 82},
        {"AC-3 DirectSound size asked", 4, &dsound, 0, STATUS_BUFFER_OVERFLOW, 90},
        {"AC-3 too small", 4, &dsound, 89, STATUS_BUFFER_TOO_SMALL, 90},
        {"AC-3 pin asked for PCM", 4, &pcm, 200, STATUS_NO_MATCH, 0},
        {"AC-3 of another specifier", 4, &other, 200, STATUS_NO_MATCH, 0},
        {"bridge pin", 1, &pcm, 200, STATUS_NO_MATCH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra byte keeps the pointer valid when the length under test is 0.
        std::vector<uint8_t> out(c.length + 1);
        ULONG size = 0;
        PKSDATARANGE own = d->Pins[c.pin].KsPinDescriptor.DataRanges[0];
        EXPECT_EQ(wave->DataRangeIntersection(c.pin, &c.range->DataRange, own, c.length, out.data(), &size), c.status);
        // A length of 0 and a buffer that is too small both report the size needed, so that the
        // caller can allocate and ask again. A range that does not match leaves the size at 0.
        EXPECT_EQ(size, c.size);
    }
    // Exactly the 90 bytes reported above, so the smallest sufficient buffer has to work.
    std::vector<uint8_t> out(90);
    ULONG size = 0;
    ASSERT_EQ(wave->DataRangeIntersection(4, &dsound.DataRange, d->Pins[4].KsPinDescriptor.DataRanges[0], 90,
                                          out.data(), &size),
              STATUS_SUCCESS);
    WAVEFORMATEX w;
    // The wave format lies behind the 64-byte header and the 8-byte DirectSound description.
    // Copying it out avoids relying on the alignment of the byte buffer.
    std::memcpy(&w, out.data() + 72, sizeof w);
    EXPECT_EQ(w.wFormatTag, WAVE_FORMAT_DOLBY_AC3_SPDIF);
    EXPECT_EQ(w.nAvgBytesPerSec, 192000u);
    EXPECT_EQ(reinterpret_cast<KSDATAFORMAT*>(out.data())->SampleSize, 4u);
}

// A format as a hostile or careless client may hand it: every field can be anything.
std::vector<uint8_t> Raw(USHORT tag, USHORT channels, ULONG rate, USHORT bits, USHORT align, ULONG size = 82,
                         const GUID& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) {
    // At least 82 bytes while the fields are written, so that the header and the WAVEFORMATEX at
    // offset 64 fit even when a shorter format is wanted.
    std::vector<uint8_t> f(std::max<ULONG>(size, 82));
    auto* h = reinterpret_cast<KSDATAFORMAT*>(f.data());
    h->FormatSize = size;
    h->MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    h->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    h->Specifier = specifier;
    // The byte rate follows from the given rate and align, so a wrong align makes the format wrong
    // in that one respect and does not also contradict its byte rate.
    WAVEFORMATEX w{tag, channels, rate, rate * align, align, bits, 0};
    std::memcpy(f.data() + 64, &w, sizeof w);
    // Cuts the bytes to the stated size, but keeps the whole 64-byte header because the check has
    // to read FormatSize from it.
    f.resize(size < 64 ? 64 : size);
    return f;
}

TEST_F(Filter, FormatCheckAcceptsWhatTheStreamsCarryAndNothingElse) {
    const GUID none = KSDATAFORMAT_SPECIFIER_NONE;
    // Many cases differ from an accepted one in a single point: a size of 81 instead of 82, a
    // DirectSound size of 89 instead of 90, or a rate of 0 or 65536 with six channels. Four 16-bit
    // channels need a block align of 8, so 2 is refused. Zero channels or bits are there because
    // code that divides by them would fault.
    struct Case {
        const char* name;
        USHORT speakers;
        BOOLEAN capture;
        std::vector<uint8_t> format;
        bool accepted;
    } cases[] = {
        {"PCM 48 kHz stereo 16 bits", 2, FALSE, Format(48000, 2, 16), true},
        {"PCM 48 kHz mono 8 bits", 2, TRUE, Format(48000, 1, 8), true},
        {"PCM 44.1 kHz", 2, FALSE, Format(44100, 2, 16), false},
        {"PCM 24 bits", 2, FALSE, Format(48000, 2, 24), false},
        {"extensible quad with 4 speakers", 4, FALSE, Format(48000, 4, 16, 0x33), true},
        {"extensible quad with 6 speakers", 6, FALSE, Format(48000, 4, 16, 0x33), true},
        {"extensible quad with 2 speakers", 2, FALSE, Format(48000, 4, 16, 0x33), false},
        {"extensible 5.1 with 6 speakers", 6, FALSE, Format(48000, 6, 16, 0x3F), true},
        {"extensible 5.1 with 4 speakers", 4, FALSE, Format(48000, 6, 16, 0x3F), false},
        {"extensible stereo with a mono mask", 2, FALSE, Format(48000, 2, 16, 0x4), false},
        {"short format", 2, FALSE, Raw(1, 2, 48000, 16, 4, 81), false},
        {"header only, other specifier", 2, FALSE, Raw(1, 2, 48000, 16, 4, 64, none), false},
        {"another tag with no channels", 2, FALSE, Raw(0x55, 0, 48000, 16, 0), false},
        {"PCM of 6 channels and no bits", 6, FALSE, Raw(1, 6, 48000, 0, 0), false},
        {"PCM of 3 channels", 6, FALSE, Raw(1, 3, 48000, 16, 6), false},
        {"PCM of 6 channels", 6, FALSE, Raw(1, 6, 48000, 16, 12), true},
        {"PCM of 6 channels at rate 0", 6, FALSE, Raw(1, 6, 0, 16, 12), false},
        {"PCM of 6 channels at 65536 Hz", 6, FALSE, Raw(1, 6, 65536, 16, 12), false},
        {"PCM of 4 channels, wrong block align", 6, FALSE, Raw(1, 4, 48000, 16, 2), false},
        {"capture of 4 channels", 6, TRUE, Raw(1, 4, 48000, 16, 8), false},
        {"other specifier, capture at 22.05 kHz", 2, TRUE, Raw(1, 2, 22050, 16, 4, 82, none), true},
        {"other specifier, zero channels", 2, TRUE, Raw(1, 0, 22050, 16, 0, 82, none), false},
        {"DirectSound stereo 48 kHz", 2, FALSE, [] {
             // Raw puts the wave format at offset 64, but under the DirectSound specifier the
             // 8-byte buffer description belongs there. The lambda clears those bytes and writes
             // the wave format again at offset 72.
             auto f = Raw(1, 2, 48000, 16, 4, 90, KSDATAFORMAT_SPECIFIER_DSOUND);
             WAVEFORMATEX w{1, 2, 48000, 192000, 4, 16, 0};
             std::memset(f.data() + 64, 0, 8);
             std::memcpy(f.data() + 72, &w, sizeof w);
             return f;
         }(), true},
        {"DirectSound cut short", 2, FALSE, Raw(1, 2, 48000, 16, 4, 89, KSDATAFORMAT_SPECIFIER_DSOUND), false},
    };
    // No case has 0 speakers, so the first one starts the device. Later cases restart it just when
    // the count changes.
    USHORT speakers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.speakers != speakers) {
            Again({});
            StartWith(c.speakers);
            speakers = c.speakers;
        }
        // The port hands the miniport exactly the client's bytes.
        auto bytes = std::make_unique<uint8_t[]>(c.format.size());
        // A resized vector may keep spare bytes behind its end. An allocation of exactly this size
        // lets a memory checker catch the format check reading even one byte too far.
        std::memcpy(bytes.get(), c.format.data(), c.format.size());
        NTSTATUS status = Wave()->TestDataFormat(reinterpret_cast<PKSDATAFORMAT>(bytes.get()), c.capture);
        EXPECT_EQ(NT_SUCCESS(status), c.accepted);
        if (!c.accepted) {
            // A refusal has to carry this one status, whichever field was at fault.
            EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
        }
    }
}

TEST_F(Filter, ChannelConfigurationFollowsTheSpeakerCount) {
    struct Case {
        USHORT speakers;
        LONG positions;
        NTSTATUS status;
    } cases[] = {{2, 0x3, STATUS_SUCCESS},  {2, 0x33, STATUS_INVALID_PARAMETER}, {4, 0x33, STATUS_SUCCESS},
                 {6, 0x33, STATUS_SUCCESS}, {4, 0x3F, STATUS_INVALID_PARAMETER}, {6, 0x3F, STATUS_SUCCESS},
                 {6, 0x107, STATUS_INVALID_PARAMETER}};
    // The positions are speaker bits, 0x33 being the front and back pairs. A smaller layout is
    // fine on a larger set, so 0x33 passes with six speakers. Yet 0x107 also names four positions
    // and is refused, so the layout counts and not just the number of bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speakers << " speakers, " << c.positions);
        Again({});
        StartWith(c.speakers);
        std::vector<uint8_t> value(4);
        std::memcpy(value.data(), &c.positions, 4);
        // Node 6 is the DAC. The configuration covers all channels at once, so the request carries
        // no channel as instance data.
        auto r = plat::portcls::property(fdo, "Wave", plat::portcls::Target::Node, 6, KSPROPSETID_Audio,
                                         KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_TYPE_SET, {}, &value);
        EXPECT_EQ(r.status, c.status);
    }
    // Half of the LONG that the property takes. The device still runs with the last case's six
    // speakers.
    std::vector<uint8_t> shortValue(2);
    EXPECT_EQ(plat::portcls::property(fdo, "Wave", plat::portcls::Target::Node, 6, KSPROPSETID_Audio,
                                      KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_TYPE_SET, {}, &shortValue)
                  .status,
              STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace mirrow_test
