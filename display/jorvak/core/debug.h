// The driver's debug output and the bounded poll every wait on the chip goes through.
#pragma once

#include "gdi/ddi.h"

VOID vDebugPrint(PCSTR pszFormat, ...) __attribute__((format(printf, 1, 2)));

// How long the chip may take to reach a condition before a wait gives up on it (virtual time).
constexpr LONGLONG kChipAnswerMs = 500;

// Polls until `bReady` holds or the chip has not answered within kChipAnswerMs on the performance
// counter; FALSE (and the message `pszStuck`) when it gave up.
template <typename F>
inline BOOL bPollChip(PCSTR pszStuck, F bReady) {
    LONGLONG liFrequency = 0, liStart = 0, liNow = 0;
    EngQueryPerformanceFrequency(&liFrequency);
    EngQueryPerformanceCounter(&liStart);
    while (!bReady()) {
        EngQueryPerformanceCounter(&liNow);
        if (liFrequency > 0 && (liNow - liStart) * 1000 > liFrequency * kChipAnswerMs) {
            vDebugPrint("%s", pszStuck);
            return FALSE;
        }
    }
    return TRUE;
}
