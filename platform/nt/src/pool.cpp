// Tagged pool. Blocks come from the C heap (so the sanitizers watch them) and are tracked in a table,
// which is how a free of something the pool never handed out is caught without touching it.
#include <cstdlib>
#include <cstring>
#include <map>

#include "internal.h"
#include "plat/nt.h"
#include "sim/bus.h"

namespace plat::nt {
namespace {
// `size` is the byte count the caller asked for, not the rounded size taken from the heap, so it
// can be 0.
struct Block {
    ULONG tag;
    SIZE_T size;
    POOL_TYPE type;
    uint64_t serial;
};
struct Usage {
    size_t live_blocks = 0, live_bytes = 0;
};
// Keyed by base address. The map's ordering matters: pool_physical relies on it to find the block
// around an interior address.
std::map<const void*, Block> g_blocks;
// An entry stays, with zero counts, after the last block of its tag is freed; reset_pool drops it.
std::map<ULONG, Usage> g_usage;
std::map<ULONG, std::string> g_fail_tags;  // tag -> the source it fails for ("" for any)
std::vector<std::string> g_errors;
// Allocations still to go before one is refused; 0 means no countdown is armed.
unsigned g_fail_countdown = 0;
std::string g_fail_source;
uint64_t g_serial = 0;

bool nonpaged(POOL_TYPE t) { return t == NonPagedPool || t == NonPagedPoolMustSucceed || t == NonPagedPoolCacheAligned || t == NonPagedPoolCacheAlignedMustS; }
}  // namespace

// Reads the tag from the low byte up, the order in which its characters lie in memory: 0x656E6F4E
// gives "None". Bytes outside printable ASCII show as '.'.
std::string tag_name(ULONG tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = char((tag >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

size_t pool_live_blocks() { return g_blocks.size(); }

// Needs the exact base address. A result of 0 means either an unknown address or a live block of
// zero bytes.
size_t pool_block_size(const void* block) {
    auto it = g_blocks.find(block);
    return it == g_blocks.end() ? 0 : it->second.size;
}

size_t pool_live_bytes(ULONG tag) {
    auto it = g_usage.find(tag);
    return it == g_usage.end() ? 0 : it->second.live_bytes;
}

std::string pool_leak_report() {
    std::string out;
    for (auto& [p, b] : g_blocks)
        out += "leak: tag '" + tag_name(b.tag) + "' " + std::to_string(b.size) + " bytes, allocation #" +
               std::to_string(b.serial) + "\n";
    return out;
}

const std::vector<std::string>& pool_errors() { return g_errors; }
void clear_pool_errors() { g_errors.clear(); }
// Refuses a single allocation and then disarms: n = 3 lets two matching allocations through and
// fails the third, n = 0 cancels. Allocations by other sources are not counted unless `source` is
// empty.
void pool_fail_nth(unsigned n, std::string source) {
    g_fail_countdown = n;
    g_fail_source = std::move(source);
}
// Unlike the countdown, this holds until it is switched off or the pool is reset. A second call
// for the same tag replaces its source.
void pool_fail_tag(ULONG tag, bool fail, std::string source) {
    if (fail)
        g_fail_tags[tag] = std::move(source);
    else
        g_fail_tags.erase(tag);
}

namespace detail {
// Non-paged blocks get a physical address the first time someone asks for one.
bool pool_physical(const void* address, uint64_t* physical) {
    // upper_bound gives the first block that begins past the address, so the one before it is the
    // sole candidate to contain it.
    auto it = g_blocks.upper_bound(address);
    if (it == g_blocks.begin()) return false;
    --it;
    auto* base = static_cast<const uint8_t*>(it->first);
    auto* p = static_cast<const uint8_t*>(address);
    // A zero-byte block counts as one byte long here, so its own base address still resolves.
    if (p >= base + (it->second.size ? it->second.size : 1) || !nonpaged(it->second.type)) return false;
    auto& bus = sim::bus();
    auto known = bus.physical_of(base);
    // The whole block is mapped from its base, whichever byte was asked for. Later queries into
    // the same block therefore agree: with the base at physical 0x1000, offset 0x10 gives 0x1010.
    uint64_t phys = known ? *known : bus.allocate_ram(const_cast<uint8_t*>(base), static_cast<uint32_t>(it->second.size ? it->second.size : 1));
    *physical = phys + (p - base);
    return true;
}

void reset_pool() {
    for (auto& [p, b] : g_blocks) {
        // The bus mapping goes before the memory behind it is released.
        sim::bus().unmap_ram(const_cast<void*>(p));
        std::free(const_cast<void*>(p));
    }
    g_blocks.clear();
    g_usage.clear();
    g_fail_tags.clear();
    g_errors.clear();
    g_fail_countdown = 0;
    g_fail_source.clear();
    g_serial = 0;
}
}  // namespace detail
}  // namespace plat::nt

using namespace plat::nt;

// The countdown is tested first and drops only when the source matches, so an allocation that the
// tag rule then refuses has still used up one count.
static bool injected_failure(ULONG tag) {
    const std::string& source = current_source();
    if (g_fail_countdown && (g_fail_source.empty() || g_fail_source == source) && --g_fail_countdown == 0) return true;
    auto it = g_fail_tags.find(tag);
    return it != g_fail_tags.end() && (it->second.empty() || it->second == source);
}

extern "C" PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    if (injected_failure(tag)) return nullptr;
    // Cache-aligned and large blocks are page aligned, as the platform gives them.
    size_t alignment = (bytes >= PAGE_SIZE || type == NonPagedPoolCacheAligned || type == PagedPoolCacheAligned) ? PAGE_SIZE : 8;
    // aligned_alloc wants a size that is a multiple of the alignment: 13 bytes at alignment 8
    // become 16. A request for 0 bytes takes one full alignment unit and so still yields a
    // distinct pointer.
    size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, rounded ? rounded : alignment);
    if (!p) return nullptr;
    // Fresh pool is not zeroed on the platform; fill with a pattern so code relying on zeros shows up.
    std::memset(p, 0xCD, bytes);
    // Refused allocations return before this point, so serials number successful ones, starting at
    // 1.
    g_blocks[p] = {tag, bytes, type, ++g_serial};
    auto& u = g_usage[tag];
    ++u.live_blocks;
    u.live_bytes += bytes;
    return p;
}

extern "C" PVOID NTAPI ExAllocatePool(POOL_TYPE type, SIZE_T bytes) {
    return ExAllocatePoolWithTag(type, bytes, MakePoolTag("None"));
}

// A null `expected_tag` skips the tag check, which is how ExFreePool differs from
// ExFreePoolWithTag.
static void free_block(PVOID block, const ULONG* expected_tag) {
    if (!block) {
        g_errors.push_back("free of a null pointer");
        return;
    }
    // A second free of the same block also ends up here, because the first one erased the entry,
    // unless the heap has handed the address out again.
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "free of %p, which the pool did not hand out", block);
        g_errors.push_back(buf);
        DbgPrint("*** pool: %s\n", buf);
        return;
    }
    Block b = it->second;
    // A wrong tag is recorded, but the block is freed all the same and charged to the tag it was
    // allocated with.
    if (expected_tag && *expected_tag != b.tag)
        g_errors.push_back("free with tag '" + tag_name(*expected_tag) + "' of a block tagged '" + tag_name(b.tag) + "'");
    auto& u = g_usage[b.tag];
    --u.live_blocks;
    u.live_bytes -= b.size;
    g_blocks.erase(it);
    sim::bus().unmap_ram(block);
    std::free(block);
}

extern "C" VOID NTAPI ExFreePool(PVOID block) { free_block(block, nullptr); }
extern "C" VOID NTAPI ExFreePoolWithTag(PVOID block, ULONG tag) { free_block(block, &tag); }
