// The chip's motion-compensation engine: registers 0x40 on take the plane addresses of the
// destination and both references with the picture's size and kind, the residual buffer and its
// length; each macroblock's overflow pattern and vectors come before its entry word, whose write
// reconstructs the macroblock: half-sample prediction (frame or field, forward, backward or
// averaged, dual prime) plus the 8-bit spatial residual blocks read in order from the residual buffer (blocks
// of the overflow pattern count twice), saturated into the destination's 4:2:0 planes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::jorvak {

class Decoder {
public:
    // memory: host bytes of video memory at a device offset, or null past its end.
    // fault: what no driver may send; unmodelled: what the chip does but the model does not.
    Decoder(std::function<uint8_t*(uint32_t offset, uint32_t bytes)> memory, std::function<void(const std::string&)> fault,
            std::function<void(const std::string&)> unmodelled)
        : memory_(std::move(memory)), fault_(std::move(fault)), unmodelled_(std::move(unmodelled)) {}
    void set_family(uint32_t family) { family_ = family; }
    void write(uint32_t reg, uint32_t value);
    unsigned macroblocks() const { return macroblocks_; }
    unsigned conversions() const { return conversions_; }
    // Family 7F05's scaler start word.
    void scale();

private:
    struct Plane {
        uint32_t offset = 0, pitch = 0, lines = 0;
    };
    struct Vector {
        int x, y, field;
    };
    void macroblock(uint32_t entry);
    Vector vector_word(int dir, int k) const;
    void sample(int c, int dir, int bx, int oy, int mx, int my, int field, int h, int first, int step, int (&out)[16][16]);
    // vector: the one vector word of the direction to use (dual prime), else as the motion type says.
    void predict(int c, int dir, uint32_t entry, int bx, int by, int (&out)[16][16], int vector = -1);
    void predict_dual_frame(int c, int bx, int by, int (&out)[16][16]);
    void picture_words();
    void convert(uint32_t start);
    static void rgb565(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* out);
    std::function<uint8_t*(uint32_t, uint32_t)> memory_;
    std::function<void(const std::string&)> fault_, unmodelled_;
    uint32_t family_ = 0x7F03;
    uint32_t regs_[0x20] = {};
    uint32_t scaler_[0x100] = {};  // every engine register as last written
    Plane planes_[3][3];  // forward, backward, destination
    uint32_t mb_cols_ = 0, mb_rows_ = 0, kind_ = 0;
    uint32_t residual_ = 0, residual_end_ = 0;
    unsigned macroblocks_ = 0, conversions_ = 0;
};

}  // namespace sim::jorvak
