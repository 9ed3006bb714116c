// What the miniport stand-ins of the cordix/gastrel family answer to the requests their drivers' private
// escapes send: queue-server capabilities, power state, chipset ids, registry values, rotation and
// mouse orientation, events, workstation data, the notification request, the control-configuration
// requests and the raw blocks. Each request names only driver memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/miniport_request.h"
#include "sim/scanout.h"

namespace sim::miniport {

struct EscapeConfig {
    // Declared so the models' configurations are not aggregates: g++ -O3 then sees the registry's map
    // constructed before a defaulted configuration argument destroys it.
    EscapeConfig() {}
    uint32_t qs_caps = 0;  // queue-server capabilities (a set bit takes something away)
    // Registry values the miniport reads and writes for the driver (0x232180, 0x2321A0), by wide name.
    std::map<std::u16string, std::vector<uint8_t>> registry;
    std::array<uint16_t, 8> chipset_id{0x7E51, 0x0C11, 0, 0, 0x0003, 0, 0, 0};  // 0x232164: ids, then byte 8 flags
    bool video_port_hardware = false;  // the answer of the notification request's presence query
    std::array<uint32_t, 24> display_timing{96, 1343, 0, 1055, 805, 65000};  // control-config 0x12000A
    // Colour adjustments of control-config 0x12000D (range), 0x12000E (read) and 0x12000F (write), by
    // identifier: 1 brightness, 2 gamma, 3 contrast, 4 saturation, 5 hue.
    struct Adjustment {
        int32_t min = 0, max = 0, value = 0;
    };
    std::map<uint32_t, Adjustment> adjustments{
        {1, {-64, 63, 0}}, {2, {100, 250, 100}}, {3, {0, 255, 128}}, {4, {0, 255, 128}}, {5, {-90, 90, 0}}};
};

// The overlay's colour conversion as the adjustments set it: brightness in levels, contrast and
// saturation with 128 as unity, hue in degrees, gamma in hundredths.
inline scanout::ColorControls overlay_controls(const EscapeConfig& k) {
    auto value = [&k](uint32_t id) { return k.adjustments.at(id).value; };
    scanout::ColorControls c;
    c.brightness = value(1);
    c.gamma = value(2) / 100.0;
    c.contrast = value(3) / 128.0;
    c.saturation = value(4) / 128.0;
    c.hue = value(5);
    return c;
}
// Whether a served request wrote an adjustment (the overlay's conversion then follows it).
inline bool writes_adjustment(uint32_t code, const uint8_t* in, uint32_t status) {
    return code == 0x2320DC && status == kNoError && word(in, 1) == 0x12000F;
}

class EscapeServices {
public:
    // The sizes of the requests served here, added to a model's table.
    static void add_shapes(Shapes& s) {
        const std::pair<uint32_t, Shape> rows[] = {
            {0x232118, {0, 4}},   {0x23046C, {4, 0}},   {0x232164, {0, 16}},  {0x232180, {12, 12}}, {0x2321A0, {12, 12}},
            {0x232188, {4, 0}},   {0x23218C, {4, 0}},   {0x2321A8, {4, 0}},   {0x2321A4, {4, 0}},   {0x2321B4, {16, 256}},
            {0x23212C, {20, 20}}, {0x2320DC, {16, 0}},  {0x232154, {16, 0}},  {0x232158, {16, 0}},
            {0x232174, {12, 4}},  {0x232178, {0, 0}},   {0x232190, {0, 4}}};
        for (const auto& r : rows) s.insert(r);
    }

    // The answer to a request served here, or nothing for another code.
    std::optional<uint32_t> answer(EscapeConfig& k, uint32_t controllers_shown, uint32_t code, uint8_t* in, uint32_t cb_in,
                                   uint8_t* out, uint32_t cb_out, uint32_t* ret) {
        auto reply = [&](uint32_t bytes) {
            *ret = bytes;
            return kNoError;
        };
        switch (code) {
        case 0x232118: put(out, 0, k.qs_caps); return reply(4);
        case 0x23046C:
            if (word(in, 0) < 1 || word(in, 0) > 4) return kInvalidParameter;
            power_state_ = word(in, 0);
            return kNoError;
        case 0x232164: std::memcpy(out, k.chipset_id.data(), 16); return reply(16);
        case 0x232174:  // a flip at a field: taken
            std::memcpy(scheduled_flip_.data(), in, 12);
            put(out, 0, 1);
            return reply(4);
        case 0x232178: scheduled_flip_ = {}; return kNoError;
        case 0x232190: put(out, 0, static_cast<uint32_t>(sim::clock().now() / (kTicksPerSecond / 60)) & 1); return reply(4);
        case 0x232180: return registry(k, false, in, out, ret);
        case 0x2321A0: return registry(k, true, in, out, ret);
        case 0x232188: return word(in, 0) <= 3 ? kNoError : kInvalidParameter;
        case 0x23218C:
            if (word(in, 0) > 3) return kInvalidParameter;
            rotation_set_ = word(in, 0);
            return kNoError;
        case 0x2321A8: mouse_orientation_ = word(in, 0); return kNoError;
        case 0x2321A4:
            if (!word(in, 0)) return kInvalidParameter;
            event_ = word(in, 0);
            return kNoError;
        case 0x2321B4: {  // the driver may hand one buffer for both: keep the input before clearing
            uint8_t asked[16];
            std::memcpy(asked, in, sizeof asked);
            std::memset(out, 0, 256);
            put(out, 0, 256);
            std::memcpy(out + 4, asked, sizeof asked);
            return reply(256);
        }
        case 0x23212C: {  // {function, data size, data, result size, result}: driver memory only
            uint32_t function = word(in, 0), result = word(in, 4);
            if (function == 0x4B454CF2 && word(in, 3) == 4 && result) {
                uint32_t present = k.video_port_hardware ? 1 : 0;
                std::memcpy(ptr(result), &present, 4);
            } else if (function != 0x4B454CF0 || word(in, 1) != 32 || !word(in, 2)) {
                return kInvalidParameter;
            } else {
                std::memcpy(port_state_.data(), ptr(word(in, 2)), 32);
                ++port_reports_;
            }
            if (out != in) std::memcpy(out, in, 20);
            return reply(20);
        }
        case 0x2320DC: return control_config(k, controllers_shown, in, cb_in, out, cb_out, ret);
        case 0x232154:
        case 0x232158:
            raw_.assign(in, in + cb_in);
            if (code == 0x232154 && out) {
                // A read answers the block's payload back, as raw data.
                uint32_t n = std::min(cb_out, cb_in - 16);
                if (out != in) std::memmove(out, in + 16, n);
                else std::memmove(out, out + 16, n);
                return reply(n);
            }
            return kNoError;
        default: return std::nullopt;
        }
    }

    uint32_t power_state() const { return power_state_; }
    uint32_t rotation_set() const { return rotation_set_; }
    uint32_t mouse_orientation() const { return mouse_orientation_; }
    uint32_t event() const { return event_; }
    // The three words of the field flip last scheduled by 0x232174 (cleared by the cancel 0x232178);
    // 0x232190 answers the field the display shows, 0 or 1 by frame of the virtual clock.
    const std::array<uint32_t, 3>& scheduled_flip() const { return scheduled_flip_; }
    const std::vector<uint8_t>& raw_block() const { return raw_; }
    // The last video-port state the driver reported (function 0x4B454CF0) and how many it reported.
    const std::array<uint32_t, 8>& port_state() const { return port_state_; }
    unsigned port_reports() const { return port_reports_; }

private:
    uint32_t control_config(EscapeConfig& k, uint32_t controllers_shown, uint8_t* in, uint32_t cb_in, uint8_t* out,
                            uint32_t cb_out, uint32_t* ret) {
        const uint32_t sub = word(in, 1);
        if (sub >= 0x12000D && sub <= 0x12000F) {
            // The adjustment payload {16, identifier, value, 0} follows the 16-byte header.
            if (cb_in < 32 || word(in, 0) < 32 || word(in, 4) != 16) return kInvalidParameter;
            auto a = k.adjustments.find(word(in, 5));
            if (a == k.adjustments.end()) return kInvalidParameter;
            if (sub == 0x12000F) {
                const int32_t v = int32_t(word(in, 6));
                if (v < a->second.min || v > a->second.max) return kInvalidParameter;
                a->second.value = v;
                *ret = 0;
                return kNoError;
            }
            const uint32_t bytes = sub == 0x12000D ? 32 : 8;
            if (!out || cb_out < bytes) return kInsufficientBuffer;
            std::memset(out, 0, bytes);
            if (sub == 0x12000D) {
                put(out, 0, 32);
                put(out, 1, word(in, 5));
                put(out, 2, uint32_t(a->second.min));
                put(out, 3, uint32_t(a->second.max));
            } else {
                put(out, 0, 8);
                put(out, 1, uint32_t(a->second.value));
            }
            *ret = bytes;
            return kNoError;
        }
        switch (sub) {
        case 0x120003:  // the controllers shown: {8, mask}
            if (!out || cb_out < 8) return kInsufficientBuffer;
            put(out, 0, 8);
            put(out, 1, controllers_shown);
            *ret = 8;
            return kNoError;
        case 0x12000A: {
            uint32_t n = std::min<uint32_t>(cb_out, 96);
            if (!out || n < 24) return kInsufficientBuffer;
            std::memcpy(out, k.display_timing.data(), n);
            *ret = n;
            return kNoError;
        }
        default: return kInvalidFunction;
        }
    }

    uint32_t registry(EscapeConfig& k, bool set, uint8_t* in, uint8_t* out, uint32_t* ret) {
        // The block names driver memory: the value's wide name and a data buffer of the given length.
        auto* name = static_cast<const char16_t*>(ptr(word(in, 0)));
        auto* data = static_cast<uint8_t*>(ptr(word(in, 1)));
        uint32_t length = word(in, 2);
        if (!name || !data || length == 0) return kInvalidParameter;
        std::u16string key(name);
        if (set) {
            k.registry[key].assign(data, data + length);
        } else {
            auto v = k.registry.find(key);
            if (v == k.registry.end()) return kInvalidParameter;
            if (v->second.size() > length) return kInsufficientBuffer;
            std::memcpy(data, v->second.data(), v->second.size());
        }
        if (out != in) std::memcpy(out, in, 12);
        *ret = 12;
        return kNoError;
    }

    uint32_t power_state_ = 1, rotation_set_ = 0, mouse_orientation_ = 0, event_ = 0;
    std::vector<uint8_t> raw_;
    std::array<uint32_t, 3> scheduled_flip_{};
    std::array<uint32_t, 8> port_state_{};
    unsigned port_reports_ = 0;
};

}  // namespace sim::miniport
