// The controller: the adapter's common object and the only code that touches the audio function's
// ports. Its register map, as the controller and the streams use it.
#pragma once

#include "ambrel/driver/ice.h"
#include "ambrel/driver/interfaces.h"

// Bus-master window.
#define PI_BASE 0x00  // PCM in channel block
#define PO_BASE 0x10  // PCM out channel block
#define MC_BASE 0x20  // microphone channel block
#define GLOB_CNT 0x2C
#define GLOB_STA 0x30
#define CAS 0x34

#define GLOB_CNT_COLD 0x00000002  // AC_RST#: 1 releases the link from cold reset
#define GLOB_CNT_WARM 0x00000004
#define GLOB_CNT_ACLOFF 0x00000008
#define GLOB_CNT_PCM4 0x00100000
#define GLOB_CNT_PCM6 0x00200000
#define GLOB_STA_PCR 0x00000100
#define GLOB_STA_SCR 0x00000200
#define GLOB_STA_AD3 0x00010000
#define GLOB_STA_MD3 0x00020000
#define CAS_BUSY 0x01

#define PRIMARY_CODEC_READY GLOB_STA_PCR
#define SECONDARY_CODEC_READY GLOB_STA_SCR

typedef struct {
    BOOL m_bPrimaryReady;
    BOOL m_bSecondaryReady;
    PDEVICE_OBJECT m_pFDO;
    ULONG m_ulCodecBase;
    ULONG m_ulBusMasterBase;
    PCODEC m_pCodec;
    DEVICE_POWER_STATE m_PowerState;
    ULONG m_ulSavedGlobalControl;
    CIce* m_pIce;
    TopologyZEB* m_pTopology;
    DEVICE_POWER_STATE m_PreviousPowerState;
} CONTROLLER_STATE;

class CController : public IController, public IAdapterPowerManagement, public CUnknown, private CONTROLLER_STATE {
public:
    explicit CController(PUNKNOWN outer) : CUnknown(outer), CONTROLLER_STATE{} {}
    ~CController() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS Init(PRESOURCELIST pResourceList, PDEVICE_OBJECT pFDO) override;
    NTSTATUS ReadBMCtrl(ULONG ulOffset, PULONG pulValue) override;
    NTSTATUS ReadBMCtrl(ULONG ulOffset, PUSHORT pwValue) override;
    NTSTATUS ReadBMCtrl(ULONG ulOffset, PUCHAR pbValue) override;
    NTSTATUS ReadBMCodec(ULONG ulRegister, PUSHORT pValue) override;
    NTSTATUS ReadDriverSubKey(PCWSTR pKeyName, PCWSTR pValueKeyName, PULONG pSize, PVOID pValue) override;
    NTSTATUS WriteDriverSubKey(PCWSTR pKeyName, PCWSTR pValueKeyName, ULONG ulType, ULONG ulSize,
                               PVOID pBuffer) override;
    NTSTATUS WriteBMCtrl(ULONG ulOffset, ULONG ulValue) override;
    NTSTATUS WriteBMCtrl(ULONG ulOffset, USHORT wValue) override;
    NTSTATUS WriteBMCtrl(ULONG ulOffset, UCHAR bValue) override;
    NTSTATUS WriteBMCodec(ULONG ulRegister, USHORT wValue) override;
    NTSTATUS GetMiniPortTopology(TopologyZEB** ppTopology) override;
    NTSTATUS SetMiniPortTopology(TopologyZEB* pTopology) override;
    NTSTATUS ResetAcLink(ULONG ulReadyBit) override;
    BOOL IsFeatureEnabled(FEATURE Feature) override;
    NTSTATUS CheckCodecReady() override;

    void PowerChangeState(POWER_STATE NewState) override;
    NTSTATUS QueryPowerChangeState(POWER_STATE NewStateQuery) override;
    NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES pCaps) override;

private:
    NTSTATUS AcquireCodecSemaphore();
    // Opens the driver key and walks the subkey path. A write (no size) keeps the components it
    // creates; a read deletes them again and answers that the path does not exist.
    NTSTATUS OpenDriverSubKey(PCWSTR pKeyName, ULONG ulPathTag, PULONG pSize, PREGISTRYKEY* ppKey);
};

NTSTATUS CreateController(PUNKNOWN* ppUnknown);
