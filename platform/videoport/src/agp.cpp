// The AGP services: physical reservations in memory the bus can reach, committed page by page, and
// kernel views of them.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "internal.h"
#include "sim/bus.h"
#include "videoport/services.h"

using namespace plat::videoport::detail;

namespace {

constexpr ULONG kPage = 0x1000;
// 64 MiB, or 16384 pages. The limit applies to one reservation, not to the sum of the live ones,
// and is also what AgpAllocationLimit tells the miniport.
constexpr ULONGLONG kAllocationLimit = 64ull << 20;

// The record has no destructor that frees host: release() must run before the record is dropped.
// committed holds one flag per page, indexed by page offset, and its length equals pages.
struct Physical {
    ULONG pages;
    VIDEO_PORT_CACHE_TYPE caching;
    uint8_t* host;
    uint64_t address;
    std::vector<bool> committed;
};

// A view borrows its physical reservation and reads the page count and memory through that
// pointer, so views have to be released before the reservation they stand on.
struct Virtual {
    Physical* physical;
    HANDLE process;
    std::vector<bool> committed;
};

// Both maps are keyed by the record's own address, which is also the context handed to the
// miniport. A context can thus be looked up by value before anything is read through it.
struct Agp {
    bool available = true;
    bool fail_reserve_physical = false, fail_commit_physical = false;
    bool fail_reserve_virtual = false, fail_commit_virtual = false;
    std::map<Physical*, std::unique_ptr<Physical>> physical;
    std::map<Virtual*, std::unique_ptr<Virtual>> virtual_;
};

Agp& agp() {
    static Agp a;
    return a;
}

// The bus mapping goes first, while the block still exists, so the bus does not refer to freed
// memory. The map entry is left for the caller to erase.
void release(Physical* p) {
    sim::bus().unmap_ram(p->host);
    std::free(p->host);
}

// Subtracting after the offset check avoids the wrap that pages + offset could have. With limit 4
// and offset 3, one page fits, but two fail because 2 > 4 - 3; zero pages are refused.
bool in_range(ULONG pages, ULONG offset, ULONG limit) { return pages && offset <= limit && pages <= limit - offset; }

// A null, stale or foreign context simply is not found, which is reported under the caller's name
// and gives nullptr.
Physical* physical_of(PVOID context, const char* caller) {
    auto it = agp().physical.find(static_cast<Physical*>(context));
    if (it != agp().physical.end()) return it->second.get();
    report(std::string(caller) + ": not a physical reservation");
    return nullptr;
}

Virtual* virtual_of(PVOID context, const char* caller) {
    auto it = agp().virtual_.find(static_cast<Virtual*>(context));
    if (it != agp().virtual_.end()) return it->second.get();
    report(std::string(caller) + ": not a virtual reservation");
    return nullptr;
}

// Nothing is counted: dropping the last reference releases no reservation.
VOID NTAPI reference(PVOID) {}
VOID NTAPI dereference(PVOID) {}

// Failure is a zero address together with a null *context. New pages start uncommitted, although
// their memory already exists and is zeroed.
PHYSICAL_ADDRESS NTAPI reserve_physical(PVOID, ULONG pages, VIDEO_PORT_CACHE_TYPE caching, PVOID* context) {
    PHYSICAL_ADDRESS none{};
    if (context) *context = nullptr;
    // Widened before multiplying: 0x100000 pages of 0x1000 bytes would wrap to 0 in 32 bits and
    // pass the limit.
    if (!context || agp().fail_reserve_physical || !pages || static_cast<ULONGLONG>(pages) * kPage > kAllocationLimit)
        return none;
    auto p = std::make_unique<Physical>();
    p->pages = pages;
    p->caching = caching;
    p->host = static_cast<uint8_t*>(std::aligned_alloc(kPage, static_cast<size_t>(pages) * kPage));
    if (!p->host) return none;
    std::memset(p->host, 0, static_cast<size_t>(pages) * kPage);
    p->address = sim::bus().allocate_ram(p->host, pages * kPage, kPage);
    p->committed.assign(pages, false);
    PHYSICAL_ADDRESS result;
    result.QuadPart = static_cast<LONGLONG>(p->address);
    *context = p.get();
    // std::move is only a cast here; the pointer leaves p inside the assignment, after p.get() has
    // given the key.
    agp().physical[p.get()] = std::move(p);
    return result;
}

// Live views and committed pages are reported as misuse, but neither stops the release.
VOID NTAPI release_physical(PVOID, PVOID context) {
    Physical* p = physical_of(context, "AgpReleasePhysical");
    if (!p) return;
    for (auto& [key, v] : agp().virtual_)
        if (v->physical == p) report("AgpReleasePhysical: a virtual reservation still uses it");
    for (bool c : p->committed)
        if (c) {
            report("AgpReleasePhysical: pages are still committed");
            break;
        }
    // The erase destroys the record p points to, so its memory has to be given back first.
    release(p);
    agp().physical.erase(p);
}

// The range is checked before any flag changes, so a refused call commits nothing. Committing a
// page twice is harmless.
BOOLEAN NTAPI commit_physical(PVOID, PVOID context, ULONG pages, ULONG offset) {
    Physical* p = physical_of(context, "AgpCommitPhysical");
    if (!p || agp().fail_commit_physical || !in_range(pages, offset, p->pages)) return FALSE;
    for (ULONG i = 0; i < pages; ++i) p->committed[offset + i] = true;
    return TRUE;
}

// Only the flags are cleared; the memory and its contents stay until the whole reservation is
// released.
VOID NTAPI free_physical(PVOID, PVOID context, ULONG pages, ULONG offset) {
    Physical* p = physical_of(context, "AgpFreePhysical");
    if (!p) return;
    if (!in_range(pages, offset, p->pages)) {
        report("AgpFreePhysical: pages outside the reservation");
        return;
    }
    for (ULONG i = 0; i < pages; ++i) p->committed[offset + i] = false;
}

// The view is the reservation's own host memory, whatever process is named, and the handle is
// merely stored. The physical pages need not be committed yet.
PVOID NTAPI reserve_virtual(PVOID, HANDLE process, PVOID physical_context, PVOID* context) {
    if (context) *context = nullptr;
    Physical* p = physical_of(physical_context, "AgpReserveVirtual");
    if (!p || !context || agp().fail_reserve_virtual) return nullptr;
    auto v = std::make_unique<Virtual>();
    v->physical = p;
    v->process = process;
    v->committed.assign(p->pages, false);
    *context = v.get();
    PVOID base = p->host;
    agp().virtual_[v.get()] = std::move(v);
    return base;
}

VOID NTAPI release_virtual(PVOID, PVOID context) {
    Virtual* v = virtual_of(context, "AgpReleaseVirtual");
    if (!v) return;
    agp().virtual_.erase(v);
}

PVOID NTAPI commit_virtual(PVOID, PVOID context, ULONG pages, ULONG offset) {
    Virtual* v = virtual_of(context, "AgpCommitVirtual");
    if (!v || agp().fail_commit_virtual || !in_range(pages, offset, v->physical->pages)) return nullptr;
    // All pages are checked before the view's flags change, so one uncommitted page leaves the
    // view as it was.
    for (ULONG i = 0; i < pages; ++i)
        if (!v->physical->committed[offset + i]) {
            report("AgpCommitVirtual: the physical pages are not committed");
            return nullptr;
        }
    for (ULONG i = 0; i < pages; ++i) v->committed[offset + i] = true;
    // The address of the first page asked for, not of the view: offset 3 gives host + 0x3000.
    return v->physical->host + static_cast<size_t>(offset) * kPage;
}

VOID NTAPI free_virtual(PVOID, PVOID context, ULONG pages, ULONG offset) {
    Virtual* v = virtual_of(context, "AgpFreeVirtual");
    if (!v) return;
    if (!in_range(pages, offset, v->physical->pages)) {
        report("AgpFreeVirtual: pages outside the reservation");
        return;
    }
    for (ULONG i = 0; i < pages; ++i) v->committed[offset + i] = false;
}

}  // namespace

namespace plat::videoport::detail {
// Blocks are released before the state is replaced, since destroying the maps would not free them.
// The new state also clears the failure switches and makes the service available again.
void reset_agp() {
    for (auto& [key, p] : agp().physical) release(p.get());
    agp() = Agp{};
}
}  // namespace plat::videoport::detail

// Size and Version are inputs, checked through the common header before the cast to the longer
// record; a larger Size is accepted. On an error the record is left untouched.
extern "C" VP_STATUS NTAPI VideoPortQueryServices(PVOID ext, VIDEO_PORT_SERVICES type, PINTERFACE iface) {
    if (!record_of(ext, "VideoPortQueryServices") || !iface) return ERROR_INVALID_PARAMETER;
    if (type != VideoPortServicesAGP) return ERROR_INVALID_FUNCTION;
    if (iface->Size < sizeof(VIDEO_PORT_AGP_INTERFACE) || iface->Version != VIDEO_PORT_AGP_INTERFACE_VERSION_1)
        return ERROR_INVALID_PARAMETER;
    if (!agp().available) return ERROR_DEV_NOT_EXIST;
    auto* a = reinterpret_cast<PVIDEO_PORT_AGP_INTERFACE>(iface);
    // The routines ignore this context, so reservations of all adapters share one state.
    a->Context = ext;
    a->InterfaceReference = reference;
    a->InterfaceDereference = dereference;
    a->AgpReservePhysical = reserve_physical;
    a->AgpReleasePhysical = release_physical;
    a->AgpCommitPhysical = commit_physical;
    a->AgpFreePhysical = free_physical;
    a->AgpReserveVirtual = reserve_virtual;
    a->AgpReleaseVirtual = release_virtual;
    a->AgpCommitVirtual = commit_virtual;
    a->AgpFreeVirtual = free_virtual;
    a->AgpAllocationLimit = kAllocationLimit;
    return NO_ERROR;
}

namespace plat::videoport {
// Affects later queries only; routines already handed out keep working.
void set_agp_available(bool available) { agp().available = available; }

// A switch stays set until it is cleared here or by reset_agp, and makes the named step fail
// without a report.
void agp_fail(std::string_view step, bool fail) {
    Agp& a = agp();
    if (step == "ReservePhysical") a.fail_reserve_physical = fail;
    else if (step == "CommitPhysical") a.fail_commit_physical = fail;
    else if (step == "ReserveVirtual") a.fail_reserve_virtual = fail;
    else if (step == "CommitVirtual") a.fail_commit_virtual = fail;
    else report("agp_fail: no step " + std::string(step));
}

size_t agp_live_physical() { return agp().physical.size(); }
size_t agp_live_virtual() { return agp().virtual_.size(); }
// Counts physical commitments only; pages committed in views are not added.
size_t agp_committed_pages() {
    size_t n = 0;
    for (auto& [key, p] : agp().physical)
        for (bool c : p->committed) n += c;
    return n;
}
}  // namespace plat::videoport
