/*
 * Holds the 256 bytes of a PCI function's configuration space and answers accesses to them. The
 * builder methods fill it through poke, which stores whatever it is given and then tells changed_.
 * Software's accesses come through read and write, where hooks are asked first and BARs and ids
 * are protected. bar_mask_ links the two sides: bar and expansion_rom set it, write obeys it.
 */
#include <cstring>

#include "sim/access.h"
#include "sim/bus.h"

namespace sim {

namespace {
constexpr uint8_t kStatus = 0x06;
constexpr uint16_t kStatusCapList = 0x0010;
constexpr uint8_t kBar0 = 0x10;
constexpr uint8_t kRom = 0x30;
constexpr uint8_t kCapPtr = 0x34;
constexpr uint8_t kIntLine = 0x3C;

int bar_slot(uint8_t offset) {
    if (offset >= kBar0 && offset < kBar0 + 24 && (offset & 3) == 0) return (offset - kBar0) / 4;
    if (offset == kRom) return 6;
    return -1;
}
}  // namespace

PciFunction::PciFunction(uint8_t bus, uint8_t device, uint8_t function, std::string owner)
    : owner_(std::move(owner)), bus_(bus), device_(device), function_(function) {}

PciFunction& PciFunction::ids(uint16_t vendor, uint16_t device_id, uint8_t revision, uint32_t class_code,
                              uint16_t subsys_vendor, uint16_t subsys_id) {
    poke(0x00, vendor, 2);
    poke(0x02, device_id, 2);
    poke(0x08, revision, 1);
    poke(0x09, class_code & 0xFFFFFF, 1);
    poke(0x0A, (class_code >> 8) & 0xFFFF, 2);
    poke(0x2C, subsys_vendor, 2);
    poke(0x2E, subsys_id, 2);
    return *this;
}

PciFunction& PciFunction::bar(unsigned index, uint32_t base, uint32_t size, bool io, bool prefetchable) {
    if (index >= 6) return *this;
    uint32_t low_bits = io ? 0x1 : (prefetchable ? 0x8 : 0x0);
    // size must be a power of two for this to be a mask: 0x1000 bytes of memory give 0xFFFFF000.
    bar_mask_[index] = ~(size - 1) & (io ? ~0x3u : ~0xFu);
    poke(kBar0 + 4 * index, (base & bar_mask_[index]) | low_bits);
    return *this;
}

PciFunction& PciFunction::expansion_rom(uint32_t base, uint32_t size) {
    // Bit 0, the ROM's enable bit, stays writable beside the address bits; the base is stored with
    // it clear.
    bar_mask_[6] = ~(size - 1) | 0x1;
    poke(kRom, base & ~(size - 1));
    return *this;
}

PciFunction& PciFunction::interrupt(uint8_t line, uint8_t pin) {
    poke(kIntLine, line, 1);
    poke(kIntLine + 1, pin, 1);
    return *this;
}

PciFunction& PciFunction::capability(uint8_t id, const std::vector<uint8_t>& body) {
    uint8_t at = next_cap_;
    // A capability that would run past the end of the space is dropped whole, leaving the list as
    // it was.
    if (at + 2 + body.size() > 256) return *this;
    config_[at] = id;
    config_[at + 1] = 0;
    std::memcpy(config_ + at + 2, body.data(), body.size());
    // Link it at the end of the list.
    if (config_[kCapPtr] == 0) {
        config_[kCapPtr] = at;
    } else {
        uint8_t p = config_[kCapPtr];
        while (config_[p + 1] != 0) p = config_[p + 1];
        config_[p + 1] = at;
    }
    poke(kStatus, peek(kStatus, 2) | kStatusCapList, 2);
    // The next capability starts on a multiple of four: one at 0x40 with a 5-byte body ends at
    // 0x47, so the next goes to 0x48.
    next_cap_ = static_cast<uint8_t>((at + 2 + body.size() + 3) & ~3u);
    return *this;
}

uint32_t PciFunction::peek(uint8_t offset, unsigned width) const {
    uint32_t v = 0;
    if (offset + width <= 256) v = detail::load(config_ + offset, width);
    return v;
}

void PciFunction::poke(uint8_t offset, uint32_t value, unsigned width) {
    if (offset + width > 256) return;
    detail::store(config_ + offset, value, width);
    if (changed_) changed_(offset, width);
}

uint32_t PciFunction::read(uint8_t offset, unsigned width) {
    uint32_t stored = peek(offset, width);
    // Hooks match the starting offset exactly: one at 0x44 is not asked about a byte read at 0x45.
    if (auto h = read_hooks_.find(offset); h != read_hooks_.end()) return h->second(offset, width, stored);
    return stored;
}

void PciFunction::write(uint8_t offset, uint32_t value, unsigned width) {
    if (auto h = write_hooks_.find(offset); h != write_hooks_.end() && !h->second(offset, width, value)) return;
    int slot = bar_slot(offset);
    if (slot >= 0 && width == 4) {
        // Only the decoded address bits take a write, which is how software sizes a BAR.
        uint32_t mask = bar_mask_[slot];
        // Bits outside the mask survive, such as the type bits of a BAR. Writing all ones to a
        // 0x10000-byte ROM slot leaves 0xFFFF0001, from which software works out the size.
        uint32_t fixed = peek(offset) & ~mask & (slot == 6 ? ~0x1u : 0xFu);
        poke(offset, (value & mask) | fixed);
        return;
    }
    if (offset < 0x08 && offset + width <= 0x04) return;  // ids are read-only
    poke(offset, value, width);
}

}  // namespace sim
