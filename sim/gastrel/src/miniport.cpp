/*
 * Answers the numbered device requests a display driver sends to its kernel-side partner, working
 * on a simulated bus and chip. A request enters through request(), which passes the size table and
 * a callback to requests_.take; the callback runs answer(), a switch that fills the output buffer,
 * sets the returned byte count and gives a status. Rings, the indirect buffer, user mappings and
 * AGP pages have helpers of their own. Requests share state: mappings, rings and the overlay are
 * held from one request until a later one releases them, and config_ supplies most answers.
 * Addresses cross the interface as 32-bit words.
 */
#include "sim/gastrel/miniport.h"

#include <algorithm>
#include <cstring>

#include "plat/gdi.h"
#include "video/ioctl.h"

namespace sim::gastrel {

using miniport::kInsufficientBuffer;
using miniport::kInvalidFunction;
using miniport::kInvalidParameter;
using miniport::kNoError;
using miniport::addr;
using miniport::ptr;
using miniport::put;
using miniport::word;

namespace {
// Maps each request code to {input bytes, output bytes}. For example {4, 52} for 0x2320E0 is one
// input word and a 52-byte answer, the same count that case passes to reply(). A new fixed-size
// case needs its entry here to agree with what it reads and writes.
const miniport::Shapes& shapes() {
    // A function-local static, so the table is built once, on first use, and the reference handed
    // out stays valid.
    static const miniport::Shapes s = [] {
        miniport::Shapes t = {
        {IOCTL_VIDEO_RESET_DEVICE, {4, 0}},  {IOCTL_VIDEO_SET_COLOR_REGISTERS, {4, 0}},
        {IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, {4, 0}}, {IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, {0, 48}},
        {IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, {8, 0}},
        {0x232000, {48, 48}}, {0x23203C, {0, 20}}, {0x232044, {8, 0}},  {0x232048, {4, 0}},  {0x23204C, {0, 16}},
        {0x232050, {0, 0}},   {0x232060, {0, 24}}, {0x232064, {0, 44}}, {0x23206C, {1024, 0}}, {0x232074, {0, 24}},
        {0x232078, {24, 0}},  {0x23207C, {24, 0}}, {0x232080, {0, 56}}, {0x2320C4, {20, 20}}, {0x2320CC, {4, 0}},
        {0x2320D4, {4, 0}},   {0x2320D8, {4, 0}},  {0x2320E0, {4, 52}}, {0x2320E4, {4, 0}},  {0x2320E8, {0, 4}},
        {0x2320EC, {32, 4}},  {0x2320F0, {0, 20}}, {0x2320F4, {20, 0}}, {0x23210C, {0, 4}},  {0x232114, {0, 16}},
        {0x232134, {8, 0}},   {0x232138, {4, 0}},  {0x232148, {0, 0}},  {0x23214C, {4, 16}}, {0x232150, {0, 48}},
        {0x23215C, {0, 16}},  {0x232160, {0, 0}},  {0x232168, {4, 16}}, {0x23217C, {0, 16}}, {0x232184, {0, 4}},
        {0x2321AC, {0, 8}},   {0x2321B0, {0, 4}},  {0x2320F8, {0, 4}},  {0x2320FC, {4, 0}},
        {IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {16, 12}}, {IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, {16, 12}},
        {0x232118, {0, 4}}, {0x232054, {0, 16}}, {0x232058, {0, 0}}, {0x2320C0, {8, 8}},
        {0x2320A0, {20, 16}}, {0x2320A4, {20, 16}}, {0x232088, {20, 16}}, {0x23208C, {20, 16}},
        {0x232100, {12, 0}}, {0x232104, {0, 0}},
        };
        // The escape service adds its own entries while the table is still mutable; after this it
        // is const.
        miniport::EscapeServices::add_shapes(t);
        return t;
    }();
    return s;
}
}  // namespace

// Owns the memory the chip sees as system memory. Each block must exist before map_system is given
// its pointer, and must not be reallocated while the chip still has it mapped.
Miniport::Miniport(Bus& bus, Chip& chip, MiniportConfig config) : bus_(bus), chip_(chip), config_(std::move(config)) {
    // One page more than needed, because rounding the start up can skip as many as page_size - 1
    // bytes.
    agp_storage_ = Store(config_.agp_bytes + config_.page_size);
    uintptr_t a = reinterpret_cast<uintptr_t>(agp_storage_.data());
    // Rounds up to a page boundary, which needs page_size to be a power of two. With 4096-byte
    // pages, 0x12345 becomes 0x13000. agp_pages relies on this alignment when it turns addresses
    // into page numbers.
    agp_ = reinterpret_cast<uint8_t*>((a + config_.page_size - 1) & ~uintptr_t{config_.page_size - 1});
    dma_copy_ = Store(config_.dma_copy_bytes);
    chip_.map_system(config_.agp_chip_address, agp_, config_.agp_bytes);
    chip_.map_system(config_.dma_copy_chip_address, dma_copy_.data(), config_.dma_copy_bytes);
    for (unsigned i = 0; i < pools_.size(); ++i) {
        pool_memory_.push_back(std::make_unique<uint8_t[]>(config_.pool_bytes[i]));
        // The descriptor starts with its size and the address of its memory filled in and the
        // other two values zero.
        pools_[i] = {0, config_.pool_bytes[i], 0, addr(pool_memory_[i].get())};
    }
}

// The bus was given the address of each ring's storage, so rings still allocated are unmapped
// before the vectors holding them are destroyed.
Miniport::~Miniport() {
    for (auto& r : ring_)
        if (!r.empty()) bus_.unmap_ram(r.data());
}

// The lambda captures by reference and hands answer() the same buffers and sizes the caller gave;
// only the byte-count pointer comes from take().
uint32_t Miniport::request(uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out, uint32_t* cb_returned) {
    return requests_.take(shapes(), code, in, cb_in, out, cb_out, cb_returned, [&](uint32_t* returned) {
        return answer(code, static_cast<uint8_t*>(in), cb_in, static_cast<uint8_t*>(out), cb_out, returned);
    });
}

// Finds the controller whose register address is in the first input word. A second controller that
// the configuration lacks gives -1, so callers need a single test for a negative result.
int Miniport::controller_of_input(const uint8_t* in) const {
    int c = chip_.controller_of(ptr(word(in, 0)));
    return c == 1 && !config_.second_controller ? -1 : c;
}

uint32_t Miniport::answer(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    // Success with data goes through here. Error returns, and successes without data, leave *ret
    // as it was.
    auto reply = [&](uint32_t bytes) {
        *ret = bytes;
        return kNoError;
    };
    const MiniportConfig& k = config_;
    switch (code) {
    case 0x232000: {
        // Only the word pair 0, 1 is accepted; anything else is refused before out is written.
        if (word(in, 0) != 0 || word(in, 1) != 1) return kInvalidParameter;
        uint32_t w[12] = {k.status, k.interface_version, k.family, k.device_id, k.revision, 0,
                          k.memory_type, k.info7, k.caps, k.caps2, k.rotation, 0};
        std::memcpy(out, w, 48);
        return reply(48);
    }
    case 0x23210C: put(out, 0, k.page_size); return reply(4);
    case 0x232060: std::memcpy(out, k.disable_flags.data(), 24); return reply(24);
    case 0x232064: std::memcpy(out, k.watermarks.data(), 44); return reply(44);
    case 0x232080: std::memset(out, 0, 56); return reply(56);
    case 0x232114: std::memcpy(out, k.address_space.data(), 16); return reply(16);
    case 0x23203C:
        // Hands out the addresses of the five descriptors themselves, not copies, so pools_ must
        // stay where it is for the life of this object.
        for (unsigned i = 0; i < 5; ++i) put(out, i, addr(pools_[i].data()));
        return reply(20);
    case 0x2320E8: put(out, 0, static_cast<uint32_t>(k.modes.size())); return reply(4);
    case 0x2320E4: {
        uint32_t n = word(in, 0);
        // Asking for fewer modes than exist is allowed. Each takes 20 bytes, so n = 3 returns 60.
        if (n > k.modes.size()) return kInvalidParameter;
        if (!out) return kInsufficientBuffer;
        miniport::put_modes(k.modes, n, out);
        return reply(n * 20);
    }
    case 0x2320F4: return miniport::offers(k.modes, in) ? kNoError : kInvalidParameter;
    case 0x2320F0: {
        uint32_t w[5] = {0, k.own_mode.width, k.own_mode.height, k.own_mode.bpp, k.own_mode.frequency};
        std::memcpy(out, w, 20);
        return reply(20);
    }
    case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES:
    case 0x232150: {
        unsigned c = code == 0x232150 ? 1 : 0;
        // The code itself names the second controller, so without one the function is reported as
        // unsupported. Where the controller is an argument, as in 0x2320E0, the answer is
        // kInvalidParameter instead.
        if (c == 1 && !k.second_controller) return kInvalidFunction;
        std::memset(out, 0, 48);
        put(out, 5, addr(chip_.registers(c).data()));  // the second entry's address
        // A flag, not a count: two queries are undone by one free.
        mapped_[c] = true;
        return reply(48);
    }
    case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES: {
        int c = chip_.controller_of(ptr(word(in, 1)));
        // The sign test must come first, since c indexes mapped_.
        if (c < 0 || !mapped_[c]) return kInvalidParameter;
        mapped_[c] = false;
        return kNoError;
    }
    case 0x232168:
    case 0x23214C: {
        if (code == 0x23214C && !k.second_controller) return kInvalidFunction;
        RegisterWindow& v = chip_.video_memory();
        uint32_t w[4] = {addr(v.data()), v.size(), addr(v.data()), v.size()};
        std::memcpy(out, w, 16);
        // Counted, unlike the register ranges: each map needs its own unmap, and one unmap too
        // many is refused.
        ++vram_mapped_;
        return reply(16);
    }
    case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY:
        if (word(in, 0) != addr(chip_.video_memory().data()) || vram_mapped_ == 0) return kInvalidParameter;
        --vram_mapped_;
        return kNoError;
    case 0x232074: {  // aperture base, a word, a word, heap offset, heap size, a word
        // The heap is what remains after the offset: 0x800000 bytes with an offset of 0x100000
        // leave 0x700000.
        uint32_t w[6] = {addr(agp_), 0, 0, k.agp_offset, k.agp_bytes - k.agp_offset, 0};
        std::memcpy(out, w, 24);
        return reply(24);
    }
    case 0x232078:
    case 0x23207C: return agp_pages(code == 0x232078, in);
    case 0x2320EC: {
        // Checked before any state changes, so a refused mode leaves the previous block and the
        // chip's registers alone.
        if (!miniport::settable(k.modes, in)) return kInvalidParameter;
        // The whole block is kept because 0x2320E0 later uses its words 1 and 2 as the full view's
        // extent.
        std::memcpy(mode_block_.data(), in, 32);
        mode_set_ = true;
        // The display start of the first controller: the primary block's offset.
        chip_.registers(0).poke(reg::kDisplayStart0, word(in, 5));
        // The pitch register counts in units of 8, so 4096 is written as 512.
        chip_.registers(0).poke(reg::kCrtcPitch, word(in, 6) / 8);
        // Bits to bytes: 32 becomes 4.
        chip_.set_display_depth(word(in, 3) / 8);
        put(out, 0, k.controllers_shown);
        return reply(4);
    }
    case 0x2320E0: {
        uint32_t n = word(in, 0);
        if (n > 1 || (n == 1 && !k.second_controller)) return kInvalidParameter;
        std::memset(out, 0, 52);
        int32_t whole[4] = {0, 0, static_cast<int32_t>(mode_block_[1]), static_cast<int32_t>(mode_block_[2])};
        // A rectangle of four zeros counts as not configured and yields the fallback.
        auto given = [&](const std::array<int32_t, 4>& v, const int32_t* otherwise) {
            return (v[0] | v[1] | v[2] | v[3]) ? v.data() : otherwise;
        };
        // The fallbacks chain: the view defaults to the whole mode, and the pan lock to whichever
        // view was chosen. With neither configured in a 1024 by 768 mode, both are 0, 0, 1024,
        // 768.
        const int32_t* r = given(k.views[n], whole);
        std::memcpy(out + 20, r, 16);
        std::memcpy(out + 36, given(k.pan_locks[n], r), 16);
        return reply(52);
    }
    // Only the flag is cleared; the last mode block stays in place.
    case IOCTL_VIDEO_RESET_DEVICE: mode_set_ = false; return kNoError;
    case 0x2320C4: {
        uint16_t mode;
        std::memcpy(&mode, in + 4, 2);
        // The mode is the 16-bit value at byte 4. Only 3 is accepted, and accepting it just counts
        // the call.
        if (mode != 3) return kInvalidParameter;
        ++vga_sets_;
        return reply(20);
    }
    case 0x232148: chip_.reset_engine(); return kNoError;
    case 0x232118: put(out, 0, k.qs_caps); return reply(4);
    case 0x232054: return indirect_request(true, out, ret);
    case 0x232058: return indirect_request(false, out, ret);
    case 0x2320C0: std::memset(out, 0, 8); put(out, 0, plat::gdi::current_process()); return reply(8);
    case 0x23204C: return ring_request(0, true, out, ret);
    case 0x23215C: return ring_request(1, true, out, ret);
    case 0x232050: return ring_request(0, false, out, ret);
    case 0x232160: return ring_request(1, false, out, ret);
    case 0x2320CC:
    case 0x2320D4:
    case 0x2320D8: {
        int c = cb_in >= 4 ? controller_of_input(in) : -1;
        if (c < 0) return kInvalidParameter;
        // The other two codes share one call: 0x2320D8 switches bus mastering on, 0x2320D4
        // switches it off.
        if (code == 0x2320CC)
            chip_.set_register_mode(static_cast<unsigned>(c));
        else
            chip_.set_bus_master(static_cast<unsigned>(c), code == 0x2320D8);
        return kNoError;
    }
    // Write-back into driver memory is not offered: the driver's records are pageable.
    case 0x232044:
    case 0x232134: return kInvalidFunction;
    case 0x232048:
    // The controller address is validated, but nothing is changed.
    case 0x232138: return controller_of_input(in) < 0 ? kInvalidParameter : kNoError;
    case 0x23217C: {
        uint32_t w[4] = {static_cast<uint32_t>(dma_copy_.size()), addr(dma_copy_.data()), k.dma_copy_chip_address, 0};
        std::memcpy(out, w, 16);
        return reply(16);
    }
    case 0x232184: put(out, 0, k.device_switch_state); return reply(4);
    case 0x2321B0: put(out, 0, k.cursor_restore); return reply(4);
    case 0x2321AC:
        put(out, 0, addr(cursor_save_.data()));
        put(out, 1, 0);
        return reply(8);
    case IOCTL_VIDEO_SET_COLOR_REGISTERS: return miniport::load_colors(palette_, in, cb_in);
    case 0x23206C: return kNoError;
    case 0x2320F8: put(out, 0, config_.gamma_mode); return reply(4);
    // Stored in config_ itself, so the next 0x2320F8 reads back this value.
    case 0x2320FC: config_.gamma_mode = word(in, 0); return kNoError;
    case IOCTL_VIDEO_SHARE_VIDEO_MEMORY:
    case IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY:
    case 0x2320A0:
    case 0x2320A4:
    case 0x232088:
    case 0x23208C: return user_mapping(code, in, out, ret);
    case 0x232100:  // {pitch, height, format code}: the overlay for one surface
        // One holder at a time, and none when no bandwidth is configured. The surface's pitch,
        // height and format are not examined.
        if (cb_in < 12 || overlay_held_ || !config_.overlay_bandwidth) return kInvalidParameter;
        overlay_held_ = true;
        return kNoError;
    case 0x232104: overlay_held_ = false; return kNoError;
    case 0x232174:
    case 0x232178:
    case 0x232190:
        // Word 2 is read as a pointer only for 0x232174, and a zero there becomes null.
        return flips_.request(code, in, code == 0x232174 && word(in, 2) ? ptr(word(in, 2)) : nullptr, out, ret) ? kNoError : kInvalidParameter;
    default:
        // Codes without a case above go to the escape service. An empty result means it does not
        // know the code either, which is distinct from a status it returns.
        if (auto status = escapes_.answer(config_, k.controllers_shown, code, in, cb_in, out, cb_out, ret)) {
            // An adjustment changes what the overlay should show, so the controls are computed
            // again from config_ and loaded into the chip.
            if (miniport::writes_adjustment(code, in, *status)) chip_.set_overlay_controls(miniport::overlay_controls(config_));
            return *status;
        }
        return kInvalidFunction;
    }
}

// Allocates or releases the command ring of controller c. An empty vector in ring_ means no ring,
// so a second allocation and a release without one are both refused.
uint32_t Miniport::ring_request(unsigned c, bool allocate, uint8_t* out, uint32_t* ret) {
    if (c == 1 && !config_.second_controller) return kInvalidFunction;
    std::vector<uint32_t>& r = ring_[c];
    if (!allocate) {
        if (r.empty()) return kInvalidParameter;
        // The chip lets go of the ring first, then the bus; unmap_ram needs r.data(), so the
        // vector is emptied last.
        chip_.set_ring(c, 0, 0);
        bus_.unmap_ram(r.data());
        r = {};
        return kNoError;
    }
    if (!r.empty()) return kInvalidParameter;
    r.assign(config_.ring_bytes / 4, 0);
    PhysAddr phys = bus_.allocate_ram(r.data(), config_.ring_bytes);
    // The chip takes the length in 32-bit entries, not bytes: 65536 bytes are 16384 entries.
    chip_.set_ring(c, phys, static_cast<uint32_t>(r.size()));
    uint32_t w[4] = {config_.ring_bytes, addr(r.data()), static_cast<uint32_t>(phys), config_.ring_alignment};
    std::memcpy(out, w, 16);
    *ret = 16;
    return kNoError;
}

// The queue server's buffer: {size, linear address, chip address, 0}; one at a time.
uint32_t Miniport::indirect_request(bool allocate, uint8_t* out, uint32_t* ret) {
    if (!allocate) {
        if (indirect_.empty()) return kInvalidParameter;
        // Unmapped while the storage still exists, so the chip is not left with a pointer to
        // released memory.
        chip_.unmap_system(config_.indirect_chip_address);
        indirect_ = {};
        return kNoError;
    }
    // A configured size of zero means the buffer is not offered.
    if (!indirect_.empty() || config_.indirect_bytes == 0) return kInvalidParameter;
    indirect_ = Store(config_.indirect_bytes);
    // Copies no more than fits, before the chip can see the buffer.
    if (!config_.indirect_contents.empty())
        std::memcpy(indirect_.data(), config_.indirect_contents.data(), std::min(indirect_.size(), config_.indirect_contents.size()));
    chip_.map_system(config_.indirect_chip_address, indirect_.data(), config_.indirect_bytes);
    uint32_t w[4] = {config_.indirect_bytes, addr(indirect_.data()), config_.indirect_chip_address, 0};
    std::memcpy(out, w, 16);
    *ret = 16;
    return kNoError;
}

// A process's mapping is an address only: nothing in the process reads through it. Map requests take
// (process, address, size, 0) for video memory and (process, 0, size, address, 0) otherwise; video
// memory answers the user address in word 2, AGP and PCI memory in word 1 with the mapping's own
// word in word 2. Unmap requests name process, address, size and user address (and for AGP the
// mapping's word), all of which must match the mapping.
uint32_t Miniport::user_mapping(uint32_t code, uint8_t* in, uint8_t* out, uint32_t* ret) {
    bool frame_buffer = code == IOCTL_VIDEO_SHARE_VIDEO_MEMORY || code == IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY;
    bool map = code == IOCTL_VIDEO_SHARE_VIDEO_MEMORY || code == 0x2320A0 || code == 0x232088;
    uint32_t process = word(in, 0), size = word(in, 2), user = word(in, 3);
    // Video memory requests are only 16 bytes long, so word 4 is read just for the longer AGP and
    // PCI requests.
    uint32_t address = word(in, frame_buffer || !map ? 1 : 3), handle = frame_buffer ? 0 : word(in, 4);
    uint32_t reply_bytes = frame_buffer ? 12 : 16;
    if (map) {
        if (size == 0) return kInvalidParameter;
        // AGP mappings get a nonzero word made from next_user_ before it advances: 0x20010000
        // gives 0xA6A62001. Other kinds get 0.
        UserMapping m{process, address, size, code == 0x2320A0 ? 0xA6A60000 | (next_user_ >> 16) : 0};
        // With one address space the process may see the memory where the driver does.
        if (config_.user_views) {
            user = frame_buffer ? addr(chip_.video_memory().data()) + address : address;
        } else {
            user = next_user_;
            // Made-up addresses advance in 64 KB steps, so a size of 0x12000 moves the next one by
            // 0x20000 and mappings do not overlap.
            next_user_ += (size + 0xFFFF) & ~0xFFFFu;
        }
        mappings_.emplace(user, m);
        std::memset(out, 0, reply_bytes);
        put(out, frame_buffer ? 2 : 1, user);
        if (!frame_buffer) put(out, 2, m.handle);
    } else {
        // Several mappings can share a user address, since with user_views the same memory mapped
        // twice gets the same one. Each candidate is therefore compared in full.
        auto [m, end] = mappings_.equal_range(user);
        for (; m != end; ++m)
            if (m->second.process == process && m->second.size == size && (code == 0x23208C || m->second.address == address) &&
                (code != 0x2320A4 || m->second.handle == handle))
                break;
        // 0x23208C is matched without its address, and only 0x2320A4 compares the mapping's word.
        if (m == end) return kInvalidParameter;
        // Removes a single mapping, so memory mapped twice must be unmapped twice.
        mappings_.erase(m);
        std::memset(out, 0, reply_bytes);
    }
    *ret = reply_bytes;
    return kNoError;
}

// Records which AGP pages are committed. The memory was mapped to the chip in the constructor, so
// only the bookkeeping in committed_ changes.
uint32_t Miniport::agp_pages(bool commit, uint8_t* in) {
    uint32_t start = word(in, 2), length = word(in, 5), page = config_.page_size, base = addr(agp_);
    // The sum is taken in 64 bits so that a huge length cannot wrap and pass the limit. Testing
    // start < base first keeps the subtraction from wrapping.
    if (start < base || length == 0 || start % page || length % page || start - base + uint64_t{length} > config_.agp_bytes)
        return kInvalidParameter;
    // Page numbers count from the aperture base: with 4096-byte pages, an offset of 0x2000 and a
    // length of 0x3000 cover pages 2, 3 and 4.
    for (uint32_t p = (start - base) / page; p < (start - base + length) / page; ++p) {
        if (commit)
            committed_.insert(p);
        else
            committed_.erase(p);
    }
    return kNoError;
}

}  // namespace sim::gastrel
