// What the family's escapes share: the engine's standard escapes, the guarded forward of a request to
// the miniport, the OpenGL client's register commands, the debug word of the rings, the queue
// server's version check and time-stamp test, and the result codes of the private control interface.
#pragma once

#include "gdi/ddi.h"

#define ESC_QUERYESCSUPPORT 8
#define ESC_SET_POWER_MANAGEMENT 0xFA0
#define ESC_OPENGL_CMD 0x1100
#define ESC_OPENGL_GETINFO 0x1101
#define ESC_WNDOBJ_SETUP 0x1102
#define ESC_DEBUG_WORD 0x3737
#define ESC_CONTROL_CONFIG 0x7306
#define ESC_PRESENCE 0x40001
#define ESC_QS_FIRST 0xF000
#define ESC_QS_LAST 0xF00B

// Results of the private control interface.
#define CI_OK 0
#define CI_NO_HARDWARE 1
#define CI_UNSUPPORTED 2
#define CI_BAD_INPUT 3
#define CI_BAD_OUTPUT 4
#define CI_OVERLAYS 5
#define CI_BAD_ARGUMENT 6
#define CI_REGISTRY 7

// Queue-server results leave the driver inverted; bad sizes or missing buffers give 0x800.
#define QS_ESCAPE_RESULT(ul) (0x7FFFFFFFu ^ (ul))
#define QSERR_BAD_ESCAPE 0x800
#define QS_INTERFACE_VERSION 0x11001

// The register window of a controller the chips decode: 16 KB.
#define REGISTER_WINDOW_BYTES 0x4000

// TRUE when c dword registers from dword index ulIndex lie inside a controller's register window.
inline BOOL bRegistersInWindow(ULONG ulIndex, ULONG c) {
    return ulIndex < REGISTER_WINDOW_BYTES / 4 && c <= REGISTER_WINDOW_BYTES / 4 - ulIndex;
}

ULONG ulEscWord(const VOID* pv, ULONG i);
VOID vPutEscWord(PVOID pv, ULONG i, ULONG ul);

// A request to the miniport with copies of the caller's blocks in the driver's own memory: the
// miniport's error code (0 success), with at most cjOut bytes of its reply copied back.
DWORD dwForwardRequest(HANDLE hDriver, DWORD dwCode, const VOID* pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut);
// The miniport's error code as a result of the private interface; a refusal is never success.
ULONG ulTranslateStatus(DWORD dw);

ULONG ulQueryEscSupport(BOOL bNoOpenGL, ULONG cjIn, PVOID pvIn);
ULONG ulSetPowerManagement(HANDLE hDriver, ULONG cjIn, PVOID pvIn);
// The OpenGL client's information block naming the driver (`pszName`, cjName bytes with its zero).
ULONG ulOpenGLGetInfo(BOOL bNoOpenGL, const WCHAR* pszName, ULONG cjName, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// The OpenGL client's commands over the device's share in them.
struct OPENGLMAP {
    BOOL bAllowed;      // the display is the driver's and OpenGL is offered
    ULONG cjLocal;      // local video memory
    BYTE* pjMMIO;       // the first controller's registers, null while not mapped
    FLONG* pflStatus;   // the device's status word and its OpenGL bit
    FLONG flOpenGL;
    // The description {16, flags, offset in its heap, pitch in pixels} of the surface whose engine
    // handle the client names; FALSE for a surface not the device's.
    BOOL (*pfnSurface)(PVOID pvDevice, ULONG hsurf, ULONG* pulOut);
    PVOID pvDevice;
};
ULONG ulOpenGLCmd(const OPENGLMAP& map, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// The control-configuration escape over the device's share in it: a header of 16 bytes (size, code,
// a word, a reserved word), then the function's data.
struct CONTROLMAP {
    HANDLE hDriver;
    PVOID pvDevice;
    // The private interface, for codes 0x40xxxx (the data after the header).
    ULONG (*pfnPrivate)(PVOID pvDevice, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
    // The miniport answered a display switch with {size, controllers shown}.
    VOID (*pfnControllers)(PVOID pvDevice, const ULONG* pulReply);
    // The status events into a 20-byte block.
    VOID (*pfnEvents)(PVOID pvDevice, ULONG* pulOut);
    // The further codes forwarded to the miniport as they are: those the driver's own components send.
    const ULONG* pulForwarded;
    ULONG cForwarded;
};
ULONG ulControlConfig(const CONTROLMAP& map, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// The rings' debug word: queried (input 0) or changed (input 1 and the change bits).
ULONG ulDebugWord(FLONG* pflDebug, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// A queue-server request of the escapes, by what it does.
enum QSESCAPE {
    QSE_ALLOC, QSE_FREE, QSE_SUBMIT, QSE_QUERYCAPS, QSE_REGISTERCLIENT, QSE_UNREGISTERCLIENT, QSE_EXIT,
    QSE_SYNCHRONIZE, QSE_UNREGISTERHWND, QSE_REGISTERHWND, QSE_DEBUG, QSE_ELAPSED, QSE_CONSUMED, QSE_RETIRED,
};
// The request of queue-server escape iEsc (0xF001 to 0xF00B, not 0xF006) and of private-interface
// function ulCode (0x400301 to 0x40030E).
QSESCAPE eQSEscapeOf(ULONG iEsc);
QSESCAPE eQSFunctionOf(ULONG ulCode);
// The request's fixed blocks checked and its input copied into its output: 0, or QSERR_BAD_ESCAPE
// (with the release requests' message).
ULONG ulQSBlocks(QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// The version check of queue-server initialisation: 0, or the version's error.
ULONG ulQSInitVersion(ULONG ulVersion, BOOL bNewerOnly);

// Has the 64-bit stamp in the input elapsed on the primary ring, as last read or as the registers
// now hold it; the escape's inverted result.
struct STAMPMAP {
    BOOL bEnabled;         // the display is the driver's
    ULONGLONG* pliLast;    // the stamp last read
    BYTE* pjMMIO;          // the registers the processor writes it to; null: never re-read
    ULONG ulLowRegister;   // the high half follows at +4
};
ULONG ulTimeStampEscape(const STAMPMAP& map, ULONG cjIn, PVOID pvIn);
