// The about object the console shows for the snap-in.
#include <new>

#include "nestal/src/nestal.h"

namespace nestal {
namespace {

constexpr char kProvider[] = "Wrenhollow Technology";
constexpr char kVersion[] = "1.0";

class About : public CountedObject<ISnapinAbout> {
public:
    About() : CountedObject(IID_ISnapinAbout), icon_(LoadIconA(instance(), MAKEINTRESOURCEA(kIcon))) {}
    ~About() override {
        if (icon_) DestroyIcon(icon_);
    }
    // The module has no string table: the description it would load is empty.
    HRESULT GetSnapinDescription(LPOLESTR* description) override { return task_copy("", description); }
    HRESULT GetProvider(LPOLESTR* provider) override { return task_copy(kProvider, provider); }
    HRESULT GetSnapinVersion(LPOLESTR* version) override { return task_copy(kVersion, version); }
    HRESULT GetSnapinImage(HICON* icon) override {
        if (!icon) return E_POINTER;
        *icon = icon_;
        return icon_ ? S_OK : E_FAIL;
    }
    // The snap-in has no folder images of its own: it only sets the mask colour.
    HRESULT GetStaticFolderImage(HBITMAP* small_image, HBITMAP* small_open, HBITMAP* large_image,
                                 COLORREF* mask) override {
        if (mask) *mask = 0x808000;
        return small_image && small_open && large_image ? S_OK : E_FAIL;
    }

private:
    HICON icon_;
};

}  // namespace

HRESULT task_copy(const char* text, LPOLESTR* out) {
    if (!out) return E_POINTER;
    size_t n = 0;
    while (text[n]) ++n;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((n + 1) * sizeof(OLECHAR)));
    if (!*out) return E_OUTOFMEMORY;
    for (size_t i = 0; i <= n; ++i) (*out)[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
    return S_OK;
}

IUnknown* make_about() { return static_cast<ISnapinAbout*>(new (std::nothrow) About); }

}  // namespace nestal
