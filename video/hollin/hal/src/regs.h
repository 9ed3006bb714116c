// Registers the BDS, FEN and KRL chips keep at the same place, and those the FEN and KRL chips share.
#pragma once

#include "hollin/hal/hal.h"

namespace hal {

// Register aperture.
constexpr ULONG kMemAccess = 0x1C04;
constexpr ULONG kMemTiming = 0x1C08;
constexpr ULONG kPlaneMask = 0x1C1C;

// PCI configuration.
constexpr ULONG kOption = 0x40;
constexpr ULONG kOption2 = 0x50;

// DAC registers.
constexpr UCHAR kDacCursor = 0x06;
constexpr UCHAR kDacPixelClock = 0x1A;
constexpr UCHAR kDacMisc = 0x1E;
constexpr UCHAR kPllLocked = 0x40;

// The FEN and KRL chips: bus configuration, the status word's power-up mark, the second CRTC
// and the third option word.
constexpr ULONG kBusConfig = 0x1E4C;
constexpr ULONG kStatusPoweredUp = 0x80000000u;
constexpr ULONG kCrtc2Control = 0x3C10;
constexpr ULONG kCrtc2Data = 0x3C4C;
constexpr ULONG kOption3 = 0x54;

}  // namespace hal
