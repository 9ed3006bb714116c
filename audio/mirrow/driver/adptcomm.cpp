// The adapter common object's life: creation with the control device and the resume timer, Init
// with the register window, locks, chip initialisation, interrupt and reserved channels, the codec
// probe and the mixer defaults, the interfaces it answers and its destruction.
#include "mirrow/driver/adptcomm.h"

#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/gamechild.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/pmtimer.h"
#include "mirrow/driver/topoprop.h"

PDEVICE_OBJECT TimerDevObj = nullptr;
UNICODE_STRING gControlLinkName = {};
KMUTEX gPowerMutex;
ULONG gdwIoPortBase = 0, gdwRegisterWindowPhysical = 0;
USHORT wMixerSetting[20] = {};
USHORT wSurroundSetting = 0;
UCHAR gbMasterLeft6Bit = 0, gbMasterRight6Bit = 0, gb3DSupported = 0, gbMicSelect = 0, gbSurroundDac = 0,
      gbSurround6Bit = 0;
UCHAR gbPmModemBit = 0;
LONG lCountOfWaveStream = 0;

namespace {
constexpr ULONG kAdapterTag = MakePoolTag("PcNw");
constexpr ULONG kPciId = 0x79027D16;
const WCHAR kControlDeviceName[] = u"\\Device\\UmoAUD";
const WCHAR kControlLinkName[] = u"\\DosDevices\\UmoAUD";
}  // namespace

NTSTATUS NewAdapterCommon(PADAPTERCOMMON* OutAdapterCommon, PRESOURCELIST ResourceList, PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    ASSERT(OutAdapterCommon);
    ASSERT(ResourceList);
    auto* adapter = new (NonPagedPool, kAdapterTag) CAdapterCommon(nullptr);
    if (!adapter) return STATUS_INSUFFICIENT_RESOURCES;
    adapter->NonDelegatingAddRef();
    NTSTATUS status = adapter->Init(ResourceList, DeviceObject);
    if (NT_SUCCESS(status)) {
        adapter->NonDelegatingAddRef();
        *OutAdapterCommon = adapter;
    }
    adapter->NonDelegatingRelease();
    if (!NT_SUCCESS(status)) return status;

    if (!GamePortChildExists()) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, kControlDeviceName);
        status = IoCreateDevice(gDriverObject, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &TimerDevObj);
        if (NT_SUCCESS(status)) {
            TimerDevObj->Flags |= DO_BUFFERED_IO;
            TimerDevObj->Flags &= ~DO_DEVICE_INITIALIZING;
        } else {
            TimerDevObj = nullptr;
        }
    }
    if (NT_SUCCESS(status)) {
        UNICODE_STRING target;
        RtlInitUnicodeString(&target, kControlDeviceName);
        RtlInitUnicodeString(&gControlLinkName, kControlLinkName);
        status = IoCreateSymbolicLink(&gControlLinkName, &target);
    }
    if (NT_SUCCESS(status)) {
        IoInitializeTimer(TimerDevObj, IdleTimerRoutine, adapter);
        KeInitializeDpc(&adapter->ResumeDpc, DeferredResumeDpc, adapter);
        KeInitializeTimer(&adapter->ResumeTimer);
    }
    return status;
}

NTSTATUS CAdapterCommon::NonDelegatingQueryInterface(REFIID riid, PVOID* Object) {
    PAGED_CODE();
    ASSERT(Object);
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IAdapterCommon)) {
        *Object = static_cast<IAdapterCommon*>(this);
    } else if (IsEqualGUID(riid, IID_IAdapterPowerManagement)) {
        *Object = static_cast<IAdapterPowerManagement*>(this);
    } else {
        *Object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    static_cast<IUnknown*>(*Object)->AddRef();
    return STATUS_SUCCESS;
}

NTSTATUS CAdapterCommon::Init(PRESOURCELIST ResourceList, PDEVICE_OBJECT DeviceObject_) {
    PAGED_CODE();
    ASSERT(ResourceList);
    ASSERT(ResourceList->NumberOfPorts() >= 1);
    ASSERT(ResourceList->NumberOfInterrupts() == 1);
    ASSERT(ResourceList->NumberOfDmas() == 0);
    ASSERT(ResourceList->NumberOfMemories() == 1);
    WaveMiniport = TopologyMiniport = nullptr;
    WavePort = nullptr;
    SecondPort = ThirdPort = nullptr;
    WaveServiceGroups = nullptr;
    DeviceObject = DeviceObject_;

    ASSERT(ResourceList->FindTranslatedPort(0));
    ASSERT(ResourceList->FindTranslatedMemory(0));
    PCM_PARTIAL_RESOURCE_DESCRIPTOR port = ResourceList->FindTranslatedPort(0);
    PCM_PARTIAL_RESOURCE_DESCRIPTOR memory = ResourceList->FindTranslatedMemory(0);
    if (!port || !memory) return STATUS_DEVICE_CONFIGURATION_ERROR;
    PortBase = port->u.Port.Start.LowPart;
    gdwIoPortBase = PortBase;
    gdwRegisterWindowPhysical = memory->u.Memory.Start.LowPart;
    RegisterWindow = MmMapIoSpace(memory->u.Memory.Start, 0x1000, MmNonCached);
    if (!RegisterWindow) return STATUS_INSUFFICIENT_RESOURCES;

    KeInitializeMutex(&CodecMutex, 0);
    KeInitializeMutex(&BankMutex, 0);
    KeInitializeMutex(&AuxMutex, 0);
    KeInitializeMutex(&gPowerMutex, 0);
    KeInitializeSpinLock(&HipLock);

    PciId = kPciId;
    ChipType = 0x9806;
    HwInitChannelEngine(PortBase, RegisterWindow, PciId, ChipType, 0xA500, 0x04060401);

    InterruptSync = nullptr;
    InitializeChip(this);

    PowerState = PowerDeviceD3;
    NTSTATUS status = PcNewInterruptSync(&InterruptSync, nullptr, ResourceList, 0, InterruptSyncModeNormal);
    if (NT_SUCCESS(status) && InterruptSync) {
        status = InterruptSync->RegisterServiceRoutine(InterruptServiceRoutine, this, FALSE);
        if (NT_SUCCESS(status)) status = InterruptSync->Connect();
    }

    PowerState = PowerDeviceD0;
    ChannelInUse[0] = ChannelInUse[1] = 0;
    ChannelHeld[0] = ChannelHeld[1] = 0;
    StreamNotify[0] = StreamNotify[1] = StreamNotify[2] = 0;

    if (PciId == kPciId) {
        if (gModemInfo.EnumModem) {
            HwAllocateChannel(ChannelTypeModem, UsageModem1Receive);
            HwAllocateChannel(ChannelTypeModem, UsageModem1Transmit);
        }
        if (!gbZVDisable) {
            RecordChannel = HwAllocateChannel(ChannelTypeRecord, UsageRecordLine);
            ChannelParams params = {};
            params.Channel = RecordChannel;
            params.SampleRate = 48000;
            HwSetupChannel(&params);
            HwStartChannel(RecordChannel);
        } else {
            RecordChannel = 29;
        }
    }
    if (gbGPIOVol) {
        WritePort16(0xB2, ReadPort16(0xB2) | 0x04);
        WritePort16(0xD4, ReadPort16(0xD4) | 0x01);
    }
    if (gModemInfo.EnumModem) gbPmModemBit = (UCHAR)GetPmModemBit();
    SetDefaultSettings();
    return status;
}

void CAdapterCommon::ProbeCodec() {
    AcquireCodecMutex();
    AudioCodecWrite(0x00, 0);
    AudioCodecWrite(0x02, 0x2020);
    USHORT master = AudioCodecRead(0x02);
    gbMasterLeft6Bit = (master & 0x0F00) == 0;
    gbMasterRight6Bit = (master & 0x000F) == 0;
    USHORT general = AudioCodecRead(0x20);
    AudioCodecWrite(0x20, general | 0x2000);
    gb3DSupported = (AudioCodecRead(0x20) & 0x2000) != 0;
    AudioCodecWrite(0x20, general | 0x0100);
    gbMicSelect = (AudioCodecRead(0x20) & 0x0100) != 0;
    gbSurroundDac = 0;
    gbSurround6Bit = 0;
    if (gwFourSPK > 2) {
        gbSurroundDac = (AudioCodecRead(0x28) & 0x80) != 0;
        if (gbSurroundDac) {
            AudioCodecWrite(0x38, 0x2020);
            gbSurround6Bit = (AudioCodecRead(0x38) & 0x20) != 0;
        }
    }
    AudioCodecWrite(0x00, 0);
    gAcPm.wAcReg26hPowerdownControl = AudioCodecRead(0x26);
    PowerUpCodec();
    ReleaseCodecMutex();
}

// The codec mixer from the shadow: masters muted first; the settle waits only at start-up.
void CAdapterCommon::ProgramMixer(bool settle) {
    AudioCodecWrite(0x02, (wMixerSetting[1] & 0x8000) | 0x1F1F);
    AudioCodecWrite(0x18, (wMixerSetting[12] & 0x8000) | 0x1F1F);
    for (UCHAR i = 1; i <= 17; ++i) {
        if (settle) Delay(-8 * kMs);
        AudioCodecWrite((UCHAR)(2 * i), wMixerSetting[i]);
    }
}

void CAdapterCommon::SetDefaultSettings() {
    ProbeCodec();
    for (USHORT& word : wMixerSetting) word = 0x0404;
    wMixerSetting[1] = 0x0606;
    wMixerSetting[5] = 0x8004;
    wMixerSetting[6] = 0x000D;
    wMixerSetting[7] = 0x8043;
    wMixerSetting[8] = 0x0808;
    wMixerSetting[9] = 0x0F0F;
    wMixerSetting[10] = 0x8404;
    wMixerSetting[11] = 0x8404;
    wMixerSetting[12] = 0x0101;
    static const int kCleared[] = {13, 14, 16, 17, 18, 19};
    for (int i : kCleared) wMixerSetting[i] = 0;
    wSurroundSetting = 0;

    PREGISTRYKEY driverKey = nullptr;
    if (NT_SUCCESS(PcNewRegistryKey(&driverKey, nullptr, DriverRegistryKey, KEY_ALL_ACCESS, DeviceObject, nullptr,
                                    nullptr, 0, nullptr))) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, u"Settings");
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        PREGISTRYKEY settingsKey = nullptr;
        if (NT_SUCCESS(driverKey->NewSubKey(&settingsKey, nullptr, KEY_ALL_ACCESS, &attributes, 0, nullptr))) {
            LoadDefaultMixerSettings(settingsKey);
            LoadMixerLimits(settingsKey);
            settingsKey->Release();
        }
        driverKey->Release();
    }

    AudioCodecWrite(0x02, 0x9F1F);
    AudioCodecWrite(0x18, 0x9F1F);
    ProgramMixer(true);
    WriteHwReg16(0xA8, 0);
    WriteHwReg16(0xAA, wMixerSetting[19]);
    AudioCodecWrite(0x38, wSurroundSetting);
}

CAdapterCommon::~CAdapterCommon() {
    PAGED_CODE();
    if (InterruptSync) {
        InterruptSync->Disconnect();
        InterruptSync->Release();
    }
    // A resume still pending must not run on a freed adapter.
    KeCancelTimer(&ResumeTimer);
    if (WavePort) WavePort->Release();
    if (SecondPort) SecondPort->Release();
    if (ThirdPort) ThirdPort->Release();
}

PINTERRUPTSYNC CAdapterCommon::GetInterruptSync() {
    PAGED_CODE();
    return InterruptSync;
}

PPORTWAVEPCI* CAdapterCommon::WavePortSlot() {
    PAGED_CODE();
    return &WavePort;
}

PUNKNOWN* CAdapterCommon::SecondPortSlot() {
    PAGED_CODE();
    return &SecondPort;
}

PUNKNOWN* CAdapterCommon::ThirdPortSlot() {
    PAGED_CODE();
    return &ThirdPort;
}

PDEVICE_OBJECT CAdapterCommon::GetDeviceObject() {
    PAGED_CODE();
    return DeviceObject;
}

void CAdapterCommon::SetWaveServiceGroup(PSERVICEGROUP* ServiceGroups_) {
    ASSERT(ServiceGroups_);
    WaveServiceGroups = ServiceGroups_;
}

void CAdapterCommon::SetSecondServiceGroup(PSERVICEGROUP* ServiceGroups_) {
    ASSERT(ServiceGroups_);
    KeyServiceGroup = ServiceGroups_;
}

void CAdapterCommon::EnableStreamNotify(ULONG index) {
    if (index < 3) StreamNotify[index] = 1;
}

void CAdapterCommon::DisableStreamNotify(ULONG index) {
    if (index < 3) StreamNotify[index] = 0;
}
