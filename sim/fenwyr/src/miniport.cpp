/*
 * Answers a display driver's device requests in place of a kernel miniport and composes the
 * picture the monitor would show. request() records each call, lets an injected fault pre-empt it,
 * and otherwise passes it to answer(), which tries canned replies, checks buffer sizes and then
 * handles the code. Setting a mode, sharing memory and allocating non-local blocks leave state
 * behind that later requests consult. frame() reads the current mode and the chip's layers, and
 * stretches or centres the result when a larger panel is attached.
 */
#include "sim/fenwyr/miniport.h"

#include <algorithm>
#include <cstring>

#include "sim/miniport_request.h"
#include "video/ioctl.h"

namespace sim::fenwyr {

namespace {
// Private requests: device type 0x23, buffered.
constexpr uint32_t kSharedBlock = 0x23207C, kConfig = 0x232018, kColorDefaults = 0x2327EC;
constexpr uint32_t kMiniportWords = 0x23206C, kInfo = 0x232000, kBeforeFullScreen = 0x232088;
constexpr uint32_t kRegistryRead = 0x23201C, kRegistryWrite = 0x232020, kGammaEnable = 0x232024;
constexpr uint32_t kMaxViews = 16;
constexpr uint32_t kNonLocalAlloc = 0x2325C0, kNonLocalFree = 0x2325C4, kPage = 4096;
// Serves two purposes: the byte limit when a registry name is scanned, which allows 127 characters
// and the terminator, and the fixed length of the kExecutable reply.
constexpr uint32_t kMaxName = 256;
constexpr uint32_t kExecutable = 0x232078;  // bytes of a registry value name

// The wide name at `p` with its terminating zero within `cb` bytes, or nothing.
bool wide_name(const uint8_t* p, uint32_t cb, std::u16string* name) {
    name->clear();
    // Steps by two bytes and needs both of them inside `cb`, so an odd last byte is ignored.
    // Running out before a zero is a failure, though `name` then holds what was read.
    for (uint32_t i = 0; i + 1 < cb && i < kMaxName; i += 2) {
        char16_t c = static_cast<char16_t>(p[i] | p[i + 1] << 8);
        if (c == 0) return true;
        name->push_back(c);
    }
    return false;
}

// Requests carry addresses as 32-bit words, so the round trip through kRegistryWrite and the
// mapping replies needs host pointers that fit in 32 bits.
uint32_t addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
// `i` counts 32-bit words, not bytes. Copying with memcpy lets request buffers have any alignment.
void put(uint8_t* p, unsigned i, uint32_t v) { std::memcpy(p + 4 * i, &v, 4); }
uint32_t word(const uint8_t* p, unsigned i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// Input and output bytes each request needs.
const miniport::Shapes& shapes() {
    static const miniport::Shapes s = {
        {kSharedBlock, {0, 4}},
        {kConfig, {0, kConfigBytes}},
        {kColorDefaults, {0, 16}},
        {kMiniportWords, {0, 8}},
        {kInfo, {0, 12}},
        {kBeforeFullScreen, {0, 0}},
        {kRegistryRead, {2, 4}},
        {kRegistryWrite, {5, 0}},
        {kGammaEnable, {0, 0}},
        {kExecutable, {0, kMaxName}},
        {kNonLocalAlloc, {32, 32}},
        {kNonLocalFree, {32, 0}},
        {IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {0, 8}},
        {IOCTL_VIDEO_QUERY_AVAIL_MODES, {0, 0}},
        {IOCTL_VIDEO_QUERY_CURRENT_MODE, {0, 80}},
        {IOCTL_VIDEO_SET_CURRENT_MODE, {4, 0}},
        {IOCTL_VIDEO_RESET_DEVICE, {0, 0}},
        {IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, {0, 24}},
        {IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, {4, 0}},
        {IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {16, 12}},
        {IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, {16, 0}},
        {IOCTL_VIDEO_SET_COLOR_REGISTERS, {4, 0}},
    };
    return s;
}
}  // namespace

Miniport::Miniport(Chip& chip, MiniportConfig config) : chip_(chip), config_(std::move(config)) {
    // The engine reads the blocks of the non-local heap through their device addresses.
    chip_.set_nonlocal_reader([this](uint32_t device, uint32_t bytes) -> const uint8_t* {
        // Finds the block that holds the whole range. The last test subtracts instead of adding so
        // that it cannot wrap: 4 bytes at offset 8190 of an 8192-byte block fail because 8190 >
        // 8188. A range that no single block covers yields null.
        for (const auto& [cpu, block] : nonlocal_)
            if (device >= block.device && bytes <= block.memory.size() && device - block.device <= block.memory.size() - bytes)
                return block.memory.data() + (device - block.device);
        return nullptr;
    });
}

// The reader captured `this`, and the chip is only referenced here and may live longer, so the
// callback has to be taken back.
Miniport::~Miniport() { chip_.set_nonlocal_reader({}); }

// Counts every arrival, including calls that an injected fault or a size check refused, since
// request() logs before it answers.
unsigned Miniport::count(uint32_t code) const {
    unsigned n = 0;
    for (uint32_t c : calls_) n += c == code;
    return n;
}

// Points into config_.modes, so it holds only as long as that list is not changed. Null means that
// no mode was set since the start or the last reset.
const Mode* Miniport::current_mode() const { return current_ < 0 ? nullptr : &config_.modes[current_]; }

// Lays the configuration out at fixed offsets. put() takes word indexes, hence the byte offsets
// divided by 4, while the memcpy calls use bytes. Whatever is not written here stays zero from the
// vector's construction.
std::vector<uint8_t> Miniport::config_block() const {
    std::vector<uint8_t> b(kConfigBytes);
    const MiniportConfig& k = config_;
    put(b.data(), 0, k.device_id);
    put(b.data(), 1, k.family_id);
    put(b.data(), 2, chip_.video_memory().size());
    put(b.data(), 3, k.config_flags);
    put(b.data(), 5, k.outputs);
    put(b.data(), 7, k.tv_standard);
    put(b.data(), 8, k.tv_width);
    std::memcpy(b.data() + 0x24, k.tv_size, 4);
    std::memcpy(b.data() + 0x2C, k.panel_size, 4);
    std::memcpy(b.data() + 0x30, k.display_devices.data(), 16);
    put(b.data(), 0x40 / 4, k.encoder);
    put(b.data(), 0x44 / 4, k.output_caps);
    put(b.data(), 0x48 / 4, k.output_caps_next);
    // Two flag bytes followed by four 16-bit values, built in a local array; the last two of its
    // twelve bytes stay zero.
    uint8_t panning[12] = {k.panning.enabled, k.panning.active};
    std::memcpy(panning + 2, &k.panning.width, 2);
    std::memcpy(panning + 4, &k.panning.height, 2);
    std::memcpy(panning + 6, &k.panning.x, 2);
    std::memcpy(panning + 8, &k.panning.y, 2);
    std::memcpy(b.data() + 0x50, panning, sizeof panning);
    put(b.data(), 0x60 / 4, uint32_t(k.subsystem_id) << 16 | k.subsystem_vendor);
    put(b.data(), 0x64 / 4, k.panel_mode);
    put(b.data(), 0x68 / 4, k.expansion_h);
    put(b.data(), 0x6C / 4, k.expansion_v);
    put(b.data(), 0x70 / 4, k.memory_clock);
    std::memcpy(b.data() + 0x400, k.gamma16.data(), 1024);
    std::memcpy(b.data() + 0x800, k.gamma32.data(), 1024);
    put(b.data(), 0xC60 / 4, k.reserve_a);
    put(b.data(), 0xC64 / 4, k.reserve_b);
    put(b.data(), 0xC68 / 4, k.revision);
    put(b.data(), 0xCC8 / 4, k.platform);
    put(b.data(), 0xCD0 / 4, k.platform_flag);
    return b;
}

// Clearing *ret first means that failures, and successes without output, report 0 bytes. The call
// and a copy of its input are stored before any fault is applied, so a test can inspect refused
// requests too.
uint32_t Miniport::request(uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out, uint32_t* ret) {
    if (ret) *ret = 0;
    calls_.push_back(code);
    // Keeps only the latest input for each code. A null or larger than 64 KB input leaves the
    // previous copy in place.
    if (in && cb_in <= 0x10000) inputs_[code].assign(static_cast<uint8_t*>(in), static_cast<uint8_t*>(in) + cb_in);
    if (auto failure = faults_.next(code)) return *failure;
    uint32_t status = answer(code, static_cast<uint8_t*>(in), cb_in, static_cast<uint8_t*>(out), cb_out, ret);
    // A one-shot override of the reported byte count: the output and the status stay as answer()
    // left them. It is used up only by a call that passes `ret`.
    auto s = short_.find(code);
    if (s != short_.end() && ret) {
        *ret = s->second;
        short_.erase(s);
    }
    return status;
}

// Rounds the depth up to whole bytes: 15 bpp counts as 2, so a 640-pixel line takes 1280 bytes.
uint32_t Miniport::stride_of(const Mode& m) const { return m.width * ((m.bpp + 7) / 8); }

void Miniport::mode_info(const Mode& m, uint8_t* out) const {
    VIDEO_MODE_INFORMATION v{};
    v.Length = sizeof v;
    v.ModeIndex = m.index;
    v.VisScreenWidth = m.width;
    v.VisScreenHeight = m.height;
    v.ScreenStride = stride_of(m);
    v.NumberOfPlanes = m.planes;
    v.BitsPerPlane = m.bpp;
    v.Frequency = m.frequency;
    v.XMillimeter = 320;
    v.YMillimeter = 240;
    v.NumberRedBits = v.NumberGreenBits = v.NumberBlueBits = m.dac_bits;
    // Masks are set for 16, 24 and 32 bpp; at other depths they stay zero from the initialisation.
    if (m.bpp == 16) v.RedMask = 0xF800, v.GreenMask = 0x07E0, v.BlueMask = 0x001F;
    if (m.bpp == 32 || m.bpp == 24) v.RedMask = 0xFF0000, v.GreenMask = 0xFF00, v.BlueMask = 0xFF;
    v.AttributeFlags = m.attributes;
    v.VideoMemoryBitmapWidth = m.width;
    // As many lines as fit in all of video memory: 4 MB at a stride of 2048 gives 2048. A zero
    // stride is replaced by 1 to avoid dividing by zero.
    v.VideoMemoryBitmapHeight = chip_.video_memory().size() / (stride_of(m) ? stride_of(m) : 1);
    // Once gamma is switched on every mode carries it.
    v.DriverSpecificAttributeFlags = m.driver_flags | (gamma_enabled_ ? 0x400u : 0u);
    std::memcpy(out, &v, sizeof v);
}

uint32_t Miniport::answer(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    auto served = served_.find(code);
    // A canned reply takes precedence over the built-in handling and skips the size table. It is
    // cut to the caller's buffer and still reports success.
    if (served != served_.end()) {
        if (cb_out && !out) return kInvalidParameter;
        uint32_t n = std::min<uint32_t>(cb_out, static_cast<uint32_t>(served->second.size()));
        if (n) std::memcpy(out, served->second.data(), n);
        if (ret) *ret = n;
        return kNoError;
    }
    // From here the handlers can rely on the minimum sizes listed in shapes(). Requests whose real
    // size depends on their content, such as the mode list and the colour registers, check the
    // rest themselves.
    if (uint32_t bad = miniport::check_request(shapes(), code, in, cb_in, out, cb_out)) return bad;
    auto reply = [&](uint32_t bytes) {
        if (ret) *ret = bytes;
        return kNoError;
    };
    const MiniportConfig& k = config_;
    switch (code) {
    case kSharedBlock: put(out, 0, addr(shared_.data())); return reply(4);
    case kConfig: {
        std::vector<uint8_t> b = config_block();
        std::memcpy(out, b.data(), b.size());
        return reply(kConfigBytes);
    }
    case kColorDefaults: std::memcpy(out, k.color_defaults.data(), 16); return reply(16);
    case kMiniportWords: put(out, 0, 0), put(out, 1, addr(words_)); return reply(8);
    case kInfo: std::memcpy(out, k.info, 12); return reply(12);
    case kBeforeFullScreen: return kNoError;
    case kGammaEnable: gamma_enabled_ = true; return kNoError;
    case kExecutable: {
        // One byte is held back and the buffer cleared first, so even a name cut to 255 bytes ends
        // in a zero.
        const size_t n = std::min<size_t>(k.executable.size(), kMaxName - 1);
        std::memset(out, 0, kMaxName);
        std::memcpy(out, k.executable.data(), n);
        return reply(kMaxName);
    }
    case kRegistryRead: {
        std::u16string name;
        if (!wide_name(in, cb_in, &name)) return kInvalidParameter;
        auto v = registry_.find(name);
        // The reply is always the first four bytes of the value, so a shorter one is refused like
        // a missing one.
        if (v == registry_.end() || v->second.size() < 4) return kInvalidParameter;
        std::memcpy(out, v->second.data(), 4);
        return reply(4);
    }
    case kRegistryWrite: {
        // A pointer to the wide name, then the value's bytes.
        std::u16string name;
        const uint8_t* pname = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(word(in, 0)));
        // The name lies outside the request buffer, so `cb_in` says nothing about its length and
        // kMaxName bounds the scan instead.
        if (!pname || !wide_name(pname, kMaxName, &name)) return kInvalidParameter;
        // Everything after the pointer word is the value. The size table asks for 5 input bytes,
        // which guarantees at least one byte of it.
        registry_[name].assign(in + 4, in + cb_in);
        return kNoError;
    }
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
        put(out, 0, static_cast<uint32_t>(k.modes.size()));
        put(out, 1, k.mode_entry_bytes);
        return reply(8);
    case IOCTL_VIDEO_QUERY_AVAIL_MODES: {
        uint32_t need = static_cast<uint32_t>(k.modes.size()) * k.mode_entry_bytes;
        // The table asks for nothing here because the size depends on the mode count. An entry may
        // be larger than the structure, and the rest of it stays zero, but it must not be smaller,
        // or mode_info() would write past it.
        if (!out || cb_out < need || k.mode_entry_bytes < sizeof(VIDEO_MODE_INFORMATION)) return kInsufficientBuffer;
        std::memset(out, 0, need);
        for (size_t i = 0; i < k.modes.size(); ++i) mode_info(k.modes[i], out + i * k.mode_entry_bytes);
        return reply(need);
    }
    case IOCTL_VIDEO_SET_CURRENT_MODE:
        for (size_t i = 0; i < k.modes.size(); ++i)
            if (k.modes[i].index == word(in, 0)) {
                current_ = static_cast<int>(i);
                return kNoError;
            }
        return kInvalidParameter;
    case IOCTL_VIDEO_QUERY_CURRENT_MODE:
        if (current_ < 0) return kInvalidParameter;
        mode_info(k.modes[current_], out);
        // VIDEO_MODE_INFORMATION is twenty 32-bit fields, which makes the 80 bytes.
        return reply(80);
    case IOCTL_VIDEO_RESET_DEVICE:
        // With no mode set, the current-mode query fails and frame() returns an empty frame until
        // a mode is chosen again. Views and non-local blocks are left alone.
        current_ = -1;
        ++resets_;
        return kNoError;
    case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES:
        std::memset(out, 0, 24);
        // Words 2 and 5 are the virtual addresses in two consecutive 12-byte
        // VIDEO_PUBLIC_ACCESS_RANGES entries; their I/O space flags stay zero.
        put(out, 2, addr(chip_.registers().data()));
        put(out, 5, addr(chip_.fifo().data()));
        ranges_mapped_ = true;
        return reply(24);
    case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES:
        // Only the register address from the first range is accepted, and only while the ranges
        // are mapped, so a second free fails.
        if (!ranges_mapped_ || word(in, 0) != addr(chip_.registers().data())) return kInvalidParameter;
        ranges_mapped_ = false;
        return kNoError;
    case IOCTL_VIDEO_SHARE_VIDEO_MEMORY: {
        uint32_t offset = word(in, 1), size = word(in, 2);
        uint32_t vram = chip_.video_memory().size();
        // Offset 0 is the linear view; the apertures from 0x2000000 up show the same memory.
        bool linear = offset == 0 && size != 0 && size <= vram;
        bool aperture = offset >= 0x2000000 && offset < 0x8000000 && size != 0 && size <= 0x6000000;
        if ((!linear && !aperture) || views_.size() >= kMaxViews) return kInvalidParameter;
        if (offset == 0x2000000 && size > Chip::kApertureBytes) return kInvalidParameter;
        // Slot 0 shows the tiled primary, the other slots their windows; a view over several
        // windows shows video memory.
        uint32_t cpu = offset == 0x2000000 ? addr(chip_.aperture().data()) : addr(chip_.vram());
        // For offset 0 this subtraction wraps, which is why the next line tests `aperture` before
        // it uses the slot.
        const uint32_t slot = (offset - 0x2000000) / Chip::kApertureBytes;
        if (aperture && slot >= 1 && offset % Chip::kApertureBytes == 0 && size <= Chip::kApertureBytes)
            cpu = addr(chip_.slot_window(slot).data());
        views_.emplace(cpu, size);
        put(out, 0, offset), put(out, 1, size), put(out, 2, cpu);
        return reply(12);
    }
    case IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY: {
        // Input word 3 is the address handed out by the share request, which is also the key of
        // the view. An unknown or already released address is refused.
        auto v = views_.find(word(in, 3));
        if (v == views_.end()) return kInvalidParameter;
        views_.erase(v);
        return kNoError;
    }
    case kNonLocalAlloc: {
        uint32_t pages = word(in, 2), held = nonlocal_pages_held();
        // The held total cannot exceed the configured one, so the subtraction does not wrap. With
        // 1024 pages configured and 1000 held, a request for 25 is refused and one for 24
        // succeeds.
        if (pages == 0 || pages > config_.nonlocal_pages - held) return kInvalidParameter;
        NonLocal block{std::vector<uint8_t>(size_t(pages) * kPage), pages, config_.nonlocal_device_base + nonlocal_next_ * kPage};
        // Only ever advances: freeing returns pages to the budget but not their device addresses,
        // so a new block never overlaps an earlier one's range.
        nonlocal_next_ += pages;
        uint32_t cpu = addr(block.memory.data());
        std::memset(out, 0, 32);
        put(out, 1, 1);
        put(out, 2, pages);
        put(out, 3, config_.nonlocal_pages);
        put(out, 4, block.device);
        put(out, 7, cpu);
        // Moving the block hands over the vector's buffer without copying it, so the address put
        // into the reply above stays valid until the block is freed.
        nonlocal_.emplace(cpu, std::move(block));
        return reply(32);
    }
    case kNonLocalFree:
        if (nonlocal_.erase(word(in, 7)) == 0) return kInvalidParameter;
        return kNoError;
    case IOCTL_VIDEO_SET_COLOR_REGISTERS: {
        uint16_t head[2];
        std::memcpy(head, in, 4);
        uint32_t n = head[0], first = head[1];
        // The 256-entry table bounds the range: first 250 with 6 entries is accepted, with 7 it is
        // not. The input must also hold 4 bytes for each entry after the 4-byte head, and all of
        // this is checked before the first entry is set.
        if (n == 0 || first + n > 256 || cb_in < 4 + 4 * n) return kInvalidParameter;
        for (uint32_t i = 0; i < n; ++i)
            chip_.set_dac(first + i, in[4 + 4 * i], in[5 + 4 * i], in[6 + 4 * i]);
        ++color_loads_;
        return kNoError;
    }
    default: return kInvalidFunction;
    }
}

}  // namespace sim::fenwyr

namespace sim::fenwyr {

namespace {
// The panel's scaler: numerator << 16 | denominator for each code, 0 for a code it does not know.
uint32_t horizontal_ratio(uint32_t code) {
    switch (code) {
    case 3: return 0x90008;
    case 4: return 0x50004;
    case 6: return 0x30002;
    case 7: return 0x20001;
    default: return 0;
    }
}
uint32_t vertical_ratio(uint32_t code) {
    switch (code) {
    case 2:
    case 5: return 0x40003;
    case 4:
    case 6: return 0x50004;
    case 7: return 0x30002;
    case 8: return 0x20001;
    case 9: return 0x90004;
    case 11: return 0xB0005;
    case 12: return 0x70003;
    case 14: return 0x50002;
    case 15: return 0x40001;
    default: return 0;
    }
}
}  // namespace

// Composes at mode size first and then, if the panel path applies, copies that picture into a
// panel-sized frame. Without a current mode the result is an empty frame.
scanout::Frame Miniport::frame() const {
    const Mode* m = current_mode();
    if (!m) return {};
    scanout::Layers mode;
    mode.primary = chip_.primary(m->width, m->height);
    const MiniportConfig& k = config_;
    uint32_t pw = k.panel_size[0], ph = k.panel_size[1];
    // One smaller dimension is enough to take the panel path. Panning rules it out.
    bool panel = (k.outputs & 0x2) && k.panel_mode != 3 && !k.panning.enabled && (m->width < pw || m->height < ph);
    if (auto o = chip_.overlay()) mode.overlays.push_back(*o);
    if (!panel) {
        // Only this path gives the pointer to compose(). The panel path leaves it out so that the
        // cursor is not stretched with the picture; overlays are in both.
        mode.pointer = chip_.pointer();
        return scanout::compose(mode);
    }
    // The mode stretched by the codes' ratios (nearest sample) in the middle of the panel; the
    // cursor is placed in panel pixels.
    scanout::Frame shown = scanout::compose(mode);
    // Modes 1152 and 1280 wide (864 and 1024 high) are centred, never stretched; a 640-wide mode on a
    // 1280-wide panel is doubled whatever the code.
    bool stretch_h = k.panel_mode == 2 && !((m->width == 1152 || m->width == 1280) && m->width < pw);
    bool stretch_v = k.panel_mode == 2 && !((m->height == 864 || m->height == 1024) && m->height < ph);
    uint32_t hr = stretch_h ? horizontal_ratio(k.expansion_h) : 0;
    uint32_t vr = stretch_v ? vertical_ratio(k.expansion_v) : 0;
    // Fills in for a code that horizontal_ratio() does not know; a ratio already found is kept.
    if (!hr && stretch_h && pw == 1280 && m->width == 640) hr = 0x20001;
    // 0x10001 is 1/1, so an axis that is centred or has no known ratio goes through the same
    // arithmetic unscaled.
    if (!hr) hr = 0x10001;
    if (!vr) vr = 0x10001;
    // Capped at the panel size, which keeps the subtractions for the margins from wrapping and
    // cuts off whatever would stick out.
    uint32_t ew = std::min(pw, m->width * (hr >> 16) / (hr & 0xFFFF));
    uint32_t eh = std::min(ph, m->height * (vr >> 16) / (vr & 0xFFFF));
    // The left margin is rounded down to a multiple of 8: an 800-pixel picture on a 1400-pixel
    // panel has a margin of 300, placed at 296. The top margin is not rounded.
    uint32_t left = ((pw - ew) / 2) & ~7u, top = (ph - eh) / 2;
    // The panel's frame is made here and the cursor put over it: the stretched pixels are shown
    // colours already, which a second composition would only copy.
    scanout::Frame on_panel;
    on_panel.width = pw, on_panel.height = ph;
    on_panel.pixels.resize(size_t(pw) * ph);
    std::vector<uint32_t> from_x(ew);
    // Inverts the ratio once per column instead of once per pixel. At 5/4 columns 0 to 4 read
    // source pixels 0, 0, 1, 2, 3, so one pixel in four is doubled.
    for (uint32_t x = 0; x < ew; ++x) from_x[x] = x * (hr & 0xFFFF) / (hr >> 16);
    for (uint32_t y = 0; y < eh; ++y) {
        const uint32_t* from = &shown.pixels[size_t(y * (vr & 0xFFFF) / (vr >> 16)) * shown.width];
        uint32_t* line = &on_panel.pixels[size_t(top + y) * pw + left];
        // Without horizontal scaling the line is copied whole; vertical scaling has already been
        // settled by the choice of `from`.
        if (hr == 0x10001) {
            std::memcpy(line, from, size_t(ew) * 4);
            continue;
        }
        for (uint32_t x = 0; x < ew; ++x) line[x] = from[from_x[x]];
    }
    if (auto pointer = chip_.pointer()) scanout::draw_pointer(on_panel, *pointer);
    return on_panel;
}

}  // namespace sim::fenwyr

namespace sim::fenwyr {
// Summed from the live blocks rather than kept as a counter, so erasing a block in kNonLocalFree
// is all it takes to give its pages back.
uint32_t Miniport::nonlocal_pages_held() const {
    uint32_t n = 0;
    for (auto& [cpu, block] : nonlocal_) n += block.pages;
    return n;
}
}  // namespace sim::fenwyr
