// The plug-and-play and power managers' side of a device: requests sent through the driver's
// dispatch table, answers copied out of the pool blocks the driver hands back (and bounded by them),
// and the children of bus drivers as the manager enumerates, starts and removes them.
#include <algorithm>
#include <cstring>
#include <map>

#include "internal.h"
#include "plat/nt.h"
#include "plat/pnp.h"

namespace {

// The children of each bus as of its last successful enumeration; enumerate_children compares the
// next report against them.
std::map<PDEVICE_OBJECT, std::vector<plat::nt::PnpChild>> g_children;
// The last state announced for each device and power type.
std::map<std::pair<PDEVICE_OBJECT, int>, POWER_STATE> g_power;
unsigned g_next_power_irps = 0;

// The common path of every request: initialise the IRP, let `setup` fill in the parameters, call
// the driver and collect the outcome. The caller owns the IRP because it still has to read
// IoStatus.Information afterwards.
template <typename Setup>
plat::nt::PnpResult Send(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, IRP* irp, Setup setup) {
    PlatInitializeIrp(irp, major, minor);
    // A PnP request starts as "not supported", so one the driver leaves alone is recognisable by
    // that status. Power requests start as successful.
    irp->IoStatus.Status = major == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = device;
    // Runs after PlatInitializeIrp, so that the values it writes are not overwritten.
    setup(stack);
    PDRIVER_DISPATCH routine = device && device->DriverObject ? device->DriverObject->MajorFunction[major] : nullptr;
    if (!routine) {
        plat::nt::detail::report_kernel_error("request to a device whose driver has no routine for it");
        return {STATUS_INVALID_DEVICE_REQUEST, STATUS_INVALID_DEVICE_REQUEST, false};
    }
    NTSTATUS status = routine(device, irp);
    // Both statuses are kept, since the routine's return value and the one stored in the IRP can
    // differ.
    return {status, irp->IoStatus.Status, irp->Completed != 0};
}

// The strings of a wide identifier the driver answered, within its pool block: one string, or a list
// ended by an empty one. The block goes back to the pool.
void TakeStrings(ULONG_PTR information, bool list, std::vector<std::u16string>* out) {
    auto* text = reinterpret_cast<const WCHAR*>(information);
    if (!text) return;
    const size_t chars = plat::nt::pool_block_size(text) / sizeof(WCHAR);
    // Without a known block size there is no bound to read within, so the text is neither read nor
    // freed.
    if (!chars) {
        plat::nt::detail::report_kernel_error("an identifier or text that is not a pool block");
        return;
    }
    size_t at = 0;
    bool ended = false;
    while (at < chars) {
        size_t end = at;
        while (end < chars && text[end]) ++end;
        // The block ended before a terminator was found; the unfinished string is not handed over.
        if (end == chars) break;
        // An empty string ends a list. For "A", 0, "B", 0, 0 the strings start at 0 and 2, and at
        // 4 `end == at` finishes the loop. For a single string, empty is a valid answer.
        if (end == at && list) {
            ended = true;
            break;
        }
        if (out) out->emplace_back(text + at, text + end);
        at = end + 1;
        if (!list) {
            ended = true;
            break;
        }
    }
    // Strings read before the overrun stay in `out`, and the block is still freed.
    if (!ended) plat::nt::detail::report_kernel_error("an identifier or text that runs past its pool block");
    ExFreePool(const_cast<WCHAR*>(text));
}

}  // namespace

// The object is taken to be a DEVICE_OBJECT, so no other kind may be passed.
extern "C" VOID NTAPI ObReferenceObject(PVOID object) {
    if (object) ++static_cast<PDEVICE_OBJECT>(object)->ReferenceCount;
}

extern "C" VOID NTAPI ObDereferenceObject(PVOID object) {
    if (!object) return;
    auto* device = static_cast<PDEVICE_OBJECT>(object);
    if (device->ReferenceCount <= 0) {
        plat::nt::detail::report_kernel_error("ObDereferenceObject of an object holding no reference");
        return;
    }
    --device->ReferenceCount;
}

// The previous state has to be fetched before the new one replaces it. The first call for a device
// returns PowerDeviceUnspecified.
extern "C" POWER_STATE NTAPI PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state) {
    POWER_STATE previous = plat::nt::announced_power_state(device, type);
    g_power[{device, (int)type}] = state;
    return previous;
}

extern "C" VOID NTAPI PoStartNextPowerIrp(PIRP) { ++g_next_power_irps; }

namespace plat::nt {

// Sends a relations query, optionally with a list already attached as if another driver had added
// it. The answer is read whatever the status, because the list has to be released in either case.
PnpResult query_relations(PDEVICE_OBJECT device, DEVICE_RELATION_TYPE type, std::vector<PDEVICE_OBJECT>* objects,
                          const std::vector<PDEVICE_OBJECT>& given) {
    PDEVICE_RELATIONS in = nullptr;
    // DEVICE_RELATIONS already has room for one object, hence size - 1 in the allocation: three
    // objects need the structure plus two pointers.
    if (!given.empty()) {
        in = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(
            PagedPool, sizeof(DEVICE_RELATIONS) + (given.size() - 1) * sizeof(PDEVICE_OBJECT), 'rPnP'));
        if (!in) {
            detail::report_kernel_error("no pool for the relation list a request carries");
            return {STATUS_INSUFFICIENT_RESOURCES, STATUS_INSUFFICIENT_RESOURCES, false};
        }
        in->Count = (ULONG)given.size();
        for (size_t i = 0; i < given.size(); ++i) {
            // Each listed object carries a reference that whoever consumes the list drops, here
            // the loop further down.
            ObReferenceObject(given[i]);
            in->Objects[i] = given[i];
        }
    }
    IRP irp;
    PnpResult r = Send(device, IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, &irp, [&](PIO_STACK_LOCATION s) {
        s->Parameters.QueryDeviceRelations.Type = type;
        irp.IoStatus.Information = reinterpret_cast<ULONG_PTR>(in);
    });
    // A request left unchanged still carries the list it came with.
    auto* out = reinterpret_cast<PDEVICE_RELATIONS>(irp.IoStatus.Information);
    if (out) {
        const size_t size = pool_block_size(out);
        // The block size, not the driver's Count, sets the limit. With 4-byte pointers, a 12-byte
        // block has (12 - 4) / 4 = 2 slots, so a Count of 3 is rejected.
        if (size < sizeof(ULONG) || (size - offsetof(DEVICE_RELATIONS, Objects)) / sizeof(PDEVICE_OBJECT) < out->Count) {
            detail::report_kernel_error("a relation list that runs past its pool block");
        } else {
            for (ULONG i = 0; i < out->Count; ++i) {
                if (objects) objects->push_back(out->Objects[i]);
                // Drops the reference that came with the list, so the pointers in `objects` hold
                // none of their own.
                ObDereferenceObject(out->Objects[i]);
            }
        }
        // A rejected list is freed too; a size of 0 means it is no pool block and cannot be.
        if (size) ExFreePool(out);
    }
    return r;
}

PnpResult query_id(PDEVICE_OBJECT device, BUS_QUERY_ID_TYPE type, std::vector<std::u16string>* strings, bool* answered) {
    IRP irp;
    PnpResult r = Send(device, IRP_MJ_PNP, IRP_MN_QUERY_ID, &irp, [&](PIO_STACK_LOCATION s) { s->Parameters.QueryId.IdType = type; });
    // Tells "no answer" apart from an empty one, independently of the status. It looks at the
    // pointer before TakeStrings consumes the block.
    if (answered) *answered = irp.IoStatus.Information != 0;
    // Hardware and compatible IDs are lists of strings; the other kinds are read as a single
    // string.
    TakeStrings(irp.IoStatus.Information, type == BusQueryHardwareIDs || type == BusQueryCompatibleIDs, strings);
    return r;
}

PnpResult query_text(PDEVICE_OBJECT device, DEVICE_TEXT_TYPE type, std::u16string* text, bool* answered) {
    IRP irp;
    PnpResult r = Send(device, IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_TEXT, &irp,
                       [&](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceText.DeviceTextType = type; });
    if (answered) *answered = irp.IoStatus.Information != 0;
    std::vector<std::u16string> strings;
    TakeStrings(irp.IoStatus.Information, false, &strings);
    // Text that ran past its block was never added, so it comes back empty.
    if (text) *text = strings.empty() ? std::u16string() : strings[0];
    return r;
}

PnpResult query_capabilities(PDEVICE_OBJECT device, DEVICE_CAPABILITIES* capabilities) {
    *capabilities = DEVICE_CAPABILITIES{};
    capabilities->Size = sizeof(DEVICE_CAPABILITIES);
    capabilities->Version = 1;
    // All ones mean "unknown". They are set before the request goes out, so a driver need only
    // fill in what it knows.
    capabilities->Address = capabilities->UINumber = 0xFFFFFFFF;
    IRP irp;
    return Send(device, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, &irp,
                [&](PIO_STACK_LOCATION s) { s->Parameters.DeviceCapabilities.Capabilities = capabilities; });
}

// Copies the driver's variable-length answer into vectors, checking each part against ListSize
// before reading it. Without an answer, `answered` stays false.
PnpResult query_requirements(PDEVICE_OBJECT device, Requirements* requirements) {
    *requirements = Requirements{};
    IRP irp;
    PnpResult r = Send(device, IRP_MJ_PNP, IRP_MN_QUERY_RESOURCE_REQUIREMENTS, &irp, [](PIO_STACK_LOCATION) {});
    auto* list = reinterpret_cast<PIO_RESOURCE_REQUIREMENTS_LIST>(irp.IoStatus.Information);
    if (!list) return r;
    requirements->answered = true;
    const size_t size = pool_block_size(list);
    const size_t header = offsetof(IO_RESOURCE_REQUIREMENTS_LIST, List);
    const size_t list_header = offsetof(IO_RESOURCE_LIST, Descriptors);
    // ListSize comes from the driver, so it must fit the real block before it can serve as the
    // bound for the checks below.
    if (size < header || list->ListSize > size) {
        detail::report_kernel_error("a requirements list that runs past its pool block");
    } else {
        std::memcpy(&requirements->header, list, std::min(sizeof(requirements->header), (size_t)list->ListSize));
        const auto* bytes = reinterpret_cast<const uint8_t*>(list);
        size_t at = header;
        for (ULONG a = 0; a < list->AlternativeLists; ++a) {
            // The min keeps the unsigned subtraction from wrapping: with `at` 32 and ListSize 20
            // it gives 20 - 20 = 0, which is too short, instead of a huge number.
            if (list->ListSize - std::min<size_t>(at, list->ListSize) < list_header) {
                detail::report_kernel_error("a requirements list shorter than its alternatives");
                break;
            }
            IO_RESOURCE_LIST alt;
            // Copies just the part before the descriptors, which is enough to learn Count.
            std::memcpy(&alt, bytes + at, list_header);
            // Dividing the space left avoids multiplying an unchecked Count, which could overflow.
            // If descriptors take 32 bytes, 100 bytes left hold 3, so a Count of 4 is refused.
            // Alternatives already copied are kept.
            if ((list->ListSize - at - list_header) / sizeof(IO_RESOURCE_DESCRIPTOR) < alt.Count) {
                detail::report_kernel_error("a requirements list shorter than its descriptors");
                break;
            }
            std::vector<IO_RESOURCE_DESCRIPTOR> descriptors(alt.Count);
            if (alt.Count) std::memcpy(descriptors.data(), bytes + at + list_header, alt.Count * sizeof(IO_RESOURCE_DESCRIPTOR));
            requirements->alternatives.push_back(std::move(descriptors));
            // Alternatives vary in length, so the next one starts right after this one's last
            // descriptor.
            at += list_header + alt.Count * sizeof(IO_RESOURCE_DESCRIPTOR);
        }
    }
    ExFreePool(list);
    return r;
}

PnpResult send_pnp(PDEVICE_OBJECT device, UCHAR minor) {
    IRP irp;
    return Send(device, IRP_MJ_PNP, minor, &irp, [](PIO_STACK_LOCATION) {});
}

PnpResult send_power(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state) {
    IRP irp;
    return Send(device, IRP_MJ_POWER, minor, &irp, [&](PIO_STACK_LOCATION s) {
        s->Parameters.Power.Type = type;
        s->Parameters.Power.State = state;
    });
}

// Compares the bus driver's report with the previous one: new children are queried and started,
// known ones kept as they are, and missing ones sent a remove request.
std::vector<PnpChild> enumerate_children(PDEVICE_OBJECT bus, NTSTATUS* status) {
    // A reference into the map, which creates an empty entry for a bus seen for the first time.
    // Assigning to it at the end saves the new list.
    std::vector<PnpChild>& known = g_children[bus];
    std::vector<PDEVICE_OBJECT> reported;
    PnpResult r = query_relations(bus, BusRelations, &reported);
    if (status) *status = r.irp_status;
    // A failed query changes nothing: no child is removed, and the earlier list is returned.
    if (!NT_SUCCESS(r.irp_status)) return known;
    std::vector<PnpChild> present;
    for (PDEVICE_OBJECT device : reported) {
        auto old = std::find_if(known.begin(), known.end(), [&](const PnpChild& c) { return c.device == device; });
        if (old != known.end()) {
            // A known child keeps its recorded answers and is not started a second time.
            present.push_back(*old);
            continue;
        }
        PnpChild c{};
        c.device = device;
        query_id(device, BusQueryDeviceID, &c.device_id);
        query_id(device, BusQueryHardwareIDs, &c.hardware_ids);
        query_id(device, BusQueryCompatibleIDs, &c.compatible_ids);
        query_id(device, BusQueryInstanceID, &c.instance_id);
        query_text(device, DeviceTextDescription, &c.description);
        query_capabilities(device, &c.capabilities);
        query_requirements(device, &c.requirements);
        // Starting comes last, after the queries. A child that fails to start is still recorded,
        // with its status, and is not started again while it stays reported.
        c.start_status = send_pnp(device, IRP_MN_START_DEVICE).irp_status;
        present.push_back(std::move(c));
    }
    // Has to run before `known` is replaced, because the children that went away are found only in
    // the old list.
    for (const PnpChild& c : known)
        if (std::find(reported.begin(), reported.end(), c.device) == reported.end()) send_pnp(c.device, IRP_MN_REMOVE_DEVICE);
    known = present;
    return present;
}

// Children are removed before their bus, and their entry is dropped before the bus gets its own
// request. A bus that was never enumerated just receives that request.
NTSTATUS remove_with_children(PDEVICE_OBJECT bus) {
    auto it = g_children.find(bus);
    if (it != g_children.end()) {
        for (const PnpChild& c : it->second) send_pnp(c.device, IRP_MN_REMOVE_DEVICE);
        g_children.erase(it);
    }
    IRP irp;
    PnpResult r = Send(bus, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, &irp, [](PIO_STACK_LOCATION) {});
    return r.irp_status;
}

POWER_STATE announced_power_state(PDEVICE_OBJECT device, POWER_STATE_TYPE type) {
    auto it = g_power.find({device, (int)type});
    if (it != g_power.end()) return it->second;
    POWER_STATE none;
    none.DeviceState = PowerDeviceUnspecified;
    return none;
}

unsigned next_power_irps_started() { return g_next_power_irps; }

namespace detail {
// Only forgets the records; no remove requests are sent to the devices.
void reset_pnp() {
    g_children.clear();
    g_power.clear();
    g_next_power_irps = 0;
}
}  // namespace detail

}  // namespace plat::nt
