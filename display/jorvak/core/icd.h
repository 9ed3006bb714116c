// The OpenGL client driver's records: its rendering contexts and the command buffers handed to its
// process. Windows and their buffers are not tracked yet, so no context is ever bound to one.
#pragma once

#include "jorvak/core/entries.h"

struct ICDWINDOW;

struct ICDCONTEXT {
    ICDCONTEXT* pNext;
    LONG lState;  // only a negative state submits
    PDEV* ppdev;
    HDRVOBJ hdo;
    ICDWINDOW* pWindow;  // the bound window
    ULONG aulReserved[3];
};

// A command buffer of the client's process: only these are given back on its request.
struct ICDUSERMEM {
    ICDUSERMEM* pNext;
    PVOID pv;
    HANDLE hProcess;
};

// The OPENGL_CMD escape; the input holds at least the command dword.
ULONG bIcdCommand(PDEV* ppdev, ULONG ulIgnored, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut);
