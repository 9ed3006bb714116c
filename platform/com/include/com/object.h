// IUnknown's three slots for an object that implements one interface of its family: QueryInterface
// answers IUnknown and that interface, and the last Release deletes the object.
#pragma once

#include <atomic>

#include "com/objbase.h"

template <class Interface>
class ComObject : public Interface {
public:
    explicit ComObject(REFIID iid) : iid_(iid) {}
    virtual ~ComObject() = default;
    LONG QueryInterface(REFIID riid, PVOID* object) override {
        if (!object) return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, iid_)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        ULONG left = --references_;
        if (!left) delete this;
        return left;
    }

private:
    IID iid_;
    std::atomic<ULONG> references_{0};
};
