// The performance and WMI provider: the published data blocks, kept in their wire layout, and the
// WMI library callbacks that serve them.
#pragma once

#include "portcls/portcls.h"

inline constexpr GUID Ambrel_HardwareConfiguration_GUID = {
    0x082D1D15, 0x1BA7, 0x44A2, {0x8F, 0x01, 0xB4, 0xC3, 0x64, 0x80, 0xC2, 0xEC}};
inline constexpr GUID Ambrel_HardwareStatistics_GUID = {
    0x3E098F1E, 0x8185, 0x4F2F, {0xA0, 0xCE, 0x6A, 0x9E, 0x0F, 0x6C, 0xA9, 0x99}};
inline constexpr GUID Ambrel_CyclicAudioStatistics_GUID = {
    0x72AD37BF, 0xF111, 0x40BA, {0xB7, 0xB0, 0x3B, 0xBF, 0xAC, 0xB2, 0xB3, 0xFD}};
inline constexpr GUID Ambrel_PciAudioStatistics_GUID = {
    0x3D35F830, 0x435D, 0x486A, {0x91, 0xC4, 0x2E, 0xBE, 0x4D, 0xDC, 0xF9, 0x05}};

#pragma pack(push, 1)
typedef struct {
    USHORT VendorId1;
    USHORT VendorId2;
    UCHAR AudioSupported;
    UCHAR ModemSupported;
} CodecConfiguration;
static_assert(sizeof(CodecConfiguration) == 6);

typedef struct {
    USHORT ControllerAddress;
    USHORT CodecAddress;
    UCHAR NumberOfAttachedCodecs;
    UCHAR Reserved;
    CodecConfiguration PrimaryCodec;
    CodecConfiguration SecondaryCodec;
} Ambrel_HardwareConfiguration;
#pragma pack(pop)
static_assert(sizeof(Ambrel_HardwareConfiguration) == 18);
static_assert(offsetof(Ambrel_HardwareConfiguration, PrimaryCodec) == 6);
static_assert(offsetof(Ambrel_HardwareConfiguration, SecondaryCodec) == 12);

typedef struct {
    ULONG CtrlrRead8;
    ULONG CtrlrRead16;
    ULONG CtrlrRead32;
    ULONG CtrlrWrite8;
    ULONG CtrlrWrite16;
    ULONG CtrlrWrite32;
    ULONG CodecRead;
    ULONG CodecWrite;
    ULONG InterruptOnCompletionCount;
    ULONG FifoErrorInterruptCount;
    ULONG LastValidBufferCompleteInterruptCount;
} Ambrel_HardwareStatistics;
static_assert(sizeof(Ambrel_HardwareStatistics) == 44);

typedef struct {
    ULONG StreamCount;
    ULONG Reserved;
    LONGLONG DmaRunTime;
    ULONGLONG BytesTransferred;
    ULONG InterruptOnCompletionCount;
    ULONG FifoErrorInterruptCount;
    ULONG LastValidBufferCompleteInterruptCount;
    ULONG TotalDpcsQueued;
} CyclicStreamStatistics;
static_assert(sizeof(CyclicStreamStatistics) == 40);
static_assert(offsetof(CyclicStreamStatistics, DmaRunTime) == 8);
static_assert(offsetof(CyclicStreamStatistics, TotalDpcsQueued) == 36);

typedef struct {
    UCHAR EnhancedPerformanceMonitoringEnabled;
    UCHAR Reserved[7];
    CyclicStreamStatistics CaptureStatistics;
    CyclicStreamStatistics PlaybackStatistics;
    CyclicStreamStatistics MicCaptureStatistics;
} Ambrel_CyclicAudioStatistics;
static_assert(sizeof(Ambrel_CyclicAudioStatistics) == 128);
static_assert(offsetof(Ambrel_CyclicAudioStatistics, PlaybackStatistics) == 48);
static_assert(offsetof(Ambrel_CyclicAudioStatistics, MicCaptureStatistics) == 88);

typedef struct {
    ULONG StreamCount;
    ULONG Reserved1;
    LONGLONG DmaRunTime;
    ULONG SoftwareUnderrunCount;
    ULONG Reserved2;
    ULONGLONG BytesTransferred;
    ULONG BytesInThePipe;
    ULONG BuffersInThePipe;
    ULONG InterruptOnCompletionCount;
    ULONG FifoErrorInterruptCount;
    ULONG LastValidBufferCompleteInterruptCount;
    ULONG TotalDpcsQueued;
    ULONG TotalDpcsServiced;
    ULONG Reserved3;
    LONGLONG TotalTimeWaitingForDpcs;
    LONGLONG TotalTimeInDpcs;
} PciStreamStatistics;
static_assert(sizeof(PciStreamStatistics) == 80);
static_assert(offsetof(PciStreamStatistics, BytesTransferred) == 24);
static_assert(offsetof(PciStreamStatistics, TotalDpcsServiced) == 56);
static_assert(offsetof(PciStreamStatistics, TotalTimeWaitingForDpcs) == 64);

typedef struct {
    UCHAR EnhancedPerformanceMonitoringEnabled;
    UCHAR Reserved[7];
    PciStreamStatistics CaptureStatistics;
    PciStreamStatistics PlaybackStatistics;
    PciStreamStatistics MicCaptureStatistics;
} Ambrel_PciAudioStatistics;
static_assert(sizeof(Ambrel_PciAudioStatistics) == 248);
static_assert(offsetof(Ambrel_PciAudioStatistics, MicCaptureStatistics) == 168);

class CIce : public CPoolObject {
public:
    NTSTATUS Init(PDEVICE_OBJECT pFDO);
    ~CIce();

    PWMILIB_CONTEXT GetWmiLibContext() { return &m_WmiLibContext; }
    void ResetHardwareStatistics();
    void ResetCyclicStreamStatistics();
    void ResetPciStreamStatistics();
    void ResetAllStatistics();

    PDEVICE_OBJECT pFDO = nullptr;
    WMILIB_CONTEXT m_WmiLibContext = {};
    Ambrel_HardwareStatistics HardwareStatistics = {};
    Ambrel_PciAudioStatistics PciAudioStatistics = {};
    Ambrel_CyclicAudioStatistics CyclicAudioStatistics = {};
    Ambrel_HardwareConfiguration HardwareConfiguration = {};
};

NTSTATUS CreateIce(CIce** ppIce);

// WMI library callbacks.
NTSTATUS QueryWmiRegInfo(PDEVICE_OBJECT DeviceObject, PULONG RegFlags, PUNICODE_STRING InstanceName,
                         PUNICODE_STRING* RegistryPath, PUNICODE_STRING MofResourceName, PDEVICE_OBJECT* Pdo);
NTSTATUS QueryWmiDataBlock(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG GuidIndex, ULONG InstanceIndex,
                           ULONG InstanceCount, PULONG InstanceLengthArray, ULONG BufferAvail, PUCHAR Buffer);
NTSTATUS ExecuteWmiMethod(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG GuidIndex, ULONG InstanceIndex,
                          ULONG MethodId, ULONG InBufferSize, ULONG OutBufferSize, PUCHAR Buffer);
