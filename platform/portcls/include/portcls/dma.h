// DMA channels: a buffer that a bus-master device reads or writes, with its physical address.
#pragma once

#include "portcls/unknown.h"

// Declares the abstract DMA channel that a wave stream and its port share. Its buffer is allocated
// once under an address limit, then reached by the CPU at SystemAddress and by the device at
// PhysicalAddress.
typedef enum _DMA_WIDTH { Width8Bits, Width16Bits, Width32Bits, MaximumDmaWidth } DMA_WIDTH;
typedef enum _DMA_SPEED { Compatible, TypeA, TypeB, TypeC, TypeF, MaximumDmaSpeed } DMA_SPEED;
typedef DMA_ADAPTER ADAPTER_OBJECT, *PADAPTER_OBJECT;

inline constexpr IID IID_IDmaChannel = {0x22C6AC61, 0x851B, 0x11D0, {0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE}};

class IDmaChannel : public IUnknown {
public:
    virtual NTSTATUS AllocateBuffer(ULONG buffer_size, PPHYSICAL_ADDRESS physical_address_constraint) = 0;
    virtual void FreeBuffer() = 0;
    virtual ULONG TransferCount() = 0;
    virtual ULONG MaximumBufferSize() = 0;
    virtual ULONG AllocatedBufferSize() = 0;
    virtual ULONG BufferSize() = 0;
    // Sets how much of the allocated buffer is used, so the value must not exceed
    // AllocatedBufferSize; BufferSize then reports it.
    virtual void SetBufferSize(ULONG buffer_size) = 0;
    virtual PVOID SystemAddress() = 0;
    virtual PHYSICAL_ADDRESS PhysicalAddress() = 0;
    virtual PADAPTER_OBJECT GetAdapterObject() = 0;
    virtual void CopyTo(PVOID destination, PVOID source, ULONG byte_count) = 0;
    virtual void CopyFrom(PVOID destination, PVOID source, ULONG byte_count) = 0;

protected:
    ~IDmaChannel() = default;
};
typedef IDmaChannel* PDMACHANNEL;
