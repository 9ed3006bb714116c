// CR3, CR4 and cache control of the simulated processor.
#include "internal.h"
#include "nt/paging.h"
#include "plat/paging.h"

namespace {
ULONG g_cr3 = 0, g_cr4 = 0;
unsigned g_cr3_writes = 0, g_flushes = 0;
}  // namespace

extern "C" ULONG NTAPI PlatReadCr3(VOID) { return g_cr3; }
extern "C" ULONG NTAPI PlatReadCr4(VOID) { return g_cr4; }
// Counts every write, even one that stores the value already there.
extern "C" VOID NTAPI PlatWriteCr3(ULONG value) {
    g_cr3 = value;
    ++g_cr3_writes;
}
// There is no cache to flush; the call is only counted.
extern "C" VOID NTAPI PlatWriteBackInvalidateCaches(VOID) { ++g_flushes; }

namespace plat::nt {
// Sets the starting values without counting a CR3 write, so the counter shows PlatWriteCr3 calls
// alone.
void paging_set(ULONG cr3, ULONG cr4) {
    g_cr3 = cr3;
    g_cr4 = cr4;
}
unsigned paging_cr3_writes() { return g_cr3_writes; }
unsigned paging_cache_flushes() { return g_flushes; }

namespace detail {
void reset_paging() {
    g_cr3 = g_cr4 = 0;
    g_cr3_writes = g_flushes = 0;
}
}  // namespace detail
}  // namespace plat::nt
