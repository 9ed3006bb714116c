// Direct3D contexts: creation with its defaults and refusals, the per-application rules, the
// context list, destruction beside other contexts, and the mode switch's invalidation.
#include "d3d_fixture.h"

namespace jorvak::testing {
namespace {

// Calls the driver's ContextCreate and ContextDestroy callbacks directly on hand-built surfaces,
// then reads the resulting context and the device-wide state around it. SetUp must come first: it
// announces a target under handle 1 and a Z buffer under handle 2, and it fetches the callback
// table that the helpers call through. A successful create hands back the context's own address as
// its handle, so the tests can look straight into its fields. Contexts share the device's list,
// flag words and count, and much of the checking is about which of these change with one context
// and which only with the last.
constexpr DWORD kTarget = DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
constexpr DWORD kZ = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;

class D3DContextTest : public D3DFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(start_d3d());
        target_ = &surface(kTarget, 256, 256, 1);
        z_ = &surface(kZ, 256, 256, 2, plat::dx::zbuffer_format(16));
        // Announcing a surface gives its handle a record, and a context cannot be created on a
        // surface that has none. The tests find these two again as record(1) and record(2).
        ASSERT_EQ(create_ex(*target_), DD_OK);
        ASSERT_EQ(create_ex(*z_), DD_OK);
        D3DHAL_GLOBALDRIVERDATA* g = nullptr;
        ASSERT_TRUE(bD3DGetHalInfo(&g, &cb_, pdev()));
    }
    ~D3DContextTest() override {
        for (D3DCTX* c : live_) destroy(c);
    }
    // Builds the input for one ContextCreate call; a null `lcl` means the fixture's own local. The
    // result starts as DDERR_GENERIC, so a callback that forgets to write it cannot pass for a
    // success.
    D3DHAL_CONTEXTCREATEDATA request(HandSurface* target, HandSurface* z, DD_DIRECTDRAW_LOCAL* lcl = nullptr) {
        D3DHAL_CONTEXTCREATEDATA d{};
        d.lpDDLcl = lcl ? lcl : local();
        d.lpDDSLcl = target ? &target->local : nullptr;
        d.lpDDSZLcl = z ? &z->local : nullptr;
        // The field works both ways: the level goes in, and a successful create overwrites it with
        // the context's handle. After a refusal it still reads 3.
        d.dwhContext = 3;  // the interface level
        d.ddrval = DDERR_GENERIC;
        return d;
    }
    // For creates that must succeed: a refusal is recorded as a test failure and gives null, so
    // callers check the pointer before using it. EXPECT is used because ASSERT cannot return from
    // a function that has a value.
    D3DCTX* create(HandSurface* target, HandSurface* z = nullptr) {
        D3DHAL_CONTEXTCREATEDATA d = request(target, z);
        EXPECT_EQ(cb_->ContextCreate(&d), DWORD(DDHAL_DRIVER_HANDLED));
        EXPECT_EQ(d.ddrval, DD_OK);
        auto* c = d.ddrval == DD_OK ? reinterpret_cast<D3DCTX*>(d.dwhContext) : nullptr;
        if (c) live_.push_back(c);
        return c;
    }
    void destroy(D3DCTX* c) {
        // Taken off the list first, so a context that a test destroys itself is not kept for a
        // second destroy.
        std::erase(live_, c);
        D3DHAL_CONTEXTDESTROYDATA d{reinterpret_cast<ULONG_PTR>(c), DDERR_GENERIC};
        EXPECT_EQ(cb_->ContextDestroy(&d), DWORD(DDHAL_DRIVER_HANDLED));
        EXPECT_EQ(d.dwhContext, 0u);
        EXPECT_EQ(d.ddrval, DD_OK);
    }
    // Call it before create(), since the rules are applied at creation. strncpy pads the rest of
    // the 256 bytes with zeros, so a short name such as "APP002" keeps no tail of a longer one set
    // before it.
    void name_app(const char* name) { std::strncpy(pdev()->pShared->szAppName, name, 256); }
    GLSHAREDBLOCK* gl() { return pGlShared(pdev()); }

    D3DHAL_CALLBACKS* cb_ = nullptr;
    HandSurface* target_ = nullptr;
    HandSurface* z_ = nullptr;
    std::vector<D3DCTX*> live_;
};

TEST_F(D3DContextTest, CreationSetsTheDefaults) {
    D3DCTX* c = create(target_, z_);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ppdev, pdev());
    EXPECT_EQ(c->ulInterface, 3u);
    EXPECT_EQ(c->pTarget, record(1));
    EXPECT_EQ(c->pZ, record(2));
    EXPECT_EQ(c->dwTargetHandle, 1u);
    EXPECT_EQ(c->dwZHandle, 2u);
    EXPECT_EQ(c->pLocal, local());
    EXPECT_EQ(c->pHandles, pD3DLocalHandleTable(local()));
    EXPECT_EQ(c->flState, ULONG(CTXF_ZENABLE | CTXF_ZWRITE | CTXF_DITHER));
    // Compare 0x4024 for the context without Z below: the difference, 0x18, is the two bits that
    // are marked only when there is a Z buffer.
    EXPECT_EQ(c->flDirty, 0x403Cu);
    EXPECT_EQ(c->aulDrawRegs[2], 0x8u);
    EXPECT_EQ(c->ulCullMode, 3u);
    EXPECT_EQ(c->ulSrcBlend, 2u);
    EXPECT_EQ(c->ulDestBlend, 1u);
    EXPECT_EQ(c->ulAlphaFunc, 8u);
    EXPECT_EQ(c->ulZFunc, 4u);
    EXPECT_EQ(c->ulZFuncCopy, 4u);
    EXPECT_EQ(c->ulShadeMode, 2u);
    EXPECT_EQ(c->ulFillMode, 3u);
    EXPECT_EQ(c->ulTexAddress, 1u);
    EXPECT_EQ(c->ulTexBlend, 2u);
    EXPECT_FLOAT_EQ(c->fFogEnd, 1.0f);
    EXPECT_FLOAT_EQ(c->fFogDensity, 1.0f);
    EXPECT_FLOAT_EQ(c->fWNear, 0.1f);
    EXPECT_FLOAT_EQ(c->fWFar, 10.0f);
    EXPECT_FLOAT_EQ(c->fPointSize, 1.0f);
    EXPECT_FLOAT_EQ(c->fPointSizeMin, 1.0f);
    EXPECT_FLOAT_EQ(c->fPointSizeMax, 64.0f);
    // Pairs of a stage state and its expected default. The D3DTSS value itself is the index into
    // aulStage, and it is printed when a pair fails.
    const ULONG stages[][2] = {{D3DTSS_COLOROP, 4},  {D3DTSS_COLORARG1, 2}, {D3DTSS_COLORARG2, 1},
                               {D3DTSS_ALPHAOP, 2},  {D3DTSS_ALPHAARG1, 2}, {D3DTSS_ALPHAARG2, 1},
                               {D3DTSS_ADDRESSU, 1}, {D3DTSS_MIPFILTER, 1}, {D3DTSS_MAXANISOTROPY, 1},
                               {D3DTSS_TEXCOORDINDEX, 0}};
    for (const auto& s : stages) EXPECT_EQ(c->aulStage[s[0]], s[1]) << s[0];
    EXPECT_TRUE(pdev()->flD3D & D3DCTX_FLAG_EXISTS);
    EXPECT_EQ(gl()->cD3DContexts, 1u);
    EXPECT_EQ(pdev()->pD3DContextHead, c);
    EXPECT_EQ(pdev()->pD3DContextTail, c);

    D3DCTX* flat = create(target_);  // without Z: Z stays off
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->pZ, nullptr);
    EXPECT_EQ(flat->flState, ULONG(CTXF_DITHER));
    EXPECT_EQ(flat->flDirty, 0x4024u);
}

// Each case runs with no context alive, so a refused create must leave the list empty, the count
// at zero, the exists bit clear and no pool memory held.
TEST_F(D3DContextTest, RefusalsLeaveNothingBehind) {
    // Neither system-memory surface is announced, yet both are refused with 0x88760028 and not
    // with the 0x200 of a missing record: the kind of memory is judged before the record is looked
    // up.
    HandSurface& sysTarget = surface(DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY, 64, 64, 3);
    HandSurface& sysZ = surface(DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY, 64, 64, 4);
    HandSurface& unknown = surface(kTarget, 64, 64, 77);  // never announced
    DD_DIRECTDRAW_LOCAL* bare = new_local();
    struct Case {
        const char* what;
        HandSurface* target;
        HandSurface* z;
        DD_DIRECTDRAW_LOCAL* lcl;
        bool fail_alloc;
        HRESULT hr;
    };
    const Case cases[] = {
        {"system-memory target", &sysTarget, nullptr, nullptr, false, HRESULT(0x88760028)},
        {"system-memory Z", target_, &sysZ, nullptr, false, HRESULT(0x88760028)},
        {"local without table", target_, nullptr, bare, false, 0x201},
        {"no memory", target_, z_, nullptr, true, 0x201},
        {"target without record", &unknown, z_, nullptr, false, 0x200},
        {"Z without record", target_, &unknown, nullptr, false, 0x200},
        {"no target", nullptr, z_, nullptr, false, 0x200},
    };
    // Taken after the surfaces and the extra local are set up, so a difference later can only come
    // from a refused create.
    const size_t before = plat::nt::pool_live_bytes(ALLOC_TAG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DHAL_CONTEXTCREATEDATA d = request(c.target, c.z, c.lcl);
        // Armed right before the call, so that the failure lands on an allocation of the create
        // itself.
        if (c.fail_alloc) plat::nt::pool_fail_nth(1);
        EXPECT_EQ(cb_->ContextCreate(&d), DWORD(DDHAL_DRIVER_HANDLED));
        EXPECT_EQ(d.ddrval, c.hr);
        EXPECT_EQ(d.dwhContext, 3u);
        EXPECT_EQ(pdev()->pD3DContextHead, nullptr);
        EXPECT_EQ(pdev()->pD3DContextTail, nullptr);
        EXPECT_FALSE(pdev()->flD3D & D3DCTX_FLAG_EXISTS);
        EXPECT_EQ(gl()->cD3DContexts, 0u);
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), before);
    }
    // A refusal beside a living context leaves it linked and the device's bit set.
    D3DCTX* c = create(target_);
    // Calls the callback itself, because create() would report the expected refusal as a failure.
    D3DHAL_CONTEXTCREATEDATA d = request(&unknown, nullptr);
    cb_->ContextCreate(&d);
    EXPECT_EQ(d.ddrval, 0x200);
    EXPECT_EQ(pdev()->pD3DContextTail, c);
    EXPECT_EQ(c->pNext, nullptr);
    EXPECT_TRUE(pdev()->flD3D & D3DCTX_FLAG_EXISTS);
}

TEST_F(D3DContextTest, ApplicationRulesMatchExactNames) {
    struct Case {
        const char* name;
        ULONG app, app2;
        BYTE bench;
        float wfar;
    };
    const Case cases[] = {
        {"APP002.EXE", APP_REUPLOAD_TEXTURES, 0, 0, 10.0f},
        {"APP003.EXE", APP_REUPLOAD_TEXTURES, 0, 0, 10.0f},
        {"APP025.EXE", APP_KEYED_MODULATE_ALPHA, 0, 0, 10.0f},
        {"APP036.EXE", APP_KEYED_MODULATE_ALPHA, 0, 0, 10.0f},
        {"APP048.EXE", 0, APP2_NOVSYNC_AS_VSYNC, 0, 10.0f},
        {"APP119.EXE", 0, APP2_POINT_MIP_BIAS, 0, 10.0f},
        {"APP045.EXE", 0, 0, 1, 10.0f},
        {"APP031.EXE", 0, 0, 0, 9500.0f},
        {"app002.exe", 0, 0, 0, 10.0f},   // case matters
        {"APP002.EXEX", 0, 0, 0, 10.0f},  // the whole name
        {"APP002", 0, 0, 0, 10.0f},
        {"", 0, 0, 0, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroying a context does not clear every bit of flAppFlags, so both words start from
        // zero to let the comparisons below be exact.
        pdev()->flAppFlags = pdev()->flAppFlags2 = 0;
        name_app(c.name);
        D3DCTX* ctx = create(target_);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(pdev()->flAppFlags, c.app);
        EXPECT_EQ(pdev()->flAppFlags2, c.app2);
        EXPECT_EQ(pdev()->pShared->bBenchmark, c.bench);
        EXPECT_FLOAT_EQ(ctx->fWFar, c.wfar);
        // The rule that moves the far value moves the near one too: APP031.EXE gets 0 and 9500,
        // every other row 0.1 and 10.
        EXPECT_FLOAT_EQ(ctx->fWNear, c.wfar == 9500.0f ? 0.0f : 0.1f);
        destroy(ctx);
        EXPECT_EQ(pdev()->flAppFlags2, 0u);
        EXPECT_EQ(pdev()->flAppFlags & (APP_REUPLOAD_TEXTURES | APP_KEYED_MODULATE_ALPHA), 0u);
        EXPECT_EQ(pdev()->pShared->bBenchmark, 0u);
    }
}

// Application flags belong to the device, not to the context whose creation set them. They add up
// over creations and stay until the last context goes.
TEST_F(D3DContextTest, DestroyingOneContextLeavesTheOthersBits) {
    name_app("APP002.EXE");
    D3DCTX* a = create(target_, z_);
    name_app("APP048.EXE");
    D3DCTX* b = create(target_);
    D3DCTX* c = create(target_);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(gl()->cD3DContexts, 3u);
    EXPECT_EQ(a->pNext, b);
    EXPECT_EQ(b->pPrev, a);
    EXPECT_EQ(pdev()->pD3DContextTail, c);
    // Set by hand, to show that this bit also outlasts every destroy but the last.
    pdev()->flD3D |= D3DCTX_FLAG_DESTROY_CLEARS;

    destroy(a);  // the head: its successor becomes the head
    EXPECT_EQ(pdev()->pD3DContextHead, b);
    EXPECT_EQ(b->pPrev, nullptr);
    EXPECT_EQ(gl()->cD3DContexts, 2u);
    EXPECT_TRUE(pdev()->flD3D & D3DCTX_FLAG_EXISTS);
    EXPECT_TRUE(pdev()->flD3D & D3DCTX_FLAG_DESTROY_CLEARS);
    // The context created under APP002.EXE is gone, but its flag stays while others live.
    EXPECT_EQ(pdev()->flAppFlags, ULONG(APP_REUPLOAD_TEXTURES));
    EXPECT_EQ(pdev()->flAppFlags2, ULONG(APP2_NOVSYNC_AS_VSYNC));

    destroy(c);  // the tail
    EXPECT_EQ(pdev()->pD3DContextTail, b);
    EXPECT_EQ(b->pNext, nullptr);
    EXPECT_TRUE(pdev()->flD3D & D3DCTX_FLAG_EXISTS);

    pdev()->flAppFlags |= 0x4;  // a bit the destroy keeps
    destroy(b);
    EXPECT_EQ(pdev()->pD3DContextHead, nullptr);
    EXPECT_EQ(pdev()->pD3DContextTail, nullptr);
    EXPECT_EQ(pdev()->flD3D & (D3DCTX_FLAG_EXISTS | D3DCTX_FLAG_DESTROY_CLEARS), 0u);
    EXPECT_EQ(pdev()->flAppFlags, 0x4u);
    EXPECT_EQ(pdev()->flAppFlags2, 0u);
    EXPECT_EQ(gl()->cD3DContexts, 0u);

    // A zero handle is accepted and reported as a success, even with no context left.
    D3DHAL_CONTEXTDESTROYDATA zero{0, DDERR_GENERIC};
    EXPECT_EQ(cb_->ContextDestroy(&zero), DWORD(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(zero.ddrval, DD_OK);
}

TEST_F(D3DContextTest, DestroyedContextIsNoLongerTheEnginesContext) {
    D3DCTX* a = create(target_);
    // Set by hand, as nothing has been drawn. Left in place, the pointer would go on naming a
    // destroyed context.
    pdev()->pShared->pCurrentContext = a;
    destroy(a);
    EXPECT_EQ(pdev()->pShared->pCurrentContext, nullptr);
}

// Takes a record away in three ways: its handle released, its surface announced again, its local
// destroyed. Each time, the living context must lose its pointer to that record.
TEST_F(D3DContextTest, ARecordGivenUpIsNoLongerTheContextsTargetOrTexture) {
    D3DCTX* a = create(target_, z_);
    HandSurface& tex = surface(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 16, 16, 5);
    ASSERT_EQ(create_ex(tex), DD_OK);
    a->pTexture = record(5);
    tex.global.fpVidMem = 0;  // the handle is released
    ASSERT_EQ(create_ex(tex), DD_OK);
    EXPECT_EQ(a->pTexture, nullptr);
    ASSERT_EQ(create_ex(*target_), DD_OK);  // announced again: a new record replaces the old one
    // The context is not moved over to the new record of handle 1; its target is simply gone. Its
    // Z pointer, to another record, is untouched.
    EXPECT_EQ(a->pTarget, nullptr);
    EXPECT_EQ(a->pZ, record(2));
    EXPECT_EQ(destroy_local(local()), DD_OK);
    EXPECT_EQ(a->pZ, nullptr);
}

TEST_F(D3DContextTest, ModeSwitchDropsTheRecordsUnlessKept) {
    D3DCTX* a = create(target_, z_);
    // The target's record serves as the texture too, so all three pointers are set when the switch
    // comes.
    a->pTexture = record(1);
    pdev()->pShared->pCurrentContext = a;
    // With TRUE the contexts keep their records and only the engine's current context is
    // forgotten.
    vD3DInvalidateContexts(pdev(), TRUE);
    EXPECT_EQ(pdev()->pShared->pCurrentContext, nullptr);
    EXPECT_EQ(a->pTarget, record(1));
    EXPECT_EQ(a->pTexture, record(1));

    // Through the switch away and back.
    pdev()->pShared->pCurrentContext = a;
    // Switching away drops the records as well, while the context itself lives on.
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(pdev()->pShared->pCurrentContext, nullptr);
    EXPECT_EQ(a->pTarget, nullptr);
    EXPECT_EQ(a->pZ, nullptr);
    EXPECT_EQ(a->pTexture, nullptr);
    ASSERT_TRUE(device_->assert_mode(true));
}

}  // namespace
}  // namespace jorvak::testing
