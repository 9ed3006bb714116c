// The window tree: dialogs from resources, their controls and the messages they answer, message
// boxes, icons, clipboard format names and shell requests.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "internal.h"

namespace plat::console::detail {
namespace {

// Holds the windows that are made and not yet destroyed, and owns them. An HWND is the Window's
// address, and window() accepts it just while it is in this set.
std::set<Window*> g_windows;
std::set<HICON> g_icons;
std::map<std::string, UINT> g_formats;
std::vector<ShownMessageBox> g_boxes;
int g_answer = IDOK;
std::vector<ShellRequest> g_shell;
std::vector<std::string> g_errors;
unsigned g_next_icon = 1;

const char* kind_name(WORD kind) {
    switch (kind) {
    case WIN32_CONTROL_BUTTON: return "button";
    case WIN32_CONTROL_EDIT: return "edit";
    case WIN32_CONTROL_STATIC: return "static";
    case WIN32_CONTROL_LISTBOX: return "listbox";
    case WIN32_CONTROL_COMBOBOX: return "combobox";
    default: return "dialog";
    }
}

Window* make(Window* parent) {
    auto* w = new Window;
    w->parent = parent;
    if (parent) parent->children.push_back(w);
    g_windows.insert(w);
    return w;
}

// The button type is a number in the low bits, not a flag, hence the mask. The kind is checked
// first because other controls use the same bits for styles of their own.
bool is_radio(const Window* w) { return w->kind == WIN32_CONTROL_BUTTON && (w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON; }

// The radio buttons of one group: from the last WS_GROUP at or before the control to the next one.
void check_radio(Window* chosen) {
    auto& siblings = chosen->parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), chosen);
    // Walks back to the group's start, then forward. With First (WS_GROUP), Second and a combo box
    // (WS_GROUP), choosing Second goes back to First, clears it, checks Second and stops at the
    // combo box.
    auto first = at;
    while (first != siblings.begin() && !((*first)->style & WS_GROUP)) --first;
    for (auto it = first; it != siblings.end(); ++it) {
        // The first control may carry WS_GROUP itself, so it must not end the walk.
        if (it != first && ((*it)->style & WS_GROUP)) break;
        if (is_radio(*it)) (*it)->checked = *it == chosen;
    }
}

LRESULT control_message(Window* w, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SETTEXT:
        w->text = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
        return TRUE;
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPSTR>(lparam);
        // The size counts the terminator: a size of 4 copies at most 3 characters, and the
        // returned count leaves the terminator out. A size of 0 is turned away first, as size
        // minus 1 would wrap round.
        if (!out || wparam == 0) return 0;
        size_t n = std::min<size_t>(w->text.size(), wparam - 1);
        std::memcpy(out, w->text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    // Bounds what type_into accepts; WM_SETTEXT does not look at it. 0 means no limit.
    case EM_LIMITTEXT: w->limit = wparam; return 0;
    case BM_GETCHECK: return w->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK: w->checked = wparam == BST_CHECKED; return 0;
    case CB_ADDSTRING:
        w->items.emplace_back(lparam ? reinterpret_cast<LPCSTR>(lparam) : "");
        return static_cast<LRESULT>(w->items.size() - 1);
    case CB_GETCOUNT: return static_cast<LRESULT>(w->items.size());
    case CB_GETCURSEL: return w->selection;
    case CB_SETCURSEL:
        // An index past the end clears the selection. -1 arrives as a huge unsigned number and
        // goes the same way.
        if (wparam >= w->items.size()) {
            w->selection = -1;
            return CB_ERR;
        }
        w->selection = static_cast<int>(wparam);
        w->text = w->items[wparam];
        return w->selection;
    default: return 0;
    }
}

// What the default dialog procedure does with a message the dialog's own procedure left alone.
LRESULT default_dialog(Window* d, UINT message, WPARAM wparam) {
    // Moves the default mark to one push button and strips it from the others. Check boxes, radio
    // buttons and group boxes keep their type in the same bits and must be passed over.
    if (message == DM_SETDEFID) {
        for (Window* c : d->children) {
            if (c->kind != WIN32_CONTROL_BUTTON) continue;
            DWORD type = c->style & BS_TYPEMASK;
            if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) continue;
            c->style = (c->style & ~static_cast<DWORD>(BS_TYPEMASK)) | (c->id == wparam ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        }
        return TRUE;
    }
    // The close box of a dialog is its cancel button.
    if (message == WM_CLOSE) SendMessageA(handle(d), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
}

LRESULT sheet_message(Window* w, UINT message) {
    if (message == PSM_CHANGED) w->changed = true;
    if (message == PSM_UNCHANGED) w->changed = false;
    return 0;
}

}  // namespace

// Recursive because SendMessageA holds it while a dialog procedure runs, and that procedure calls
// back into GetDlgItem, SendMessageA and the like on the same thread. With a plain mutex the
// thread would wait for itself.
std::recursive_mutex& ui_mutex() {
    static std::recursive_mutex m;
    return m;
}

void report(const std::string& error) { g_errors.push_back(error); }

HWND handle(Window* w) { return reinterpret_cast<HWND>(w); }

Window* window(HWND h, const char* who) {
    auto* w = reinterpret_cast<Window*>(h);
    // The pointer is looked up before anything reads through it, so a handle to a destroyed window
    // ends in a report and null instead of a read of freed memory.
    if (g_windows.count(w)) return w;
    report(std::string(who) + " on a window that is not open");
    return nullptr;
}

Window* make_sheet() { return make(nullptr); }

Window* make_dialog(HINSTANCE module, LPCSTR name, Window* parent, DLGPROC proc, LPARAM init) {
    HRSRC r = FindResourceA(module, name, RT_DIALOG);
    // The template is checked before the first window is made, so a failed call leaves no
    // half-built dialog.
    if (!r || SizeofResource(module, r) < sizeof(WIN32_DIALOG)) return nullptr;
    const auto* t = static_cast<const WIN32_DIALOG*>(LockResource(LoadResource(module, r)));
    if (!t || (t->ItemCount && !t->Items)) return nullptr;
    Window* d = make(parent);
    d->text = t->Title ? t->Title : "";
    d->style = t->Style;
    d->width = t->Width;
    d->height = t->Height;
    d->proc = proc;
    for (WORD i = 0; i < t->ItemCount; ++i) {
        const WIN32_DIALOG_ITEM& item = t->Items[i];
        Window* c = make(d);
        c->id = item.Id;
        c->kind = item.Kind;
        c->style = item.Style;
        c->x = item.X, c->y = item.Y, c->width = item.Width, c->height = item.Height;
        c->text = item.Text ? item.Text : "";
    }
    // Runs after the controls exist, so the procedure can fill them. It is called directly, and
    // its answer to WM_INITDIALOG is not looked at.
    if (proc) proc(handle(d), WM_INITDIALOG, 0, init);
    return d;
}

// A control the user can reach: present, of the kind and enabled.
Window* reachable(Window* dialog, WORD id, WORD kind) {
    Window* c = dialog ? child(dialog, id) : nullptr;
    if (!c || c->kind != kind || (c->style & WS_DISABLED)) return nullptr;
    return c;
}

bool type_into(Window* dialog, WORD id, const std::string& text) {
    Window* c = reachable(dialog, id, WIN32_CONTROL_EDIT);
    if (!c) return false;
    // The new text replaces the old. With ES_NUMBER "0a1-2" becomes "012"; with a limit of 8 "a
    // name too long" becomes "a name t". Refused characters do not count towards the limit.
    std::string kept;
    for (char ch : text) {
        if ((c->style & ES_NUMBER) && (ch < '0' || ch > '9')) continue;  // the edit refuses the key
        if (c->limit && kept.size() >= c->limit) break;
        kept += ch;
    }
    c->text = kept;
    command(c, EN_CHANGE);
    return true;
}

bool press_in(Window* dialog, WORD id) {
    Window* c = reachable(dialog, id, WIN32_CONTROL_BUTTON);
    if (!c || (c->style & BS_TYPEMASK) == BS_GROUPBOX) return false;
    command(c, BN_CLICKED);
    return true;
}

bool choose_in(Window* dialog, WORD id, int index) {
    Window* c = reachable(dialog, id, WIN32_CONTROL_COMBOBOX);
    if (!c) c = reachable(dialog, id, WIN32_CONTROL_LISTBOX);
    if (!c || index < 0 || static_cast<size_t>(index) >= c->items.size()) return false;
    c->selection = index;
    c->text = c->items[static_cast<size_t>(index)];
    // List boxes are sent this code too, as LBN_SELCHANGE has the same value.
    command(c, CBN_SELCHANGE);
    return true;
}

void destroy(Window* w) {
    // Taking the list away and cutting each child's parent link keeps the nested destroy from
    // erasing entries out of the vector being walked.
    std::vector<Window*> children;
    children.swap(w->children);
    for (Window* c : children) {
        c->parent = nullptr;
        destroy(c);
    }
    if (w->parent) std::erase(w->parent->children, w);
    g_windows.erase(w);
    delete w;
}

// The first control with the id wins. IDC_STATIC is shared by labels, so it finds nothing.
Window* child(Window* dialog, WORD id) {
    for (Window* c : dialog->children)
        if (c->id == id && id != IDC_STATIC) return c;
    return nullptr;
}

// Copies values, so the result stays usable after the dialog has been destroyed.
Dialog snapshot(const Window* d) {
    Dialog out{d->text, d->width, d->height, {}};
    for (const Window* c : d->children)
        out.controls.push_back({c->id, kind_name(c->kind), c->text, c->style, c->x, c->y, c->width, c->height, c->checked,
                                !(c->style & WS_DISABLED), c->selection, c->items});
    return out;
}

void command(Window* control, WORD code) {
    // The check state changes before the message goes out, so a dialog procedure that asks
    // IsDlgButtonChecked sees the new state.
    if (is_radio(control)) check_radio(control);
    if (control->kind == WIN32_CONTROL_BUTTON && (control->style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
        control->checked = !control->checked;
    SendMessageA(handle(control->parent), WM_COMMAND, MAKEWPARAM(control->id, code),
                 reinterpret_cast<LPARAM>(handle(control)));
}

}  // namespace plat::console::detail

using namespace plat::console::detail;

namespace plat::console {

void reset() {
    std::lock_guard lock(ui_mutex());
    // Deletes straight from the set: destroy would erase from it during the loop, and would free
    // children that the loop visits as well.
    for (Window* w : g_windows) delete w;
    g_windows.clear();
    g_icons.clear();
    g_formats.clear();
    g_boxes.clear();
    g_answer = IDOK;
    g_shell.clear();
    g_errors.clear();
    g_next_icon = 1;
    g_driver = nullptr;
}

std::vector<ShownMessageBox> message_boxes() {
    std::lock_guard lock(ui_mutex());
    return g_boxes;
}

void answer_message_boxes(int answer) {
    std::lock_guard lock(ui_mutex());
    g_answer = answer;
}

std::vector<ShellRequest> shell_requests() {
    std::lock_guard lock(ui_mutex());
    return g_shell;
}

size_t open_windows() {
    std::lock_guard lock(ui_mutex());
    return g_windows.size();
}

size_t open_icons() {
    std::lock_guard lock(ui_mutex());
    return g_icons.size();
}

std::vector<std::string> errors() {
    std::lock_guard lock(ui_mutex());
    return g_errors;
}

void clear_errors() {
    std::lock_guard lock(ui_mutex());
    g_errors.clear();
}

}  // namespace plat::console

extern "C" {

LRESULT WINAPI SendMessageA(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    std::lock_guard lock(ui_mutex());
    Window* w = window(h, "SendMessageA");
    if (!w) return 0;
    // Controls have a kind, dialogs a procedure, and the sheet has neither; that decides who
    // answers.
    if (w->kind) return control_message(w, message, wparam, lparam);
    if (!w->proc) return sheet_message(w, message);
    // A dialog procedure answers TRUE when it handled the message; a notification's answer is
    // what it left in DWLP_MSGRESULT.
    w->result = 0;
    // The result slot starts at 0 for each message, so a notification the procedure handles
    // without setting DWLP_MSGRESULT is answered with 0.
    INT_PTR handled = w->proc(h, message, wparam, lparam);
    if (message == WM_NOTIFY) return handled ? w->result : 0;
    // The procedure may have destroyed its own window, so the set is asked before w is used again.
    if (!handled && g_windows.count(w)) return default_dialog(w, message, wparam);
    return handled;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    std::lock_guard lock(ui_mutex());
    Window* d = window(dialog, "GetDlgItem");
    Window* c = d ? child(d, static_cast<WORD>(id)) : nullptr;
    return c ? handle(c) : nullptr;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageA(c, message, wparam, lparam) : 0;
}

HWND WINAPI GetParent(HWND h) {
    std::lock_guard lock(ui_mutex());
    Window* w = window(h, "GetParent");
    return w && w->parent ? handle(w->parent) : nullptr;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<BOOL>(SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
    // Emptied first, so a missing dialog or control leaves the caller an empty string rather than
    // old contents.
    if (text && size > 0) text[0] = '\0';
    HWND c = GetDlgItem(dialog, id);
    if (!c || !text || size <= 0) return 0;
    return static_cast<UINT>(SendMessageA(c, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

BOOL WINAPI EnableWindow(HWND h, BOOL enable) {
    std::lock_guard lock(ui_mutex());
    Window* w = window(h, "EnableWindow");
    if (!w) return FALSE;
    BOOL was_disabled = (w->style & WS_DISABLED) != 0;
    w->style = enable ? w->style & ~static_cast<DWORD>(WS_DISABLED) : w->style | WS_DISABLED;
    return was_disabled;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int index, LONG_PTR value) {
    std::lock_guard lock(ui_mutex());
    Window* w = window(h, "SetWindowLongPtrA");
    // Two slots are kept: DWLP_USER for the dialog's own data and DWLP_MSGRESULT for the answer
    // SendMessageA returns for WM_NOTIFY. Another index gives 0.
    if (!w || (index != DWLP_USER && index != DWLP_MSGRESULT)) return 0;
    LONG_PTR& slot = index == DWLP_USER ? w->user : w->result;
    LONG_PTR old = slot;
    slot = value;
    return old;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int index) {
    std::lock_guard lock(ui_mutex());
    Window* w = window(h, "GetWindowLongPtrA");
    if (!w || (index != DWLP_USER && index != DWLP_MSGRESULT)) return 0;
    return index == DWLP_USER ? w->user : w->result;
}

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    std::lock_guard lock(ui_mutex());
    g_boxes.push_back({text ? text : "", caption ? caption : "Error", type});
    return g_answer;
}

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, INT) {
    std::lock_guard lock(ui_mutex());
    // ShellExecute reports failure by a value of 32 or less, and a refused request is not
    // recorded.
    if (!file || !*file) return reinterpret_cast<HINSTANCE>(ERROR_FILE_NOT_FOUND);
    g_shell.push_back({verb ? verb : "open", file});
    return reinterpret_cast<HINSTANCE>(33);  // above 32: started
}

HICON WINAPI LoadIconA(HINSTANCE module, LPCSTR name) {
    if (!FindResourceA(module, name, RT_ICON)) return nullptr;
    std::lock_guard lock(ui_mutex());
    // Icon handles are numbers, not pointers: the first is 0x10001. They are not reused until
    // reset, so a second DestroyIcon of the same one is noticed.
    auto icon = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(0x10000 + g_next_icon++));
    g_icons.insert(icon);
    return icon;
}

BOOL WINAPI DestroyIcon(HICON icon) {
    std::lock_guard lock(ui_mutex());
    if (g_icons.erase(icon)) return TRUE;
    report("DestroyIcon of an icon that is not loaded");
    return FALSE;
}

UINT WINAPI RegisterClipboardFormatA(LPCSTR name) {
    if (!name || !*name) return 0;
    std::lock_guard lock(ui_mutex());
    // A known name gets its old number back. A new one gets 0xC000 plus the count so far, so the
    // first is 0xC000 and the second 0xC001. Entries are never removed singly, which keeps the
    // numbers distinct.
    auto [it, added] = g_formats.try_emplace(name, static_cast<UINT>(0xC000 + g_formats.size()));
    return it->second;
}

}  // extern "C"
