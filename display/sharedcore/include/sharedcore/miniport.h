// Requests to the outside miniport: the standard video requests and the private codes (device type
// 0x23, buffered).
#pragma once

#include "gdi/ddi.h"
#include "gdi/request.h"
#include "video/ioctl.h"

#define IOCTL_KEL_GET_VERSION 0x232000
#define IOCTL_KEL_GET_POOLS 0x23203C
#define IOCTL_KEL_RPTR_WRITEBACK_ON 0x232044
#define IOCTL_KEL_RPTR_WRITEBACK_OFF 0x232048
#define IOCTL_KEL_ALLOC_RING 0x23204C
#define IOCTL_KEL_FREE_RING 0x232050
#define IOCTL_KEL_ALLOC_INDIRECT 0x232054
#define IOCTL_KEL_FREE_INDIRECT 0x232058
#define IOCTL_KEL_GET_DISABLE_FLAGS 0x232060
#define IOCTL_KEL_GET_WATERMARKS 0x232064
#define IOCTL_KEL_SET_GAMMA 0x23206C
#define IOCTL_KEL_GET_AGP_INFO 0x232074
#define IOCTL_KEL_AGP_COMMIT 0x232078
#define IOCTL_KEL_AGP_FREE 0x23207C
#define IOCTL_KEL_GET_CONTROL_DATA 0x232080
#define IOCTL_KEL_MAP_PCIGART 0x232088
#define IOCTL_KEL_UNMAP_PCIGART 0x23208C
#define IOCTL_KEL_MAP_AGP 0x2320A0
#define IOCTL_KEL_UNMAP_AGP 0x2320A4
#define IOCTL_KEL_SET_VGA_MODE 0x2320C4
#define IOCTL_KEL_PIO_MODE 0x2320CC
#define IOCTL_KEL_BM_MODE 0x2320D4
#define IOCTL_KEL_INDIRECT_BM_MODE 0x2320D8
#define IOCTL_KEL_GET_MODE_INFO 0x2320E0
#define IOCTL_KEL_GET_MODES 0x2320E4
#define IOCTL_KEL_GET_MODE_COUNT 0x2320E8
#define IOCTL_KEL_SET_MODE 0x2320EC
#define IOCTL_KEL_GET_OWN_MODE 0x2320F0
#define IOCTL_KEL_VALIDATE_MODE 0x2320F4
#define IOCTL_KEL_GET_GAMMA_MODE 0x2320F8
#define IOCTL_KEL_SET_GAMMA_MODE 0x2320FC
#define IOCTL_KEL_GET_PAGE_SIZE 0x23210C
#define IOCTL_KEL_GET_ADDRESS_SPACE 0x232114
#define IOCTL_KEL_TIMESTAMP_WRITEBACK_ON 0x232134
#define IOCTL_KEL_TIMESTAMP_WRITEBACK_OFF 0x232138
#define IOCTL_KEL_RESET_GUI 0x232148
#define IOCTL_KEL_MAP_VIDEO_MEMORY_2 0x23214C
#define IOCTL_KEL_QUERY_ACCESS_RANGES_2 0x232150
#define IOCTL_KEL_ALLOC_RING_2 0x23215C
#define IOCTL_KEL_FREE_RING_2 0x232160
#define IOCTL_KEL_MAP_VIDEO_MEMORY 0x232168
#define IOCTL_KEL_GET_DMA_COPY_BUFFER 0x23217C
#define IOCTL_KEL_GET_SWITCH_STATE 0x232184
#define IOCTL_KEL_GET_CURSOR_SAVE 0x2321AC
#define IOCTL_KEL_CURSOR_RESTORE 0x2321B0

// A rectangle of the miniport's mode information (a view or a desktop): ordered and inside the screen,
// or no answer at all.
inline BOOL bInScreen(const RECTL& r, LONG cx, LONG cy) {
    return 0 <= r.left && r.left < r.right && r.right <= cx && 0 <= r.top && r.top < r.bottom && r.bottom <= cy;
}

// TRUE when the miniport answered the request with success and filled the whole output buffer: every
// reply the driver reads has a fixed size, and a shorter one is a failed request. Without a buffer
// nothing is read, whatever size the request names.
inline BOOL bMiniportRequest(HANDLE hDriver, DWORD code, PVOID pIn, DWORD cbIn, PVOID pOut, DWORD cbOut,
                             DWORD* pcbReturned = nullptr) {
    return bVideoRequest(hDriver, code, pIn, cbIn, pOut, cbOut, pOut ? cbOut : 0, pcbReturned);
}
