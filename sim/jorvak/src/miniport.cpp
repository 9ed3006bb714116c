/*
 * Answers a display driver's video I/O control requests in place of a real miniport, drawing on a
 * MiniportConfig and a simulated Chip. Each request enters through request(), which may return a
 * planned failure; otherwise answer() either handles the code itself or passes it to a handler for
 * modes, mappings, shared views or shared addresses. Replies are built as 32-bit words at fixed
 * offsets in the caller's buffer, and the byte count is set only on success. Waits take another
 * path: the driver calls wait_routine through pointers that the first constructor leaves in the
 * adapter area, which a second Miniport can share.
 */
#include "sim/jorvak/miniport.h"

#include <cstring>

#include "gdi/services.h"
#include "video/ioctl.h"

namespace sim::jorvak {

namespace {
// Copies through memcpy because request buffers are plain bytes with no promised alignment; the
// word goes in host byte order. The caller must have checked that at + 4 fits.
void put(uint8_t* out, uint32_t at, uint32_t v) { std::memcpy(out + at, &v, 4); }
uint32_t word(const uint8_t* in, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, in + at, 4);
    return v;
}
// Replies carry addresses as 32-bit words, so only the low half of a 64-bit pointer survives. An
// address handed out this way is usable only if its region lies below 4 GB.
uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

Miniport::Miniport(Bus& bus, Chip& chip, MiniportConfig config)
    : bus_(bus), chip_(chip), config_(config), adapter_(std::make_shared<Adapter>()) {
    chip_.decoder().set_family(config.family_id);
    chip_.video_port().set_device(config.device_id);
    auto routine = &Miniport::wait_routine;
    // The routine and its context are stored as raw pointer bytes in the shared area. The context
    // is this object, so it must outlive any wait made through the area and must not be moved.
    std::memcpy(&adapter_->shared[shared::kWaitRoutine], &routine, sizeof routine);
    Miniport* self = this;
    std::memcpy(&adapter_->shared[shared::kWaitContext], &self, sizeof self);
}

// Joins the first object's adapter area and leaves the chip's ids and the wait pointers alone, so
// a wait started through the shared area still runs on the first object, with that object's
// configuration and wait log.
Miniport::Miniport(Miniport& first, MiniportConfig config)
    : bus_(first.bus_), chip_(first.chip_), config_(config), adapter_(first.adapter_) {}

uint32_t Miniport::request(uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out, uint32_t* cb_returned) {
    // Cleared before anything can fail, so a refused request reports zero bytes. The handlers
    // below write the count only once their reply is complete.
    if (cb_returned) *cb_returned = 0;
    // A failure supplied here returns before answer() runs, so the request leaves modes, mappings
    // and counters as they were.
    if (auto failure = faults_.next(code)) return *failure;
    return answer(code, static_cast<uint8_t*>(in), cb_in, static_cast<uint8_t*>(out), cb_out, cb_returned);
}

const std::vector<uint8_t>& Miniport::info_block() {
    // The block is rebuilt from the configuration on each call into the same member, so the
    // returned reference shows new contents after the next call.
    info_.assign(info::kSize, 0);
    const MiniportConfig& c = config_;
    uint32_t words[] = {c.device_id, c.family_id, c.video_memory, c.reserved_second, c.reserved_first, c.adapter_flags, 0, c.chip_class};
    for (uint32_t i = 0; i < 8; ++i) put(info_.data(), 4 * i, words[i]);
    // Both pipe records are first filled with differing non-zero-based patterns, and the known
    // fields are written over them afterwards; reversing the order would destroy those fields. The
    // pattern wraps at a byte: i = 40 gives 281, stored as 25.
    for (uint32_t i = 0; i < info::kPipeRecord; ++i) {
        info_[32 + i] = static_cast<uint8_t>(i * 7 + 1);
        info_[32 + info::kPipeRecord + i] = static_cast<uint8_t>(i * 11 + 2);
    }
    for (unsigned pipe = 0; pipe < 2; ++pipe) {
        uint8_t* record = info_.data() + 32 + pipe * info::kPipeRecord;
        record[0x01] = c.pipes[pipe].panning;
        put(record, 0x14, c.pipes[pipe].view_cx);
        put(record, 0x18, c.pipes[pipe].view_cy);
        put(record, 0x1C, 0);
        put(record, 0x20, 0);
        record[0x28] = pipe ? reg::kSelectIga2 : 0x40;
        // An output value that is not configured leaves the pattern in place. Byte 0 then reads 1
        // for the first pipe and 2 for the second, so both count as active unless the
        // configuration says otherwise.
        if (c.outputs[pipe].active) record[0x00] = *c.outputs[pipe].active;
        if (c.outputs[pipe].flags) put(record, 0x04, *c.outputs[pipe].flags);
        if (c.outputs[pipe].devices) put(record, 0x08, *c.outputs[pipe].devices);
    }
    put(info_.data(), 4256, c.second_view);
    info_[4260] = c.dual_view;
    return info_;
}

uint32_t Miniport::answer(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    switch (code) {
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
    case IOCTL_VIDEO_QUERY_AVAIL_MODES:
    case IOCTL_VIDEO_SET_CURRENT_MODE:
    case IOCTL_VIDEO_QUERY_CURRENT_MODE:
        return mode_request(code, in, cb_in, out, cb_out, ret);
    case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES:
    case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES:
    case IOCTL_VIDEO_MAP_VIDEO_MEMORY:
    case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY:
        return map_request(code, in, cb_in, out, cb_out, ret);
    case IOCTL_VIDEO_SHARE_VIDEO_MEMORY:
    case IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY:
        return share_request(code, in, cb_in, out, cb_out, ret);
    case IOCTL_VIDEO_RESET_DEVICE:
        ++resets_;
        // Querying the current mode fails again until a new one is set. Mappings, shared views and
        // the palette are left untouched.
        current_mode_ = -1;
        return kNoError;
    case 0x232018:
        if (!out || cb_out < info::kSize) return kInsufficientBuffer;
        std::memcpy(out, info_block().data(), info::kSize);
        if (ret) *ret = info::kSize;
        return kNoError;
    case 0x23201C: {  // a registry value: its name, wide, with the terminator
        // The name must be whole 16-bit units and, as checked below, end in a zero unit. That unit
        // is dropped before the lookup because the registry keys are compared without it. An
        // unknown name is refused before the output buffer is looked at.
        if (!in || cb_in < 2 || cb_in % 2) return kInvalidParameter;
        std::u16string name(cb_in / 2, u'\0');
        std::memcpy(name.data(), in, cb_in);
        if (name.back() != u'\0') return kInvalidParameter;
        name.pop_back();
        auto v = config_.registry.find(name);
        if (v == config_.registry.end()) return kInvalidParameter;
        if (!out || cb_out < 4) return kInsufficientBuffer;
        put(out, 0, v->second);
        if (ret) *ret = 4;
        return kNoError;
    }
    case 0x232068:
        if (!in || cb_in < 4) return kInvalidParameter;
        told_descriptor_ = word(in, 0);
        return kNoError;
    case 0x2325C8:
        return config_.second_view ? kNoError : kInvalidFunction;
    case 0x232008: {  // the streams block: 168 bytes in and out
        constexpr uint32_t kBlock = 168;
        if (!in || !out || cb_in < kBlock || cb_out < kBlock) return kInvalidParameter;
        uint32_t op = word(in, 0);
        // Logged only after both buffers have passed the size check, so a refused block leaves no
        // entry.
        streams_ops_.push_back(op);
        // Callers may pass one buffer for both directions, and memcpy must not be given
        // overlapping ranges. The reply is the input echoed back, with one word replaced when the
        // operation is 2.
        if (out != in) std::memcpy(out, in, kBlock);
        if (op == 2) put(out, 0x34, config_.overlay_min_stretch);
        if (ret) *ret = kBlock;
        return kNoError;
    }
    case 0x2325A4: case 0x2325A8: case 0x2325D0: case 0x2325D4:
        bandwidth_.push_back(code);
        return kNoError;
    case IOCTL_VIDEO_SET_COLOR_REGISTERS: {
        if (!in || cb_in < 8) return kInvalidParameter;
        // The header is two little-endian 16-bit values, the entry count and the first index,
        // followed by four bytes for each entry. For 16 entries from index 240, the sum is exactly
        // 256 and is accepted, and the input must hold at least 68 bytes.
        uint32_t n = in[0] | in[1] << 8, first = in[2] | in[3] << 8;
        if (n == 0 || first + n > 256 || cb_in < 4 + 4 * n) return kInvalidParameter;
        // The top byte of each entry is dropped; the other three are kept in the order they came.
        for (uint32_t i = 0; i < n; ++i) dac_[first + i] = word(in, 4 + 4 * i) & 0xFFFFFF;
        ++colour_loads_;
        return kNoError;
    }
    default:
        // Here kInvalidFunction means "not my code" and passes the request on to the next handler.
        // A handler that returns it for a code of its own would therefore let the later ones
        // answer.
        if (uint32_t r = utility_request(code, in, cb_in, out, cb_out, ret); r != kInvalidFunction) return r;
        if (uint32_t r = client_request(code, in, cb_in, out, cb_out, ret); r != kInvalidFunction) return r;
        return shared_request(code, out, cb_out, ret);
    }
}

uint32_t Miniport::mode_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    auto fill = [this](const Mode& m, VIDEO_MODE_INFORMATION& v) {
        // 15 / 8 would round down to one byte, so 15-bit modes are given two explicitly. A
        // 1024-pixel row at 15 bits then has a stride of 2048 bytes.
        uint32_t bytes = m.bpp == 15 ? 2 : m.bpp / 8;
        v = {};
        v.Length = sizeof v;
        v.ModeIndex = m.index;
        v.VisScreenWidth = m.width;
        v.VisScreenHeight = m.height;
        v.ScreenStride = m.width * bytes;
        v.NumberOfPlanes = 1;
        v.BitsPerPlane = m.bpp;
        v.Frequency = m.frequency;
        v.XMillimeter = 320;
        v.YMillimeter = 240;
        v.NumberRedBits = v.NumberGreenBits = v.NumberBlueBits = m.bpp == 8 ? 6 : 8;
        if (m.bpp == 16) { v.RedMask = 0xF800; v.GreenMask = 0x07E0; v.BlueMask = 0x001F; }
        if (m.bpp >= 24) { v.RedMask = 0xFF0000; v.GreenMask = 0xFF00; v.BlueMask = 0xFF; }
        v.AttributeFlags = m.attributes;
        v.VideoMemoryBitmapWidth = m.width;
        // Counts the whole rows that fit in the configured memory: 16 MB at a stride of 2048 gives
        // 8192. A mode needs a non-zero width and at least 8 bits a pixel, or this divides by
        // zero.
        v.VideoMemoryBitmapHeight = config_.video_memory / v.ScreenStride;
        v.DriverSpecificAttributeFlags = m.driver_flags;
    };
    const auto& modes = config_.modes;
    switch (code) {
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
        if (!out || cb_out < sizeof(VIDEO_NUM_MODES)) return kInsufficientBuffer;
        put(out, 0, static_cast<uint32_t>(modes.size()));
        put(out, 4, sizeof(VIDEO_MODE_INFORMATION));
        if (ret) *ret = sizeof(VIDEO_NUM_MODES);
        return kNoError;
    case IOCTL_VIDEO_QUERY_AVAIL_MODES: {
        uint32_t need = static_cast<uint32_t>(modes.size() * sizeof(VIDEO_MODE_INFORMATION));
        // The list is returned whole or not at all; a buffer too small for every mode gets
        // nothing.
        if (!out || cb_out < need) return kInsufficientBuffer;
        for (size_t i = 0; i < modes.size(); ++i) {
            VIDEO_MODE_INFORMATION v;
            fill(modes[i], v);
            std::memcpy(out + i * sizeof v, &v, sizeof v);
        }
        if (ret) *ret = need;
        return kNoError;
    }
    case IOCTL_VIDEO_SET_CURRENT_MODE:
        if (!in || cb_in < 4) return kInvalidParameter;
        for (size_t i = 0; i < modes.size(); ++i)
            if (modes[i].index == word(in, 0)) {
                // The request names a mode by its index field, but the position in the list is
                // what is stored, since the query below uses it as a subscript. If two modes share
                // an index the first wins, and an unknown index leaves the current mode unchanged.
                current_mode_ = static_cast<int>(i);
                // The second pipe runs a mode when its record says it is active.
                chip_.set_iga2_running(info_block()[32 + info::kPipeRecord] != 0);
                return kNoError;
            }
        return kInvalidParameter;
    default: {  // the current mode
        if (current_mode_ < 0) return kInvalidFunction;
        if (!out || cb_out < sizeof(VIDEO_MODE_INFORMATION)) return kInsufficientBuffer;
        VIDEO_MODE_INFORMATION v;
        fill(modes[current_mode_], v);
        std::memcpy(out, &v, sizeof v);
        if (ret) *ret = sizeof v;
        return kNoError;
    }
    }
}

// Frame-buffer windows: offsets inside video memory are its linear view; 0x2000000 + 16 MB x n is
// aperture window n, which shows memory from the second view's frame buffer for window 1 of two
// views and from the start otherwise.
uint32_t Miniport::map_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    switch (code) {
    case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES: {
        if (!out || cb_out < 2 * sizeof(VIDEO_PUBLIC_ACCESS_RANGES)) return kInsufficientBuffer;
        VIDEO_PUBLIC_ACCESS_RANGES r[2] = {{0, 0, chip_.registers().data()}, {0, 0, chip_.fifo_window().data()}};
        std::memcpy(out, r, sizeof r);
        ++ranges_out_;
        if (ret) *ret = sizeof r;
        return kNoError;
    }
    case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES:
        // A release must name the register window's address, the first one handed out, and is
        // accepted only while more queries than releases have been counted.
        if (!in || cb_in < 4 || word(in, 0) != address(chip_.registers().data()) || !ranges_out_) return kInvalidParameter;
        --ranges_out_;
        return kNoError;
    case IOCTL_VIDEO_MAP_VIDEO_MEMORY: {
        if (!in || cb_in < 16) return kInvalidParameter;
        uint32_t offset = word(in, 4), length = word(in, 8);
        uint32_t size = chip_.video_memory().size();
        uint32_t cpu = 0;
        if (offset >= kApertureBase && offset < kApertureBase + 3 * kApertureSize) {
            unsigned n = (offset - kApertureBase) / kApertureSize;
            uint32_t within = (offset - kApertureBase) % kApertureSize;
            // Comparing with the space left in the window avoids adding offset and length, which
            // could wrap. Offset 0x3001000 is window 1 at 0x1000 within it, so at most 0xFFF000
            // bytes can be mapped from there.
            if (!length || length > kApertureSize - within) return kInvalidParameter;
            uint8_t* view = chip_.aperture(n, n == 1 && config_.dual_view ? config_.video_memory : 0);
            if (!view) return kInvalidParameter;
            cpu = address(view + within);
        } else {
            // The offset is tested first so that size - offset cannot wrap below zero. An offset
            // equal to the size passes that test but is still refused, as no non-zero length fits.
            if (offset > size || length > size - offset || !length) return kInvalidParameter;
            cpu = address(chip_.video_memory().data() + offset);
        }
        if (!out || cb_out < 12) return kInsufficientBuffer;
        put(out, 0, 0);
        put(out, 4, length);
        put(out, 8, cpu);
        // Recorded only once the reply has been written, because unmapping accepts only addresses
        // found in this collection.
        mapped_.insert(cpu);
        if (ret) *ret = 12;
        return kNoError;
    }
    default:  // unmap
        if (!in || cb_in < 16 || !mapped_.erase(word(in, 12))) return kInvalidParameter;
        return kNoError;
    }
}

// A process's view of video memory (at its offset) or of an aperture window (at 0x2000000 + 16 MB x n);
// the simulation runs one address space, so the view is the memory itself.
uint32_t Miniport::share_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    // Both directions need the full 16 bytes: sharing reads the offset and length at 4 and 8,
    // while unsharing reads the address at 12.
    if (!in || cb_in < 16) return kInvalidParameter;
    if (code == IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY) {
        auto it = shared_views_.find(word(in, 12));
        if (it == shared_views_.end()) return kInvalidParameter;
        shared_views_.erase(it);
        return kNoError;
    }
    uint32_t offset = word(in, 4), length = word(in, 8), size = chip_.video_memory().size(), cpu = 0;
    // These are the gaps between the first aperture-sized stretch and the windows, and between the
    // last window and kApertureEnd. They must be picked out before the final branch, which would
    // treat such offsets as video memory.
    bool undecoded = (offset >= kApertureSize && offset < kApertureBase) ||
                     (offset >= kApertureBase + kApertures * kApertureSize && offset < kApertureEnd);
    if (undecoded) {
        uint32_t within = offset % kApertureSize;
        if (!length || length > kApertureSize - within) return kInvalidParameter;
        // One reservation, made on first use, backs every gap. Offsets a whole aperture size apart
        // therefore get the same address: 0x1800000 and 0x1000000 + 0x800000 both land 0x800000
        // into it.
        if (!undecoded_) undecoded_ = std::make_unique<Reservation>(kApertureSize);
        cpu = address(undecoded_->base() + within);
    } else if (offset >= kApertureBase && offset < kApertureBase + kApertures * kApertureSize) {
        uint32_t within = (offset - kApertureBase) % kApertureSize;
        if (!length || length > kApertureSize - within) return kInvalidParameter;
        // Unlike map_request, this passes no memory start, so sharing a window does not choose
        // what it shows. A window with no view is refused.
        uint8_t* view = chip_.aperture_view((offset - kApertureBase) / kApertureSize);
        if (!view) return kInvalidParameter;
        cpu = address(view + within);
    } else {
        if (offset > size || !length || length > size - offset) return kInvalidParameter;
        cpu = address(chip_.video_memory().data() + offset);
    }
    if (!out || cb_out < 12) return kInsufficientBuffer;
    put(out, 0, offset);
    put(out, 4, length);
    put(out, 8, cpu);
    shared_views_.insert(cpu);
    if (ret) *ret = 12;
    return kNoError;
}

uint32_t Miniport::shared_request(uint32_t code, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    uint32_t words[2] = {};
    uint32_t n = 1;
    switch (code) {
    case 0x23207C: words[0] = address(adapter_->shared.data()); break;
    case 0x232084: words[0] = address(adapter_->lock); break;
    // The address goes in the second word, so the reply is two words long with the first left at
    // zero.
    case 0x23206C: words[1] = address(mp_shared_); n = 2; break;
    case 0x232000:
        words[0] = address(chip_.shadow_window().data());
        words[1] = chip_.shadow_register_value();
        n = 2;
        break;
    default: return kInvalidFunction;
    }
    if (!out || cb_out < 4 * n) return kInsufficientBuffer;
    for (uint32_t i = 0; i < n; ++i) put(out, 4 * i, words[i]);
    if (ret) *ret = 4 * n;
    return kNoError;
}

// Mode 0: the watched bits equal the value's; mode 3: they fell to the value or below.
bool Miniport::condition(const void* watch, uint32_t value, uint32_t mask, uint32_t mode) {
    uint32_t offset = 0;
    RegisterWindow* w = bus_.window_of(watch, &offset);
    // The chip runs before the value is read, so that work it finishes now is seen by this test.
    chip_.run();
    uint32_t now = 0;
    std::memcpy(&now, watch, 4);
    // A watched address inside a register window is not judged by its raw bytes: the status
    // register is asked of the chip and other registers are peeked. Plain memory keeps the four
    // bytes copied above.
    if (w == &chip_.registers() && offset == reg::kStatus) now = chip_.status();
    else if (w) now = w->peek(offset);
    // Both sides are masked before comparing. In mode 3 with mask 0x1F and value 2, a reading of
    // 0x23 gives 3 and fails, while 0x22 gives 2 and holds. Any mode other than 3 tests equality.
    return mode == 3 ? (now & mask) <= (value & mask) : (now & mask) == (value & mask);
}

unsigned char Miniport::wait_routine(unsigned long* watch, unsigned long value, unsigned long mask, unsigned long mode,
                                     ::_ENG_EVENT* event, void* context) {
    auto* self = static_cast<Miniport*>(context);
    uint32_t v = static_cast<uint32_t>(value), m = static_cast<uint32_t>(mask), md = static_cast<uint32_t>(mode);
    bool held = self->condition(watch, v, m, md);
    // With no wait answer configured, the condition is tested once and logged, but the event is
    // not signalled even if it holds.
    if (self->config_.wait_answer) {
        Ticks until = clock().now() + self->config_.wait_limit;
        while (!held && clock().now() < until) {
            // Simulated time moves only in whole polling steps, so the last test may fall past the
            // limit: with a limit of 100 and steps of 30, it comes at 120 if nothing else moves
            // the clock.
            clock().advance(self->chip_.config().poll_ticks);
            held = self->condition(watch, v, m, md);
        }
        if (held) EngSetEvent(event);
    }
    self->waits_.push_back({watch, v, m, md, held});
    // The result reports whether waiting is configured, not whether the condition held. After a
    // time-out it is still 1 with the event unset; the log entry's last field records the outcome.
    return static_cast<uint8_t>(self->config_.wait_answer != 0);
}

}  // namespace sim::jorvak
