// The scan-out over whatever a chip's registers may describe: formats, sizes, offsets and pitches
// past the memory, rectangles of any sign, keys, fields, mirrors, colour controls and pointers.
#include <algorithm>
#include <cstring>

#include "input.h"
#include "sim/scanout.h"

using namespace sim::scanout;

namespace {

// Surface offsets are drawn from twice this range, so about half of them start past the end of the
// memory.
constexpr uint32_t kMemory = 16 * 1024;

Surface surface(fuzz::Input& in, const std::vector<uint8_t>& memory, const uint32_t* palette) {
    const auto format = Format(in.u8() % (unsigned(Format::IF09) + 1));
    const uint32_t w = in.u8() % 64 + 1, h = in.u8() % 64 + 1;
    const uint32_t offset = in.u32() % (2 * kMemory), pitch = in.u16();  // read in turn
    Surface s = Surface::contiguous(memory, offset, pitch, format, w, h);
    // Replaces the computed layout with unreduced values: an offset may be any 32-bit number, and
    // planes may overlap or lie far outside the memory.
    if (in.u8() & 1) {  // planes placed by the model itself
        for (int i = 0; i < 3; ++i) {
            s.offset[i] = in.u32();
            s.pitch[i] = in.u16();
        }
    }
    // The array is still unfilled here; only its address is kept until the main function fills it.
    s.palette = in.u8() & 1 ? palette : nullptr;
    return s;
}

// The casts make 0xFFFF into -1, and no edge is sorted, so right may lie left of left.
Rect rect(fuzz::Input& in) {
    Rect r;
    r.left = int16_t(in.u16());
    r.top = int16_t(in.u16());
    r.right = int16_t(in.u16());
    r.bottom = int16_t(in.u16());
    return r;
}

ColorControls controls(fuzz::Input& in) {
    ColorControls c;
    c.brightness = int8_t(in.u8());
    c.contrast = in.u8() / 64.0;
    c.saturation = in.u8() / 64.0;
    c.hue = int8_t(in.u8()) * 1.5;
    // The added 0.1 keeps gamma above zero: a byte of 0 gives 0.1, 255 about 8.07.
    c.gamma = in.u8() / 32.0 + 0.1;
    c.color = in.u8() & 1;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::vector<uint8_t> memory(kMemory);
    uint32_t palette[256];
    Layers l;
    l.primary = surface(in, memory, palette);
    l.primary_controls = controls(in);
    for (unsigned n = in.u8() % 3; n; --n) {
        Overlay o;
        o.source = surface(in, memory, palette);
        o.src = rect(in);
        o.dst = rect(in);
        const uint8_t flags = in.u8();
        // Braces fix the order of the two reads, left to right.
        if (flags & 1) o.dest_key = Key{in.u32(), in.u32()};
        if (flags & 2) o.source_key = Key{in.u32(), in.u32()};
        o.mirror_left_right = flags & 4;
        o.mirror_up_down = flags & 8;
        // Flags 0x10 give field 0, 0x30 give 1; without bit 4 it is -1.
        o.field = flags & 16 ? (flags >> 5 & 1) : -1;
        o.controls = controls(in);
        l.overlays.push_back(o);
    }
    if (in.u8() & 1) {
        Pointer p;
        p.x = int16_t(in.u16());
        p.y = int16_t(in.u16());
        p.width = in.u8() % 64;
        p.height = in.u8() % 64;
        // Drawn apart from width and height, so the pointer's data may be too short for its size.
        const size_t n = in.u8();
        if (in.u8() & 1) {
            for (size_t i = 0; i < n; ++i) p.argb.push_back(in.u32());
        } else {
            p.and_mask = in.bytes(n);
            p.xor_mask = in.bytes(n);
        }
        l.pointer = p;
    }
    const std::vector<uint8_t> rest = in.rest();
    std::copy(rest.begin(), rest.begin() + std::min<size_t>(rest.size(), kMemory), memory.begin());
    // The palette repeats the memory's first 1024 bytes and must be filled before compose.
    std::memcpy(palette, memory.data(), sizeof palette);
    compose(l);
    return 0;
}
