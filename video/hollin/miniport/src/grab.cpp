/*
 * Moves video capture on to its next buffer at each video-input interrupt. The callback records
 * the status, takes the field from bit 8 and hands it to the mode chosen by IvsyncType. Three of
 * the modes steer two register sets through the set select, and the fourth only makes the scaler
 * follow the capture status. Position, side and start flags persist in the grab state between
 * interrupts, so a mode's next step depends on the ones before it.
 */
#include "hollin/miniport/src/grab.h"

#include "hollin/miniport/src/otherstate.h"

namespace {

constexpr ULONG kVbi0 = 0x3E08, kVbi1 = 0x3E0C, kVin0 = 0x3E10, kVin1 = 0x3E14, kSetSelect = 0x3E18;
constexpr ULONG kCaptureStatus = 0x3E30, kScalerControl = 0x3D20;

// A short-lived pairing of extension and grab state, built for one interrupt. Its methods are
// const yet still change the state, because they write through the pointer g.
struct Grab {
    PZAN_DEVICE_EXTENSION x;
    PZAN_GRAB_STATE g;

    void write(ULONG reg, ULONG v) const { VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(x->pRegisterWindow + reg), v); }
    ULONG read(ULONG reg) const { return VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(x->pRegisterWindow + reg)); }

    // Set s with buffer i: its capture and VBI addresses, then the set select.
    void use_set(ULONG s, ULONG i) const {
        // The addresses are written before the set select, so the set already points at buffer i
        // when it is chosen.
        write(s ? kVin1 : kVin0, g->dwVINAddr[i & 3]);
        write(s ? kVbi1 : kVbi0, g->dwVBIAddr[i & 3]);
        write(kSetSelect, s);
    }
    void scaler_buffer(ULONG index) const {
        // Replaces only bits 25 and 26. The mask also wraps an index that went below zero: 0 - 2
        // becomes 2.
        write(kScalerControl, (read(kScalerControl) & ~0x06000000u) | (index & 3) << 25);
    }
    // The field that qualifies in alternate mode.
    bool qualifies(ULONG p) const { return g->bGrabOtherField ? p == 0 : p == 1; }

    void single(ULONG p) const {
        // Capture begins on the field named by bGrabFieldSelect; other fields are ignored until
        // then. bGrabStarted is set from the following interrupt on.
        if (!g->bGrabFirstField) {
            if (p != (g->bGrabFieldSelect ? 1u : 0u)) return;
            write(kSetSelect, 0);
            g->ulGrabSide = 0;
            g->bGrabFirstField = 1;
            return;
        }
        g->bGrabStarted = 1;
        if (g->bGrabAlternate) {
            if (!qualifies(p)) return;
            g->ulGrabSide = g->ulGrabSide == 0 ? 1 : 0;
            write(kSetSelect, g->ulGrabSide);
        } else {
            // With bGrabFieldSelect clear, field 0 selects set 0 and field 1 set 1; with it set,
            // the two are swapped.
            write(kSetSelect, p ^ (g->bGrabFieldSelect ? 1u : 0u));
        }
    }

    // Cycles through four buffers. For example, starting on field 0 puts buffer 1 in set 1 and
    // leaves index 2 and hold 1. Field 1 then programs buffer 2 in set 0 and uses up the hold; the
    // next field 0 programs buffer 3 and points the scaler at 3 - 2 = 1, the first buffer used.
    void four(ULONG p) const {
        if (!g->bGrabFirstField) {
            if (g->bGrabFieldSelect) {
                if (p != 1) return;
                g->ulGrabIndex = 0;
                use_set(0, 0);
                g->ulGrabIndex = 1;
                g->ulGrabHold = 1;
                g->ulGrabSide = 1;
            } else {
                if (p != 0) return;
                g->ulGrabIndex = 1;
                use_set(1, 1);
                g->ulGrabSide = 0;
                g->ulGrabHold = 1;
                g->ulGrabIndex = 2;
            }
            g->bGrabFirstField = 1;
            return;
        }
        g->bGrabStarted = 1;
        if (!g->bGrabAlternate) {
            if (p == 0) {
                // Set 1 takes odd buffers and set 0 even ones. If a field was missed, the index
                // skips one to restore that pairing: index 2 at field 0 becomes 3.
                if (!(g->ulGrabIndex & 1)) g->ulGrabIndex = (g->ulGrabIndex + 1) & 3;
                use_set(1, g->ulGrabIndex);
            } else {
                if (g->ulGrabIndex & 1) g->ulGrabIndex = (g->ulGrabIndex + 1) & 3;
                use_set(0, g->ulGrabIndex);
            }
            if (g->ulGrabHold == 0) {
                if (g->bBESFlip) scaler_buffer(g->ulGrabIndex - 2);
            } else {
                --g->ulGrabHold;
            }
        } else {
            if (!qualifies(p)) return;
            if (g->ulGrabSide == 1) {
                use_set(1, g->ulGrabIndex);
                g->ulGrabSide = 0;
            } else {
                use_set(0, g->ulGrabIndex);
                g->ulGrabSide = 1;
            }
            g->ulGrabHold = 0;
            // Here the scaler trails by one buffer, not two, and there is no hold to wait out.
            if (g->bBESFlip) scaler_buffer(g->ulGrabIndex - 1);
        }
        g->ulGrabIndex = (g->ulGrabIndex + 1) & 3;
    }

    // Alternates between two fixed address pairs, entries 8 and 10 for set 0 and 9 and 11 for set
    // 1, with no wait for a starting field.
    void fixed_pair(ULONG p) const {
        g->bGrabStarted = 1;
        if (g->bGrabAlternate && !qualifies(p)) return;
        g->dwGrabExtra[7] = 0;
        if (g->ulGrabSide == 1) {
            write(kVin1, g->dwGrabExtra[9]);
            write(kVbi1, g->dwGrabExtra[11]);
            write(kSetSelect, 1);
            g->ulGrabSide = 0;
        } else {
            write(kVin0, g->dwGrabExtra[8]);
            write(kVbi0, g->dwGrabExtra[10]);
            write(kSetSelect, 0);
            g->ulGrabSide = 1;
        }
    }

    void scaler_follows() const {
        if (!x->pBoard->CrtcClockLimits[0][6]) return;
        // Bits 14 and 15 of the capture status become the scaler's buffer index; scaler_buffer
        // masks off the higher bits.
        scaler_buffer(read(kCaptureStatus) >> 14);
    }
};

}  // namespace

PZAN_GRAB_STATE ZanGrabState(PZAN_DEVICE_EXTENSION pExt) { return &ZanOtherState(pExt)->Grab; }

VOID ZanGrabInterruptCallback(ULONG ulStatus, ULONG, PVOID pvContext1, PVOID) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(pvContext1);
    if (!x) return;
    Grab grab{x, ZanGrabState(x)};
    PZAN_GRAB_STATE g = grab.g;
    // The count and status are updated even while grabbing is off.
    ++g->ulGrabIrqCount;
    g->ulGrabStatus = ulStatus;
    if (!g->bGrabOn) return;
    ULONG p = (ulStatus >> 8) & 1;
    // Modes 2 and 3 get the field after the optional inversion, while mode 1 gets it as reported.
    ULONG inverted = g->bGrabInvertField ? p ^ 1 : p;
    switch (g->IvsyncType) {
        case 1: grab.single(p); break;
        case 2: grab.four(inverted); break;
        case 3: grab.fixed_pair(inverted); break;
        case 4: grab.scaler_follows(); break;
        default: break;
    }
}

// Busy-waits about 16.7 ms per frame, one frame at 60 Hz, without looking at the real display
// timing; n = 3 stalls for 49998 microseconds.
VOID ZanWaitFrames(ULONG n) {
    for (ULONG i = 0; i < n; ++i) VideoPortStallExecution(16666);
}
