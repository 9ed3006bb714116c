// MPEG-2 elementary streams through libavcodec: the clips a decoder test feeds a driver, made with
// its encoder, and its decoder as the judge of what a chip shows when its driver hands it the
// bitstream (slice and bitstream buffers) rather than macroblocks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "mpeg/motion.h"

namespace mpeg {

struct EncodeOptions {
    int quantiser = 4;      // one fixed quantiser scale for every picture
    int gop = 6;            // pictures from one intra picture to the next
    int b_pictures = 2;     // bidirectional pictures between references
    bool interlaced = false;
};

// The pictures (all of one size, a multiple of 16) as one elementary stream: sequence header, GOPs,
// pictures, the sequence end code. Empty when the encoder refuses them.
std::vector<uint8_t> encode_clip(const std::vector<Picture>& pictures, const EncodeOptions& options = {});

// Every picture of an elementary stream in display order. Damaged data gives what decodes of it.
std::vector<Picture> decode_stream(std::span<const uint8_t> stream);

// libavcodec's decoder fed one coded picture at a time, in decode order (its headers and slices as
// one piece), answering that picture at once as decoder hardware does, its references kept from
// the pictures before: the bitstream engine of a chip model. Nothing when the piece does not decode.
class PictureDecoder {
public:
    PictureDecoder();
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;
    std::optional<Picture> decode(std::span<const uint8_t> coded);
    // The first field of a field pair, whose frame comes out with the second field's decode. False
    // when the piece does not decode or a picture came out of it.
    bool decode_first_field(std::span<const uint8_t> coded);

private:
    struct State;
    // Hands `coded` to the decoder; what came out of it into `out`.
    bool send(std::span<const uint8_t> coded, std::vector<Picture>& out);
    std::unique_ptr<State> state_;
};

// Peak signal-to-noise ratio of the luma of two pictures of one size, in dB (99 when equal).
double luma_psnr(const Picture& a, const Picture& b);

}  // namespace mpeg
