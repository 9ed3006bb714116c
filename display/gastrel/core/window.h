// The windows tracked for the escapes' window setup: a record per window object, newest first
// behind the device's dummy head.
#pragma once

#include "gastrel/core/pdev.h"

#define WNDRECORD_SIZE 824

typedef struct _WNDRECORD {
    WNDHEAD head;
    BYTE ajClip[WNDRECORD_SIZE - sizeof(WNDHEAD)];  // filled by a queue-server window registration
} WNDRECORD;
static_assert(sizeof(WNDRECORD) == WNDRECORD_SIZE);

BOOL bAddWndRecord(PDEV* ppdev, WNDOBJ* pwo, HWND hwnd);
VOID vRemoveWndRecord(PDEV* ppdev, WNDRECORD* pRecord);
// The first record from the dummy head on with the handle: a search for 0 finds the dummy head.
WNDHEAD* pFindWndRecord(PDEV* ppdev, HWND hwnd);
VOID CALLBACK vCallback_WndObj(WNDOBJ* pwo, FLONG fl);
// Every record of a device going away, its window objects told nothing more.
VOID vRemoveWndRecords(PDEV* ppdev);
