// What the stand-ins for outside video miniports share: the replies the video port returns, the
// check of a request's buffers against the bytes its answer reads and writes, the failures a test
// makes a request answer with, the log of the requests taken and the helpers of the answers.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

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

// One request as taken: its code, its input and the status it was answered with.
struct Call {
    uint32_t code;
    std::vector<uint8_t> in;
    uint32_t status;
};

// Takes a stand-in's requests: logs each one; a failure set for its code answers first, then the
// check of its buffers, then `answer(&returned)`, whose byte count goes back to the caller.
class Requests {
public:
    template <class Answer>
    uint32_t take(const Shapes& shapes, uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out,
                  uint32_t* cb_returned, Answer&& answer) {
        auto* pin = static_cast<uint8_t*>(in);
        if (cb_returned) *cb_returned = 0;
        Call call{code, {}, kNoError};
        if (pin) call.in.assign(pin, pin + cb_in);
        uint32_t status;
        if (auto f = faults_.next(code)) {
            status = *f;
        } else if ((status = check_request(shapes, code, in, cb_in, out, cb_out)) == kNoError) {
            uint32_t returned = 0;
            status = answer(&returned);
            if (cb_returned) *cb_returned = returned;
        }
        call.status = status;
        calls_.push_back(std::move(call));
        return status;
    }
    Faults& faults() { return faults_; }
    const std::vector<Call>& calls() const { return calls_; }
    unsigned count(uint32_t code) const {
        unsigned n = 0;
        for (const Call& c : calls_) n += c.code == code;
        return n;
    }
    void clear_calls() { calls_.clear(); }

private:
    Faults faults_;
    std::vector<Call> calls_;
};

// Words of a request's buffers and the 32-bit addresses the answers carry.
inline uint32_t word(const uint8_t* p, unsigned i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}
inline void put(uint8_t* p, unsigned i, uint32_t v) { std::memcpy(p + 4 * i, &v, 4); }
inline uint32_t addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline void* ptr(uint32_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }

struct Mode {
    uint32_t number, width, height, bpp, frequency;
};

// The first `n` modes as the mode list answers them, 20 bytes a mode.
inline void put_modes(const std::vector<Mode>& modes, uint32_t n, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) {
        const Mode& m = modes[i];
        uint32_t w[5] = {m.number, m.width, m.height, m.bpp, m.frequency};
        std::memcpy(out + 20 * i, w, 20);
    }
}
// Whether a mode check's block (a word, width, height, bits, frequency) names an offered mode.
inline bool offers(const std::vector<Mode>& modes, const uint8_t* in) {
    for (const Mode& m : modes)
        if (m.width == word(in, 1) && m.height == word(in, 2) && m.bpp == word(in, 3) && m.frequency == word(in, 4))
            return true;
    return false;
}
// Whether a mode set's block names an offered size and depth; a 15-bit mode is also set as 16.
inline bool settable(const std::vector<Mode>& modes, const uint8_t* in) {
    bool known = false;
    for (const Mode& m : modes)
        known |= m.width == word(in, 1) && m.height == word(in, 2) &&
                 (m.bpp == word(in, 3) || (m.bpp == 15 && word(in, 3) == 16));
    return known;
}
// Loads colour registers from (entry count, first entry), 16 bits each, then 4 bytes an entry.
inline uint32_t load_colors(std::array<uint32_t, 256>& palette, const uint8_t* in, uint32_t cb_in) {
    uint16_t head[2];
    std::memcpy(head, in, 4);
    if (head[0] == 0 || head[0] + uint32_t{head[1]} > 256 || cb_in < 4 + 4u * head[0]) return kInvalidParameter;
    std::memcpy(&palette[head[1]], in + 4, 4u * head[0]);
    return kNoError;
}

}  // namespace sim::miniport
