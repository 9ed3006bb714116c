/*
 * Prints one prefixed debug line in two EngDebugPrint calls, restarting the argument list for the
 * second.
 */
#include "jorvak/core/debug.h"

#include <cstdarg>

VOID vDebugPrint(PCSTR pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    EngDebugPrint(const_cast<PCHAR>("jorvak: "), const_cast<PCHAR>(pszFormat), ap);
    va_end(ap);
    va_start(ap, pszFormat);
    EngDebugPrint(const_cast<PCHAR>(""), const_cast<PCHAR>("\n"), ap);
    va_end(ap);
}
