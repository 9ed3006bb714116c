// orvane: the device extension, the mode record and the routines the miniport's files share.
#pragma once

#include "orvane/src/blocks.h"
#include "videoport/ddc.h"
#include "video/ioctl.h"
#include "videoport/services.h"
#include "videoport/video.h"

#define ORVANE_POOL_TAG MakePoolTag("Tovm")

// Chip kinds.
#define CHIP_K31 1
#define CHIP_M41 2
#define CHIP_M33 3
#define CHIP_M57 4

// Display-device bits of the configuration byte and of the extension's device words.
#define DEV_TV 0x01
#define DEV_LCD 0x02
#define DEV_CRT2 0x04
#define DEV_CRT1 0x08
#define DEV_SECOND 0x07

// Offsets of the port pairs from the relocated I/O block (access range 2).
#define IO_BRIDGE_A 0x04  // bridge pair, control registers
#define IO_BRIDGE_B 0x10
#define IO_BRIDGE_ENC 0x12  // encoder table pair
#define IO_BRIDGE_C 0x14    // bridge pair, identity and DDC lines
#define IO_BRIDGE_PAL 0x16  // the second path's palette: write index, data one above
#define IO_VGA 0x30         // stands for 0x3B0
#define IO_DAC_WRITE 0x48   // 0x3C8
#define IO_DAC_DATA 0x49    // 0x3C9
#define IO_SEQ 0x44         // 0x3C4
#define IO_CRTC 0x54        // 0x3D4
#define IO_STATUS1 0x5A     // 0x3DA
#define PORT_STATUS0 0x3C2

#define TEXT_MODE_INDEX 0xFFFFFFFF
#define MODE_NUMBER_TEXT 3

typedef struct _VGA_MODE {
    USHORT usBitsPerPixel;
    USHORT usWidth;
    USHORT usHeight;
    ULONG ulModeNumber;
    ULONG ulInterlaced;
    ULONG ulRefreshRate;
    UCHAR jRefreshIndex;
    UCHAR bOffered;
    UCHAR bOfferedOther;
    UCHAR bCrt1;
    UCHAR bCrt2;
    UCHAR bLcd;
    UCHAR bTv;
} VGA_MODE, *PVGA_MODE;

typedef struct _HW_DEVICE_EXTENSION HW_DEVICE_EXTENSION, *PHW_DEVICE_EXTENSION;

// An AGP buffer handed to the display driver; a delete request must name one of these.
typedef struct _AGP_BUFFER_RECORD {
    ULONG_PTR ulPhysicalContext, ulVirtualContext;
    ULONG ulPages;
} AGP_BUFFER_RECORD;
constexpr ULONG kMaxAgpBuffers = 16;

struct _HW_DEVICE_EXTENSION {
    // Identity
    ULONG ulDeviceId;
    UCHAR jChipKind;
    UCHAR jRevision;
    // Address space
    PHYSICAL_ADDRESS FrameBufferPhysical;
    PUCHAR pjFrameBuffer;
    PVOID pvRegisterWindow;
    PUCHAR pjIoBase;
    // ROM
    PUCHAR pjRom;
    USHORT usRomSizeKB;
    // Memory
    ULONG ulBusWidth;
    UCHAR jMemoryType;
    ULONG ulMemorySize;
    USHORT usTotalBandwidth;
    USHORT usBandwidth1;
    USHORT usBandwidth2;
    // Mode state
    ULONG ulNumModes;
    ULONG ulNumOtherModes;
    ULONG ulCurrentMode;
    PVGA_MODE pCurrentMode;
    ULONG ulBandwidthFactor;
    // Display devices
    ULONG ulDetectedDevices;
    ULONG ulDisplayConfig;
    ULONG ulActiveDisplayConfig;
    UCHAR jBridgeKind;
    USHORT usTvStandard;
    USHORT usTvOutput;
    USHORT usClock2Bandwidth;
    // ROM strings and rate
    CHAR achBiosVersion[4];
    UCHAR ajBridgeReg[2];
    ULONG ulRefreshRate;
    ULONG ulRegValueLength;
    CHAR achBiosString1[20];
    CHAR achBiosString2[50];
    CHAR achBiosString3[20];
    CHAR achBiosString4[10];
    // DDC
    UCHAR jDdcLines;
    UCHAR ajEdid[256];
    // Monitor timing table
    ULONG aulMonitorTiming[8][10];
    UCHAR jPanelFlag;
    // Gamma and palette
    UCHAR ajGammaCrt1[3][256];
    UCHAR ajGammaCrt2[3][256];
    USHORT usClutCount;
    USHORT usClutFirst;
    VIDEO_CLUTDATA ClutCopy[256];
    // Panel and behaviour
    USHORT usPanelClass;
    ULONG ulBehavior;
    USHORT usInterruptPin;
    // Mode table
    UCHAR jRegistryModeCount;
    PVGA_MODE pModeTable;
    ULONG ulModeCount;
    PVIDEO_ACCESS_RANGE pAccessRanges;
    // Bridge and TV state
    USHORT usBridgeDetect;
    ULONG ulSecondDeviceFlags;
    ULONG ulTvOptions;
    ULONG flSwitchState;  // bit 0 and 1: the BIOS switch states 2 and 3
    ULONG ulRegValueLength2;
    UCHAR jSR19Bit3;
    UCHAR jOffFlag;
    UCHAR jHibernateFlag;
    UCHAR ajSavedSeq[4];  // SR1E, SR20, SR26, SR27
    UCHAR jSavedSR32;
    UCHAR jSR32Saved;
    UCHAR jDisplayOn;
    ULONG ulAdapterPowerState;
    PUCHAR pjWorkBuffer;  // 4,120 bytes
    UCHAR jSR1ABit4;
    ULONG bVGAEnabled;
    // Shared objects
    PVIDEO_GLOBAL_VARIABLE pGlobal;
    PUCHAR pjScratch;  // 2,048 bytes
    // DualView
    PHW_DEVICE_EXTENSION pPeerExtension;
    PHW_DEVICE_EXTENSION pPrimaryExtension;
    ULONG ulViewMemoryLength;
    UCHAR bDualView;
    ULONG ulDisplayPath;
    ULONG ulViewDevices;
    ULONG ulControllerMask;
    ULONG ulViewOffset;
    ULONG ulFrameBufferLength;
    UCHAR bEngineOwner;
    UCHAR jConfigLock;
    PUCHAR pjMapTable;
    PULONG pulBandwidthFactor;
    // Interrupt and misc
    PUCHAR pInterruptCmdBuf;
    UCHAR jVgaSequence;
    ULONG ulMemoryClock;
    ULONG aulVideoParameters[2];
    PVOID apBenchPattern[4];
    AGP_BUFFER_RECORD aAgpBuffers[kMaxAgpBuffers];  // a zero physical context: a free slot
};

inline bool IsIntegrated(const HW_DEVICE_EXTENSION* e) { return e->jChipKind >= CHIP_M41 && e->jChipKind <= CHIP_M57; }
// A Kelvane-style encoder or a second bridge kind: the kinds whose 8-bpp modes share the first palette.
inline bool IsOtherBridge(const HW_DEVICE_EXTENSION* e) {
    return e->jBridgeKind == 2 || e->jBridgeKind == 4 || e->jBridgeKind == 0x10;
}
// chips 2-4 whose video BIOS is the first release, "1.01"
bool IsEarlyBios(const HW_DEVICE_EXTENSION* e);

// ---- register access (vgaio.cpp)
UCHAR VgaReadIndexed(PUCHAR pjIndexPort, UCHAR jIndex);
VOID VgaWriteIndexed(PUCHAR pjIndexPort, UCHAR jIndex, UCHAR jValue);
VOID VgaModifyIndexed(PUCHAR pjIndexPort, UCHAR jIndex, UCHAR jMask, UCHAR jBits);
VOID VgaCopyString(PCHAR pDst, PCSTR pSrc, ULONG n);
VOID VgaWidenString(PWCHAR pDst, PCSTR pSrc, ULONG n);
VOID VgaMoveBytes(PVOID pDst, const VOID* pSrc, ULONG n);
PUCHAR VgaPort(PHW_DEVICE_EXTENSION hwde, ULONG offset);  // a port of the relocated I/O block
UCHAR SeqRead(PHW_DEVICE_EXTENSION hwde, UCHAR index);
VOID SeqWrite(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR value);
VOID SeqModify(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR mask, UCHAR bits);
UCHAR CrtcRead(PHW_DEVICE_EXTENSION hwde, UCHAR index);
VOID CrtcWrite(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR value);
VOID CrtcModify(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR mask, UCHAR bits);
UCHAR BridgeRead(PHW_DEVICE_EXTENSION hwde, ULONG pair, UCHAR index);
VOID BridgeWrite(PHW_DEVICE_EXTENSION hwde, ULONG pair, UCHAR index, UCHAR value);
VOID BridgeModify(PHW_DEVICE_EXTENSION hwde, ULONG pair, UCHAR index, UCHAR mask, UCHAR bits);
VOID VgaUnlockExtended(PHW_DEVICE_EXTENSION hwde);  // SR05 = 0x86
// Polls while `bit` of the port reads as `set`, a bounded number of times: a display that never
// blanks must not hang its caller.
VOID VgaWaitWhile(PUCHAR port, UCHAR bit, BOOLEAN set);
ULONG PciMechanism1Read(ULONG address);

// ---- entry and registry (entry.cpp)
extern "C" ULONG NTAPI DriverEntry(PVOID Context1, PVOID Context2);
VP_STATUS NTAPI VgaFindAdapter(PVOID HwDeviceExtension, PVOID HwContext, PWSTR ArgumentString,
                               PVIDEO_PORT_CONFIG_INFO ConfigInfo, PUCHAR Again);
BOOLEAN NTAPI VgaInitialize(PVOID HwDeviceExtension);
BOOLEAN NTAPI VgaResetHw(PVOID HwDeviceExtension, ULONG Columns, ULONG Rows);
VP_STATUS NTAPI VgaRegistryCallback(PVOID HwDeviceExtension, PVOID Context, PWSTR ValueName, PVOID ValueData,
                                    ULONG ValueLength);

// A registry read's destination and its room; no destination means "is the value's first DWORD 0".
typedef struct _VGA_REG_DEST {
    PVOID pDest;
    ULONG ulCapacity;
} VGA_REG_DEST;
VP_STATUS VgaReadRegistry(PHW_DEVICE_EXTENSION hwde, PCWSTR name, PVOID dest, ULONG capacity);
VP_STATUS VgaReadRegistryFile(PHW_DEVICE_EXTENSION hwde, PCWSTR name, PVOID dest, ULONG capacity);
ULONG VgaReadRegistryDword(PHW_DEVICE_EXTENSION hwde, PCWSTR name, ULONG missing);
VP_STATUS VgaWriteRegistry(PHW_DEVICE_EXTENSION hwde, PCWSTR name, const VOID* data, ULONG length);

// ---- start-up (findadapter.cpp, detect.cpp)
ULONG VgaInitSharedResources(PHW_DEVICE_EXTENSION hwde);
ULONG VgaAllocateAgpCommandBuffer(PHW_DEVICE_EXTENSION hwde);
ULONG VgaGetRomInfo(PHW_DEVICE_EXTENSION hwde);
VP_STATUS VgaLoadRomImage(PHW_DEVICE_EXTENSION hwde);
ULONG VgaRomLength(PHW_DEVICE_EXTENSION hwde);  // bytes of pjRom that may be read
VOID VgaGetBehavior(PHW_DEVICE_EXTENSION hwde);
BOOLEAN VgaDetectVideoBridge(PHW_DEVICE_EXTENSION hwde);
VOID VgaDetectDisplayDevices(PHW_DEVICE_EXTENSION hwde);
VOID VgaSetHardwareInformation(PHW_DEVICE_EXTENSION hwde);
VOID VgaWriteHardwareInformation(PHW_DEVICE_EXTENSION hwde, ULONG ulMemorySize);
BOOLEAN InitAdapterFromRom(PHW_DEVICE_EXTENSION hwde);
VOID SizeVideoMemory(PHW_DEVICE_EXTENSION hwde);
VOID DetectCrt1Monitor(PHW_DEVICE_EXTENSION hwde);
ULONG SetModeFromRom(PHW_DEVICE_EXTENSION hwde, ULONG ulModeNumber);

// ---- requests (dispatch.cpp, memory.cpp, videoparams.cpp)
BOOLEAN NTAPI VgaStartIO(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET RequestPacket);
VP_STATUS VgaSetColorLookup(PHW_DEVICE_EXTENSION hwde, PVIDEO_CLUT clut, ULONG length);
VP_STATUS VgaMapVideoMemory(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
VP_STATUS VgaQueryPublicAccessRanges(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
VP_STATUS VgaShareVideoMemory(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
VP_STATUS VgaAllocateAgpBuffer(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
VP_STATUS VgaDeleteAgpBuffer(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
BOOLEAN VgaGetAgpInterface(PHW_DEVICE_EXTENSION hwde, PVIDEO_PORT_AGP_INTERFACE agp);
VP_STATUS VgaHandleVideoParameters(PHW_DEVICE_EXTENSION hwde, PVIDEOPARAMETERS in, ULONG inLength,
                                   PVIDEOPARAMETERS out, ULONG outLength, PSTATUS_BLOCK status);
VP_STATUS VBControl(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);

// ---- mode table (modetable.cpp, edid.cpp)
VOID VgaBuildModeTable(PHW_DEVICE_EXTENSION hwde);
ULONG VgaParseRateList(const WCHAR* text, ULONG chars, PUCHAR rates, ULONG maxRates);
VOID VgaMarkHdTvModes(PHW_DEVICE_EXTENSION hwde);
VOID VgaReadMonitorTimings(PHW_DEVICE_EXTENSION hwde);
VOID VgaParseEdid1(ULONG (*table)[10], const UCHAR* edid, BOOLEAN bLcd);
VOID VgaParseEdid2(ULONG (*table)[10], const UCHAR* edid, BOOLEAN bLcd);
VOID VgaFillModeInformation(PHW_DEVICE_EXTENSION hwde, const VGA_MODE* mode, ULONG index, PVIDEO_MODE_INFORMATION mi);
VP_STATUS VgaQueryAvailableModes(PHW_DEVICE_EXTENSION hwde, PVIDEO_MODE_INFORMATION out, ULONG length,
                                 PULONG_PTR information);
VP_STATUS VgaQueryCurrentMode(PHW_DEVICE_EXTENSION hwde, PVIDEO_MODE_INFORMATION out, ULONG length,
                              PULONG_PTR information);

// ---- display configuration (config.cpp, modetiming.cpp)
ULONG VgaGetDisplayConfig(PHW_DEVICE_EXTENSION hwde, PULONG pulBandwidthFactor);
BOOL VgaSplitDisplayConfig(PULONG kind, PULONG primary, PULONG secondary, ULONG config);
VOID VgaComputeBandwidth(PHW_DEVICE_EXTENSION hwde, PUSHORT bw1, PUSHORT bw2, ULONG config);
BOOLEAN VgaFindModeTiming(PHW_DEVICE_EXTENSION hwde, PUSHORT need1, PUSHORT need2, ULONG width, ULONG height,
                          ULONG bpp, ULONG rate, ULONG busWidth);
VOID VgaSetupDisplayConfig(PHW_DEVICE_EXTENSION hwde);

// ---- mode set (modeset.cpp, tvtables.cpp, bios.cpp, gamma.cpp)
VP_STATUS VgaSetMode(PHW_DEVICE_EXTENSION hwde, PVIDEO_MODE mode, ULONG length);
VOID VgaLoadTvTable0(PHW_DEVICE_EXTENSION hwde);
VOID VgaLoadTvTable1(PHW_DEVICE_EXTENSION hwde);
VP_STATUS VgaInt10(PHW_DEVICE_EXTENSION hwde, ULONG ax, ULONG bx, PULONG axOut, PULONG bxOut);
VP_STATUS VgaBiosCall(PHW_DEVICE_EXTENSION hwde, ULONG ax, ULONG bx, PULONG bxOut);
VP_STATUS BiosSetDisplayDevices(PHW_DEVICE_EXTENSION hwde, ULONG config, USHORT tvStandard, USHORT tvOutput);
VP_STATUS ApplyGammaRamp(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG display, PUCHAR r, PUCHAR g, PUCHAR b);
BOOLEAN WaitCrt1Blank(PHW_DEVICE_EXTENSION hwde);
BOOLEAN WaitCrt2Blank(PHW_DEVICE_EXTENSION hwde);

// ---- TV settings (tvbridge.cpp, tvkelvane.cpp)
PHW_DEVICE_EXTENSION TvView(PHW_DEVICE_EXTENSION hwde);        // the view that drives the second path
PHW_DEVICE_EXTENSION RegistryView(PHW_DEVICE_EXTENSION hwde);  // the view whose key keeps the settings
VP_STATUS BridgeTvFilter(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG mask, PULONG settings);
VP_STATUS BridgeTvPosition(PHW_DEVICE_EXTENSION hwde, ULONG operation, LONG hStep, LONG vStep, PLONG pH, PLONG pV);
VP_STATUS BridgeTvScale(PHW_DEVICE_EXTENSION hwde, ULONG operation, USHORT value, USHORT key, PUSHORT pValue,
                        PUSHORT pKey);
VP_STATUS KelvaneTvFilter(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG mask, ULONG settings, PULONG reply);
VP_STATUS KelvaneTvPosition(PHW_DEVICE_EXTENSION hwde, ULONG operation, LONG hStep, LONG vStep, PLONG pH, PLONG pV);
VP_STATUS KelvaneTvScale(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG level, PULONG reply);
VOID VgaRestoreTvSettings(PHW_DEVICE_EXTENSION hwde);
VOID VgaResetTvState();

// ---- interrupt, power, children, DualView, DDC (isr.cpp, power.cpp, dualview.cpp, ddc.cpp)
BOOLEAN NTAPI VgaISR(PVOID HwDeviceExtension);
VP_STATUS NTAPI VgaGetPowerState(PVOID HwDeviceExtension, ULONG HwDeviceId, PVIDEO_POWER_MANAGEMENT pm);
VP_STATUS NTAPI VgaSetPowerState(PVOID HwDeviceExtension, ULONG HwDeviceId, PVIDEO_POWER_MANAGEMENT pm);
VP_STATUS NTAPI VgaDualViewGetChildDescriptor(PVOID HwDeviceExtension, PVIDEO_CHILD_ENUM_INFO info,
                                              PVIDEO_CHILD_TYPE type, PUCHAR descriptor, PULONG uid, PULONG unused);
VOID VgaGetChildState(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
VOID VgaSwitchDualView(PHW_DEVICE_EXTENSION hwde);
BOOLEAN VgaDualViewSetup(PHW_DEVICE_EXTENSION hwde, PHW_DEVICE_EXTENSION* ppPeer, ULONG config);
BOOLEAN GetDDCInformation(PHW_DEVICE_EXTENSION hwde, USHORT usDispType, PUCHAR buffer, ULONG length);
// True when the first 8 bytes are the EDID 1.x header.
bool IsEdid1Header(const UCHAR* edid);
VOID VgaWaitVsync(PVOID HwDeviceExtension);
