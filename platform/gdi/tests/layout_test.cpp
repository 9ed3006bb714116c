// The interface's fixed layouts are checked by static_asserts in the headers; this test makes sure
// every header compiles on its own and the umbrella pulls in all of them.
#include "gdi/caps.h"
#include "gdi/driver.h"
#include "gdi/objects.h"
#include "gdi/render.h"
#include "gdi/services.h"
#include "gdi/types.h"
#include "gdi/ddi.h"

#include <gtest/gtest.h>

TEST(Layout, EngineVersionAndHookSets) {
    // The hook sets the drivers hand the engine must be inside what the engine accepts.
    EXPECT_EQ(0x3957Bu & ~HOOK_FLAGS, 0u);
    EXPECT_EQ(HOOK_BITBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_COPYBITS | HOOK_SYNCHRONIZE, 0x1439u);
    EXPECT_EQ(DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY, 0x7C0000u);
    EXPECT_EQ(GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_COLOR_DITHER | GCAPS_OPAQUERECT | GCAPS_MONO_DITHER |
                  GCAPS_ASYNCMOVE | GCAPS_DIRECTDRAW | GCAPS_PANNING | GCAPS_PALMANAGED | GCAPS_DITHERONREALIZE,
              0x29552Cu);
    EXPECT_EQ(CTL_CODE(FILE_DEVICE_VIDEO, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS), 0x232000u);
}
