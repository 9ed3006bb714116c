// The driver's DMA channel: the port's master channel with a buffer that can be made uncacheable, and
// copies that can run through the software sample-rate converter.
#pragma once

#include "ambrel/driver/interfaces.h"
#include "ambrel/driver/swsrc.h"

class IZebDmaChannel : public IDmaChannel {
public:
    virtual NTSTATUS Init(PUNKNOWN OuterUnknown, PRESOURCELIST ResourceList, ULONG MaximumLength,
                          BOOLEAN Dma32BitAddresses, BOOLEAN Dma64BitAddresses, DMA_WIDTH DmaWidth,
                          DMA_SPEED DmaSpeed, PPORTWAVECYCLIC pPort, PCONTROLLER pController) = 0;
    virtual NTSTATUS SetChannels(ULONG Channels, ULONG BitsPerSample) = 0;
    virtual NTSTATUS SetSampleRates(ULONG RateIn, ULONG RateOut) = 0;
    virtual ULONG SetTransferSize(ULONG Size) = 0;

protected:
    ~IZebDmaChannel() = default;
};
typedef IZebDmaChannel* PZEBDMACHANNEL;

class CZebDmaChannel : public IZebDmaChannel, public CUnknown {
public:
    DEFINE_STD_CONSTRUCTOR(CZebDmaChannel)
    ~CZebDmaChannel() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS AllocateBuffer(ULONG BufferSize, PPHYSICAL_ADDRESS Constraint) override;
    void FreeBuffer() override;
    ULONG TransferCount() override { return m_pPortChannel->TransferCount(); }
    ULONG MaximumBufferSize() override { return m_MaximumSize; }
    ULONG AllocatedBufferSize() override { return m_AllocatedSize; }
    ULONG BufferSize() override { return m_BufferSize; }
    void SetBufferSize(ULONG Size) override { m_BufferSize = Size; }
    PVOID SystemAddress() override;
    PHYSICAL_ADDRESS PhysicalAddress() override;
    PADAPTER_OBJECT GetAdapterObject() override { return m_pPortChannel->GetAdapterObject(); }
    void CopyTo(PVOID Destination, PVOID Source, ULONG ByteCount) override;
    void CopyFrom(PVOID Destination, PVOID Source, ULONG ByteCount) override;

    NTSTATUS Init(PUNKNOWN OuterUnknown, PRESOURCELIST ResourceList, ULONG MaximumLength, BOOLEAN Dma32BitAddresses,
                  BOOLEAN Dma64BitAddresses, DMA_WIDTH DmaWidth, DMA_SPEED DmaSpeed, PPORTWAVECYCLIC pPort,
                  PCONTROLLER pController) override;
    NTSTATUS SetChannels(ULONG Channels, ULONG BitsPerSample) override;
    NTSTATUS SetSampleRates(ULONG RateIn, ULONG RateOut) override;
    ULONG SetTransferSize(ULONG Size) override;

private:
    bool InBuffer(const void* p, ULONG ByteCount) const;
    void ConvertCopy(PUCHAR pBufferPos, PUCHAR pClient, ULONG ulCount, BOOL bToDevice);

    PCONTROLLER m_pController = nullptr;
    PDMACHANNEL m_pPortChannel = nullptr;
    PVOID m_pBuffer = nullptr;
    ULONG m_AllocatedSize = 0;
    ULONG m_Channels = 2;
    ULONG m_MaximumSize = 0;
    ULONG m_BufferSize = 0;
    BOOL m_Convert = FALSE;
    BOOL m_ConvertBlocked = FALSE;
    CSoftwareSrc* m_pSrc = nullptr;
    PULONG m_pSrcContext = nullptr;
    ULONG m_RateIn = 48000, m_RateOut = 48000;
    PUCHAR m_NextClientPos = nullptr;
    ULONG m_DevicePos = 0;
    BOOL m_UncachePages = FALSE;
    BOOL m_OwnBuffer = FALSE;
    ULONG m_BitsPerSample = 16;
};

NTSTATUS NewZebDmaChannel(PZEBDMACHANNEL* ppChannel, PUNKNOWN OuterUnknown, PRESOURCELIST ResourceList,
                          ULONG MaximumLength, BOOLEAN Dma32BitAddresses, BOOLEAN Dma64BitAddresses,
                          DMA_WIDTH DmaWidth, DMA_SPEED DmaSpeed, PPORTWAVECYCLIC pPort, PCONTROLLER pController);

// The paging workaround: set or clear the cache-disable bit of the entry that maps one page.
NTSTATUS UncacheBufferPages(PVOID pAddress);
NTSTATUS RecacheBufferPages(PVOID pAddress);
