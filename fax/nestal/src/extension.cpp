// The property sheet extension of the fax device provider node: one page.
#include <new>

#include "nestal/src/nestal.h"

namespace nestal {
namespace {

class Extension : public CountedObject<IExtendPropertySheet> {
public:
    // The fax service manager's formats; the page reads nothing through them.
    Extension() : CountedObject(IID_IExtendPropertySheet) {
        RegisterClipboardFormatA("FAXSRV_FSPGuid");
        RegisterClipboardFormatA("FAXSRV_ServerName");
    }

    HRESULT CreatePropertyPages(LPPROPERTYSHEETCALLBACK callback, LONG_PTR, LPDATAOBJECT) override {
        if (!callback) return E_POINTER;
        PROPSHEETPAGEA page{};
        page.dwSize = sizeof page;
        page.dwFlags = PSP_USETITLE | PSP_USEICONID;
        page.hInstance = instance();
        page.pszTemplate = MAKEINTRESOURCEA(kPageDialog);
        page.pszIcon = MAKEINTRESOURCEA(kIcon);
        page.pszTitle = kPageTitle;
        page.pfnDlgProc = page_procedure;
        page.lParam = reinterpret_cast<LPARAM>(this);
        HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page);
        if (!handle) return E_UNEXPECTED;
        return callback->AddPage(handle);
    }
    HRESULT QueryPagesFor(LPDATAOBJECT) override { return S_OK; }
};

}  // namespace

IUnknown* make_extension() { return static_cast<IExtendPropertySheet*>(new (std::nothrow) Extension); }

}  // namespace nestal
