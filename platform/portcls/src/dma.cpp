// Master DMA channels: one contiguous buffer below 4 GB that the device reaches by physical address.
#include "portobjects.h"

namespace {

// Owns at most one buffer and one DMA adapter, both obtained on demand. m_Size is the length in
// use and never exceeds m_Allocated, the length really obtained.
class CDmaChannel : public IDmaChannel, public CUnknown {
public:
    CDmaChannel(PUNKNOWN outer, ULONG maximum, bool dma32, PDEVICE_OBJECT device)
        : CUnknown(outer), m_Maximum(maximum), m_Dma32(dma32), m_Device(device) {}
    ~CDmaChannel() override {
        FreeBuffer();
        if (m_Adapter) m_Adapter->DmaOperations->PutDmaAdapter(m_Adapter);
    }
    DECLARE_STD_UNKNOWN()

    NTSTATUS AllocateBuffer(ULONG size, PPHYSICAL_ADDRESS constraint) override {
        // Checked before the old buffer is freed, so a bad size leaves it in place. Past this
        // point the old buffer is gone, even if the new allocation fails.
        if (size == 0 || size > m_Maximum) return STATUS_INVALID_PARAMETER;
        FreeBuffer();
        PHYSICAL_ADDRESS lowest{}, highest{}, boundary{};
        // The highest acceptable address, inclusive. A caller's constraint replaces the default
        // entirely, including the 32-bit limit.
        highest.QuadPart = constraint ? constraint->QuadPart : (m_Dma32 ? 0xFFFFFFFFLL : 0x7FFFFFFFFFFFFFFFLL);
        m_Buffer = MmAllocateContiguousMemorySpecifyCache(size, lowest, highest, boundary, MmCached);
        if (!m_Buffer) return STATUS_INSUFFICIENT_RESOURCES;
        m_Allocated = m_Size = size;
        return STATUS_SUCCESS;
    }
    void FreeBuffer() override {
        if (!m_Buffer) return;
        // The free must repeat the allocation's size and cache type, hence m_Allocated:
        // SetBufferSize may have lowered m_Size.
        MmFreeContiguousMemorySpecifyCache(m_Buffer, m_Allocated, MmCached);
        m_Buffer = nullptr;
        m_Allocated = m_Size = 0;
    }
    ULONG TransferCount() override { return m_Maximum; }
    ULONG MaximumBufferSize() override { return m_Maximum; }
    ULONG AllocatedBufferSize() override { return m_Allocated; }
    ULONG BufferSize() override { return m_Size; }
    // Clamps instead of failing: with 4096 bytes allocated, asking for 8192 sets 4096. Without a
    // buffer the result is 0.
    void SetBufferSize(ULONG size) override { m_Size = size <= m_Allocated ? size : m_Allocated; }
    PVOID SystemAddress() override { return m_Buffer; }
    PHYSICAL_ADDRESS PhysicalAddress() override {
        PHYSICAL_ADDRESS none{};
        return m_Buffer ? MmGetPhysicalAddress(m_Buffer) : none;
    }
    // Fetched on first use and then cached. The destructor gives the adapter back, so callers must
    // not do so. Without a device the result is null.
    PADAPTER_OBJECT GetAdapterObject() override {
        if (!m_Adapter && m_Device) {
            DEVICE_DESCRIPTION d{};
            d.Master = TRUE;
            d.Dma32BitAddresses = m_Dma32;
            d.InterfaceType = PCIBus;
            d.MaximumLength = m_Maximum;
            ULONG map_registers = 0;
            m_Adapter = IoGetDmaAdapter(m_Device, &d, &map_registers);
        }
        return m_Adapter;
    }
    // The port copies only inside the buffer; anything else is refused.
    void CopyTo(PVOID destination, PVOID source, ULONG count) override {
        if (Inside(destination, count)) RtlCopyMemory(destination, source, count);
    }
    void CopyFrom(PVOID destination, PVOID source, ULONG count) override {
        if (Inside(source, count)) RtlCopyMemory(destination, source, count);
    }

private:
    // Measured against the allocated length, not the one in use. With 4096 bytes and a count of
    // 256, the last accepted offset is 3840. The count is compared first so that the subtraction
    // cannot wrap below zero.
    bool Inside(PVOID p, ULONG count) const {
        auto* b = static_cast<PUCHAR>(m_Buffer);
        auto* q = static_cast<PUCHAR>(p);
        return b && q >= b && count <= m_Allocated && (ULONG)(q - b) <= m_Allocated - count;
    }

    ULONG m_Maximum;
    bool m_Dma32;
    PDEVICE_OBJECT m_Device;
    PVOID m_Buffer = nullptr;
    ULONG m_Allocated = 0, m_Size = 0;
    PDMA_ADAPTER m_Adapter = nullptr;
};

NTSTATUS CDmaChannel::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDmaChannel)) {
        *object = static_cast<IDmaChannel*>(this);
        // Forwards to the outer unknown, so the reference is counted where the caller's Release
        // will land.
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

}  // namespace

namespace plat::portcls::detail {

NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, POOL_TYPE pool, ULONG maximum_length,
                             BOOLEAN dma32, BOOLEAN, PDEVICE_OBJECT device) {
    if (!channel || maximum_length == 0) return STATUS_INVALID_PARAMETER;
    *channel = nullptr;
    // The output is already null here, so a set failure leaves the caller no stale pointer.
    if (state().dma_failure != STATUS_SUCCESS) return state().dma_failure;
    auto* object = new (pool, MakePoolTag("PcDc")) CDmaChannel(outer, maximum_length, dma32 != FALSE, device);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    // Objects start with a count of zero; this first reference is the caller's. The non-delegating
    // form counts on the channel itself even when there is an outer object.
    object->NonDelegatingAddRef();
    *channel = object;
    return STATUS_SUCCESS;
}

}  // namespace plat::portcls::detail
