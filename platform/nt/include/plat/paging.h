// Test-facing side of the paging control: set CR3 and CR4, count TLB reloads and cache flushes.
#pragma once

#include "nt/types.h"

namespace plat::nt {

void paging_set(ULONG cr3, ULONG cr4);
unsigned paging_cr3_writes();
unsigned paging_cache_flushes();

}  // namespace plat::nt
