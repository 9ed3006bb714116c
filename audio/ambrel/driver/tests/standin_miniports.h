// Stand-ins for the topology and wave miniports that start-up installs, until the real ones are
// built; each records what the port class did with it, and a knob per object makes its Init,
// creation or interface fail. Tests and the host program's scenario use them.
#pragma once

#include "ambrel/driver/ambrel.h"

namespace ambrel_test {

struct FakeKnobs {
    NTSTATUS topology_create = STATUS_SUCCESS;
    NTSTATUS topology_init = STATUS_SUCCESS;
    bool topology_answers_zeb = true;
    NTSTATUS wave_create = STATUS_SUCCESS;
    NTSTATUS wave_init = STATUS_SUCCESS;
    int live_miniports = 0;
};
inline FakeKnobs g_fakes;

// The part both stand-ins share: no filter of their own, and the adapter kept from Init.
template <class Interface>
class FakeMiniport : public Interface, public CUnknown {
public:
    explicit FakeMiniport(PUNKNOWN outer) : CUnknown(outer) { ++g_fakes.live_miniports; }
    ~FakeMiniport() override {
        if (m_Adapter) m_Adapter->Release();
        --g_fakes.live_miniports;
    }
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR*) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override {
        return STATUS_NOT_SUPPORTED;
    }

protected:
    NTSTATUS Keep(PUNKNOWN adapter, NTSTATUS knob) {
        if (!NT_SUCCESS(knob)) return knob;
        m_Adapter = adapter;
        adapter->AddRef();
        return STATUS_SUCCESS;
    }
    PUNKNOWN m_Adapter = nullptr;
};

class FakeTopology : public FakeMiniport<IMiniportTopology>, public TopologyZEB {
public:
    using FakeMiniport::FakeMiniport;
    DECLARE_STD_UNKNOWN()
    NTSTATUS Init(PUNKNOWN adapter, PRESOURCELIST, PPORTTOPOLOGY) override {
        NTSTATUS status = Keep(adapter, g_fakes.topology_init);
        if (!NT_SUCCESS(status)) return status;
        // Registers itself with the controller, which it reaches through the codec.
        PCODEC codec = nullptr;
        if (NT_SUCCESS(adapter->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&codec)))) {
            PCONTROLLER controller = nullptr;
            codec->GetController(&controller);
            controller->SetMiniPortTopology(this);
            codec->Release();
        }
        return STATUS_SUCCESS;
    }
    // Mixer pin n is filter pin n - 5 here, so the connections show which pins were asked for.
    ULONG GetOSPin(ULONG mixer_pin) override { return mixer_pin - 5; }
};

inline NTSTATUS FakeTopology::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) ||
        IsEqualGUID(riid, IID_IMiniportTopology)) {
        *object = static_cast<IMiniportTopology*>(this);
    } else if (IsEqualGUID(riid, IID_TopologyZEB) && g_fakes.topology_answers_zeb) {
        *object = static_cast<TopologyZEB*>(this);
    } else {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    static_cast<PUNKNOWN>(*object)->AddRef();
    return STATUS_SUCCESS;
}

class FakeWaveCyclic : public FakeMiniport<IMiniportWaveCyclic> {
public:
    using FakeMiniport::FakeMiniport;
    DECLARE_STD_UNKNOWN()
    NTSTATUS Init(PUNKNOWN adapter, PRESOURCELIST, PPORTWAVECYCLIC) override { return Keep(adapter, g_fakes.wave_init); }
    NTSTATUS NewStream(PMINIPORTWAVECYCLICSTREAM*, PUNKNOWN, POOL_TYPE, ULONG, BOOLEAN, PKSDATAFORMAT, PDMACHANNEL*,
                       PSERVICEGROUP*) override {
        return STATUS_NOT_SUPPORTED;
    }
};

inline NTSTATUS FakeWaveCyclic::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) ||
        IsEqualGUID(riid, IID_IMiniportWaveCyclic)) {
        *object = static_cast<IMiniportWaveCyclic*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

template <class T>
NTSTATUS CreateFake(PUNKNOWN* unknown, NTSTATUS knob) {
    if (!NT_SUCCESS(knob)) return knob;
    auto* object = new (NonPagedPool, MakePoolTag("PcCr")) T(nullptr);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    *unknown = static_cast<IMiniport*>(object);
    (*unknown)->AddRef();
    return STATUS_SUCCESS;
}
inline NTSTATUS CreateFakeTopology(PUNKNOWN* u) { return CreateFake<FakeTopology>(u, g_fakes.topology_create); }
inline NTSTATUS CreateFakeWaveCyclic(PUNKNOWN* u) { return CreateFake<FakeWaveCyclic>(u, g_fakes.wave_create); }

}  // namespace ambrel_test
