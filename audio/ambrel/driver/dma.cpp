// The driver's DMA channel.
#include "ambrel/driver/dma.h"

#include "ambrel/driver/debug.h"

static const char STR_MODULENAME[] = "ZEB dma: ";
static const char STR_FILENAME[] = "dma";

namespace {
const ULONG kNewTag = MakePoolTag("PcNw");
constexpr ULONG kPage = 4096;

NTSTATUS CreateZebDmaChannel(PUNKNOWN* ppUnknown) {
    return CreateObject<CZebDmaChannel, PZEBDMACHANNEL>(ppUnknown);
}
}  // namespace

NTSTATUS NewZebDmaChannel(PZEBDMACHANNEL* ppChannel, PUNKNOWN OuterUnknown, PRESOURCELIST ResourceList,
                          ULONG MaximumLength, BOOLEAN Dma32BitAddresses, BOOLEAN Dma64BitAddresses,
                          DMA_WIDTH DmaWidth, DMA_SPEED DmaSpeed, PPORTWAVECYCLIC pPort, PCONTROLLER pController) {
    PAGED_CODE();
    ASSERTMSG("ulMaximumLength", MaximumLength != 0);
    ASSERTMSG("pPort", pPort);
    *ppChannel = nullptr;
    if (MaximumLength == 0 || !pPort) return STATUS_INVALID_PARAMETER;
    PUNKNOWN pUnknown = nullptr;
    NTSTATUS ntStatus = CreateZebDmaChannel(&pUnknown);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to create the base DMA object!");
        return ntStatus;
    }
    PZEBDMACHANNEL pChannel = nullptr;
    ntStatus = pUnknown->QueryInterface(IID_IZebDmaChannel, reinterpret_cast<PVOID*>(&pChannel));
    pUnknown->Release();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get IZebDmaChannel interface on the base object!");
        return ntStatus;
    }
    ntStatus = pChannel->Init(OuterUnknown, ResourceList, MaximumLength, Dma32BitAddresses, Dma64BitAddresses,
                              DmaWidth, DmaSpeed, pPort, pController);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to initialize channel!");
        pChannel->Release();
        return ntStatus;
    }
    *ppChannel = pChannel;
    return STATUS_SUCCESS;
}

NTSTATUS CZebDmaChannel::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IZebDmaChannel)) {
        *ppObject = static_cast<PZEBDMACHANNEL>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *ppObject = nullptr;
    return STATUS_INVALID_PARAMETER;
}

CZebDmaChannel::~CZebDmaChannel() {
    DOUT(DBG_DMA, ("Cleaning up DMA channel."));
    if (m_pBuffer) FreeBuffer();
    if (m_pController) m_pController->Release();
    if (m_pPortChannel) m_pPortChannel->Release();
    delete m_pSrc;
    if (m_pSrcContext) ExFreePoolWithTag(m_pSrcContext, kNewTag);
}

NTSTATUS CZebDmaChannel::Init(PUNKNOWN OuterUnknown, PRESOURCELIST ResourceList, ULONG MaximumLength,
                              BOOLEAN Dma32BitAddresses, BOOLEAN Dma64BitAddresses, DMA_WIDTH DmaWidth,
                              DMA_SPEED DmaSpeed, PPORTWAVECYCLIC pPort, PCONTROLLER pController) {
    PAGED_CODE();
    ASSERTMSG("ulMaximumLength", MaximumLength != 0);
    ASSERTMSG("pPort", pPort);
    NTSTATUS ntStatus = pPort->NewMasterDmaChannel(&m_pPortChannel, OuterUnknown, ResourceList, MaximumLength,
                                                   Dma32BitAddresses, Dma64BitAddresses, DmaWidth, DmaSpeed);
    if (!NT_SUCCESS(ntStatus)) {
        m_pPortChannel = nullptr;
        DERR("Failed to create the master dma channel!");
        return ntStatus;
    }
    m_pController = pController;
    m_pController->AddRef();
    m_ConvertBlocked = !m_pController->IsFeatureEnabled(FEATURE_SOFTWARE_SRC);

    ULONG ulUncache = 0;
    ULONG ulSize = sizeof(ulUncache);
    if (!NT_SUCCESS(m_pController->ReadDriverSubKey(u"Settings", u"UncachePages", &ulSize, &ulUncache)) ||
        ulUncache != 0) {
        m_UncachePages = TRUE;
        DOUT(DBG_INIT, ("Pages will be uncached"));
    } else {
        m_UncachePages = FALSE;
        DOUT(DBG_INIT, ("Pages will be left as allocated"));
    }
    m_OwnBuffer = IoIsWdmVersionAvailable(1, 0x10) && m_UncachePages;

    m_pBuffer = nullptr;
    m_Convert = FALSE;
    m_Channels = 2;
    m_BitsPerSample = 16;
    m_RateIn = m_RateOut = 48000;

    m_pSrcContext = static_cast<PULONG>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ULONG), kNewTag));
    if (!m_pSrcContext) return STATUS_INSUFFICIENT_RESOURCES;
    *m_pSrcContext = 0;
    ULONG ulError = 0;
    m_pSrc = new (NonPagedPool, kNewTag) CSoftwareSrc(48000, 48000, 8, &SrcDefaultFilter, m_pSrcContext, &ulError);
    if (!m_pSrc) return STATUS_INSUFFICIENT_RESOURCES;
    if (ulError) {
        delete m_pSrc;
        m_pSrc = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CZebDmaChannel::AllocateBuffer(ULONG BufferSize, PPHYSICAL_ADDRESS Constraint) {
    PAGED_CODE();
    if (BufferSize == 0) {
        DOUT(DBG_DMA, ("AllocateBurffer was asked to allocate 0 bytes!"));
        return STATUS_UNSUCCESSFUL;
    }
    if (m_pBuffer) FreeBuffer();

    NTSTATUS ntStatus = STATUS_SUCCESS;
    if (m_OwnBuffer) {
        PHYSICAL_ADDRESS lowest{}, highest{}, boundary{};
        highest.QuadPart = 0xFFFFFFFF;
        m_pBuffer = MmAllocateContiguousMemorySpecifyCache(BufferSize, lowest, highest, boundary, MmNonCached);
        if (!m_pBuffer) ntStatus = STATUS_INSUFFICIENT_RESOURCES;
    } else {
        ntStatus = m_pPortChannel->AllocateBuffer(BufferSize, Constraint);
        m_pBuffer = NT_SUCCESS(ntStatus) ? m_pPortChannel->SystemAddress() : nullptr;
        if (NT_SUCCESS(ntStatus) && m_UncachePages) {
            m_AllocatedSize = BufferSize;
            for (ULONG k = 0; k <= (BufferSize - 1) / kPage; ++k) {
                ntStatus = UncacheBufferPages(static_cast<PUCHAR>(m_pBuffer) + k * kPage);
                if (!NT_SUCCESS(ntStatus)) {
                    DOUT(DBG_ERR, ("Error Uncaching buffer!"));
                    DebugLogWrite(5, 0, 0, (ULONG)ntStatus);
                    // Only the pages before this one were uncached.
                    m_AllocatedSize = k * kPage;
                    FreeBuffer();
                    return ntStatus;
                }
            }
        }
    }
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_ERR, ("Error Allocating buffer!"));
        DebugLogWrite(5, 0, 0, (ULONG)ntStatus);
        m_pBuffer = nullptr;
        m_AllocatedSize = 0;
        return ntStatus;
    }
    DebugLogWrite(5, LogPtr(m_pBuffer), 0, BufferSize);
    m_AllocatedSize = BufferSize;
    RtlZeroMemory(m_pBuffer, BufferSize);
    DOUT(DBG_DMA, ("Allocated system buffer at virtual address 0x%08x, length 0x%08x.", LogPtr(m_pBuffer),
                   (unsigned)BufferSize));
    m_BufferSize = m_MaximumSize = BufferSize;
    m_DevicePos = BufferSize / 2;
    m_NextClientPos = nullptr;
    return STATUS_SUCCESS;
}

void CZebDmaChannel::FreeBuffer() {
    PAGED_CODE();
    DebugLogWrite(6, LogPtr(m_pBuffer), 0, 0);
    if (!m_pBuffer) return;
    if (m_OwnBuffer) {
        MmFreeContiguousMemorySpecifyCache(m_pBuffer, m_AllocatedSize, MmNonCached);
    } else {
        if (m_UncachePages && m_AllocatedSize) {
            for (ULONG k = 0; k <= (m_AllocatedSize - 1) / kPage; ++k)
                if (!NT_SUCCESS(RecacheBufferPages(static_cast<PUCHAR>(m_pBuffer) + k * kPage)))
                    DOUT(DBG_PRINT, ("Error re-caching buffer!"));
        }
        m_pPortChannel->FreeBuffer();
    }
    m_BufferSize = m_MaximumSize = 0;
    m_pBuffer = nullptr;
    m_AllocatedSize = 0;
}

PVOID CZebDmaChannel::SystemAddress() { return m_OwnBuffer ? m_pBuffer : m_pPortChannel->SystemAddress(); }

PHYSICAL_ADDRESS CZebDmaChannel::PhysicalAddress() {
    if (!m_OwnBuffer) return m_pPortChannel->PhysicalAddress();
    PHYSICAL_ADDRESS none{};
    return m_pBuffer ? MmGetPhysicalAddress(m_pBuffer) : none;
}

bool CZebDmaChannel::InBuffer(const void* p, ULONG ByteCount) const {
    auto* b = static_cast<const UCHAR*>(m_pBuffer);
    auto* q = static_cast<const UCHAR*>(p);
    return b && q >= b && ByteCount <= m_AllocatedSize && (ULONG)(q - b) <= m_AllocatedSize - ByteCount;
}

void CZebDmaChannel::CopyTo(PVOID Destination, PVOID Source, ULONG ByteCount) {
    if (!InBuffer(Destination, ByteCount)) {
        DOUT(DBG_ERR, ("CopyTo called for range outside current DMA buffer!!"));
        return;
    }
    if (!m_Convert) {
        DebugLogWrite(1, LogPtr(Destination), LogPtr(Source), ByteCount);
        // The port channel copies only within the buffer it allocated; an own buffer is not that one.
        if (m_OwnBuffer)
            RtlCopyMemory(Destination, Source, ByteCount);
        else
            m_pPortChannel->CopyTo(Destination, Source, ByteCount);
        return;
    }
    DebugLogWrite(3, LogPtr(Destination), LogPtr(Source), ByteCount);
    ConvertCopy(static_cast<PUCHAR>(Destination), static_cast<PUCHAR>(Source), ByteCount, TRUE);
}

void CZebDmaChannel::CopyFrom(PVOID Destination, PVOID Source, ULONG ByteCount) {
    if (!InBuffer(Source, ByteCount)) {
        DOUT(DBG_ERR, ("CopyFrom called for range outside current DMA buffer!!"));
        return;
    }
    if (!m_Convert) {
        DebugLogWrite(2, LogPtr(Destination), LogPtr(Source), ByteCount);
        if (m_OwnBuffer)
            RtlCopyMemory(Destination, Source, ByteCount);
        else
            m_pPortChannel->CopyFrom(Destination, Source, ByteCount);
        return;
    }
    DebugLogWrite(4, LogPtr(Destination), LogPtr(Source), ByteCount);
    ConvertCopy(static_cast<PUCHAR>(Source), static_cast<PUCHAR>(Destination), ByteCount, FALSE);
}

void CZebDmaChannel::ConvertCopy(PUCHAR pBufferPos, PUCHAR pClient, ULONG ulCount, BOOL bToDevice) {
    auto* pBuffer = static_cast<PUCHAR>(m_pBuffer);
    // The converter works on 16-bit samples of at most 8 channels; anything else would overrun.
    if (!m_pSrc || m_BitsPerSample != 16 || m_Channels == 0 || m_Channels > SRC_MAX_CHANNELS) {
        DOUT(DBG_ERR, ("No conversion for %d channels of %d bits.", (int)m_Channels, (int)m_BitsPerSample));
        return;
    }
    ULONG frame = m_Channels * (m_BitsPerSample / 8);

    PUCHAR pEnd = pBufferPos + ulCount;
    if (pEnd >= pBuffer + m_BufferSize) pEnd = pBuffer;
    if (!m_NextClientPos || m_NextClientPos != pBufferPos) {
        ULONG off = (ULONG)(pBufferPos - pBuffer);
        off = bToDevice ? off * m_RateOut / m_RateIn : off * m_RateIn / m_RateOut;
        m_DevicePos = off & ~3u;
    }
    m_NextClientPos = pEnd;

    ULONG done = 0;
    while (ulCount > 0) {
        // A resynchronised position can lie past the end when the device rate is the higher one.
        if (m_DevicePos > m_AllocatedSize) m_DevicePos = 0;
        ULONG room = (m_AllocatedSize - m_DevicePos) / frame * frame;
        if (room < frame) {
            m_DevicePos = 0;
            room = m_AllocatedSize / frame * frame;
        }
        ULONG inFrames, outFrames;
        const BYTE* pIn;
        BYTE* pOut;
        if (bToDevice) {
            pIn = pClient + done;
            inFrames = ulCount / frame;
            pOut = pBuffer + m_DevicePos;
            outFrames = room / frame;
        } else {
            pIn = pBuffer + m_DevicePos;
            inFrames = room / frame;
            pOut = pClient + done;
            outFrames = ulCount / frame;
        }
        m_pSrc->Convert(pIn, &inFrames, pOut, &outFrames);
        ULONG clientBytes = (bToDevice ? inFrames : outFrames) * frame;
        ULONG deviceBytes = (bToDevice ? outFrames : inFrames) * frame;
        if (clientBytes == 0) break;
        ulCount -= clientBytes;
        done += clientBytes;
        m_DevicePos += deviceBytes;
    }
}

NTSTATUS CZebDmaChannel::SetChannels(ULONG Channels, ULONG BitsPerSample) {
    PAGED_CODE();
    if (Channels == m_Channels && BitsPerSample == m_BitsPerSample) return STATUS_SUCCESS;
    m_Channels = Channels;
    m_BitsPerSample = BitsPerSample;
    if (m_pSrc) m_pSrc->SetRates(m_RateIn, m_RateOut, Channels);
    return STATUS_SUCCESS;
}

NTSTATUS CZebDmaChannel::SetSampleRates(ULONG RateIn, ULONG RateOut) {
    PAGED_CODE();
    if (RateIn > 48000 || RateOut > 48000) return STATUS_NO_MATCH;
    if (RateIn == 0 || RateOut == 0) return STATUS_INVALID_PARAMETER;
    if (m_ConvertBlocked && RateIn != RateOut) return STATUS_UNSUCCESSFUL;
    m_Convert = !(RateIn == 48000 && RateOut == 48000);
    m_RateIn = RateIn;
    m_RateOut = RateOut;
    if (m_pSrc) m_pSrc->SetRates(RateIn, RateOut, m_Channels);
    return STATUS_SUCCESS;
}

ULONG CZebDmaChannel::SetTransferSize(ULONG Size) {
    m_BufferSize = Size;
    m_MaximumSize = Size;
    return Size;
}
