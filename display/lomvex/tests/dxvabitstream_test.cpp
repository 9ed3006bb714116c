// DirectX VA bitstream decoding on the real orvane: an MPEG-2 clip made by libavcodec's encoder is
// handed over as an application does (picture parameters from its headers, its matrices, slice
// control and the slices), lomvex puts it into bitstream slots, the model's engine decodes them,
// and every picture (and what the overlay shows of one) is compared with libavcodec's own decode.
#include <cstring>
#include <map>

#include "dxva_fixture.h"
#include "mpeg/fields.h"
#include "mpeg/stream.h"
#include "sim/scanout.h"

namespace lomvex::testing {
namespace {

// One coded picture of an elementary stream, as a DirectX VA decoder takes it apart.
struct Coded {
    int type = 0, display = 0;  // picture coding type; place in display order
    WORD pce = 0, fcodes = 0;
    std::vector<uint8_t> slices;
    std::vector<DXVA_SliceInfo> info;
};

std::vector<Coded> pictures_of(const std::vector<uint8_t>& es) {
    std::vector<size_t> codes;
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) codes.push_back(i);
    std::vector<Coded> out;
    int base = 0, seen = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        const size_t at = codes[k], end = k + 1 < codes.size() ? codes[k + 1] : es.size();
        const uint8_t code = es[at + 3];
        const uint8_t* b = &es[at];
        if (code == 0xB8) base = seen;
        if (code == 0x00 && end - at >= 6) {
            out.push_back({});
            out.back().type = b[5] >> 3 & 7;
            out.back().display = base + (b[4] << 2 | b[5] >> 6);
            ++seen;
        }
        if (code == 0xB5 && !out.empty() && end - at >= 9 && b[4] >> 4 == 8) {
            Coded& c = out.back();
            c.fcodes = WORD((b[4] & 15) << 12 | b[5] << 4 | b[6] >> 4);
            // DirectX VA's order: DC precision, structure, then the flags from top_field_first down.
            c.pce = WORD((b[6] >> 2 & 3) << 14 | (b[6] & 3) << 12 | b[7] << 4 | (b[8] >> 7) << 3);
        }
        if (code >= 0x01 && code <= 0xAF && !out.empty()) {
            Coded& c = out.back();
            DXVA_SliceInfo s{};
            s.wVerticalPosition = WORD(code - 1);
            s.dwSliceDataLocation = DWORD(c.slices.size());
            s.dwSliceBitsInBuffer = DWORD(8 * (end - at));
            c.info.push_back(s);
            c.slices.insert(c.slices.end(), es.begin() + long(at), es.begin() + long(end));
        }
    }
    return out;
}

// A clip of moving gradients and a square, four pictures between intra ones, with B pictures.
std::vector<mpeg::Picture> source(int count) {
    std::vector<mpeg::Picture> clip;
    for (int n = 0; n < count; ++n) {
        mpeg::Picture p = mpeg::Picture::make(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool square = x >= 10 + 3 * n && x < 30 + 3 * n && y >= 12 + n && y < 32 + n;
                p.y.at(x, y) = uint8_t(square ? 220 : 40 + 2 * x + y + 4 * n);
            }
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                p.cb.at(x, y) = uint8_t(100 + x + n);
                p.cr.at(x, y) = uint8_t(150 - y - n);
            }
        clip.push_back(std::move(p));
    }
    return clip;
}

class Bitstream : public Dxva {
protected:
    // Decodes `coded` into surface `into` from references in surfaces `forward` and `backward`.
    HRESULT decode_one(const Coded& c, WORD into, WORD forward, WORD backward) {
        return decode_one(c, picture(into, forward, backward, c.type == 1));
    }
    // Decodes `coded` with the picture parameters `p` takes from its headers.
    HRESULT decode_one(const Coded& c, DXVA_PictureParameters p) {
        const WORD into = p.wDecodedPictureIndex;
        p.wBitstreamFcodes = c.fcodes;
        p.wBitstreamPCEelements = c.pce;
        plat::dx::DxvaWriter w;
        w.picture(p).slices(c.info).bitstream(c.slices);
        const HRESULT hr = decode(w);
        finish(into);
        return hr;
    }
};

TEST_F(Bitstream, AnEncodedClipDecodesAsLibavcodecDecodesIt) {
    const std::vector<uint8_t> es = mpeg::encode_clip(source(8), {.quantiser = 3, .gop = 8, .b_pictures = 2});
    ASSERT_FALSE(es.empty());
    const std::vector<mpeg::Picture> judge = mpeg::decode_stream(es);
    const std::vector<Coded> coded = pictures_of(es);
    ASSERT_EQ(coded.size(), judge.size());
    open();
    lock(bitstream_config());
    ASSERT_EQ(gMoComp.bVldMode, 1u);
    // References take surfaces 0 and 1 by turns, B pictures surface 2.
    int references = 0;
    WORD older = DXVA_NO_PICTURE, newer = DXVA_NO_PICTURE;
    std::map<int, mpeg::Picture> decoded_pictures;
    for (const Coded& c : coded) {
        SCOPED_TRACE(c.display);
        const bool b = c.type == 3;
        const WORD into = b ? 2 : WORD(references++ % 2);
        ASSERT_EQ(decode_one(c, into, b ? older : c.type == 2 ? newer : DXVA_NO_PICTURE, b ? newer : DXVA_NO_PICTURE), DD_OK);
        ASSERT_EQ(adapter().decoder().faults(), std::vector<std::string>{});
        decoded_pictures.emplace(c.display, decoded(into));
        if (!b) older = newer, newer = into;
    }
    EXPECT_EQ(adapter().decoder().pictures(), coded.size());
    // The same decoder on the same slices: every sample the same.
    for (const auto& [n, p] : decoded_pictures) {
        SCOPED_TRACE(n);
        EXPECT_EQ(differences(p, judge.at(size_t(n))), 0);
    }
    // A clip of other pictures differs: the comparison sees what the engine wrote.
    EXPECT_GT(differences(decoded_pictures.at(0), judge.at(1)), 0);

    // What the overlay shows of the last reference is what libavcodec's picture in its place shows.
    std::vector<plat::dx::Surface*> made;
    ASSERT_EQ(rt_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
    const RECTL src{0, 0, kWidth, kHeight}, dst{200, 100, 200 + 2 * kWidth, 100 + 2 * kHeight};
    ASSERT_EQ(video_->update_overlay(pictures_[newer], made[0], &src, &dst, DDOVER_SHOW), DD_OK);
    sim::scanout::Layers layers = adapter().scanout(2048, sim::scanout::Format::RGB565, 1024, 768);
    const sim::scanout::Frame shown = sim::scanout::compose(layers);
    int last = 0;
    for (const auto& [n, p] : decoded_pictures)
        if (differences(p, decoded(newer)) == 0) last = n;
    std::vector<uint8_t> memory(pdev()->pjVideoRam, pdev()->pjVideoRam + pdev()->cjVideoMemory);
    const ULONG pitch = 2 * ulDecodeChromaWidth(kWidth);
    const mpeg::Picture& ref = judge.at(size_t(last));
    for (int y = 0; y < kHeight; ++y) std::memcpy(&memory[gMoComp.aulLuma[newer] + y * pitch], &ref.y.pixels[size_t(y) * kWidth], kWidth);
    for (int y = 0; y < kHeight / 2; ++y) {
        std::memcpy(&memory[gMoComp.aulChroma1[newer] + y * pitch / 2], &ref.cr.pixels[size_t(y) * kWidth / 2], kWidth / 2);
        std::memcpy(&memory[gMoComp.aulChroma2[newer] + y * pitch / 2], &ref.cb.pixels[size_t(y) * kWidth / 2], kWidth / 2);
    }
    layers.primary.memory = memory;
    for (sim::scanout::Overlay& o : layers.overlays) o.source.memory = memory;
    EXPECT_EQ(shown.pixels, sim::scanout::compose(layers).pixels);
}

// Field pairs of I, P and B pictures, written by the platform's field writer since libavcodec's
// encoder codes only frame pictures: each frame as libavcodec decodes the stream.
TEST_F(Bitstream, AFieldClipDecodesAsLibavcodecDecodesIt) {
    constexpr int kFieldCols = 4, kSize = 64;
    const std::vector<uint8_t> es = mpeg::encode_fields(kSize, kSize, mpeg::field_clip(kFieldCols, 5));
    ASSERT_FALSE(es.empty());
    const std::vector<mpeg::Picture> judge = mpeg::decode_stream(es);
    const std::vector<Coded> coded = pictures_of(es);
    ASSERT_EQ(judge.size(), 3u);
    ASSERT_EQ(coded.size(), 6u);
    open(DXVA_ModeMPEG2_C, false, kSize, kSize);
    lock(bitstream_config());
    // Decode order I, P, B into surfaces 0, 1, 2; the fields of each frame top first.
    for (size_t n = 0; n < coded.size(); ++n) {
        SCOPED_TRACE(n);
        const Coded& c = coded[n];
        const WORD into = WORD(n / 2);
        const WORD forward = c.type == 1 ? DXVA_NO_PICTURE : 0, backward = c.type == 3 ? 1 : DXVA_NO_PICTURE;
        ASSERT_EQ(decode_one(c, field_picture(into, forward, backward, c.type == 1, int(n % 2), n % 2 == 1, kFieldCols)), DD_OK);
        ASSERT_EQ(adapter().decoder().faults(), std::vector<std::string>{});
    }
    EXPECT_EQ(adapter().decoder().pictures(), 6u);
    EXPECT_EQ(differences(decoded(0), judge[0]), 0);
    EXPECT_EQ(differences(decoded(2), judge[1]), 0);
    EXPECT_EQ(differences(decoded(1), judge[2]), 0);
    EXPECT_GT(differences(decoded(1), judge[1]), 0);
}

// A field pair belongs in one surface: a second field elsewhere, or a frame between the two
// fields, is refused.
TEST_F(Bitstream, AFieldPairSplitAcrossSurfacesIsAFault) {
    constexpr int kFieldCols = 4, kSize = 64;
    const std::vector<Coded> coded = pictures_of(mpeg::encode_fields(kSize, kSize, mpeg::field_clip(kFieldCols, 5)));
    ASSERT_EQ(coded.size(), 6u);
    open(DXVA_ModeMPEG2_C, false, kSize, kSize);
    lock(bitstream_config());
    ASSERT_EQ(decode_one(coded[0], field_picture(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true, 0, false, kFieldCols)), DD_OK);
    ASSERT_EQ(decode_one(coded[1], field_picture(1, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true, 1, true, kFieldCols)), DD_OK);
    ASSERT_EQ(decode_one(coded[0], field_picture(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, true, 0, false, kFieldCols)), DD_OK);
    EXPECT_EQ(adapter().decoder().faults(),
              (std::vector<std::string>{"second field without its first in that surface", "first field without its second"}));
    EXPECT_EQ(adapter().decoder().pictures(), 1u);
}

// The engine's decoder keeps its references itself: a picture that names other surfaces for them
// is refused, its surface left as it was.
TEST_F(Bitstream, APictureNamingOtherReferencesIsAFault) {
    const std::vector<uint8_t> es = mpeg::encode_clip(source(4), {.gop = 4, .b_pictures = 0});
    const std::vector<Coded> coded = pictures_of(es);
    ASSERT_GE(coded.size(), 2u);
    ASSERT_EQ(coded[1].type, 2);
    open();
    lock(bitstream_config());
    ASSERT_EQ(decode_one(coded[0], 0, DXVA_NO_PICTURE, DXVA_NO_PICTURE), DD_OK);
    const mpeg::Picture before = decoded(2);
    ASSERT_EQ(decode_one(coded[1], 2, 1, DXVA_NO_PICTURE), DD_OK);
    EXPECT_EQ(adapter().decoder().faults(), std::vector<std::string>{"bitstream picture names references its surfaces do not hold"});
    EXPECT_EQ(differences(decoded(2), before), 0);
    EXPECT_EQ(adapter().decoder().pictures(), 1u);
}

}  // namespace
}  // namespace lomvex::testing
