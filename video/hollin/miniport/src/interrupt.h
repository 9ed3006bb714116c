// The adapter's interrupt: the decision at discovery whether it is used, and the interrupt routine
// serving the video input, the second CRTC's line interrupt, the drawing engine's soft traps and
// the vertical retrace through the blocks shared with the display driver.
#pragma once

#include "hollin/miniport/src/extension.h"

// Byte offsets in COMMON_BOARD_DATA.
#define ZAN_CBD_DMA_STATE 68u
#define ZAN_CBD_VSYNC_COUNT 84u
#define ZAN_CBD_PENDING_START 88u
#define ZAN_CBD_START_FLAGS 92u
#define ZAN_CBD_DEFERRED_DMA 108u
#define ZAN_CBD_START_PERIOD 112u
#define ZAN_CBD_START_COUNTER 116u
#define ZAN_CBD_FLIP_FLAGS 120u
#define ZAN_CBD_FLIP_LINE 124u
#define ZAN_CBD_FLIP_TIME 136u
#define ZAN_CBD_FRAME_PERIOD 144u
#define ZAN_CBD_FLIP_REGS 152u
#define ZAN_CBD_FLIP_VALUES 156u
#define ZAN_CBD_FLIP_TARGET_LINE 188u
#define ZAN_CBD_FLIP_MODE 200u
#define ZAN_CBD_COMPLETION_PERIOD 204u
#define ZAN_CBD_COMPLETION_COUNTER 208u
#define ZAN_CBD_SOFT_TRAP_DATA 216u
// The DMA state record the display driver points to, and its size.
#define ZAN_DMA_PENDING 32u
#define ZAN_DMA_NEXT 36u
#define ZAN_DMA_END 40u
#define ZAN_DMA_LOCK 48u
#define ZAN_DMA_FLAGS 100u
#define ZAN_DMA_STATE_SIZE 104u
// A soft-trap record's extent: the kind, the done byte, the DMA address and ten words from 16.
#define ZAN_SOFT_TRAP_RECORD_SIZE 56u

// Decides at discovery whether the adapter's interrupt is used; when it is not, the configuration
// asks the port to connect none.
BOOLEAN ZanSetupInterrupt(PVIDEO_PORT_CONFIG_INFO ConfigInfo, PZAN_DEVICE_EXTENSION pExt);
BOOLEAN NTAPI HwInterrupt(PVOID HwDeviceExtension);
// Acknowledges the vertical retrace and arms it again (CRTC 0x11 bits 4 and 5).
VOID ZanAckVerticalInterrupt(PZAN_DEVICE_EXTENSION pExt);
// The common word at a byte offset of COMMON_BOARD_DATA.
volatile ULONG* ZanCommonWord(PZAN_DEVICE_EXTENSION pExt, ULONG offset);
