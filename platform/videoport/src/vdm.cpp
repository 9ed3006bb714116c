// A full-screen application's VGA port accesses: the ports the miniport's emulator access entries
// cover trap to its validators unless the trapped-port list makes them visible.
#include "internal.h"
#include "sim/bus.h"

using namespace plat::videoport::detail;

namespace {

bool holds(const VIDEO_ACCESS_RANGE& r, uint16_t port) {
    // Half-open: a range at 0x3C0 of length 0x10 holds 0x3CF but not 0x3D0.
    return port >= r.RangeStart.QuadPart && port < r.RangeStart.QuadPart + r.RangeLength;
}

// A port that no range lists is trapped. One listed only as visible is not. If ranges disagree, a
// single hidden one wins, whatever their order.
bool trapped(const DeviceRecord& d, uint16_t port) {
    bool visible = false;
    for (const auto& r : d.trapped) {
        if (!holds(r, port)) continue;
        if (!r.RangeVisible) return true;
        visible = true;
    }
    return !visible;
}

}  // namespace

extern "C" VP_STATUS NTAPI VideoPortSetTrappedEmulatorPorts(PVOID ext, ULONG count, PVIDEO_ACCESS_RANGE ranges) {
    DeviceRecord* r = record_of(ext, "VideoPortSetTrappedEmulatorPorts");
    if (!r || (count && !ranges)) return ERROR_INVALID_PARAMETER;
    // The new list replaces the old one. A count of 0 empties it, after which every port counts as
    // trapped again.
    r->trapped.assign(ranges, ranges + count);
    return NO_ERROR;
}

namespace plat::videoport {

VP_STATUS vdm_port_access(unsigned device, uint16_t port, unsigned width, bool write, uint32_t& data) {
    Port& p = detail::port();
    if (device >= p.devices.size() || (width != 1 && width != 2 && width != 4)) {
        report("vdm_port_access: no such device or width");
        return ERROR_INVALID_PARAMETER;
    }
    DeviceRecord& d = *p.devices[device];
    const VIDEO_PORT_CONFIG_INFO& c = d.config;
    EMULATOR_PORT_ACCESS_TYPE type = width == 1 ? Uchar : width == 2 ? Ushort : Ulong;
    // The first entry that covers the port, has the access's width and is trapped decides the
    // outcome; later entries are not tried.
    for (ULONG i = 0; i < c.NumEmulatorAccessEntries && c.EmulatorAccessEntries; ++i) {
        const EMULATOR_ACCESS_ENTRY& e = c.EmulatorAccessEntries[i];
        // NumConsecutivePorts is counted in units of the access width. With base 0x3C0, count 8
        // and width 2 the entry ends at 0x3D0, so a word at 0x3CE fits and one at 0x3CF does not.
        bool covers = port >= e.BasePort && port + width <= e.BasePort + e.NumConsecutivePorts * width;
        // Widths are not split or joined: a byte access passes over a word entry and, if nothing
        // else matches, goes to the bus.
        if (!covers || e.AccessType != static_cast<ULONG>(type) || !trapped(d, port)) continue;
        UCHAR mode = write ? EMULATOR_WRITE_ACCESS : EMULATOR_READ_ACCESS;
        // An access in a direction the entry doesn't serve fails here; it does not fall through to
        // the hardware.
        if (!(e.AccessMode & mode) || !e.Routine) {
            report("vdm_port_access: a trapped port without a routine for the access");
            return ERROR_INVALID_PARAMETER;
        }
        ULONG_PTR context = c.EmulatorAccessEntriesContext;
        switch (type) {
            case Uchar: {
                // The routine needs a variable of its own width. A byte write of 0x12345678 hands
                // it 0x78, and data comes back zero-extended, whatever status the routine
                // returned.
                UCHAR v = static_cast<UCHAR>(data);
                VP_STATUS s = reinterpret_cast<PDRIVER_IO_PORT_UCHAR>(e.Routine)(context, port, mode, &v);
                data = v;
                return s;
            }
            case Ushort: {
                USHORT v = static_cast<USHORT>(data);
                VP_STATUS s = reinterpret_cast<PDRIVER_IO_PORT_USHORT>(e.Routine)(context, port, mode, &v);
                data = v;
                return s;
            }
            case Ulong: {
                ULONG v = data;
                VP_STATUS s = reinterpret_cast<PDRIVER_IO_PORT_ULONG>(e.Routine)(context, port, mode, &v);
                data = v;
                return s;
            }
        }
    }
    // Reached when no entry claimed the access, so the application talks to the simulated hardware
    // directly.
    if (write) {
        sim::bus().io_write(port, data, width);
    } else {
        data = sim::bus().io_read(port, width);
    }
    return NO_ERROR;
}

std::vector<VIDEO_ACCESS_RANGE> trapped_ports(unsigned device) {
    Port& p = detail::port();
    // A copy, so the caller can keep it across later changes; an unknown device gives an empty
    // list.
    return device < p.devices.size() ? p.devices[device]->trapped : std::vector<VIDEO_ACCESS_RANGE>{};
}

}  // namespace plat::videoport
