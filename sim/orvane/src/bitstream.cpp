// The decoder engine's bitstream mode: a slot holds the picture header, a second header of the
// picture's coding elements and f-codes, the quantiser matrices it loads, then the picture's slices
// with the bytes of every 32-bit word reversed, up to an end marker of four words 0x00000100. The
// engine's variable-length decoding, inverse transform and prediction are libavcodec's: the slot is
// put back into MPEG-2 headers and slices, decoded, and the picture written into its surface.
#include <cstring>
#include <memory>
#include <optional>

#include "sim/orvane/decoder.h"

#ifdef ORVANE_BITSTREAM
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
};

namespace {
struct Bits {
    std::vector<uint8_t> out;
    unsigned used = 0;  // bits of the last byte taken
    void put(uint32_t value, unsigned n) {
        while (n--) {
            if (!used) out.push_back(0);
            out.back() |= uint8_t((value >> n & 1) << (7 - used));
            used = (used + 1) & 7;
        }
    }
    void start(uint8_t code) {
        used = 0;
        out.insert(out.end(), {0, 0, 1, code});
    }
};

// MPEG-2 headers for one picture of the slot's headers: a sequence header and extension (4:2:0,
// low delay), the picture header, its coding extension and the matrices it loads.
std::vector<uint8_t> headers(const uint8_t* h, const uint8_t* e, const uint8_t* intra, const uint8_t* non_intra) {
    Bits b;
    const uint32_t width = (h[6] + 1u) * 16, height = (h[7] + 1u) * 16;
    b.start(0xB3);
    b.put(width, 12), b.put(height, 12), b.put(1, 4), b.put(3, 4), b.put(0x3FFFF, 18), b.put(1, 1), b.put(112, 10);
    b.put(0, 3);
    b.start(0xB5);
    b.put(1, 4), b.put(0x48, 8), b.put(0, 1), b.put(1, 2), b.put(0, 4), b.put(0, 12), b.put(1, 1), b.put(0, 8), b.put(1, 1);
    b.put(0, 7);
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
    if (h[1] != 3) {
        faults_.push_back("field pictures are not decoded by this model");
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
    // The decoder keeps its references itself: the header must name the surfaces that hold them.
    const unsigned type = h[0];
    const int forward = h[4] & 3, backward = h[5] & 3;
    if ((type == 2 && forward != s.newer) || (type == 3 && (forward != s.older || backward != s.newer))) {
        faults_.push_back("bitstream picture names references its surfaces do not hold");
        return false;
    }
    const std::optional<mpeg::Picture> picture = s.decoder.decode(coded);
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
    if (type != 3) s.older = s.newer, s.newer = h[3] & 3;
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
