// The driver's escapes: the engine's standard ones, the private control interface behind the
// control-configuration escape, and the queue server's client interface.
#pragma once

#include "cordix/core/pdev.h"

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

// Queue-server results leave the driver inverted.
#define QS_ESCAPE_RESULT(ul) (0x7FFFFFFFu ^ (ul))

// The register window of a controller the chip decodes: 16 KB.
#define REGISTER_WINDOW_BYTES 0x4000

// TRUE when c dword registers from dword index ulIndex lie inside a controller's register window.
inline BOOL bRegistersInWindow(ULONG ulIndex, ULONG c) {
    return ulIndex < REGISTER_WINDOW_BYTES / 4 && c <= REGISTER_WINDOW_BYTES / 4 - ulIndex;
}

ULONG uMXDCECI(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// A queue-server request of the escapes, by what it does.
enum QSESCAPE {
    QSE_ALLOC, QSE_FREE, QSE_SUBMIT, QSE_QUERYCAPS, QSE_REGISTERCLIENT, QSE_UNREGISTERCLIENT, QSE_EXIT,
    QSE_SYNCHRONIZE, QSE_UNREGISTERHWND, QSE_REGISTERHWND, QSE_DEBUG, QSE_ELAPSED, QSE_CONSUMED, QSE_RETIRED,
};
// The request's result before the inversion; bad sizes or missing buffers give 0x800 (QSERR_BAD_ESCAPE).
#define QSERR_BAD_ESCAPE 0x800
ULONG ulQSEscape(PDEV* ppdev, QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
// The version check of queue-server initialisation: 0, or the version's error.
ULONG ulQSInitVersion(ULONG ulVersion);

// A request to the miniport with copies of the caller's blocks in the driver's own memory: the
// miniport's error code (0 success), with at most cjOut bytes of its reply copied back.
DWORD dwForwardRequest(PDEV* ppdev, DWORD dwCode, const VOID* pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut);
