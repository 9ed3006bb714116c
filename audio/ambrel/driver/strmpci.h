// The wave scatter-gather stream: the port's mappings entered into one channel's descriptor list,
// the engine's run, pause and reset, the position, revocation, power changes and the release timer.
#pragma once

#include "ambrel/driver/minwvpci.h"
#include "ambrel/driver/strmcyc.h"

// Declares the stream that sits between the port and one bus master channel. MappingAvailable()
// takes buffers from the port into a ring of descriptors, and Service() gives finished ones back
// before it asks for more. The ring is a release index, a next index and a count, shared by the
// methods under one spin lock. The position is the bytes of the entries already released plus what
// the engine has moved of those still in use.
inline constexpr IID IID_IZebWavePciStream = {
    0xB2F3A4D1, 0x6C0E, 0x4E2B, {0x9A, 0x41, 0x7D, 0x35, 0xC8, 0x12, 0x5E, 0x90}};

class IZebWavePciStream : public IMiniportWavePciStream {
public:
    virtual NTSTATUS Init(CMiniportWavePci* pMiniport, PPORTWAVEPCISTREAM pPortStream, ULONG Pin,
                          PKSDATAFORMAT pDataFormat, PSERVICEGROUP* ppServiceGroup) = 0;
    virtual NTSTATUS CheckFormatChange(PWAVEFORMATEX pFormat) = 0;
    virtual NTSTATUS PowerChangeState(DEVICE_POWER_STATE NewState) = 0;

protected:
    ~IZebWavePciStream() = default;
};

class CMiniportWavePciStream : public IZebWavePciStream, public CUnknown {
public:
    DEFINE_STD_CONSTRUCTOR(CMiniportWavePciStream)
    ~CMiniportWavePciStream() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS SetFormat(PKSDATAFORMAT pDataFormat) override;
    NTSTATUS SetState(KSSTATE State) override;
    NTSTATUS GetPosition(PULONGLONG pPosition) override;
    NTSTATUS NormalizePhysicalPosition(PLONGLONG pPhysicalPosition) override;
    NTSTATUS GetAllocatorFraming(PKSALLOCATOR_FRAMING pAllocatorFraming) override;
    NTSTATUS RevokeMappings(PVOID FirstTag, PVOID LastTag, PULONG pMappingsRevoked) override;
    void MappingAvailable() override;
    void Service() override;

    NTSTATUS Init(CMiniportWavePci* pMiniport, PPORTWAVEPCISTREAM pPortStream, ULONG Pin, PKSDATAFORMAT pDataFormat,
                  PSERVICEGROUP* ppServiceGroup) override;
    NTSTATUS CheckFormatChange(PWAVEFORMATEX pFormat) override;
    NTSTATUS PowerChangeState(DEVICE_POWER_STATE NewState) override;

    PSERVICEGROUP ServiceGroup() const { return m_pServiceGroup; }
    void NoteInterrupt();  // the interrupt routine's time stamp

private:
    // One ring slot. ulBytes is the size entered in the descriptor until a revocation cuts it down
    // to what the engine had moved.
    struct MAPPING {
        ULONG ulBytes;
        ULONG ulState;  // kFree, kMapped or kRevoked
    };
    NTSTATUS PauseDMA();
    NTSTATUS ResumeDMA();
    NTSTATUS ResetDMA();
    NTSTATUS ReleaseUsedMappings();
    NTSTATUS RestoreBdl();
    NTSTATUS HaltEngineAt(UCHAR ucIndex);
    void AddRunTime();
    ULONG BytesMoved(ULONG i, UCHAR ucCurrent, USHORT wRemaining) const;
    static void StreamTimerDpc(PKDPC Dpc, PVOID Context, PVOID, PVOID);
    // Bytes of one channel's sample, not of a whole frame: 16 bits give 2, for stereo as well.
    // Descriptor lengths and the X_PICB count are in this unit.
    ULONG SampleBytes() const { return m_Format.Format.wBitsPerSample / 8u; }
    // For byte-wide registers. Wider ones such as X_SR and X_PICB go to the controller directly,
    // with m_ulBusMasterBase added by the caller.
    NTSTATUS ReadReg(ULONG ulOffset, PUCHAR pValue) {
        return m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + ulOffset, pValue);
    }
    NTSTATUS WriteReg(ULONG ulOffset, UCHAR bValue) {
        return m_pWave->pController->WriteBMCtrl(m_ulBusMasterBase + ulOffset, bValue);
    }

    CMiniportWavePci* m_pWave = nullptr;
    PPORTWAVEPCISTREAM m_pPortStream = nullptr;
    ULONG m_Pin = 0;
    WAVEFORMATEXTENSIBLE m_Format = {};
    PSERVICEGROUP m_pServiceGroup = nullptr;
    PHYSICAL_ADDRESS m_BdlPhysical = {};
    BDL_ENTRY* m_pBdl = nullptr;
    // Parallel to m_pBdl: one index names the descriptor, its slot here and the tag handed to the
    // port.
    MAPPING m_Mappings[BDL_ENTRIES] = {};
    UCHAR m_ucReleaseIndex = 0;
    UCHAR m_ucNextIndex = 0;
    // Entries from m_ucReleaseIndex up to m_ucNextIndex. A revoked entry stays counted until
    // ReleaseUsedMappings() steps past it.
    ULONG m_ulMappingsInUse = 0;
    KSPIN_LOCK m_SpinLock = {};
    ULONGLONG m_ullBytesReleased = 0;
    UCHAR m_ucSavedCurrentIndex = 0;
    UCHAR m_ucSavedLastValidIndex = 0;
    ULONG m_ulBusMasterBase = 0;
    DEVICE_POWER_STATE m_PowerState = PowerDeviceUnspecified;
    PciStreamStatistics* m_pIceStats = nullptr;
    LARGE_INTEGER m_LastInterruptTime = {};
    LARGE_INTEGER m_RunStart = {};
    KTIMER m_ReleaseTimer = {};
    KDPC m_ReleaseDpc = {};
    bool m_bTimerSet = false;
    bool m_bRunPending = false;  // in the run state, the engine waiting for its first mapping
};

NTSTATUS CreateMiniportWavePciStream(PUNKNOWN* ppUnknown);
