// Named device objects a driver creates itself (beside the ones its bus hands it), their symbolic
// links, the once-a-second I/O timer of a device, and the control-code layout of I/O controls.
#pragma once

#include "nt/io.h"
#include "nt/pnp.h"

#define FILE_DEVICE_UNKNOWN 0x00000022
#define METHOD_BUFFERED 0
#define FILE_ANY_ACCESS 0
#define CTL_CODE(type, function, method, access) (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))

typedef VOID(NTAPI IO_TIMER_ROUTINE)(PDEVICE_OBJECT device, PVOID context);
typedef IO_TIMER_ROUTINE* PIO_TIMER_ROUTINE;

extern "C" {
// A device on the driver's list; a name already taken gives STATUS_OBJECT_NAME_COLLISION.
NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT driver, ULONG extension_size, PUNICODE_STRING name, ULONG type,
                              ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device);
VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT device);
NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target);
NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING link);
// The routine runs at dispatch level once a second of virtual time while the timer is started.
NTSTATUS NTAPI IoInitializeTimer(PDEVICE_OBJECT device, PIO_TIMER_ROUTINE routine, PVOID context);
VOID NTAPI IoStartTimer(PDEVICE_OBJECT device);
VOID NTAPI IoStopTimer(PDEVICE_OBJECT device);
}
