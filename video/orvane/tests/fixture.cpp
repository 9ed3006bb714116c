#include "fixture.h"

#include <cstring>

namespace orvtest {

sim::orvane::Adapter& Orvane::adapter(sim::orvane::Config config) {
    model = std::make_unique<sim::orvane::Adapter>(config);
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

void Orvane::set_rates(const char* name, const char* list) { plat::nt::registry_set_string(key, name, list); }
void Orvane::set_dword(const char* name, ULONG value) { plat::nt::registry_set_dword(key, name, value); }
void Orvane::set_string(const char* name, const char* value) { plat::nt::registry_set_string(key, name, value); }

std::vector<std::pair<uint8_t, uint8_t>> Orvane::indexed_writes(uint16_t index_port) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    uint8_t index = 0;
    for (const sim::Access& a : sim::bus().log()) {
        if (a.space != sim::Space::Io || !a.write) continue;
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
