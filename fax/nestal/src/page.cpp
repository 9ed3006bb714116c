// The property page: the board driver's version, the registration wizard and the help document.
#include <cstdio>

#include "faxshared/driverfile.h"
#include "faxshared/registry.h"
#include "nestal/src/nestal.h"

namespace nestal {
namespace {

// Runs the snap-in's property page: it shows the driver's version when the page opens, then
// answers its two buttons. The version is found in steps, from the service's registry value to a
// file path to that file's version numbers, and a failed step gives a fixed text instead. The help
// button shares open_document with the wizard.
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\wfax";

// The image path is taken below the Windows directory as it stands, "\SystemRoot\" included.
std::string driver_version() {
    std::string image, file;
    // The || order matters: image is only filled once the registry read has succeeded.
    if (!fax_shared::read_machine_string(kServiceKey, "ImagePath", 200, image) ||
        !fax_shared::in_windows_dir(image, file))
        return "0,0,0,0";
    WORD v[4];
    switch (fax_shared::read_product_version(file, v)) {
    case fax_shared::VersionInfo::absent: return "0,0,0,0";
    case fax_shared::VersionInfo::unreadable: return "DRIVER NOT FOUND";
    case fax_shared::VersionInfo::read: break;
    }
    // Four WORDs need at most 4 * 5 digits, 3 commas and the null, 24 bytes in all.
    char text[32];
    std::snprintf(text, sizeof text, "%u,%u,%u,%u", v[0], v[1], v[2], v[3]);
    return text;
}

}  // namespace

// True means that the value was read and handed to the shell.
bool open_document(HWND owner, const char* value, DWORD room) {
    std::string document;
    if (!fax_shared::read_machine_string(kSnapInKey, value, room, document)) {
        MessageBoxA(owner, "Unable to retrieve WEB page address", "Information", MB_OK | MB_ICONINFORMATION);
        return false;
    }
    ShellExecuteA(owner, "open", document.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return true;
}

INT_PTR CALLBACK page_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: SetDlgItemTextA(dialog, kVersionText, driver_version().c_str()); return TRUE;
    case WM_COMMAND: {
        WORD code = HIWORD(wparam);
        if (code == EN_CHANGE || code == CBN_SELCHANGE)
            SendMessageA(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
        if (code != BN_CLICKED) return TRUE;
        if (LOWORD(wparam) == kRegisterNow) run_registration_wizard();
        if (LOWORD(wparam) == kHelp) open_document(dialog, "NOTEPAD", 200);
        return TRUE;
    }
    case WM_NOTIFY:
        if (lparam && reinterpret_cast<LPNMHDR>(lparam)->code == PSN_APPLY) {
            // A dialog procedure's return value only says that the message was handled; the answer
            // to PSN_APPLY itself travels in DWLP_MSGRESULT.
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace nestal
