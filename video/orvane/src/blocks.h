// The private requests of the display driver and the blocks that cross between it and the miniport.
#pragma once

#include "nt/types.h"

// Pins the byte layout of the data exchanged through the private control codes below. Fixed-width
// members and reserved bytes place every field explicitly, and a static_assert after each
// structure stops the build when an edit changes its size. Both sides must be built from the same
// layout, because no block states its own size.
#define IOCTL_VIDEO_QUERY_DEVICE_INFO 0x23C000
#define IOCTL_VIDEO_VB_CONTROL 0x23C004
#define IOCTL_VIDEO_GET_DISPLAY_STATE 0x23C008
#define IOCTL_VIDEO_GET_GLOBAL_VARIABLE 0x23C00C
#define IOCTL_VIDEO_QUERY_DUALVIEW_INFO 0x23C010
#define IOCTL_VIDEO_ALLOCATE_AGP_BUFFER 0x23D400
#define IOCTL_VIDEO_DELETE_AGP_BUFFER 0x23D404
#define IOCTL_VIDEO_3D_BENCH_PAT 0x23D408
#define IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER 0x23D410
#define IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF 0x23F74C

#pragma pack(push, 1)
// The members add up to 2 + 2 + 1 + 1 = 6 bytes, and one-byte packing keeps padding out of the
// block.
typedef struct _VIDEO_DEVICE_INFO {
    USHORT usIoBase;
    USHORT usDeviceId;
    UCHAR jRevision;
    UCHAR jReserved;
} VIDEO_DEVICE_INFO, *PVIDEO_DEVICE_INFO;
#pragma pack(pop)
static_assert(sizeof(VIDEO_DEVICE_INFO) == 6);

typedef struct _VIDEO_DISPLAY_STATE {
    ULONG ulBridgeKind;
    ULONG ulDevices;
    ULONG ulBandwidth;
    UCHAR jPanel;
    // Fills the three bytes after jPanel so that ulMemoryClock starts at 3 * 4 + 1 + 3 = 16.
    UCHAR ajReserved[3];
    ULONG ulMemoryClock;
    ULONG ulSecondDisplay;
} VIDEO_DISPLAY_STATE, *PVIDEO_DISPLAY_STATE;
static_assert(sizeof(VIDEO_DISPLAY_STATE) == 24 && offsetof(VIDEO_DISPLAY_STATE, ulMemoryClock) == 16);

typedef struct _VIDEO_DUALVIEW_INFO {
    ULONG bDualView;
    ULONG ulDisplayPath;
    ULONG bSecondaryView;
    ULONG ulViewOffset;
    ULONG bEngineOwner;
} VIDEO_DUALVIEW_INFO, *PVIDEO_DUALVIEW_INFO;
static_assert(sizeof(VIDEO_DUALVIEW_INFO) == 20);

typedef struct _VIDEO_AGP_BUFFER {
    ULONG ulPhysical;
    ULONG ulVirtual;
    ULONG ulPhysicalContext;
    ULONG ulVirtualContext;
    ULONG ulPages;
    UCHAR jCacheType;
    UCHAR ajReserved[3];
} VIDEO_AGP_BUFFER, *PVIDEO_AGP_BUFFER;
static_assert(sizeof(VIDEO_AGP_BUFFER) == 24 && offsetof(VIDEO_AGP_BUFFER, jCacheType) == 20);

typedef struct _VIDEO_BENCH_PATTERNS {
    ULONG aulPattern[4];
} VIDEO_BENCH_PATTERNS, *PVIDEO_BENCH_PATTERNS;
static_assert(sizeof(VIDEO_BENCH_PATTERNS) == 16);

// 568 bytes; the miniport touches only these fields, the rest is the display driver's.
typedef struct _VIDEO_GLOBAL_VARIABLE {
    ULONG ulBlitFreeSlots;          // 0x00
    ULONG aulDriver0[4];            // 0x04
    ULONG ulAgpCommandPhysical;     // 0x14
    ULONG ulAgpCommandVirtual;      // 0x18
    // The array's 130 * 4 = 520 bytes (0x208) carry offset 0x1C to 0x224, so changing its length
    // moves ulPowerChanged.
    ULONG aulDriver1[130];          // 0x1C
    ULONG ulPowerChanged;           // 0x224
    ULONG aulDriver2[4];
} VIDEO_GLOBAL_VARIABLE, *PVIDEO_GLOBAL_VARIABLE;
static_assert(sizeof(VIDEO_GLOBAL_VARIABLE) == 568 && offsetof(VIDEO_GLOBAL_VARIABLE, ulPowerChanged) == 0x224);
static_assert(offsetof(VIDEO_GLOBAL_VARIABLE, ulAgpCommandVirtual) == 0x18);

#define BENCH_PATTERN_SIZE 877440
#define ROM_IMAGE_SIZE 49152
#define WORK_BUFFER_SIZE 4120
#define SCRATCH_BUFFER_SIZE 2048
