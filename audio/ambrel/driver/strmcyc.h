// The wave cyclic stream: one playback or capture stream on one bus-master engine, its data buffer
// and buffer descriptor list, state and power changes, position and the interrupt-time update.
#pragma once

#include "ambrel/driver/minwvcyc.h"

// Declares the stream's interface, the register layout it programs and the state its methods
// share. Init has to come before the other stream calls, because the register and channel helpers
// go through m_pWave. Block sizes are kept apart for client, hardware and converted capture data,
// and the methods must pick the right one for each buffer.
inline constexpr IID IID_IZebWaveCyclicStream = {
    0xCEF55D90, 0xC53A, 0x11D2, {0xAC, 0x75, 0x00, 0xC0, 0x4F, 0x8E, 0xFB, 0x68}};

// Channel block registers, relative to the block's base.
#define X_BDBAR 0x00
#define X_CIV 0x04
#define X_LVI 0x05
#define X_SR 0x06
#define X_PICB 0x08
#define X_CR 0x0B
#define CR_RPBM 0x01
// ResetDMA writes this bit to start a reset and then polls until it reads 0.
#define CR_RR 0x02
#define CR_LVBIE 0x04
#define CR_FEIE 0x08
#define CR_IOCE 0x10
#define SR_CELV 0x02
#define SR_LVBCI 0x04
#define SR_BCIS 0x08
#define SR_FIFOE 0x10
// Has to stay a power of two, as indexes wrap with BDL_ENTRIES - 1 as a mask, and a multiple of
// four, as the blocks repeat over the list.
#define BDL_ENTRIES 32
#define BDL_IOC 0x8000
#define BDL_BUP 0x4000

// One descriptor as the engine reads it from memory: physical address, length in samples, control
// bits. The 16-bit length limits an entry to 65535 samples.
typedef struct {
    ULONG Address;
    USHORT Length;
    USHORT Control;
} BDL_ENTRY;
// The engine steps through the list in 8-byte entries, so padding would shift each entry after the
// first.
static_assert(sizeof(BDL_ENTRY) == 8);

class IZebWaveCyclicStream : public IMiniportWaveCyclicStream {
public:
    virtual NTSTATUS Init(CMiniportWaveCyclic* pWave, ULONG Pin, PKSDATAFORMAT pDataFormat, PDMACHANNEL* ppDmaChannel,
                          PSERVICEGROUP* ppServiceGroup) = 0;
    virtual NTSTATUS CheckFormatChange(PWAVEFORMATEX pFormat) = 0;
    virtual NTSTATUS PowerChangeState(DEVICE_POWER_STATE NewState) = 0;
    virtual NTSTATUS UpdateBuffer() = 0;

protected:
    // Protected, so code that holds the interface cannot delete the object and has to use Release.
    ~IZebWaveCyclicStream() = default;
};

class CMiniportWaveCyclicStream : public IZebWaveCyclicStream, public CUnknown {
public:
    DEFINE_STD_CONSTRUCTOR(CMiniportWaveCyclicStream)
    ~CMiniportWaveCyclicStream() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS SetFormat(PKSDATAFORMAT pDataFormat) override;
    ULONG SetNotificationFreq(ULONG Interval, PULONG pFramingSize) override;
    NTSTATUS SetState(KSSTATE State) override;
    NTSTATUS GetPosition(PULONG pPosition) override;
    NTSTATUS NormalizePhysicalPosition(PLONGLONG pPhysicalPosition) override;
    void Silence(PVOID Buffer, ULONG ByteCount) override;

    NTSTATUS Init(CMiniportWaveCyclic* pWave, ULONG Pin, PKSDATAFORMAT pDataFormat, PDMACHANNEL* ppDmaChannel,
                  PSERVICEGROUP* ppServiceGroup) override;
    NTSTATUS CheckFormatChange(PWAVEFORMATEX pFormat) override;
    NTSTATUS PowerChangeState(DEVICE_POWER_STATE NewState) override;
    NTSTATUS UpdateBuffer() override;

    PSERVICEGROUP ServiceGroup() const { return m_pServiceGroup; }

private:
    NTSTATUS SetupStreamBuffer(BOOL bSoftwareSrc, ULONG ulRate);
    void BuildBdl();
    NTSTATUS ResetDMA();
    NTSTATUS PauseDMA();
    NTSTATUS ResumeDMA();
    NTSTATUS RestorePosition();
    bool IsOlderCapture() const;
    // The buffer the engine works on, not the software one that older capture hands to the caller.
    PZEBDMACHANNEL DataChannel() const { return m_pWave->m_DmaChannel[m_Pin]; }
    // Byte-wide access only; X_BDBAR and X_PICB are wider and go to the controller directly.
    NTSTATUS ReadReg(ULONG ulOffset, PUCHAR pValue) { return m_pWave->pController->ReadBMCtrl(m_ulBusMasterBase + ulOffset, pValue); }
    NTSTATUS WriteReg(ULONG ulOffset, UCHAR bValue) { return m_pWave->pController->WriteBMCtrl(m_ulBusMasterBase + ulOffset, bValue); }

    CMiniportWaveCyclic* m_pWave = nullptr;
    ULONG m_Pin = 0;
    WAVEFORMATEXTENSIBLE m_Format = {};
    ULONG m_ulNotifyInterval = 0;
    PSERVICEGROUP m_pServiceGroup = nullptr;
    ULONG m_ulBusMasterBase = 0;
    BDL_ENTRY* m_pBdl = nullptr;
    UCHAR m_LastValidIndex = 0;
    // First descriptor UpdateBuffer has not counted yet. On leaving D0 it takes the index at which
    // RestorePosition resumes.
    UCHAR m_NextIndex = 0;
    // Bytes per block as the engine moves them. It differs from m_ulBlockSize only under software
    // conversion, for example 1920 against 1764.
    ULONG m_ulHwBlockSize = 0;
    ULONG m_ulHwRate = 0;
    BOOL m_bSoftwareSrc = FALSE;
    ULONG m_ulBlockSize = 0;
    ULONG m_ulTotalBytes = 0;
    // Bytes per block after conversion to the client's format, set for older capture only.
    ULONG m_ulSwBlockSize = 0;
    ULONG m_ulTotalHwBytes = 0;
    DEVICE_POWER_STATE m_PowerState = PowerDeviceUnspecified;
    CyclicStreamStatistics* m_pIceStats = nullptr;
    // System time of the last start, in 100 ns units. Finished runs add up in m_RunTime, and
    // m_RunTimeBase is the statistics total found at Init.
    LONGLONG m_RunStart = 0;
    LONGLONG m_RunTime = 0;
    LONGLONG m_RunTimeBase = 0;
    BOOL m_bPositionHeld = FALSE;
    KSSTATE m_State = KSSTATE_STOP;
    // Samples left in the descriptor the engine held when the device left D0.
    USHORT m_SavedRemaining = 0;
};

NTSTATUS CreateMiniportWaveCyclicStream(PUNKNOWN* ppUnknown);
