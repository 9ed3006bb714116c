// Global memory blocks, as the common dialogs hand them out.
#pragma once

#include "win32/module.h"

#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

extern "C" {
// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had; the bytes are always zeroed.
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID WINAPI GlobalLock(HGLOBAL block);
BOOL WINAPI GlobalUnlock(HGLOBAL block);
// 0 for a handle that is not a live block.
SIZE_T WINAPI GlobalSize(HGLOBAL block);
// Null when freed, else the handle back.
HGLOBAL WINAPI GlobalFree(HGLOBAL block);
}
