// I/O request packets, as far as drivers complete or forward them: the status block and one stack
// location per driver with the parameters of the requests the deliverables serve.
#pragma once

#include "nt/io.h"
#include "nt/pnp.h"

typedef struct _IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

#define IRP_MN_QUERY_ALL_DATA 0x00
#define IRP_MN_QUERY_SINGLE_INSTANCE 0x01
#define IRP_MN_CHANGE_SINGLE_INSTANCE 0x02
#define IRP_MN_CHANGE_SINGLE_ITEM 0x03
#define IRP_MN_ENABLE_EVENTS 0x04
#define IRP_MN_DISABLE_EVENTS 0x05
#define IRP_MN_ENABLE_COLLECTION 0x06
#define IRP_MN_DISABLE_COLLECTION 0x07
#define IRP_MN_REGINFO 0x08
#define IRP_MN_EXECUTE_METHOD 0x09

typedef struct _IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ULONG_PTR ProviderId;  // the device object the request is for
            PVOID DataPath;        // the data block's GUID
            ULONG BufferSize;
            PVOID Buffer;
        } WMI;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            BUS_QUERY_ID_TYPE IdType;
        } QueryId;
        struct {
            DEVICE_TEXT_TYPE DeviceTextType;
            ULONG LocaleId;
        } QueryDeviceText;
        struct {
            PDEVICE_CAPABILITIES Capabilities;
        } DeviceCapabilities;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            ULONG ShutdownType;
        } Power;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

struct _IRP {
    SHORT Type;
    USHORT Size;
    IO_STATUS_BLOCK IoStatus;
    PVOID SystemBuffer;
    BOOLEAN PendingReturned;
    KPROCESSOR_MODE RequestorMode;  // where the request came from
    CHAR PriorityBoost;   // as given to IoCompleteRequest
    BOOLEAN Completed;    // set once by IoCompleteRequest
    PIO_STACK_LOCATION CurrentLocation;
    IO_STACK_LOCATION Stack[1];
};

#define IO_NO_INCREMENT 0
#define IO_SOUND_INCREMENT 8

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->CurrentLocation; }

extern "C" {
// Marks the request done; completing one twice is reported as a kernel error.
VOID NTAPI IoCompleteRequest(PIRP irp, CHAR priority_boost);
}

// Sets up a request with one stack location (for tests and host programs that issue requests).
inline VOID PlatInitializeIrp(PIRP irp, UCHAR major, UCHAR minor) {
    *irp = IRP{};
    irp->Size = sizeof(IRP);
    irp->CurrentLocation = &irp->Stack[0];
    irp->Stack[0].MajorFunction = major;
    irp->Stack[0].MinorFunction = minor;
}
