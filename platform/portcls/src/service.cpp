// Service groups: a request for service runs every member's RequestService from a DPC.
#include <vector>

#include "internal.h"

namespace {

// Runs every member sink at DISPATCH_LEVEL, either directly, from a queued DPC, or from a timer
// that queues the same DPC. All three routes end in Serve, which walks a snapshot of the member
// list. The group holds one reference per membership, taken in AddMember and dropped in
// RemoveMember or the destructor.
class CServiceGroup : public IServiceGroup, public CUnknown {
public:
    explicit CServiceGroup(PUNKNOWN outer) : CUnknown(outer) {
        KeInitializeDpc(&m_Dpc, Deferred, this);
        KeInitializeTimer(&m_Timer);
    }
    ~CServiceGroup() override {
        // The timer goes first because its expiry queues the DPC; removing the DPC before that
        // would let the timer queue it again.
        KeCancelTimer(&m_Timer);
        KeRemoveQueueDpc(&m_Dpc);
        for (PSERVICESINK sink : m_Members) sink->Release();
    }
    DECLARE_STD_UNKNOWN()

    void RequestService() override {
        if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            Serve();
            KeLowerIrql(old);
        } else {
            // Inserting a DPC that is already queued does nothing, so several requests made before
            // it runs lead to one pass.
            KeInsertQueueDpc(&m_Dpc, nullptr, nullptr);
        }
    }
    NTSTATUS AddMember(PSERVICESINK sink) override {
        if (!sink) return STATUS_INVALID_PARAMETER;
        sink->AddRef();
        m_Members.push_back(sink);
        return STATUS_SUCCESS;
    }
    void RemoveMember(PSERVICESINK sink) override {
        for (auto it = m_Members.begin(); it != m_Members.end(); ++it)
            if (*it == sink) {
                // Erasing invalidates the iterator, so the loop ends here. A sink added twice
                // loses one membership and stays in the group.
                m_Members.erase(it);
                sink->Release();
                return;
            }
    }
    void SupportDelayedService() override { m_Delayed = true; }
    void RequestDelayedService(ULONGLONG delay) override {
        if (!m_Delayed) return;
        LARGE_INTEGER due;
        due.QuadPart = (LONGLONG)delay;
        // Setting a pending timer replaces its due time, so one delayed pass at most is
        // outstanding.
        KeSetTimer(&m_Timer, due, &m_Dpc);
    }
    void CancelDelayedService() override { KeCancelTimer(&m_Timer); }

private:
    static VOID Deferred(PKDPC, PVOID context, PVOID, PVOID) { static_cast<CServiceGroup*>(context)->Serve(); }
    void Serve() {
        // A member may leave the group while it is served.
        std::vector<PSERVICESINK> members = m_Members;
        for (PSERVICESINK sink : members) sink->RequestService();
    }

    std::vector<PSERVICESINK> m_Members;
    KDPC m_Dpc;
    KTIMER m_Timer;
    bool m_Delayed = false;
};

NTSTATUS CServiceGroup::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IServiceSink) ||
        IsEqualGUID(riid, IID_IServiceGroup)) {
        *object = static_cast<IServiceGroup*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

}  // namespace

NTSTATUS PcNewServiceGroup(PSERVICEGROUP* group, PUNKNOWN outer) {
    if (!group) return STATUS_INVALID_PARAMETER;
    // Nonpaged pool is required because the object embeds the KDPC and KTIMER that the kernel uses
    // at raised IRQL.
    auto* object = new (NonPagedPool, MakePoolTag("PcSg")) CServiceGroup(outer);
    if (!object) {
        *group = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    object->NonDelegatingAddRef();
    *group = object;
    return STATUS_SUCCESS;
}
