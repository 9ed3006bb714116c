// Engine services a display driver calls: memory, surfaces, palettes, synchronisation, time, the
// processor, device I/O control to the miniport, driver objects and user memory.
#pragma once

#include <cstdarg>

#include "gdi/caps.h"
#include "gdi/objects.h"

// EngAllocMem flags.
#define FL_ZERO_MEMORY 0x00000001
#define FL_NONPAGED_MEMORY 0x00000002

typedef enum _ENG_SYSTEM_ATTRIBUTE {
    EngProcessorFeature = 1,
    EngNumberOfProcessors,
    EngOptimumAvailableUserMemory,
    EngOptimumAvailableSystemMemory,
} ENG_SYSTEM_ATTRIBUTE;

// Processor feature bits answered for EngProcessorFeature.
#define KF_RDTSC 0x00000002
#define KF_CMOV 0x00000008
#define KF_PACKED_INTEGER 0x00000100  // packed-integer extension
#define KF_STREAMING_SIMD 0x00002000  // streaming SIMD extension
#define KF_TRX 0x00004000             // TRX extension
#define KF_STREAMING_SIMD2 0x00010000

// An engine driver object: a driver record the engine cleans up, through pFreeObjProc, when the
// process that created it ends.
typedef struct _DRIVEROBJ DRIVEROBJ, *PDRIVEROBJ;
typedef BOOL(CALLBACK FREEOBJPROC)(DRIVEROBJ* pDriverObj);
typedef FREEOBJPROC* PFREEOBJPROC;
struct _DRIVEROBJ {
    PVOID pvObj;
    PFREEOBJPROC pFreeProc;
    HDEV hdev;
    DHPDEV dhpdev;
};
static_assert(sizeof(DRIVEROBJ) == 16);

// Status words of EngDeviceIoControl (0 is success).
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L
#define ERROR_IO_DEVICE 1117L
#define ERROR_INVALID_HANDLE 6L

// I/O control codes: device type, function, method, access.
#define CTL_CODE(type, function, method, access) (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 1
#define FILE_WRITE_ACCESS 2
#define FILE_DEVICE_VIDEO 0x00000023

extern "C" {
// ---- memory
PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG ulTag);
VOID APIENTRY EngFreeMem(PVOID pv);
// Memory of the current (simulated) process.
PVOID APIENTRY EngAllocUserMem(SIZE_T cj, ULONG ulTag);
VOID APIENTRY EngFreeUserMem(PVOID pv);
HANDLE APIENTRY EngSecureMem(PVOID Address, ULONG Length);
VOID APIENTRY EngUnsecureMem(HANDLE hSecure);

// ---- surfaces
HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
HBITMAP APIENTRY EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
BOOL APIENTRY EngModifySurface(HSURF hsurf, HDEV hdev, FLONG flHooks, FLONG flSurface, DHSURF dhsurf, VOID* pvScan0,
                               LONG lDelta, VOID* pvReserved);
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf);
VOID APIENTRY EngUnlockSurface(SURFOBJ* pso);
BOOL APIENTRY EngDeleteSurface(HSURF hsurf);

// ---- palettes
HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue);
BOOL APIENTRY EngDeletePalette(HPALETTE hpal);

// ---- synchronisation (engine semaphores are recursive for their owner)
HSEMAPHORE APIENTRY EngCreateSemaphore(VOID);
VOID APIENTRY EngAcquireSemaphore(HSEMAPHORE hsem);
VOID APIENTRY EngReleaseSemaphore(HSEMAPHORE hsem);
VOID APIENTRY EngDeleteSemaphore(HSEMAPHORE hsem);
BOOL APIENTRY EngIsSemaphoreOwned(HSEMAPHORE hsem);
BOOL APIENTRY EngIsSemaphoreOwnedByCurrentThread(HSEMAPHORE hsem);

// Events are notification events, created not signalled.
BOOL APIENTRY EngCreateEvent(PEVENT* ppEvent);
BOOL APIENTRY EngDeleteEvent(PEVENT pEvent);
LONG APIENTRY EngSetEvent(PEVENT pEvent);
VOID APIENTRY EngClearEvent(PEVENT pEvent);
LONG APIENTRY EngReadStateEvent(PEVENT pEvent);
// pTimeOut: NULL waits for ever; otherwise in 100 ns units, negative relative. TRUE when signalled.
BOOL APIENTRY EngWaitForSingleObject(PEVENT pEvent, PLARGE_INTEGER pTimeOut);

// ---- time, processor and floating point
VOID APIENTRY EngQueryPerformanceCounter(LONGLONG* pPerformanceCount);
VOID APIENTRY EngQueryPerformanceFrequency(LONGLONG* pFrequency);
BOOL APIENTRY EngQuerySystemAttribute(ENG_SYSTEM_ATTRIBUTE CapNum, PDWORD pCapability);
// With no buffer (or a buffer too small) answers the size needed; otherwise saves and answers TRUE.
ULONG APIENTRY EngSaveFloatingPointState(VOID* pBuffer, ULONG cjBufferSize);
BOOL APIENTRY EngRestoreFloatingPointState(VOID* pBuffer);

// ---- the miniport: buffered requests copy the input into one system buffer the miniport answers in,
// then copy back what it returned, never more than cjOutBufferSize.
DWORD APIENTRY EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                  LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned);

// ---- driver objects and processes
HDRVOBJ APIENTRY EngCreateDriverObj(PVOID pvObj, FREEOBJPROC pFreeObjProc, HDEV hdev);
BOOL APIENTRY EngDeleteDriverObj(HDRVOBJ hdo, BOOL bCallBack, BOOL bLocked);
DRIVEROBJ* APIENTRY EngLockDriverObj(HDRVOBJ hdo);
BOOL APIENTRY EngUnlockDriverObj(HDRVOBJ hdo);
HANDLE APIENTRY EngGetCurrentProcessId(VOID);
HANDLE APIENTRY EngGetProcessHandle(VOID);

// ---- debug output, into the kernel stand-in's capture buffer
VOID APIENTRY EngDebugPrint(PCHAR StandardPrefix, PCHAR DebugMessage, va_list ap);
VOID APIENTRY EngDebugBreak(VOID);

// The platform's exception guard around user-memory access, in one call: copies cb bytes and answers
// TRUE, or answers FALSE without copying when any byte is not readable (or writable) memory of the
// current process. Addresses outside every process's user memory are system memory: they copy for a
// kernel-mode caller and fail while the engine runs an escape of a user-mode caller.
BOOL APIENTRY PlatCopyFromUser(PVOID pvDst, LPCVOID pvUserSrc, SIZE_T cb);
BOOL APIENTRY PlatCopyToUser(PVOID pvUserDst, LPCVOID pvSrc, SIZE_T cb);
}
