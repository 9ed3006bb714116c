// The miniport's utility requests behind the driver's escapes: TV parameters and position, gamma,
// the TV and panel settings and the display-utility functions. Each records its input; answers come from the configuration.
#include <algorithm>
#include <array>
#include <cstring>

#include "gdi/services.h"
#include "sim/jorvak/miniport.h"

namespace sim::jorvak {

namespace {
// Checks a request's code, keeps a copy of its input, then answers from state held in the
// miniport's configuration or from the request itself. Setters return at once, while requests with
// an answer build it in a local buffer that one shared tail copies out. Display switches change
// the same configured outputs that the display query reads, and gamma tables go on to the chip.
constexpr uint32_t kVideoParameters = 0x230020, kTvPositionSet = 0x23046C, kTvPositionGet = 0x230470;
constexpr uint32_t kGammaEnable = 0x232024, kGamma = 0x232060;
constexpr uint32_t kVideoParametersSize = 356, kTvPositionSize = 12;
// The display switches: set the outputs (answers 1 when they changed), switch by hot key, and the
// outputs as they are now.
constexpr uint32_t kSetDisplays = 0x230000 | 0x901 << 2, kHotKeySwitch = 0x230000 | 0x962 << 2,
                   kDisplayDevice = 0x230000 | 0x94B << 2;
// Gamma sub-function 4 loads one pipe's table: {4, 0, -1, 0, pipe 1 or 2, 256 x {blue, green, red, 0}}.
constexpr uint32_t kGammaLoad = 4, kGammaLoadSize = 1044, kGammaPipe = 16, kGammaTable = 20;

// Copies the bytes because the input buffer need not be aligned for a 32-bit load; callers check
// first that four bytes are there.
uint32_t dword_at(const uint8_t* in, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, in + at, 4);
    return v;
}

bool utility_code(uint32_t code) {
    switch (code) {
    case kVideoParameters: case kTvPositionSet: case kTvPositionGet: case kGammaEnable: case kGamma:
    case 0x232520: case 0x232524: case 0x232530: case 0x23257C: case 0x232594: case 0x232598: case 0x2325A0:
    case 0x2325CC:  // the panel word the decoder checks
        return true;
    default:  // the display-utility functions 0x900 to 0x96F: TV, panel and display settings
        // The range ends at 0x2325BC, so 0x2325CC needs its own case above. A code with either of
        // its low two bits set is refused.
        return code >= (0x230000 | 0x900 << 2) && code <= (0x230000 | 0x96F << 2) && code % 4 == 0;
    }
}
}  // namespace

uint32_t Miniport::utility_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out,
                                   uint32_t* ret) {
    if (!utility_code(code)) return kInvalidFunction;
    // Recorded before any size check, so a request refused below still leaves its input here; a
    // later request with the same code replaces it.
    requests_[code].assign(in, in + (in ? cb_in : 0));
    // Starts as zeros and reaches the caller only at the end, so a refused request leaves the
    // output buffer untouched.
    std::vector<uint8_t> answer(out ? cb_out : 0);
    switch (code) {
    case kVideoParameters:
        if (!in || !out || cb_in < kVideoParametersSize || cb_out < kVideoParametersSize) return kInvalidParameter;
        std::memcpy(answer.data(), in, kVideoParametersSize);
        break;
    case kTvPositionSet:
        if (!in || cb_in < kTvPositionSize) return kInvalidParameter;
        tv_position_.assign(in, in + kTvPositionSize);
        return kNoError;
    case kTvPositionGet:
        if (!out || cb_out < kTvPositionSize) return kInsufficientBuffer;
        std::copy(tv_position_.begin(), tv_position_.end(), answer.begin());
        break;
    case kGammaEnable:
        if (!config_.gamma) return kInvalidFunction;
        chip_.set_gamma_on(true);
        return kNoError;
    case kGamma:
        if (!in || cb_in < 4) return kInvalidParameter;
        if (dword_at(in, 0) == kGammaLoad) return gamma_load(in, cb_in);
        std::memcpy(answer.data(), in, std::min(cb_in, cb_out));
        break;
    case kSetDisplays: {
        if (!in || cb_in < 4) return kInvalidParameter;
        uint32_t devices = dword_at(in, 0) & 0x7;
        uint32_t now = config_.outputs[0].devices.value_or(0);
        config_.outputs[0].devices = devices;
        // Outputs never set count as 0. With 1 set, an input of 0xB is masked to 3 and answers 1;
        // sending it again answers 0.
        uint32_t changed = devices != now;
        std::memcpy(answer.data(), &changed, std::min<size_t>(4, answer.size()));
        break;
    }
    case kHotKeySwitch:
        for (unsigned pipe = 0; pipe < 2; ++pipe) {
            const PipeOutputs& to = config_.switched[pipe];
            // Only fields the switched configuration holds are taken over; the others keep the
            // pipe's present value.
            if (to.active) config_.outputs[pipe].active = to.active;
            if (to.devices) config_.outputs[pipe].devices = to.devices;
        }
        return kNoError;
    case kDisplayDevice: {
        uint32_t devices = config_.outputs[0].devices.value_or(0);
        std::memcpy(answer.data(), &devices, std::min<size_t>(4, answer.size()));
        break;
    }
    default:
        // A configured answer is cut to the caller's buffer; a code without one still succeeds,
        // with zeros.
        if (auto a = config_.answers.find(code); a != config_.answers.end())
            answer.assign(a->second.begin(), a->second.begin() + std::min<size_t>(a->second.size(), answer.size()));
        break;
    }
    if (!answer.empty()) std::memcpy(out, answer.data(), answer.size());
    // Counts the whole output buffer, including zeros after a shorter answer. Requests that return
    // earlier leave the count unwritten.
    if (ret) *ret = static_cast<uint32_t>(answer.size());
    return kNoError;
}

uint32_t Miniport::gamma_load(const uint8_t* in, uint32_t cb_in) {
    if (cb_in < kGammaLoadSize || !config_.gamma) return kInvalidParameter;
    uint32_t pipe = dword_at(in, kGammaPipe);
    // The block numbers pipes from 1, the chip from 0. Every check precedes the load, so a refused
    // block changes neither the table nor the count.
    if (pipe != 1 && pipe != 2) return kInvalidParameter;
    std::array<uint32_t, 256> table;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* e = in + kGammaTable + 4 * i;
        // Blue comes first in memory but lands in bits 16 to 23: bytes {250, 0, 0, 0} become
        // 0xFA0000.
        table[i] = e[2] | e[1] << 8 | e[0] << 16;
    }
    chip_.load_gamma(pipe - 1, table);
    ++gamma_loads_;
    return kNoError;
}

}  // namespace sim::jorvak
