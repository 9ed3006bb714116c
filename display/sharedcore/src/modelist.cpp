/*
 * Builds the display mode list that DrvGetModes reports. ulFetchModeList asks the miniport for a
 * count, then for that many entries, and zeroes cBitsPerPixel in those whose depth the caller did
 * not list. That zero is the shared mark: DrvGetModes steps over such entries when it turns the
 * list into DEVMODEW records. DrvGetModes gets its list through GetAcceleratorModes and frees it
 * before it returns.
 */
#include "sharedcore/modelist.h"

#include <cstring>

#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"

namespace {
constexpr ULONG kMaxModes = 0x1000;  // a reply beyond this is not a mode list
}  // namespace

// The returned array belongs to the caller, who releases it with DbgEngFree. On failure the result
// is 0 and *ppModes is null.
ULONG ulFetchModeList(HANDLE hDriver, MODE_ENTRY** ppModes, ULONG* pcjEntry, const ULONG* acBpp, ULONG cDepths) {
    ULONG cModes = 0;
    *ppModes = nullptr;
    // The count is bounded before it is multiplied by the entry size, so the allocation size stays
    // small and cannot wrap.
    if (!bMiniportRequest(hDriver, IOCTL_KEL_GET_MODE_COUNT, nullptr, 0, &cModes, sizeof cModes) || cModes == 0 ||
        cModes > kMaxModes) {
        vDebugPrint(DA_CORE | DL_DECISION, "GetAcceleratorModes - no modes available");
        return 0;
    }
    *pcjEntry = sizeof(MODE_ENTRY);
    auto* pModes = static_cast<MODE_ENTRY*>(DbgEngAllocMem(0x800, 0, cModes * sizeof(MODE_ENTRY), ALLOC_TAG));
    // A failed allocation and a failed request share this exit, so pModes may be null here.
    if (!pModes ||
        !bMiniportRequest(hDriver, IOCTL_KEL_GET_MODES, &cModes, sizeof cModes, pModes, cModes * sizeof(MODE_ENTRY))) {
        DbgEngFree(pModes);
        vDebugPrint(DA_CORE | DL_DECISION, "GetAcceleratorModes - failed to enumerate modes");
        return 0;
    }
    // Entries of other depths are marked, not removed, so cModes still matches the array. With
    // acBpp holding 16 and 32, a 24-bit entry gets depth 0.
    for (ULONG i = 0; i < cModes; ++i) {
        BOOL bDrawn = FALSE;
        for (ULONG k = 0; k < cDepths; ++k) bDrawn |= pModes[i].cBitsPerPixel == acBpp[k];
        if (!bDrawn) pModes[i].cBitsPerPixel = 0;
    }
    *ppModes = pModes;
    return cModes;
}

ULONG APIENTRY DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm) {
    TRACE_ENTRY("DrvGetModes");
    MODE_ENTRY* pModes;
    ULONG cjEntry;
    ULONG cModes = GetAcceleratorModes(hDriver, &pModes, &cjEntry);
    ULONG cjWritten = 0;
    // The size query counts marked entries too, so it is an upper bound: with ten modes, three of
    // them marked, it reports ten records and the later fill writes seven.
    if (!pdm) {
        cjWritten = cModes * sizeof(DEVMODEW);
    } else {
        // Whole records that fit; a partial one at the end of the buffer is left alone.
        ULONG cRoom = cjSize / sizeof(DEVMODEW);
        for (ULONG i = 0; i < cModes && cRoom; ++i) {
            const MODE_ENTRY& m = pModes[i];
            if (!m.cBitsPerPixel) continue;
            // The clearing supplies the name's terminator, which the copy loop leaves out, and the
            // zero in dmDisplayFlags that dmFields announces.
            std::memset(pdm, 0, sizeof *pdm);
            for (int k = 0; gszDeviceName[k]; ++k) pdm->dmDeviceName[k] = static_cast<WCHAR>(gszDeviceName[k]);
            pdm->dmSpecVersion = pdm->dmDriverVersion = DM_SPECVERSION;
            pdm->dmSize = sizeof(DEVMODEW);
            pdm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
            pdm->dmBitsPerPel = m.cBitsPerPixel;
            pdm->dmPelsWidth = m.cx;
            pdm->dmPelsHeight = m.cy;
            pdm->dmDisplayFrequency = m.ulFrequency;
            vDebugPrint(DA_CORE | DL_DECISION, "DrvGetModes - mode %lux%lux%lux%lu", m.cx, m.cy, m.cBitsPerPixel,
                        m.ulFrequency);
            ++pdm;
            --cRoom;
            cjWritten += sizeof(DEVMODEW);
        }
    }
    DbgEngFree(pModes);
    TRACE_EXIT("DrvGetModes");
    return cjWritten;
}
