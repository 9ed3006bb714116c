// Test-facing side of the user-interface stand-in: the console that shows a node's property sheet
// from the snap-in extensions it loads by class id, the recorded tree of a page's controls and the
// driving of them by control id, the message boxes shown (with the answer they get), the documents
// the shell was asked to open, and the misuse seen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/mmc.h"

namespace plat::console {

// Closes every window, forgets icons, clipboard formats and records; run after plat::com::reset().
void reset();

struct Control {
    WORD id;
    std::string kind;  // "button", "edit", "static", "listbox", "combobox"
    std::string text;
    DWORD style;
    SHORT x, y, width, height;  // dialog units
    bool checked, enabled;
    int selection;  // -1 for none
    std::vector<std::string> items;
};
struct Dialog {
    std::string title;
    SHORT width, height;
    std::vector<Control> controls;  // in the resource's order
};

struct ShownMessageBox {
    std::string text, caption;
    UINT type;
};
std::vector<ShownMessageBox> message_boxes();
// What every later message box answers (IDOK at the start).
void answer_message_boxes(int answer);
struct ShellRequest {
    std::string verb, file;
};
// Recorded, never performed.
std::vector<ShellRequest> shell_requests();

size_t open_windows();
size_t open_icons();
std::vector<std::string> errors();
void clear_errors();

// One node's property sheet as the console shows it: a data object of `node_type` that offers each
// named clipboard format's bytes, and the extension loaded by class id and asked for its pages. The
// first page is active once the sheet is open.
class PropertySheet {
public:
    PropertySheet(REFCLSID extension, REFGUID node_type, std::vector<std::pair<std::string, std::string>> formats);
    ~PropertySheet();
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    // S_OK, or what activation, QueryPagesFor or CreatePropertyPages answered.
    HRESULT result() const;
    size_t pages() const;
    std::string page_title(size_t page) const;
    bool page_has_icon(size_t page) const;
    size_t active() const;
    // False when the active page refused to be left or the other one could not be made.
    bool select(size_t page);
    Dialog dialog() const;
    std::string text(WORD id) const;
    // The active page's window, for messages no user action sends; null when there is none.
    HWND page_window() const;

    // Each false when the active page has no such control of a kind that takes it, or it is disabled.
    bool type(WORD id, const std::string& text);
    bool press(WORD id);
    bool choose(WORD id, int index);
    // The sheet's OK or Apply: false when a page refused.
    bool apply();
    // A page said it changed since the sheet opened or was last applied.
    bool changed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A modal dialog while it is shown, driven by control id as a page is.
class ModalDialog {
public:
    explicit ModalDialog(HWND window) : window_(window) {}
    Dialog dialog() const;
    std::string text(WORD id) const;
    bool type(WORD id, const std::string& text);
    bool press(WORD id);
    bool choose(WORD id, int index);
    // The window's close box.
    void close();
    // The user drags the window to this place on the screen.
    void move(LONG left, LONG top);
    RECT place() const;
    bool ended() const;
    HWND window() const { return window_; }

private:
    HWND window_;
};
// Called with every modal dialog once it is made and initialised, to act as the user until the
// dialog ends; a dialog the driver leaves open is reported and ends with -1. Without a driver a
// modal dialog cannot be shown. An empty function removes the driver.
void drive_modal_dialogs(std::function<void(ModalDialog&)> driver);

struct AboutTexts {
    HRESULT result;
    std::string description, provider, version;
    bool image;
};
// The about object that the snap-in's console key names, asked for its texts and image.
AboutTexts about(REFCLSID snap_in);

}  // namespace plat::console
