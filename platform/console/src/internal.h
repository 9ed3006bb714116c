// What the window tree and the console's property sheet share inside the stand-in.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plat/console.h"

namespace plat::console::detail {

struct Window {
    Window* parent = nullptr;
    WORD id = 0;
    WORD kind = 0;  // 0 for a dialog or a sheet, else WIN32_CONTROL_*
    std::string text;
    DWORD style = 0;
    SHORT x = 0, y = 0, width = 0, height = 0;
    LONG left = 0, top = 0;  // a modal dialog's place on the screen, in pixels
    bool ended = false;      // a modal dialog: EndDialog was called
    INT_PTR end_result = 0;
    bool checked = false;
    int selection = -1;
    std::vector<std::string> items;
    size_t limit = 0;  // 0: no limit
    DLGPROC proc = nullptr;
    LONG_PTR user = 0, result = 0;
    bool changed = false;  // a sheet: a page sent PSM_CHANGED
    std::vector<Window*> children;
};

std::recursive_mutex& ui_mutex();
void report(const std::string& error);

HWND handle(Window* w);
// Null, with a report naming `who`, for a window that is not open.
Window* window(HWND h, const char* who);
Window* make_sheet();
// The dialog resource `name` of `module` made into a child of `parent`, then WM_INITDIALOG with
// `init`; null when the module has no such dialog.
Window* make_dialog(HINSTANCE module, LPCSTR name, Window* parent, DLGPROC proc, LPARAM init);
void destroy(Window* w);
Window* child(Window* dialog, WORD id);
Dialog snapshot(const Window* dialog);
// A control's command to its dialog, as the control itself would send it.
void command(Window* control, WORD code);

// The user's actions on a dialog's control by id; each false when the dialog has no such control of
// a kind that takes it, or it is disabled.
bool type_into(Window* dialog, WORD id, const std::string& text);
bool press_in(Window* dialog, WORD id);
bool choose_in(Window* dialog, WORD id, int index);

// The test's stand-in for the user at modal dialogs.
extern std::function<void(ModalDialog&)> g_driver;

}  // namespace plat::console::detail
