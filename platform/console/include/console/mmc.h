// The management console's snap-in interfaces that an extension implements or is handed: the data
// object of a node, the property sheet's callback, the property sheet extension and the about object.
#pragma once

#include "com/objbase.h"
#include "console/user.h"

typedef WORD CLIPFORMAT;
#define TYMED_HGLOBAL 1
typedef struct tagFORMATETC {
    CLIPFORMAT cfFormat;
    LPVOID ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
} FORMATETC;
// The stand-in's medium: the caller's buffer and its size in bytes.
typedef struct tagSTGMEDIUM {
    DWORD tymed;
    LPVOID hGlobal;
    DWORD cbGlobal;
} STGMEDIUM;
#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070L)

inline constexpr IID IID_IDataObject = {0x0000010e, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPropertySheetCallback = {0x85DE64DD, 0xEF21, 0x11cf, {0xA2, 0x85, 0x00, 0xC0, 0x4F, 0xD8, 0xDB, 0xE6}};
inline constexpr IID IID_IExtendPropertySheet = {0x85DE64DC, 0xEF21, 0x11cf, {0xA2, 0x85, 0x00, 0xC0, 0x4F, 0xD8, 0xDB, 0xE6}};
inline constexpr IID IID_ISnapinAbout = {0x1245208C, 0xA151, 0x11D0, {0xA7, 0xD7, 0x00, 0xC0, 0x4F, 0xD9, 0x09, 0xDD}};

class IDataObject : public IUnknown {
public:
    // Copies the node's data in that format into the caller's medium.
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;

protected:
    ~IDataObject() = default;
};
typedef IDataObject* LPDATAOBJECT;

class IPropertySheetCallback : public IUnknown {
public:
    virtual HRESULT AddPage(HPROPSHEETPAGE page) = 0;
    virtual HRESULT RemovePage(HPROPSHEETPAGE page) = 0;

protected:
    ~IPropertySheetCallback() = default;
};
typedef IPropertySheetCallback* LPPROPERTYSHEETCALLBACK;

class IExtendPropertySheet : public IUnknown {
public:
    virtual HRESULT CreatePropertyPages(LPPROPERTYSHEETCALLBACK callback, LONG_PTR handle, LPDATAOBJECT data) = 0;
    virtual HRESULT QueryPagesFor(LPDATAOBJECT data) = 0;

protected:
    ~IExtendPropertySheet() = default;
};

class ISnapinAbout : public IUnknown {
public:
    virtual HRESULT GetSnapinDescription(LPOLESTR* description) = 0;
    virtual HRESULT GetProvider(LPOLESTR* provider) = 0;
    virtual HRESULT GetSnapinVersion(LPOLESTR* version) = 0;
    virtual HRESULT GetSnapinImage(HICON* icon) = 0;
    virtual HRESULT GetStaticFolderImage(HBITMAP* small_image, HBITMAP* small_open, HBITMAP* large_image,
                                         COLORREF* mask) = 0;

protected:
    ~ISnapinAbout() = default;
};
