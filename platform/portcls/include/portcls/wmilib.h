// The WMI library: a driver describes its data blocks in a WMILIB_CONTEXT and hands its system-control
// requests to WmiSystemControl, which calls the driver's callbacks; and WMI registration of a device.
//
// Request buffers of the stand-in: a data query receives the block's bytes from the start of the
// buffer; a method call starts with a WMI_METHOD_CALL header followed by the input data, and the output
// is written from the same place; a registration query fills a WMI_REGINFO record.
#pragma once

#include "nt/irp.h"
#include "portcls/unknown.h"

#define WMIREG_ACTION_REGISTER 1
#define WMIREG_ACTION_DEREGISTER 2
#define WMIREG_ACTION_REREGISTER 3
#define WMIREG_ACTION_UPDATE_GUIDS 4

#define WMIREG_FLAG_EXPENSIVE 0x00000001
#define WMIREG_FLAG_INSTANCE_PDO 0x00000020
#define WMIREG_FLAG_REMOVE_GUID 0x00010000

typedef struct {
    const GUID* Guid;
    ULONG InstanceCount;
    ULONG Flags;
} WMIGUIDREGINFO, *PWMIGUIDREGINFO;

typedef enum { WmiEventControl, WmiDataBlockControl } WMIENABLEDISABLECONTROL, *PWMIENABLEDISABLECONTROL;

typedef NTSTATUS (*PWMI_QUERY_REGINFO)(PDEVICE_OBJECT device, PULONG reg_flags, PUNICODE_STRING instance_name,
                                       PUNICODE_STRING* registry_path, PUNICODE_STRING mof_resource_name,
                                       PDEVICE_OBJECT* pdo);
typedef NTSTATUS (*PWMI_QUERY_DATABLOCK)(PDEVICE_OBJECT device, PIRP irp, ULONG guid_index, ULONG instance_index,
                                         ULONG instance_count, PULONG instance_length_array, ULONG buffer_avail,
                                         PUCHAR buffer);
typedef NTSTATUS (*PWMI_SET_DATABLOCK)(PDEVICE_OBJECT device, PIRP irp, ULONG guid_index, ULONG instance_index,
                                       ULONG buffer_size, PUCHAR buffer);
typedef NTSTATUS (*PWMI_SET_DATAITEM)(PDEVICE_OBJECT device, PIRP irp, ULONG guid_index, ULONG instance_index,
                                      ULONG data_item_id, ULONG buffer_size, PUCHAR buffer);
typedef NTSTATUS (*PWMI_EXECUTE_METHOD)(PDEVICE_OBJECT device, PIRP irp, ULONG guid_index, ULONG instance_index,
                                        ULONG method_id, ULONG in_buffer_size, ULONG out_buffer_size,
                                        PUCHAR buffer);
typedef NTSTATUS (*PWMI_FUNCTION_CONTROL)(PDEVICE_OBJECT device, PIRP irp, ULONG guid_index,
                                          WMIENABLEDISABLECONTROL function, BOOLEAN enable);

typedef struct _WMILIB_CONTEXT {
    ULONG GuidCount;
    PWMIGUIDREGINFO GuidList;
    PWMI_QUERY_REGINFO QueryWmiRegInfo;
    PWMI_QUERY_DATABLOCK QueryWmiDataBlock;
    PWMI_SET_DATABLOCK SetWmiDataBlock;
    PWMI_SET_DATAITEM SetWmiDataItem;
    PWMI_EXECUTE_METHOD ExecuteWmiMethod;
    PWMI_FUNCTION_CONTROL WmiFunctionControl;
} WMILIB_CONTEXT, *PWMILIB_CONTEXT;

typedef enum {
    IrpProcessed,     // the library called the driver, which completed the request
    IrpNotCompleted,  // processed, but the driver must complete it
    IrpNotWmi,        // not a WMI request
    IrpForward,       // for another device: pass it down
} SYSCTL_IRP_DISPOSITION, *PSYSCTL_IRP_DISPOSITION;

// Head of a method-call buffer; the input data follow it.
typedef struct {
    ULONG InstanceIndex;
    ULONG MethodId;
    ULONG InBufferSize;
} WMI_METHOD_CALL, *PWMI_METHOD_CALL;

// What a registration query reports.
typedef struct {
    ULONG RegFlags;
    PUNICODE_STRING RegistryPath;
    UNICODE_STRING MofResourceName;
    PDEVICE_OBJECT Pdo;
    ULONG GuidCount;
    PWMIGUIDREGINFO GuidList;
} WMI_REGINFO, *PWMI_REGINFO;

extern "C" {
NTSTATUS IoWMIRegistrationControl(PDEVICE_OBJECT device, ULONG action);
NTSTATUS WmiSystemControl(PWMILIB_CONTEXT context, PDEVICE_OBJECT device, PIRP irp,
                          PSYSCTL_IRP_DISPOSITION disposition);
// Completes a request the driver's callback was given; a too-small buffer reports the size needed.
NTSTATUS WmiCompleteRequest(PDEVICE_OBJECT device, PIRP irp, NTSTATUS status, ULONG buffer_used,
                            CHAR priority_boost);
}
