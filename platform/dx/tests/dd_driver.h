// A small display driver with a DirectDraw side for the runtime's tests: 640x480 at 32 bpp in a block
// of "video memory" with one local and one non-local heap for the runtime to place surfaces in, and
// switches that make it misbehave the ways the runtime must notice.
#pragma once

#include <cstdint>
#include <vector>

#include "dx/ddraw.h"
#include "gdi/ddi.h"

namespace ddfixture {

enum class Create { Runtime, Driver, BlockSize, UserMem, Refuse };

struct Options {
    Create create = Create::Runtime;
    bool overrun_halinfo = false;      // writes a word past DD_HALINFO
    bool announce_without_lock = false;
    bool overrun_driver_info = false;  // copies the whole answer whatever the caller expects
    bool short_pitch = false;          // Create::Driver leaves a pitch below a row
    bool second_pass_more_codes = false;
    unsigned busy = 0;                 // Lock, Blt and Flip answer DDERR_WASSTILLDRAWING this many times
    bool lock_without_address = false; // Lock handles the call and clears lpSurfData
    bool decline_blt = false;          // Blt leaves every blit to the runtime
    bool direct3d = false;             // the Direct3D side of d3d_driver.h is offered
    bool free_driver_memory = false;   // the NT callbacks offer FreeDriverMemory, which frees held()
};
Options& options();

struct Counters {
    unsigned destroyed = 0, flips = 0, locks = 0, unlocks = 0, maps = 0, blts = 0, color_keys = 0, frees = 0;
    DD_BLTDATA last_blt{};
    DD_SURFACE_LOCAL key_seen{};  // the surface as SetColorKey found it
    uint64_t flip_at_us = 0;  // virtual time of the last flip; it completes a frame later
    // What CreateSurface found of a request: each surface's level count, and how many of its
    // surfaces were linked both ways to the next one.
    std::vector<DWORD> mip_counts_seen;
    unsigned links_seen = 0;
};
Counters& counters();

// The heap list of the last second information pass, as the driver keeps it, and the blocks the driver
// holds in its first heap (FreeDriverMemory gives them back).
VIDEOMEMORY* heap_list();
std::vector<FLATPTR>& held();

constexpr DWORD kLocalHeapBytes = 64 * 1024;
constexpr DWORD kNonLocalHeapBytes = 32 * 1024;
BYTE* video_memory();
// The simulated display: 525 lines of 32 us each, the first 480 shown.
constexpr DWORD kLines = 525, kShownLines = 480, kLineUs = 32;  // the local heap, then the non-local heap

BOOL APIENTRY EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

}  // namespace ddfixture
