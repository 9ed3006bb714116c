// orvane's video ROM tables: an adapter the system BIOS never started loads with a ROM image that the
// input damages (bytes rewritten, the image cut short), with a panel, a TV or nothing on the second
// path, then takes a few mode sets, each one made from the image's tables.
#include "input.h"
#include "orvane_bench.h"
#include "sim/orvane/rom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::OrvaneBench bench;
    const uint8_t setup = in.u8();
    sim::orvane::Config c;
    c.started_by_bios = false;
    // 8 MB, the smallest geometry the start sizes: every mode set clears the whole memory.
    c.memory_row = 11;
    c.memory_column = 8;
    c.memory_bank = 1;
    auto& a = bench.adapter_without_monitors(c);
    a.seq(0x14) = 0;  // the memory controller as power-on leaves it
    a.attach_crt2(static_cast<sim::orvane::Crt2Device>(setup % 3));
    if (setup & 4) a.seq(0x38) = 0x21;  // PAL
    std::vector<uint8_t> rom = sim::orvane::rom_image();
    for (int n = in.u8() % 32; n > 0 && !in.empty(); --n) {
        size_t at = in.u16() % rom.size();
        for (uint8_t b : in.bytes(in.u8() % 8))
            if (at < rom.size()) rom[at++] = b;
    }
    if (setup & 8) rom.resize(in.u16() % rom.size());
    plat::videoport::add_file("\\SystemRoot\\System32\\tovk31.bin", rom);
    if (setup & 16) {
        bench.set_dword("Tov.2D.Behavior", 1);
        UCHAR config = setup & 32 ? 0x19 : 0x1A;  // clone arrangement with the TV or the panel
        plat::nt::registry_set(bench.key, "Tov.2D.MapTable", REG_BINARY, std::vector<uint8_t>(16, config));
    }
    bench.set_rates("2D_BI01", "60.72.75");
    bench.set_rates("2D_BI05", "60");
    bench.set_rates("2D_BI11", "60");
    if (bench.load() != STATUS_SUCCESS) return 0;
    for (int n = 0; n < 4 && !in.empty(); ++n) {
        const uint8_t mode[4] = {in.u8(), 0, 0, 0};  // an index into the mode table
        bench.request(IOCTL_VIDEO_SET_CURRENT_MODE, std::vector<uint8_t>(mode, mode + 4), 0);
    }
    return 0;
}
