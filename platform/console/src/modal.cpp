// Modal dialogs: made from the module's resource, handed to the test's driver as the user, and ended
// by their procedure.
#include "internal.h"

using namespace plat::console::detail;

namespace plat::console::detail {
// Guarded by ui_mutex(). While it is empty, DialogBoxParamA answers -1 before it makes a window.
std::function<void(ModalDialog&)> g_driver;
}

namespace plat::console {
namespace {

// Dialog units to pixels, with the stand-in's base units of 6 by 13 pixels.
LONG pixels_x(SHORT units) { return units * 6 / 4; }
LONG pixels_y(SHORT units) { return units * 13 / 8; }

// A new dialog is centred on a 1024 by 768 screen.
constexpr LONG kScreenWidth = 1024, kScreenHeight = 768;

// A dialog that has ended counts as gone here, although its window stays in the tree until
// DialogBoxParamA destroys it. A driver therefore reads nothing more from it after EndDialog.
Window* open_modal(HWND h) {
    std::lock_guard lock(ui_mutex());
    Window* w = window(h, "a modal dialog's driver");
    return w && !w->ended ? w : nullptr;
}

}  // namespace

Dialog ModalDialog::dialog() const {
    // Held until the snapshot is taken, so the window cannot go away between lookup and copy.
    // open_modal locks again, which works because the mutex is recursive.
    std::lock_guard lock(ui_mutex());
    Window* w = open_modal(window_);
    return w ? snapshot(w) : Dialog{};
}

std::string ModalDialog::text(WORD id) const {
    std::lock_guard lock(ui_mutex());
    Window* w = open_modal(window_);
    Window* c = w ? child(w, id) : nullptr;
    return c ? c->text : "";
}

bool ModalDialog::type(WORD id, const std::string& text) { return type_into(open_modal(window_), id, text); }
bool ModalDialog::press(WORD id) { return press_in(open_modal(window_), id); }
bool ModalDialog::choose(WORD id, int index) { return choose_in(open_modal(window_), id, index); }

void ModalDialog::close() {
    if (open_modal(window_)) SendMessageA(window_, WM_CLOSE, 0, 0);
}

void ModalDialog::move(LONG left, LONG top) {
    RECT r{};
    // Passing back the pixel size just read makes MoveWindow leave the recorded dialog units
    // alone.
    if (GetWindowRect(window_, &r)) MoveWindow(window_, left, top, r.right - r.left, r.bottom - r.top, TRUE);
}

RECT ModalDialog::place() const {
    RECT r{};
    GetWindowRect(window_, &r);
    return r;
}

bool ModalDialog::ended() const {
    std::lock_guard lock(ui_mutex());
    return open_modal(window_) == nullptr;
}

void drive_modal_dialogs(std::function<void(ModalDialog&)> driver) {
    std::lock_guard lock(ui_mutex());
    g_driver = std::move(driver);
}

}  // namespace plat::console

extern "C" {

INT_PTR WINAPI DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    // The driver is copied under the lock and called later without it, so replacing g_driver
    // meanwhile does not disturb the dialog being shown.
    auto driver = [] {
        std::lock_guard lock(ui_mutex());
        return g_driver;
    }();
    if (!driver || !proc) return -1;
    Window* parent = nullptr;
    if (owner && !(parent = window(owner, "DialogBoxParamA"))) return -1;
    Window* d = nullptr;
    {
        std::lock_guard lock(ui_mutex());
        // The place is known before the procedure's WM_INITDIALOG, which may move the window.
        d = make_dialog(module, name, parent, nullptr, 0);
        if (!d) return -1;
        d->proc = proc;
        // Centred with whole-number division: 200 by 100 units are 300 by 162 pixels, which puts
        // the corner at 362, 303.
        d->left = (plat::console::kScreenWidth - plat::console::pixels_x(d->width)) / 2;
        d->top = (plat::console::kScreenHeight - plat::console::pixels_y(d->height)) / 2;
    }
    // make_dialog was given no procedure, so this is where the real one gets its WM_INITDIALOG,
    // with the place already set.
    proc(handle(d), WM_INITDIALOG, 0, init);
    plat::console::ModalDialog shown(handle(d));
    // The procedure may have called EndDialog during WM_INITDIALOG; the driver then never sees the
    // dialog.
    if (!d->ended) driver(shown);
    std::lock_guard lock(ui_mutex());
    // The result is read before destroy() takes the window away.
    INT_PTR result = d->ended ? d->end_result : -1;
    if (!d->ended) report("a modal dialog was left open by its driver");
    destroy(d);
    return result;
}

BOOL WINAPI EndDialog(HWND h, INT_PTR result) {
    std::lock_guard lock(ui_mutex());
    Window* d = window(h, "EndDialog");
    // Controls have a nonzero kind and are refused. A second call is refused too, so the first
    // result stands. The window is only marked here; DialogBoxParamA destroys it once the driver
    // returns.
    if (!d || d->kind || d->ended) return FALSE;
    d->ended = true;
    d->end_result = result;
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND h, LPRECT rect) {
    std::lock_guard lock(ui_mutex());
    Window* w = window(h, "GetWindowRect");
    if (!w || !rect) return FALSE;
    *rect = {w->left, w->top, w->left + plat::console::pixels_x(w->width), w->top + plat::console::pixels_y(w->height)};
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND h, int x, int y, int width, int height, BOOL) {
    std::lock_guard lock(ui_mutex());
    Window* w = window(h, "MoveWindow");
    if (!w || width < 0 || height < 0) return FALSE;
    // The size is kept in dialog units, as the tree records it; an unchanged size stays exact.
    w->left = x;
    w->top = y;
    // Converting back would lose units: 201 units are 301 pixels, and 301 * 4 / 6 is 200. Only a
    // width that really differs is converted.
    if (width != plat::console::pixels_x(w->width)) w->width = static_cast<SHORT>(width * 4 / 6);
    if (height != plat::console::pixels_y(w->height)) w->height = static_cast<SHORT>(height * 8 / 13);
    return TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND, UINT, UINT, UINT) {
    // Cleared so that a caller that looks at the message despite FALSE finds zeros, not old
    // contents.
    if (msg) *msg = {};
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* msg) { return msg ? SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0; }

}  // extern "C"
