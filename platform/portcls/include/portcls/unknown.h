// The COM-style object base of the port-class model: IUnknown, the non-delegating unknown that
// objects aggregate through, reference counting, and allocation from tagged pool.
#pragma once

#include "nt/kernel.h"
#include "nt/unknown.h"

class INonDelegatingUnknown {
public:
    virtual NTSTATUS NonDelegatingQueryInterface(REFIID riid, PVOID* object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
typedef INonDelegatingUnknown* PNONDELEGATINGUNKNOWN;

// Objects of the port-class model come from tagged pool, zero-filled, and go back to it on their
// last release. The allocation may fail: it is noexcept, so a null block constructs nothing. It is
// the port class's (not inline), so the zero fill is never folded away before a constructor.
void* operator new(size_t size, POOL_TYPE pool, ULONG tag) noexcept;
void* operator new(size_t size, POOL_TYPE pool) noexcept;
inline void operator delete(void* block, POOL_TYPE, ULONG) { ExFreePool(block); }
inline void operator delete(void* block, POOL_TYPE) { ExFreePool(block); }

// A class whose objects live in pool; `delete` gives the block back.
class CPoolObject {
public:
    static void operator delete(void* block) {
        if (block) ExFreePool(block);
    }
};

// The standard non-delegating unknown. Without an outer unknown the object is its own outer
// unknown: its IUnknown calls land on the non-delegating methods.
class CUnknown : public INonDelegatingUnknown, public CPoolObject {
public:
    explicit CUnknown(PUNKNOWN outer) : m_lRefCount(0), m_Self(this), m_pUnknownOuter(outer ? outer : &m_Self) {}
    virtual ~CUnknown() = default;
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    PUNKNOWN GetOuterUnknown() const { return m_pUnknownOuter; }
    LONG GetReferenceCount() const { return m_lRefCount; }

    NTSTATUS NonDelegatingQueryInterface(REFIID riid, PVOID* object) override;
    ULONG NonDelegatingAddRef() override { return (ULONG)InterlockedIncrement(&m_lRefCount); }
    ULONG NonDelegatingRelease() override;

private:
    class Self : public IUnknown {
    public:
        explicit Self(CUnknown* owner) : m_Owner(owner) {}
        NTSTATUS QueryInterface(REFIID riid, PVOID* object) override {
            return m_Owner->NonDelegatingQueryInterface(riid, object);
        }
        ULONG AddRef() override { return m_Owner->NonDelegatingAddRef(); }
        ULONG Release() override { return m_Owner->NonDelegatingRelease(); }

    private:
        CUnknown* m_Owner;
    };

    LONG m_lRefCount;
    Self m_Self;
    PUNKNOWN m_pUnknownOuter;
};

inline NTSTATUS CUnknown::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown)) {
        *object = &m_Self;
        m_Self.AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

inline ULONG CUnknown::NonDelegatingRelease() {
    LONG left = InterlockedDecrement(&m_lRefCount);
    if (left == 0) {
        // Guards against a release from inside the destructor.
        m_lRefCount = 1;
        delete this;
    }
    return (ULONG)left;
}

// The IUnknown methods of an interface an object implements, forwarded to the outer unknown.
#define DECLARE_STD_UNKNOWN()                                                      \
    NTSTATUS NonDelegatingQueryInterface(REFIID riid, PVOID* object) override;     \
    NTSTATUS QueryInterface(REFIID riid, PVOID* object) override {                 \
        return GetOuterUnknown()->QueryInterface(riid, object);                    \
    }                                                                              \
    ULONG AddRef() override { return GetOuterUnknown()->AddRef(); }                \
    ULONG Release() override { return GetOuterUnknown()->Release(); }

#define DEFINE_STD_CONSTRUCTOR(Class) \
    explicit Class(PUNKNOWN outer) : CUnknown(outer) {}
