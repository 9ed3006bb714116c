/*
 * Answers the display driver's control requests on behalf of the simulated chip, from a
 * configuration and the memory the driver and the chip share. A request enters through `request`,
 * which hands `answer` to the request checker together with the table of buffer sizes; `answer`
 * picks a case by code, and codes it does not list go to the escape services and then to
 * `map_user`. Rings, the indirect buffer and write-back targets are entered on the bus or in the
 * chip's address space when they are set up, and those entries must be withdrawn before the memory
 * behind them goes. The mapping requests and the indirect buffer share two tables keyed by user
 * address, one of sizes and one of views.
 */
#include "sim/cordix/miniport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sim/field_flips.h"
#include "plat/gdi.h"
#include "sim/miniport_request.h"
#include "video/ioctl.h"

namespace sim::cordix {

using miniport::addr;
using miniport::ptr;
using miniport::put;
using miniport::word;

namespace {
// Sizes the driver's requests carry: bytes of input the answer reads, bytes of output it writes.
const miniport::Shapes& shapes() {
    // Built on the first request and shared by all later ones. A code whose sizes depend on its
    // contents lists only the fixed part here and checks the rest in its case.
    static const miniport::Shapes s = [] {
        miniport::Shapes t = {
        {IOCTL_VIDEO_RESET_DEVICE, {4, 0}},
        {IOCTL_VIDEO_SET_COLOR_REGISTERS, {4, 0}},
        {IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, {4, 0}},
        {IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, {0, 48}},
        {IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, {8, 0}},
        {IOCTL_VIDEO_SHARE_VIDEO_MEMORY, {16, 12}},
        {IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, {16, 12}},
        {0x232000, {48, 48}}, {0x23210C, {0, 4}},   {0x232060, {0, 24}},  {0x232064, {0, 44}},
        {0x232080, {0, 56}},  {0x232114, {0, 16}},  {0x2320E8, {0, 4}},   {0x2320E4, {4, 0}},
        {0x2320F4, {20, 0}},  {0x2320F0, {0, 20}},  {0x232150, {0, 48}},  {0x232168, {4, 16}},
        {0x23214C, {4, 16}},  {0x232074, {0, 24}},  {0x2320EC, {32, 4}},  {0x2320E0, {4, 52}},
        {0x2320C4, {20, 20}}, {0x232148, {0, 0}},   {0x23204C, {0, 16}},  {0x232050, {0, 0}},
        {0x23215C, {0, 16}},  {0x232160, {0, 0}},   {0x232044, {8, 0}},   {0x232048, {4, 0}},
        {0x232134, {8, 0}},   {0x232138, {4, 0}},   {0x2320CC, {4, 0}},   {0x2320D4, {4, 0}},
        {0x2320D8, {4, 0}},   {0x23217C, {0, 16}},  {0x232184, {0, 4}},   {0x2321AC, {0, 8}},
        {0x23203C, {0, 20}},  {0x232078, {24, 0}},  {0x23207C, {24, 0}},  {0x2320A0, {20, 16}},
        {0x2320A4, {20, 16}}, {0x232088, {20, 16}}, {0x23208C, {20, 16}}, {0x232054, {0, 16}},
        {0x2320C0, {8, 8}},
        {0x232100, {12, 0}},  {0x232104, {0, 0}},
        {0x232058, {0, 0}},   {0x23206C, {1024, 0}}, {0x2320F8, {0, 4}},  {0x2320FC, {4, 0}},
        };
        // The escape services add the sizes of their own codes, so one table covers what `answer`
        // handles itself and what it passes on to them.
        miniport::EscapeServices::add_shapes(t);
        return t;
    }();
    return s;
}
}  // namespace

// Sets up the memory that lives as long as the object: the AGP aperture, the DMA copy buffer and
// the pools. Rings and the indirect buffer come later, when the driver asks for them.
Miniport::Miniport(Bus& bus, Chip& chip, MiniportConfig config)
    : bus_(bus), chip_(chip), config_(std::move(config)) {
    flips_ = std::make_unique<model::FieldFlips>(chip_.registers(0));
    // The aperture is page aligned, as the chipset maps it.
    agp_ = Store(config_.agp_bytes + config_.page_size);
    // The chip keeps plain host pointers to this buffer and the aperture, so neither may be
    // resized or moved after the mapping below.
    dma_copy_ = Store(config_.dma_copy_bytes);
    // What the chip reaches in its own address space: the AGP aperture and the DMA copy buffer.
    chip_.map_system(config_.address_space[2], agp_base(), config_.agp_bytes);
    chip_.map_system(config_.dma_copy_chip_offset, dma_copy_.data(), config_.dma_copy_bytes);
    for (unsigned i = 0; i < pools_.size(); ++i) {
        // `pool_memory_` owns the bytes; the pool's own words only describe them, word 1 with the
        // size and word 3 with the address.
        pool_memory_.push_back(std::make_unique<uint8_t[]>(config_.pool_bytes[i]));
        pools_[i][1] = config_.pool_bytes[i];
        pools_[i][3] = addr(pool_memory_[i].get());
        pools_[i][5] = pools_[i][9] = 0xFFFFFFFF;  // the list heads carry no offset
    }
}

// Withdraws every address the chip and the bus hold before the members free the memory behind
// them. The write-back targets in `device_mapped_` belong to the caller, so they are unmapped but
// not freed.
Miniport::~Miniport() {
    chip_.unmap_system(agp_base());
    chip_.unmap_system(dma_copy_.data());
    free_indirect();
    for (unsigned c = 0; c < 2; ++c)
        if (!ring_[c].empty()) bus_.unmap_ram(ring_[c].data());
    for (const void* p : device_mapped_) bus_.unmap_ram(const_cast<void*>(p));
}

// Rounds the start of the buffer up to a page, which needs a page size that is a power of two:
// with 4,096-byte pages, a buffer at 0x10010 gives 0x11000. The spare page allocated in the
// constructor keeps the whole aperture inside the buffer after the rounding.
uint8_t* Miniport::agp_base() {
    uintptr_t a = reinterpret_cast<uintptr_t>(agp_.data());
    return reinterpret_cast<uint8_t*>((a + config_.page_size - 1) & ~uintptr_t{config_.page_size - 1});
}

uint32_t Miniport::request(uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out, uint32_t* cb_returned) {
    return requests_.take(shapes(), code, in, cb_in, out, cb_out, cb_returned, [&](uint32_t* returned) {
        auto* pout = static_cast<uint8_t*>(out);
        uint32_t status = answer(code, static_cast<uint8_t*>(in), cb_in, pout, cb_out, returned);
        // The hook sees successful answers only, and runs after the output and the returned size
        // are filled in, so it can change both.
        if (status == kNoError && tamper_) tamper_(code, pout, cb_out, returned);
        return status;
    });
}

// Finds the controller whose registers the first input word points to. Missing or short input
// gives -1, and so does the second controller when the configuration has none; callers refuse any
// negative result.
int Miniport::controller_of_input(uint8_t* in, uint32_t cb_in) {
    if (!in || cb_in < 4) return -1;
    int c = chip_.controller_of(ptr(word(in, 0)));
    if (c == 1 && !config_.second_controller) return -1;
    return c;
}

// Gives host memory a bus address so the chip can write to it. Memory that already has one is left
// as it is, which lets the driver name the same target repeatedly; only addresses added here are
// remembered for the destructor.
void Miniport::map_for_device(const void* host, uint32_t bytes) {
    if (bus_.physical_of(host)) return;
    bus_.allocate_ram(const_cast<void*>(host), bytes, 4);
    device_mapped_.insert(host);
}

// Carries out one request and returns its status. Input and output may be the same buffer, so a
// case must read the input it needs before it writes the output. Cases that return without `reply`
// leave the returned size untouched.
uint32_t Miniport::answer(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    auto reply = [&](uint32_t bytes) {
        if (ret) *ret = bytes;
        return kNoError;
    };
    const MiniportConfig& k = config_;
    switch (code) {
    case 0x232000: {  // version
        // The input must hold 0 and 1 in its first two words. The chip learns its family only
        // after this check, so a refused request does not change it.
        if (word(in, 0) != 0 || word(in, 1) != 1) return kInvalidParameter;
        chip_.set_family(k.family);
        uint32_t w[12] = {k.status, k.interface_version, k.family, k.device_id, k.revision, 0,
                          k.memory_type, k.word7, k.caps, k.caps2, k.rotation, 0};
        std::memcpy(out, w, 48);
        return reply(48);
    }
    case 0x23210C: put(out, 0, k.page_size); return reply(4);
    case 0x232060: std::memcpy(out, k.disable_flags.data(), 24); return reply(24);
    case 0x232064: std::memcpy(out, k.watermarks.data(), 44); return reply(44);
    case 0x232080: std::memset(out, 0, 56); return reply(56);
    case 0x232114: std::memcpy(out, k.address_space.data(), 16); return reply(16);
    case 0x2320E8: put(out, 0, static_cast<uint32_t>(k.modes.size())); return reply(4);
    case 0x2320E4: {
        uint32_t n = word(in, 0);
        if (n > k.modes.size()) return kInvalidParameter;
        // The output size depends on the count asked for, so it is checked here and not by the
        // table: three modes of 20 bytes need 60. A count below the number of modes is allowed and
        // returns the first part of the list.
        if (!out || cb_out < n * 20) return kInsufficientBuffer;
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
        unsigned c = code == IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES ? 0 : 1;
        if (c == 1 && !k.second_controller) return kInvalidFunction;
        std::memset(out, 0, 48);
        put(out, 5, addr(chip_.registers(c).data()));  // second entry's virtual address
        // Remembered per controller so that the free request below is accepted only for a window
        // that was handed out, and only once for it.
        mapped_[c] = true;
        return reply(48);
    }
    case 0x232168:
    case 0x23214C: {
        if (code == 0x23214C && !k.second_controller) return kInvalidFunction;
        RegisterWindow& v = chip_.video_memory();
        uint32_t w[4] = {addr(v.data()), v.size(), addr(v.data()), v.size()};
        std::memcpy(out, w, 16);
        // Both codes hand out the same memory, so one count serves them; each unmap takes one off
        // and is refused at zero.
        ++vram_mapped_;
        return reply(16);
    }
    case 0x232074: {
        // The usable part starts `agp_offset` into the aperture and runs to its end: 0x1000000
        // bytes with an offset of 0x100000 leave 0xF00000.
        uint32_t w[6] = {addr(agp_base()), 0, 0, k.agp_offset, k.agp_bytes - k.agp_offset, 0};
        std::memcpy(out, w, 24);
        return reply(24);
    }
    case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY:
        if (word(in, 0) != addr(chip_.video_memory().data()) || vram_mapped_ == 0) return kInvalidParameter;
        --vram_mapped_;
        return kNoError;
    case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES: {
        int c = chip_.controller_of(ptr(word(in, 1)));
        if (c < 0 || !mapped_[c]) return kInvalidParameter;
        mapped_[c] = false;
        return kNoError;
    }
    case 0x2320EC: {
        if (!miniport::settable(k.modes, in)) return kInvalidParameter;
        // Kept because the view request below takes the mode's width and height from words 1 and 2
        // of this block.
        std::memcpy(mode_block_.data(), in, 32);
        mode_set_ = true;
        put(out, 0, k.controllers_shown);
        return reply(4);
    }
    case 0x2320E0: {
        uint32_t n = word(in, 0);
        if (n > 1 || (n == 1 && !k.second_controller)) return kInvalidParameter;
        std::memset(out, 0, 52);
        // A configured rectangle of four zeros stands for the whole mode: with 1024 and 768 in the
        // mode block the reply holds 0, 0, 1024, 768. Views and desktops are replaced
        // independently of each other.
        int32_t whole[4] = {0, 0, static_cast<int32_t>(mode_block_[1]), static_cast<int32_t>(mode_block_[2])};
        auto pick = [&](const std::array<int32_t, 4>& r) {
            return (r[0] | r[1] | r[2] | r[3]) ? r.data() : whole;
        };
        std::memcpy(out + 20, pick(k.views[n]), 16);
        std::memcpy(out + 36, pick(k.desks[n]), 16);
        return reply(52);
    }
    // Only the flag is cleared; the mode block stays, so the view request goes on answering from
    // the last mode set.
    case IOCTL_VIDEO_RESET_DEVICE: mode_set_ = false; return kNoError;
    case 0x2320C4: {
        uint16_t mode;
        // The mode number is the 16 bits at byte 4, so the upper half of that word plays no part
        // in the test.
        std::memcpy(&mode, in + 4, 2);
        if (mode != 3) return kInvalidParameter;
        ++vga_sets_;
        // The reply is the input block unchanged. `memcpy` may not be given overlapping buffers,
        // so nothing is copied when both are the same one.
        if (out != in) std::memcpy(out, in, 20);
        return reply(20);
    }
    case 0x232148: chip_.reset_engine(); return kNoError;
    case 0x23204C: return ring_request(0, true, out, cb_out, ret);
    case 0x23215C: return ring_request(1, true, out, cb_out, ret);
    case 0x232050: return ring_request(0, false, out, cb_out, ret);
    case 0x232160: return ring_request(1, false, out, cb_out, ret);
    case 0x232044:
    case 0x232048:
    case 0x232134:
    case 0x232138: return writeback(code, in, cb_in);
    case 0x2320CC:
    case 0x2320D4:
    case 0x2320D8: {
        int c = controller_of_input(in, cb_in);
        if (c < 0) return kInvalidParameter;
        // 0x2320CC selects programmed I/O; the other two select bus mastering and differ only in
        // the flag, which is true for 0x2320D8.
        if (code == 0x2320CC)
            chip_.set_pio(c);
        else
            chip_.set_bus_master(c, code == 0x2320D8);
        return kNoError;
    }
    case 0x23217C: {
        uint32_t w[4] = {static_cast<uint32_t>(dma_copy_.size()), addr(dma_copy_.data()), 0x00F00000, 0};
        std::memcpy(out, w, 16);
        return reply(16);
    }
    case 0x232184: put(out, 0, k.device_switch_state); return reply(4);
    case 0x2321AC:
        put(out, 0, k.cursor_save ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cursor_save_.data())) : 0);
        put(out, 1, 0);
        return reply(8);
    case 0x23203C:
        // The driver receives the addresses of the pool words themselves, not copies, so the
        // arrays must stay where they are while it uses them.
        for (unsigned i = 0; i < 5; ++i) put(out, i, addr(pools_[i].data()));
        return reply(20);
    case IOCTL_VIDEO_SET_COLOR_REGISTERS: return miniport::load_colors(palette_, in, cb_in);
    case 0x232054: {  // the indirect buffer: size, address, bus address, a word not used
        // One buffer at a time: the test for an existing one comes first, so a second request
        // allocates nothing and leaves the first intact.
        if (indirect_.base || !allocate_indirect(k.indirect_bytes)) return kInvalidParameter;
        // The pool lies where the chip reaches it both as a bus master and in its own address space
        // (the 3D engine fetches vertex arrays kept in the pool), clear of video memory.
        const PhysAddr phys = config_.indirect_bus_address;
        bus_.map_ram(phys, indirect_.base, k.indirect_bytes);
        chip_.map_system(static_cast<uint32_t>(phys), indirect_.base, k.indirect_bytes);
        uint32_t w[4] = {k.indirect_bytes, addr(indirect_.base), static_cast<uint32_t>(phys), 0};
        std::memcpy(out, w, 16);
        return reply(16);
    }
    case 0x232058:
        if (!indirect_.base) return kInvalidParameter;
        free_indirect();
        return kNoError;
    case 0x23206C:
        std::memcpy(gamma_.data(), in, 1024);
        ++gamma_loads_;
        return kNoError;
    case 0x2320C0:  // the process the request came from
        put(out, 0, plat::gdi::current_process());
        put(out, 1, 0);
        return reply(8);
    case 0x2320F8: put(out, 0, config_.gamma_mode); return reply(4);
    case 0x2320FC: config_.gamma_mode = word(in, 0); return kNoError;
    case 0x232100:  // the overlay and its bandwidth for {pitch, height, format code}
        // Format codes 1 to 8 are accepted, and none at all when the configuration grants the
        // overlay no bandwidth. A refused request keeps the earlier reservation.
        if (!k.overlay_bandwidth || word(in, 2) == 0 || word(in, 2) > 8) return kInvalidParameter;
        std::memcpy(overlay_reserved_.data(), in, 12);
        return kNoError;
    case 0x232104: overlay_reserved_ = {}; return kNoError;
    case 0x232174:
    case 0x232178:
    case 0x232190:
        // Only 0x232174 can carry a pointer, in word 2 of its input; a zero there, or either of
        // the other codes, passes null.
        return flips_->request(code, in, code == 0x232174 && word(in, 2) ? ptr(word(in, 2)) : nullptr, out, ret) ? kNoError : kInvalidParameter;
    case 0x232078: return agp_pages(true, in, cb_in);
    case 0x23207C: return agp_pages(false, in, cb_in);
    default:
        // An empty result means the code is not an escape service, and it falls through to
        // `map_user`. An escape can change the configuration, so after an adjustment the overlay
        // controls are worked out again from it and sent to the chip.
        if (auto status = escapes_.answer(config_, k.controllers_shown, code, in, cb_in, out, cb_out, ret)) {
            if (miniport::writes_adjustment(code, in, *status)) chip_.set_overlay_controls(miniport::overlay_controls(config_));
            return *status;
        }
        return map_user(code, in, cb_in, out, cb_out, ret);
    }
}

unsigned Miniport::flips_carried_out() const { return flips_->carried_out(); }
const std::array<uint32_t, 3>& Miniport::scheduled_flip() const { return flips_->scheduled(); }

// Backs the buffer with an anonymous memory file instead of plain heap memory, so that `map_user`
// can map the same pages a second time for a process. On failure the descriptor is closed and
// `indirect_` stays empty.
bool Miniport::allocate_indirect(uint32_t bytes) {
    int fd = memfd_create("cordix-indirect", MFD_CLOEXEC);
    if (fd < 0) return false;
    // The file starts with no length and must be sized before it is mapped, since touching a page
    // past the end of a file raises a bus error.
    void* base = ftruncate(fd, bytes) == 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (base == MAP_FAILED) {
        close(fd);
        return false;
    }
    indirect_ = {fd, static_cast<uint8_t*>(base), bytes};
    return true;
}

// Takes the buffer down from the outside in: the chip's and the bus's entries, then the process
// views, then the driver's own mapping and the file. With no buffer it does nothing, so the
// destructor can call it unconditionally.
void Miniport::free_indirect() {
    if (!indirect_.base) return;
    chip_.unmap_system(indirect_.base);
    bus_.unmap_ram(indirect_.base);
    for (auto it = views_.begin(); it != views_.end();) {
        // A null view records an address shared with the driver, not a mapping of this buffer, so
        // it outlives the buffer.
        if (!it->second) {
            ++it;
            continue;
        }
        plat::gdi::user_detach(it->second);
        // `munmap` needs the size kept in `mappings_`, so that entry may be erased only
        // afterwards.
        munmap(it->second, mappings_[it->first]);
        mappings_.erase(it->first);
        it = views_.erase(it);
    }
    munmap(indirect_.base, indirect_.bytes);
    close(indirect_.fd);
    indirect_ = {};
}

// Allocates or releases a controller's command ring. An empty vector means there is no ring, and
// this is the only record of it.
uint32_t Miniport::ring_request(unsigned c, bool allocate, uint8_t* out, uint32_t, uint32_t* ret) {
    if (c == 1 && !config_.second_controller) return kInvalidFunction;
    std::vector<uint32_t>& r = ring_[c];
    if (!allocate) {
        if (r.empty()) return kInvalidParameter;
        // The chip must let go of the ring before its bus address and then its memory disappear.
        chip_.clear_ring(c);
        bus_.unmap_ram(r.data());
        r = {};
        return kNoError;
    }
    if (!r.empty()) return kInvalidParameter;  // one ring per controller
    // The ring starts out as zeros. Chip, bus and driver all hold its address from here on, so the
    // vector must not be resized until the ring is released.
    r.assign(config_.ring_bytes / 4, 0);
    PhysAddr phys = bus_.allocate_ram(r.data(), config_.ring_bytes);
    // The chip takes the length in dwords while the reply gives bytes: a ring of 65,536 bytes is
    // 16,384 to the chip.
    chip_.set_ring(c, phys, static_cast<uint32_t>(r.size()));
    uint32_t w[4] = {config_.ring_bytes, addr(r.data()), static_cast<uint32_t>(phys), config_.ring_alignment};
    std::memcpy(out, w, 16);
    if (ret) *ret = 16;
    return kNoError;
}

// Sets or stops the addresses at which the chip reports its progress. The two codes that stop a
// report need only a valid controller; the two that set one also need a non-null, dword-aligned
// address in word 1.
uint32_t Miniport::writeback(uint32_t code, uint8_t* in, uint32_t cb_in) {
    int c = controller_of_input(in, cb_in);
    if (c < 0) return kInvalidParameter;
    switch (code) {
    case 0x232044: {  // read index: one dword
        void* where = ptr(word(in, 1));
        if (!where || (word(in, 1) & 3)) return kInvalidParameter;
        // This must come before `physical_of`, which has no address to give for memory the bus
        // does not know yet.
        map_for_device(where, 4);
        chip_.set_read_index_writeback(c, bus_.physical_of(where));
        return kNoError;
    }
    case 0x232134: {  // retired then consumed stamp: four dwords
        void* where = ptr(word(in, 1));
        if (!where || (word(in, 1) & 3)) return kInvalidParameter;
        map_for_device(where, 16);
        chip_.set_timestamp_writeback(c, bus_.physical_of(where));
        return kNoError;
    }
    case 0x232048: chip_.set_read_index_writeback(c, std::nullopt); return kNoError;
    default: chip_.set_timestamp_writeback(c, std::nullopt); return kNoError;
    }
}

// Marks whole pages of the aperture as committed or not. With 4,096-byte pages, a start 0x3000
// past the base and a length of 0x2000 touch pages 3 and 4. Committing a page twice or releasing
// one that is not committed changes nothing.
uint32_t Miniport::agp_pages(bool commit, uint8_t* in, uint32_t) {
    uint32_t start = word(in, 2), length = word(in, 5), page = config_.page_size;
    uint32_t base = addr(agp_base());
    // The test against the base comes first because the unsigned subtraction would wrap below it;
    // the 64-bit sum keeps a huge length from wrapping past the limit.
    if (start < base || length == 0 || start % page || length % page || start - base + uint64_t{length} > config_.agp_bytes)
        return kInvalidParameter;
    for (uint32_t p = (start - base) / page; p < (start - base + length) / page; ++p) {
        if (commit)
            committed_.insert(p);
        else
            committed_.erase(p);
    }
    return kNoError;
}

// Maps memory for a process or undoes such a mapping. Depending on the block, the process gets a
// second view of the indirect buffer, the driver's own address, or a bare number with nothing
// mapped behind it. `mappings_` records the size in all three cases, `views_` only the first two.
uint32_t Miniport::map_user(uint32_t code, uint8_t* in, uint32_t, uint8_t* out, uint32_t, uint32_t* ret) {
    bool frame_buffer = code == IOCTL_VIDEO_SHARE_VIDEO_MEMORY || code == IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY;
    // A code that is not one of these three is handled as an unmap.
    bool map = code == IOCTL_VIDEO_SHARE_VIDEO_MEMORY || code == 0x2320A0 || code == 0x232088;
    // Read before the shared buffer is overwritten.
    uint32_t size = word(in, 2), user_in = word(in, 3), pid = word(in, 0);
    // For the frame buffer this is word 1, an offset into video memory. For other blocks it is
    // word 3, which holds the driver's address in a map request and the user address in an unmap.
    uint32_t kernel = word(in, frame_buffer ? 1 : 3);
    uint32_t reply_bytes = frame_buffer ? 12 : 16;
    std::memset(out, 0, reply_bytes);
    if (map) {
        if (size == 0) return kInvalidParameter;
        uint32_t user = next_user_;
        if (!frame_buffer && indirect_.base && kernel == addr(indirect_.base)) {
            // A real view of the pool for the process, writable by it.
            if (size > indirect_.bytes) return kInvalidParameter;
            void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, indirect_.fd, 0);
            if (view == MAP_FAILED) return kInvalidParameter;
            if (!plat::gdi::user_attach(pid, view, size)) {
                munmap(view, size);
                return kInvalidParameter;
            }
            user = addr(view);
            // A non-null view marks a mapping made here, which must be detached and unmapped; a
            // null one, as below, is only detached.
            views_[user] = view;
        } else if (const uint32_t same = frame_buffer ? addr(chip_.video_memory().data()) + kernel : kernel;
                   config_.user_views &&
                   (views_.count(same) || plat::gdi::user_attach(pid, reinterpret_cast<void*>(uintptr_t(same)), size))) {
            // The process reaches the memory where the driver does (one address space here); a block
            // mapped again keeps its view.
            user = same;
            views_[user] = nullptr;
        } else {
            // Reserves address space in steps of 64 KB so that successive blocks do not overlap: a
            // size of 0x12345 moves the next address on by 0x20000.
            next_user_ += (size + 0xFFFF) & ~0xFFFFu;
        }
        mappings_[user] = size;
        put(out, 2, user);
        // The low half is the number of mappings, counted with the new one: the third gives
        // 0xA6A60003.
        if (code == 0x2320A0) put(out, 3, 0xA6A60000 | (mappings_.size() & 0xFFFF));
    } else {
        auto m = mappings_.find(user_in);
        // The unmap must repeat the exact size of the map, so part of a block cannot be released.
        if (m == mappings_.end() || m->second != size) return kInvalidParameter;
        auto v = views_.find(user_in);
        if (v != views_.end()) {
            // The process is detached while the view still exists, and the memory is unmapped
            // after that.
            plat::gdi::user_detach(v->second ? v->second : reinterpret_cast<void*>(static_cast<uintptr_t>(user_in)));
            if (v->second) munmap(v->second, size);
            views_.erase(v);
        }
        mappings_.erase(m);
    }
    if (ret) *ret = reply_bytes;
    return kNoError;
}

}  // namespace sim::cordix
