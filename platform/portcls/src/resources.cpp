// Resource lists.
#include <vector>

#include "internal.h"

namespace {

// Keeps a device's translated and untranslated descriptors in two vectors that run in step, and
// answers lookups by type and index from them. Entries arrive in bulk through Fill when a list is
// made, or singly through AddEntry. The flat CM_RESOURCE_LIST form is built on demand and cached
// until an entry is added. The Resources builder at the end collects descriptors and feeds them
// through the same AddEntry path.
class CResourceList : public IResourceList, public CUnknown {
public:
    DEFINE_STD_CONSTRUCTOR(CResourceList)
    DECLARE_STD_UNKNOWN()

    ULONG NumberOfEntries() override { return (ULONG)m_Translated.size(); }
    ULONG NumberOfEntriesOfType(CM_RESOURCE_TYPE type) override {
        ULONG n = 0;
        for (const auto& e : m_Translated)
            if (e.Type == type) ++n;
        return n;
    }
    PCM_PARTIAL_RESOURCE_DESCRIPTOR FindTranslatedEntry(CM_RESOURCE_TYPE type, ULONG index) override {
        return Find(m_Translated, type, index);
    }
    PCM_PARTIAL_RESOURCE_DESCRIPTOR FindUntranslatedEntry(CM_RESOURCE_TYPE type, ULONG index) override {
        return Find(m_Untranslated, type, index);
    }
    NTSTATUS AddEntry(PCM_PARTIAL_RESOURCE_DESCRIPTOR translated, PCM_PARTIAL_RESOURCE_DESCRIPTOR untranslated) override {
        if (!translated) return STATUS_INVALID_PARAMETER;
        // A maximum of 0 means no limit, as PcNewResourceList leaves it. With a maximum of 2 the
        // third call fails and neither vector changes.
        if (m_Maximum && m_Translated.size() >= m_Maximum) return STATUS_INSUFFICIENT_RESOURCES;
        m_Translated.push_back(*translated);
        m_Untranslated.push_back(untranslated ? *untranslated : *translated);
        m_ListsStale = true;
        return STATUS_SUCCESS;
    }
    NTSTATUS AddEntryFromParent(IResourceList* parent, CM_RESOURCE_TYPE type, ULONG index) override {
        if (!parent) return STATUS_INVALID_PARAMETER;
        PCM_PARTIAL_RESOURCE_DESCRIPTOR t = parent->FindTranslatedEntry(type, index);
        if (!t) return STATUS_INVALID_PARAMETER;
        return AddEntry(t, parent->FindUntranslatedEntry(type, index));
    }
    PCM_RESOURCE_LIST TranslatedList() override { return List(true); }
    PCM_RESOURCE_LIST UntranslatedList() override { return List(false); }

    void SetMaximum(ULONG maximum) { m_Maximum = maximum; }
    void AddList(PCM_RESOURCE_LIST list, std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& into) {
        if (!list) return;
        // Only the first full descriptor is read: each ends in a variable number of partial
        // descriptors, so plain indexing would not find List[1].
        for (ULONG f = 0; f < list->Count && f < 1; ++f)
            for (ULONG i = 0; i < list->List[f].PartialResourceList.Count; ++i)
                into.push_back((&list->List[f].PartialResourceList.PartialDescriptors[0])[i]);
    }
    // Leaves m_ListsStale alone, so it has to run before the first List call, while the flag still
    // has its initial true.
    void Fill(PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST untranslated) {
        AddList(translated, m_Translated);
        AddList(untranslated ? untranslated : translated, m_Untranslated);
        // Keeps both vectors equally long: 3 translated against 2 untranslated entries give a
        // zeroed third one, and surplus untranslated entries are dropped.
        m_Untranslated.resize(m_Translated.size());
    }

private:
    static PCM_PARTIAL_RESOURCE_DESCRIPTOR Find(std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& list,
                                                CM_RESOURCE_TYPE type, ULONG index) {
        // The index counts only entries of the wanted type, as a failed type test skips the
        // decrement. For port, interrupt, port and index 1, the first port lowers index to 0, the
        // interrupt leaves it, and the second port is returned. The pointer refers into the
        // vector, so a later AddEntry may invalidate it.
        for (auto& e : list)
            if (e.Type == type && index-- == 0) return &e;
        return nullptr;
    }
    // The returned pointer belongs to the list and holds until a call after an AddEntry rebuilds
    // both blocks.
    PCM_RESOURCE_LIST List(bool translated) {
        if (m_ListsStale) {
            Build(m_TranslatedBlock, m_Translated);
            Build(m_UntranslatedBlock, m_Untranslated);
            m_ListsStale = false;
        }
        auto& block = translated ? m_TranslatedBlock : m_UntranslatedBlock;
        return reinterpret_cast<PCM_RESOURCE_LIST>(block.data());
    }
    static void Build(std::vector<uint64_t>& block, const std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& entries) {
        size_t bytes = sizeof(CM_RESOURCE_LIST) + entries.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
        // 64-bit words keep the block aligned for the structures laid over it, and the extra word
        // covers the division's remainder: 44 bytes give 44 / 8 + 1 = 6 words, or 48 bytes.
        block.assign(bytes / sizeof(uint64_t) + 1, 0);
        auto* list = reinterpret_cast<PCM_RESOURCE_LIST>(block.data());
        list->Count = 1;
        list->List[0].InterfaceType = PCIBus;
        list->List[0].PartialResourceList.Count = (ULONG)entries.size();
        PCM_PARTIAL_RESOURCE_DESCRIPTOR out = list->List[0].PartialResourceList.PartialDescriptors;
        for (size_t i = 0; i < entries.size(); ++i) out[i] = entries[i];
    }

    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> m_Translated, m_Untranslated;
    std::vector<uint64_t> m_TranslatedBlock, m_UntranslatedBlock;
    bool m_ListsStale = true;
    ULONG m_Maximum = 0;
};

NTSTATUS CResourceList::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IResourceList)) {
        *object = static_cast<IResourceList*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

CResourceList* Create(PUNKNOWN outer, POOL_TYPE pool) {
    auto* list = new (pool, MakePoolTag("PcRl")) CResourceList(outer);
    // The caller's reference, counted on the object itself even when there is an outer unknown.
    if (list) list->NonDelegatingAddRef();
    return list;
}

}  // namespace

NTSTATUS PcNewResourceList(PRESOURCELIST* out, PUNKNOWN outer, POOL_TYPE pool, PCM_RESOURCE_LIST translated,
                           PCM_RESOURCE_LIST untranslated) {
    if (!out) return STATUS_INVALID_PARAMETER;
    CResourceList* list = Create(outer, pool);
    if (!list) return STATUS_INSUFFICIENT_RESOURCES;
    list->Fill(translated, untranslated);
    *out = list;
    return STATUS_SUCCESS;
}

NTSTATUS PcNewResourceSublist(PRESOURCELIST* out, PUNKNOWN outer, POOL_TYPE pool, PRESOURCELIST parent,
                              ULONG maximum) {
    // Zero is refused because AddEntry would read it as no limit.
    if (!out || !parent || !maximum) return STATUS_INVALID_PARAMETER;
    CResourceList* list = Create(outer, pool);
    if (!list) return STATUS_INSUFFICIENT_RESOURCES;
    list->SetMaximum(maximum);
    *out = list;
    return STATUS_SUCCESS;
}

namespace plat::portcls {

Resources& Resources::port(ULONG start, ULONG length) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
    d.Type = CmResourceTypePort;
    d.Flags = CM_RESOURCE_PORT_IO;
    d.u.Port.Start.QuadPart = start;
    d.u.Port.Length = length;
    entries.push_back(d);
    return *this;
}

Resources& Resources::memory(ULONG start, ULONG length) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
    d.Type = CmResourceTypeMemory;
    d.u.Memory.Start.QuadPart = start;
    d.u.Memory.Length = length;
    entries.push_back(d);
    return *this;
}

Resources& Resources::interrupt(ULONG vector, ULONG level) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
    d.Type = CmResourceTypeInterrupt;
    d.u.Interrupt.Vector = vector;
    d.u.Interrupt.Level = level;
    // Affinity is a processor bit mask, so 1 selects processor 0.
    d.u.Interrupt.Affinity = 1;
    entries.push_back(d);
    return *this;
}

PRESOURCELIST new_resource_list(const Resources& resources) {
    PRESOURCELIST list = nullptr;
    if (!NT_SUCCESS(PcNewResourceList(&list, nullptr, NonPagedPool, nullptr, nullptr))) return nullptr;
    // Iterates over copies because AddEntry takes non-const pointers and resources is const.
    for (auto e : resources.entries) list->AddEntry(&e, &e);
    return list;
}

}  // namespace plat::portcls
