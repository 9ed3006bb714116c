// Configuration probes and locks: the decoder proposes how it will hand its data over, and the
// driver accepts, or answers with what it prefers.
#include <cstring>

#include "cordix/video/mocomp.h"

namespace {

// Answers the decoder's configuration queries. dwMoCompConfigure splits the function word into a
// query kind and a function number, checks the buffer sizes, and judges the proposal by the fields
// the driver depends on. Picture decoding has its own ladder of answers, while the two alpha
// functions share dwSimpleConfig; all replies leave through vReply. A lock that is granted also
// sets a bit in gflMoCompLocks: 1 for picture decoding, 2 for alpha load, 4 for alpha combination.
// Probes leave that word alone.
constexpr DWORD kProbe = DXVA_QUERYORREPLYFUNCFLAG_DECODER_PROBE_QUERY, kLock = DXVA_QUERYORREPLYFUNCFLAG_DECODER_LOCK_QUERY;

DXVA_ConfigPictureDecode preferredPicture() {
    DXVA_ConfigPictureDecode c{};
    // vReply puts its own function word over this one, so the value does not reach the decoder.
    c.dwFunction = 0xFFFFF901;
    c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    c.bConfigMBcontrolRasterOrder = 1;
    c.bConfigResidDiffAccelerator = 1;
    c.bConfig4GroupedCoefs = 1;
    return c;
}

BOOL bNoEncrypt(const GUID& g) { return std::memcmp(&g, &DXVA_NoEncrypt, sizeof g) == 0; }

// Writes the reply: its function word first, then the configuration.
template <typename T>
VOID vReply(DD_RENDERMOCOMPDATA* lpData, const T& config, DWORD dwReply, ULONG cj) {
    T t = config;
    t.dwFunction = dwReply;
    // Nothing is checked here: the callers have already compared the output size with the same
    // structure.
    std::memcpy(lpData->lpOutputData, &t, cj);
    lpData->dwFunction = dwReply;
}

// A configuration the driver either takes as proposed or answers with its preference (both input
// and output must hold more than the header).
template <typename T, typename F>
DWORD dwSimpleConfig(DD_RENDERMOCOMPDATA* lpData, const T& preferred, BOOL bLock, ULONG flLock, F accepted) {
    const DWORD dwFunction = lpData->dwFunction & 0xFF;
    if (!lpData->lpInputData || !lpData->lpOutputData || lpData->dwInputDataSize < sizeof(T) || lpData->dwOutputDataSize < sizeof(T))
        return E_FAIL;
    // Working on a copy means the reply can be written even if input and output are the same
    // memory.
    T c;
    std::memcpy(&c, lpData->lpInputData, sizeof c);
    if (accepted(c)) {
        vReply(lpData, c, (bLock ? DXVA_QUERYORREPLYFUNCFLAG_ACCEL_LOCK_OK_COPY : DXVA_QUERYORREPLYFUNCFLAG_ACCEL_PROBE_OK_COPY) << 8 | dwFunction, sizeof c);
        // Only a lock leaves a trace; a probe may be repeated without effect on the driver's
        // state.
        if (bLock) gflMoCompLocks |= flLock;
        return DD_OK;
    }
    vReply(lpData, preferred,
           (bLock ? DXVA_QUERYORREPLYFUNCFLAG_ACCEL_PROBE_FALSE_PLUS : DXVA_QUERYORREPLYFUNCFLAG_ACCEL_LOCK_FALSE_PLUS) << 8 | dwFunction, sizeof c);
    // 1 is neither DD_OK nor a failure code, so a proposal that was turned down stays distinct
    // from the E_FAIL of a malformed call.
    return 1;
}

}  // namespace

DWORD dwMoCompConfigure(MOCOMPCONTEXT*, DD_RENDERMOCOMPDATA* lpData) {
    // The upper 24 bits are the kind and the low byte the function: 0xFFFFF901 splits into
    // 0xFFFFF9 and 1.
    const DWORD dwKind = lpData->dwFunction >> 8 & 0xFFFFFF, dwFunction = lpData->dwFunction & 0xFF;
    if (dwKind != kProbe && dwKind != kLock) return E_FAIL;
    const BOOL bLock = dwKind == kLock;
    // A null pointer counts as size 0, so the size tests below also catch missing buffers.
    const ULONG cjIn = lpData->lpInputData ? lpData->dwInputDataSize : 0, cjOut = lpData->lpOutputData ? lpData->dwOutputDataSize : 0;
    auto reply = [&](DWORD dwFlag) { return dwFlag << 8 | dwFunction; };
    switch (dwFunction) {
    case DXVA_PICTURE_DECODING_FUNCTION: {
        if (cjIn < sizeof(DXVA_ConfigPictureDecode) || cjOut < sizeof(DXVA_ConfigPictureDecode)) return E_FAIL;
        DXVA_ConfigPictureDecode c;
        std::memcpy(&c, lpData->lpInputData, sizeof c);
        // These are the fields the driver cannot give way on: no encryption, no raw bitstream, and
        // residuals handled by the accelerator as grouped coefficients.
        const BOOL bAccepted = bNoEncrypt(c.guidConfigBitstreamEncryption) && bNoEncrypt(c.guidConfigMBcontrolEncryption) &&
                               bNoEncrypt(c.guidConfigResidDiffEncryption) && !c.bConfigBitstreamRaw && !c.bConfigResidDiffHost &&
                               c.bConfigResidDiffAccelerator == 1 && !c.bConfigHostInverseScan && !c.bConfigSpecificIDCT &&
                               c.bConfig4GroupedCoefs == 1;
        // The remaining fields are only preferences. They decide whether a probe is echoed or
        // answered with the driver's own choice.
        const BOOL bExact = bAccepted && c.bConfigMBcontrolRasterOrder == 1 && !c.bConfigSpatialResid8 &&
                            !c.bConfigResid8Subtraction && !c.bConfigSpatialHost8or9Clipping && !c.bConfigSpatialResidInterleaved;
        // A lock needs no exact match: a proposal that is merely acceptable is taken as it stands.
        if (bLock && bAccepted) {
            vReply(lpData, c, reply(DXVA_QUERYORREPLYFUNCFLAG_ACCEL_LOCK_OK_COPY), sizeof c);
            gflMoCompLocks |= 1;
            return DD_OK;
        }
        if (!bLock && bExact) {
            vReply(lpData, c, reply(DXVA_QUERYORREPLYFUNCFLAG_ACCEL_PROBE_OK_COPY), sizeof c);
            return DD_OK;
        }
        // An acceptable probe that differs in a preference succeeds, but the reply carries
        // preferredPicture() instead of the proposal.
        if (!bLock && bAccepted) {
            vReply(lpData, preferredPicture(), reply(DXVA_QUERYORREPLYFUNCFLAG_ACCEL_PROBE_OK_PLUS), sizeof c);
            return DD_OK;
        }
        vReply(lpData, preferredPicture(),
               reply(bLock ? DXVA_QUERYORREPLYFUNCFLAG_ACCEL_PROBE_FALSE_PLUS : DXVA_QUERYORREPLYFUNCFLAG_ACCEL_LOCK_FALSE_PLUS), sizeof c);
        return 1;
    }
    case DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION: {
        DXVA_ConfigAlphaLoad preferred{};
        preferred.bConfigDataType = 2;
        return dwSimpleConfig(lpData, preferred, bLock, 2, [](const DXVA_ConfigAlphaLoad& c) { return c.bConfigDataType == 2; });
    }
    case DXVA_ALPHA_BLEND_COMBINATION_FUNCTION: {
        DXVA_ConfigAlphaCombine preferred{};
        preferred.bConfigBlendType = 1;
        preferred.bConfigPictureResizing = 1;
        preferred.bConfigOnlyUsePicDestRectArea = 1;
        // bConfigOnlyUsePicDestRectArea is preferred but not tested, so a proposal that has it 0
        // is still accepted.
        return dwSimpleConfig(lpData, preferred, bLock, 4, [](const DXVA_ConfigAlphaCombine& c) {
            return c.bConfigBlendType == 1 && c.bConfigPictureResizing == 1 && !c.bConfigGraphicResizing && !c.bConfigWholePlaneAlpha;
        });
    }
    default: return E_FAIL;
    }
}
