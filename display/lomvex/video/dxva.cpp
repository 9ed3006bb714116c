// RenderMoComp for the DirectX VA connection modes: configuration probes and locks, and the picture
// decoding function in macroblock and bitstream mode; the end of a picture queues and submits its
// slot.
#include <algorithm>
#include <cstring>

#include "lomvex/video/mocomp.h"
#include "sharedcore/mcbuffer.h"

namespace {
// Codes for the upper 24 bits of dwFunction; the low byte keeps the function being configured.
// hrRenderDxva compares f >> 8 with these two and vReply writes the answers below, so 0xFFFFF101
// is a probe of function 1.
constexpr DWORD kProbe = 0xFFFFF1, kLock = 0xFFFFF5;
constexpr DWORD kProbeOk = 0xFFFFF8, kLockOk = 0xFFFFFC, kProbeRefused = 0xFFFFFB, kLockRefused = 0xFFFFFF;
constexpr DWORD kNoOutput = 0x00000E;
constexpr HRESULT CO_E_NOTINITIALIZED_ = static_cast<HRESULT>(0x800401F0);
constexpr ULONG kEndMarker = 0x00000100;

BOOL bNoEncrypt(const GUID& g) { return std::memcmp(&g, &DXVA_NoEncrypt, sizeof g) == 0; }
// Only the low byte survives: 0xFFFFF101 answered with kProbeOk becomes 0xFFFFF801.
VOID vReply(DWORD* pdwFunction, DWORD dwReply) { *pdwFunction = (*pdwFunction & 0xFF) | dwReply << 8; }

// The mode a picture-decoding configuration asks for and the chip accepts: 1 macroblocks, 2 bitstream.
ULONG ulAcceptedMode(const DXVA_ConfigPictureDecode& c) {
    if (!bNoEncrypt(c.guidConfigMBcontrolEncryption) || !bNoEncrypt(c.guidConfigResidDiffEncryption)) return 0;
    // Macroblock mode takes exactly this combination; bCopyResidual, for one, widens intra samples
    // as unsigned bytes. The bitstream encryption GUID matters to mode 2 alone and is not tested
    // here.
    if (!c.bConfigBitstreamRaw && c.bConfigMBcontrolRasterOrder && c.bConfigResidDiffHost && !c.bConfigSpatialResid8 &&
        !c.bConfigResid8Subtraction && c.bConfigSpatialHost8or9Clipping && !c.bConfigSpatialResidInterleaved &&
        c.bConfigIntraResidUnsigned == 1 && !c.bConfigResidDiffAccelerator)
        return 1;
    if (c.bConfigBitstreamRaw && (gMoComp.flMoCompCaps & MOCAPS_BITSTREAM) && bNoEncrypt(c.guidConfigBitstreamEncryption)) return 2;
    return 0;
}

// A configuration probe or lock: `accept` answers DD_OK (accepted), S_FALSE (refused) or an error of
// its own; a refusal is answered with the proposal `propose` fills in.
template <typename CONFIG, typename ACCEPT, typename PROPOSE>
HRESULT hrConfigure(DD_RENDERMOCOMPDATA* d, BOOL bLock, ACCEPT accept, PROPOSE propose) {
    CONFIG c;
    if (d->dwInputDataSize < sizeof c) return E_INVALIDARG;
    std::memcpy(&c, d->lpInputData, sizeof c);
    const HRESULT hr = accept(c);
    if (hr == DD_OK) vReply(&d->dwFunction, bLock ? kLockOk : kProbeOk);
    // An accepted configuration and an error both leave here, and an error leaves dwFunction as
    // the caller set it. Only a refusal goes on to build a proposal.
    if (hr != S_FALSE) return hr;
    // Without room for the proposal a refusal turns into a failed call, with kNoOutput as its
    // reply code.
    if (!d->lpOutputData || d->dwOutputDataSize < sizeof c) {
        vReply(&d->dwFunction, kNoOutput);
        return E_INVALIDARG;
    }
    // Zeroed first, so that propose sets only the fields that must not be zero.
    CONFIG p{};
    propose(c, p);
    p.dwFunction = d->dwFunction;
    vReply(&p.dwFunction, bLock ? kLockRefused : kProbeRefused);
    vReply(&d->dwFunction, bLock ? kLockRefused : kProbeRefused);
    std::memcpy(d->lpOutputData, &p, sizeof p);
    return S_FALSE;
}

HRESULT hrConfigPictureDecode(PDEV* ppdev, DD_RENDERMOCOMPDATA* d, BOOL bLock) {
    MOCOMPSTATE& m = gMoComp;
    auto accept = [&](const DXVA_ConfigPictureDecode& c) -> HRESULT {
        const ULONG ulMode = ulAcceptedMode(c);
        if (!ulMode) return S_FALSE;
        // A probe stops at the mode test and changes no state; a lock rebuilds the decoder. The
        // slots are allocated after vSizeMoCompBuffers has run for the accepted mode, and the
        // decoder starts only once they exist.
        if (bLock) {
            // Width is in the high half and height in the low one: 0x02D001E0 is 720 x 480.
            const ULONG cx = m.ulPictureSize >> 16, cy = m.ulPictureSize & 0xFFFF;
            vFreeBitstreamSlots(ppdev);
            vSizeMoCompBuffers(ulMode, cx, cy);
            if (!bAllocBitstreamSlots(ppdev)) return E_OUTOFMEMORY;
            vStartDecoder(ppdev, cx, cy, ulMode);
            m.jPictureCounter = 0;
            m.bDxvaActive = 1;
            m.pool.iCurrentSlot = MOCOMP_NO_SLOT;
        }
        return DD_OK;
    };
    // Either proposal passes ulAcceptedMode if the application sends it back unchanged, so a new
    // required field there must be set here too. Bitstream mode is offered only to a request for
    // exactly 1 on a chip that has the capability; other requests are offered macroblock mode.
    auto propose = [&](const DXVA_ConfigPictureDecode& c, DXVA_ConfigPictureDecode& p) {
        p.guidConfigBitstreamEncryption = p.guidConfigMBcontrolEncryption = p.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
        if (c.bConfigBitstreamRaw == 1 && (m.flMoCompCaps & MOCAPS_BITSTREAM)) {
            p.bConfigBitstreamRaw = 1;
        } else {
            p.bConfigMBcontrolRasterOrder = p.bConfigResidDiffHost = p.bConfigSpatialHost8or9Clipping = p.bConfigIntraResidUnsigned = 1;
        }
    };
    return hrConfigure<DXVA_ConfigPictureDecode>(d, bLock, accept, propose);
}

HRESULT hrConfigAlphaLoad(DD_RENDERMOCOMPDATA* d, BOOL bLock) {
    return hrConfigure<DXVA_ConfigAlphaLoad>(
        d, bLock, [](const DXVA_ConfigAlphaLoad& c) { return c.bConfigDataType == 1 ? DD_OK : S_FALSE; },
        [](const DXVA_ConfigAlphaLoad&, DXVA_ConfigAlphaLoad& p) { p.bConfigDataType = 1; });
}

HRESULT hrConfigAlphaCombine(PDEV* ppdev, DD_RENDERMOCOMPDATA* d, BOOL bLock) {
    // The one blend type accepted depends on whether the front-end blend is in use, and accept and
    // propose share this value so that the proposal agrees with the test.
    const BYTE jBlendType = gMoComp.bFrontEndBlend ? 0 : 1;
    auto accept = [&](const DXVA_ConfigAlphaCombine& c) -> HRESULT {
        if (c.bConfigBlendType != jBlendType || c.bConfigPictureResizing || c.bConfigOnlyUsePicDestRectArea != 1 ||
            c.bConfigGraphicResizing || c.bConfigWholePlaneAlpha)
            return S_FALSE;
        // Starting the combination resets the sub-picture state, which a mere probe must leave
        // alone.
        if (bLock) vStartAlphaCombine(ppdev);
        return DD_OK;
    };
    auto propose = [&](const DXVA_ConfigAlphaCombine&, DXVA_ConfigAlphaCombine& p) {
        p.bConfigBlendType = jBlendType;
        p.bConfigOnlyUsePicDestRectArea = 1;
    };
    return hrConfigure<DXVA_ConfigAlphaCombine>(d, bLock, accept, propose);
}

// Pairs description n in the input data with lpBufferInfo[n]. The size handed on is the smaller of
// the two that the caller gives. The input must hold n + 1 descriptions, which hrEachBuffer checks
// beforehand.
BOOL bBuffer(const DD_RENDERMOCOMPDATA* d, ULONG n, DXVABUF* pb) {
    DXVA_BufferDescription desc;
    std::memcpy(&desc, static_cast<const BYTE*>(d->lpInputData) + n * sizeof desc, sizeof desc);
    // The type indexes gaDxvaBuffInfo below, so it has to be bounded first.
    if (desc.dwTypeIndex >= DXVA_BUFFER_TYPES) return FALSE;
    const DDMCBUFFERINFO& info = d->lpBufferInfo[n];
    const BYTE* pj = pjMoCompBufferData(info, gaDxvaBuffInfo[desc.dwTypeIndex].dwBytesToAllocate);
    if (!pj) return FALSE;
    *pb = {desc.dwTypeIndex, desc.dwFirstMBaddress, pj, std::min(info.dwDataSize, desc.dwDataSize), desc.dwStride, &info};
    return TRUE;
}

// Every buffer the call names, in order, until one fails.
template <typename F>
HRESULT hrEachBuffer(const DD_RENDERMOCOMPDATA* d, F f) {
    // The product is formed in 64 bits, because a large count could wrap a 32-bit one and pass. A
    // call with no buffers needs no pointers and succeeds.
    if (d->dwNumBuffers && (!d->lpBufferInfo || !d->lpInputData ||
                            ULONGLONG(d->dwNumBuffers) * sizeof(DXVA_BufferDescription) > d->dwInputDataSize))
        return E_INVALIDARG;
    for (ULONG n = 0; n < d->dwNumBuffers; ++n) {
        DXVABUF b;
        if (!bBuffer(d, n, &b)) return E_INVALIDARG;
        // Buffers handled before a failure keep their effect; nothing is rolled back.
        const HRESULT hr = f(b);
        if (hr != DD_OK) return hr;
    }
    return DD_OK;
}

HRESULT hrPictureParameters(PDEV* ppdev, const DXVABUF& b) {
    if (b.cj < sizeof(DXVA_PictureParameters)) return E_INVALIDARG;
    // The slot comes first because bWritePictureHeader writes straight into the current one. That
    // function may also lower the height in the local copy p.
    if (hrPickBitstreamSlot(ppdev) != S_OK) return E_OUTOFMEMORY;
    DXVA_PictureParameters p;
    std::memcpy(&p, b.pj, sizeof p);
    if (!bWritePictureHeader(&p)) return E_FAIL;
    // A lowered height is the application's to see too.
    std::memcpy(const_cast<BYTE*>(b.pj) + offsetof(DXVA_PictureParameters, wPicHeightInMBminus1), &p.wPicHeightInMBminus1, 2);
    // Macroblock data starts again from address 0, and control data left from an earlier picture
    // cannot be paired with this picture's residuals.
    gMoComp.cMacroblocks = 0;
    gMoComp.pjMBControl = nullptr;
    return DD_OK;
}

// The second header, from the picture's bitstream elements and f-codes.
BOOL bBitstreamHeader(const DXVABUF& b) {
    // The size of b was checked by hrPictureParameters, which has to succeed first. It also leaves
    // the write offset at 16, so these bytes fill 16 to 31 of the slot.
    DXVA_PictureParameters p;
    std::memcpy(&p, b.pj, sizeof p);
    const ULONG P = p.wBitstreamPCEelements, F = p.wBitstreamFcodes;
    BYTE h[16] = {};
    h[0] = static_cast<BYTE>(P >> 14);
    // Bits 10 down to 6 go to bytes 1 to 5 and bit 11 to byte 6. Bit 11 is also in byte 10 of the
    // first header.
    static constexpr UCHAR kBits[6] = {10, 9, 8, 7, 6, 11};
    for (ULONG i = 0; i < 6; ++i) h[1 + i] = (P >> kBits[i]) & 1;
    // Each 4-bit f-code is stored less one: 0x1234 gives 0, 1, 2, 3, and a code of 0 wraps to
    // 0xFF.
    h[8] = static_cast<BYTE>((F >> 12) - 1);
    h[9] = static_cast<BYTE>(((F >> 8) & 15) - 1);
    h[10] = static_cast<BYTE>(((F >> 4) & 15) - 1);
    h[11] = static_cast<BYTE>((F & 15) - 1);
    return bSlotWrite(h, sizeof h);
}

HRESULT hrQmatrix(const DXVABUF& b) {
    if (b.cj < sizeof(DXVA_QmatrixData)) return E_INVALIDARG;
    DXVA_QmatrixData q;
    std::memcpy(&q, b.pj, sizeof q);
    // Only the first two matrices are considered. Those marked new are appended one after the
    // other, so the engine's data holds none, one or two blocks of 64 bytes, and the flags tell
    // which.
    for (ULONG i = 0; i < 2; ++i) {
        if (!q.bNewQmatrix[i]) continue;
        BYTE ab[64];
        for (ULONG k = 0; k < 64; ++k) ab[k] = static_cast<BYTE>(q.Qmatrix[i][k]);
        if (!bSlotWrite(ab, sizeof ab)) return E_INVALIDARG;
        pjCurrentSlot()[16 + 12 + i] = 1;  // the second header's matrix flags
    }
    return DD_OK;
}

// Each slice with the bytes of every 32-bit word reversed; a last partial word is padded.
HRESULT hrSlices(const DXVABUF& b) {
    MOCOMPSTATE& m = gMoComp;
    // The slice control buffer must have come earlier, as it says where each slice lies in this
    // data.
    if (!m.pjSliceControl) return E_INVALIDARG;
    for (ULONG s = 0; s < m.cSlices && (s + 1) * sizeof(DXVA_SliceInfo) <= m.cjSliceControl; ++s) {
        DXVA_SliceInfo si;
        std::memcpy(&si, m.pjSliceControl + s * sizeof si, sizeof si);
        const ULONG n = si.dwSliceBitsInBuffer / 8;
        // The location is tested before the subtraction, which therefore cannot wrap.
        if (si.dwSliceDataLocation > b.cj || n > b.cj - si.dwSliceDataLocation) return E_INVALIDARG;
        // Ten bytes make three words, the last with two data bytes followed by two zero bytes.
        const ULONG cWords = (n + 3) / 4;
        ULONG ulLast = 0, ulBefore = 0;
        for (ULONG w = 0; w < cWords; ++w) {
            BYTE ab[4] = {};
            const ULONG cjHere = std::min<ULONG>(4, n - 4 * w);
            std::memcpy(ab, b.pj + si.dwSliceDataLocation + 4 * w, cjHere);
            // Bytes 12 34 56 78 become the value 0x12345678, which a little-endian processor
            // stores as 78 56 34 12.
            const ULONG ul = ULONG(ab[0]) << 24 | ULONG(ab[1]) << 16 | ULONG(ab[2]) << 8 | ab[3];
            if (!bSlotWrite(&ul, 4)) return E_INVALIDARG;
            ulBefore = ulLast;
            ulLast = ul;
        }
        const ULONG ulZero = 0;
        // A slice whose only trailing zero word follows a nonzero word gets one more zero word.
        // Words A, 0 become A, 0, 0, while A, 0, 0 stays as it is.
        if (cWords >= 2 && ulLast == 0 && ulBefore != 0 && !bSlotWrite(&ulZero, 4)) return E_INVALIDARG;
    }
    // In bitstream mode this field counts slices, not macroblocks.
    m.cMacroblocks = static_cast<USHORT>(m.cMacroblocks + m.cSlices);
    // The control data is used up: another bitstream buffer without a new slice control buffer
    // writes nothing.
    m.cSlices = 0;
    return DD_OK;
}

HRESULT hrPictureDecoding(PDEV* ppdev, DD_RENDERMOCOMPDATA* d) {
    MOCOMPSTATE& m = gMoComp;
    return hrEachBuffer(d, [&](const DXVABUF& b) -> HRESULT {
        // Looked up again for each buffer, since picture parameters earlier in the same call may
        // just have picked the slot.
        const BOOL bSlot = pjCurrentSlot() != nullptr;
        switch (b.dwType) {
        case DXVA_PICTURE_DECODE_BUFFER: {
            const HRESULT hr = hrPictureParameters(ppdev, b);
            return hr == DD_OK && m.bVldMode && !bBitstreamHeader(b) ? E_FAIL : hr;
        }
        case DXVA_MACROBLOCK_CONTROL_BUFFER:
            // Buffers that belong to the other mode are accepted and ignored, here and in the
            // cases below.
            if (m.bVldMode) return DD_OK;
            // Only the pointer is kept; the control data is read when the residual buffer arrives,
            // so it must stay in place until then.
            m.pjMBControl = b.pj;
            m.cjMBControl = b.cj;
            m.ulFirstMB = b.dwFirstMB;
            return DD_OK;
        case DXVA_RESIDUAL_DIFFERENCE_BUFFER: {
            if (m.bVldMode) return DD_OK;
            // Control data has to continue where the last conversion ended. After macroblocks 0 to
            // 44, skipped ones included, the next buffer must start at 45.
            if (!m.pjMBControl || m.ulFirstMB != m.cMacroblocks || !bSlot) return E_INVALIDARG;
            const HRESULT hr = hrConvertMacroblocks(m.pjMBControl, m.cjMBControl, b.pj, b.cj);
            // Cleared on failure as well, so one control buffer serves one residual buffer.
            m.pjMBControl = nullptr;
            return hr;
        }
        case DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER:
            if (!m.bVldMode) return DD_OK;
            return bSlot ? hrQmatrix(b) : E_INVALIDARG;
        case DXVA_SLICE_CONTROL_BUFFER:
            if (!m.bVldMode) return DD_OK;
            if (!bSlot) return E_INVALIDARG;
            m.cSlices = static_cast<USHORT>(b.cj / sizeof(DXVA_SliceInfo));
            m.pjSliceControl = b.pj;
            m.cjSliceControl = b.cj;
            return DD_OK;
        case DXVA_BITSTREAM_DATA_BUFFER:
            if (!m.bVldMode) return DD_OK;
            return bSlot ? hrSlices(b) : E_INVALIDARG;
        default: return DD_OK;
        }
    });
}
}  // namespace

HRESULT hrRenderDxva(PDEV* ppdev, DD_RENDERMOCOMPDATA* d) {
    const DWORD f = d->dwFunction;
    if ((f >> 24) != 0xFF) {
        if (!gMoComp.bDxvaActive) return CO_E_NOTINITIALIZED_;
        // Up to four functions are packed one per byte and run from the top byte down: 0x00000203
        // loads alpha data, then combines. Zero bytes do nothing, and the first failure ends the
        // call.
        for (int shift = 24; shift >= 0; shift -= 8) {
            const BYTE fn = static_cast<BYTE>(f >> shift);
            HRESULT hr = DD_OK;
            // Each function walks the whole buffer list and passes over types that are not its
            // own, which lets several functions share one list.
            if (fn == DXVA_PICTURE_DECODING_FUNCTION) hr = hrPictureDecoding(ppdev, d);
            else if (fn == DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION || fn == DXVA_ALPHA_BLEND_COMBINATION_FUNCTION)
                hr = hrEachBuffer(d, [&](const DXVABUF& b) {
                    return fn == DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION ? hrLoadAlphaData(ppdev, b) : hrCombineAlpha(ppdev, b);
                });
            if (hr != DD_OK) return hr;
        }
        return DD_OK;
    }
    // Configuration does not require bDxvaActive, because the picture decoding lock is what sets
    // it.
    const DWORD kind = f >> 8;
    if ((f >> 16) != 0xFFFF || (kind != kProbe && kind != kLock)) return E_INVALIDARG;
    if (!d->lpInputData || !d->dwInputDataSize) return E_INVALIDARG;
    switch (f & 0xFF) {
    case DXVA_PICTURE_DECODING_FUNCTION: return hrConfigPictureDecode(ppdev, d, kind == kLock);
    case DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION: return hrConfigAlphaLoad(d, kind == kLock);
    case DXVA_ALPHA_BLEND_COMBINATION_FUNCTION: return hrConfigAlphaCombine(ppdev, d, kind == kLock);
    default: return E_INVALIDARG;
    }
}

VOID vEndDxvaPicture(PDEV* ppdev, const DD_ENDMOCOMPFRAMEDATA* lpData) {
    MOCOMPSTATE& m = gMoComp;
    // The input must be exactly one 16-bit picture index. Otherwise the call does nothing and the
    // picture stays open.
    if (!lpData->lpInputData || lpData->dwInputDataSize != 2 || !pjCurrentSlot()) return;
    USHORT w;
    std::memcpy(&w, lpData->lpInputData, sizeof w);
    m.ulLastPicture = w;
    // bWritePictureHeader opens the picture, so a slot without a header is not submitted.
    if (m.bPictureOpen) {
        if (m.bVldMode) {
            // Bitstream data is closed with four marker words after the last slice, so they must
            // be written before the slot is submitted.
            const ULONG aul[4] = {kEndMarker, kEndMarker, kEndMarker, kEndMarker};
            bSlotWrite(aul, sizeof aul);
        }
        m.aQueuedSlot[0] = m.pool.iCurrentSlot;
        m.cQueuedSlots = 1;
        vSubmitQueuedSlots(ppdev, m.pool.aBitstreamSlot, m.pool.cAgpBuffers);
    }
    m.bPictureOpen = 0;
    m.pool.iCurrentSlot = MOCOMP_NO_SLOT;
}
