// The chip's MPEG decoder engine: a bitstream slot handed over at 0x8708 holds a picture header and,
// in motion-compensation mode, one record per macroblock in raster order with its residual blocks.
// The engine predicts each macroblock from the surfaces of its register sets at half-sample
// positions (frame, field or dual-prime prediction in frame pictures; field, 16x8 or dual-prime
// prediction in field pictures, which fill the lines of one parity), adds the residual (saturating)
// and reports the picture's counter finished. In bitstream mode (0x8710 = 0x10) the slot holds the
// picture's slices, which libavcodec decodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace sim::orvane {

class Decoder {
public:
    Decoder(RegisterWindow& regs, RegisterWindow& vram);
    unsigned pictures() const { return pictures_; }
    unsigned macroblocks() const { return macroblocks_; }
    // Slots the engine could not execute, and why.
    const std::vector<std::string>& faults() const { return faults_; }

private:
    struct Planes {
        uint32_t luma, cb, cr;
    };
    struct Geometry {
        int width, height;
        uint32_t pitch;
    };
    void submit(uint32_t value);
    bool decode_macroblocks(uint32_t address, const uint8_t* header);
    bool decode_bitstream(uint32_t address, const uint8_t* header);
    Planes surface(unsigned index) const;
    // The luma rows of a macroblock one prediction makes: `count` rows from `first`, every other
    // row (`first` the parity) when `interleave`; `fields` reads the reference in lines of the
    // field the prediction's y word names.
    struct Lines {
        bool fields;
        int first, count;
        bool interleave;
    };
    void predict(const uint8_t* record, int pair, const Lines& lines, const Geometry& g, int (&acc)[3][16][16]) const;
    uint8_t sample(uint32_t plane, uint32_t pitch, int width, int height, int x, int y) const;

    RegisterWindow& regs_;
    RegisterWindow& vram_;
    unsigned pictures_ = 0, macroblocks_ = 0;
    std::vector<std::string> faults_;
    struct Bitstream;  // libavcodec's decoder and the surfaces holding its references
    std::shared_ptr<Bitstream> bitstream_;  // shared: its type is complete only where it is used
};

}  // namespace sim::orvane
