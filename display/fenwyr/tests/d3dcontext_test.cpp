// Direct3D contexts: the adjustments chosen by the running executable, the device's list of
// contexts, ownership of the engine, and the driver information the runtime asks for.
#include <gtest/gtest.h>

#include "d3d_fixture.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer;

// The cases on this fixture watch the command log of the chip model: count tells how often a
// header arrived since clear_commands, and triangle gives them a draw whose states repeat exactly.
// Whatever goes into mp_.config() is set before start_d3d or start_runtime, since the tests
// inspect what those calls settled.
class D3DContext : public Direct3DFixture {
protected:
    // The draw packets and the full register blocks the FIFO received since the last clear.
    size_t count(uint32_t header) const {
        // The whole header is compared, so a load with another first register or another length
        // does not match.
        size_t n = 0;
        for (auto& c : chip_.commands()) n += c.header() == header;
        return n;
    }
    // Culling and the depth test are off, so neither the winding nor what the depth buffer holds
    // can hide the triangle. Because the states are the same at each call, a second call on one
    // context changes nothing, which the ownership test relies on.
    plat::dx::Dp2Result triangle() {
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).render_state(D3DRS_ZENABLE, 0).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        return draw(w, {tl(1, 1, 0.5f, 0xFF00FF00), tl(20, 2, 0.5f, 0xFF00FF00), tl(3, 20, 0.5f, 0xFF00FF00)});
    }
};

// The executable name and the device id are the inputs. The last three fields are expected
// results, and zclear_skip is compared with a single register bit too, so it has to be 0 or 1.
struct ExecutableCase {
    const char* name;
    const char* executable;
    uint32_t device;
    ULONG compat1, compat2, zclear_skip;
};

class D3DExecutable : public D3DContext, public ::testing::WithParamInterface<ExecutableCase> {};

TEST_P(D3DExecutable, AdjustsTheContext) {
    const ExecutableCase& k = GetParam();
    // Both settings come before start_d3d, because the flags checked below are already chosen when
    // it returns.
    mp_.config().executable = k.executable;
    mp_.config().device_id = k.device;
    ASSERT_TRUE(start_d3d());
    EXPECT_EQ(pdev()->flAppCompat1, k.compat1);
    EXPECT_EQ(pdev()->flAppCompat2, k.compat2);
    EXPECT_EQ(ctx()->flZClearSkip, k.zclear_skip);
    // Shifting by 25 and masking with 1 isolates bit 25 of the depth control register, so the
    // register image has to agree with the context's own flag from the start.
    EXPECT_EQ((reg3d(ctx(), R_ZCTRL) >> 25) & 1, k.zclear_skip);
}

// The numbers at the end of a row are compat1, compat2 and zclear_skip. A row can set flags in one
// word and leave the other 0, and the lower-case name expects nothing at all, so names have to be
// matched with their case.
INSTANTIATE_TEST_SUITE_P(
    Table, D3DExecutable,
    ::testing::Values(ExecutableCase{"none", "HOST.EXE", 0x7F05, 0, 0, 0},
                      // With 8 MB of video memory the capability list places its textures in non-local memory too.
                      ExecutableCase{"three adjustments", "APP055.EXE", 0x7F05, 0, AC2_INDEXED_SINGLE | AC2_NONLOCAL_TEXTURES, 1},
                      ExecutableCase{"chip dependent and passes 3 and 4", "APP045.EXE", 0x7F03, 0,
                                     AC2_NONLOCAL_TEXTURES | AC2_FLIP_NO_WAIT | AC2_NO_DEFAULT_COLOUR, 1},
                      ExecutableCase{"not the base variant", "APP047.EXE", 0x7F05, 0, AC2_FLIP_NO_WAIT | AC2_NO_DEFAULT_COLOUR, 1},
                      ExecutableCase{"emitter and base variant", "APP048.EXE", 0x7F08, 0, AC2_ZCLAMP_EMITTER | AC2_NONLOCAL_TEXTURES, 0},
                      ExecutableCase{"case matters", "app024.exe", 0x7F05, 0, 0, 0},
                      ExecutableCase{"passes 1 and 2", "APP001.EXE", 0x7F05, AC1_CLIP_LEFT | AC1_CLIP_TOP, 0, 0},
                      ExecutableCase{"first row of pass 2", "APP010.EXE", 0x7F05,
                                     AC1_KEY_IN_ALPHA | AC1_FILTER_MAX | AC1_FOG_CONSTANT | AC1_MODULATE_KEYED, 0, 0}),
    CaseName());

// The shift expected here is 1, although WShifts expects 9 for a far plane of 300. The values
// therefore belong to this executable and do not follow from the far plane.
TEST_F(D3DContext, TheWRangeOfOneExecutable) {
    mp_.config().executable = "APP031.EXE";
    ASSERT_TRUE(start_d3d());
    EXPECT_EQ(ctx()->fWNear, 0.0f);
    EXPECT_EQ(ctx()->fWFar, 9500.0f);
    EXPECT_EQ(ctx()->dwWShift, 1u);
}

TEST_F(D3DContext, NoAdjustmentWhenTheMiniportCannotNameTheExecutable) {
    mp_.config().executable = "APP001.EXE";
    // The configuration still names APP001.EXE, which expects two clip flags in the table above. A
    // zero below thus shows that the name never reached the choice, while the start itself has to
    // succeed.
    mp_.fail(0x232078);
    ASSERT_TRUE(start_d3d());
    EXPECT_EQ(pdev()->flAppCompat1, 0u);
}

TEST_F(D3DContext, DefaultsOfANewContext) {
    ASSERT_TRUE(start_d3d());
    const D3DCONTEXT* c = ctx();
    // The flags are compared as a whole, so one more flag set in a new context fails this line as
    // surely as a missing one.
    EXPECT_EQ(c->dwStateFlags, ULONG(SF_ZBUFFER | SF_ZWRITE | SF_DITHER | SF_VERTEX_W));
    EXPECT_EQ(c->dwCullMode, ULONG(D3DCULL_CCW));
    EXPECT_EQ(c->dwTss[0][D3DTSS_COLOROP], ULONG(D3DTOP_MODULATE));
    EXPECT_EQ(c->dwTss[1][D3DTSS_COLOROP], ULONG(D3DTOP_DISABLE));
    // A stage starts with its own number as its coordinate index, here 1 for stage 1.
    EXPECT_EQ(c->dwTss[1][D3DTSS_TEXCOORDINDEX], 1u);
    EXPECT_EQ(c->fPointSizeMax, 64.0f);
    EXPECT_TRUE(pdev()->flStatus & D3D_STATUS_CONTEXT);
}

TEST_F(D3DContext, ASecondContextStaysListedAndDrawsAfterTheFirstGoes) {
    ASSERT_TRUE(start_d3d());
    plat::dx::Context* second = nullptr;
    ASSERT_EQ(dd_->create_context(target_, z_, 7, &second), D3D_OK);
    // A new context is appended: the first stays at the head and the second becomes the tail.
    EXPECT_EQ(pdev()->pctxFirst, ctx());
    EXPECT_EQ(pdev()->pctxLast, pctxOf(second->handle));
    EXPECT_EQ(dd_->destroy_context(context_), DD_OK);
    // ctx() and draw() work on context_, so it is moved to the survivor before either is used
    // again.
    context_ = second;
    EXPECT_EQ(pdev()->pctxFirst, ctx());
    EXPECT_EQ(pdev()->pctxLast, ctx());
    // The survivor was second in the list, so its back link pointed to the destroyed context and
    // has to be cleared with it.
    EXPECT_EQ(ctx()->pPrev, nullptr);
    // The device still has a context: Lock and Unlock keep treating textures as Direct3D's.
    EXPECT_TRUE(pdev()->flStatus & D3D_STATUS_CONTEXT);
    EXPECT_EQ(triangle().ddrval, D3D_OK);
    // An OK result alone would not show that anything was rendered, so the pixel count of the
    // engine is checked too.
    EXPECT_GT(chip_.pixels_3d(), 0u);
    EXPECT_EQ(dd_->destroy_context(context_), DD_OK);
    context_ = nullptr;
    EXPECT_FALSE(pdev()->flStatus & D3D_STATUS_CONTEXT);
}

TEST_F(D3DContext, ContextsDrawingInTurnEachSendAllTheirState) {
    ASSERT_TRUE(start_d3d());
    plat::dx::Context* first = context_;
    plat::dx::Context* second = nullptr;
    ASSERT_EQ(dd_->create_context(target_, z_, 7, &second), D3D_OK);
    // A context that takes over the engine has to load these two blocks again: 10 registers from
    // R_PIXEL and 9 from R_FOGTABLE. Their headers serve as the sign of a full re-send.
    const uint32_t kBlock = CMD_LOAD(R_PIXEL, 10), kFog = CMD_LOAD(R_FOGTABLE, 9);
    // This draw brings the engine up to date. Without it the next one would carry the first load
    // of the state and could not show that an unchanged context sends none.
    ASSERT_EQ(triangle().ddrval, D3D_OK);
    chip_.clear_commands();
    ASSERT_EQ(triangle().ddrval, D3D_OK);
    EXPECT_EQ(count(kFog), 0u) << "nothing changed: nothing re-sent";
    context_ = second;
    chip_.clear_commands();
    ASSERT_EQ(triangle().ddrval, D3D_OK);
    EXPECT_EQ(count(kBlock), 1u);
    EXPECT_EQ(count(kFog), 1u);
    context_ = first;
    chip_.clear_commands();
    ASSERT_EQ(triangle().ddrval, D3D_OK);
    EXPECT_EQ(count(kFog), 1u) << "the first context owns the engine again";
    // context_ names the first context again, so the second is destroyed here by its own pointer.
    EXPECT_EQ(dd_->destroy_context(second), DD_OK);
}

TEST_F(D3DContext, LeavingTheDisplayDropsTheTargetsUntilTheNextDraw) {
    ASSERT_TRUE(start_d3d());
    ASSERT_EQ(triangle().ddrval, D3D_OK);
    ASSERT_TRUE(device_->assert_mode(false));
    // The surface pointers go as soon as the mode is left. The draw after the return has to find
    // them again from the context and load the registers anew, which the fog block shows.
    EXPECT_EQ(ctx()->pTarget, nullptr);
    EXPECT_EQ(ctx()->pZBuffer, nullptr);
    ASSERT_TRUE(device_->assert_mode(true));
    chip_.clear_commands();
    ASSERT_EQ(triangle().ddrval, D3D_OK);
    EXPECT_NE(ctx()->pTarget, nullptr);
    EXPECT_EQ(count(CMD_LOAD(R_FOGTABLE, 9)), 1u);
}

TEST_F(D3DContext, AFirstZEnableFalseTurnsTheDepthTestOff) {
    ASSERT_TRUE(start_d3d());
    // The starting value matters: the run below asks for FALSE, so it is a real change from what
    // the context holds.
    EXPECT_EQ(ctx()->dwZEnable, ULONG(D3DZB_TRUE));
    Dp2Writer w(sizeof(TLVertex));
    w.render_state(D3DRS_ZENABLE, D3DZB_FALSE);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    ASSERT_EQ(triangle().ddrval, D3D_OK);
    EXPECT_FALSE(reg3d(ctx(), R_ZCTRL) & 0x20);
}

// A video-memory texture's new source key reaches the record of its handle; handles and slot words
// outside their tables reach nothing, and the overlay part still answers.
TEST_F(D3DContext, ATexturesSourceKeyReachesItsRecord) {
    ASSERT_TRUE(start_d3d());
    // A surface with a record, taken for a texture: the device makes no texture surfaces yet.
    const DWORD plain = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    plat::dx::Surface* s = make(plain, 16, 16);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dd_->create_surface_ex(s), DD_OK);
    // The record is looked up once and read through this pointer after each call, so the checks
    // see the same record throughout.
    SURFHANDLE* psh = pSurfHandleLookup(s->more.dwSurfaceHandle, ctx());
    ASSERT_NE(psh, nullptr);
    // Rewrites the surface's capabilities and flags, then calls the driver's entry directly. The
    // key runs from key to key + 1, so 0x7C00 gives a low of 0x7C00 and a high of 0x7C01, and the
    // two ends cannot be confused. Each call has to be answered as handled, whether or not a
    // record is reached.
    auto set = [&](DWORD caps, DWORD flags, DWORD key) {
        s->local.ddsCaps.dwCaps = caps;
        s->local.dwFlags = flags;
        DD_SETCOLORKEYDATA d{};
        d.lpDD = dd_->directdraw();
        d.lpDDSurface = &s->local;
        d.dwFlags = DDCKEY_SRCBLT;
        d.ckNew = {key, key + 1};
        EXPECT_EQ(SetColorKey(&d), DWORD{DDHAL_DRIVER_HANDLED});
        EXPECT_EQ(d.ddRVal, DD_OK);
    };
    const DWORD texture = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
    set(texture, DDRAWISURF_HASCKEYSRCBLT, 0x7C00);
    EXPECT_EQ(psh->ulKeyLow, 0x7C00u);
    EXPECT_EQ(psh->ulKeyHigh, 0x7C01u);
    EXPECT_EQ(psh->ulKeyLow0, 0x7C00u);
    EXPECT_EQ(psh->bKeyValid, 1u);
    EXPECT_NE(psh->ulLocalFlags & DDRAWISURF_HASCKEYSRCBLT, 0u);
    // Without the local's key flag the record's key is no longer valid; its values stay.
    set(texture, 0, 0x1F);
    EXPECT_EQ(psh->bKeyValid, 0u);
    EXPECT_EQ(psh->ulKeyLow, 0x7C00u);
    // Not a video-memory texture: the record is left alone.
    set(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, DDRAWISURF_HASCKEYSRCBLT, 0x3E0);
    EXPECT_EQ(psh->ulKeyLow, 0x7C00u);
    // A handle past the table, and a slot word past the slots, name no record.
    const DWORD handle = s->more.dwSurfaceHandle;
    const ULONG_PTR slot = s->local.dwReserved1;
    s->more.dwSurfaceHandle = 0xFFFF;
    set(texture, DDRAWISURF_HASCKEYSRCBLT, 0x3E0);
    s->more.dwSurfaceHandle = handle;
    s->local.dwReserved1 = 5000;
    set(texture, DDRAWISURF_HASCKEYSRCBLT, 0x3E0);
    s->local.dwReserved1 = slot;
    EXPECT_EQ(psh->ulKeyLow, 0x7C00u);
    s->local.ddsCaps.dwCaps = plain;
    s->local.dwFlags = 0;
}

TEST_F(D3DContext, DestroyWithoutAContextAnswersOk) {
    ASSERT_TRUE(start_d3d());
    D3DNTHAL_CONTEXTDESTROYDATA d{};
    // The result starts as an error, so the OK below has to have been written by the call. The
    // context handle in the zeroed data is 0.
    d.ddrval = DDERR_GENERIC;
    EXPECT_EQ(ContextDestroy(&d), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(d.ddrval, DD_OK);
}

// ---- driver information

struct FormatCase {
    const char* name;
    const char* executable;
    DWORD texture_formats, d3d_formats;
};

class D3DFormats : public D3DContext, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(D3DFormats, OfferedByExecutable) {
    const FormatCase& k = GetParam();
    mp_.config().executable = k.executable;
    ASSERT_TRUE(start_runtime(32));
    EXPECT_EQ(dd_->d3d().global.dwNumTextureFormats, k.texture_formats);
    EXPECT_EQ(dd_->format_count(), k.d3d_formats);
}

INSTANTIATE_TEST_SUITE_P(Table, D3DFormats,
                         ::testing::Values(FormatCase{"none", "HOST.EXE", 9, 12}, FormatCase{"all ten", "APP062.EXE", 10, 12},
                                           FormatCase{"no 32 bit", "APP044.EXE", 8, 12},
                                           FormatCase{"two DXT hidden", "APP001.EXE", 7, 12},
                                           FormatCase{"16 bit and ARGB", "APP056.EXE", 4, 12},
                                           FormatCase{"no DXT at all", "APP078.SCR", 9, 7}),
                         CaseName());

TEST_F(D3DContext, FormatIndicesSkipTheHiddenDxtFormatsAndStopAtTheCount) {
    mp_.config().executable = "APP078.SCR";
    ASSERT_TRUE(start_runtime(32));
    EXPECT_EQ(dd_->format(4).dwFourCC, 22u);  // X8R8G8B8
    EXPECT_EQ(dd_->format(5).dwFourCC, 80u);  // D16
    EXPECT_EQ(dd_->format(6).dwFourCC, 75u);  // D24S8
    DD_GETFORMATDATA q{};
    q.gdi2 = {0, D3DGDI2_MAGIC, D3DGDI2_TYPE_GETFORMAT, sizeof q};
    // Seven formats are offered, so the valid indices are 0 to 6 and 7 is the first one past the
    // end.
    q.dwFormatIndex = 7;
    auto a = dd_->driver_info(GUID_GetDriverInfo2, sizeof q, &q, sizeof q);
    EXPECT_NE(a.ddRVal, DD_OK);
    DDPIXELFORMAT none{};
    // A refused question must also leave the format in the returned data zero, not filled from
    // past the list.
    EXPECT_EQ(std::memcmp(a.data.data() + offsetof(DD_GETFORMATDATA, format), &none, sizeof none), 0);
}

TEST_F(D3DContext, CapabilitiesOfTheNewerInterface) {
    ASSERT_TRUE(start_runtime(32));
    const D3DCAPS8 c = dd_->caps8();
    EXPECT_EQ(c.DevCaps, 0xBE51u);
    EXPECT_EQ(c.TextureCaps, 0x400Fu);
    EXPECT_EQ(c.FVFCaps, 0x100002u);
    EXPECT_EQ(c.MaxTextureBlendStages, 2u);
    EXPECT_EQ(c.MaxPointSize, 64.0f);
    EXPECT_TRUE(c.Caps2 & 0x20000);
    const D3DHAL_D3DEXTENDEDCAPS& e = dd_->d3d().extended_caps;
    EXPECT_EQ(e.dwMaxTextureAspectRatio, 1u);
    EXPECT_EQ(dd_->d3d().z_formats.size(), 2u);
    EXPECT_EQ(dd_->d3d().z_formats[1].dwStencilBitMask, 0xFF000000u);
}

TEST_F(D3DContext, OneStageForSomeExecutables) {
    mp_.config().executable = "APP071.EXE";
    ASSERT_TRUE(start_runtime(32));
    // The older and the newer interface have to agree on the one stage, where the default is two.
    EXPECT_EQ(dd_->d3d().extended_caps.wMaxTextureBlendStages, 1);
    EXPECT_EQ(dd_->caps8().MaxSimultaneousTextures, 1u);
}

TEST_F(D3DContext, QuestionsTheDriverDoesNotAnswer) {
    ASSERT_TRUE(start_runtime(32));
    // The type asks for capabilities the driver does report, but the magic word is not
    // D3DGDI2_MAGIC, so the question must be refused and not answered by its type.
    DD_GETDRIVERINFO2DATA stereo{0, 0x12345678, D3DGDI2_TYPE_GETD3DCAPS8, sizeof(D3DCAPS8)};
    EXPECT_EQ(dd_->driver_info(GUID_GetDriverInfo2, sizeof(D3DCAPS8), &stereo, sizeof stereo).ddRVal, DDERR_CURRENTLYNOTAVAIL);
    EXPECT_EQ(dd_->driver_info(GUID_NTCallbacks, 64).ddRVal, DDERR_CURRENTLYNOTAVAIL);
    auto mc = dd_->driver_info(GUID_MotionCompCallbacks, 64);
    EXPECT_EQ(mc.ddRVal, DD_OK);
    // This answer is OK with no bytes, unlike the two refusals above.
    EXPECT_EQ(mc.actual, 0u);
}

}  // namespace
}  // namespace fenwyr::testing
