// Direct3D start-up and contexts through the real miniport: the caps and formats handed to the
// runtime, the command mode from the registry and what it programs, the fifteen context slots, the
// register image a context starts from, its render target and Z buffer, and the refusals.
#include <cstring>

#include "d3d_fixture.h"
#include "nt/registry.h"
#include "plat/nt.h"

namespace lomvex::testing {
namespace {

using plat::dx::Surface;

// Runs on the fixture's default adapter. Tests that need another chip, bus or registry value
// derive a class of their own, because those choices are arguments of the D3dFixture constructor.
class Direct3D : public D3dFixture {};

TEST_F(Direct3D, TheHalInformationCarriesTheDeviceAndItsTextureFormats) {
    ASSERT_TRUE(begin_d3d(16));
    // The driver's record hangs behind an untyped pointer that start-up fills in, so begin_d3d has
    // to succeed before it is followed; the ASSERT above ends the test otherwise.
    const auto& g = *static_cast<const D3DNTHAL_GLOBALDRIVERDATA*>(rt_->halinfo().lpD3DGlobalDriverData);
    EXPECT_EQ(g.dwSize, 192u);
    EXPECT_EQ(g.hwCaps.dwSize, 172u);
    EXPECT_EQ(g.hwCaps.dwFlags, 0x1E3u);
    EXPECT_EQ(g.hwCaps.dwDevCaps, 0x1651u | 0xA000u);
    EXPECT_EQ(g.hwCaps.dpcLineCaps.dwRasterCaps, 0x000421B7u);
    // Triangles carry the raster bits of lines plus 0x00300000, so the two words are checked apart
    // and one copied into the other would fail.
    EXPECT_EQ(g.hwCaps.dpcTriCaps.dwRasterCaps, 0x003421B7u);
    EXPECT_EQ(g.hwCaps.dpcTriCaps.dwTextureFilterCaps, 0x0303033Fu);
    EXPECT_EQ(g.hwCaps.dwDeviceZBufferBitDepth, 0x500u);
    struct Format {
        // m0 and m3 are compared with the red and the alpha mask. DDPIXELFORMAT overlays its
        // luminance fields on the RGB ones, so the same members serve the last two rows: for 8-bit
        // luminance, dwRGBBitCount reads 8 and dwRBitMask reads 0xFF.
        DWORD flags, bits, m0, m3;
    };
    const Format kFormats[8] = {{DDPF_RGB, 16, 0x7C00, 0},
                                {DDPF_RGB, 16, 0xF800, 0},
                                {DDPF_RGB, 32, 0xFF0000, 0},
                                {DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF000000},
                                {DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x8000},
                                {DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0xF000},
                                {DDPF_LUMINANCE, 8, 0xFF, 0},
                                {DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0xFF00}};
    // The loop below indexes eight entries, so another count has to end the test here. Order
    // counts as well: entry i of the driver's list is held against row i.
    ASSERT_EQ(g.dwNumTextureFormats, 8u);
    for (int i = 0; i < 8; ++i) {
        const DDSURFACEDESC& d = g.lpTextureFormats[i];
        EXPECT_EQ(d.dwSize, 108u);
        EXPECT_EQ(d.ddsCaps.dwCaps, static_cast<DWORD>(DDSCAPS_TEXTURE));
        EXPECT_EQ(d.ddpfPixelFormat.dwFlags, kFormats[i].flags) << i;
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, kFormats[i].bits) << i;
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, kFormats[i].m0) << i;
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, kFormats[i].m3) << i;
    }
    EXPECT_EQ(callbacks_.dwSize, 140u);
    EXPECT_NE(callbacks_.ContextCreate, nullptr);
    EXPECT_EQ(callbacks_.ContextDestroyAll, nullptr);
    EXPECT_EQ(callbacks_.SceneCapture, nullptr);
}

TEST_F(Direct3D, EightBitsPerPixelOffersNoDirect3D) {
    // Plain begin is enough, as start-up itself must succeed at 8 bits per pixel with just the
    // Direct3D part left out.
    ASSERT_TRUE(begin(800, 600, 8, 60));
    const DD_HALINFO& h = rt_->halinfo();
    EXPECT_EQ(h.lpD3DHALCallbacks, nullptr);
    // The masks pick the bits that have to be clear, here and in the surface caps below. Other
    // capability bits may be set without failing the test.
    EXPECT_EQ(h.ddCaps.dwCaps & 0x10000001u, 0u);
    EXPECT_EQ(h.ddCaps.ddsCaps.dwCaps & 0x427026u, 0u);
}

TEST_F(Direct3D, GetDriverInfoAnswersTheDirect3DQuestions) {
    ASSERT_TRUE(begin_d3d(32));
    plat::dx::InfoAnswer a = rt_->driver_info(GUID_D3DExtendedCaps, sizeof(D3DHAL_D3DEXTENDEDCAPS));
    // Fatal, because the copy below reads sizeof c bytes out of the answer and c has no other
    // initial value.
    ASSERT_EQ(a.ddRVal, DD_OK);
    D3DHAL_D3DEXTENDEDCAPS c;
    std::memcpy(&c, a.data.data(), sizeof c);
    EXPECT_EQ(a.actual, 116u);
    EXPECT_EQ(c.dwSize, 116u);
    EXPECT_EQ(c.dwMaxTextureWidth, 2048u);
    EXPECT_EQ(c.dwMinTextureHeight, 1u);
    EXPECT_EQ(c.dwStencilCaps, 0xFFu);
    EXPECT_EQ(c.dwFVFCaps, 8u);
    EXPECT_EQ(c.dwTextureOpCaps, 0x1EFFFFu);
    EXPECT_EQ(c.wMaxTextureBlendStages, 8u);
    EXPECT_EQ(c.wMaxSimultaneousTextures, 2u);
    // A caller with less room gets as much as it has room for.
    a = rt_->driver_info(GUID_D3DExtendedCaps, 16);
    EXPECT_EQ(a.actual, 16u);
    // The first byte of the answer is the low byte of dwSize. It reads 16, not 116, so the
    // structure handed back names the shortened length rather than being a plain cut of the full
    // one.
    EXPECT_EQ(a.data[0], 16u);

    // 228 bytes are room for the count and seven formats of 32 bytes: 4 + 7 * 32.
    a = rt_->driver_info(GUID_ZPixelFormats, 228);
    ASSERT_EQ(a.ddRVal, DD_OK);
    // Seven formats are copied; the size answered is that of the five the count names.
    EXPECT_EQ(a.actual, 4u + 5 * sizeof(DDPIXELFORMAT));
    DWORD count;
    DDPIXELFORMAT z[7];
    std::memcpy(&count, a.data.data(), 4);
    // Takes all seven entries, 224 bytes behind the count, although the size answered covers just
    // 4 + 5 * 32 = 164 bytes. The answer's data therefore has to hold the full 228 bytes
    // requested.
    std::memcpy(z, a.data.data() + 4, sizeof z);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(z[0].dwZBitMask, 0xFFFFFFFFu);
    EXPECT_EQ(z[1].dwFlags, static_cast<DWORD>(DDPF_ZBUFFER | DDPF_STENCILBUFFER));
    EXPECT_EQ(z[1].dwStencilBitDepth, 8u);
    EXPECT_EQ(z[1].dwStencilBitMask, 0xFF000000u);
    EXPECT_EQ(z[4].dwZBufferBitDepth, 16u);
    // Index 6 lies beyond the count of five; finding its mask here shows that the copy went on to
    // the seventh format.
    EXPECT_EQ(z[6].dwZBitMask, 0x7FFFu);

    EXPECT_EQ(misc2_.dwSize, 24u);
    EXPECT_EQ(misc2_.dwFlags, 0x0Eu);
    EXPECT_EQ(misc2_.AlphaBlt, nullptr);
    DD_GETDRIVERSTATEDATA state{};
    // A value preset to an error lets the checks below tell "not handled and left alone" from a
    // callback that wrote a result of its own.
    state.ddRVal = DDERR_GENERIC;
    EXPECT_EQ(misc2_.GetDriverState(&state), static_cast<DWORD>(DDHAL_DRIVER_NOTHANDLED));
    EXPECT_EQ(state.ddRVal, DDERR_GENERIC);
    // The third table: ValidateTextureStageState and the DrawPrimitives2 of the command mode, no Clear2.
    plat::dx::InfoAnswer a3 = rt_->driver_info(GUID_D3DCallbacks3, sizeof(D3DNTHAL_CALLBACKS3));
    ASSERT_EQ(a3.ddRVal, DD_OK);
    D3DNTHAL_CALLBACKS3 cb3{};
    std::memcpy(&cb3, a3.data.data(), sizeof cb3);
    EXPECT_EQ(cb3.dwSize, 24u);
    EXPECT_EQ(cb3.dwFlags, 0x0Cu);
    EXPECT_EQ(cb3.Clear2, nullptr);
    EXPECT_EQ(cb3.ValidateTextureStageState, &D3dValidateTextureStageState);
    // The expectation follows the mode start-up settled on: 0 selects D3dDrawPrimitives2, and any
    // other value, such as the -48 used when the registry has none, selects the direct variant.
    EXPECT_EQ(cb3.DrawPrimitives2, glD3DCommandMode == 0 ? &D3dDrawPrimitives2 : &D3dDrawPrimitives2Direct);
    // cb3 still holds 24 from the full copy, so reading 16 afterwards proves that the short answer
    // rewrote dwSize.
    std::memcpy(&cb3, rt_->driver_info(GUID_D3DCallbacks3, 16).data.data(), 16);
    EXPECT_EQ(cb3.dwSize, 16u);
}

// The command mode comes from the miniport's registry value and picks the sequencer bits; in mode 0
// the miniport has an AGP command buffer, whose record the start-up fills.
struct ModeCase {
    const char* value;  // null: no value
    // The value glD3DCommandMode must have after start-up. Without a registry value it is -48,
    // which is not 0 and so gets the sequencer bits of mode 1 and no command buffer.
    LONG mode;
    // Both are read against the 0x98 that the fixture puts into SR1E beforehand. Mode 1 expects
    // 0x82 under mask 0x9A: bit 7 stays, bits 4 and 3 are cleared, bit 1 is set. Mode 0 expects
    // 0xDA under mask 0xDA: bits 7, 4 and 3 stay, bits 6 and 1 are set.
    UCHAR mask, sr1e;   // the bits of SR1E it decides (bit 7 is kept)
    bool agp;
};

class CommandMode : public D3dFixture, public ::testing::WithParamInterface<ModeCase> {
protected:
    // The registry value and the preset SR1E go in through the hook given to the base constructor,
    // so that they are there before begin_d3d reads them. GetParam is static and its value is set
    // before the fixture is built, which is why a lambda without captures can use it this early.
    CommandMode()
        : D3dFixture({}, [](sim::orvane::Adapter& a) {
              if (GetParam().value)
                  plat::nt::registry_set_string(plat::videoport::device_key("orvane", 0), "Tov.3D.3DCommand", GetParam().value);
              a.seq(0x1E) = 0x98;
          }) {}
};

TEST_P(CommandMode, PicksTheSequencerBitsAndStartsTheCommandBuffer) {
    ASSERT_TRUE(begin_d3d(16));
    EXPECT_EQ(glD3DCommandMode, GetParam().mode);
    EXPECT_EQ(adapter().seq(0x1E) & GetParam().mask, GetParam().sr1e);
    const VIDEO_GLOBAL_VARIABLE& g = global();
    // Holds in both modes: without a buffer the two fields still have to agree.
    EXPECT_EQ(g.ulAgpCmdKernel2, g.ulAgpCmdKernel);
    if (GetParam().agp) {
        // Checked first, since the comparisons below would also pass if the buffer's address and
        // the record were both zero.
        ASSERT_NE(g.ulAgpCmdBus, 0u);
        EXPECT_EQ(g.ulCmdBufBus, g.ulAgpCmdBus);
        EXPECT_EQ(g.ulCmdBufKernel, g.ulAgpCmdKernel);
        // The write position begins at the start of the buffer, so the record describes an empty
        // one.
        EXPECT_EQ(g.ulCmdBufWrite, g.ulAgpCmdKernel);
        EXPECT_EQ(g.ulCmdBufOn, 1u);
        // ulAddr's result is cut to the 32 bits that the record's field holds before the two are
        // compared.
        EXPECT_EQ(g.ulCmdBufMiniport, static_cast<ULONG>(ulAddr(kDriver)));
    } else {
        EXPECT_EQ(g.ulAgpCmdBus, 0u);
        EXPECT_EQ(g.ulCmdBufOn, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, CommandMode,
                         ::testing::Values(ModeCase{"1", 1, 0x9A, 0x82, false}, ModeCase{"0", 0, 0xDA, 0xDA, true},
                                           ModeCase{nullptr, -48, 0x9A, 0x82, false}));

TEST_F(Direct3D, StartUpSetsTheTopByteOfTheAdaptersRegister58) {
    // The lower three bytes are a pattern that has to survive: 0x7F123456 becomes 0x0D123456, so
    // replacing the whole register would be noticed.
    adapter().pci().poke(0x58, 0x7F123456);
    ASSERT_TRUE(begin_d3d(16));
    EXPECT_EQ(adapter().pci().peek(0x58), 0x0D123456u);
}

// The register is written only where it belongs: another maker's bridge at bus 1 device 0, with the
// adapter behind it, keeps its register 0x58.
class AdapterElsewhere : public D3dFixture {
protected:
    AdapterElsewhere() : D3dFixture(config(), [](sim::orvane::Adapter&) {
        // The device placed at bus 1 device 0 has foreign IDs and the PCI class code of a
        // PCI-to-PCI bridge, 0x060400.
        sim::bus().add_pci(1, 0).ids(0x1234, 0x5678, 1, 0x060400);
        sim::bus().pci(1, 0, 0)->poke(0x58, 0x7F123456);
    }) {}
    // Static because it is called for the base constructor's argument, before the object exists.
    // The same holds for the other config functions in these tests.
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.bus = 2;
        return c;
    }
};

TEST_F(AdapterElsewhere, LeavesTheDeviceAtBus1Device0Alone) {
    ASSERT_TRUE(begin_d3d(16));
    // A stray write of the top byte would show as 0x0D123456, the result the previous test expects
    // on the adapter itself.
    EXPECT_EQ(sim::bus().pci(1, 0, 0)->peek(0x58), 0x7F123456u);
}

TEST_F(Direct3D, WithoutMemoryForTheRegistryRequestNoDirect3DIsOffered) {
    // Has to precede begin, as the allocation that should fail is made during start-up. It is
    // lifted right after, before the checks, so that no later allocation is refused.
    plat::nt::pool_fail_tag(0);
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    plat::nt::pool_fail_tag(0, false);
    EXPECT_EQ(rt_->halinfo().lpD3DHALCallbacks, nullptr);
    EXPECT_EQ(rt_->halinfo().lpD3DGlobalDriverData, nullptr);
}

TEST_F(Direct3D, FifteenContextsAndTheSlotsTheyGiveBack) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* t = target();
    ASSERT_NE(t, nullptr);
    // The target needs its handle record first; context creation answers E_OUTOFMEMORY without
    // one, as the test of refused contexts shows.
    ASSERT_EQ(surface_ex(t), DD_OK);
    for (ULONG_PTR want = 1; want <= 15; ++want) {
        ULONG_PTR h = 0;
        ASSERT_EQ(context(t, nullptr, &h), DD_OK);
        // Handles are the slot numbers 1 to 15, given out in ascending order; 0 is no context.
        EXPECT_EQ(h, want);
    }
    EXPECT_EQ(context(t, nullptr), D3DHAL_OUTOFCONTEXTS);
    EXPECT_EQ(destroy(7), DD_OK);
    ULONG_PTR h = 0;
    EXPECT_EQ(context(t, nullptr, &h), DD_OK);
    // Slot 7 is the one free slot at this point, so the new context has to take it.
    EXPECT_EQ(h, 7u);
    // One value below the range, the first one above it and one far above it.
    for (ULONG_PTR bad : {ULONG_PTR{0}, ULONG_PTR{16}, ULONG_PTR{0x1000}}) EXPECT_EQ(destroy(bad), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(destroy(3), DD_OK);
    // Destroying a context empties its slot, so the same handle is refused the second time.
    EXPECT_EQ(destroy(3), D3DHAL_CONTEXT_BAD);
}

TEST_F(Direct3D, AContextStartsFromTheCreationImageOnItsTargetAndZBuffer) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* t = target(64, 32, 16);
    Surface* z = zbuffer(64, 32, 16);
    ASSERT_TRUE(t && z);
    ASSERT_EQ(surface_ex(t), DD_OK);
    ASSERT_EQ(surface_ex(z), DD_OK);
    // All bits are set beforehand, so the 0xEF expected at the end shows that exactly bit 4 was
    // cleared.
    adapter().seq(0x21) = 0xFF;
    // Drops the writes made by start-up and by creating the surfaces; writes3d must return those
    // of the context creation alone.
    sim::bus().clear_log();
    ULONG_PTR h = 0;
    ASSERT_EQ(context(t, z, &h, nullptr, 0x4711), DD_OK);
    const D3DCONTEXT& c = ctx(h);
    const ULONG* img = c.aulImage;
    EXPECT_EQ(img[IMG_PRIM], 0x60u);
    EXPECT_EQ(img[IMG_ENGINE], 0x001000B0u);
    EXPECT_EQ(img[IMG_ENGINE2], 0x08000000u);
    EXPECT_EQ(img[IMG_MODE], 0x04000000u);
    EXPECT_EQ(img[IMG_FBBLEND], 0x00010001u);
    EXPECT_EQ(img[IMG_TEXSET0], 0x30000u);
    EXPECT_EQ(img[IMG_TEXSET1], 0x30000u);
    EXPECT_EQ(img[IMG_CBLEND0], 0xC1485000u);
    EXPECT_EQ(img[IMG_CBLEND1], 0x294B4000u);
    EXPECT_EQ(img[IMG_ABLEND0], 0x333A0000u);
    EXPECT_EQ(img[IMG_ABLEND1], 0x333A0000u);
    EXPECT_EQ(img[IMG_DSTADDR], static_cast<ULONG>(t->global.fpVidMem));
    // Shifts bind tighter than the OR: the pitch in units of four bytes sits in the low bits and
    // the colour format 0x11 starts at bit 16. A pitch of 128, for example, gives 0x0C000020 |
    // 0x00110000 = 0x0C110020.
    EXPECT_EQ(img[IMG_DSTSET], (static_cast<ULONG>(t->global.lPitch) | 0x30000000u) >> 2 | 0x11u << 16);
    EXPECT_EQ(img[IMG_WIDTH], 64u);
    EXPECT_EQ(img[IMG_HEIGHT], 32u);
    EXPECT_EQ(img[IMG_ZADDR], static_cast<ULONG>(z->global.fpVidMem));
    // Again the pitch divided by four, below the fixed bits. The format field, bits 20 to 25, is 0
    // in 0xF8030000, which is the 16-bit Z format without stencil.
    EXPECT_EQ(img[IMG_ZSET], static_cast<ULONG>(z->global.lPitch) / 4 | 0xF8030000u);
    EXPECT_EQ(c.ulZMax, 0xFFFFu);
    EXPECT_EQ(c.ulFillMode, static_cast<ULONG>(D3DFILL_SOLID));
    EXPECT_EQ(c.ulCullMode, static_cast<ULONG>(D3DCULL_CCW));
    EXPECT_EQ(c.cTargetBits, 16u);
    // The context keeps the addresses of the runtime's local records, not copies of them.
    EXPECT_EQ(c.pTargetLcl, &t->local);
    EXPECT_EQ(c.pZLcl, &z->local);
    EXPECT_EQ(global().ulD3DProcess, 0x4711u);

    // The engine's start values in order, then the shadow marked stale.
    const std::vector<std::pair<uint32_t, uint32_t>> kStart = {
        {0x8A00, 0x001000B0}, {0x8A04, 0x08000000}, {0x8A54, 0x60000000}, {0x8A08, 0xF8030000},
        {0x8A18, 0x07000000}, {0x8A20, 0x0C000000}, {0x8A2D, 0x80},       {0x8A30, 0x04000000},
        {0x8A50, 0x00010001}, {0x8A7C, 0x30000},    {0x8A80, 0},          {0x8B40, 0xC1485000},
        {0x8B48, 0x333A0000}, {0x8ADC, 0x30000},    {0x8AE0, 0},          {0x8B44, 0x294B4000},
        {0x8B4C, 0x333A0000}, {0x8A2D, 0x80}};
    // Whole sequences are compared, so an extra, dropped or reordered write fails. Register 0x8A2D
    // occurs twice, in the middle and as the closing write.
    EXPECT_EQ(writes3d(), kStart);
    for (ULONG w : global().aulShadow3D) EXPECT_EQ(w, 0x01010101u);
    EXPECT_EQ(adapter().seq(0x21), 0xEF);
}

TEST_F(Direct3D, RefusedContextsGiveTheirSlotBack) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* t = target();
    Surface* sys = target();
    Surface* z = zbuffer();
    ASSERT_TRUE(t && sys && z);
    // A local that never made a surface handle has no records.
    EXPECT_EQ(context(t, nullptr), E_OUTOFMEMORY);
    ASSERT_EQ(surface_ex(t), DD_OK);
    // The runtime's records of a target and a Z buffer placed in system memory.
    sys->local.ddsCaps.dwCaps = (sys->local.ddsCaps.dwCaps & ~DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
    // (As a texture, so that it gets a record at all.)
    z->local.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE;
    // Both locals are registered after their caps were edited, so their records cannot have been
    // made from the video-memory caps they were created with.
    ASSERT_EQ(surface_ex(sys), DD_OK);
    ASSERT_EQ(surface_ex(z), DD_OK);
    EXPECT_EQ(context(sys, nullptr), E_INVALIDARG);
    // A Z buffer in system memory is dropped: the context draws without one. The refused contexts
    // left the first slot free.
    ULONG_PTR h = 0;
    ASSERT_EQ(context(t, z, &h), DD_OK);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(ctx(h).hZBuffer, 0u);
    EXPECT_EQ(ctx(h).pZLcl, nullptr);
    EXPECT_EQ(ctx(h).aulImage[IMG_ZADDR], 0u);
}

// Render-target and Z formats by pixel format (and chip, for 32-bit Z without stencil).
struct ZCase {
    uint16_t device;
    DWORD bits, stencil;
    // format is what the engine gets in bits 20 to 25 of the Z setting; zmax is the largest depth
    // value the context scales to.
    ULONG format, zmax;
    bool stencil_flag;
};

class ZFormats : public D3dFixture, public ::testing::WithParamInterface<ZCase> {
protected:
    ZFormats() : D3dFixture(config()) {}
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.device_id = GetParam().device;
        return c;
    }
};

TEST_P(ZFormats, PickTheEnginesZFormatAndLargestZ) {
    ASSERT_TRUE(begin_d3d(32));
    Surface* t = target(32, 16, 32);
    Surface* z = zbuffer(32, 16, GetParam().bits, GetParam().stencil);
    ASSERT_TRUE(t && z);
    ASSERT_EQ(surface_ex(t), DD_OK);
    ASSERT_EQ(surface_ex(z), DD_OK);
    ULONG_PTR h = 0;
    ASSERT_EQ(context(t, z, &h), DD_OK);
    // The shift is done before the mask, leaving the six-bit format field.
    EXPECT_EQ(ctx(h).aulImage[IMG_ZSET] >> 20 & 0x3F, GetParam().format);
    EXPECT_EQ(ctx(h).ulZMax, GetParam().zmax);
    EXPECT_EQ((ctx(h).ulD3dStateFlags & D3DSF_STENCIL) != 0, GetParam().stencil_flag);
    EXPECT_EQ(ctx(h).aulImage[IMG_DSTSET] >> 16 & 0xFF, 0x34u);  // 8:8:8 without alpha
    EXPECT_EQ(ctx(h).cTargetBits, 32u);
}

// With stencil bits in the buffer, the largest Z is what the remaining bits can hold: 16 bits with
// 1 of stencil leave 15, so 0x7FFF; 32 with 8 leave 24, so 0x00FFFFFF. For 32 bits without stencil
// the chip decides: device 0x7C05 gets format 0x0F with 24 bits of depth, the other two get format
// 0 and 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Table, ZFormats,
                         ::testing::Values(ZCase{0x7C05, 16, 0, 0x00, 0xFFFF, false},
                                           ZCase{0x7C05, 16, 1, 0x04, 0x7FFF, true},
                                           ZCase{0x7C05, 32, 0, 0x0F, 0xFFFFFF, false},
                                           ZCase{0x7C04, 32, 0, 0x00, 0xFFFF, false},
                                           ZCase{0x7C03, 32, 0, 0x00, 0xFFFF, false},
                                           ZCase{0x7C05, 32, 1, 0x0C, 0x7FFFFFFF, true},
                                           ZCase{0x7C05, 32, 2, 0x0D, 0x3FFFFFFF, true},
                                           ZCase{0x7C05, 32, 4, 0x0E, 0x0FFFFFFF, true},
                                           ZCase{0x7C05, 32, 8, 0x0F, 0x00FFFFFF, true},
                                           ZCase{0x7C05, 24, 0, 0x00, 0, true}));

// The 3D registers sit 0x8000 bytes below the register window on the M57 from revision 0x31.
class Window3D : public D3dFixture, public ::testing::WithParamInterface<uint8_t> {
protected:
    Window3D() : D3dFixture(config()) {}
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.device_id = 0x7C05;
        c.revision = GetParam();
        return c;
    }
};

TEST_P(Window3D, FollowsTheRevision) {
    ASSERT_TRUE(begin_d3d(16));
    Surface* t = target();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(surface_ex(t), DD_OK);
    ASSERT_EQ(context(t, nullptr), DD_OK);
    const uint32_t offset = GetParam() >= 0x31 ? 0x8000 : 0;
    EXPECT_EQ(gul3DRegOffset, offset);
    // At revision 0x31 the register 0x8B40 is found at 0x0B40, at 0x30 in its usual place. The two
    // values are among the start values a new context writes.
    EXPECT_EQ(adapter().registers().peek(0x8B40 - offset), 0xC1485000u);
    EXPECT_EQ(adapter().registers().peek(0x8A20 - offset), 0x0C000000u);
}

// The two revisions on either side of the boundary.
INSTANTIATE_TEST_SUITE_P(Revisions, Window3D, ::testing::Values(uint8_t{0x30}, uint8_t{0x31}));

}  // namespace
}  // namespace lomvex::testing
