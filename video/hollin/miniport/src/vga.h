// The adapter as a plain VGA: the VGA mode entries and mode set, the text handlers, save and restore
// of the whole VGA state, the validators of a full-screen application's trapped ports, and the
// reset to VGA. All ports go through the mapped legacy port base, memory through the mapped window.
#pragma once

#include "hollin/miniport/src/modestate.h"
#include "hollin/miniport/src/request.h"

#define ZAN_VGA_QUEUE_ENTRIES 44u
#define ZAN_VGA_STATE_SIZE 263696u
#define ZAN_VGA_HARDWARE_STATE_SIZE 0x40610u
#define ZAN_VGA_EXTENDED_SIZE 556u

// Sizes of the queued accesses.
#define ZAN_VGA_BYTE 1u
#define ZAN_VGA_WORD 2u
#define ZAN_VGA_DWORD 3u

typedef struct _ZAN_VGA_QUEUED {
    ULONG ulPort;
    USHORT usSize;
    USHORT usPad;
    ULONG ulData;
} ZAN_VGA_QUEUED;

// The validators' state: what the saved state's extended block records.
typedef struct _ZAN_VGA_VALIDATOR_STATE {
    ULONG ulCount;  // 0: no queue in use
    ZAN_VGA_QUEUED Entries[ZAN_VGA_QUEUE_ENTRIES + 1];  // and the entry that ends the reset
    ULONG ulSavedSeqIndex;
    ULONG ulTableEntries;  // the trapped-port table in use: 4 normal, 2 full trap
} ZAN_VGA_VALIDATOR_STATE;
static_assert(sizeof(ZAN_VGA_VALIDATOR_STATE) <= ZAN_VGA_EXTENDED_SIZE);

#define ZAN_VGA_GRAPHICS 0x2u  // flags: the VGA mode set is a graphics one

typedef struct _ZAN_VGA_STATE {
    ULONG ulTextActive;  // 0: the adapter is in one of its own modes
    ULONG flVga;
    ULONG ulColumns, ulRows;
    ULONG ulScreenWidth, ulScreenHeight;
    ULONG ulFontWidth, ulFontHeight;
    ULONG ulFontSize;
    UCHAR ucCursorStart, ucCursorEnd, ucCursorEnable, ucScanLine;
    ULONG ulCursorColumn, ulCursorRow;
    ULONG ulBitmapWidth, ulBitmapSize;
    const ZAN_MODE_ENTRY* pEntry;
    const UCHAR* pCrtcTable;             // the entry's row of the reference text timings
    const UCHAR (*pTvTable)[14];         // the replacement timings for TV output
    ZAN_VGA_VALIDATOR_STATE Validator;
} ZAN_VGA_STATE, *PZAN_VGA_STATE;

// The VGA state lives in pool the start allocates when VGA emulation is on; nullptr otherwise.
PZAN_VGA_STATE ZanVgaState(PZAN_DEVICE_EXTENSION pExt);

// Port and memory access through the mapped legacy windows.
UCHAR ZanVgaIn(PZAN_DEVICE_EXTENSION pExt, ULONG port);
VOID ZanVgaOut(PZAN_DEVICE_EXTENSION pExt, ULONG port, UCHAR value);
VOID ZanVgaOutWord(PZAN_DEVICE_EXTENSION pExt, ULONG port, USHORT value);
UCHAR ZanVgaIndexed(PZAN_DEVICE_EXTENSION pExt, ULONG port, UCHAR index);
VOID ZanVgaSetIndexed(PZAN_DEVICE_EXTENSION pExt, ULONG port, UCHAR index, UCHAR value);
ULONG ZanVgaCrtcPort(PZAN_DEVICE_EXTENSION pExt);  // 0x3D4 or 0x3B4 by the miscellaneous output
UCHAR ZanVgaReadAttr(PZAN_DEVICE_EXTENSION pExt, UCHAR index);
VOID ZanVgaWriteAttr(PZAN_DEVICE_EXTENSION pExt, UCHAR index, UCHAR value);
UCHAR ZanVgaReadMemory(PZAN_DEVICE_EXTENSION pExt, ULONG offset);
VOID ZanVgaWriteMemory(PZAN_DEVICE_EXTENSION pExt, ULONG offset, UCHAR value);

// Runs a register command stream; FALSE on an opcode it does not know.
BOOLEAN ZanVgaRunStream(PZAN_DEVICE_EXTENSION pExt, const USHORT* stream, ULONG words);
extern const USHORT ZanVgaFontAccessOn[], ZanVgaFontAccessOff[], ZanVgaAfterModeSet[];
extern const ULONG ZanVgaFontAccessOnWords, ZanVgaFontAccessOffWords, ZanVgaAfterModeSetWords;

// The reference text timings and the two replacement tables.
extern const UCHAR ZanVgaReferenceTimings[15][14];
extern const UCHAR ZanVgaTvTimings[2][15][14];
extern const UCHAR ZanVgaTimingRegisters[14];

// Mode entries.
#define ZAN_VGA_ENTRIES 3u
BOOLEAN ZanHasVgaEntries(PZAN_DEVICE_EXTENSION pExt);
ULONG ZanAddVgaEntries(PZAN_DEVICE_EXTENSION pExt, PZAN_MODE_ENTRY list, ULONG capacity);
BOOLEAN ZanIsVgaEntry(const ZAN_MODE_ENTRY* e);
ULONG ZanDescribeVgaEntry(PZAN_DEVICE_EXTENSION pExt, PVIDEO_MODE_INFORMATION out, ULONG capacity, ULONG selector,
                          const ZAN_MODE_ENTRY* e);

// The VGA mode set through the video BIOS; the status lands in the board record.
ULONG HalNtVgaSetMode(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* entry, ULONG extra);
VP_STATUS VgaCompatResetToVga(PZAN_DEVICE_EXTENSION pExt);

// Request handlers.
VP_STATUS VgaCompatSaveState(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS VgaCompatRestoreState(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS VgaCompatLoadFont(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS VgaCompatQueryCursorAttributes(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS VgaCompatQueryCursorPosition(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS VgaCompatSetCursorAttributes(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS VgaCompatSetCursorPosition(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS VgaCompatSetPaletteRegisters(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS VgaCompatGetBankSelectCode(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io);
VP_STATUS ZanEnableVdm(PZAN_DEVICE_EXTENSION pExt);

// The validators the video port calls for trapped ports.
VP_STATUS NTAPI VgaCompatValidatorUchar(ULONG_PTR Context, ULONG Port, UCHAR AccessMode, PUCHAR Data);
VP_STATUS NTAPI VgaCompatValidatorUshort(ULONG_PTR Context, ULONG Port, UCHAR AccessMode, PUSHORT Data);
VP_STATUS NTAPI VgaCompatValidatorUlong(ULONG_PTR Context, ULONG Port, UCHAR AccessMode, PULONG Data);
BOOLEAN NTAPI VgaCompatPlaybackValidatorData(PVOID Context);

// Discovery: the trapped-port table a flat panel starts with (by whether it is 1280 wide), and the
// emulator access entries with the hardware-state size (none without VGA emulation).
PVOID ZanEmulatorPortTable(BOOLEAN wide_panel);
VOID ZanGiveEmulatorAccess(PZAN_DEVICE_EXTENSION pExt, PVIDEO_PORT_CONFIG_INFO config);

// The trapped-port tables by entry count (4 normal, 2 full trap); nullptr for any other count.
PVIDEO_ACCESS_RANGE ZanVgaTrapTable(ULONG entries);
