// Property sheet pages and the console's side of a property sheet extension: the node's data object,
// the sheet's callback, page activation with its notifications and refusals, and the about object.
#include <cstring>

#include "internal.h"
#include "win32/registry.h"

using namespace plat::console::detail;

// The console's own record behind an HPROPSHEETPAGE: a copy of the caller's page, plus the dialog
// and icon that DestroyPropertySheetPage has to release with it.
struct _PSP {
    PROPSHEETPAGEA page;
    Window* dialog = nullptr;  // made at the first activation
    HICON icon = nullptr;
};

namespace plat::console {
namespace {

std::string narrow(LPCOLESTR text) {
    std::string out;
    if (text)
        for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

std::string guid_text(REFGUID guid) {
    OLECHAR text[40];
    return StringFromGUID2(guid, text, 40) ? narrow(text) : "";
}

// A node's data object: its node type and the named formats the caller gave.
class NodeData final : public IDataObject {
public:
    NodeData(REFGUID node_type, std::vector<std::pair<std::string, std::string>> formats) {
        // The node type travels as the GUID's raw 16 bytes. It goes in last, and GetDataHere takes
        // the first match, so a format of the same name among the caller's own would win.
        formats.emplace_back("CCF_NODETYPE", std::string(reinterpret_cast<const char*>(&node_type), sizeof(GUID)));
        for (auto& [name, bytes] : formats) data_.emplace_back(RegisterClipboardFormatA(name.c_str()), bytes);
    }
    LONG QueryInterface(REFIID riid, PVOID* object) override {
        if (!object) return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    // Owned by the sheet, which outlives every call the extension makes.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium || format->tymed != TYMED_HGLOBAL || medium->tymed != TYMED_HGLOBAL) return DV_E_FORMATETC;
        for (auto& [id, bytes] : data_) {
            if (id != format->cfFormat) continue;
            // The caller brings the memory, and hGlobal is used as a plain pointer to cbGlobal
            // bytes. A value goes over whole or not at all: the 5 bytes of "HOST" and its
            // terminator do not fit a room of 2, which gives STG_E_MEDIUMFULL.
            if (!medium->hGlobal || medium->cbGlobal < bytes.size()) return STG_E_MEDIUMFULL;
            std::memcpy(medium->hGlobal, bytes.data(), bytes.size());
            return S_OK;
        }
        return DV_E_FORMATETC;
    }

private:
    std::vector<std::pair<UINT, std::string>> data_;
};

}  // namespace

struct PropertySheet::State final : IPropertySheetCallback {
    HRESULT result = S_OK;
    Window* sheet = nullptr;
    std::vector<HPROPSHEETPAGE> pages;
    size_t active = 0;

    // Hands out no counted reference: AddRef and Release return fixed numbers, because the
    // PropertySheet owns this object.
    LONG QueryInterface(REFIID riid, PVOID* object) override {
        if (!object) return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPropertySheetCallback)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IPropertySheetCallback*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT AddPage(HPROPSHEETPAGE page) override {
        if (!page) return E_INVALIDARG;
        pages.push_back(page);
        return S_OK;
    }
    HRESULT RemovePage(HPROPSHEETPAGE page) override {
        // The page leaves the list before it is destroyed, so the list keeps no dead handle. A
        // page that is not in the list is left alone.
        auto n = std::erase(pages, page);
        if (n) DestroyPropertySheetPage(page);
        return n ? S_OK : E_INVALIDARG;
    }

    // Makes the dialog at first need and keeps it. The procedure gets the address of the page
    // inside the heap record, which stays put for the page's life. A template that cannot be found
    // leaves the dialog null, and the next call tries again.
    Window* page_dialog(size_t i) {
        HPROPSHEETPAGE p = pages[i];
        if (!p->dialog)
            p->dialog = make_dialog(p->page.hInstance, p->page.pszTemplate, sheet, p->page.pfnDlgProc,
                                    reinterpret_cast<LPARAM>(&p->page));
        return p->dialog;
    }
    // The answer is what the procedure left in DWLP_MSGRESULT, or 0 if it did not handle the
    // message. The header lives on the stack, so it is good for this call alone.
    LRESULT notify(Window* dialog, UINT code) {
        NMHDR header{handle(sheet), 0, code};
        return SendMessageA(handle(dialog), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    }
    Window* active_dialog() const { return pages.empty() ? nullptr : pages[active]->dialog; }
};

PropertySheet::PropertySheet(REFCLSID extension, REFGUID node_type,
                             std::vector<std::pair<std::string, std::string>> formats)
    : state_(std::make_unique<State>()) {
    // Lives on the constructor's stack, so an extension can use it during the two calls below but
    // not after them.
    NodeData data(node_type, std::move(formats));
    PVOID object = nullptr;
    state_->result = CoCreateInstance(extension, nullptr, CLSCTX_INPROC_SERVER, IID_IExtendPropertySheet, &object);
    if (FAILED(state_->result)) return;
    auto* e = static_cast<IExtendPropertySheet*>(object);
    // Made once the extension exists, so a class that cannot be created leaves no window behind,
    // and before CreatePropertyPages, which is given the sheet as its handle.
    state_->sheet = make_sheet();
    // S_FALSE means the extension has no pages for this node. Comparing with S_OK, not using
    // SUCCEEDED, skips page creation and keeps S_FALSE as the result.
    state_->result = e->QueryPagesFor(&data);
    if (state_->result == S_OK)
        state_->result = e->CreatePropertyPages(state_.get(), reinterpret_cast<LONG_PTR>(state_->sheet), &data);
    // The pages hold what they need of the extension (their parameter); the console lets it go.
    e->Release();
    if (state_->result == S_OK && !state_->pages.empty()) {
        Window* first = state_->page_dialog(0);
        if (first) state_->notify(first, PSN_SETACTIVE);
    }
}

PropertySheet::~PropertySheet() {
    // Pages go before the sheet: destroying the sheet deletes its child dialogs too, and the pages
    // would then hold dead dialog pointers.
    for (HPROPSHEETPAGE p : state_->pages) DestroyPropertySheetPage(p);
    std::lock_guard lock(ui_mutex());
    if (state_->sheet) destroy(state_->sheet);
}

HRESULT PropertySheet::result() const { return state_->result; }
size_t PropertySheet::pages() const { return state_->pages.size(); }

std::string PropertySheet::page_title(size_t page) const {
    if (page >= pages()) return "";
    const PROPSHEETPAGEA& p = state_->pages[page]->page;
    if ((p.dwFlags & PSP_USETITLE) && p.pszTitle) return p.pszTitle;
    Window* d = state_->pages[page]->dialog;
    return d ? d->text : "";
}

bool PropertySheet::page_has_icon(size_t page) const { return page < pages() && state_->pages[page]->icon; }
size_t PropertySheet::active() const { return state_->active; }

bool PropertySheet::select(size_t page) {
    if (page >= pages()) return false;
    // A nonzero answer to PSN_KILLACTIVE means the page refuses to be left, so it is asked before
    // anything changes. The active index moves after the new dialog is known to exist.
    if (Window* d = state_->active_dialog(); d && state_->notify(d, PSN_KILLACTIVE)) return false;
    Window* next = state_->page_dialog(page);
    if (!next) return false;
    state_->active = page;
    state_->notify(next, PSN_SETACTIVE);
    return true;
}

Dialog PropertySheet::dialog() const {
    std::lock_guard lock(ui_mutex());
    Window* d = state_->active_dialog();
    return d ? snapshot(d) : Dialog{};
}

std::string PropertySheet::text(WORD id) const {
    std::lock_guard lock(ui_mutex());
    Window* d = state_->active_dialog();
    Window* c = d ? child(d, id) : nullptr;
    return c ? c->text : "";
}

HWND PropertySheet::page_window() const {
    Window* d = state_->active_dialog();
    return d ? handle(d) : nullptr;
}

bool PropertySheet::type(WORD id, const std::string& text) { return type_into(state_->active_dialog(), id, text); }
bool PropertySheet::press(WORD id) { return press_in(state_->active_dialog(), id); }
bool PropertySheet::choose(WORD id, int index) { return choose_in(state_->active_dialog(), id, index); }

bool PropertySheet::apply() {
    Window* d = state_->active_dialog();
    if (!d) return false;
    // PSN_KILLACTIVE serves here as the active page's check of its own input, before any page is
    // told to apply.
    if (state_->notify(d, PSN_KILLACTIVE)) return false;
    for (size_t i = 0; i < pages(); ++i) {
        Window* page = state_->pages[i]->dialog;
        if (!page) continue;
        LRESULT answer = state_->notify(page, PSN_APPLY);
        if (answer == PSNRET_INVALID || answer == PSNRET_INVALID_NOCHANGEPAGE) {
            // PSNRET_INVALID brings the refusing page to the front, PSNRET_INVALID_NOCHANGEPAGE
            // leaves the active one there. Pages before it have already applied, and the changed
            // flag stays as it was.
            if (answer == PSNRET_INVALID) select(i);
            return false;
        }
    }
    state_->sheet->changed = false;
    return true;
}

bool PropertySheet::changed() const { return state_->sheet && state_->sheet->changed; }

AboutTexts about(REFCLSID snap_in) {
    // The preset result stands for every early way out: no snap-in key, no About value, a value
    // that is not REG_SZ or is not a class id.
    AboutTexts out{REGDB_E_CLASSNOTREG, "", "", "", false};
    std::string key = "SOFTWARE\\Microsoft\\MMC\\SnapIns\\" + guid_text(snap_in);
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
    char value[64] = {};
    // One byte less than the zeroed buffer, so the text is terminated even if the stored value is
    // not.
    DWORD type = 0, size = sizeof value - 1;
    LSTATUS e = RegQueryValueExA(k, "About", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(k);
    OLECHAR wide[40] = {};
    for (size_t i = 0; i < 39 && value[i]; ++i) wide[i] = static_cast<OLECHAR>(value[i]);
    CLSID about_class{};
    if (e != ERROR_SUCCESS || type != REG_SZ || FAILED(CLSIDFromString(wide, &about_class))) return out;
    PVOID object = nullptr;
    out.result = CoCreateInstance(about_class, nullptr, CLSCTX_INPROC_SERVER, IID_ISnapinAbout, &object);
    if (FAILED(out.result)) return out;
    auto* a = static_cast<ISnapinAbout*>(object);
    // Reads one text. The string is freed whether or not the call succeeded, null being fine for
    // CoTaskMemFree. A failure lands in out.result, but the remaining texts are still read.
    auto take = [&](HRESULT (ISnapinAbout::*get)(LPOLESTR*), std::string& text) {
        LPOLESTR s = nullptr;
        HRESULT hr = (a->*get)(&s);
        if (SUCCEEDED(hr)) text = narrow(s);
        CoTaskMemFree(s);
        if (FAILED(hr)) out.result = hr;
    };
    take(&ISnapinAbout::GetSnapinDescription, out.description);
    take(&ISnapinAbout::GetProvider, out.provider);
    take(&ISnapinAbout::GetSnapinVersion, out.version);
    HICON icon = nullptr;
    out.image = SUCCEEDED(a->GetSnapinImage(&icon)) && icon;
    a->Release();
    return out;
}

}  // namespace plat::console

extern "C" {

HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA page) {
    if (!page || page->dwSize < sizeof(PROPSHEETPAGEA)) return nullptr;
    // Copies the structure but not what it points to, so a title or template name given as a
    // string must outlive the page.
    auto* p = new _PSP{*page};
    if (page->dwFlags & PSP_USEICONID) p->icon = LoadIconA(page->hInstance, page->pszIcon);
    return p;
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page) return FALSE;
    std::lock_guard lock(ui_mutex());
    // Destroying the dialog also takes it out of the sheet's children, so the sheet will not
    // delete it a second time.
    if (page->dialog) destroy(page->dialog);
    if (page->icon) DestroyIcon(page->icon);
    delete page;
    return TRUE;
}

}  // extern "C"
