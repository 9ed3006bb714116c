/*
 * Builds a ROM image in memory from chained calls, each placing one structure at an offset the
 * caller picks. Multi-byte numbers go in little-endian. Everything written after construction
 * passes through byte(), whose at() throws when the offset lies beyond the image. Where calls
 * overlap, the later one wins.
 */
#include "sim/hollin/bios_image.h"

namespace sim::hollin {

BiosImage::BiosImage(uint8_t image_blocks, uint32_t rom_size) : rom_(rom_size, 0) {
    rom_[0] = 0x55;
    rom_[1] = 0xAA;
    rom_[2] = image_blocks;
}

BiosImage& BiosImage::byte(uint32_t at, uint8_t v) {
    rom_.at(at) = v;
    return *this;
}

BiosImage& BiosImage::bytes(uint32_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        byte(static_cast<uint32_t>(at + i), static_cast<uint8_t>(s[i]));
    }
    return *this;
}

BiosImage& BiosImage::dword(uint32_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) {
        byte(at + i, static_cast<uint8_t>(v >> (8 * i)));
    }
    return *this;
}

BiosImage& BiosImage::pcir(uint32_t at, uint16_t code_revision) {
    byte(0x18, static_cast<uint8_t>(at));
    byte(0x19, static_cast<uint8_t>(at >> 8));
    bytes(at, "PCIR");
    byte(at + 0x12, static_cast<uint8_t>(code_revision));
    byte(at + 0x13, static_cast<uint8_t>(code_revision >> 8));
    return *this;
}

BiosImage& BiosImage::pins(uint32_t at, std::vector<uint8_t> block) {
    block.resize(block.size() < 4 ? 4 : block.size());
    block[0] = 0x2E;
    block[1] = 0x41;
    uint8_t length = block[2];
    if (length > 0) {
        block.resize(length < block.size() ? block.size() : length);
        uint8_t sum = 0;
        for (unsigned i = 0; i + 1 < length; ++i) {
            sum = static_cast<uint8_t>(sum + block[i]);
        }
        // Makes the first `length` bytes sum to 0 modulo 256: a 64-byte block that is otherwise
        // zero sums to 0x2E + 0x41 + 0x40 = 0xAF, so its last byte becomes 0x51.
        block[length - 1] = static_cast<uint8_t>(0x100 - sum);
    }
    for (size_t i = 0; i < block.size(); ++i) {
        byte(static_cast<uint32_t>(at + i), block[i]);
    }
    return *this;
}

BiosImage& BiosImage::old_pins(uint32_t at, const std::vector<uint8_t>& block) {
    byte(0x7FFC, static_cast<uint8_t>(at));
    byte(0x7FFD, static_cast<uint8_t>(at >> 8));
    for (size_t i = 0; i < block.size(); ++i) {
        byte(static_cast<uint32_t>(at + i), block[i]);
    }
    // Written after the copy, so 64 replaces whatever the block holds in its first byte.
    return byte(at, 64);
}

BiosImage& BiosImage::patch_block(uint32_t at, const std::vector<Record>& records, const std::vector<Entry>& entries) {
    bytes(at, "_HSL");
    uint32_t p = at + 4;
    for (size_t i = 0; i < records.size(); ++i) {
        dword(p, records[i].first);
        // Bit 7 says that another record follows, so the last record leaves it clear.
        byte(p + 4, static_cast<uint8_t>((records[i].width & 0x7F) | (i + 1 < records.size() ? 0x80 : 0)));
        p += 5;
    }
    uint32_t total = 0;
    for (const Entry& e : entries) {
        // Counts code bytes alone: codes of 3 and 5 bytes give 8, though with their 4-byte headers
        // the entries take 16.
        total += static_cast<uint32_t>(e.code.size());
    }
    dword(p, total);
    p += 4;
    for (const Entry& e : entries) {
        byte(p, e.table);
        byte(p + 1, e.index);
        byte(p + 2, static_cast<uint8_t>(e.code.size()));
        byte(p + 3, static_cast<uint8_t>(e.code.size() >> 8));
        bytes(p + 4, e.code);
        p += 4 + static_cast<uint32_t>(e.code.size());
    }
    return *this;
}

}  // namespace sim::hollin
