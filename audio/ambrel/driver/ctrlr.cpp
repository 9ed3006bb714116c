// The controller object: creation, interface lookup, set-up and bus-master register access.
#include "ambrel/driver/ctrlr.h"

#include "ambrel/driver/debug.h"
#include "ambrel/driver/sprcodec.h"

// Builds the controller, sets it up from its two port ranges and performs its bus-master register
// accesses. Init has to run before any register access, because it stores the port bases, creates
// the ice object that counts the accesses and creates the codec object, which receives this
// controller as its way to the hardware. The ReadBMCtrl and WriteBMCtrl overloads add an offset to
// the bus-master base and pass through ReadPort or WritePort, where the value's type picks the
// access width. Whatever a failed Init has already built stays in the members for the destructor
// to clean up.
static const char STR_MODULENAME[] = "ZEB ctrlr: ";
static const char STR_FILENAME[] = "ctrlr";

NTSTATUS CreateController(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERT(ppUnknown);
    return CreateObject<CController, PCONTROLLER>(ppUnknown);
}

CController::~CController() {
    PAGED_CODE();
    DOUT(DBG_INIT, ("Cleaning up controller."));
    // The codec goes before the ice object: it was given this controller in Init, and a register
    // access made while it shuts down would still count into m_pIce. Either pointer can be null if
    // Init stopped early.
    if (m_pCodec) {
        m_pCodec->Release();
        m_pCodec = nullptr;
    }
    if (m_pIce) {
        delete m_pIce;
        m_pIce = nullptr;
    }
    // The topology pointer is only borrowed, so it is dropped without a release.
    m_pTopology = nullptr;
}

NTSTATUS CController::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    PAGED_CODE();
    ASSERT(ppObject);
    // Both IDs yield the IController base pointer. With several interface bases in the class,
    // IUnknown needs one fixed answer so that callers can compare object identity.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IController)) {
        *ppObject = static_cast<PCONTROLLER>(this);
    } else if (IsEqualGUID(riid, IID_Icodec) && m_pCodec) {
        *ppObject = m_pCodec;
    } else if (IsEqualGUID(riid, IID_IIce)) {
        *ppObject = m_pIce;
        // Returns ahead of the AddRef below: the ice object stays owned by the controller, which
        // deletes it in its destructor. Callers must not release it or keep it longer than the
        // controller.
        return STATUS_SUCCESS;
    } else if (IsEqualGUID(riid, IID_IAdapterPowerManagement)) {
        *ppObject = static_cast<PADAPTERPOWERMANAGEMENT>(this);
    } else {
        *ppObject = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    static_cast<PUNKNOWN>(*ppObject)->AddRef();
    return STATUS_SUCCESS;
}

NTSTATUS CController::Init(PRESOURCELIST pResourceList, PDEVICE_OBJECT pFDO) {
    PAGED_CODE();
    ASSERT(pResourceList);
    ASSERT(pFDO);

    ULONG ulPorts = pResourceList->NumberOfPorts();
    ULONG ulInterrupts = pResourceList->NumberOfInterrupts();
    if (ulPorts < 2 || ulInterrupts < 1) {
        DOUT(DBG_ERR, ("Unknown configuration!"));
        DOUT(DBG_ERR, ("  IO  = %d", (int)ulPorts));
        DOUT(DBG_ERR, ("  IRQ = %d)", (int)ulInterrupts));
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }

    // Port range 0 is the codec's register window and range 1 the bus master's; swapping the
    // indexes would send every access to the wrong block.
    PCM_PARTIAL_RESOURCE_DESCRIPTOR pCodecPort = pResourceList->FindTranslatedPort(0);
    PCM_PARTIAL_RESOURCE_DESCRIPTOR pBusMasterPort = pResourceList->FindTranslatedPort(1);
    ASSERTMSG("pResourceList->FindTranslatedPort(0)", pCodecPort);
    ASSERTMSG("pResourceList->FindTranslatedPort(1)", pBusMasterPort);
    // Repeats the asserted conditions because assertions disappear from free builds.
    if (!pCodecPort || !pBusMasterPort) return STATUS_DEVICE_CONFIGURATION_ERROR;
    m_ulCodecBase = pCodecPort->u.Port.Start.LowPart;
    m_ulBusMasterBase = pBusMasterPort->u.Port.Start.LowPart;
    DOUT(DBG_INIT, ("Configuration:"));
    DOUT(DBG_INIT, ("  Bus Master = 0x%x", (unsigned)m_ulBusMasterBase));
    DOUT(DBG_INIT, ("  Codec      = 0x%x", (unsigned)m_ulCodecBase));

    m_pFDO = pFDO;

    // The ice object comes before the first register access so that the accesses below are already
    // counted.
    NTSTATUS ntStatus = CreateIce(&m_pIce);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Creation of the ice object failed!");
        return ntStatus;
    }
    ntStatus = m_pIce->Init(pFDO);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Initialization of the ice object failed!");
        return ntStatus;
    }
    m_pIce->HardwareConfiguration.ControllerAddress = (USHORT)m_ulBusMasterBase;
    m_pIce->HardwareConfiguration.CodecAddress = (USHORT)m_ulCodecBase;

    // Clear whatever status was pending before the driver came.
    USHORT wStatus = 0;
    // The USHORT variable selects the 16-bit overloads. Status bits are cleared by writing ones to
    // them, so writing back the value just read clears what was set, while GLOB_STA_AD3 and
    // GLOB_STA_MD3, at bits 16 and 17, lie outside the access.
    ntStatus = ReadBMCtrl(GLOB_STA, &wStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed controller read!");
        return ntStatus;
    }
    ntStatus = WriteBMCtrl(GLOB_STA, wStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed controller write!");
        return ntStatus;
    }

    PUNKNOWN pUnknownCodec = nullptr;
    ntStatus = CreateSuperCodec(&pUnknownCodec);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Creation of codec failed!");
        return ntStatus;
    }
    ntStatus = pUnknownCodec->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&m_pCodec));
    // Drops the creation reference. After a successful query the reference behind m_pCodec keeps
    // the object alive.
    pUnknownCodec->Release();
    if (!NT_SUCCESS(ntStatus)) {
        // Keeps the destructor from releasing an interface that was never obtained.
        m_pCodec = nullptr;
        return ntStatus;
    }

    // Codec access is refused while no codec is ready; the probe needs it.
    m_bPrimaryReady = TRUE;
    m_bSecondaryReady = TRUE;
    ntStatus = m_pCodec->Init(this, 0);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Initialization of codec failed!");
        return ntStatus;
    }

    ULONG ulStatus = 0;
    ReadBMCtrl(GLOB_STA, &ulStatus);
    // A status of 0x00000100, for example, leaves the primary flag TRUE and the secondary FALSE.
    m_bPrimaryReady = (ulStatus & PRIMARY_CODEC_READY) != 0;
    m_bSecondaryReady = (ulStatus & SECONDARY_CODEC_READY) != 0;
    // PowerChangeState compares requests with this value, so a first request for D0 is treated as
    // no change.
    m_PowerState = PowerDeviceD0;
    return STATUS_SUCCESS;
}

namespace {

// One port access of each width, with its counters and trace texts.
template <class T>
struct Width;
template <>
struct Width<ULONG> {
    static ULONG In(ULONG port) { return READ_PORT_ULONG(reinterpret_cast<PULONG>(port)); }
    static void Out(ULONG port, ULONG v) { WRITE_PORT_ULONG(reinterpret_cast<PULONG>(port), v); }
    static ULONG& Reads(Ambrel_HardwareStatistics& s) { return s.CtrlrRead32; }
    static ULONG& Writes(Ambrel_HardwareStatistics& s) { return s.CtrlrWrite32; }
    static constexpr const char* kRead = "ReadBMCtrl read 0x%08x from register 0x%04x.";
    static constexpr const char* kWrite = "WriteBMCtrl wrote 0x%08x to register 0x%04x.";
};
template <>
struct Width<USHORT> {
    static USHORT In(ULONG port) { return READ_PORT_USHORT(reinterpret_cast<PUSHORT>(port)); }
    static void Out(ULONG port, USHORT v) { WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(port), v); }
    static ULONG& Reads(Ambrel_HardwareStatistics& s) { return s.CtrlrRead16; }
    static ULONG& Writes(Ambrel_HardwareStatistics& s) { return s.CtrlrWrite16; }
    static constexpr const char* kRead = "ReadBMCtrl read 0x%04x fom regsiter 0x%04x.";
    static constexpr const char* kWrite = "WriteBMCtrl wrote 0x%04x to register 0x%04x.";
};
template <>
struct Width<UCHAR> {
    static UCHAR In(ULONG port) { return READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(port)); }
    static void Out(ULONG port, UCHAR v) { WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(port), v); }
    static ULONG& Reads(Ambrel_HardwareStatistics& s) { return s.CtrlrRead8; }
    static ULONG& Writes(Ambrel_HardwareStatistics& s) { return s.CtrlrWrite8; }
    static constexpr const char* kRead = "ReadBMCtrl read 0x%02x from register 0x%04x.";
    static constexpr const char* kWrite = "WriteBMCtrl wrote 0x%02x to register 0x%04x.";
};

// T follows from the pointer type and selects the Width specialisation, which supplies the port
// routine, counter and trace text together. Port reads report no failure, so STATUS_SUCCESS is the
// only result.
template <class T>
NTSTATUS ReadPort(ULONG ulPort, T* pValue, CIce* pIce) {
    *pValue = Width<T>::In(ulPort);
    // Counting is optional: m_pIce is null until Init has created it.
    if (pIce) ++Width<T>::Reads(pIce->HardwareStatistics);
    DOUT(DBG_CTRLRREGS, (Width<T>::kRead, (unsigned)*pValue, (unsigned)ulPort));
    return STATUS_SUCCESS;
}

// The value's own type sets the width here, so callers cast expressions to the register's intended
// size before passing them.
template <class T>
NTSTATUS WritePort(ULONG ulPort, T value, CIce* pIce) {
    Width<T>::Out(ulPort, value);
    if (pIce) ++Width<T>::Writes(pIce->HardwareStatistics);
    DOUT(DBG_CTRLRREGS, (Width<T>::kWrite, (unsigned)value, (unsigned)ulPort));
    return STATUS_SUCCESS;
}

}  // namespace

// Offsets are relative to the bus-master window: with a base of 0xE000, GLOB_STA (0x30) is read at
// port 0xE030.
NTSTATUS CController::ReadBMCtrl(ULONG ulOffset, PULONG pulValue) {
    return ReadPort(m_ulBusMasterBase + ulOffset, pulValue, m_pIce);
}
NTSTATUS CController::ReadBMCtrl(ULONG ulOffset, PUSHORT pwValue) {
    return ReadPort(m_ulBusMasterBase + ulOffset, pwValue, m_pIce);
}
NTSTATUS CController::ReadBMCtrl(ULONG ulOffset, PUCHAR pbValue) {
    return ReadPort(m_ulBusMasterBase + ulOffset, pbValue, m_pIce);
}
NTSTATUS CController::WriteBMCtrl(ULONG ulOffset, ULONG ulValue) {
    return WritePort(m_ulBusMasterBase + ulOffset, ulValue, m_pIce);
}
NTSTATUS CController::WriteBMCtrl(ULONG ulOffset, USHORT wValue) {
    return WritePort(m_ulBusMasterBase + ulOffset, wValue, m_pIce);
}
NTSTATUS CController::WriteBMCtrl(ULONG ulOffset, UCHAR bValue) {
    return WritePort(m_ulBusMasterBase + ulOffset, bValue, m_pIce);
}

NTSTATUS CController::GetMiniPortTopology(TopologyZEB** ppTopology) {
    *ppTopology = m_pTopology;
    return STATUS_SUCCESS;
}

// Stores the pointer without taking a reference, so the topology must be unset with null or
// outlive its use through GetMiniPortTopology.
NTSTATUS CController::SetMiniPortTopology(TopologyZEB* pTopology) {
    m_pTopology = pTopology;
    return STATUS_SUCCESS;
}
