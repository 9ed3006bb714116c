// The miniport's routines between the video port's callbacks, the request handlers, the mode
// manager and the mode set.
#pragma once

#include "hollin/hal/hal.h"
#include "hollin/miniport/src/modestate.h"

extern "C" ULONG NTAPI DriverEntry(PVOID Context1, PVOID Context2);

// ---- entry and discovery
VP_STATUS NTAPI ZanFindAdapter(PVOID HwDeviceExtension, PVOID HwContext, PWSTR ArgumentString,
                               PVIDEO_PORT_CONFIG_INFO ConfigInfo, PUCHAR Again);
BOOLEAN NTAPI HwInitialize(PVOID HwDeviceExtension);
BOOLEAN NTAPI ZanStartIO(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET RequestPacket);

// An indexed register of the control window: the index at `index_reg`, the data right after it.
inline UCHAR ZanReadIndexed(PZAN_DEVICE_EXTENSION pExt, ULONG index_reg, UCHAR index) {
    VideoPortWriteRegisterUchar(pExt->pRegisterWindow + index_reg, index);
    return VideoPortReadRegisterUchar(pExt->pRegisterWindow + index_reg + 1);
}
inline VOID ZanWriteIndexed(PZAN_DEVICE_EXTENSION pExt, ULONG index_reg, UCHAR index, UCHAR value) {
    VideoPortWriteRegisterUchar(pExt->pRegisterWindow + index_reg, index);
    VideoPortWriteRegisterUchar(pExt->pRegisterWindow + index_reg + 1, value);
}

// ---- power, children, reset, interfaces
VP_STATUS NTAPI HwSetPowerState(PVOID HwDeviceExtension, ULONG HwId, PVIDEO_POWER_MANAGEMENT VideoPowerControl);
VP_STATUS NTAPI HwGetPowerState(PVOID HwDeviceExtension, ULONG HwId, PVIDEO_POWER_MANAGEMENT VideoPowerControl);
VP_STATUS NTAPI HwGetVideoChildDescriptor(PVOID HwDeviceExtension, PVIDEO_CHILD_ENUM_INFO ChildEnumInfo,
                                          PVIDEO_CHILD_TYPE VideoChildType, PUCHAR pChildDescriptor, PULONG UId,
                                          PULONG pUnused);
BOOLEAN NTAPI HwResetHw(PVOID HwDeviceExtension, ULONG Columns, ULONG Rows);
VP_STATUS NTAPI ZanQueryVideoInterfaces(PVOID HwDeviceExtension, PVOID QueryInterface);
// Turns every interrupt source of the adapter off and acknowledges what is pending.
VOID ZanQuiesceInterrupts(PZAN_DEVICE_EXTENSION pExt);

// Output kinds: 0 second monitor, 1 TV, 2 flat panel.
BOOLEAN ZanIsOutputPresent(PZAN_DEVICE_EXTENSION pExt, ULONG kind);
// Board names, registry hardware information.
VOID ZanPublishHardwareInformation(PZAN_DEVICE_EXTENSION pExt);
// Fills the operating-system services record the hardware layer reaches the port through.
VOID ZanAttachOSHost(PZAN_DEVICE_EXTENSION pExt);
VOID ZanUnmapRanges(PZAN_DEVICE_EXTENSION pExt);
ULONG ZanSetTvFromSettings(PZAN_DEVICE_EXTENSION pExt, ULONG standard, ULONG cable);

// Host-bridge flags found on the first discovery.
#define ZAN_BRIDGE_A 0x1u  // no write-combining
#define ZAN_BRIDGE_B 0x2u
#define ZAN_BRIDGE_C 0x4u
extern ULONG ZanHostBridgeFlags;
extern ULONG ZanProcessorFlag;
extern ULONG ZanDefaultSettingsRecord[ZAN_SETTINGS];

// Board flags (the miniport's, in the board's operating-system part).
#define ZAN_BOARD_TV 0x20u
#define ZAN_BOARD_SECOND_CRTC 0x100u
#define ZAN_BOARD_PANEL_STRAP_A 0x200u
#define ZAN_BOARD_PANEL_STRAP_B 0x400u

// ---- mode manager
// Process-wide lists (built on the first discovery).
extern USHORT* ZanResolutionWidths;
extern USHORT* ZanResolutionHeights;
extern ULONG ZanResolutionCount;
extern UCHAR* ZanPixelWidths;
extern ULONG ZanPixelWidthCount;
VOID ZanReadResolutionLists(PZAN_DEVICE_EXTENSION pExt);
VOID ZanFreeResolutionLists(VOID);
VOID ZanRemovePixelWidth(UCHAR width);
ULONG ZanModeListCapacity(VOID);

VOID ZanSelectOutputs(PZAN_DEVICE_EXTENSION pExt, const ULONG* settings);
VOID ZanComputePanelSize(PZAN_DEVICE_EXTENSION pExt);
VOID ZanBuildLayoutRecord(PZAN_DEVICE_EXTENSION pExt, PZAN_LAYOUT_RECORD layout);
// Builds the view's layout again after its monitors or their limits changed: a layout the display
// driver made current keeps its kind, recipe and options, the rest comes from the monitors and the
// registry. The mode list follows at the next query.
VOID ZanRefreshViewLayout(PZAN_DEVICE_EXTENSION pExt);
// Whether the first output's monitor is hidden behind a TV layout of that kind.
BOOLEAN ZanMonitorUsesSecondLayout(PZAN_DEVICE_EXTENSION pExt, ULONG kind);
// Fills the layout's recipe for a recipe case (the case is kept in the record).
VOID ZanInitLayoutOutputs(PZAN_DEVICE_EXTENSION pExt, PZAN_LAYOUT_RECORD layout, ULONG kase);
// Fills `list` (capacity entries, end marker included); returns the number of modes.
ULONG ZanBuildModeList(PZAN_DEVICE_EXTENSION pExt, PZAN_LAYOUT_RECORD layout, PZAN_MODE_ENTRY list, ULONG capacity);
// Whether some kind bit of the layout yields a mode of that size (desktop and display) and depth.
BOOLEAN ZanLayoutOffersMode(PZAN_DEVICE_EXTENSION pExt, const ZAN_LAYOUT_RECORD* layout, ULONG bpp, ULONG width,
                            ULONG height);
// Writes the mode-information records of one entry (selector 0x80000000: every rate, else that
// rate's index) into out (capacity records); returns how many, 0 on an error (recorded in the board).
ULONG ZanEnumEntryModes(PZAN_DEVICE_EXTENSION pExt, PVIDEO_MODE_INFORMATION out, ULONG capacity, ULONG selector,
                        const ZAN_MODE_ENTRY* entry);
ULONG ZanEntryModeCount(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* entry);
// Builds the view's list from its layout; returns the number of modes it offers.
ULONG ZanBuildViewModeList(PZAN_DEVICE_EXTENSION pExt);
// The number the view's list gives the mode of that depth, desktop and refresh, or
// ZAN_NO_MODE_NUMBER when the list has none.
ULONG ZanModeNumber(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode);
#define ZAN_NO_MODE_NUMBER 0xFFFFFFFFu
// The CRTC whose rates an entry's modes are numbered by.
ULONG ZanOfferedCrtc(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* entry);
// The two CRTC records of an entry with the rates it holds (one option per CRTC).
ULONG ZanRebuildFromEntry(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* entry, HALMODEINFO records[2]);
// Calls `visit` with each mode the layout offers for the record's depth, desktop and display size
// (the record of the CRTC whose rates are offered), kind bit by kind bit and by increasing refresh,
// until it answers FALSE. Output 1's flags are left as they were.
typedef BOOLEAN (*ZAN_MODE_VISIT)(PVOID context, const HALMODEINFO* mode);
VOID ZanGetLayoutModes(PZAN_DEVICE_EXTENSION pExt, const ZAN_LAYOUT_RECORD* layout, const HALMODEINFO* want,
                       ZAN_MODE_VISIT visit, PVOID context);
// The rates of the first CRTC with rates in the first kind bit of the layout that yields an entry for
// the record; 0 when none does.
ULONG ZanLayoutRates(PZAN_DEVICE_EXTENSION pExt, const ZAN_LAYOUT_RECORD* layout, const HALMODEINFO* want,
                     UCHAR rates[ZAN_ENTRY_RATES]);
ULONG ZanAspectClass(ULONG width, ULONG height);
BOOLEAN ZanModeFitsMonitorLimits(PZAN_DEVICE_EXTENSION pExt, const ZAN_CRITERIA* criteria, const HALMODEINFO* mode);
ULONG ZanCheckModeMemory(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode, ULONG error);
// The mode's timings from a timing source (ZAN_TIMING_*; -1: the one the board keeps for the mode's
// output) and that source's index; returns the board's status word.
ULONG ZanGetModeTimings(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode, ULONG source, ULONG index);
// Of the source's timings that pass mode preparation and the layer's check, the one of the highest
// refresh (for the VESA table with a maximum: the highest not above it, else the closest above);
// its timing goes into the mode.
ULONG ZanFindBestTiming(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode, ULONG source, ULONG maxRefresh);
// TV sizes refused; a mode smaller than a panel it is fitted to takes the panel's size as display;
// then the layer's check and the memory it needs.
ULONG ZanPrepareMode(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode);
ULONG ZanValidateTiming(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode);
// Mode preparation, the timings of the source's index, then timing validation.
ULONG ZanCheckRecord(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode, ULONG source, ULONG index);
BOOLEAN ZanHasDefaultGraphicTimings(PZAN_DEVICE_EXTENSION pExt);
// The per-mode registry timing of the mode's display size, depth and output (TV or graphics by its
// mode type) into *out; returns its marker (0 disabled, 1 only this, 2 with others), -1 when none.
LONG ZanReadModeTiming(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode, PHALMODEINFO out);
// Stores the mode's timing with a marker; TV records keep all four position adjustments. FALSE when
// a field does not fit its 16-bit word or the write fails.
BOOLEAN ZanWriteModeTiming(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode, ULONG marker);

// ---- mode set
ULONG ZanSetEntryMode(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* entry, BOOLEAN clear);
// Sets explicit records the same way and keeps the target in the board (0x400000: split memory;
// 0x100000 or 0x200000 with both CRTCs on: the display starts kept in the extension).
ULONG ZanSetModes(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO records[2], ULONG target, BOOLEAN clear);
// Sets one CRTC's record (nothing when it is off), reloads the gamma tables and puts back the display
// start kept for that CRTC; returns the status word.
ULONG ZanSetSingleRecord(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode);
VOID ZanSetupEngineForMode(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode);
ULONG ZanFillScreen(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode, ULONG colour);
ULONG ZanLoadDirectColorPalette(PZAN_DEVICE_EXTENSION pExt, ULONG bpp);
VOID ZanSetCursorColors(PZAN_DEVICE_EXTENSION pExt, ULONG colour1, ULONG colour0);
// Waits until the drawing engine takes commands, bounded on the virtual clock; FALSE (with the
// error recorded in the board) when it never does.
BOOLEAN ZanWaitEngineIdle(PZAN_DEVICE_EXTENSION pExt);
#define ZAN_ERROR_ENGINE_BUSY 0x90040320u

// ---- requests
VP_STATUS ZanSetCurrentMode(PZAN_DEVICE_EXTENSION pExt, ULONG index);
VP_STATUS ZanResetDevice(PZAN_DEVICE_EXTENSION pExt);
