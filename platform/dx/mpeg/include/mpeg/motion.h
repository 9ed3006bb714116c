// What an MPEG-2 decoder's motion-compensation hardware computes for one macroblock: the prediction
// from the reference pictures (frame, field, 16x8 and dual-prime, forward, backward or averaged,
// full- and half-sample positions) plus the inverse-transformed residual, into a 4:2:0 picture.
// Decoder models execute their drivers' macroblock commands and are compared with this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg/idct.h"

namespace mpeg {

struct Plane {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// A 4:2:0 picture; fields are its even (top) and odd (bottom) lines.
struct Picture {
    Plane y, cb, cr;
    static Picture make(int width, int height, uint8_t fill = 0);
    Plane& plane(int c) { return c == 0 ? y : c == 1 ? cb : cr; }
    const Plane& plane(int c) const { return c == 0 ? y : c == 1 ? cb : cr; }
};

enum class Structure { Frame, TopField, BottomField };
enum class Prediction { Frame, Field, Field16x8, DualPrime };
enum : unsigned { kForward = 1, kBackward = 2 };

struct Vector {
    int x = 0, y = 0;  // half samples of luma; vertical in field lines for field and dual-prime vectors
};

struct Macroblock {
    int x = 0, y = 0;             // in macroblocks; rows of the field in a field picture
    unsigned directions = 0;      // kForward | kBackward; 0 for an intra macroblock
    Prediction prediction = Prediction::Frame;
    Vector mv[2][2];              // [first or second vector][forward, backward]
    int field_select[2][2] = {};  // reference field of each field vector: 0 top, 1 bottom
    Vector dmv;                   // dual-prime differential, each component -1..1
    bool field_dct = false;       // frame picture: the luma blocks hold field lines
};

struct References {
    const Picture* forward = nullptr;
    const Picture* backward = nullptr;
};

// Residual of one macroblock: four luma blocks, then Cb and Cr, as the inverse transform left them.
using Residual = std::array<Block, 6>;

// Predicts `mb` and adds `residual` (none: prediction only), saturating to 0..255, into `out`.
// An intra macroblock is its residual alone.
void reconstruct(Picture& out, Structure structure, const Macroblock& mb, const References& refs,
                 const Residual* residual, bool top_field_first = true);

}  // namespace mpeg
