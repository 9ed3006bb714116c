// What the miniport says about the chip before anything else is asked: the version and capability
// reply, the page size, the disable flags, and the processor's features the flags depend on.
#pragma once

#include "gdi/ddi.h"

// The miniport's twelve-word version and capability reply.
typedef struct _MINIPORT_VERSION {
    ULONG ulStatus;
    ULONG ulVersion;
    ULONG ulAsicFamily;
    ULONG ulPciDeviceId;
    ULONG ulRevisionId;
    ULONG ulWord5;
    ULONG ulMemoryType;
    ULONG ulMiniportInfo7;
    ULONG flAsicCaps;
    ULONG flAsicCaps2;
    ULONG ulRotation;
    ULONG ulWord11;
} MINIPORT_VERSION;
static_assert(sizeof(MINIPORT_VERSION) == 48);

// How the driver's traces word a version request the miniport refused, by the routine that asked;
// defined once by each driver.
struct VERSIONTRACES {
    PCSTR pszDetect, pszFetch, pszRotation;
};
extern const VERSIONTRACES gVersionTraces;

// Driver-wide values of the entry (set by DrvEnableDriver).
extern ULONG gulProcessorFeatures;
extern ULONG gcjFloatSave;
extern PVOID gpvFloatSave;

// The version reply; TRUE for status 0 and interface version 1. A failed request is traced with
// `pszFailed` and leaves status ~0, so a caller can tell it from a wrong answer.
BOOL bQueryVersion(HANDLE hDriver, MINIPORT_VERSION* pmv, PCSTR pszFailed);

// Where a device record keeps what the version reply identifies (words 2, 3, 4, 6, 7, 8 and 9) and
// the page size.
struct ACCELERATORFIELDS {
    ULONG *pulAsicFamily, *pulPciDeviceId, *pulRevisionId, *pulMemoryType, *pulMiniportInfo7;
    FLONG *pflAsicCaps, *pflAsicCaps2;
    ULONG* pulPageSize;
};
// The version check; with `pf`, the reply's words and the page size stored through it.
BOOL bDetectAccelerator(HANDLE hDriver, const ACCELERATORFIELDS* pf);

// The six disable words (24 bytes) adjusted by processor features and rotation.
BOOL bFetchDisableFlags(HANDLE hDriver, ULONG* pulFlags);
// The first four disable words, write-back switched off unless the hardware contexts are non-paged
// (`flStatus` bit 0x04000000), stored through `apfl`.
BOOL bStoreDisableFlags(HANDLE hDriver, FLONG flStatus, FLONG* const apfl[4]);

// The processor feature word: 0x10 packed integer (needs the floating-point save area), 0x20 and
// 0x10000 the TRX extension, 0x40, 0x100 and 0x1000 the streaming SIMD extension, 0x4 the time-stamp
// counter; 2 when the engine cannot say.
ULONG ulQueryProcessorFeatures();

// The driver-wide values of DrvEnableDriver: the floating-point save area, sized and allocated once,
// and the processor feature word, asked again on every call.
VOID vSetUpDriverGlobals();
