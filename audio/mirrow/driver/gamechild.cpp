// The gameport and soft-modem child devices: bus relations of the audio device (with the modem
// codec's detection), the children's identifiers, texts, capabilities, resource requirements and
// power, and removal of every device the driver made when the audio device goes.
#include "mirrow/driver/gamechild.h"

#include <cstddef>

#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"

// Presents two child devices under the audio device and answers their plug-and-play and power
// requests. Game_Pnp and Game_Power sort each request by its target: the side devices are matched
// by pointer, the children by the tag in their extension, and the rest goes to the audio device's
// handlers and on to PcDispatchIrp. The children are made during a bus-relations query, kept in
// these two pointers and deleted when the audio device is removed. The same query settles
// gModemInfo, so it has to come before the modem's identifiers are asked for.
PDEVICE_OBJECT gGamePortPdo = nullptr, gModemPdo = nullptr;

// Holds with 4-byte pointers: Self and the two states take 12 bytes, Started with its padding 4,
// Reserved 4, which puts Signature at 20. A field added before it stops the build here instead of
// making children unrecognisable at run time.
static_assert(offsetof(GameChildExtension, Signature) == 20, "the tag word the dispatch hooks read");

namespace {

constexpr ULONG kGameTag = MakePoolTag("Game");
constexpr LONGLONG kModemDetectTime = 50000000;  // 5 s in 100-ns units
// Between attempts the detection sleeps (it runs at passive level) rather than spinning 50 us, so a
// codec that never answers as expected costs a few hundred attempts, not tens of thousands.
constexpr LONG kModemRetryDelay = 100000;  // 10 ms
constexpr WCHAR kModemIdPrefix[] = u"PCI\\VEN_7D16&DEV_7906&SUBSYS_";

size_t Length(const WCHAR* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// A paged-pool copy of `text` in a zeroed buffer two characters longer, so that it also reads as a
// one-string list ending with two NULs.
PWCHAR NewIdString(const WCHAR* text) {
    // The two extra characters are the terminators: "0000" takes 6 characters, 12 bytes. Only the
    // text is copied over the zeroed buffer, so both NULs are already there.
    const size_t chars = Length(text) + 2;
    auto* out = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, chars * sizeof(WCHAR), kGameTag));
    if (!out) return nullptr;
    RtlZeroMemory(out, chars * sizeof(WCHAR));
    RtlCopyMemory(out, text, (chars - 2) * sizeof(WCHAR));
    return out;
}

// The modem child's device ID: the prefix, then the subsystem and subvendor words as four
// uppercase hexadecimal digits each.
PWCHAR NewModemId() {
    // The prefix has 29 characters and the two words add 8, so 37 of the 64 are used. The zero
    // fill ends the string, and a longer prefix must still leave room for the 8 digits and a NUL.
    WCHAR scratch[64] = {};
    size_t at = Length(kModemIdPrefix);
    RtlCopyMemory(scratch, kModemIdPrefix, at * sizeof(WCHAR));
    // The subsystem word comes first: 0x1234 with subvendor 0xABCD ends the identifier in
    // "SUBSYS_1234ABCD". ReadModemPciId must have filled both words by now.
    const USHORT words[2] = {gModemInfo.SubsystemId, gModemInfo.SubvendorId};
    for (USHORT word : words)
        for (int shift = 12; shift >= 0; shift -= 4) scratch[at++] = u"0123456789ABCDEF"[(word >> shift) & 0xF];
    return NewIdString(scratch);
}

// Game_Pnp sends only tagged children to the code that asks this, so a false answer is taken to
// mean the gameport.
bool IsModem(PDEVICE_OBJECT device) { return device == gModemPdo; }

// A target-device relation: a list holding the device itself, referenced. A list the request
// carries in gives up its objects first.
NTSTATUS AnswerTargetRelation(PDEVICE_OBJECT device, PIRP irp) {
    auto* list = reinterpret_cast<PDEVICE_RELATIONS>(irp->IoStatus.Information);
    if (!list) {
        list = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), kGameTag));
        if (!list) return STATUS_INSUFFICIENT_RESOURCES;
    } else {
        for (ULONG i = 0; i < list->Count; ++i) ObDereferenceObject(list->Objects[i]);
    }
    // Whoever receives the list drops one reference per object when done with it. Without this one
    // the device's count would fall too low.
    ObReferenceObject(device);
    list->Count = 1;
    list->Objects[0] = device;
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(list);
    return STATUS_SUCCESS;
}

// Up to 5 s of attempts to read the modem codec's identification.
void DetectModemCodec() {
    LARGE_INTEGER start, now;
    KeQuerySystemTime(&start);
    // Each pass leaves a verdict in EnumModem: 1 for the expected pair of identifiers, 2 for
    // vendor word 0x5349 with some other usable second word, 0 for not found yet. Only 1 and 2 end
    // the loop early.
    for (;;) {
        if (!WaitCodecReady(1)) {
            gModemInfo.EnumModem = 0;
        } else {
            gModemInfo.CodecVendorId1 = ModemCodecRead(0xFC);
            gModemInfo.CodecVendorId2 = ModemCodecRead(0xFE);
            if (gModemInfo.CodecVendorId1 == 0x5349) {
                if (gModemInfo.CodecVendorId1 == gExpectedModemId1 && gModemInfo.CodecVendorId2 == gExpectedModemId2) {
                    gModemInfo.EnumModem = 1;
                    return;
                }
                // A second word of all zeros or all ones is not accepted as an identification. A
                // reading of 0x5349 with 0xFFFF therefore sets 0 and is tried again instead of
                // being reported as a different modem.
                if (gModemInfo.CodecVendorId2 != 0 && gModemInfo.CodecVendorId2 != 0xFFFF) {
                    gModemInfo.EnumModem = 2;
                    return;
                }
                gModemInfo.EnumModem = 0;
            }
        }
        // The clock is checked after an attempt, so at least one is made, and the overrun past 5 s
        // is at most one sleep and one more attempt.
        KeQuerySystemTime(&now);
        if (now.QuadPart - start.QuadPart >= kModemDetectTime) return;
        Delay(kModemRetryDelay);
    }
}

// Makes the child on first report: bus-enumerated, power-pageable, marked as a child.
PDEVICE_OBJECT ChildDevice(PDEVICE_OBJECT* child, PDRIVER_OBJECT driver, const WCHAR* name, BOOLEAN exclusive) {
    // Later queries must report the same object, because the plug-and-play manager knows a child
    // by its device object. A new one would look like the old child leaving and another arriving.
    // If creation fails the pointer stays null, so the next query tries again.
    if (*child) return *child;
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    PDEVICE_OBJECT device = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(driver, sizeof(GameChildExtension), &text, FILE_DEVICE_UNKNOWN, 0, exclusive,
                                   &device)))
        return nullptr;
    device->Flags |= DO_BUS_ENUMERATED_DEVICE | DO_POWER_PAGABLE;
    // The I/O manager clears this flag by itself only for devices made in DriverEntry. This one is
    // made later, and while the flag is set nothing can attach to the device or open it.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    auto* extension = static_cast<GameChildExtension*>(device->DeviceExtension);
    // This tag is what makes Game_Pnp and Game_Power treat the device as a child and not as the
    // audio device.
    extension->Signature = kChildDeviceTag;
    extension->Self = device;
    extension->Started = FALSE;
    *child = device;
    return device;
}

void AnswerBusRelations(PDEVICE_OBJECT fdo, PIRP irp) {
    // Detection runs again on each bus-relations query while EnumModem is nonzero, and can hold
    // the query for about 5 s. Once it gives 0, this function does not start it again.
    // ReadModemPciId comes second because its last fallback uses the codec words just read.
    if (gModemInfo.EnumModem) {
        DetectModemCodec();
        if (gModemInfo.EnumModem) ReadModemPciId();
    }
    // With no child to report, the request goes on with whatever list it already carried.
    if (!gbGamePort && !gModemInfo.EnumModem) return;
    auto* old = reinterpret_cast<PDEVICE_RELATIONS>(irp->IoStatus.Information);
    const ULONG count = old ? old->Count : 0;
    // There is always room for two more entries, even if only one child is added. With 3 devices
    // already listed, 5 slots are allocated and Count becomes 4 or 5.
    const size_t size = offsetof(DEVICE_RELATIONS, Objects) + (count + 2) * sizeof(PDEVICE_OBJECT);
    auto* list = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, size, kGameTag));
    if (!list) return;
    // The references held by the old list move over with the pointers, so they are neither taken
    // again nor dropped. Only the old list's memory is freed later.
    for (ULONG i = 0; i < count; ++i) list->Objects[i] = old->Objects[i];
    list->Count = count + (gbGamePort && gModemInfo.EnumModem ? 2 : 1);
    ULONG at = count;
    if (gbGamePort) {
        PDEVICE_OBJECT game = ChildDevice(&gGamePortPdo, fdo->DriverObject, u"\\Device\\UmoGameport", TRUE);
        // Up to this point the request has not been touched, so giving up here leaves its old list
        // valid.
        if (!game) {
            ExFreePoolWithTag(list, kGameTag);
            return;
        }
        ObReferenceObject(game);
        list->Objects[at++] = game;
    }
    if (gModemInfo.EnumModem) {
        PDEVICE_OBJECT modem = ChildDevice(&gModemPdo, fdo->DriverObject, u"\\Device\\SoftMDM", FALSE);
        if (!modem) {
            // Index `count` is the first slot after the copied entries, which is where the
            // gameport went. Only its new reference is undone; the device itself stays in
            // gGamePortPdo for the next query.
            if (gbGamePort) ObDereferenceObject(list->Objects[count]);
            ExFreePoolWithTag(list, kGameTag);
            return;
        }
        ObReferenceObject(modem);
        list->Objects[at++] = modem;
    }
    // A driver that has handled a plug-and-play request must mark it successful before passing it
    // down. The old list is freed only now, when nothing can fail any more.
    irp->IoStatus.Status = STATUS_SUCCESS;
    if (old) ExFreePool(old);
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(list);
}

// Accepts a null pointer and leaves null behind, so a second removal does nothing and the pointer
// comparisons in the dispatch routines cannot match a deleted device.
void DeleteDevice(PDEVICE_OBJECT* device) {
    if (*device) IoDeleteDevice(*device);
    *device = nullptr;
}

NTSTATUS AnswerId(PDEVICE_OBJECT device, PIRP irp, BUS_QUERY_ID_TYPE type) {
    const bool modem = IsModem(device);
    PWCHAR id = nullptr;
    switch (type) {
    case BusQueryDeviceID:
    case BusQueryHardwareIDs:
        id = modem ? NewModemId() : NewIdString(type == BusQueryDeviceID ? u"VIRLEGDEV\\GamePort" : u"UmoGamePort");
        break;
    case BusQueryCompatibleIDs:
        // The modem has no compatible identifiers. Success with a null result says so.
        if (modem) {
            irp->IoStatus.Information = 0;
            return STATUS_SUCCESS;
        }
        id = NewIdString(u"*PNPB02F");
        break;
    case BusQueryInstanceID:
        // Fixed strings are enough because there is one child of each kind. AnswerCapabilities
        // leaves CAPS_UNIQUE_ID clear, so the system adds the parent's identity to make the
        // instance unique.
        id = NewIdString(modem ? u"0000" : u"GamePort");
        break;
    default:
        // An identifier type that is not handled must keep the status the request came with.
        return irp->IoStatus.Status;
    }
    if (!id) return STATUS_INSUFFICIENT_RESOURCES;
    // The buffer now belongs to the requester, who frees it. Nothing here may keep or reuse the
    // pointer.
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(id);
    return STATUS_SUCCESS;
}

NTSTATUS AnswerText(PDEVICE_OBJECT device, PIRP irp, DEVICE_TEXT_TYPE type) {
    // Other text types, such as the location, complete with the status they arrived with.
    if (type != DeviceTextDescription) return irp->IoStatus.Status;
    PWCHAR text = NewIdString(IsModem(device) ? u"SoftwareModem" : u"Umo GamePort");
    if (!text) return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(text);
    return STATUS_SUCCESS;
}

void AnswerCapabilities(PDEVICE_CAPABILITIES caps) {
    if (!caps) return;
    caps->Version = 1;
    caps->Size = sizeof(DEVICE_CAPABILITIES);
    // With CAPS_RAW_DEVICE_OK clear, a child is not started unless a function driver is installed
    // for it.
    caps->Flags &= ~(CAPS_LOCK_SUPPORTED | CAPS_EJECT_SUPPORTED | CAPS_REMOVABLE | CAPS_DOCK_DEVICE | CAPS_UNIQUE_ID |
                     CAPS_SILENT_INSTALL | CAPS_RAW_DEVICE_OK | CAPS_SURPRISE_REMOVAL_OK);
    // All ones means that neither the address nor the slot number is known.
    caps->Address = caps->UINumber = 0xFFFFFFFF;
    // Each system state is first mapped to D3, then the working state is corrected to D0. The
    // order matters, because the loop also writes the working entry.
    for (int s = 0; s < PowerSystemMaximum; ++s) caps->DeviceState[s] = PowerDeviceD3;
    caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
    caps->SystemWake = PowerSystemUnspecified;
    caps->DeviceWake = PowerDeviceUnspecified;
    caps->D1Latency = caps->D2Latency = caps->D3Latency = 0;
}

void Port(IO_RESOURCE_DESCRIPTOR* d, ULONG alignment, ULONG minimum, ULONG maximum) {
    d->Type = PNP_RESOURCE_TYPE_PORT;
    d->ShareDisposition = PNP_SHARE_DRIVER_EXCLUSIVE;
    d->Flags = CM_RESOURCE_PORT_IO;
    d->u.Port.Length = 8;
    d->u.Port.Alignment = alignment;
    d->u.Port.MinimumAddress.QuadPart = minimum;
    d->u.Port.MaximumAddress.QuadPart = maximum;
}

// One alternative list: the gameport's eight ports at 0x200, or the modem's eight ports anywhere in
// 0x101-0x3FF with the audio function's interrupt, shared.
void AnswerRequirements(PDEVICE_OBJECT device, PIRP irp) {
    const bool modem = IsModem(device);
    const ULONG count = modem ? 2 : 1;
    // The list type already contains one descriptor, so only those beyond the first are added:
    // none for the gameport, one for the modem.
    const ULONG size = (ULONG)(sizeof(IO_RESOURCE_REQUIREMENTS_LIST) + (count - 1) * sizeof(IO_RESOURCE_DESCRIPTOR));
    auto* list = static_cast<PIO_RESOURCE_REQUIREMENTS_LIST>(ExAllocatePoolWithTag(PagedPool, size, kGameTag));
    if (!list) return;
    RtlZeroMemory(list, size);
    list->ListSize = size;
    list->InterfaceType = Internal;
    list->AlternativeLists = 1;
    list->List[0].Version = 1;
    list->List[0].Revision = 1;
    list->List[0].Count = count;
    IO_RESOURCE_DESCRIPTOR* d = list->List[0].Descriptors;
    if (modem) {
        // With 8 ports aligned to 4, the lowest range that fits is 0x104-0x10B and the highest is
        // 0x3F8-0x3FF.
        Port(&d[0], 4, 0x101, 0x3FF);
        d[1].Type = PNP_RESOURCE_TYPE_INTERRUPT;
        d[1].ShareDisposition = PNP_SHARE_SHARED;
        d[1].Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
        // The low byte of PCI register 0x3C is the interrupt line. A value of 0x010B gives 11 as
        // both minimum and maximum, leaving the arbiter no other choice.
        d[1].u.Interrupt.MinimumVector = d[1].u.Interrupt.MaximumVector = ReadPciConfig(gAudioCfg, 0x3C) & 0xFF;
    } else {
        Port(&d[0], 1, 0x200, 0x207);
    }
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(list);
}

}  // namespace

BOOLEAN GamePortChildExists() { return gGamePortPdo != nullptr; }

NTSTATUS Game_Pnp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->MajorFunction != IRP_MJ_PNP) return PcDispatchIrp(DeviceObject, Irp);
    // The side devices are matched by pointer before DeviceTag is called, so the tag word is never
    // read from them. They have no stack to pass requests to, and each one is completed here.
    if ((PellatModemDevObj && DeviceObject == PellatModemDevObj) || (TimerDevObj && DeviceObject == TimerDevObj)) {
        NTSTATUS status = STATUS_SUCCESS;
        if (stack->MinorFunction == IRP_MN_QUERY_DEVICE_RELATIONS &&
            stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation)
            status = AnswerTargetRelation(DeviceObject, Irp);
        Irp->IoStatus.Status = status;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        return status;
    }
    if (DeviceTag(DeviceObject) == kChildDeviceTag)
        return Game_PhyDO_PnP(DeviceObject, Irp, stack, static_cast<GameChildExtension*>(DeviceObject->DeviceExtension));
    return Game_FDO_PnP(DeviceObject, Irp, stack, DeviceObject->DeviceExtension);
}

NTSTATUS Game_FDO_PnP(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_STACK_LOCATION Stack, PVOID) {
    PAGED_CODE();
    if (Stack->MinorFunction == IRP_MN_REMOVE_DEVICE) {
        if (TimerDevObj) {
            // The timer is stopped before its device is deleted, so that its routine cannot run on
            // a device that is gone.
            IoStopTimer(TimerDevObj);
            IoDeleteSymbolicLink(&gControlLinkName);
            DeleteDevice(&TimerDevObj);
        }
        DeleteDevice(&PellatModemDevObj);
        DeleteDevice(&gGamePortPdo);
        DeleteDevice(&gModemPdo);
    } else if (Stack->MinorFunction == IRP_MN_QUERY_DEVICE_RELATIONS &&
               Stack->Parameters.QueryDeviceRelations.Type == BusRelations) {
        // The list is placed in the request before it is passed on, so the children are already in
        // it when PcDispatchIrp takes over.
        AnswerBusRelations(DeviceObject, Irp);
    }
    return PcDispatchIrp(DeviceObject, Irp);
}

NTSTATUS Game_PhyDO_PnP(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_STACK_LOCATION Stack, GameChildExtension* Extension) {
    PAGED_CODE();
    // A child is the bottom of its stack, so requests end here. A minor function that is not
    // handled completes with the status it arrived with. The status is kept in a local because the
    // request must not be touched after IoCompleteRequest.
    NTSTATUS status = Irp->IoStatus.Status;
    switch (Stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        Extension->Started = TRUE;
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_STOP_DEVICE:
        Extension->Started = FALSE;
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:  // children go only with the audio device
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (Stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation)
            status = AnswerTargetRelation(DeviceObject, Irp);
        break;
    case IRP_MN_QUERY_CAPABILITIES:
        AnswerCapabilities(Stack->Parameters.DeviceCapabilities.Capabilities);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_RESOURCE_REQUIREMENTS:
        AnswerRequirements(DeviceObject, Irp);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_DEVICE_TEXT:
        status = AnswerText(DeviceObject, Irp, Stack->Parameters.QueryDeviceText.DeviceTextType);
        break;
    case IRP_MN_QUERY_ID:
        status = AnswerId(DeviceObject, Irp, Stack->Parameters.QueryId.IdType);
        break;
    default:
        break;
    }
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS Game_Power(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    if (PellatModemDevObj && DeviceObject == PellatModemDevObj) {
        Irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    // The tag is looked at only for power requests. Any other major function goes on to the port
    // class.
    if (IoGetCurrentIrpStackLocation(Irp)->MajorFunction == IRP_MJ_POWER && DeviceTag(DeviceObject) == kChildDeviceTag)
        return Game_PhyDO_Power(DeviceObject, Irp, static_cast<GameChildExtension*>(DeviceObject->DeviceExtension));
    return Game_FDO_Power(DeviceObject, Irp);
}

NTSTATUS Game_FDO_Power(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return PcDispatchIrp(DeviceObject, Irp); }

NTSTATUS Game_PhyDO_Power(PDEVICE_OBJECT, PIRP Irp, GameChildExtension* Extension) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    // Minor functions other than set and query, such as wait-wake, complete with this status.
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    if (stack->MinorFunction == IRP_MN_SET_POWER) {
        if (stack->Parameters.Power.Type == SystemPowerState) {
            Extension->SystemState = stack->Parameters.Power.State.SystemState;
        } else {
            // Only a device state is announced to the power manager. A system state is just
            // recorded.
            PoSetPowerState(Extension->Self, DevicePowerState, stack->Parameters.Power.State);
            Extension->DeviceState = stack->Parameters.Power.State.DeviceState;
        }
        status = STATUS_SUCCESS;
    } else if (stack->MinorFunction == IRP_MN_QUERY_POWER) {
        status = STATUS_SUCCESS;
    }
    // Has to come before completion, while the request is still ours; otherwise the next power
    // request for this device would be held back.
    PoStartNextPowerIrp(Irp);
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

// Takes the modem's subsystem words from the first source that applies: the PCIID registry value,
// the audio function's PCI configuration, or the codec identifiers read by DetectModemCodec.
void ReadModemPciId() {
    PAGED_CODE();
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UmoADWDM\\LINKMDM\\UmoModem");
    HANDLE key = nullptr;
    ULONG id = 0;
    if (NT_SUCCESS(OpenRegistryKey(&path, &key)) && NT_SUCCESS(ReadRegistryValue(key, u"PCIID", &id, sizeof id))) {
        // The high half is the subsystem and the low half the subvendor: 0x12345678 gives 0x1234
        // and 0x5678. PCI register 0x2C, used below, has the same layout.
        gModemInfo.SubsystemId = (USHORT)(id >> 16);
        gModemInfo.SubvendorId = (USHORT)id;
    } else if (gModemInfo.SouthBridgeModem) {
        const ULONG subsystem = ReadPciConfig(gAudioCfg, 0x2C);
        gModemInfo.SubsystemId = (USHORT)(subsystem >> 16);
        gModemInfo.SubvendorId = (USHORT)subsystem;
    } else {
        gModemInfo.SubvendorId = gModemInfo.CodecVendorId1;
        gModemInfo.SubsystemId = gModemInfo.CodecVendorId2;
    }
    CloseRegistryKey(key);
}
