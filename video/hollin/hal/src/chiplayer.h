// Sequences the chip layers share word for word: the bus configuration
// override, the registers kept over D3, the engine state cleared at hardware initialisation, the
// drawing-engine idle wait and the first CRTC's start address.
#pragma once

#include "hollin/hal/hal.h"

namespace hal::layer {

// A chip slot takes a table entry that this build carries; an empty entry leaves the slot as it was.
template <typename F>
void take(F& slot, HALPFN routine) {
    if (routine) {
        slot = reinterpret_cast<F>(routine);
    }
}

// Three DAC registers from `first` on as one 24-bit value, the first in the high byte.
ULONG read_dac_triplet(PHALBOARD b, UCHAR first);
void write_dac_triplet(PHALBOARD b, UCHAR first, ULONG value);
// Chip slots 8-18 from the TV encoder's table.
void bind_tv_slots(PHALBOARD b);
// The add-on probes of the TV encoder, video device, feature port and flat panel; true when the
// flat panel answered.
bool probe_video_addons(PHALBOARD b);

// 1, 2, 2, 3, 4 for 8, 15, 16, 24, 32 bits per pixel; 0 for any other code.
ULONG bytes_per_pixel(ULONG bpp);
// The second CRTC's video formats 0x20000-0xA0000 (not 0x10000 or 0x60000).
bool video_format(ULONG bpp);
// The PCI latency timer raised to 0x40 where it is lower.
void raise_latency_timer(PHALBOARD b);

// Register 0x1E4C from a value and mask, the bits the mask leaves taken from the bus status.
void write_config_override(PHALBOARD b, ULONG value, ULONG mask);
// D3 entry: the PLL, configuration and bus registers saved into the board, and the bus override
// pair built for the return.
void save_power_context(PHALBOARD b);
// Back to D0: the saved registers written again (the subsystem id through its write alias).
void restore_power_context(PHALBOARD b);
// The drawing engine's registers zeroed after power-up.
void clear_engine_state(PHALBOARD b);
// True when the drawing engine went idle within its budget of virtual time.
bool engine_idle(PHALBOARD b);
// The first CRTC's start address for (x, y) of its recorded mode.
void set_crtc1_start(PHALBOARD b, ULONG x, ULONG y);

}  // namespace hal::layer
