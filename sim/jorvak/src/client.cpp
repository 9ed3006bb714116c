// The miniport's requests for the OpenGL client driver: blocks mapped into its process (new ones, the
// client-state block, or part of video memory), and the pages of its own that the OpenGL buffers,
// non-local surfaces and the decoder's buffer take, kept at the top of the frame buffer in the area
// the miniport reserves. A page block answers where the chip reaches it (its frame-buffer offset) and
// where the processor does. The simulation runs one address space, so a mapping's user address is its
// kernel address.
#include <algorithm>
#include <cstring>

#include "sim/jorvak/miniport.h"

namespace sim::jorvak {

namespace {
constexpr uint32_t kAllocVideo = 0x2325C0, kFreeVideo = 0x2325C4, kMap = 0x2325E0, kUnmap = 0x2325E4;
constexpr uint32_t kBlock = 32, kMapIn = 16, kMapOut = 24, kNewBlockMax = 0x10000;

uint32_t word(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
void put(uint8_t* p, uint32_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
bool inside(uint32_t a, uint32_t n, uint32_t base, uint32_t size) { return a >= base && n <= size && a - base <= size - n; }
}  // namespace

bool Miniport::client_may_map(uint32_t kernel, uint32_t length) {
    auto& vram = chip_.video_memory();
    return inside(kernel, length, address(adapter_->lock), sizeof adapter_->lock) ||
           inside(kernel, length, address(vram.data()), static_cast<uint32_t>(vram.size())) ||
           chip_.in_aperture(reinterpret_cast<const void*>(static_cast<uintptr_t>(kernel)), length);
}

uint32_t Miniport::client_request(uint32_t code, uint8_t* in, uint32_t cb_in, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    switch (code) {
    case kMap: {
        if (!in || cb_in < kMapIn) return kInvalidParameter;
        if (!out || cb_out < kMapOut) return kInsufficientBuffer;
        uint32_t length = word(in, 8), kernel = word(in, 12);
        ClientMapping m{kernel, length, nullptr};
        if (!length) return kInvalidParameter;
        if (!kernel) {
            if (length > kNewBlockMax) return kInvalidParameter;
            m.block = std::make_unique<uint8_t[]>(length);
            m.address = address(m.block.get());
        } else if (!client_may_map(kernel, length)) {
            return kInvalidParameter;
        }
        uint32_t handle = next_handle_++;
        std::memset(out, 0, kMapOut);
        put(out, 0x00, handle);
        put(out, 0x04, length);
        put(out, 0x08, m.address);
        put(out, 0x0C, handle ^ 0xA5A50000);
        put(out, 0x14, m.address);
        client_maps_[handle] = std::move(m);
        if (ret) *ret = kMapOut;
        return kNoError;
    }
    case kUnmap: {
        if (!in || cb_in < kMapIn) return kInvalidParameter;
        auto it = client_maps_.find(word(in, 8));
        if (it == client_maps_.end() || it->second.address != word(in, 4)) return kInvalidParameter;
        client_maps_.erase(it);
        return kNoError;
    }
    case kAllocVideo: {
        if (!in || !out || cb_in < kBlock || cb_out < kBlock) return kInvalidParameter;
        uint32_t pages = word(in, 8);
        // The reserve lies inside the memory the chip has, whatever the configuration says; a chip
        // with more memory than its board stands for AGP memory it reaches past the board's.
        const uint32_t chip = static_cast<uint32_t>(chip_.video_memory().size());
        uint32_t top = std::min<uint32_t>(config_.video_memory, chip), base = 0;
        if (chip > config_.video_memory) {
            base = config_.video_memory;
            top = chip;
        } else {
            if (config_.reserved_first > top) return kInvalidParameter;
            base = top - config_.reserved_first;
        }
        if (!pages || pages > (top - base) / 4096) return kInvalidParameter;
        uint32_t bytes = pages * 4096, at = base;
        for (auto [offset, size] : private_blocks_) {
            if (offset - at >= bytes) break;
            at = offset + size;
        }
        if (at > top || top - at < bytes) return kInvalidParameter;
        private_blocks_[at] = bytes;
        if (out != in) std::memcpy(out, in, kBlock);
        put(out, 0x04, 1);
        put(out, 0x10, at);
        put(out, 0x1C, config_.unmapped_pages ? 0 : address(chip_.video_memory().data() + at));
        if (ret) *ret = kBlock;
        return kNoError;
    }
    case kFreeVideo: {
        if (!in || cb_in < kBlock) return kInvalidParameter;
        uint32_t at = word(in, 0x10);
        auto it = private_blocks_.find(at);
        uint32_t linear = word(in, 0x1C);
        if (it == private_blocks_.end() || (linear && linear != address(chip_.video_memory().data() + at)))
            return kInvalidParameter;
        private_blocks_.erase(it);
        return kNoError;
    }
    default:
        return kInvalidFunction;
    }
}

}  // namespace sim::jorvak
