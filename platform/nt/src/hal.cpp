// Register, port and configuration access through the simulated bus, and interrupt connection. An
// interrupt raised while the processor runs at or above its line's level (inside a synchronized
// routine, or with the level raised) is held and delivered when the level drops below it.
#include <map>
#include <set>
#include <vector>

#include "internal.h"
#include "plat/nt.h"
#include "sim/bus.h"

// Generates a read and write pair for one width. W is the access size in bytes handed to the bus
// and must equal sizeof(T).
#define REGISTER_ACCESS(NAME_R, NAME_W, T, W)                                                                  \
    extern "C" T NTAPI NAME_R(volatile T* reg) { return static_cast<T>(sim::bus().mem_read(reg, W)); }       \
    extern "C" VOID NTAPI NAME_W(volatile T* reg, T value) { sim::bus().mem_write(reg, value, W); }
REGISTER_ACCESS(READ_REGISTER_UCHAR, WRITE_REGISTER_UCHAR, UCHAR, 1)
REGISTER_ACCESS(READ_REGISTER_USHORT, WRITE_REGISTER_USHORT, USHORT, 2)
REGISTER_ACCESS(READ_REGISTER_ULONG, WRITE_REGISTER_ULONG, ULONG, 4)

// Buffer forms read or write one register `count` times, as the platform does.
#define REGISTER_BUFFER(NAME_R, NAME_W, T, W)                                                                 \
    extern "C" VOID NTAPI NAME_R(volatile T* reg, T* buffer, ULONG count) {                                   \
        for (ULONG i = 0; i < count; ++i) buffer[i] = static_cast<T>(sim::bus().mem_read(reg, W));          \
    }                                                                                                         \
    extern "C" VOID NTAPI NAME_W(volatile T* reg, T* buffer, ULONG count) {                                   \
        for (ULONG i = 0; i < count; ++i) sim::bus().mem_write(reg, buffer[i], W);                           \
    }
REGISTER_BUFFER(READ_REGISTER_BUFFER_UCHAR, WRITE_REGISTER_BUFFER_UCHAR, UCHAR, 1)
REGISTER_BUFFER(READ_REGISTER_BUFFER_USHORT, WRITE_REGISTER_BUFFER_USHORT, USHORT, 2)
REGISTER_BUFFER(READ_REGISTER_BUFFER_ULONG, WRITE_REGISTER_BUFFER_ULONG, ULONG, 4)

// Made apart from the port access: the sanitizer guards the report's string on every access otherwise.
[[gnu::noinline]] static void report_port_beyond(uintptr_t n) {
    sim::bus().report("port address " + std::to_string(n) + " beyond the 64 KB I/O space");
}

// Ports travel as pointers whose value is the port number. One above 0xFFFF is reported and then
// cut to its low 16 bits, so 0x10060 still accesses port 0x60.
static uint16_t port_number(const volatile void* port) {
    auto n = reinterpret_cast<uintptr_t>(port);
    if (n > 0xFFFF) report_port_beyond(n);
    return static_cast<uint16_t>(n);
}

// The buffer forms go through the single forms, so they hit the same port for each element and
// make the same range check.
#define PORT_ACCESS(NAME_R, NAME_W, NAME_RB, NAME_WB, T, W)                                                   \
    extern "C" T NTAPI NAME_R(T* port) { return static_cast<T>(sim::bus().io_read(port_number(port), W)); } \
    extern "C" VOID NTAPI NAME_W(T* port, T value) { sim::bus().io_write(port_number(port), value, W); }     \
    extern "C" VOID NTAPI NAME_RB(T* port, T* buffer, ULONG count) {                                          \
        for (ULONG i = 0; i < count; ++i) buffer[i] = NAME_R(port);                                           \
    }                                                                                                         \
    extern "C" VOID NTAPI NAME_WB(T* port, T* buffer, ULONG count) {                                          \
        for (ULONG i = 0; i < count; ++i) NAME_W(port, buffer[i]);                                            \
    }
PORT_ACCESS(READ_PORT_UCHAR, WRITE_PORT_UCHAR, READ_PORT_BUFFER_UCHAR, WRITE_PORT_BUFFER_UCHAR, UCHAR, 1)
PORT_ACCESS(READ_PORT_USHORT, WRITE_PORT_USHORT, READ_PORT_BUFFER_USHORT, WRITE_PORT_BUFFER_USHORT, USHORT, 2)
PORT_ACCESS(READ_PORT_ULONG, WRITE_PORT_ULONG, READ_PORT_BUFFER_ULONG, WRITE_PORT_BUFFER_ULONG, ULONG, 4)

namespace {
// Configuration space in the widest naturally aligned pieces, so models see ordinary accesses.
template <bool Write>
ULONG config_access(BUS_DATA_TYPE type, ULONG bus_number, ULONG slot, PVOID buffer, ULONG offset, ULONG length) {
    // Must come before the narrowing casts below, which would wrap bus 256 to bus 0. The return
    // value is the number of bytes transferred, so 0 means nothing was done.
    if (type != PCIConfiguration || bus_number > 255 || offset >= 256) return 0;
    uint8_t device = static_cast<uint8_t>(PciSlotDevice(slot)), function = static_cast<uint8_t>(PciSlotFunction(slot));
    auto& bus = sim::bus();
    bool present = bus.pci(static_cast<uint8_t>(bus_number), device, function) != nullptr;
    // The offset is known to be below 256, so the subtraction cannot wrap. Offset 0xFC with length
    // 8 is cut to 4 bytes.
    if (length > 256 - offset) length = 256 - offset;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (!present) {
        // This lets a bus scan that reads from offset 0 recognise an empty slot by vendor id
        // 0xFFFF. Writes and reads at other offsets return 0 and leave the buffer untouched.
        if (!Write && offset == 0) {
            // No function there: only the vendor id comes back, as all ones.
            std::memset(bytes, 0xFF, length < 2 ? length : 2);
            return length < 2 ? length : 2;
        }
        return 0;
    }
    for (ULONG done = 0; done < length;) {
        ULONG at = offset + done;
        // Picks the widest access that is aligned at this offset and still fits. Offset 1 with
        // length 7 is split into 1 byte at 1, 2 bytes at 2 and 4 bytes at 4.
        unsigned width = (at % 4 == 0 && length - done >= 4) ? 4 : (at % 2 == 0 && length - done >= 2) ? 2 : 1;
        // Cleared because a narrow write copies in only its low bytes, and the rest must not reach
        // the bus as garbage.
        uint32_t v = 0;
        if (Write) {
            std::memcpy(&v, bytes + done, width);
            bus.config_write(static_cast<uint8_t>(bus_number), device, function, static_cast<uint8_t>(at), v, width);
        } else {
            v = bus.config_read(static_cast<uint8_t>(bus_number), device, function, static_cast<uint8_t>(at), width);
            std::memcpy(bytes + done, &v, width);
        }
        done += width;
    }
    return length;
}
}  // namespace

extern "C" ULONG NTAPI HalGetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus_number, ULONG slot, PVOID buffer, ULONG offset,
                                             ULONG length) {
    return config_access<false>(type, bus_number, slot, buffer, offset, length);
}
extern "C" ULONG NTAPI HalGetBusData(BUS_DATA_TYPE type, ULONG bus_number, ULONG slot, PVOID buffer, ULONG length) {
    return config_access<false>(type, bus_number, slot, buffer, 0, length);
}
extern "C" ULONG NTAPI HalSetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus_number, ULONG slot, PVOID buffer, ULONG offset,
                                             ULONG length) {
    return config_access<true>(type, bus_number, slot, buffer, offset, length);
}
extern "C" ULONG NTAPI HalSetBusData(BUS_DATA_TYPE type, ULONG bus_number, ULONG slot, PVOID buffer, ULONG length) {
    return config_access<true>(type, bus_number, slot, buffer, 0, length);
}

// ---- interrupts
struct _KINTERRUPT {
    // Created by IoConnectInterrupt and owned by g_lines until IoDisconnectInterrupt or reset_hal
    // deletes it.
    PKSERVICE_ROUTINE Routine;
    PVOID Context;
    ULONG Vector;
    KIRQL Irql;
    // Kept at or above Irql by IoConnectInterrupt; KeSynchronizeExecution depends on that.
    KIRQL SynchronizeIrql;
    std::string Source;  // the source that connected it
};

namespace {
// The routines of a line are asked in the order they were connected.
std::map<ULONG, std::vector<PKINTERRUPT>> g_lines;
// Being a set, it remembers a line once however often it was raised while held.
std::set<ULONG> g_held;  // lines raised while the processor ran at or above their level

// The line is masked while the processor runs at or above the level of a routine connected to it.
KIRQL line_level(ULONG vector) {
    // The lowest level among the sharers counts: routines at 5 and 8 mask the line from 5 up. A
    // line with no routines reports HIGH_LEVEL.
    KIRQL level = HIGH_LEVEL;
    for (PKINTERRUPT i : g_lines[vector]) level = i->Irql < level ? i->Irql : level;
    return level;
}

// Runs the routines sharing a line at their synchronize level until one claims the interrupt.
bool dispatch(ULONG vector) {
    // Iterates over the live list, so a routine must not connect to or disconnect from its own
    // line while it runs.
    for (PKINTERRUPT i : g_lines[vector]) {
        plat::nt::SourceScope as(i->Source);
        KIRQL old;
        KeRaiseIrql(i->SynchronizeIrql, &old);
        BOOLEAN claimed = i->Routine(i, i->Context);
        // Lowered before the claim is looked at, so both ways out of the loop body restore the
        // level.
        KeLowerIrql(old);
        if (claimed) return true;
    }
    return false;
}

sim::InterruptLine::Delivery raised(ULONG vector) {
    // Equality counts as masked: a line at level 5 is held at IRQL 5 and dispatched at IRQL 4.
    if (KeGetCurrentIrql() >= line_level(vector)) {
        g_held.insert(vector);
        return sim::InterruptLine::Delivery::Held;
    }
    return dispatch(vector) ? sim::InterruptLine::Delivery::Claimed : sim::InterruptLine::Delivery::Unclaimed;
}
}  // namespace

namespace plat::nt::detail {
void deliver_held_interrupts() {
    // The highest level first, as the interrupt controller would.
    for (;;) {
        // The choice starts afresh on every pass, because the routine just run may have held
        // further lines or changed the connections.
        ULONG next = 0;
        KIRQL best = 0;
        bool found = false;
        for (ULONG vector : g_held) {
            KIRQL level = line_level(vector);
            // The strict comparison is the exact opposite of the test in raised(), so a line is
            // either held or deliverable at a given level.
            if (level > KeGetCurrentIrql() && (!found || level > best)) {
                next = vector;
                best = level;
                found = true;
            }
        }
        if (!found) return;
        // Taken off before dispatch, so that the same line raised again and held during its
        // routine is recorded anew and not erased afterwards.
        g_held.erase(next);
        // The outcome is passed to the bus here, because the original raise was answered with Held
        // before anyone could claim it.
        sim::bus().irq(next).delivered_held(dispatch(next));
    }
}

void reset_hal() {
    for (auto& [v, list] : g_lines)
        for (PKINTERRUPT i : list) delete i;
    g_lines.clear();
    g_held.clear();
}
}  // namespace plat::nt::detail

extern "C" NTSTATUS NTAPI IoConnectInterrupt(PKINTERRUPT* interrupt, PKSERVICE_ROUTINE routine, PVOID context, PKSPIN_LOCK,
                                             ULONG vector, KIRQL irql, KIRQL synchronize_irql, KINTERRUPT_MODE,
                                             BOOLEAN shared, ULONG, BOOLEAN) {
    if (!interrupt || !routine) return STATUS_INVALID_PARAMETER;
    auto& list = g_lines[vector];
    // A line already in use accepts a newcomer only if it asks to share.
    if (!list.empty() && !shared) return STATUS_INVALID_PARAMETER;
    // A synchronize level below the interrupt level is lifted to it: 9 and 5 give 9. The current
    // source is stored so that the routine later runs under the name of whoever connected it.
    auto* i = new _KINTERRUPT{routine, context, vector, irql, synchronize_irql < irql ? irql : synchronize_irql,
                            plat::nt::current_source()};
    list.push_back(i);
    // The callback captures the vector, not this interrupt object, so it stays valid while sharers
    // of the line come and go.
    sim::bus().irq(vector).connect([vector] { return raised(vector); });
    *interrupt = i;
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoDisconnectInterrupt(PKINTERRUPT interrupt) {
    auto it = g_lines.find(interrupt->Vector);
    if (it == g_lines.end()) return;
    std::erase(it->second, interrupt);
    // The last routine to leave unhooks the line from the bus and drops a held interrupt, which
    // nobody could take now. While sharers remain, the line and its held interrupt stay.
    if (it->second.empty()) {
        sim::bus().irq(interrupt->Vector).disconnect();
        g_lines.erase(it);
        g_held.erase(interrupt->Vector);
    }
    // Deleted last, since the lines above still read its vector. The caller's pointer is dead from
    // here on.
    delete interrupt;
}

extern "C" BOOLEAN NTAPI KeSynchronizeExecution(PKINTERRUPT interrupt, PKSYNCHRONIZE_ROUTINE routine, PVOID context) {
    KIRQL old;
    // This level is at least that of the line, so raised() holds the interrupt while the routine
    // runs, and the routine can share data with the interrupt routine without being interrupted by
    // it.
    KeRaiseIrql(interrupt->SynchronizeIrql, &old);
    BOOLEAN r = routine(context);
    KeLowerIrql(old);
    return r;
}
