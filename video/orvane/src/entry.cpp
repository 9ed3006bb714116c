// Driver entry, the small callbacks and the registry access every orvane routine uses.
#include "orvane/src/orvane.h"

namespace {
// Memory 0xC0000 and 0xA0000, then the VGA port blocks.
VIDEO_ACCESS_RANGE g_LegacyResources[4] = {
    {{{0xC0000, 0}}, 0x10000, 0, 0, 0, 0},
    {{{0xA0000, 0}}, 0x20000, 0, 0, 1, 0},
    {{{0x3B0, 0}}, 0x0C, 1, 1, 1, 0},
    {{{0x3C0, 0}}, 0x20, 1, 1, 1, 0},
};
}  // namespace

// Fills in the callback table and hands it to the port driver, which later calls VgaFindAdapter
// with an extension of the size given here.
DRVEXPORT ULONG NTAPI DriverEntry(PVOID Context1, PVOID Context2) {
    VgaResetTvState();
    VIDEO_HW_INITIALIZATION_DATA init;
    // Callbacks and fields not assigned below must read as null or zero.
    VideoPortZeroMemory(&init, sizeof(init));
    init.HwInitDataSize = sizeof(VIDEO_HW_INITIALIZATION_DATA);
    init.AdapterInterfaceType = PCIBus;
    init.HwFindAdapter = VgaFindAdapter;
    init.HwInitialize = VgaInitialize;
    init.HwInterrupt = VgaISR;
    init.HwStartIO = VgaStartIO;
    init.HwDeviceExtensionSize = sizeof(HW_DEVICE_EXTENSION);
    init.HwResetHw = VgaResetHw;
    init.HwSetPowerState = VgaSetPowerState;
    init.HwGetPowerState = VgaGetPowerState;
    init.HwGetVideoChildDescriptor = VgaDualViewGetChildDescriptor;
    init.HwLegacyResourceList = g_LegacyResources;
    // Must equal the number of entries in g_LegacyResources.
    init.HwLegacyResourceCount = 4;
    return VideoPortInitialize(Context1, Context2, &init, nullptr);
}

// Has nothing to do because VgaFindAdapter already sets up the hardware.
BOOLEAN NTAPI VgaInitialize(PVOID) { return TRUE; }

BOOLEAN NTAPI VgaResetHw(PVOID HwDeviceExtension, ULONG, ULONG) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    CrtcModify(hwde, 0xA3, 0xBF, 0);
    // FALSE asks the port driver to restore text mode itself through the video BIOS.
    return FALSE;
}

// Has two uses. With a destination it copies the value, cut to the capacity. Without one it tests
// the value: zero gives NO_ERROR, nonzero gives an error.
VP_STATUS NTAPI VgaRegistryCallback(PVOID HwDeviceExtension, PVOID Context, PWSTR, PVOID ValueData, ULONG ValueLength) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    // Keeps the full length even when the copy is cut, so a caller can detect a short value, as
    // ApplyGammaRamp does with its 256-byte ramps.
    hwde->ulRegValueLength = ValueLength;
    hwde->ulRegValueLength2 = ValueLength;
    if (!ValueLength) return ERROR_INVALID_PARAMETER;
    auto* dest = static_cast<VGA_REG_DEST*>(Context);
    if (dest && dest->pDest) {
        VgaMoveBytes(dest->pDest, ValueData, ValueLength < dest->ulCapacity ? ValueLength : dest->ulCapacity);
        return NO_ERROR;
    }
    // Only the bytes the value has: a value shorter than a DWORD reads as zero-extended.
    ULONG first = 0;
    VgaMoveBytes(&first, ValueData, ValueLength < 4 ? ValueLength : 4);
    return first ? ERROR_INVALID_PARAMETER : NO_ERROR;
}

// A null dest selects the zero test of the callback. Success does not mean that capacity bytes
// were filled.
VP_STATUS VgaReadRegistry(PHW_DEVICE_EXTENSION hwde, PCWSTR name, PVOID dest, ULONG capacity) {
    VGA_REG_DEST d = {dest, capacity};
    return VideoPortGetRegistryParameters(hwde, const_cast<PWSTR>(name), FALSE, VgaRegistryCallback, dest ? &d : nullptr);
}

// TRUE makes the port driver treat the value as a file name and pass the file's contents to the
// callback.
VP_STATUS VgaReadRegistryFile(PHW_DEVICE_EXTENSION hwde, PCWSTR name, PVOID dest, ULONG capacity) {
    VGA_REG_DEST d = {dest, capacity};
    return VideoPortGetRegistryParameters(hwde, const_cast<PWSTR>(name), TRUE, VgaRegistryCallback, &d);
}

ULONG VgaReadRegistryDword(PHW_DEVICE_EXTENSION hwde, PCWSTR name, ULONG missing) {
    // Starting from zero extends a value shorter than four bytes; an absent or empty one yields
    // `missing`.
    ULONG value = 0;
    return VgaReadRegistry(hwde, name, &value, sizeof(value)) == NO_ERROR ? value : missing;
}

// For strings, length is in bytes and includes the terminator, as WideBytes counts it.
VP_STATUS VgaWriteRegistry(PHW_DEVICE_EXTENSION hwde, PCWSTR name, const VOID* data, ULONG length) {
    return VideoPortSetRegistryParameters(hwde, const_cast<PWSTR>(name), const_cast<PVOID>(data), length);
}
