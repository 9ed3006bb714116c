// The adapter common object: one per started audio device, owner of the accelerator's resources and
// of what the miniports share, reached by them through IAdapterCommon (slot order fixed) and by the
// port class through IAdapterPowerManagement.
#pragma once

#include "portcls/portcls.h"

// {7EDA2950-BF9F-11D0-871F-00A0C911B544}
inline constexpr IID IID_IAdapterCommon = {0x7EDA2950, 0xBF9F, 0x11D0, {0x87, 0x1F, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};

// Each method takes a vtable slot in the order written, after the three of IUnknown. Inserting,
// removing or moving one shifts the slots behind it for callers built against the old order, so
// order and signatures have to stay.
class IAdapterCommon : public IUnknown {
public:
    virtual PINTERRUPTSYNC GetInterruptSync() = 0;
    virtual PPORTWAVEPCI* WavePortSlot() = 0;
    virtual PUNKNOWN* SecondPortSlot() = 0;
    virtual void SetWaveServiceGroup(PSERVICEGROUP* ServiceGroups_) = 0;
    virtual void SetSecondServiceGroup(PSERVICEGROUP* ServiceGroups_) = 0;
    virtual USHORT ReadCodecReg(UCHAR reg) = 0;
    virtual void WriteCodecReg(UCHAR reg, USHORT value) = 0;
    virtual void AcquireCodecMutex() = 0;
    virtual void ReleaseCodecMutex() = 0;
    // The three words go in and out. Their memory must be resident, because it is touched at
    // DISPATCH_LEVEL. A result of 1 means the words were written back, 0 that a time-out left them
    // as they were.
    virtual ULONG HipCommand(USHORT command, USHORT flags, USHORT* p1, USHORT* p2, USHORT* p3) = 0;
    // Takes no arguments and no lock: it sends what HipCommand has put in HipWords, HipCommandWord
    // and HipFlags, so it depends on its caller holding HipLock.
    virtual ULONG HipExecute() = 0;
    virtual void SetChannelBit(USHORT channel, USHORT on) = 0;
    virtual void AcquireBankMutex() = 0;
    virtual void ReleaseBankMutex() = 0;
    virtual void AcquireAuxMutex() = 0;
    virtual void ReleaseAuxMutex() = 0;
    virtual ULONG ReadChannelReg32(USHORT channel, USHORT offset) = 0;
    virtual USHORT ReadChannelReg16(USHORT channel, USHORT offset) = 0;
    virtual UCHAR ReadChannelReg8(USHORT channel, USHORT offset) = 0;
    virtual void WriteChannelReg32(USHORT channel, USHORT offset, ULONG value) = 0;
    virtual void WriteChannelReg16(USHORT channel, USHORT offset, USHORT value) = 0;
    virtual void WriteChannelReg8(USHORT channel, USHORT offset, UCHAR value) = 0;
    virtual void StartServiceTimer() = 0;
    virtual void StopServiceTimer() = 0;
    virtual void ClearServiceTimer() = 0;
    virtual void EnableStreamNotify(ULONG index) = 0;
    virtual void DisableStreamNotify(ULONG index) = 0;
    virtual USHORT AllocateChannel(UCHAR kind) = 0;
    virtual void FreeChannel(ULONG channel, UCHAR all) = 0;
    virtual ULONG GetChannelMask(UCHAR high) = 0;
    virtual ULONG GetPciId() = 0;
    virtual ULONG GetRecordChannel() = 0;
    virtual void SetRecordChannel(ULONG channel) = 0;
    virtual PUNKNOWN* ThirdPortSlot() = 0;
    virtual PDEVICE_OBJECT GetDeviceObject() = 0;
    virtual void SetWaveMiniport(PVOID miniport) = 0;
    virtual PVOID GetWaveMiniport() = 0;
    virtual void SetTopologyMiniport(PVOID miniport) = 0;
    virtual PVOID GetTopologyMiniport() = 0;

protected:
    // Protected and not virtual, so the adapter cannot be deleted through this interface; holders
    // give it up with Release.
    ~IAdapterCommon() = default;
};
typedef IAdapterCommon* PADAPTERCOMMON;

// Two COM interfaces meet in this object, each with its own vtable pointer. A cast between them
// has to go through the class or QueryInterface; a detour through PVOID would land on the wrong
// vtable.
class CAdapterCommon : public IAdapterCommon, public IAdapterPowerManagement, public CUnknown {
public:
    explicit CAdapterCommon(PUNKNOWN outer) : CUnknown(outer) {}
    ~CAdapterCommon() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS Init(PRESOURCELIST ResourceList, PDEVICE_OBJECT DeviceObject_);

    // IAdapterCommon
    PINTERRUPTSYNC GetInterruptSync() override;
    PPORTWAVEPCI* WavePortSlot() override;
    PUNKNOWN* SecondPortSlot() override;
    void SetWaveServiceGroup(PSERVICEGROUP* ServiceGroups_) override;
    void SetSecondServiceGroup(PSERVICEGROUP* ServiceGroups_) override;
    USHORT ReadCodecReg(UCHAR reg) override;
    void WriteCodecReg(UCHAR reg, USHORT value) override;
    void AcquireCodecMutex() override;
    void ReleaseCodecMutex() override;
    ULONG HipCommand(USHORT command, USHORT flags, USHORT* p1, USHORT* p2, USHORT* p3) override;
    ULONG HipExecute() override;
    void SetChannelBit(USHORT channel, USHORT on) override;
    void AcquireBankMutex() override;
    void ReleaseBankMutex() override;
    void AcquireAuxMutex() override;
    void ReleaseAuxMutex() override;
    ULONG ReadChannelReg32(USHORT channel, USHORT offset) override;
    USHORT ReadChannelReg16(USHORT channel, USHORT offset) override;
    UCHAR ReadChannelReg8(USHORT channel, USHORT offset) override;
    void WriteChannelReg32(USHORT channel, USHORT offset, ULONG value) override;
    void WriteChannelReg16(USHORT channel, USHORT offset, USHORT value) override;
    void WriteChannelReg8(USHORT channel, USHORT offset, UCHAR value) override;
    void StartServiceTimer() override;
    void StopServiceTimer() override;
    void ClearServiceTimer() override;
    void EnableStreamNotify(ULONG index) override;
    void DisableStreamNotify(ULONG index) override;
    USHORT AllocateChannel(UCHAR kind) override;
    void FreeChannel(ULONG channel, UCHAR all) override;
    ULONG GetChannelMask(UCHAR high) override;
    ULONG GetPciId() override { return PciId; }
    ULONG GetRecordChannel() override { return RecordChannel; }
    void SetRecordChannel(ULONG channel) override { RecordChannel = channel; }
    PUNKNOWN* ThirdPortSlot() override;
    PDEVICE_OBJECT GetDeviceObject() override;
    // Keeps the bare pointer and takes no reference, so whoever sets it must replace it before the
    // miniport goes away.
    void SetWaveMiniport(PVOID miniport) override { WaveMiniport = miniport; }
    PVOID GetWaveMiniport() override { return WaveMiniport; }
    void SetTopologyMiniport(PVOID miniport) override { TopologyMiniport = miniport; }
    PVOID GetTopologyMiniport() override { return TopologyMiniport; }

    // IAdapterPowerManagement
    void PowerChangeState(POWER_STATE NewState) override;
    NTSTATUS QueryPowerChangeState(POWER_STATE NewStateQuery) override;
    NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES Capabilities) override;

    // What the interrupt routine, the deferred resume and the idle timer use (intr.cpp, pmtimer.cpp).
    friend NTSTATUS InterruptServiceRoutine(PINTERRUPTSYNC InterruptSync, PVOID StaticContext);
    friend VOID NTAPI DeferredResumeDpc(PKDPC Dpc, PVOID DeferredContext, PVOID, PVOID);
    friend NTSTATUS NewAdapterCommon(PADAPTERCOMMON* OutAdapterCommon, PRESOURCELIST ResourceList,
                                     PDEVICE_OBJECT DeviceObject);
    friend NTSTATUS InitializeChip(CAdapterCommon* adapter);
    DEVICE_POWER_STATE GetPowerState() const { return PowerState; }
    BOOLEAN TimedOut() const { return HardwareTimeout != 0; }

private:
    void PowerUp();
    void PowerDown(DEVICE_POWER_STATE NewState);
    void SaveRegisters();
    void RestoreRegisters();
    void SetDefaultSettings();
    void ProbeCodec();
    void ProgramMixer(bool settle);
    void SetTimedOut() { HardwareTimeout = 1; }
    // Polls a busy bit (bit 15 of a 16-bit port) for up to 100 ms; a time-out is sticky.
    bool WaitNotBusy(ULONG port);
    // Runs one per-channel register access with the channel's bank selected (adptchan.cpp).
    template <class Access>
    auto OnChannel(USHORT channel, Access access);
    USHORT Search(ULONG half, bool upward, ULONG inUse, ULONG held);

    PINTERRUPTSYNC InterruptSync = nullptr;
    ULONG PortBase = 0;
    PVOID RegisterWindow = nullptr;
    // PowerChangeState goes down only from PowerDeviceD0. After a move to D1, a request for D3
    // changes nothing and D1 stays recorded here.
    DEVICE_POWER_STATE PowerState = PowerDeviceUnspecified;
    // Entry i holds the register at offset 4 * i, for i from 0 to 55 (offsets 0 to 0xDC). Entries
    // 32, 33 and 44, for offsets 0x80, 0x84 and 0xB0, are skipped by both save and restore.
    ULONG SavedRegisters[64] = {};
    // Indexed by channel, then by register: [5][2] is offset 0xE8, read while channel 5 is
    // selected through 0xA0.
    ULONG SavedChannelRegisters[32][8] = {};
    UCHAR StreamNotify[3] = {};
    ULONG ChannelInUse[2] = {};
    ULONG ChannelHeld[2] = {};
    // Device ID in the high word and vendor ID in the low word, as configuration offset 0 returns
    // them. InitializeChip searches bus 0 for this value, so it must be set first.
    ULONG PciId = 0;
    ULONG ChipType = 0;
    PPORTWAVEPCI WavePort = nullptr;
    PUNKNOWN SecondPort = nullptr, ThirdPort = nullptr;
    PSERVICEGROUP* WaveServiceGroups = nullptr;
    PSERVICEGROUP* KeyServiceGroup = nullptr;
    PDEVICE_OBJECT DeviceObject = nullptr;
    // Once this is nonzero, HipExecute returns 0 even for a command that did not wait.
    // InitializeChip sets it back to 0.
    ULONG HardwareTimeout = 0;
    // These have no initialiser, so KeInitializeMutex must run on each before the first wait. A
    // mutex belongs to the thread that took it, and that thread has to release it.
    KMUTEX CodecMutex, BankMutex, AuxMutex;
    KSPIN_LOCK HipLock = 0;
    KIRQL HipOldIrql = 0;
    BOOLEAN hipLockHeld = FALSE;
    USHORT HipFlags = 0, HipCommandWord = 0, HipWords[3] = {};
    ULONG RecordChannel = 0;
    PVOID WaveMiniport = nullptr, TopologyMiniport = nullptr;
    // PowerUp queues this through ResumeTimer, two seconds ahead. Both must sit in nonpaged
    // memory, and neither may still be pending when the adapter is freed.
    KDPC ResumeDpc;
    KTIMER ResumeTimer;
    // Channel start (0x80) and interrupt control (0xB0) as they were before PowerDown quieted the
    // chip; by the time SaveRegisters runs, 0xB0 is already zero.
    ULONG SavedStart = 0, SavedInterruptControl = 0;
    // The soft modem's line channels among SavedStart: its link starts them again itself.
    ULONG SavedModemChannels = 0;
};

NTSTATUS NewAdapterCommon(PADAPTERCOMMON* OutAdapterCommon, PRESOURCELIST ResourceList, PDEVICE_OBJECT DeviceObject);
NTSTATUS InitializeChip(CAdapterCommon* adapter);
NTSTATUS InterruptServiceRoutine(PINTERRUPTSYNC InterruptSync, PVOID StaticContext);
VOID NTAPI DeferredResumeDpc(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID SystemArgument2);

// Driver-wide state the adapter owns.
extern PDEVICE_OBJECT TimerDevObj;
extern UNICODE_STRING gControlLinkName;
extern KMUTEX gPowerMutex;
extern ULONG gdwIoPortBase, gdwRegisterWindowPhysical;
extern USHORT wMixerSetting[20];
extern USHORT wSurroundSetting;
extern UCHAR gbMasterLeft6Bit, gbMasterRight6Bit, gb3DSupported, gbMicSelect, gbSurroundDac, gbSurround6Bit;
// With gModemInfo.EnumModem set, zero here lets PowerDown set the power-management modem bit and
// PowerUp clear it again; nonzero leaves that bit alone.
extern UCHAR gbPmModemBit;
extern UCHAR gbResumePending;
// Open wave streams (kept by the wave stream code).
extern LONG lCountOfWaveStream;
