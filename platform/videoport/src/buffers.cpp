// Memory the port hands a miniport beyond its pool: paged port buffers, DMA adapters with their
// common buffers, and the event log.
#include <algorithm>

#include "internal.h"
#include "nt/mm.h"
#include "plat/nt.h"

using namespace plat::videoport::detail;

// The miniport holds a bare pointer to this. VideoPortGetDmaAdapter creates it on the heap, and it
// stays listed in State::adapters until VideoPortPutDmaAdapter or reset_buffers deletes it.
struct _VP_DMA_ADAPTER {
    const DeviceRecord* owner;
    PDMA_ADAPTER adapter;
};

namespace {

// Allocation and release must pass the same tag, because ExFreePoolWithTag checks it against the
// block.
constexpr ULONG kBufferTag = MakePoolTag("VPbf");

// One live common buffer, with the values a release has to repeat exactly before it is accepted.
struct Common {
    PVP_DMA_ADAPTER adapter;
    PVOID address;
    ULONG length;
    uint64_t logical;
};

struct State {
    std::vector<PVOID> buffers;
    // Port buffer allocations still to be refused; each refusal takes one off.
    unsigned buffer_fail = 0;
    std::vector<PVP_DMA_ADAPTER> adapters;
    std::vector<Common> common;
    std::vector<plat::videoport::LoggedError> errors;
};

State& state() {
    static State s;
    return s;
}

// Compares pointer values without dereferencing, so a stale or foreign pointer can be tested
// before anything is read through it.
bool known_adapter(PVP_DMA_ADAPTER a) { return std::ranges::find(state().adapters, a) != state().adapters.end(); }

}  // namespace

namespace plat::videoport::detail {
// The list holds raw owning pointers, so the handles are deleted before the state that names them
// is replaced. The fresh State also drops any failures still pending.
void reset_buffers() {
    State& s = state();
    for (PVP_DMA_ADAPTER a : s.adapters) delete a;
    s = State{};
}
}  // namespace plat::videoport::detail

extern "C" {

VP_STATUS NTAPI VideoPortAllocateBuffer(PVOID ext, ULONG Size, PVOID* Buffer) {
    if (!record_of(ext, "VideoPortAllocateBuffer") || !Buffer) return ERROR_INVALID_PARAMETER;
    *Buffer = nullptr;
    State& s = state();
    // Arguments are checked first, so a rejected call does not use up an injected failure. After
    // fail_port_buffer(2), the next two valid calls fail and the third allocates.
    if (s.buffer_fail) {
        --s.buffer_fail;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // A request for zero bytes still gets a one-byte block, so success yields a real pointer that
    // can be listed and released.
    PVOID p = ExAllocatePoolWithTag(PagedPool, Size ? Size : 1, kBufferTag);
    if (!p) return ERROR_NOT_ENOUGH_MEMORY;
    s.buffers.push_back(p);
    *Buffer = p;
    return NO_ERROR;
}

VOID NTAPI VideoPortReleaseBuffer(PVOID ext, PVOID Buffer) {
    if (!record_of(ext, "VideoPortReleaseBuffer")) return;
    // std::erase returns how many entries it removed. Zero means the pointer was not handed out
    // here or was already released, and the pool is then left alone. Null lands here too, since
    // failed allocations are not listed.
    if (!std::erase(state().buffers, Buffer)) {
        report("VideoPortReleaseBuffer: not a buffer of the port");
        return;
    }
    ExFreePoolWithTag(Buffer, kBufferTag);
}

PVP_DMA_ADAPTER NTAPI VideoPortGetDmaAdapter(PVOID ext, PVP_DEVICE_DESCRIPTION description) {
    DeviceRecord* r = record_of(ext, "VideoPortGetDmaAdapter");
    if (!r || !description) return nullptr;
    DEVICE_DESCRIPTION d{};
    // Bus mastering is set whatever the description says; fields not copied here stay zero from
    // the initialiser.
    d.Master = TRUE;
    d.ScatterGather = description->ScatterGather;
    d.Dma32BitAddresses = description->Dma32BitAddresses;
    d.Dma64BitAddresses = description->Dma64BitAddresses;
    d.MaximumLength = description->MaximumLength;
    ULONG registers = 0;
    PDMA_ADAPTER adapter = IoGetDmaAdapter(nullptr, &d, &registers);
    if (!adapter) return nullptr;
    auto* a = new _VP_DMA_ADAPTER{r, adapter};
    state().adapters.push_back(a);
    return a;
}

VOID NTAPI VideoPortPutDmaAdapter(PVOID ext, PVP_DMA_ADAPTER a) {
    if (!record_of(ext, "VideoPortPutDmaAdapter")) return;
    if (!known_adapter(a)) {
        report("VideoPortPutDmaAdapter: not an adapter of the port");
        return;
    }
    // This must come before the delete, since the system adapter is reached through the handle.
    a->adapter->DmaOperations->PutDmaAdapter(a->adapter);
    std::erase(state().adapters, a);
    delete a;
}

PVOID NTAPI VideoPortAllocateCommonBuffer(PVOID ext, PVP_DMA_ADAPTER a, ULONG DesiredLength,
                                          PPHYSICAL_ADDRESS LogicalAddress, BOOLEAN CacheEnabled, PVOID) {
    if (!record_of(ext, "VideoPortAllocateCommonBuffer") || !LogicalAddress || !DesiredLength) return nullptr;
    if (!known_adapter(a)) {
        report("VideoPortAllocateCommonBuffer: not an adapter of the port");
        return nullptr;
    }
    PVOID p = a->adapter->DmaOperations->AllocateCommonBuffer(a->adapter, DesiredLength, LogicalAddress, CacheEnabled);
    // Failures are not recorded, so dma_common_buffers() counts buffers still held.
    if (p) state().common.push_back({a, p, DesiredLength, static_cast<uint64_t>(LogicalAddress->QuadPart)});
    return p;
}

VOID NTAPI VideoPortReleaseCommonBuffer(PVOID ext, PVP_DMA_ADAPTER a, ULONG Length, PHYSICAL_ADDRESS LogicalAddress,
                                        PVOID VirtualAddress, BOOLEAN CacheEnabled) {
    if (!record_of(ext, "VideoPortReleaseCommonBuffer")) return;
    auto& common = state().common;
    // The virtual address finds the record, then adapter, length and logical address must agree as
    // well. A buffer allocated with 4096 bytes and released with 2048 is reported and stays
    // listed.
    auto it = std::ranges::find_if(common, [&](const Common& c) { return c.address == VirtualAddress; });
    if (it == common.end() || it->adapter != a || it->length != Length ||
        it->logical != static_cast<uint64_t>(LogicalAddress.QuadPart)) {
        report("VideoPortReleaseCommonBuffer: not a common buffer of that adapter with that length and address");
        return;
    }
    common.erase(it);
    a->adapter->DmaOperations->FreeCommonBuffer(a->adapter, Length, LogicalAddress, VirtualAddress, CacheEnabled);
}

VOID NTAPI VideoPortLogError(PVOID ext, PVIDEO_REQUEST_PACKET, VP_STATUS ErrorCode, ULONG UniqueId) {
    DeviceRecord* r = record_of(ext, "VideoPortLogError");
    if (!r) return;
    // Errors are logged by device index, not by record. A record that is not listed yet, as during
    // find-adapter, matches nothing and is logged under 0.
    unsigned device = 0;
    const auto& devices = port().devices;
    for (unsigned i = 0; i < devices.size(); ++i)
        if (devices[i].get() == r) device = i;
    state().errors.push_back({device, ErrorCode, UniqueId});
}

}  // extern "C"

namespace plat::videoport {
size_t port_buffers() { return state().buffers.size(); }
void fail_port_buffer(unsigned n) { state().buffer_fail = n; }
size_t dma_adapters() { return state().adapters.size(); }
size_t dma_common_buffers() { return state().common.size(); }
const std::vector<LoggedError>& logged_errors() { return state().errors; }
}  // namespace plat::videoport
