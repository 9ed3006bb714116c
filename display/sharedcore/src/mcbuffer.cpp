#include "sharedcore/mcbuffer.h"

const BYTE* pjMoCompBufferData(const DDMCBUFFERINFO& info, ULONG cjBuffer) {
    if (!info.lpCompSurface || !info.lpCompSurface->lpGbl || !cjBuffer || ULONGLONG(info.dwDataOffset) + info.dwDataSize > cjBuffer)
        return nullptr;
    return reinterpret_cast<const BYTE*>(info.lpCompSurface->lpGbl->fpVidMem) + info.dwDataOffset;
}
