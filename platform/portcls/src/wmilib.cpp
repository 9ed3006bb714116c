// The WMI library and WMI registration of devices.
#include <algorithm>

#include "internal.h"

using plat::portcls::detail::state;

// Keeps the list of devices registered for WMI and answers WMI requests from a driver's
// WMILIB_CONTEXT. WmiSystemControl leaves requests meant for others to its caller, builds the
// registration reply itself and hands data and method requests to the driver's callbacks, which
// can finish the IRP through WmiCompleteRequest. The wmi_ helpers work from the other side: they
// build such an IRP, send it through the driver's dispatch and report what became of it.
// WmiSystemControl does not consult the device list, so registering and serving requests are
// independent here.
NTSTATUS IoWMIRegistrationControl(PDEVICE_OBJECT device, ULONG action) {
    if (!device) return STATUS_INVALID_PARAMETER;
    auto& list = state().wmi_devices;
    auto it = std::find(list.begin(), list.end(), device);
    switch (action) {
    case WMIREG_ACTION_REGISTER:
        if (it != list.end()) return STATUS_OBJECT_NAME_COLLISION;
        list.push_back(device);
        return STATUS_SUCCESS;
    case WMIREG_ACTION_DEREGISTER:
        if (it == list.end()) return STATUS_INVALID_PARAMETER;
        list.erase(it);
        return STATUS_SUCCESS;
    // Both actions only confirm that the device is registered; the list holds device pointers and
    // no GUIDs, so nothing in it needs refreshing.
    case WMIREG_ACTION_REREGISTER:
    case WMIREG_ACTION_UPDATE_GUIDS:
        return it == list.end() ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

namespace {

// Gives the index of the first entry with this GUID, which the callbacks receive in place of the
// GUID. Entries with a null GUID pointer are skipped, and index is left alone when nothing
// matches.
bool FindGuid(PWMILIB_CONTEXT context, const GUID* guid, ULONG* index) {
    if (!guid || !context->GuidList) return false;
    for (ULONG i = 0; i < context->GuidCount; ++i)
        if (context->GuidList[i].Guid && IsEqualGUID(*context->GuidList[i].Guid, *guid)) {
            *index = i;
            return true;
        }
    return false;
}

// Returns the status passed in instead of reading it back, because the IRP may be gone once
// IoCompleteRequest has run.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace

NTSTATUS WmiSystemControl(PWMILIB_CONTEXT context, PDEVICE_OBJECT device, PIRP irp,
                          PSYSCTL_IRP_DISPOSITION disposition) {
    if (!context || !device || !irp || !disposition) return STATUS_INVALID_PARAMETER;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction != IRP_MJ_SYSTEM_CONTROL) {
        *disposition = IrpNotWmi;
        return irp->IoStatus.Status;
    }
    // A request for another provider stays uncompleted with its status unchanged, so the caller
    // can still pass it on.
    if ((PDEVICE_OBJECT)stack->Parameters.WMI.ProviderId != device) {
        *disposition = IrpForward;
        return irp->IoStatus.Status;
    }
    auto* buffer = static_cast<PUCHAR>(stack->Parameters.WMI.Buffer);
    ULONG size = stack->Parameters.WMI.BufferSize;
    // A missing buffer counts as empty, so the size checks below also keep the null pointer from
    // being used.
    if (!buffer && size) size = 0;

    // Comes before the GUID lookup because a registration query need not name a GUID; wmi_reginfo
    // sends a null one.
    if (stack->MinorFunction == IRP_MN_REGINFO) {
        *disposition = IrpProcessed;
        if (!context->QueryWmiRegInfo) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
        if (size < sizeof(WMI_REGINFO)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, sizeof(WMI_REGINFO));
        WMI_REGINFO info{};
        UNICODE_STRING instance{};
        NTSTATUS status = context->QueryWmiRegInfo(device, &info.RegFlags, &instance, &info.RegistryPath,
                                                   &info.MofResourceName, &info.Pdo);
        info.GuidCount = context->GuidCount;
        info.GuidList = context->GuidList;
        if (NT_SUCCESS(status)) RtlCopyMemory(buffer, &info, sizeof(info));
        return Complete(irp, status, NT_SUCCESS(status) ? sizeof(info) : 0);
    }

    ULONG index = 0;
    if (!FindGuid(context, static_cast<const GUID*>(stack->Parameters.WMI.DataPath), &index)) {
        *disposition = IrpProcessed;
        return Complete(irp, STATUS_WMI_GUID_NOT_FOUND, 0);
    }
    // An entry flagged for removal is answered exactly like an unknown GUID.
    if (context->GuidList[index].Flags & WMIREG_FLAG_REMOVE_GUID) {
        *disposition = IrpProcessed;
        return Complete(irp, STATUS_WMI_GUID_NOT_FOUND, 0);
    }

    switch (stack->MinorFunction) {
    case IRP_MN_QUERY_ALL_DATA:
    case IRP_MN_QUERY_SINGLE_INSTANCE: {
        if (!context->QueryWmiDataBlock) break;
        *disposition = IrpProcessed;
        // The callback is asked for one instance starting at 0, so a single ULONG is enough for
        // its array of lengths. It must also complete the IRP, since nothing here does so
        // afterwards.
        ULONG length = 0;
        return context->QueryWmiDataBlock(device, irp, index, 0, 1, &length, size, buffer);
    }
    case IRP_MN_EXECUTE_METHOD: {
        if (!context->ExecuteWmiMethod) break;
        *disposition = IrpProcessed;
        if (size < sizeof(WMI_METHOD_CALL)) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        WMI_METHOD_CALL call;
        RtlCopyMemory(&call, buffer, sizeof(call));
        // Cannot wrap, because size was checked against the header above. InBufferSize is then
        // compared with the room left instead of being added to the header size, a sum that could
        // overflow. With 8 bytes of room, 8 is accepted and 9 refused.
        ULONG room = size - (ULONG)sizeof(WMI_METHOD_CALL);
        if (call.InBufferSize > room) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        return context->ExecuteWmiMethod(device, irp, index, call.InstanceIndex, call.MethodId, call.InBufferSize,
                                         room, buffer + sizeof(WMI_METHOD_CALL));
    }
    default:
        break;
    }
    // Requests the driver has no callback for.
    *disposition = IrpProcessed;
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

// Information is set for failures too, so a callback can report the size it needs along with
// STATUS_BUFFER_TOO_SMALL.
NTSTATUS WmiCompleteRequest(PDEVICE_OBJECT, PIRP irp, NTSTATUS status, ULONG buffer_used, CHAR priority_boost) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = buffer_used;
    IoCompleteRequest(irp, priority_boost);
    return status;
}

namespace plat::portcls {

bool wmi_registered(PDEVICE_OBJECT device) {
    const auto& list = state().wmi_devices;
    return std::find(list.begin(), list.end(), device) != list.end();
}

namespace {
// The IRP lives in this stack frame and points into buffer, so the dispatch must be finished with
// both when it returns. Only then is buffer moved into the result, with whatever the driver wrote.
WmiResult Send(PDEVICE_OBJECT fdo, UCHAR minor, const GUID* guid, std::vector<uint8_t> buffer) {
    IRP irp;
    PlatInitializeIrp(&irp, IRP_MJ_SYSTEM_CONTROL, minor);
    auto& wmi = irp.Stack[0].Parameters.WMI;
    wmi.ProviderId = (ULONG_PTR)fdo;
    wmi.DataPath = const_cast<GUID*>(guid);
    wmi.BufferSize = (ULONG)buffer.size();
    wmi.Buffer = buffer.empty() ? nullptr : buffer.data();
    irp.IoStatus.Status = STATUS_NOT_SUPPORTED;
    WmiResult result{};
    // The disposition stays inside the driver's dispatch routine, so it is inferred: a change in
    // this counter during the call is reported as IrpForward.
    unsigned before = state().system_control_calls;
    result.status = dispatch(fdo, &irp);
    result.disposition = state().system_control_calls != before ? IrpForward : IrpProcessed;
    result.completed = irp.Completed;
    result.information = irp.IoStatus.Information;
    result.data = std::move(buffer);
    return result;
}
}  // namespace

WmiResult wmi_query(PDEVICE_OBJECT fdo, const GUID& guid, ULONG buffer_size) {
    // The 0xCD fill shows which bytes the driver left alone: if it writes 4 of 8, the last 4 still
    // read 0xCD.
    return Send(fdo, IRP_MN_QUERY_ALL_DATA, &guid, std::vector<uint8_t>(buffer_size, 0xCD));
}

WmiResult wmi_method(PDEVICE_OBJECT fdo, const GUID& guid, ULONG method_id, const std::vector<uint8_t>& input,
                     ULONG out_size) {
    WMI_METHOD_CALL call{0, method_id, (ULONG)input.size()};
    // Input and output share the space after the header, so it takes the larger of the two: 3
    // bytes in and 16 out make the header plus 16.
    std::vector<uint8_t> buffer(sizeof(call) + std::max<size_t>(input.size(), out_size));
    std::memcpy(buffer.data(), &call, sizeof(call));
    std::copy(input.begin(), input.end(), buffer.begin() + sizeof(call));
    return Send(fdo, IRP_MN_EXECUTE_METHOD, &guid, std::move(buffer));
}

WmiResult wmi_reginfo(PDEVICE_OBJECT fdo, WMI_REGINFO* info) {
    WmiResult r = Send(fdo, IRP_MN_REGINFO, nullptr, std::vector<uint8_t>(sizeof(WMI_REGINFO)));
    // The copy is shallow: GuidList in info still points at the driver's own table.
    if (info && NT_SUCCESS(r.status)) std::memcpy(info, r.data.data(), sizeof(WMI_REGINFO));
    return r;
}

}  // namespace plat::portcls
