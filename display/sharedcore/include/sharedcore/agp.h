// Committing and releasing a run of AGP pages through the miniport, once the driver has found which
// whole pages of a block no other committed block shares.
#pragma once

#include "gdi/ddi.h"

// The checks' complaints and the refusal's trace, in the words of the caller.
typedef struct _AGPMESSAGES {
    PCSTR pszRange, pszStart, pszEnd, pszMultiple, pszSize, pszFailed;
} AGPMESSAGES;

extern const AGPMESSAGES gAgpCommitMessages;
extern const AGPMESSAGES gAgpFreeMessages;

// Asks the miniport (`code`: commit or free) for the pages [ulStart, ulEnd) of `ulPage` bytes each;
// TRUE at once for an empty run. A run below the heap's start, off a page or of 32 MB or more is
// traced, then asked for all the same; FALSE when the miniport refuses.
BOOL bAGPPageRequest(HANDLE hDriver, DWORD code, ULONG ulStart, ULONG ulEnd, ULONG ulPage, ULONG ulHeapStart,
                     const AGPMESSAGES& m);
