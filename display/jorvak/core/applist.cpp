// The applications the driver knows by their executable names, and the one running now, which lives
// in the miniport's shared block so that every view and the Direct3D code see it.
#include <cstring>

#include "jorvak/core/escape.h"

namespace {

// Both name fields in the shared block are cleared, copied and compared over this many bytes, so
// neither may be smaller.
constexpr ULONG APP_NAME_BYTES = 256;

// Entries must be upper case, because the scratch name is folded to upper case before the compare,
// and at most 31 characters long to keep their terminator. A name listed twice only repeats the
// same copy.
const CHAR gaszAppList[93][32] = {
    "APP056.EXE", "APP057.EXE", "APP058.EXE", "APP059.EXE", "APP060.EXE", "APP061.EXE", "APP053.EXE", "APP044.EXE",
    "APP054.EXE", "APP070.SCR", "APP048.EXE", "APP062.EXE", "APP082.EXE", "APP083.EXE", "APP084.EXE", "APP085.EXE",
    "APP086.EXE", "APP087.EXE", "APP002.EXE", "APP003.EXE", "APP088.EXE", "APP089.EXE", "APP090.EXE", "APP091.EXE",
    "APP092.EXE", "APP004.EXE", "APP010.EXE", "APP005.EXE", "APP011.EXE", "APP012.EXE", "APP013.EXE", "APP069.EXE",
    "APP019.EXE", "APP020.EXE", "APP021.EXE", "APP006.EXE", "APP014.DAT", "APP022.EXE", "APP015.EXE", "APP016.EXE",
    "APP023.EXE", "APP093.BIN", "APP094.EXE", "APP017.EXE", "APP018.EXE", "APP024.EXE", "APP001.EXE", "APP025.EXE",
    "APP026.EXE", "APP027.EXE", "APP028.EXE", "APP029.EXE", "APP030.EXE", "APP031.EXE", "APP032.EXE", "APP033.EXE",
    "APP034.EXE", "APP007.EXE", "APP095.EXE", "APP096.EXE", "APP036.EXE", "APP008.EXE", "APP009.EXE", "APP037.EXE",
    "APP038.EXE", "APP039.EXE", "APP040.EXE", "APP097.EXE", "APP043.EXE", "APP098.EXE", "APP099.EXE", "APP100.EXE",
    "APP101.EXE", "APP102.EXE", "APP103.EXE", "APP104.EXE", "APP105.EXE", "APP047.EXE", "APP106.EXE", "APP107.EXE",
    "APP108.EXE", "APP109.EXE", "APP110.EXE", "APP111.EXE", "APP112.EXE", "APP113.ICD", "APP114.EXE", "APP115.EXE",
    "APP116.EXE", "APP117.EXE", "APP118.EXE", "APP070.SCR", "APP048.EXE",
};

// Stops at cjMax, so a path that fills its buffer without a terminator is not read past its end.
ULONG cLength(const CHAR* psz, ULONG cjMax) {
    ULONG n = 0;
    while (n < cjMax && psz[n]) ++n;
    return n;
}

// The same name: the entry's characters, and the scratch name ending with them.
BOOL bSameName(const CHAR* pszScratch, const CHAR* pszEntry) {
    // For "APP001.EXE" n is 10: ten characters must match and pszScratch[10] must be zero, so
    // "APP001.EXE2" is refused.
    ULONG n = cLength(pszEntry, sizeof gaszAppList[0]);
    return std::memcmp(pszScratch, pszEntry, n) == 0 && pszScratch[n] == 0;
}

}  // namespace

// For "C:\TOOLS\app001.exe" the last backslash is at 8, so iName is 9 and "APP001.EXE" comes out.
// A path ending in a backslash gives an empty name.
VOID vExeNameFromPath(const CHAR* pszPath, ULONG cjPath, CHAR* pszOut, ULONG cj) {
    // The zero fill is what lets vAppListLeave compare whole buffers.
    std::memset(pszOut, 0, cj);
    ULONG cPath = cLength(pszPath, cjPath), iName = 0;
    for (ULONG i = 0; i < cPath; ++i)
        if (pszPath[i] == '\\') iName = i + 1;
    for (ULONG i = 0; iName + i < cPath && i < cj; ++i) {
        CHAR c = pszPath[iName + i];
        pszOut[i] = c >= 'a' && c <= 'z' ? static_cast<CHAR>(c - 'a' + 'A') : c;
    }
}

VOID vAppListEnter(PDEV* ppdev, const CHAR* pszPath, ULONG cjPath) {
    SHAREDBLOCK* pShared = ppdev->pShared;
    vExeNameFromPath(pszPath, cjPath, pShared->szAppScratch, APP_NAME_BYTES);
    // An unlisted program changes only the scratch name; szAppName keeps the application entered
    // before it.
    for (const CHAR* pszEntry : gaszAppList)
        if (bSameName(pShared->szAppScratch, pszEntry)) std::memcpy(pShared->szAppName, pShared->szAppScratch, APP_NAME_BYTES);
}

VOID vAppListLeave(PDEV* ppdev, const CHAR* pszPath, ULONG cjPath) {
    SHAREDBLOCK* pShared = ppdev->pShared;
    vExeNameFromPath(pszPath, cjPath, pShared->szAppScratch, APP_NAME_BYTES);
    // Only the application recorded as current clears the name, so one that ends after another
    // listed one has entered leaves the newer name in place.
    if (std::memcmp(pShared->szAppName, pShared->szAppScratch, APP_NAME_BYTES) == 0)
        std::memset(pShared->szAppName, 0, APP_NAME_BYTES);
}
