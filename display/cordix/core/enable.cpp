// DrvEnableDriver: the engine version check, the driver-wide facilities and the DDI table.
#include "cordix/core/entries.h"
#include "cordix/core/pdev.h"

ULONG gulProcessorFeatures;
ULONG gcjFloatSave;
PVOID gpvFloatSave;
LONG gcSurfaces;
BOOL gbBannerLocked;

namespace {
char gachBanner[148] = "cordix display driver for the Vexlin graphics family";

constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT5_01;
}  // namespace

// The table stores every entry point as the generic PFN; the engine calls each through its own type.
#define CORDIX_TABLE_ENTRY(name) {INDEX_##name, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(name))},
const DRVFN gadrvfn[CORDIX_DDI_ENTRIES] = {CORDIX_ENTRIES(CORDIX_TABLE_ENTRY)};
#undef CORDIX_TABLE_ENTRY

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    TRACE_ENTRY("DrvEnableDriver");
    if (cj >= 4) pded->iDriverVersion = kDriverVersion;
    if (pded->iDriverVersion > iEngineVersion) {
        TRACE_EXIT("DrvEnableDriver");
        return FALSE;
    }

    vSetUpDriverGlobals();

    if (cj >= 12) pded->pdrvfn = const_cast<DRVFN*>(gadrvfn);
    if (cj >= 8) pded->c = CORDIX_DDI_ENTRIES;
    if (!gbBannerLocked) {
        gbBannerLocked = TRUE;
        EngSecureMem(gachBanner, sizeof gachBanner);
    }
    TRACE_EXIT("DrvEnableDriver");
    return TRUE;
}
