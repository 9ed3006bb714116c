// What the stand-ins for outside video miniports share: the replies the video port returns and the
// check of a request's buffers against the bytes its answer reads and writes.
#pragma once

#include <cstdint>
#include <map>

namespace sim::miniport {

constexpr uint32_t kNoError = 0;
constexpr uint32_t kInvalidFunction = 1;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kInsufficientBuffer = 122;

// Bytes of input a request's answer reads and bytes of output it writes (0: none needed).
struct Shape {
    uint32_t in, out;
};
using Shapes = std::map<uint32_t, Shape>;

// An unknown code is not a function; input missing or short is a bad parameter; output missing or
// short is too small a buffer. kNoError when the answer may read and write what its shape says.
inline uint32_t check_request(const Shapes& shapes, uint32_t code, const void* in, uint32_t cb_in, const void* out,
                              uint32_t cb_out) {
    auto s = shapes.find(code);
    if (s == shapes.end()) return kInvalidFunction;
    if (s->second.in && (!in || cb_in < s->second.in)) return kInvalidParameter;
    if (s->second.out && (!out || cb_out < s->second.out)) return kInsufficientBuffer;
    return kNoError;
}

}  // namespace sim::miniport
