// Named devices, symbolic links and I/O timers. Devices are the stand-in's own memory, not pool: a
// driver frees them with IoDeleteDevice, and reset() takes whatever is left.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "internal.h"
#include "plat/iodevice.h"
#include "plat/nt.h"

struct _IO_TIMER {
    PDEVICE_OBJECT device;
    PIO_TIMER_ROUTINE routine;
    PVOID context;
    KTIMER timer;
    KDPC dpc;
    bool running;
};

namespace {

// Everything a device needs lives in one heap block, so the pointers handed out (object,
// extension, timer) stay valid while g_devices grows and moves its unique_ptrs.
struct DeviceBlock {
    DEVICE_OBJECT object{};
    // Held as 64-bit words so that the driver's extension starts on an 8-byte boundary.
    std::vector<uint64_t> extension;
    std::string name;
    _IO_TIMER timer{};
};
std::vector<std::unique_ptr<DeviceBlock>> g_devices;
std::map<std::string, std::string> g_links;
// Planned failures by device name. IoCreateDevice uses each one up on the first attempt at that
// name; the empty name covers unnamed devices.
std::map<std::string, NTSTATUS> g_device_failures;
NTSTATUS g_link_failure = STATUS_SUCCESS;

// Length counts bytes, not characters, hence the division. A null string or buffer gives the empty
// name, which stands for "unnamed" in the calls below.
std::string NameOf(PUNICODE_STRING name) {
    if (!name || !name->Buffer) return {};
    return plat::nt::narrow(std::u16string_view(name->Buffer, name->Length / sizeof(WCHAR)));
}

// Compares addresses only and never reads through `device`, so a null or already deleted pointer
// simply yields nullptr.
DeviceBlock* BlockOf(PDEVICE_OBJECT device) {
    for (auto& b : g_devices)
        if (&b->object == device) return b.get();
    return nullptr;
}

// Bridges the kernel timer to the driver's routine. The flag is tested here as well, so a DPC that
// still arrives after IoStopTimer has cleared it does nothing.
VOID NTAPI TimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* t = static_cast<_IO_TIMER*>(context);
    if (t->running) t->routine(t->device, t->context);
}

}  // namespace

// Checks run in a fixed order: parameters, then a planned failure, then a name collision.
// `*device` is cleared before the last two, so a caller sees null after either of them fails.
extern "C" NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT driver, ULONG extension_size, PUNICODE_STRING name,
                                         ULONG type, ULONG characteristics, BOOLEAN, PDEVICE_OBJECT* device) {
    if (!driver || !device) return STATUS_INVALID_PARAMETER;
    *device = nullptr;
    std::string text = NameOf(name);
    auto failure = g_device_failures.find(text);
    if (failure != g_device_failures.end()) {
        NTSTATUS status = failure->second;
        g_device_failures.erase(failure);
        return status;
    }
    // Only named devices can collide; several unnamed ones may exist side by side.
    if (!text.empty())
        for (auto& b : g_devices)
            if (b->name == text) return STATUS_OBJECT_NAME_COLLISION;
    auto block = std::make_unique<DeviceBlock>();
    block->name = text;
    // Rounds up to whole words with at least one: 20 bytes give 20 / 8 + 1 = 3 words. The memory
    // starts zeroed.
    block->extension.assign(extension_size / sizeof(uint64_t) + 1, 0);
    DEVICE_OBJECT& d = block->object;
    d.Size = sizeof(DEVICE_OBJECT);
    d.DriverObject = driver;
    d.DeviceType = type;
    d.Characteristics = characteristics;
    // A new device starts with this flag set; clearing it is the driver's task.
    d.Flags = DO_DEVICE_INITIALIZING;
    d.DeviceExtension = extension_size ? block->extension.data() : nullptr;
    // Pushes the device onto the front of the driver's list, newest first. The old head must be
    // saved in NextDevice before it is overwritten.
    d.NextDevice = driver->DeviceObject;
    driver->DeviceObject = &d;
    *device = &d;
    // Moves only the owning pointer; the object stays where it is, so `d` and `*device` remain
    // valid.
    g_devices.push_back(std::move(block));
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT device) {
    DeviceBlock* block = BlockOf(device);
    if (!block) {
        plat::nt::detail::report_kernel_error("IoDeleteDevice of a device never created");
        return;
    }
    // Must come before the block is destroyed, because the KTIMER and its KDPC are part of it.
    if (block->object.Timer) KeCancelTimer(&block->timer.timer);
    // Walks the links rather than the devices, so removing the head needs no special case.
    for (PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject; *link; link = &(*link)->NextDevice)
        if (*link == device) {
            *link = device->NextDevice;
            break;
        }
    // Frees object, extension and timer together; the caller's `device` pointer is dead from here
    // on.
    std::erase_if(g_devices, [&](const auto& b) { return b.get() == block; });
}

// A planned failure is consumed first, before the name is even looked at. The target is stored as
// text and need not name an existing device.
extern "C" NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target) {
    if (g_link_failure != STATUS_SUCCESS) {
        NTSTATUS status = g_link_failure;
        g_link_failure = STATUS_SUCCESS;
        return status;
    }
    std::string name = NameOf(link);
    if (name.empty()) return STATUS_INVALID_PARAMETER;
    if (g_links.count(name)) return STATUS_OBJECT_NAME_COLLISION;
    g_links[name] = NameOf(target);
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING link) {
    return g_links.erase(NameOf(link)) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

// May be called again to replace the routine. The timer is left stopped until IoStartTimer.
extern "C" NTSTATUS NTAPI IoInitializeTimer(PDEVICE_OBJECT device, PIO_TIMER_ROUTINE routine, PVOID context) {
    DeviceBlock* block = BlockOf(device);
    if (!block || !routine) return STATUS_INVALID_PARAMETER;
    _IO_TIMER& t = block->timer;
    // An earlier timer has to be cancelled before the assignment below wipes the KTIMER it is
    // using.
    KeCancelTimer(&t.timer);
    t = {};
    t.device = device;
    t.routine = routine;
    t.context = context;
    KeInitializeTimer(&t.timer);
    KeInitializeDpc(&t.dpc, TimerDpc, &t);
    device->Timer = &t;
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI IoStartTimer(PDEVICE_OBJECT device) {
    _IO_TIMER* t = device ? device->Timer : nullptr;
    if (!t) {
        plat::nt::detail::report_kernel_error("IoStartTimer on a device without a timer");
        return;
    }
    // A second start leaves the running timer's next due time alone.
    if (t->running) return;
    t->running = true;
    LARGE_INTEGER due;
    // Negative means relative, in units of 100 ns: 10,000,000 of them make one second. The period
    // of 1000 is in milliseconds, so the routine then runs once a second.
    due.QuadPart = -10000000LL;
    KeSetTimerEx(&t->timer, due, 1000, &t->dpc);
}

// A device without a timer is ignored here, while IoStartTimer reports it.
extern "C" VOID NTAPI IoStopTimer(PDEVICE_OBJECT device) {
    _IO_TIMER* t = device ? device->Timer : nullptr;
    if (!t) return;
    t->running = false;
    KeCancelTimer(&t->timer);
}

namespace plat::nt {

PDEVICE_OBJECT device_named(std::string_view name) {
    for (auto& b : g_devices)
        if (b->name == name) return &b->object;
    return nullptr;
}

// An empty result means that the link does not exist or was created with an empty target.
std::string link_target(std::string_view link) {
    auto it = g_links.find(std::string(link));
    return it == g_links.end() ? std::string() : it->second;
}

bool io_timer_running(PDEVICE_OBJECT device) { return device && device->Timer && device->Timer->running; }

// STATUS_SUCCESS withdraws a planned failure that has not been used yet.
void fail_create_device(std::string_view name, NTSTATUS status) {
    if (status == STATUS_SUCCESS)
        g_device_failures.erase(std::string(name));
    else
        g_device_failures[std::string(name)] = status;
}

void fail_symbolic_link(NTSTATUS status) { g_link_failure = status; }

// Sends one control request straight to the driver's routine for `major`, which must be set. The
// IRP and its buffer are locals, so the routine must not hold on to them after it returns.
ControlResult device_control(PDEVICE_OBJECT device, ULONG code, const std::vector<uint8_t>& input,
                             ULONG output_length, KPROCESSOR_MODE mode, UCHAR major) {
    // Input and output share one buffer, as in buffered I/O, so it takes the larger size. With 4
    // bytes in and 16 out it has 16 bytes, the last 12 zero.
    std::vector<uint8_t> system(std::max<size_t>(input.size(), output_length));
    std::copy(input.begin(), input.end(), system.begin());
    IRP irp;
    PlatInitializeIrp(&irp, major, 0);
    irp.RequestorMode = mode;
    irp.SystemBuffer = system.empty() ? nullptr : system.data();
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(&irp);
    stack->DeviceObject = device;
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = (ULONG)input.size();
    stack->Parameters.DeviceIoControl.OutputBufferLength = output_length;
    ControlResult r{};
    r.status = device->DriverObject->MajorFunction[major](device, &irp);
    r.irp_status = irp.IoStatus.Status;
    r.information = irp.IoStatus.Information;
    r.completed = irp.Completed;
    // Information is the driver's count of bytes returned. If it exceeds the buffer, the output
    // stays empty and only the count shows what was claimed.
    if (r.information <= system.size()) r.output.assign(system.begin(), system.begin() + r.information);
    return r;
}

namespace detail {
void reset_io_devices() {
    // Timers are cancelled while their blocks still exist; clearing the vector first would leave
    // them pointing into freed memory.
    for (auto& b : g_devices) KeCancelTimer(&b->timer.timer);
    g_devices.clear();
    g_links.clear();
    g_device_failures.clear();
    g_link_failure = STATUS_SUCCESS;
}
}  // namespace detail

}  // namespace plat::nt
