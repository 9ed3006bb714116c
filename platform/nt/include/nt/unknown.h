// The one object interface that kernel-mode objects (port class) and user-mode COM objects share:
// IUnknown, whose results are NTSTATUS in the kernel and HRESULT in user mode (both LONG).
#pragma once

#include "nt/types.h"

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
public:
    virtual LONG QueryInterface(REFIID riid, PVOID* object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* PUNKNOWN;
typedef IUnknown* LPUNKNOWN;
