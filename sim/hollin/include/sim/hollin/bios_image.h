// Builds video BIOS images: the ROM header, the PCI data structure, the PInS board-information
// block (new layout with its checksum, or the oldest 64-byte layout) and "_HSL" patch blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::hollin {

class BiosImage {
public:
    // `image_blocks` is ROM byte 2: the image size in 512-byte units.
    explicit BiosImage(uint8_t image_blocks = 64, uint32_t rom_size = 0x10000);

    BiosImage& pcir(uint32_t at, uint16_t code_revision);
    // Places `block` (its byte 2 is its length) and fixes its last byte so the block sums to 0.
    BiosImage& pins(uint32_t at, std::vector<uint8_t> block);
    // The oldest layout: 64 bytes starting with 64, reached through the pointer at 0x7FFC.
    BiosImage& old_pins(uint32_t at, const std::vector<uint8_t>& block);

    struct Record {
        uint32_t first;
        uint8_t width;
    };
    struct Entry {
        uint8_t table;
        uint8_t index;
        std::string code;
    };
    BiosImage& patch_block(uint32_t at, const std::vector<Record>& records, const std::vector<Entry>& entries);

    BiosImage& byte(uint32_t at, uint8_t v);
    BiosImage& bytes(uint32_t at, const std::string& s);
    BiosImage& dword(uint32_t at, uint32_t v);

    const std::vector<uint8_t>& data() const { return rom_; }

private:
    std::vector<uint8_t> rom_;
};

}  // namespace sim::hollin
