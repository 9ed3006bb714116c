// Printing as a user-mode program meets it: the print dialog, a printer's device context, documents
// and pages, text in the device context's font with its extents, and the abort procedure. The pages
// become a PDF kept by the stand-in (plat/print.h); nothing reaches a real printer. Logical units are
// points: a page is 612 by 792 (letter).
#pragma once

#include "console/user.h"
#include "gdi/types.h"  // SIZE, shared with the engine's side
#include "win32/memory.h"

typedef struct _HDC_* HDC;
typedef struct _HFONT_* HFONT;
typedef void* HGDIOBJ;
typedef BOOL(CALLBACK* ABORTPROC)(HDC dc, int error);

typedef SIZE* LPSIZE;

typedef struct tagTEXTMETRICA {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth;
} TEXTMETRICA, *LPTEXTMETRICA;

// The printer the user chose: offsets in characters from the start of the block.
typedef struct tagDEVNAMES {
    WORD wDriverOffset, wDeviceOffset, wOutputOffset, wDefault;
} DEVNAMES, *LPDEVNAMES;

#define PD_ALLPAGES 0x00000000
#define PD_COLLATE 0x00000010
#define PD_RETURNDC 0x00000100
typedef struct tagPDA {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    HDC hDC;
    DWORD Flags;
    WORD nFromPage, nToPage, nMinPage, nMaxPage, nCopies;
} PRINTDLGA, *LPPRINTDLGA;

#define CDERR_GENERALCODES 0x0000
#define CDERR_INITIALIZATION 0x0002
#define CDERR_MEMALLOCFAILURE 0x0009
#define PDERR_PRINTERNOTFOUND 0x100B

typedef struct _DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
    LPCSTR lpszDatatype;
    DWORD fwType;
} DOCINFOA, *LPDOCINFOA;

#define SP_ERROR (-1)
#define SP_APPABORT (-2)

#define FW_NORMAL 400
#define FW_BOLD 700

extern "C" {
// FALSE when cancelled (CommDlgExtendedError 0) or failed (its code). With PD_RETURNDC the chosen
// printer's device context is in hDC; hDevNames is replaced by the choice, the caller frees it.
BOOL WINAPI PrintDlgA(LPPRINTDLGA dialog);
DWORD WINAPI CommDlgExtendedError(VOID);

int WINAPI SetAbortProc(HDC dc, ABORTPROC proc);
// A print job id above 0, or SP_ERROR.
int WINAPI StartDocA(HDC dc, const DOCINFOA* document);
int WINAPI StartPage(HDC dc);
// Calls the abort procedure; SP_APPABORT when it says stop, and the job is dropped.
int WINAPI EndPage(HDC dc);
int WINAPI EndDoc(HDC dc);
int WINAPI AbortDoc(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);

// Text in the ANSI code page (Latin-1 here); y is the top of the text.
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
// A font of this height in logical units, weight and face ("Sans", "Serif" or "Monospace" families).
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision, DWORD clip_precision,
                         DWORD quality, DWORD pitch_and_family, LPCSTR face);
// The object it replaces; null for an object that is not a font.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
}
