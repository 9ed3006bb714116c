// What the stand-ins for outside video miniports share: the replies the video port returns, the
// check of a request's buffers against the bytes its answer reads and writes, and the failures a
// test makes a request answer with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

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

// `code` fails with `status` after `skip` good calls, `times` times (0: always).
class Faults {
public:
    void fail(uint32_t code, uint32_t status, unsigned skip, unsigned times) {
        failures_[code] = Failure{status, skip + seen_[code], times};
    }
    void clear() { failures_.clear(); }
    // Counts a call of `code`; the status it fails with, if it fails.
    std::optional<uint32_t> next(uint32_t code) {
        unsigned nth = ++seen_[code];
        auto f = failures_.find(code);
        if (f == failures_.end() || nth <= f->second.skip || f->second.times == kUsedUp) return std::nullopt;
        if (f->second.times && --f->second.times == 0) f->second.times = kUsedUp;
        return f->second.status;
    }
    unsigned seen(uint32_t code) const {
        auto s = seen_.find(code);
        return s == seen_.end() ? 0 : s->second;
    }

private:
    static constexpr unsigned kUsedUp = ~0u;
    struct Failure {
        uint32_t status;
        unsigned skip, times;
    };
    std::map<uint32_t, Failure> failures_;
    std::map<uint32_t, unsigned> seen_;
};

}  // namespace sim::miniport
