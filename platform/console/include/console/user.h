// The user-interface side of the user-mode stand-in: windows as a recorded tree of controls, dialogs
// made from a module's dialog resource, property sheet pages, message boxes, icons, clipboard format
// names and the shell's opening of documents. Nothing is drawn and nothing is opened: the tree and
// the requests are kept for the test or the host program (plat/console.h).
#pragma once

#include "win32/module.h"

typedef struct _HWND_* HWND;
typedef struct _HICON_* HICON;
typedef struct _HBITMAP_* HBITMAP;
typedef DWORD COLORREF;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | ((DWORD)((WORD)(h))) << 16))

// The stand-in's form of a dialog resource (RT_DIALOG): sizes in dialog units.
#define WIN32_CONTROL_BUTTON 0x0080
#define WIN32_CONTROL_EDIT 0x0081
#define WIN32_CONTROL_STATIC 0x0082
#define WIN32_CONTROL_LISTBOX 0x0083
#define WIN32_CONTROL_COMBOBOX 0x0085
typedef struct _WIN32_DIALOG_ITEM {
    WORD Kind;  // WIN32_CONTROL_*
    WORD Id;    // IDC_STATIC (0xffff) for a control nobody addresses
    DWORD Style;
    SHORT X, Y, Width, Height;
    LPCSTR Text;
} WIN32_DIALOG_ITEM;
typedef struct _WIN32_DIALOG {
    DWORD Style;
    LPCSTR Title;
    SHORT Width, Height;
    WORD ItemCount;
    const WIN32_DIALOG_ITEM* Items;
} WIN32_DIALOG;
#define IDC_STATIC 0xffff

#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CHILD 0x40000000L
#define WS_TABSTOP 0x00010000L
#define WS_GROUP 0x00020000L
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_AUTOCHECKBOX 0x3L
#define BS_AUTORADIOBUTTON 0x9L
#define BS_GROUPBOX 0x7L
#define BS_TYPEMASK 0xfL
#define ES_NUMBER 0x2000L
#define ES_AUTOHSCROLL 0x80L
#define CBS_DROPDOWNLIST 0x3L
#define SS_LEFT 0x0L
#define SS_BITMAP 0xEL

typedef struct tagRECT {
    LONG left, top, right, bottom;
} RECT, *LPRECT;

#define WM_CLOSE 0x0010
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_NOTIFY 0x004E
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define EM_LIMITTEXT 0x00C5
#define CB_GETCURSEL 0x0147
#define CB_ADDSTRING 0x0143
#define CB_SETCURSEL 0x014E
#define CB_GETCOUNT 0x0146
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define CB_ERR (-1)
#define BN_CLICKED 0
#define CBN_SELCHANGE 1
#define EN_CHANGE 0x0300

#define DWLP_MSGRESULT 0
#define DWLP_USER 8

typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

// Message boxes: the answer is the stand-in's (plat::console::answer_message_boxes).
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_RETRYCANCEL 0x00000005L
#define MB_YESNO 0x00000004L
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDRETRY 4
#define IDNO 7

#define SW_SHOWNORMAL 1

// Property sheet pages.
#define PSP_DEFAULT 0x00000000
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
typedef struct _PSP* HPROPSHEETPAGE;
typedef struct _PROPSHEETPAGEA {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    LPCSTR pszTemplate;
    LPCSTR pszIcon;
    LPCSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
} PROPSHEETPAGEA, *LPPROPSHEETPAGEA;
typedef const PROPSHEETPAGEA* LPCPROPSHEETPAGEA;

#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2
#define WM_USER 0x0400
#define DM_SETDEFID (WM_USER + 1)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_UNCHANGED (WM_USER + 109)

extern "C" {
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
HWND WINAPI GetDlgItem(HWND dialog, int id);
HWND WINAPI GetParent(HWND window);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// At most size - 1 characters and the terminator; the count copied.
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);

// A modal dialog from the module's dialog resource: it runs until its procedure calls EndDialog and
// answers what that was given; -1 when it cannot be made or nobody is there to answer it
// (plat::console::drive_modal_dialogs).
INT_PTR WINAPI DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
// A top-level window's place on the screen, in pixels.
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// The message queue: nothing is ever posted in this stand-in, so there is never a message waiting.
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
} MSG, *LPMSG;
#define PM_REMOVE 0x0001
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);

// Icons of the module's icon resources; null with the last error when it has none by that number.
HICON WINAPI LoadIconA(HINSTANCE module, LPCSTR name);
BOOL WINAPI DestroyIcon(HICON icon);
// The same name gives the same number, from 0xC000 on; 0 for an empty or missing name.
UINT WINAPI RegisterClipboardFormatA(LPCSTR name);

HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA page);
BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page);
}
