// The display driver's kernel callbacks and a miniport's DirectX kernel services meet in the records
// the DirectX kernel passes between them: the surface record the display driver's SyncSurfaceData
// gives is what the miniport locks and captures from.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/videoport.h"
#include "plat/videoport_dx.h"
#include "sim/bus.h"
#include "video_fixture.h"

namespace {

// A miniport whose DirectX kernel services lock a surface and copy its first lines to a list.
struct MiniportExtension {
    ULONG unused;
};

// Clearing again ends the adapter search after this one adapter.
VP_STATUS NTAPI find(PVOID, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO, PUCHAR again) {
    *again = FALSE;
    return NO_ERROR;
}
BOOLEAN NTAPI initialize(PVOID) { return TRUE; }
BOOLEAN NTAPI start_io(PVOID, PVIDEO_REQUEST_PACKET rp) {
    rp->StatusBlock->Status = ERROR_INVALID_FUNCTION;
    return TRUE;
}
DWORD NTAPI unsupported(PVOID, PVOID, PVOID) { return DWORD(0x80004001UL); }
// Zero means success. The address comes straight from the surface record, so the caller sees
// whatever the display driver's side put in fpLockPtr.
DWORD NTAPI lock(PVOID, PVOID in, PVOID out) {
    auto* info = static_cast<DDLOCKININFO*>(in);
    if (!info->lpSurfaceData) return DWORD(0x80004001UL);
    static_cast<DDLOCKOUTINFO*>(out)->dwSurfacePtr = info->lpSurfaceData->fpLockPtr;
    return 0;
}
DWORD NTAPI transfer(PVOID, PVOID in, PVOID out) {
    auto* t = static_cast<DDTRANSFERININFO*>(in);
    const DDSURFACEDATA* s = t->lpSurfaceData;
    auto* to = static_cast<uint8_t*>(t->lpDestMDL->MappedSystemVa);
    const DWORD row = s->dwWidth * 2;  // YUY2
    for (DWORD line = t->dwStartLine, n = 0; line < t->dwEndLine && (n + 1) * row <= t->lpDestMDL->ByteCount; ++line, ++n)
        std::memcpy(to + n * row, reinterpret_cast<const uint8_t*>(s->fpLockPtr) + line * DWORD(s->lPitch), row);
    static_cast<DDTRANSFEROUTINFO*>(out)->dwBufferPolarity = 1;
    return 0;
}
// Answers only for the DxApi interface at exactly the expected size, and fills the caller's table
// in place.
VP_STATUS NTAPI query(PVOID extension, PVOID q) {
    auto* query = static_cast<PQUERY_INTERFACE>(q);
    if (!IsEqualGUID(*query->InterfaceType, GUID_DxApi) || query->Size != sizeof(DXAPI_INTERFACE)) return 0x80004001UL;
    auto* api = reinterpret_cast<DXAPI_INTERFACE*>(query->Interface);
    api->Context = extension;
    // The loop treats the thirteen routine pointers from DxGetIrqInfo on as one array, so it
    // depends on their lying side by side. The real lock and transfer must be stored after it, or
    // it would overwrite them.
    PDX_ROUTINE* routines = &api->DxGetIrqInfo;
    for (int i = 0; i < 13; ++i) routines[i] = unsupported;
    api->DxLock = lock;
    api->DxTransfer = transfer;
    return NO_ERROR;
}
ULONG NTAPI driver_entry(PVOID c1, PVOID c2) {
    VIDEO_HW_INITIALIZATION_DATA init{};
    init.HwInitDataSize = sizeof init;
    init.AdapterInterfaceType = PCIBus;
    init.HwFindAdapter = find;
    init.HwInitialize = initialize;
    init.HwStartIO = start_io;
    init.HwQueryInterface = query;
    init.HwDeviceExtensionSize = sizeof(MiniportExtension);
    return VideoPortInitialize(c1, c2, &init, nullptr);
}

class KernelMeeting : public vdfixture::VideoRuntime {
public:
    // The memory window and the PCI device are set up before the miniport is loaded. The device's
    // BAR names the same base and size as the window.
    KernelMeeting() {
        sim::bus().add_window("fb", 0xE0000000, 0x100000);
        sim::bus().add_pci(0, 2).ids(0x7D15, 0x1234, 1, 0x030000).bar(0, 0xE0000000, 0x100000, false, true);
        EXPECT_EQ(plat::videoport::load(driver_entry, "meeting"), NO_ERROR);
    }
};

TEST_F(KernelMeeting, TheMiniportCapturesFromTheSurfaceTheDisplayDriverDescribed) {
    std::vector<plat::dx::Surface*> made;
    ASSERT_EQ(dd.create_surfaces(vdfixture::video_surface(DDSCAPS_VIDEOPORT | DDSCAPS_OFFSCREENPLAIN, vdfixture::kYUY2, 16,
                                                          64, 8),
                                 1, made),
              DD_OK);
    plat::dx::Surface* s = made[0];
    // Every byte of line y holds 0x10 + y, so a captured byte tells which line it came from.
    for (DWORD y = 0; y < 8; ++y)
        std::memset(reinterpret_cast<uint8_t*>(s->global.fpVidMem) + y * s->global.lPitch, int(0x10 + y), 128);

    DDSURFACEDATA record{};
    ASSERT_EQ(video.sync_surface(s, record), DD_OK);
    plat::videoport::DxKernel dx(0);
    ASSERT_TRUE(dx.available());
    DDLOCKOUTINFO locked{};
    ASSERT_EQ(dx.lock(&record, locked), 0u);
    // The miniport's lock only passes on fpLockPtr, so this shows that sync_surface recorded the
    // surface's own memory.
    EXPECT_EQ(locked.dwSurfacePtr, s->global.fpVidMem);

    std::vector<uint8_t> captured(3 * 128, 0);
    MDL mdl{};
    mdl.MappedSystemVa = captured.data();
    mdl.ByteCount = ULONG(captured.size());
    DDTRANSFERININFO in{&record, 2, 5, 9, DDTRANSFER_SYSTEMMEMORY, &mdl};
    DDTRANSFEROUTINFO out{};
    ASSERT_EQ(dx.transfer(in, out), 0u);
    for (int line = 0; line < 3; ++line) EXPECT_EQ(captured[size_t(line) * 128 + 77], 0x12 + line) << line;
}

}  // namespace
