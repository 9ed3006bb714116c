// AGP configuration: the host and AGP bridges, the per-board flags value, the transfer rate both
// ends agree on, and the tests on the drawing engine that prove a rate before it is kept.
#pragma once

#include "hollin/miniport/src/buffers.h"
#include "hollin/miniport/src/modestate.h"

// Configuration-space accessor: kind 1 the kernel's bus data by bus and slot (location bus << 8 |
// function << 5 | device), kind 3 the board's operating-system services (location the board).
#define ZAN_PCI_KERNEL 1u
#define ZAN_PCI_BOARD 3u
typedef struct _ZANPCIACCESS {
    ULONG ulKind;
    ULONG_PTR ulLocation;
    ULONG ulId;         // device << 16 | vendor
    ULONG ulAgpOffset;  // the function's AGP capability, 0 when none
} ZANPCIACCESS, *PZANPCIACCESS;
static_assert(sizeof(ZANPCIACCESS) == 16);

// flAgpState bits.
#define ZAN_AGP_CONFIGURED 0x1u
#define ZAN_AGP_BUS_MASTER 0x2u
#define ZAN_AGP_ENABLED 0x4u
#define ZAN_AGP_FIRST_TEST_ONLY 0x8u
#define ZAN_AGP_HOST_1106_7D15 0x10u
#define ZAN_AGP_HOST_1166 0x20u
#define ZAN_AGP_HOST_1106_ADJUSTED 0x40u
#define ZAN_AGP_HOST_7D11_ADJUSTED 0x80u
#define ZAN_AGP_REVISION_FIX 0x200u
#define ZAN_AGP_FINISHED 0x400u
#define ZAN_AGP_FAILURE_ACCEPTED 0x800u

// Configuration offsets and the AGP registers at the capability.
#define ZAN_PCI_COMMAND 0x04u
#define ZAN_AGP_STATUS 4u
#define ZAN_AGP_COMMAND 8u

// The flags value's bytes.
typedef struct _ZAN_AGP_FLAGS {
    UCHAR ucMode;      // 0 AGP off, 1 at most 1X, 2 at most 2X, 4 any rate
    UCHAR ucTest;      // run the transfer test before keeping 2X or 4X
    UCHAR ucKeep;      // keep the mode byte when a test fails
    UCHAR ucFallback;  // keep a rate whose test failed when the chip and host allow it
} ZAN_AGP_FLAGS;
static_assert(sizeof(ZAN_AGP_FLAGS) == 4);

// The longest flags value name: "Zan.AGPFlags.hhh-lll" and its terminator.
#define ZAN_AGP_NAME_LENGTH 21u

// The three accessors of the driver's life; cleared when the driver loads.
extern ZANPCIACCESS ZanAgpHost, ZanAgpBridge, ZanAgpAdapter;
VOID ZanAgpInitAccessors(VOID);

BOOLEAN ZanPciReadConfig(const ZANPCIACCESS* pAccess, ULONG offset, PVOID buffer, ULONG length);
BOOLEAN ZanPciWriteConfig(const ZANPCIACCESS* pAccess, ULONG offset, const VOID* buffer, ULONG length);
// The offset of the function's AGP capability, 0 when it has none.
ULONG ZanPciFindAgpCapability(const ZANPCIACCESS* pAccess);
// Builds a kind-1 accessor; FALSE when no function answers there.
BOOLEAN ZanPciKernelAccessor(ULONG bus, ULONG device, ULONG function, PZANPCIACCESS pAccess);
BOOLEAN ZanAgpFindBridge(PZANPCIACCESS pBridge);
ULONG ZanAgpChipCaps(PHALBOARD pBoard);

VOID ZanAgpConfigure(PHALBOARD pBoard);
VOID ZanAgpSelectRate(PHALBOARD pBoard);
BOOLEAN ZanAgpReadFlags(PHALBOARD pBoard, PCHAR name, ZAN_AGP_FLAGS* pFlags, ULONG length);
BOOLEAN ZanAgpWriteFlags(PHALBOARD pBoard, PCSTR name, const ZAN_AGP_FLAGS* pFlags, ULONG length);

BOOLEAN ZanAgpMemoryResponds(PHALBOARD pBoard);
BOOLEAN ZanAgpBusMasterTest(PHALBOARD pBoard, ULONG flags);
BOOLEAN ZanAgpEngineReadCheck(PHALBOARD pBoard);
BOOLEAN ZanAgpRunTest(PHALBOARD pBoard);
VOID ZanAgpResetChip(PHALBOARD pBoard);
// Sets the 640 x 480 mode the tests run under on the first CRTC.
VOID ZanAgpSetTestMode(PHALBOARD pBoard);
// Merges a bus-configuration override into the board's and applies it.
VOID ZanAgpMergeOverride(PHALBOARD pBoard, ULONG value, ULONG mask);

inline PZAN_DEVICE_EXTENSION ZanAgpExtension(PHALBOARD pBoard) {
    return static_cast<PZAN_DEVICE_EXTENSION>(pBoard->pHwDeviceExtension);
}
