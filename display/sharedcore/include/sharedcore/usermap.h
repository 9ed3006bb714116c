// Blocks mapped into user processes: taking a mapping back through the miniport, and the engine
// driver object that takes it back when the mapping's process ends.
#pragma once

#include "gdi/ddi.h"

struct _PDEV;

// Kinds of block (flags word): video memory, AGP memory; any other is PCI GART memory.
#define UM_FRAMEBUFFER 0x80
#define UM_AGP 0x200

// The six words of a mapping: the block's flags, its address, the process, the address in the
// process, the mapping's own word (0 for video memory) and the size.
typedef struct _USERMAPPING {
    ULONG fl;
    ULONG ulAddress;
    ULONG hProcess;
    ULONG pvUser;
    ULONG hUserMapping;
    ULONG cjSize;
} USERMAPPING;

// Each driver names where its device record keeps the miniport's and the engine's handles.
HANDLE hMiniportOf(const struct _PDEV* ppdev);
HDEV hdevEngOf(const struct _PDEV* ppdev);

// Takes the mapping back by its kind and clears process, user address and word; TRUE at once for a
// block that is not mapped; FALSE, the words kept, when the miniport refuses.
BOOL bUnmapFromUserProcess(HANDLE hDriver, USERMAPPING* pum);
// Keeps a mapping (the six words in USERMAPPING's order) in a tracked record owned by an engine
// driver object of the device; FALSE (nothing kept) when there is no user address, the record cannot
// be had or the engine refuses. phdo, when given, receives the object, so that its owner can take
// the mapping back before the process ends.
BOOL bCreateMappingDriverObj(struct _PDEV* ppdev, ULONG fl, ULONG ulAddress, ULONG hProcess, ULONG pvUser,
                             ULONG hUserMapping, ULONG cjSize, HDRVOBJ* phdo = nullptr);
// The driver object's clean-up: the mapping is taken back and its record freed; FALSE keeps the
// record for the engine's next attempt.
BOOL APIENTRY bCallback_MappingCroaked(DRIVEROBJ* pdo);
