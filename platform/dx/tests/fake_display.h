#pragma once
// The device half the runtime's fake drivers share: one 640x480x32 display that draws nothing, so each
// fake driver writes only the DirectDraw side it plays.
#include "dx/ddraw.h"
#include "gdi/ddi.h"

namespace fakedisplay {

// The engine's entry table of a fake driver: its device entries and its two DirectDraw entries.
struct EntryTable {
    DRVFN entries[6];
};

// Fills table with the shared device entries and the driver's DirectDraw entries, then hands it to the
// engine as DrvEnableDriver does.
BOOL enable_driver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded, EntryTable& table, PFN get_directdraw_info,
                   PFN enable_directdraw);

// The display that device shows, as a driver's DirectDraw information describes it: 640x480 at 32 bpp
// in 8-8-8 RGB, a pitch of 2,560 bytes, off-screen surfaces aligned to 64 bytes.
void describe_display(DD_HALINFO* info);

}  // namespace fakedisplay
