// Engine memory on the kernel stand-in's pool, simulated processes with their user memory, secured
// ranges and the guarded copy from user memory.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine.h"
#include "nt/pool.h"
#include "plat/gdi.h"

using namespace plat::gdi;
using plat::gdi::detail::report;

namespace plat::gdi::detail {
// Gives the engine its memory calls and models processes whose user memory is a list of blocks.
// One process is current, and the guarded copies, PlatCopyFromUser and PlatCopyToUser, ask
// user_access_ok whether a range belongs to it. Memory that is in no process's block counts as
// system memory, which is refused while g_user_mode_calls is above 0. Destroying a process first
// runs the registered hooks with that process current, then drops its blocks. Secured ranges are a
// separate list that the access check does not consult.
int g_user_mode_calls = 0;
}  // namespace plat::gdi::detail

namespace {

// A process's memory is zeros until written: taken from calloc, whose large blocks are fresh pages
// the system zeroes as they are first touched, rather than each byte stored at once.
struct FreeBytes {
    // Blocks come from calloc, so they have to go back through free; the default delete[] would
    // not match.
    void operator()(uint8_t* p) const { std::free(p); }
};

// A block either owns `bytes` or points at a `view`, and begin() and end() hide the difference.
// Erasing a block frees owned bytes and leaves attached memory to its owner.
struct UserBlock {
    std::unique_ptr<uint8_t[], FreeBytes> bytes;
    size_t size = 0;
    bool from_engine = false;  // EngAllocUserMem (freed with EngFreeUserMem)
    uint8_t* view = nullptr;   // memory attached by another component, not owned
    uintptr_t begin() const { return reinterpret_cast<uintptr_t>(view ? view : bytes.get()); }
    uintptr_t end() const { return begin() + size; }
};

// Half open: `end` is the first address past the range.
struct Range {
    uintptr_t begin, end;
};

struct Process {
    ULONG pid;
    std::vector<UserBlock> blocks;
    // Address ranges that fail the access check although their block still exists.
    std::vector<Range> invalid;
};

constexpr ULONG kFirstPid = 0x100;
// Addresses below this are refused before any block is looked at, which catches null and small
// offsets from null.
constexpr uintptr_t kNullPage = 0x10000;

std::vector<Process> g_processes;
ULONG g_next_pid = kFirstPid;
ULONG g_current = 0;
std::vector<std::pair<HANDLE, Range>> g_secured;
ULONG_PTR g_next_secure = 1;
// A function-local static is built on first use, so a global constructor in another source, such
// as the driver objects' hook, can register whatever the order of initialisation. start_state
// keeps the list, because those constructors run only once.
std::vector<std::function<void(ULONG)>>& process_end_hooks() {
    static std::vector<std::function<void(ULONG)>> hooks;
    return hooks;
}

// The pointer goes into a vector, so it holds only until a process is created or destroyed.
Process* find_process(ULONG pid) {
    for (auto& p : g_processes)
        if (p.pid == pid) return &p;
    return nullptr;
}

void start_state() {
    g_processes.clear();
    g_secured.clear();
    g_next_secure = 1;
    g_next_pid = kFirstPid;
    // Must be 0 at this point: process_create makes the new process current only when there is
    // none. After a reset one process exists, with pid 0x100, and it is current.
    g_current = 0;
    g_current = process_create();
}

plat::gdi::detail::ResetHook hook(start_state);

// Which process's user memory [p, p + n) lies in, or nullptr for system memory. `inside` tells
// whether the whole range lies in one valid block.
Process* owner_of(uintptr_t p, size_t n, bool* inside) {
    *inside = false;
    for (auto& proc : g_processes) {
        for (auto& b : proc.blocks) {
            // Skips blocks the range does not touch. For a block [0x50000, 0x51000), p = 0x50FF0
            // with n = 0x10 lies inside, while n = 0x20 still finds the owner but leaves *inside
            // false, as only 0x10 bytes remain.
            if (p >= b.end() || p + n <= b.begin()) continue;
            *inside = p >= b.begin() && n <= b.end() - p;
            // One byte shared with an invalid range is enough to spoil the whole range.
            for (auto& r : proc.invalid)
                if (p < r.end && p + n > r.begin) *inside = false;
            return &proc;
        }
    }
    return nullptr;
}

// Decides for the whole range before a byte moves. An empty range passes whatever its address, and
// a range in another process's block fails even when it is valid there.
bool user_access_ok(const void* address, SIZE_T cb) {
    if (cb == 0) return true;
    auto p = reinterpret_cast<uintptr_t>(address);
    // The second test refuses a range that wraps past the top of the address space, which would
    // upset the comparisons in owner_of.
    if (p < kNullPage || p + cb < p) return false;
    bool inside = false;
    Process* owner = owner_of(p, cb, &inside);
    if (!owner) return plat::gdi::detail::g_user_mode_calls == 0;  // system memory, for kernel-mode callers only
    return inside && owner->pid == g_current;
}

}  // namespace

namespace plat::gdi {

ULONG process_create() {
    g_processes.push_back(Process{g_next_pid, {}, {}});
    if (g_current == 0) g_current = g_next_pid;
    return g_next_pid++;
}

bool process_enter(ULONG pid) {
    if (!find_process(pid)) return false;
    g_current = pid;
    return true;
}

ULONG current_process() { return g_current; }

void on_process_end(std::function<void(ULONG)> hook) { process_end_hooks().push_back(std::move(hook)); }

bool process_destroy(ULONG pid) {
    if (!find_process(pid)) return false;
    // The engine cleans up the process's objects while it still exists, in its context.
    ULONG previous = g_current;
    // Lets the hooks' callbacks use calls that act on the current process, such as EngFreeUserMem.
    g_current = pid;
    for (auto& fn : process_end_hooks()) fn(pid);
    // Destroying the current process leaves none current; the next process_create then fills the
    // gap.
    g_current = previous == pid ? 0 : previous;
    // Looked up afresh because a hook may have created or destroyed processes and so moved the
    // elements.
    auto it = std::find_if(g_processes.begin(), g_processes.end(), [&](auto& p) { return p.pid == pid; });
    if (it != g_processes.end()) g_processes.erase(it);
    return true;
}

void* user_alloc(ULONG pid, size_t bytes) {
    Process* proc = find_process(pid);
    if (!proc || bytes == 0) return nullptr;
    UserBlock b;
    b.bytes.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
    if (!b.bytes) return nullptr;
    b.size = bytes;
    proc->blocks.push_back(std::move(b));
    return proc->blocks.back().bytes.get();
}

bool user_attach(ULONG pid, void* address, size_t bytes) {
    Process* proc = find_process(pid);
    bool inside = false;
    // Any overlap with a block of any process refuses the attachment, so an address has at most
    // one owner.
    if (!proc || !address || bytes == 0 || owner_of(reinterpret_cast<uintptr_t>(address), bytes, &inside)) return false;
    UserBlock b;
    b.view = static_cast<uint8_t*>(address);
    b.size = bytes;
    proc->blocks.push_back(std::move(b));
    return true;
}

bool user_detach(void* address) {
    for (auto& proc : g_processes) {
        auto it = std::find_if(proc.blocks.begin(), proc.blocks.end(), [&](const UserBlock& b) { return b.view == address; });
        if (it != proc.blocks.end()) {
            proc.blocks.erase(it);
            return true;
        }
    }
    return false;
}

bool user_invalidate(const void* address, size_t bytes) {
    bool inside = false;
    auto p = reinterpret_cast<uintptr_t>(address);
    Process* owner = owner_of(p, bytes, &inside);
    if (!owner) return false;
    // The block stays allocated and its contents stay as they are; only the guarded copies now
    // fail on this range.
    owner->invalid.push_back({p, p + bytes});
    return true;
}

bool user_free(ULONG pid, void* address) {
    Process* proc = find_process(pid);
    if (!proc) return false;
    // Engine-made blocks are left out here, and EngFreeUserMem takes only those, so each kind must
    // be freed by its own call.
    auto it = std::find_if(proc->blocks.begin(), proc->blocks.end(),
                           [&](const UserBlock& b) { return b.bytes.get() == address && !b.from_engine; });
    if (it == proc->blocks.end()) return false;
    proc->blocks.erase(it);
    return true;
}

size_t user_blocks(ULONG pid) {
    Process* proc = find_process(pid);
    return proc ? proc->blocks.size() : 0;
}

size_t live_secured() { return g_secured.size(); }

// One secured range has to cover all of it; two adjoining ranges are not joined. With [0x20000,
// 0x21000) and [0x21000, 0x22000) secured, 0x1000 bytes at 0x20800 are not.
bool is_secured(const void* address, size_t bytes) {
    auto p = reinterpret_cast<uintptr_t>(address);
    for (auto& [h, r] : g_secured)
        if (p >= r.begin && p + bytes <= r.end) return true;
    return false;
}

}  // namespace plat::gdi

extern "C" {

PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG ulTag) {
    POOL_TYPE type = (Flags & FL_NONPAGED_MEMORY) ? NonPagedPool : PagedPool;
    PVOID p = ExAllocatePoolWithTag(type, cjMemSize, ulTag);
    // Pool memory comes with undefined contents, so zeros are written only on request.
    if (p && (Flags & FL_ZERO_MEMORY)) std::memset(p, 0, cjMemSize);
    return p;
}

VOID APIENTRY EngFreeMem(PVOID pv) {
    if (pv) ExFreePool(pv);
}

PVOID APIENTRY EngAllocUserMem(SIZE_T cj, ULONG ulTag) {
    (void)ulTag;
    void* p = user_alloc(g_current, cj);
    // user_alloc appends the block, so the last one in the list is the one just made.
    if (p) find_process(g_current)->blocks.back().from_engine = true;
    return p;
}

VOID APIENTRY EngFreeUserMem(PVOID pv) {
    if (!pv) return;
    Process* proc = find_process(g_current);
    if (proc) {
        auto it = std::find_if(proc->blocks.begin(), proc->blocks.end(),
                               [&](const UserBlock& b) { return b.bytes.get() == pv && b.from_engine; });
        if (it != proc->blocks.end()) {
            proc->blocks.erase(it);
            return;
        }
    }
    report("EngFreeUserMem: not user memory of the current process");
}

HANDLE APIENTRY EngSecureMem(PVOID Address, ULONG Length) {
    auto p = reinterpret_cast<uintptr_t>(Address);
    if (!Address || Length == 0 || p + Length < p) {
        report("EngSecureMem: empty or wrapping range");
        return nullptr;
    }
    // Each call gets a handle of its own, even for a range already secured, and each needs its own
    // EngUnsecureMem. Numbering starts at 1, so a good handle is not null.
    HANDLE h = reinterpret_cast<HANDLE>(g_next_secure++);
    g_secured.push_back({h, {p, p + Length}});
    return h;
}

VOID APIENTRY EngUnsecureMem(HANDLE hSecure) {
    auto it = std::find_if(g_secured.begin(), g_secured.end(), [&](auto& s) { return s.first == hSecure; });
    if (it == g_secured.end()) {
        report("EngUnsecureMem: unknown handle");
        return;
    }
    g_secured.erase(it);
}

BOOL APIENTRY PlatCopyFromUser(PVOID pvDst, LPCVOID pvUserSrc, SIZE_T cb) {
    // On FALSE the destination is untouched; there is no partial copy.
    if (!user_access_ok(pvUserSrc, cb)) return FALSE;
    if (cb) std::memmove(pvDst, pvUserSrc, cb);
    return TRUE;
}

BOOL APIENTRY PlatCopyToUser(PVOID pvUserDst, LPCVOID pvSrc, SIZE_T cb) {
    // Here the destination is the user side, so that is the range checked; pvSrc is taken as it
    // is.
    if (!user_access_ok(pvUserDst, cb)) return FALSE;
    if (cb) std::memmove(pvUserDst, pvSrc, cb);
    return TRUE;
}

// The pid itself, cast to a handle: 0x100 for the first process after a reset, null when no
// process is current.
HANDLE APIENTRY EngGetCurrentProcessId(VOID) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(g_current)); }
HANDLE APIENTRY EngGetProcessHandle(VOID) { return EngGetCurrentProcessId(); }
}
