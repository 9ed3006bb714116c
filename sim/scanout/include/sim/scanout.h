// The simulated scan-out: what a display chip shows, composed from the model's description of its
// layers. A model reads its own registers and says where the primary is and in what format, which
// overlay or video windows are on (source, scaling, position, colour keys, format, colour controls,
// field shown) and where its pointer is; compose() makes the frame a monitor would show and
// write_png() writes it. Every read of video memory is bounds-checked: registers that point past the
// model's memory show black, they never read outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace sim::scanout {

enum class Format {
    Palette8,  // 8-bit index into the layer's palette
    RGB555,
    RGB565,
    RGB24,
    XRGB32,
    YUY2,  // packed 4:2:2 Y0 U Y1 V
    UYVY,  // packed 4:2:2 U Y0 V Y1
    YVYU,  // packed 4:2:2 Y0 V Y1 U
    Y211,  // packed Y0 U Y2 V for four pixels (each luma sample shown twice)
    AYUV,  // 32-bit V U Y A
    YV12,  // planar 4:2:0, Y then V then U
    I420,  // planar 4:2:0, Y then U then V
    IMC4,  // planar 4:2:0, Y then lines holding U in their first half and V in their second, full pitch
    YVU9,  // planar 4:1:0, Y then V then U
    IF09,  // YVU9 followed by a plane of change bits the scan-out does not need
};
bool is_yuv(Format f);

// A surface in the model's memory. Planar formats have their chroma planes where the format puts
// them after the luma plane (Surface::contiguous) unless the model places them itself.
struct Surface {
    std::span<const uint8_t> memory;
    Format format = Format::XRGB32;
    uint32_t width = 0, height = 0;
    uint64_t offset[3] = {};  // luma or packed plane, then U, then V
    uint32_t pitch[3] = {};
    const uint32_t* palette = nullptr;  // Palette8: 256 entries 0x00RRGGBB

    static Surface contiguous(std::span<const uint8_t> memory, uint64_t offset, uint32_t pitch, Format format,
                              uint32_t width, uint32_t height);
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// A range of key values, both ends included. An RGB surface's key compares its raw pixel value; a
// YUV surface's compares Y << 16 | U << 8 | V of the pixel.
struct Key {
    uint32_t low = 0, high = 0;
    bool matches(uint32_t v) const { return v >= low && v <= high; }
};

// Colour controls as the models convert their registers: neutral values change nothing.
struct ColorControls {
    int brightness = 0;       // levels added to luma
    double contrast = 1.0;    // gain of luma about black (16)
    double saturation = 1.0;  // gain of chroma
    double hue = 0.0;         // rotation of chroma, degrees
    double gamma = 1.0;       // applied to each RGB channel after conversion
    bool color = true;        // false: luma only
};

struct Overlay {
    Surface source;
    Rect src;  // in the source surface
    Rect dst;  // on the screen; the source is scaled to it (nearest sample)
    std::optional<Key> dest_key;    // shown only where the primary's pixel matches
    std::optional<Key> source_key;  // transparent where its own pixel matches
    ColorControls controls;
    bool mirror_left_right = false, mirror_up_down = false;
    int field = -1;  // -1 every line; 0 or 1: only that field's lines, each shown twice (bob)
    // A model's own mix into what the overlay shows (a sub-picture engine): given the position in
    // `dst` and the fetched value, the value shown (before the colour conversion).
    std::function<uint32_t(int32_t x, int32_t y, uint32_t value)> mix;
};

// The hardware pointer: 32-bit ARGB (straight alpha) or the AND/XOR masks of a monochrome one
// (AND 1 XOR 0 transparent, AND 1 XOR 1 inverts the screen, AND 0: black or white by XOR).
struct Pointer {
    int32_t x = 0, y = 0;  // top-left on the screen
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;                  // width * height, or empty for a monochrome pointer
    std::vector<uint8_t> and_mask, xor_mask;     // rows of (width + 7) / 8 bytes, most significant bit first
};

struct Layers {
    Surface primary;
    ColorControls primary_controls;  // applied to the primary when a chip has them
    std::vector<Overlay> overlays;   // bottom to top
    std::optional<Pointer> pointer;
};

struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// One pixel of a surface: its raw value (RGB formats) or Y << 16 | U << 8 | V (YUV formats); 0 past
// the surface or its memory.
uint32_t fetch(const Surface& s, int32_t x, int32_t y);
// A fetched pixel as 0x00RRGGBB with the colour controls applied (BT.601 studio range for YUV).
uint32_t to_rgb(const Surface& s, uint32_t value, const ColorControls& controls);

Frame compose(const Layers& layers);
// The pointer over a frame already composed (as compose() puts it over its layers).
void draw_pointer(Frame& frame, const Pointer& pointer);
bool write_png(const std::filesystem::path& file, const Frame& frame);

}  // namespace sim::scanout
