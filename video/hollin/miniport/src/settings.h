// The miniport's 116 settings, their registry scopes, and the per-board registry values around them.
#pragma once

#include "hollin/miniport/src/extension.h"

// Scope classes of a settings row.
#define ZAN_SCOPE_DRIVER 0u
#define ZAN_SCOPE_DEVICE 1u
#define ZAN_SCOPE_MONITOR 2u
#define ZAN_SCOPE_TV 3u

typedef struct _ZAN_SETTING_ROW {
    const char* pszName;
    ULONG ulDefault;
    ULONG ulWriteBack;
    ULONG ulClass;
} ZAN_SETTING_ROW;

extern const ZAN_SETTING_ROW ZanSettingsTable[ZAN_SETTINGS];
// Every row that is read, in the order it is read (rows 0-2 and 20-22 keep their defaults).
extern const UCHAR ZanSettingsReadOrder[];
extern const ULONG ZanSettingsReadOrderCount;

// The built-in defaults; the TV rows without one are 0 here and get the encoder's when read.
VOID ZanDefaultSettings(PULONG record);
VOID ZanReadSettings(PZAN_DEVICE_EXTENSION pExt, const UCHAR* order, ULONG count, ULONG cls, PULONG record);
VOID ZanWriteSettings(PZAN_DEVICE_EXTENSION pExt, const UCHAR* order, ULONG count, ULONG cls, const ULONG* record);

// Registry values by scope. Reads copy at most `length` bytes and tell how many in *copied (optional);
// dword reads accept only a 4-byte value.
BOOLEAN ZanGetRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length, PULONG copied);
BOOLEAN ZanSetRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, const VOID* data, ULONG length);
// The same under the adapter's own key rather than the first adapter's.
BOOLEAN ZanGetOwnRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length, PULONG copied);
BOOLEAN ZanSetOwnRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, const VOID* data, ULONG length);
BOOLEAN ZanGetRegistryDword(PZAN_DEVICE_EXTENSION pExt, const char* name, PULONG value);
BOOLEAN ZanGetDeviceRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length,
                                  PULONG copied = nullptr);
BOOLEAN ZanSetDeviceRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, const VOID* data, ULONG length);
BOOLEAN ZanGetMonitorRegistryValue(PZAN_DEVICE_EXTENSION pExt, ULONG output, const char* name, PVOID buffer, ULONG length);
BOOLEAN ZanSetMonitorRegistryValue(PZAN_DEVICE_EXTENSION pExt, ULONG output, const char* name, const VOID* data, ULONG length);
BOOLEAN ZanGetTvRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length);
BOOLEAN ZanSetTvRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, const VOID* data, ULONG length);

// Registry callbacks for VideoPortGetRegistryParameters; the context is the destination buffer.
VP_STATUS NTAPI ZanRegistryDwordCallback(PVOID HwDeviceExtension, PVOID Context, PWSTR ValueName, PVOID ValueData,
                                         ULONG ValueLength);
VP_STATUS NTAPI ZanRegistryBinaryCallback(PVOID HwDeviceExtension, PVOID Context, PWSTR ValueName, PVOID ValueData,
                                          ULONG ValueLength);

// Takes or finds this board's "Dnn" prefix, and each output's monitor prefix.
VOID ZanAssignDeviceRegistryPrefix(PZAN_DEVICE_EXTENSION pExt);
VOID ZanAssignMonitorRegistryPrefix(PZAN_DEVICE_EXTENSION pExt, ULONG output);

// Keeps "PruningMode" and its per-device backup in step with entering (TRUE) or leaving a layout
// that prunes modes.
VOID ZanUpdatePruningMode(PZAN_DEVICE_EXTENSION pExt, BOOLEAN pruning);

// Fills the output's custom-timing table from "User.ZanInfoRegistry0/1", or from the information
// file when setting 32 asks for it or the stored table is missing, and stores it back; returns the
// status word (0 or one of the information file's errors). A table not loaded has -1 as the first
// word of its first record.
ULONG ZanLoadCustomTimings(PZAN_DEVICE_EXTENSION pExt, ULONG output);
BOOLEAN ZanCustomTableLoaded(PZAN_DEVICE_EXTENSION pExt, ULONG output);
// Puts the mode's timing into its output's custom-timing table (bit 22 names output 1): the record
// of its display size, depth and zoom alone is replaced, or the timing goes in front of the others,
// and the table's stored copy is written. FALSE when the table is full, the depth or zoom has no bit or the
// write fails.
BOOLEAN ZanStoreCustomTiming(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode);
// The timing of the first record of the mode's output table (loaded on first use) with its display
// size, a depth mask holding its depth's bit and a zoom mask holding its zoom's, into the mode from
// its refresh to its signal flags; 0, or 0x90026070 when no record matches.
ULONG ZanFindCustomTiming(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode);
// Converts the information file's section for this board into `table`: the header and at most
// `capacity` timing records. Returns the status word.
ULONG ZanParseInfoFile(const UCHAR* file, ULONG size, const char* key1, const char* key2, BOOLEAN second_chip,
                       BOOLEAN generic, PUCHAR table, ULONG capacity);

// Timing sources of an output, kept in the board per output.
#define ZAN_TIMING_VESA60 0x01u
#define ZAN_TIMING_VESA 0x02u
#define ZAN_TIMING_CUSTOM 0x04u
#define ZAN_TIMING_EDID 0x10u
#define ZAN_TIMING_GTF 0x80u
#define ZAN_TIMING_ALL 0x97u

// Chooses where the output's mode timings come from (0: all sources asked), records a warning for a
// source asked for but unavailable, and keeps the result in the board.
VOID ZanSelectTimingSource(PZAN_DEVICE_EXTENSION pExt, ULONG request, ULONG output);

// Key 1 is the board's serial number, key 2 empty; a chip of a multi-chip board (board flags 0x400,
// 0x2000, 0x4000, 0x8000) adds its digit to both. Returns 0 or the serial-key error.
ULONG ZanBuildSerialKeys(PZAN_DEVICE_EXTENSION pExt);
