// The queue server's status codes, its capability query and the synchronisation of the rings.
#pragma once

#include "gastrel/core/pdev.h"

#define QS_OK 0
#define QSERR_BAD_CLIENT 0x80
#define QSERR_NO_QUEUE_SERVER 0x100
#define QSERR_BAD_PARAMETERS 0x1000

// flQSCaps
#define QSCAPS_NO_LOCAL 0x1
#define QSCAPS_NO_NONLOCAL 0x2
#define QSCAPS_NO_SECONDARY 0x20
#define QSCAPS_UNAVAILABLE 0x80000000

// flQS
#define QS_SUSPENDED 0x2
#define QS_RUNNING 0x8

typedef struct _QSCAPS {
    ULONG dwSize;
    ULONG dwCaps;
    ULONG cjNonLocalDMA;
    ULONG cjDMABlock;
    ULONG ulDeviceId;
    ULONG ulRevisionId;
    ULONG cjLocalMemory;
    ULONG aulUnused[5];
} QSCAPS;
static_assert(sizeof(QSCAPS) == 48);

VOID vQueryQSCaps(PDEV* ppdev);
ULONG uQSQueryCaps(PDEV* ppdev, QSCAPS* pCaps);
ULONG uQSSynchronize(PDEV* ppdev);
