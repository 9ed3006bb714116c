// The board library, loaded through the module loader and bound by the ordinals of its export table.
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

template <typename F>
bool bind(HMODULE m, WORD ordinal, F* slot) {
    *slot = reinterpret_cast<F>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal)));
    return *slot != nullptr;
}

bool load(Kestra* k) {
    HMODULE m = LoadLibraryA("KESTRA.DLL");
    if (!m) return false;
    bool ok = bind(m, 103, &k->DebugFuncSet) && bind(m, 153, &k->DataCP) && bind(m, 215, &k->LineAlert) &&
              bind(m, 216, &k->LineAnswer) && bind(m, 217, &k->LineAttach) &&
              bind(m, 218, &k->LineCallProgressDisable) && bind(m, 219, &k->LineCallProgressEnable) &&
              bind(m, 220, &k->LineConfig) && bind(m, 221, &k->LineDetach) && bind(m, 222, &k->LineDialString) &&
              bind(m, 229, &k->LineReset) && bind(m, 230, &k->LineTerminateCall) &&
              bind(m, 231, &k->LineWaitForCall) && bind(m, 232, &k->LinesAvail) &&
              bind(m, 234, &k->LoopCurrentDetectEnable) && bind(m, 259, &k->ToneGet) &&
              bind(m, 264, &k->DebugModeSet) && bind(m, 248, &k->TiffClose) &&
              bind(m, 250, &k->TiffReadIFD) && bind(m, 251, &k->TiffReadImage) && bind(m, 252, &k->TiffReadRes) &&
              bind(m, 253, &k->TiffWriteIFD) && bind(m, 254, &k->TiffWriteImage) && bind(m, 255, &k->TiffWriteRes) &&
              bind(m, 249, &k->TiffOpen) && bind(m, 163, &k->FaxBeginReceive) && bind(m, 165, &k->FaxBeginSendRaw) &&
              bind(m, 166, &k->FaxBeginSendTiff) && bind(m, 171, &k->FaxEndOfDocument) &&
              bind(m, 172, &k->FaxEndReception) && bind(m, 173, &k->FaxGetRemoteInfo) && bind(m, 174, &k->FaxHeader) &&
              bind(m, 177, &k->FaxNextPageRaw) && bind(m, 178, &k->FaxNextPageTiff) &&
              bind(m, 183, &k->FaxRcvPageTiff) && bind(m, 190, &k->FaxSendData) && bind(m, 194, &k->FaxSendPageTiff) &&
              bind(m, 195, &k->FaxSetLocalId) && bind(m, 198, &k->FaxSetReceiveFmt) &&
              bind(m, 205, &k->FaxWaitForTraining);
    if (!ok) FreeLibrary(m);
    return ok;
}

}  // namespace

// The library stays loaded for the life of the process, as the telephony service keeps providers.
const Kestra* kestra() {
    static Kestra k{};
    static bool loaded = load(&k);
    return loaded ? &k : nullptr;
}

}  // namespace tamsel
