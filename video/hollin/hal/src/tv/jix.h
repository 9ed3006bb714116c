// The TV encoder layer (JIX family and the integrated encoder): entry numbers of its table, the
// encoder's registers and the helpers its sources share.
#pragma once

#include "hollin/hal/src/internal.h"
#include "hollin/hal/tv.h"

namespace hal::jix {

enum Entry : ULONG {
    kGetTVOutputParameters = 0, kGetTVSizeStep, kModifyVideoParameters, kGetTVProcAmp, kSetTVProcAmp,
    kGetTVVideoTiming, kValidateMode, kValidateRefreshRate, kSetTVStandard, kSetTVCableType, kDetectTV,
    kSetTVDisableMode, kSetModeCRTC1ToTV, kSetModeCRTC2ToTV, kSetModeFromTimings, kSetTVColorBarMode,
    kSetModeVideo, kPulseSyncLine, kSetSyncLine, kSynchPol, kReadRegisters, kWriteRegisters, kValueToBytes,
    kBytesToValue, kResetOutputControl, kRestartEncoder, kWriteStandardSetA, kWriteStandardSetB,
    kSetUpdateHold, kSetRegisterB3, kWriteTiming, kWritePll, kStrobeD4, kSetModeYUV, kApplyPosition,
    kComputePosition, kValidatePosition, kGetSyncLine, kReadExpander, kWriteExpander, kComputePll,
    kAlignHorizontalOffset, kSetModeCRTC2ToTVYUV, kGetStandardSetA, kGetStandardSetB, kGetModeTiming,
    kBuildTiming, kGetGammaEntry, kGetLevels, kGetColorBarTiming, kGetVariant, kSetGamma,
    kSetBrightnessContrast, kRefreshLevels, kSetHue, kSetSaturation, kSetColorOff, kSetSubcarrierOption,
    kSetOptionBit, kSetDeflicker, kReserved60, kSetTVPassThroughMode,
};

constexpr ULONG kSetA = 19, kSetB = 27, kRecord = 20;

// An entry of the board's table, called with the types it was declared with.
template <typename... A>
ULONG call(PHALBOARD b, Entry e, A... a) {
    return reinterpret_cast<ULONG (*)(PHALBOARD, A...)>(b->pTVEncTbl->aEntry[e])(b, a...);
}

inline bool has_encoder(PHALBOARD b) { return b->flFeatures & 0x180; }
inline UCHAR& tv_standard(PHALBOARD b) { return b->aucTVState[0]; }
inline UCHAR& tv_cable(PHALBOARD b) { return b->aucTVState[1]; }
inline UCHAR& tv_load(PHALBOARD b) { return b->aucTVState[2]; }
inline UCHAR& tv_state(PHALBOARD b) { return b->aucTVState[3]; }
inline UCHAR encoder_rev(PHALBOARD b) { return b->ucTVEncoderIdByte; }

// The encoder PLL for `clock` kHz from the 27 MHz reference: M, N, P and the VCO range code.
constexpr void search_pll(ULONG clock, ULONG* pm, ULONG* pn, ULONG* pp, ULONG* prange) {
    ULONG p = 3;
    while (p > 0 && (p + 1) * static_cast<ULONGLONG>(clock) > 220000000) {
        p = p == 3 ? 1 : 0;
    }
    ULONG best = 0xFFFFFFFF, bm = 1, bn = 1, bp = p;
    for (ULONG candidate : {3u, 1u}) {
        if (candidate > p) {
            continue;
        }
        for (ULONG m = 1; m <= 13; ++m) {
            for (ULONG n = 1; n <= 126; ++n) {
                ULONG c = 27000 * (n + 1) / ((m + 1) * (candidate + 1));
                ULONG d = c > clock ? c - clock : clock - c;
                if (d < best) {
                    best = d;
                    bm = m;
                    bn = n;
                    bp = candidate;
                }
            }
        }
    }
    ULONG vco = 27000 * (bn + 1) / (bm + 1);
    *pm = bm;
    *pn = bn;
    *pp = bp;
    *prange = vco >= 180000 ? 3 : vco >= 140000 ? 2 : vco >= 100000 ? 1 : 0;
}

// One encoder register byte through the table's access entries.
UCHAR reg(PHALBOARD b, UCHAR index);
void set_reg(PHALBOARD b, UCHAR index, UCHAR value);
inline void modify(PHALBOARD b, UCHAR index, UCHAR keep, UCHAR set) {
    set_reg(b, index, static_cast<UCHAR>((reg(b, index) & keep) | set));
}
// A 16-bit value of the registers from 0x80 up, low byte first.
ULONG reg16(PHALBOARD b, UCHAR index);
void set_reg16(PHALBOARD b, UCHAR index, ULONG value);
// A packed value (most significant part first) through the encoder access that reaches the
// integrated encoder too.
void write_packed(PHALBOARD b, UCHAR index, ULONG value, ULONG format);

// p, q, r, s of the size-step row for the mode (whole signal word), or nullptr.
const ULONG* size_step(PHALBOARD b, const HALMODEINFO* m);

// Set A and B of the current standard with an encoder restart in front (the output modes' "set A/B").
void program_sets(PHALBOARD b);
// The chip's feature-connector mode and pixel-clock source.
void chip_route(PHALBOARD b, ULONG n);
// The current proc-amp values and cable type again.
void reapply(PHALBOARD b);

}  // namespace hal::jix
