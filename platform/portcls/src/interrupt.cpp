// Interrupt sync objects: the service routines of one interrupt, run in order at device level.
#include <vector>

#include "internal.h"

namespace {

// Shares one interrupt among several registered service routines and lets other code run in step
// with them. PcNewInterruptSync reads vector and level from the resource list and returns an
// unconnected object; routines are then registered and Connect hooks the interrupt. When it fires,
// Service recovers the object from its context and Serve walks the routine list as the mode
// directs. CallSynchronizedRoutine runs a caller's routine under the same interrupt lock while
// connected.
constexpr KIRQL kDeviceLevel = 5;

class CInterruptSync : public IInterruptSync, public CUnknown {
public:
    CInterruptSync(PUNKNOWN outer, ULONG vector, KIRQL level, INTERRUPTSYNCMODE mode)
        : CUnknown(outer), m_Vector(vector), m_Level(level), m_Mode(mode) {
        KeInitializeSpinLock(&m_Lock);
    }
    // The connected interrupt holds a raw pointer to this object as its context, so it must be
    // unhooked before the memory goes.
    ~CInterruptSync() override { Disconnect(); }
    DECLARE_STD_UNKNOWN()

    NTSTATUS CallSynchronizedRoutine(PINTERRUPTSYNCROUTINE routine, PVOID context) override {
        if (!routine) return STATUS_INVALID_PARAMETER;
        // KeSynchronizeExecution passes a single context and returns a BOOLEAN, so the arguments
        // and the routine's NTSTATUS travel in this structure.
        Call call{this, routine, context, STATUS_SUCCESS};
        if (m_Interrupt) {
            KeSynchronizeExecution(m_Interrupt, Synchronized, &call);
        } else {
            KIRQL old;
            // With no interrupt connected there is no interrupt object to synchronize on; the
            // routine still runs at the IRQL it would see when connected.
            KeRaiseIrql(m_Level, &old);
            Synchronized(&call);
            KeLowerIrql(old);
        }
        return call.status;
    }
    PKINTERRUPT GetKInterrupt() override { return m_Interrupt; }
    NTSTATUS Connect() override {
        // A repeated Connect succeeds without hooking the interrupt twice, which would lose the
        // first interrupt object.
        if (m_Interrupt) return STATUS_SUCCESS;
        return IoConnectInterrupt(&m_Interrupt, Service, this, &m_Lock, m_Vector, m_Level, m_Level, LevelSensitive,
                                  TRUE, 1, FALSE);
    }
    void Disconnect() override {
        if (!m_Interrupt) return;
        IoDisconnectInterrupt(m_Interrupt);
        m_Interrupt = nullptr;
    }
    NTSTATUS RegisterServiceRoutine(PINTERRUPTSYNCROUTINE routine, PVOID context, BOOLEAN first) override {
        if (!routine) return STATUS_INVALID_PARAMETER;
        // Position decides who is asked first. Registering A and B with `first` false, then C with
        // it true, gives C, A, B.
        if (first)
            m_Routines.insert(m_Routines.begin(), {routine, context});
        else
            m_Routines.push_back({routine, context});
        return STATUS_SUCCESS;
    }

private:
    struct Routine {
        PINTERRUPTSYNCROUTINE routine;
        PVOID context;
    };
    struct Call {
        CInterruptSync* self;
        PINTERRUPTSYNCROUTINE routine;
        PVOID context;
        NTSTATUS status;
    };
    static BOOLEAN Synchronized(PVOID context) {
        auto* call = static_cast<Call*>(context);
        call->status = call->routine(call->self, call->context);
        return TRUE;
    }
    static BOOLEAN Service(PKINTERRUPT, PVOID context) { return static_cast<CInterruptSync*>(context)->Serve(); }
    // Normal mode stops at the first routine that succeeds. The other modes run the whole list,
    // and repeat mode starts again until a full pass claims nothing. If A succeeds in pass one and
    // no routine does in pass two, repeat mode ends after two passes and still returns TRUE,
    // because `claimed` remembers the first.
    BOOLEAN Serve() {
        bool claimed = false;
        for (;;) {
            bool claimed_now = false;
            for (const Routine& r : m_Routines) {
                if (NT_SUCCESS(r.routine(this, r.context))) {
                    claimed_now = true;
                    if (m_Mode == InterruptSyncModeNormal) return TRUE;
                }
            }
            claimed |= claimed_now;
            if (m_Mode != InterruptSyncModeRepeat || !claimed_now) break;
        }
        return claimed;
    }

    ULONG m_Vector;
    KIRQL m_Level;
    INTERRUPTSYNCMODE m_Mode;
    KSPIN_LOCK m_Lock;
    PKINTERRUPT m_Interrupt = nullptr;
    std::vector<Routine> m_Routines;
};

NTSTATUS CInterruptSync::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IInterruptSync)) {
        *object = static_cast<IInterruptSync*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

}  // namespace

NTSTATUS PcNewInterruptSync(PINTERRUPTSYNC* sync, PUNKNOWN outer, PRESOURCELIST resource_list, ULONG resource_index,
                            INTERRUPTSYNCMODE mode) {
    if (!sync || !resource_list) return STATUS_INVALID_PARAMETER;
    *sync = nullptr;
    PCM_PARTIAL_RESOURCE_DESCRIPTOR entry = resource_list->FindTranslatedInterrupt(resource_index);
    if (!entry) return STATUS_INVALID_PARAMETER;
    // A resource level of 0 falls back to kDeviceLevel, so 0 becomes 5 while 7 stays 7.
    KIRQL level = entry->u.Interrupt.Level ? (KIRQL)entry->u.Interrupt.Level : kDeviceLevel;
    auto* object = new (NonPagedPool, MakePoolTag("PcIs")) CInterruptSync(outer, entry->u.Interrupt.Vector, level, mode);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    object->NonDelegatingAddRef();
    *sync = object;
    return STATUS_SUCCESS;
}
