// Find-adapter: recognition, the I/O window, the video ROM, the shared block, the AGP command
// buffer and the benchmark patterns.
#include "orvane/src/orvane.h"

namespace {

constexpr ULONG kFrameBufferWindow = 0x4000000;
constexpr ULONG kRomWindow = 0x8000;
// At 4 KB a page this is 1 MB.
constexpr ULONG kAgpPages = 256;

// An id added here also needs a case in ChipKindOf, which otherwise returns 0.
bool IsOurDevice(USHORT id) { return id == 0x7C01 || id == 0x7C04 || id == 0x7C03 || id == 0x7C05; }

// Can change ulDeviceId as well as return the kind: on the matching host bridge 0x7C04 becomes
// 0x7C05, so later tests of the id agree with the kind.
UCHAR ChipKindOf(PHW_DEVICE_EXTENSION hwde) {
    switch (hwde->ulDeviceId) {
    case 0x7C01: return CHIP_K31;
    case 0x7C03: return CHIP_M33;
    case 0x7C05: return CHIP_M57;
    case 0x7C04:
        // The M41 on the M57's host bridge is an M57.
        if (PciMechanism1Read(0x80000000) == 0x7C027D15) {
            hwde->ulDeviceId = 0x7C05;
            return CHIP_M57;
        }
        return CHIP_M41;
    }
    return 0;
}

// A string of the ROM at the offset held in the ROM word `pointer`; nothing past the ROM's end is read.
VOID CopyRomString(PHW_DEVICE_EXTENSION hwde, PCHAR dst, ULONG pointer, ULONG n) {
    ULONG length = VgaRomLength(hwde);
    ULONG offset = hwde->pjRom[pointer] | hwde->pjRom[pointer + 1] << 8;
    // An offset outside the ROM leaves dst as it was.
    if (offset >= length) return;
    ULONG room = length - offset;
    CHAR bounded[50];
    // n may be at most 50, the size of bounded. With a 0x8000-byte ROM, an offset of 0x7FF0 and n
    // = 20, room is 16, so 16 bytes are taken and a terminator follows.
    ULONG take = n < room ? n : room;
    VgaMoveBytes(bounded, hwde->pjRom + offset, take);
    if (take < n) bounded[take] = 0;  // the ROM ended inside the string
    VgaCopyString(dst, bounded, n);
}

const WCHAR* const kPatternFiles[4] = {
    u"\\SystemRoot\\System32\\pat1.dat", u"\\SystemRoot\\System32\\pat2.dat",
    u"\\SystemRoot\\System32\\pat3.dat", u"\\SystemRoot\\System32\\pat4.dat"};

// Counts bytes, not characters, terminator included: a two-letter string gives 6.
ULONG WideBytes(const WCHAR* s) {
    ULONG n = 0;
    while (s[n]) ++n;
    return (n + 1) * sizeof(WCHAR);
}

}  // namespace

// Follows the choice made in VgaGetRomInfo: the mapped BIOS window when VGA is enabled, the loaded
// image otherwise.
ULONG VgaRomLength(PHW_DEVICE_EXTENSION hwde) { return hwde->bVGAEnabled ? kRomWindow : ROM_IMAGE_SIZE; }

// Brings the adapter up in a fixed order: PCI identity, resources, shared buffers, ROM, mode
// table, monitors, then the views. Later steps read fields the earlier ones fill in.
VP_STATUS NTAPI VgaFindAdapter(PVOID HwDeviceExtension, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO ConfigInfo, PUCHAR Again) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    if (ConfigInfo->Length < 112) return ERROR_INVALID_PARAMETER;

    UCHAR config[96];
    VideoPortZeroMemory(config, sizeof(config));
    // A short read counts as no device, since bytes as far as 0x59 are used below.
    if (VideoPortGetBusData(hwde, PCIConfiguration, 0, config, 0, sizeof(config)) < sizeof(config))
        return ERROR_DEV_NOT_EXIST;
    USHORT vendor = config[0] | config[1] << 8, device = config[2] | config[3] << 8;
    if (vendor != 0x7D15 || !IsOurDevice(device)) return ERROR_DEV_NOT_EXIST;

    hwde->ulDeviceId = device;
    hwde->jRevision = config[8];
    hwde->usInterruptPin = config[0x3D];
    hwde->jVgaSequence = config[0x59] & 1;
    // Bit 0 of the PCI command register, I/O decoding. If it is already on, the adapter is taken
    // as initialised and its BIOS is read at 0xC0000; if not, a ROM image is loaded from disk and
    // run through InitAdapterFromRom.
    hwde->bVGAEnabled = config[4] & 1;
    VideoPortDebugPrint(Error, (PCHAR) "VgaFindAdapter : PHWDE = %x, bVGAEnabled = %x\n", hwde, hwde->bVGAEnabled);
    if (!hwde->bVGAEnabled) {
        config[4] |= 3;  // I/O and memory decoding
        // Decoding has to be on before the register and frame buffer accesses below can reach the
        // device.
        VideoPortSetBusData(hwde, PCIConfiguration, 0, config, 0, 64);
    }

    VIDEO_ACCESS_RANGE ranges[3];
    VideoPortZeroMemory(ranges, sizeof(ranges));
    VP_STATUS status = VideoPortGetAccessRanges(hwde, 0, nullptr, 3, ranges, nullptr, nullptr, nullptr);
    hwde->pAccessRanges = static_cast<PVIDEO_ACCESS_RANGE>(
        VideoPortAllocatePool(hwde, VpNonPagedPool, sizeof(ranges), ORVANE_POOL_TAG));
    hwde->pjScratch = static_cast<PUCHAR>(VideoPortAllocatePool(hwde, VpNonPagedPool, SCRATCH_BUFFER_SIZE, ORVANE_POOL_TAG));
    // Range 0 is the frame buffer and range 2 the I/O ports; without the latter no register could
    // be reached.
    if (status != NO_ERROR || !ranges[2].RangeLength) return ERROR_DEV_NOT_EXIST;
    if (!hwde->pAccessRanges || !hwde->pjScratch) return ERROR_NOT_ENOUGH_MEMORY;

    VgaMoveBytes(hwde->pAccessRanges, ranges, sizeof(ranges));
    // A port number carried in a pointer, for use with the port I/O calls and not for
    // dereferencing.
    hwde->pjIoBase = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(ranges[2].RangeStart.LowPart + IO_VGA));
    hwde->FrameBufferPhysical = ranges[0].RangeStart;
    hwde->pjFrameBuffer =
        static_cast<PUCHAR>(VideoPortGetDeviceBase(hwde, ranges[0].RangeStart, kFrameBufferWindow, FALSE));
    if (!hwde->pjFrameBuffer) {
        VideoPortDebugPrint(Warn, (PCHAR) "VgaFindAdapter - Fail to get memory address\n");
        return ERROR_INVALID_PARAMETER;
    }

    // Has to precede VgaGetRomInfo, because it sets jChipKind, by which VgaLoadRomImage picks its
    // file.
    if (VgaInitSharedResources(hwde)) return ERROR_INVALID_PARAMETER;
    if (VgaGetRomInfo(hwde)) return ERROR_DEV_NOT_EXIST;
    VgaGetBehavior(hwde);
    // The monitor timings are applied to the mode records, so the table has to be built first.
    VgaBuildModeTable(hwde);
    VgaReadMonitorTimings(hwde);
    if (!hwde->bVGAEnabled && !InitAdapterFromRom(hwde)) return ERROR_DEV_NOT_EXIST;
    VgaDetectDisplayDevices(hwde);
    if (hwde->usTvStandard == 2) VgaMarkHdTvModes(hwde);
    VgaSetHardwareInformation(hwde);

    ConfigInfo->VdmPhysicalVideoMemoryAddress.QuadPart = 0xA0000;
    ConfigInfo->VdmPhysicalVideoMemoryLength = 0x20000;
    ConfigInfo->NumEmulatorAccessEntries = 0;
    ConfigInfo->EmulatorAccessEntries = nullptr;
    ConfigInfo->EmulatorAccessEntriesContext = 0;
    ConfigInfo->HardwareStateSize = 0;
    *Again = FALSE;

    hwde->pPrimaryExtension = hwde;
    ULONG displayConfig = VgaGetDisplayConfig(hwde, nullptr);
    // The result is not needed: with a single view the setup is still complete and pPeerExtension
    // stays null.
    VgaDualViewSetup(hwde, &hwde->pPeerExtension, displayConfig);
    return NO_ERROR;
}

// Returns 0 on success. The global block and the work buffer are required; the AGP buffer and the
// benchmark patterns are optional, and their failure does not stop the start.
ULONG VgaInitSharedResources(PHW_DEVICE_EXTENSION hwde) {
    hwde->jChipKind = ChipKindOf(hwde);
    VgaUnlockExtended(hwde);
    SeqModify(hwde, 0x20, 0x7E, 0x81);
    if (IsIntegrated(hwde)) {
        hwde->jSR19Bit3 = (SeqRead(hwde, 0x19) >> 3) & 1;
        hwde->jSR1ABit4 = (SeqRead(hwde, 0x1A) >> 4) & 1;
    }
    hwde->jSR32Saved = 0;
    hwde->jDisplayOn = 1;

    hwde->pGlobal = static_cast<PVIDEO_GLOBAL_VARIABLE>(
        VideoPortAllocatePool(hwde, VpNonPagedPool, sizeof(VIDEO_GLOBAL_VARIABLE), ORVANE_POOL_TAG));
    hwde->pjWorkBuffer = static_cast<PUCHAR>(VideoPortAllocatePool(hwde, VpNonPagedPool, WORK_BUFFER_SIZE, ORVANE_POOL_TAG));
    if (!hwde->pGlobal || !hwde->pjWorkBuffer) return ERROR_INVALID_PARAMETER;
    VideoPortZeroMemory(hwde->pGlobal, sizeof(VIDEO_GLOBAL_VARIABLE));
    VideoPortZeroMemory(hwde->pjWorkBuffer, WORK_BUFFER_SIZE);

    CHAR command = 0;
    // The AGP buffer is tried when the value exists, jVgaSequence is 1 and the first byte is not
    // '1'. A missing value therefore means no attempt.
    if (VgaReadRegistry(hwde, u"Tov.3D.3DCommand", &command, 1) == NO_ERROR && hwde->jVgaSequence == 1 &&
        command != '1' && VgaAllocateAgpCommandBuffer(hwde))
        VideoPortDebugPrint(Error, (PCHAR) "AGP buffer allocation failed !\n");

    if (IsIntegrated(hwde)) {
        for (ULONG i = 0; i < 4; ++i) {
            hwde->apBenchPattern[i] = nullptr;
            // The port driver reads files through a registry value that names them, so the path is
            // stored first. The four files share one value, hence each is read before the next
            // path is written.
            VgaWriteRegistry(hwde, u"Tov.3D.BenchPat", kPatternFiles[i], WideBytes(kPatternFiles[i]));
            PVOID image = VideoPortAllocatePool(hwde, VpNonPagedPool, BENCH_PATTERN_SIZE, ORVANE_POOL_TAG);
            // Without memory the slot stays null, and the next pattern is tried.
            if (!image) continue;
            if (VgaReadRegistryFile(hwde, u"Tov.3D.BenchPat", image, BENCH_PATTERN_SIZE) == NO_ERROR)
                hwde->apBenchPattern[i] = image;
            else
                VideoPortFreePool(hwde, image);
        }
    }
    hwde->pCurrentMode = nullptr;
    return NO_ERROR;
}

BOOLEAN VgaGetAgpInterface(PHW_DEVICE_EXTENSION hwde, PVIDEO_PORT_AGP_INTERFACE agp) {
    VideoPortZeroMemory(agp, sizeof(*agp));
    // Size and version tell the port driver which interface to fill in, so they must be set before
    // the query.
    agp->Size = sizeof(*agp);
    agp->Version = VIDEO_PORT_AGP_INTERFACE_VERSION_1;
    return VideoPortQueryServices(hwde, VideoPortServicesAGP, reinterpret_cast<PINTERFACE>(agp)) == NO_ERROR;
}

// Reserves and commits physical pages, then reserves and commits a virtual range over them; each
// step needs the context from the one before. Returns 1 on failure and 0 on success, so a true
// result means no buffer.
ULONG VgaAllocateAgpCommandBuffer(PHW_DEVICE_EXTENSION hwde) {
    VIDEO_PORT_AGP_INTERFACE agp;
    PVOID physicalContext = nullptr, virtualContext = nullptr;
    PVOID kernel = nullptr;
    PHYSICAL_ADDRESS physical{};
    bool ok = VgaGetAgpInterface(hwde, &agp);
    if (ok) {
        physical = agp.AgpReservePhysical(agp.Context, kAgpPages, VpWriteCombined, &physicalContext);
        ok = physical.QuadPart != 0 && agp.AgpCommitPhysical(agp.Context, physicalContext, kAgpPages, 0);
    }
    if (ok) ok = agp.AgpReserveVirtual(agp.Context, nullptr, physicalContext, &virtualContext) != nullptr;
    if (ok) ok = (kernel = agp.AgpCommitVirtual(agp.Context, virtualContext, kAgpPages, 0)) != nullptr;
    if (!ok) {
        VideoPortDebugPrint(Error, (PCHAR) "AGP buffer allocation failed !\n");
        return 1;
    }
    // pGlobal must already be allocated, which VgaInitSharedResources does before calling here.
    hwde->pGlobal->ulAgpCommandPhysical = physical.LowPart;
    hwde->pGlobal->ulAgpCommandVirtual = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(kernel));
    VideoPortDebugPrint(Error, (PCHAR) "AGP buffer allocation succeeded !\n");
    return 0;
}

ULONG VgaGetRomInfo(PHW_DEVICE_EXTENSION hwde) {
    if (hwde->bVGAEnabled) {
        PHYSICAL_ADDRESS rom;
        rom.QuadPart = 0xC0000;
        hwde->pjRom = static_cast<PUCHAR>(VideoPortGetDeviceBase(hwde, rom, kRomWindow, FALSE));
    } else {
        VgaLoadRomImage(hwde);
    }
    // One test serves both sources: a failed mapping and an image that could not be loaded each
    // show as a null pointer.
    if (!hwde->pjRom) return ERROR_INVALID_PARAMETER;
    // Byte 2 of an option ROM is its length in 512-byte units, so 64 gives 32 KB.
    hwde->usRomSizeKB = hwde->pjRom[2] / 2;
    // 0x48 and the offsets below are not the strings themselves but the places of the words that
    // point to them.
    CopyRomString(hwde, hwde->achBiosVersion, 0x48, 4);
    CopyRomString(hwde, hwde->achBiosString1, 0x10, 20);
    CopyRomString(hwde, hwde->achBiosString2, 0x12, 50);
    CopyRomString(hwde, hwde->achBiosString3, 0x14, 20);
    CopyRomString(hwde, hwde->achBiosString4, 0x16, 10);
    return NO_ERROR;
}

VP_STATUS VgaLoadRomImage(PHW_DEVICE_EXTENSION hwde) {
    auto* image = static_cast<PUCHAR>(VideoPortAllocatePool(hwde, VpNonPagedPool, ROM_IMAGE_SIZE, ORVANE_POOL_TAG));
    if (!image) return 1;
    // Chip kinds other than K31 and M33 share the M41 image.
    const WCHAR* path = hwde->jChipKind == CHIP_K31   ? u"\\SystemRoot\\System32\\tovk31.bin"
                        : hwde->jChipKind == CHIP_M33 ? u"\\SystemRoot\\System32\\tovm33.bin"
                                                      : u"\\SystemRoot\\System32\\tovm41.bin";
    WCHAR value[32];
    VideoPortZeroMemory(value, sizeof(value));
    // The paths are 31 characters plus the terminator and fill value exactly; a longer file name
    // needs a larger array.
    VgaMoveBytes(value, path, WideBytes(path));
    VgaWriteRegistry(hwde, u"RomImageName", value, sizeof(value));
    // The read copies no more than the file holds, so a file shorter than the image leaves zeros
    // at the end.
    VideoPortZeroMemory(image, ROM_IMAGE_SIZE);
    VP_STATUS status = VgaReadRegistryFile(hwde, u"RomImageName", image, ROM_IMAGE_SIZE);
    if (status != NO_ERROR) {
        VideoPortFreePool(hwde, image);
        hwde->pjRom = nullptr;
        return status;
    }
    hwde->pjRom = image;
    return NO_ERROR;
}

// Integrated chips get 1 regardless of the registry; on others a stored 1 gives 1, and a missing
// or different value gives 0.
VOID VgaGetBehavior(PHW_DEVICE_EXTENSION hwde) {
    if (IsIntegrated(hwde))
        hwde->ulBehavior = 1;
    else
        hwde->ulBehavior = VgaReadRegistryDword(hwde, u"Tov.2D.Behavior", 0) == 1 ? 1 : 0;
}
