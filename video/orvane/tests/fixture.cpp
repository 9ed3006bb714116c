/*
 * Connects the tests to a simulated adapter and to the driver loaded on top of it. A test first
 * calls adapter(), which creates the model and routes BIOS calls to it, then writes registry
 * values, and then calls load(), which runs the driver's own entry point. After that, requests go
 * through the video port, and the results are read from replies, the device extension or the bus
 * log.
 */
#include "fixture.h"

#include <cstring>

namespace orvtest {

// The size can only lengthen the packet: two words give 16 bytes, a size of 32 pads them with
// zeros, and a size of 8 changes nothing.
std::vector<uint8_t> packet(ULONG sub, ULONG op, std::vector<ULONG> data, ULONG size) {
    std::vector<uint8_t> p(8 + 4 * data.size());
    std::memcpy(p.data(), &sub, 4);
    std::memcpy(p.data() + 4, &op, 4);
    if (!data.empty()) std::memcpy(p.data() + 8, data.data(), 4 * data.size());
    if (size > p.size()) p.resize(size);
    return p;
}

// The caller must make sure that four bytes exist at this offset; check the reply's length first.
ULONG u32(const std::vector<uint8_t>& b, size_t at) {
    ULONG v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
LONG i32(const std::vector<uint8_t>& b, size_t at) { return static_cast<LONG>(u32(b, at)); }
USHORT u16(const std::vector<uint8_t>& b, size_t at) {
    USHORT v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

sim::orvane::Adapter& Orvane::adapter(sim::orvane::Config config) {
    model = std::make_unique<sim::orvane::Adapter>(config);
    // The model is looked up at the time of the call, so a second adapter() takes over the BIOS
    // calls too. Only EAX and EBX are copied back to the driver.
    plat::videoport::set_int10([this](VIDEO_X86_BIOS_ARGUMENTS& a) {
        sim::orvane::BiosRegs r{a.Eax, a.Ebx, a.Ecx, a.Edx, a.Esi, a.Edi, a.Ebp};
        VP_STATUS s = static_cast<VP_STATUS>(model->int10(r));
        a.Eax = r.eax;
        a.Ebx = r.ebx;
        return s;
    });
    return *model;
}

ULONG Orvane::load() { return plat::videoport::load(DriverEntry, "orvane"); }

VP_STATUS Orvane::set_mode(USHORT w, USHORT h, USHORT bpp, ULONG rate) {
    // The position in the table is itself the mode number the driver expects. Without a match
    // nothing is sent.
    for (ULONG i = 0; i < hwde()->ulModeCount; ++i) {
        const VGA_MODE& m = hwde()->pModeTable[i];
        if (m.usWidth == w && m.usHeight == h && m.usBitsPerPixel == bpp && (!rate || m.ulRefreshRate == rate) &&
            m.bOffered)
            return request(IOCTL_VIDEO_SET_CURRENT_MODE, bytes(i), 0).status;
    }
    return ERROR_INVALID_PARAMETER;
}

void Orvane::set_rates(const char* name, const char* list) { plat::nt::registry_set_string(key, name, list); }
void Orvane::set_dword(const char* name, ULONG value) { plat::nt::registry_set_dword(key, name, value); }
void Orvane::set_string(const char* name, const char* value) { plat::nt::registry_set_string(key, name, value); }

std::vector<std::pair<uint8_t, uint8_t>> Orvane::indexed_writes(uint16_t index_port) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    uint8_t index = 0;
    for (const sim::Access& a : sim::bus().log()) {
        if (a.space != sim::Space::Io || !a.write) continue;
        // A 16-bit write carries both halves, index in the low byte: 0x3009 is recorded as index
        // 0x09, value 0x30. Byte writes come in pairs, so the index is remembered until the data
        // port is written.
        if (a.address == index_port && a.width == 2) {
            out.push_back({static_cast<uint8_t>(a.value), static_cast<uint8_t>(a.value >> 8)});
        } else if (a.address == index_port) {
            index = static_cast<uint8_t>(a.value);
        } else if (a.address == index_port + 1u) {
            out.push_back({index, static_cast<uint8_t>(a.value)});
        }
    }
    return out;
}

}  // namespace orvtest
