// orvane: the video miniport finds a family-D adapter, builds its modes from the installation's
// rate lists and the monitor's EDID, sets one and reports what the BIOS was told; drives a panel
// and a TV on the second path (gamma per path, TV position and filter); and starts a second adapter
// the system BIOS never ran, from its ROM image.
#include <cstring>
#include <fstream>
#include <iomanip>

#include "nt/registry.h"
#include "plat/nt.h"
#include "plat/videoport.h"
#include "scenario.h"
#include "sim/i2c/edid.h"
#include "sim/orvane/adapter.h"
#include "sim/orvane/rom.h"
#include "video/ioctl.h"
#include "video_bios.h"

namespace {

// The miniport's private video-bridge control request, as its display driver sends it.
constexpr ULONG kVbControl = 0x23C004;

// The request layout shared by the bridge calls below is the sub-function at byte 0, the operation
// at byte 4 and the arguments from byte 8. In this scenario operation 1 sets a value and operation
// 0 reads it back. The size pads with zeros and never cuts: {6, -3} with size 16 fills the packet
// exactly, while an empty list with size 8 leaves just the two header words.
std::vector<uint8_t> vb_packet(ULONG sub, ULONG op, std::vector<ULONG> data, ULONG size) {
    std::vector<uint8_t> p(8 + 4 * data.size());
    std::memcpy(p.data(), &sub, 4);
    std::memcpy(p.data() + 4, &op, 4);
    if (!data.empty()) std::memcpy(p.data() + 8, data.data(), 4 * data.size());
    if (size > p.size()) p.resize(size);
    return p;
}

// Reads one signed 32-bit word at a byte offset. A reply too short to hold it gives 0, so a
// truncated answer fails the later comparisons with nonzero values instead of reading past the
// buffer.
LONG word_at(const std::vector<uint8_t>& b, size_t at) {
    LONG v = 0;
    if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The modes a device offers, read the way its display driver reads them.
std::vector<VIDEO_MODE_INFORMATION> offered_modes(unsigned device) {
    auto num = plat::videoport::request(device, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, 8);
    VIDEO_NUM_MODES n{};
    // The copy takes no more than the reply holds, and n starts zeroed, so an empty reply means no
    // modes and the loop below does not run.
    std::memcpy(&n, num.output.data(), std::min(num.output.size(), sizeof(n)));
    // One VIDEO_MODE_INFORMATION is twenty 32-bit fields, 80 bytes, so the output buffer is sized
    // from the count just received. The count request therefore has to come first.
    auto list = plat::videoport::request(device, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, n.NumModes * 80);
    std::vector<VIDEO_MODE_INFORMATION> modes;
    // Both the announced count and the bytes really returned limit the loop, and a partial record
    // at the end is dropped. With 3 modes announced but 200 bytes returned, records 0 and 1 are
    // read and the third is left out, as it would need 240.
    for (ULONG i = 0; i < n.NumModes && (i + 1) * 80 <= list.output.size(); ++i) {
        VIDEO_MODE_INFORMATION mi;
        std::memcpy(&mi, list.output.data() + i * 80, 80);
        modes.push_back(mi);
    }
    return modes;
}

// Finds a mode by size and depth alone: the refresh rate is not compared, so the first matching
// record wins when several rates are offered. 0xFFFFFFFF stands for no match. The list is
// requested again from the device on each call, so the driver must already be loaded.
ULONG mode_index(unsigned device, USHORT w, USHORT h, USHORT bpp) {
    for (const VIDEO_MODE_INFORMATION& mi : offered_modes(device))
        if (mi.VisScreenWidth == w && mi.VisScreenHeight == h && mi.BitsPerPlane == bpp) return mi.ModeIndex;
    return 0xFFFFFFFF;
}

// Second act: a panel and a TV on the bridge of the first adapter, the TV cloned beside CRT1, and
// a second adapter the system BIOS never ran, started from its ROM image.
bool run_second_displays(drvhost::Context& ctx, plat::videoport::DriverEntryFn entry) {
    // The first act left its registry values and its loaded driver in the simulated system, so
    // both layers are emptied before the new adapters and keys are set up.
    plat::nt::reset();
    plat::videoport::reset();
    sim::orvane::Adapter first;
    first.crtc(0x32) = 0x22 | 0x08;  // the BIOS found CRT1, a composite TV and a panel
    sim::orvane::Config second_config;
    // Without a start by the BIOS, the miniport has to find the memory size and the attached
    // devices itself. The bus number, address ranges and interrupt that follow are this adapter's
    // own settings.
    second_config.started_by_bios = false;
    second_config.bus = 2;
    second_config.frame_buffer = 0xD0000000;
    second_config.registers = 0xCF000000;
    second_config.io = 0xA000;
    second_config.irq = 11;
    // These four values describe the memory behind the second adapter, which the aliasing probe
    // has to measure. The check near the end expects 16 MB from them, so change the two together.
    second_config.memory_lanes = 2;
    second_config.memory_row = 11;
    second_config.memory_column = 8;
    second_config.memory_bank = 2;
    sim::orvane::Adapter second(second_config);
    // Clearing the size register makes the later reading depend on the driver. If nothing were
    // written here, the formula below would give (0 & 0x3F) + 1 = 1 MB and the check for 16 would
    // fail.
    second.seq(0x14) = 0;
    second.attach_crt2(sim::orvane::Crt2Device::Panel);
    // The ROM image is placed in the simulated system directory before the driver loads, as the
    // second adapter's mode tables come from it.
    plat::videoport::add_file("\\SystemRoot\\System32\\tovk31.bin", sim::orvane::rom_image());
    // Video BIOS calls are routed to the first adapter, the one whose BIOS ran.
    drvhost::route_int10(first);
    std::string key0 = plat::videoport::device_key("orvane", 0), key1 = plat::videoport::device_key("orvane", 1);
    plat::nt::registry_set_dword(key0, "Tov.2D.Behavior", 1);
    // All sixteen entries of the table get the same value, so the display pairing does not depend
    // on which entry the driver looks up.
    plat::nt::registry_set(key0, "Tov.2D.MapTable", REG_BINARY, std::vector<uint8_t>(16, 0x19));  // CRT1 + TV
    plat::nt::registry_set_dword(key1, "Tov.2D.Behavior", 1);
    plat::nt::registry_set(key1, "Tov.2D.MapTable", REG_BINARY, std::vector<uint8_t>(16, 0x1A));  // CRT1 + panel
    for (const std::string& key : {key0, key1}) {
        plat::nt::registry_set_string(key, "2D_BI01", "60.72.75");
        plat::nt::registry_set_string(key, "2D_BI05", "60");
        plat::nt::registry_set_string(key, "2D_BI11", "60");
    }
    // Adapters, ROM file, interrupt routing and registry values are all in place by now, since
    // DriverEntry runs inside this call. The entry point is the same one the first act used.
    ULONG status = plat::videoport::load(entry, "orvane");
    ctx.report << "\nsecond act, DriverEntry: 0x" << std::hex << status << std::dec
               << ", adapters started: " << plat::videoport::device_count() << "\n";
    // The requests below address devices 0 and 1, so the act cannot go on with fewer than two.
    if (plat::videoport::device_count() < 2) return false;

    // The TV beside CRT1 on the first adapter.
    ULONG mode = mode_index(0, 640, 480, 32);
    auto set = plat::videoport::request(0, IOCTL_VIDEO_SET_CURRENT_MODE, &mode, 4, 0);
    ctx.report << "adapter 0: CRT1 + TV, 640x480x32 mode " << mode << " set: status " << set.status
               << ", BIOS mode 0x" << std::hex << first.bios_mode() << ", CR30 0x" << int(first.crtc(0x30))
               << std::dec << "\n";
    bool ok = set.status == 0;
    // The 780 bytes are 8 of header, 4 for the display number and three tables of 256 bytes, which
    // start at offsets 12, 268 and 524.
    std::vector<uint8_t> ramp = vb_packet(4, 1, {0}, 780);
    // The three curves differ on purpose: entry 200 holds 200 in the first table, 150 in the
    // second and 55 in the third. A table returned in the place of another would therefore fail
    // the comparison.
    for (int i = 0; i < 256; ++i) {
        ramp[12 + i] = static_cast<uint8_t>(i);
        ramp[268 + i] = static_cast<uint8_t>(i * 3 / 4);
        ramp[524 + i] = static_cast<uint8_t>(255 - i);
    }
    for (ULONG display = 0; display < 2; ++display) {
        // Just the display number at byte 8 changes between the rounds, so both paths are given
        // the same curves.
        std::memcpy(ramp.data() + 8, &display, 4);
        auto r = plat::videoport::request(0, kVbControl, ramp, 768);
        auto back = plat::videoport::request(0, kVbControl, vb_packet(4, 0, {display}, 780), 768);
        // The size test comes first because std::equal walks the whole reply. The ramp has exactly
        // 768 bytes after offset 12, so neither range is overrun.
        bool same = back.output.size() == 768 && std::equal(back.output.begin(), back.output.end(), ramp.begin() + 12);
        ctx.report << "gamma ramp " << (display ? "CRT2 (bridge palette, " : "CRT1 (DAC, ")
                   << (display ? first.crt2_palette_writes().size() : first.dac_writes().size()) - 1
                   << " values loaded): set " << r.status << ", read back " << (same ? "the same" : "DIFFERENT")
                   << "\n";
        // Both requests have already run when the result is folded in, so a failure on CRT1 does
        // not keep CRT2 from being tried and reported.
        ok = ok && r.status == 0 && same;
    }
    // The offset -3 travels as the unsigned word 0xFFFFFFFD. Reading it back through word_at,
    // which returns a signed LONG, makes it -3 again.
    auto pos = plat::videoport::request(0, kVbControl, vb_packet(3, 1, {ULONG(6), ULONG(-3)}, 16), 8);
    auto pos_back = plat::videoport::request(0, kVbControl, vb_packet(3, 0, {0, 0}, 16), 8);
    ctx.report << "TV position moved by (6, -3): status " << pos.status << ", read back (" << word_at(pos_back.output, 0)
               << ", " << word_at(pos_back.output, 4) << ")\n";
    // Read from its lowest hex digit upwards, 0x80001203 holds the 3, 0, 2 and 1 that the report
    // line names as level, switch and levels.
    auto filter = plat::videoport::request(0, kVbControl, vb_packet(6, 1, {0x0F, 0x80001203}, 16), 4);
    auto filter_back = plat::videoport::request(0, kVbControl, vb_packet(6, 0, {0, 0}, 16), 4);
    ctx.report << "TV filter level 3, switch 0, levels 2 and 1: status " << filter.status << ", read back 0x"
               << std::hex << word_at(filter_back.output, 0) << std::dec << "\n";
    // The filter word has its top bit set and is negative as a LONG, so it is cast to compare as
    // unsigned with the constant.
    ok = ok && pos.status == 0 && word_at(pos_back.output, 0) == 6 && word_at(pos_back.output, 4) == -3 &&
         filter.status == 0 && static_cast<ULONG>(word_at(filter_back.output, 0)) == 0x80001203u;

    // The adapter without BIOS: sized by the aliasing probe, its panel sensed, a mode from its ROM.
    auto info = plat::videoport::request(1, kVbControl, vb_packet(0, 0, {}, 8), 802);
    // The low six bits of SR14 hold the size in MB less one: 0x0F gives 16.
    ULONG memory = (second.seq(0x14) & 0x3F) + 1;
    ctx.report << "adapter 1 (not started by the system BIOS): SR13 0x" << std::hex << int(second.seq(0x13))
               << ", SR14 0x" << int(second.seq(0x14)) << std::dec << " -> "
               << memory << " MB found by the aliasing probe; devices sensed (CR32) 0x"
               << std::hex << int(second.crtc(0x32)) << std::dec << ", GETINFO status " << info.status << "\n";
    ULONG mode1 = mode_index(1, 640, 480, 8);
    auto set1 = plat::videoport::request(1, IOCTL_VIDEO_SET_CURRENT_MODE, &mode1, 4, 0);
    // The register values in this line are for the reader of the report and do not enter the
    // verdict. Palette writes are divided by three because an entry takes one write for each
    // colour.
    ctx.report << "adapter 1: 640x480x8 set from the ROM tables: status " << set1.status << ", pixel clock SR2B 0x"
               << std::hex << int(second.seq(0x2B)) << ", CR01 0x" << int(second.crtc(0x01)) << ", panel width (bridge 0x2C) 0x"
               << int(second.bridge(0x10, 0x2C)) << ", panel clock 0x" << int(second.bridge(0x14, 0x0A)) << std::dec
               << ", " << second.dac_writes().size() / 3 << " palette entries\n";
    // Bit 0x08 of CR32 is the panel bit, the same one set by hand on the first adapter above. Here
    // it has to come from the driver's own sensing.
    ok = ok && memory == 16 && set1.status == 0 && (second.crtc(0x32) & 0x08);
    for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
    // A single complaint from the video port layer fails the act, even if all the requests
    // succeeded. The reports are printed and tested before the reset below.
    ok = ok && plat::videoport::reports().empty();
    plat::videoport::reset();
    plat::nt::reset();
    return ok;
}

// Runs the two acts over one loaded module and returns 0 when both succeed. The module is declared
// first, so it is destroyed last and the entry point stays valid through the second act.
int run_orvane(drvhost::Context& ctx) {
    drvhost::Module module(ctx, "orvane");
    if (!module.loaded()) return 1;
    auto entry = module.entry<plat::videoport::DriverEntryFn>("DriverEntry");
    plat::nt::reset();
    plat::videoport::reset();

    sim::orvane::Adapter adapter;
    // A monitor that takes 640x480 at 60/72/75 Hz, 800x600 at 56/60/72/75 Hz and 1024x768 at 60/70/75 Hz.
    adapter.monitor(8).set_contents(sim::i2c::edid1(0x0020 | 0x0008 | 0x0004 | 0x0002 | 0x0001 | 0x8000 |
                                                       0x4000 | 0x0800 | 0x0400 | 0x0200));
    drvhost::route_int10(adapter);
    std::string key = plat::videoport::device_key("orvane", 0);
    // 85 Hz is listed for sizes at which the monitor does not take it, which gives the EDID
    // trimming something to remove.
    for (const char* list : {"2D_BI01", "2D_BI03", "2D_BI05"}) plat::nt::registry_set_string(key, list, "60.72.75.85");
    for (const char* list : {"2D_BI11", "2D_BI13", "2D_BI15"}) plat::nt::registry_set_string(key, list, "56.60.72.75.85");
    for (const char* list : {"2D_BI21", "2D_BI23", "2D_BI25"}) plat::nt::registry_set_string(key, list, "43.60.70.75.85");
    plat::nt::registry_set_string(key, "2D_BI33", "60.75.85");

    ULONG status = plat::videoport::load(entry, "orvane");
    ctx.report << "DriverEntry: 0x" << std::hex << status << std::dec << ", devices started: "
               << plat::videoport::device_count() << "\n";
    // With no device started there is nothing to query, and the second act is not tried either.
    if (plat::videoport::device_count() == 0) return 1;

    std::vector<VIDEO_MODE_INFORMATION> offered = offered_modes(0);
    std::ofstream modes(ctx.out / "modes.txt");
    ctx.report << "modes offered: " << offered.size()
               << " (the monitor's EDID trimmed the 85 Hz and 1280x1024 records)\n";
    ULONG chosen = 0xFFFFFFFF;
    for (const VIDEO_MODE_INFORMATION& mi : offered) {
        modes << std::setw(3) << mi.ModeIndex << "  " << mi.VisScreenWidth << "x" << mi.VisScreenHeight << "x"
              << mi.BitsPerPlane << " @ " << mi.Frequency << " Hz\n";
        // 75 Hz is the highest rate the monitor takes at 1024x768. Unlike mode_index, this search
        // includes the rate, and the last match would win.
        if (mi.VisScreenWidth == 1024 && mi.BitsPerPlane == 32 && mi.Frequency == 75) chosen = mi.ModeIndex;
    }
    if (chosen == 0xFFFFFFFF) {
        ctx.report << "1024x768x32 @ 75 Hz is not offered\n";
        return 1;
    }
    auto set = plat::videoport::request(0, IOCTL_VIDEO_SET_CURRENT_MODE, &chosen, 4, 0);
    // The current mode is asked for separately, so the report shows what the driver believes is
    // set and not what was requested.
    auto cur = plat::videoport::request(0, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
    VIDEO_MODE_INFORMATION mi{};
    // A short or empty reply leaves zeros in mi, and the width test below then fails.
    std::memcpy(&mi, cur.output.data(), std::min(cur.output.size(), sizeof(mi)));
    ctx.report << "set mode " << chosen << ": status " << set.status << ", now " << mi.VisScreenWidth << "x"
               << mi.VisScreenHeight << "x" << mi.BitsPerPlane << " @ " << mi.Frequency << " Hz, BIOS mode 0x"
               << std::hex << adapter.bios_mode() << ", CR33 (refresh indices) 0x" << int(adapter.crtc(0x33))
               << std::dec << "\n";
    ctx.report << "modes written to " << (ctx.out / "modes.txt").string() << "\n";
    // The reports are read here and printed on the next line before the second act starts, because
    // that act resets the video port layer.
    bool ok = set.status == 0 && mi.VisScreenWidth == 1024 && plat::videoport::reports().empty();
    for (auto& r : plat::videoport::reports()) ctx.report << "video port: " << r << "\n";
    // The call stands left of && so that the second act runs and is reported even when the first
    // has failed.
    ok = run_second_displays(ctx, entry) && ok;
    return ok ? 0 : 1;
}

}  // namespace

DRVHOST_SCENARIO("orvane",
                 "video miniport: list modes from the EDID and set one; a TV and a panel on the second path; "
                 "an adapter started from its ROM image",
                 run_orvane,
                 {
                  {"modes.txt", "the modes the miniport builds from the rate lists and the monitor's EDID"}});
