// The decoder engine's bitstream mode: a slot holds the picture header, a second header of the
// picture's coding elements and f-codes, the quantiser matrices it loads, then the picture's slices
// with the bytes of every 32-bit word reversed, up to an end marker of four words 0x00000100. The
// engine's variable-length decoding, inverse transform and prediction are libavcodec's: the slot is
// put back into MPEG-2 headers and slices, decoded, and the picture written into its surface (a
// field pair's frame once its second field is decoded).
#include <cstring>
#include <memory>
#include <optional>

#include "sim/orvane/decoder.h"

#ifdef ORVANE_BITSTREAM
#include "mpeg/bits.h"
#include "mpeg/stream.h"
#endif

namespace sim::orvane {

namespace {
constexpr uint32_t kHeader = 16, kEndMarker = 0x00000100, kGeometry = 0x8720;
constexpr uint32_t kMostSlices = 0x100000;  // a slot without its end marker is not read past this
}  // namespace

#ifdef ORVANE_BITSTREAM
struct Decoder::Bitstream {
    mpeg::PictureDecoder decoder;
    int older = -1, newer = -1;  // the surfaces holding the two last reference pictures
    int pending = -1;            // the surface of a first field waiting for its second
    unsigned pending_type = 0;
};

namespace {
// MPEG-2 headers for one picture of the slot's headers: a sequence header and extension (4:2:0,
// low delay) unless it is a second field, the picture header, its coding extension and the
// matrices it loads. A field picture's rows are half its frame's.
std::vector<uint8_t> headers(const uint8_t* h, const uint8_t* e, const uint8_t* intra, const uint8_t* non_intra) {
    mpeg::BitWriter b;
    const bool field = h[1] != 3;
    const uint32_t width = (h[6] + 1u) * 16, height = (h[7] + 1u) * 16 * (field ? 2 : 1);
    if (!field || !h[2]) mpeg::sequence_headers(b, width, height, true);
    const unsigned type = h[0];
    b.start(0x00);
    b.put(0, 10), b.put(type, 3), b.put(0xFFFF, 16);
    if (type == 2 || type == 3) b.put(7, 4);
    if (type == 3) b.put(7, 4);
    b.put(0, 1);
    b.start(0xB5);
    b.put(8, 4);
    for (int i = 0; i < 4; ++i) b.put(e[8 + i] + 1u, 4);
    const bool frame_dct = e[1] & 1;
    b.put(e[0] & 3, 2), b.put(h[1] & 3, 2), b.put(e[6] & 1, 1), b.put(frame_dct, 1), b.put(e[2] & 1, 1), b.put(e[3] & 1, 1);
    b.put(e[4] & 1, 1), b.put(e[5] & 1, 1), b.put(0, 1), b.put(frame_dct, 1), b.put(frame_dct, 1), b.put(0, 1);
    if (intra || non_intra) {
        b.start(0xB5);
        b.put(3, 4);
        for (const uint8_t* m : {intra, non_intra}) {
            b.put(m != nullptr, 1);
            for (int i = 0; m && i < 64; ++i) b.put(m[i], 8);
        }
        b.put(0, 2);
    }
    return std::move(b.out);
}
}  // namespace

bool Decoder::decode_bitstream(uint32_t address, const uint8_t* h) {
    auto fetch = [address](uint32_t at, uint32_t n) { return static_cast<const uint8_t*>(bus().host_of(address + at, n)); };
    const uint8_t* e = fetch(kHeader, kHeader);
    if (!e) {
        faults_.push_back("bitstream header past the slot");
        return false;
    }
    if (h[1] < 1 || h[1] > 3) {
        faults_.push_back("unknown picture structure");
        return false;
    }
    uint32_t at = 2 * kHeader;
    const uint8_t* matrices[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (!e[12 + i]) continue;
        matrices[i] = fetch(at, 64);
        if (!matrices[i]) {
            faults_.push_back("matrices past the slot");
            return false;
        }
        at += 64;
    }
    std::vector<uint8_t> coded = headers(h, e, matrices[0], matrices[1]);
    for (uint32_t words = 0;; ++words, at += 4) {
        const uint8_t* w = fetch(at, 4);
        if (!w || words == kMostSlices / 4) {
            faults_.push_back("bitstream slot without its end marker");
            return false;
        }
        uint32_t v;
        std::memcpy(&v, w, 4);
        if (v == kEndMarker) break;
        coded.insert(coded.end(), {w[3], w[2], w[1], w[0]});
    }
    if (!bitstream_) bitstream_ = std::make_shared<Bitstream>();
    Bitstream& s = *bitstream_;
    // A field pair goes to one surface; libavcodec hands its frame out with the second field, so
    // the first field's lines reach the surface then.
    const bool second = h[1] != 3 && h[2];
    if (second ? s.pending != int(h[3] & 3) : s.pending >= 0) {
        faults_.push_back(second ? "second field without its first in that surface" : "first field without its second");
        return false;
    }
    // The decoder keeps its references itself: the header must name the surfaces that hold them.
    const unsigned type = h[0];
    const int forward = h[4] & 3, backward = h[5] & 3;
    if ((type == 2 && forward != s.newer) || (type == 3 && (forward != s.older || backward != s.newer))) {
        faults_.push_back("bitstream picture names references its surfaces do not hold");
        return false;
    }
    if (h[1] != 3 && !second) {
        if (!s.decoder.decode_first_field(coded)) {
            faults_.push_back("bitstream picture did not decode");
            return false;
        }
        s.pending = h[3] & 3, s.pending_type = type;
        macroblocks_ += unsigned((h[6] + 1) * (h[7] + 1));
        return true;
    }
    const std::optional<mpeg::Picture> picture = s.decoder.decode(coded);
    const unsigned frame_type = second ? s.pending_type : type;
    s.pending = -1;
    if (!picture) {
        faults_.push_back("bitstream picture did not decode");
        return false;
    }
    const uint32_t pitch = (regs_.peek(kGeometry) & 0x1FFF) * 8;
    if (uint32_t(picture->y.width) > pitch) {
        faults_.push_back("picture wider than the decode pitch");
        return false;
    }
    const Planes out = surface(h[3]);
    // Chroma planes at half the luma pitch.
    const struct {
        const mpeg::Plane& plane;
        uint32_t base, pitch;
    } planes[3] = {{picture->y, out.luma, pitch}, {picture->cb, out.cb, pitch / 2}, {picture->cr, out.cr, pitch / 2}};
    for (const auto& p : planes)
        for (int y = 0; y < p.plane.height; ++y) {
            const uint64_t dst = uint64_t(p.base) + uint64_t(y) * p.pitch;
            if (dst + uint64_t(p.plane.width) > vram_.size()) {
                faults_.push_back("decoded picture outside video memory");
                return false;
            }
            std::memcpy(vram_.data() + dst, &p.plane.pixels[size_t(y) * size_t(p.plane.width)], size_t(p.plane.width));
        }
    if (frame_type != 3) s.older = s.newer, s.newer = h[3] & 3;
    macroblocks_ += unsigned((h[6] + 1) * (h[7] + 1));
    return true;
}

#else

bool Decoder::decode_bitstream(uint32_t, const uint8_t*) {
    faults_.push_back("bitstream slots need libavcodec, which this build lacks");
    return false;
}

#endif

}  // namespace sim::orvane
