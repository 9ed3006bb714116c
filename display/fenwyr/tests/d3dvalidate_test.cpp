// What the runtime asks of the stages before drawing (the pass count and its refusals), the newer
// interface's filter values, the driver state question the device does not answer, and the tables
// of surface records each DirectDraw local keeps by handle.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "d3d_fixture.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer;

struct ValidateCase {
    const char* name;
    std::vector<D3DHAL_DP2TEXTURESTAGESTATE> stages;  // over two modulating stages with linear filters, in the newer interface's values
    HRESULT result;
    DWORD passes;
};

const std::vector<ValidateCase> kValidateCases = {
    {"modulate then add", {{1, D3DTSS_COLOROP, D3DTOP_ADD}}, DD_OK, 1},
    {"modulate twice", {}, D3DERR_UNSUPPORTEDCOLOROPERATION, 0},
    {"modulate then a blend by texel alpha", {{1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA}}, D3DERR_UNSUPPORTEDCOLOROPERATION, 0},
    {"modulate then select", {{1, D3DTSS_COLOROP, D3DTOP_SELECTARG1}}, DD_OK, 1},
    {"modulate 2x alone", {{0, D3DTSS_COLOROP, D3DTOP_MODULATE2X}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}}, DD_OK, 1},
    {"modulate 2x before a stage", {{0, D3DTSS_COLOROP, D3DTOP_MODULATE2X}, {1, D3DTSS_COLOROP, D3DTOP_SELECTARG1}},
     D3DERR_UNSUPPORTEDCOLOROPERATION, 0},
    {"signed add after a stage", {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {1, D3DTSS_COLOROP, D3DTOP_ADDSIGNED}},
     D3DERR_UNSUPPORTEDCOLOROPERATION, 0},
    {"signed add 2x before a stage", {{0, D3DTSS_COLOROP, D3DTOP_ADDSIGNED2X}, {1, D3DTSS_COLOROP, D3DTOP_ADD}},
     D3DERR_UNSUPPORTEDCOLOROPERATION, 0},
    {"alpha modulate 4x before a stage", {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE4X}},
     D3DERR_UNSUPPORTEDALPHAOPERATION, 0},
    {"alpha signed add 2x alone", {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_ALPHAOP, D3DTOP_ADDSIGNED2X}, {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}},
     DD_OK, 1},
    // The newer interface's anisotropic magnification (3) is the older 5, past the filters the unit has.
    {"anisotropic magnification on the first stage", {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_MAGFILTER, 3}},
     D3DERR_CONFLICTINGTEXTUREFILTER, 1},
    {"anisotropic magnification on the second stage", {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {1, D3DTSS_MAGFILTER, 3}},
     D3DERR_CONFLICTINGTEXTUREFILTER, 1},
    {"magnification 4, the older 3", {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_MAGFILTER, 4}}, DD_OK, 1},
    {"colour operation 17", {{1, D3DTSS_COLOROP, 17}}, D3DERR_UNSUPPORTEDCOLOROPERATION, 0},
    {"colour operation past the last", {{1, D3DTSS_COLOROP, 22}}, D3DERR_UNSUPPORTEDCOLOROPERATION, 0},
    {"modulate then a blend by current alpha", {{1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA}}, DD_OK, 1},
    {"alpha operation past blends", {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {1, D3DTSS_ALPHAOP, D3DTOP_BLENDCURRENTALPHA + 1}},
     D3DERR_UNSUPPORTEDALPHAOPERATION, 0},
    {"specular as the first colour argument", {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {1, D3DTSS_COLORARG1, D3DTA_SPECULAR}},
     D3DERR_UNSUPPORTEDCOLORARG, 0},
    {"specular as the first alpha argument", {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_ALPHAARG1, D3DTA_SPECULAR}},
     D3DERR_UNSUPPORTEDALPHAARG, 0},
};

class D3DValidate : public Direct3DFixture, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(D3DValidate, AnswersByTheStages) {
    const ValidateCase& k = GetParam();
    ASSERT_TRUE(start_d3d());
    Dp2Writer w(sizeof(TLVertex));
    for (WORD s : {WORD(0), WORD(1)})
        w.texture_stage_states({{s, D3DTSS_COLOROP, D3DTOP_MODULATE}, {s, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                {s, D3DTSS_COLORARG2, D3DTA_CURRENT}, {s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                                {s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {s, D3DTSS_MAGFILTER, D3DTFG_LINEAR},
                                {s, D3DTSS_MINFILTER, D3DTFN_LINEAR}});
    for (const D3DHAL_DP2TEXTURESTAGESTATE& s : k.stages) w.texture_stage_state(s.wStage, s.TSState, s.dwValue);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    DWORD passes = 0xBAD;
    EXPECT_EQ(dd_->validate_texture_stage_state(context_, &passes), k.result);
    EXPECT_EQ(passes, k.passes);
}

INSTANTIATE_TEST_SUITE_P(Stages, D3DValidate, ::testing::ValuesIn(kValidateCases), CaseName());

TEST(D3DFilters, NewerValuesTakeTheOlderOnes) {
    struct Case {
        DWORD state, value, older;
    } cases[] = {{D3DTSS_MAGFILTER, 1, 1}, {D3DTSS_MAGFILTER, 2, 2}, {D3DTSS_MAGFILTER, 3, 5}, {D3DTSS_MAGFILTER, 4, 3},
                 {D3DTSS_MAGFILTER, 5, 4}, {D3DTSS_MAGFILTER, 6, 0}, {D3DTSS_MAGFILTER, 0xFFFFFFFF, 0},
                 {D3DTSS_MINFILTER, 1, 1}, {D3DTSS_MINFILTER, 2, 2}, {D3DTSS_MINFILTER, 3, 0}, {D3DTSS_MINFILTER, 4, 3},
                 {D3DTSS_MINFILTER, 0, 0}, {D3DTSS_MIPFILTER, 0, 1}, {D3DTSS_MIPFILTER, 1, 2}, {D3DTSS_MIPFILTER, 2, 3},
                 {D3DTSS_MIPFILTER, 3, 0}, {D3DTSS_ADDRESSU, 1, 0}};
    for (const Case& c : cases) EXPECT_EQ(ulDx8FilterToDx7(c.state, c.value), c.older) << c.state << " " << c.value;
}

TEST(D3DDriverState, IsNotAnswered) {
    DD_GETDRIVERSTATEDATA d{};
    EXPECT_EQ(GetDriverState(&d), DWORD{DDHAL_DRIVER_NOTHANDLED});
    EXPECT_EQ(d.ddRVal, E_NOTIMPL);
}


// Surface records as the runtime hands them to CreateSurfaceEx, made by hand so a case chooses the
// handle, the caps and what is attached.
struct HandMade {
    DD_SURFACE_LOCAL local{};
    DD_SURFACE_GLOBAL global{};
    DD_SURFACE_MORE more{};
    DD_ATTACHLIST link{};
};

class D3DHandles : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_runtime(32));
        before_ = plat::nt::pool_live_bytes(ALLOC_TAG);
    }
    HandMade& surface(DWORD handle, DWORD caps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, DWORD mips = 0, DWORD caps2 = 0) {
        HandMade& m = made_.emplace_back();
        m.local.lpGbl = &m.global;
        m.local.lpSurfMore = &m.more;
        m.local.ddsCaps.dwCaps = caps;
        m.global.wWidth = m.global.wHeight = 16;
        m.global.lPitch = 64;
        m.global.fpVidMem = 0x10000 + 0x1000 * made_.size();
        m.global.ddpfSurface = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
        m.more.dwSurfaceHandle = handle;
        m.more.dwMipMapCount = mips;
        m.more.ddsCapsEx.dwCaps2 = caps2;
        return m;
    }
    static void attach(HandMade& from, HandMade& to) {
        from.link.lpAttached = &to.local;
        from.local.lpAttachList = &from.link;
    }
    static HRESULT announce(DD_DIRECTDRAW_LOCAL* local, HandMade& m) {
        DD_CREATESURFACEEXDATA d{0, local, &m.local, DDERR_GENERIC};
        EXPECT_EQ(CreateSurfaceEx(&d), DWORD{DDHAL_DRIVER_HANDLED});
        return d.ddRVal;
    }
    static ULONG entries(DD_DIRECTDRAW_LOCAL* local) {
        LOCALSLOT* s = pFindLocalSlot(local);
        return s && s->pulTable ? s->pulTable[0] : 0;
    }
    size_t grown() const { return plat::nt::pool_live_bytes(ALLOC_TAG) - before_; }

    std::deque<HandMade> made_;
    size_t before_ = 0;
};

// The table grows in steps of 1024 words to take a handle at or past its end, keeping what it held.
TEST_F(D3DHandles, TheTableGrowsToTakeAHandleAndKeepsItsEntries) {
    struct Case {
        DWORD handle;
        ULONG entries;
    } cases[] = {{1, 1024}, {1023, 1024}, {1024, 2048}, {2047, 2048}, {5000, 5120}, {3, 5120}};
    DD_DIRECTDRAW_LOCAL* local = dd_->create_local();
    std::vector<HandMade*> kept;
    for (const Case& c : cases) {
        HandMade& m = surface(c.handle);
        ASSERT_EQ(announce(local, m), DD_OK) << c.handle;
        EXPECT_EQ(entries(local), c.entries) << c.handle;
        kept.push_back(&m);
        for (HandMade* k : kept) {
            SURFHANDLE* r = pLocalSurfHandle(local, k->more.dwSurfaceHandle);
            ASSERT_NE(r, nullptr) << k->more.dwSurfaceHandle << " after " << c.handle;
            EXPECT_EQ(r->fpVidMem, k->global.fpVidMem);
            EXPECT_EQ(k->local.dwReserved1, r->ulSlot);
        }
    }
    EXPECT_EQ(pLocalSurfHandle(local, 5120), nullptr);
    EXPECT_EQ(dd_->destroy_local(local), DD_OK);
    EXPECT_EQ(grown(), 0u) << plat::nt::pool_leak_report();
}

// Two hundred locals have a slot each; one more has none until a local goes and gives its slot up.
TEST_F(D3DHandles, TwoHundredLocalsHoldTheSlotsTillOneGoes) {
    std::vector<DD_DIRECTDRAW_LOCAL*> locals;
    for (ULONG i = 0; i < LOCAL_SLOTS; ++i) {
        locals.push_back(dd_->create_local());
        ASSERT_EQ(announce(locals.back(), surface(1)), DD_OK) << i;
    }
    DD_DIRECTDRAW_LOCAL* extra = dd_->create_local();
    HandMade& late = surface(1);
    const size_t full = grown();
    EXPECT_EQ(announce(extra, late), E_OUTOFMEMORY);
    EXPECT_EQ(pFindLocalSlot(extra), nullptr);
    EXPECT_EQ(grown(), full);  // the record made for it was freed
    EXPECT_EQ(dd_->destroy_local(locals[57]), DD_OK);
    locals.erase(locals.begin() + 57);
    EXPECT_EQ(announce(extra, late), DD_OK);
    EXPECT_NE(pLocalSurfHandle(extra, 1), nullptr);
    locals.push_back(extra);
    for (DD_DIRECTDRAW_LOCAL* l : locals) EXPECT_EQ(dd_->destroy_local(l), DD_OK);
    EXPECT_EQ(grown(), 0u) << plat::nt::pool_leak_report();
}

// An allocation that fails: the record (first), the new table or a grown one (second). The call
// answers out of memory, nothing it made is left, and what the table held stays.
TEST_F(D3DHandles, AFailedAllocationAnswersOutOfMemoryAndKeepsTheTable) {
    struct Case {
        const char* name;
        DWORD earlier;  // a handle announced first (0: none, the local has no table yet)
        DWORD handle;
        unsigned nth;
    } cases[] = {{"the record", 0, 1, 1}, {"the first table", 0, 1, 2}, {"the record, with a table", 1, 2, 1},
                 {"the grown table", 1, 1024, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DD_DIRECTDRAW_LOCAL* local = dd_->create_local();
        if (c.earlier) {
            ASSERT_EQ(announce(local, surface(c.earlier)), DD_OK);
        }
        const ULONG n = entries(local);
        const size_t held = grown();
        plat::nt::pool_fail_nth(c.nth);
        EXPECT_EQ(announce(local, surface(c.handle)), E_OUTOFMEMORY);
        plat::nt::pool_fail_nth(0);
        EXPECT_EQ(grown(), held);
        EXPECT_EQ(entries(local), n);
        EXPECT_EQ(pLocalSurfHandle(local, c.handle), nullptr);
        if (c.earlier) {
            EXPECT_NE(pLocalSurfHandle(local, c.earlier), nullptr);
        }
        EXPECT_EQ(dd_->destroy_local(local), DD_OK);
        EXPECT_EQ(grown(), 0u) << plat::nt::pool_leak_report();
    }
}

// A level's record that cannot be made ends the walk: the levels above it are kept and the call succeeds.
TEST_F(D3DHandles, AMipLevelThatCannotBeMadeEndsTheChain) {
    DD_DIRECTDRAW_LOCAL* local = dd_->create_local();
    ASSERT_EQ(announce(local, surface(1)), DD_OK);  // the table exists, so only records are allocated
    constexpr DWORD kMip = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    HandMade &top = surface(2, kMip, 3), &mid = surface(0, kMip, 2), &low = surface(0, kMip, 1);
    attach(top, mid), attach(mid, low);
    plat::nt::pool_fail_nth(3);  // the top's record, the second level's, then the third's
    EXPECT_EQ(announce(local, top), DD_OK);
    plat::nt::pool_fail_nth(0);
    SURFHANDLE* r = pLocalSurfHandle(local, 2);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->pNextLevel, nullptr);
    EXPECT_EQ(r->pNextLevel->fpVidMem, mid.global.fpVidMem);
    EXPECT_EQ(r->pNextLevel->pNextLevel, nullptr);
    EXPECT_EQ(dd_->destroy_local(local), DD_OK);
    EXPECT_EQ(grown(), 0u) << plat::nt::pool_leak_report();
}

// Going away, a local frees every record it holds, the levels of its chains with them; the other
// locals keep theirs.
TEST_F(D3DHandles, DestroyingALocalFreesItsRecordsAndNoOthers) {
    DD_DIRECTDRAW_LOCAL *gone = dd_->create_local(), *stays = dd_->create_local();
    constexpr DWORD kMip = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    HandMade &top = surface(3, kMip, 3), &mid = surface(0, kMip, 2), &low = surface(0, kMip, 1);
    attach(top, mid), attach(mid, low);
    ASSERT_EQ(announce(gone, top), DD_OK);
    for (DWORD h : {1u, 7u, 1500u}) ASSERT_EQ(announce(gone, surface(h)), DD_OK);
    const size_t gone_bytes = grown();
    ASSERT_EQ(announce(stays, surface(1)), DD_OK);
    const size_t stays_bytes = grown() - gone_bytes;
    EXPECT_EQ(dd_->destroy_local(gone), DD_OK);
    EXPECT_EQ(grown(), stays_bytes) << plat::nt::pool_leak_report();
    EXPECT_NE(pLocalSurfHandle(stays, 1), nullptr);
    EXPECT_EQ(dd_->destroy_local(stays), DD_OK);
    EXPECT_EQ(grown(), 0u) << plat::nt::pool_leak_report();
}

// What one announcement takes of a surface with another attached: a chain of levels (mipmaps of two
// or more), the attached surface as its own handle (a plain chain), or nothing past the first (a mip
// count of 1, a cube map).
struct ChainCase {
    const char* name;
    DWORD caps, mips, caps2;
    bool levels;    // the first record has the attached surface as its next level
    bool attached;  // the attached surface, handle 2, has its own record
    bool mip_caps;  // the first record keeps DDSCAPS_MIPMAP
};

const std::vector<ChainCase> kChainCases = {
    {"two mip levels", DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 2, 0, true, false, true},
    {"a mip count of one", DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 1, 0, false, false, false},
    {"a cube map", DDSCAPS_TEXTURE | DDSCAPS_COMPLEX, 0, DDSCAPS2_CUBEMAP, false, false, false},
    {"a plain chain", DDSCAPS_3DDEVICE | DDSCAPS_COMPLEX, 0, 0, false, true, false},
};

class D3DHandleChains : public D3DHandles, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(D3DHandleChains, TakeWhatTheChainHolds) {
    const ChainCase& k = GetParam();
    DD_DIRECTDRAW_LOCAL* local = dd_->create_local();
    const DWORD caps = k.caps | DDSCAPS_VIDEOMEMORY;
    HandMade &first = surface(1, caps, k.mips, k.caps2), &next = surface(2, caps, k.mips ? k.mips - 1 : 0, k.caps2);
    attach(first, next);
    next.local.dwReserved1 = 0xBAD;
    ASSERT_EQ(announce(local, first), DD_OK);
    SURFHANDLE* r = pLocalSurfHandle(local, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pNextLevel != nullptr, k.levels);
    if (k.levels) {
        EXPECT_EQ(r->pNextLevel->fpVidMem, next.global.fpVidMem);
        EXPECT_EQ(r->pNextLevel->cTopMipMaps, k.mips);
        EXPECT_EQ(r->pNextLevel->ulSlot, r->ulSlot);
    }
    EXPECT_EQ(pLocalSurfHandle(local, 2) != nullptr, k.attached);
    EXPECT_EQ(next.local.dwReserved1 == r->ulSlot, k.levels || k.attached);
    EXPECT_EQ((r->ulCaps & DDSCAPS_MIPMAP) != 0, k.mip_caps);
    EXPECT_EQ(r->ulCaps2, k.caps2);
    EXPECT_EQ(dd_->destroy_local(local), DD_OK);
    EXPECT_EQ(grown(), 0u) << plat::nt::pool_leak_report();
}

INSTANTIATE_TEST_SUITE_P(Chains, D3DHandleChains, ::testing::ValuesIn(kChainCases), CaseName());

// Textures the stages cannot use are refused before any stage rule is looked at: one in system
// memory on either stage (the pass count stays 1), or two bound where either is marked mip-unusable
// by the binding preparation (no passes); a lone mip-unusable texture is not refused.
class D3DValidateTextures : public Direct3DFixture {};

TEST_F(D3DValidateTextures, RefusesTexturesTheStagesCannotUse) {
    ASSERT_TRUE(start_d3d());
    auto texture = [&](DWORD memory) {
        std::vector<plat::dx::Surface*> made;
        const DDPIXELFORMAT pf = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
        EXPECT_EQ(dd_->create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | memory, 16, 16), pf), 1, made), DD_OK);
        if (made.empty()) return DWORD{0};
        EXPECT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
        return made[0]->more.dwSurfaceHandle;
    };
    const DWORD video = texture(DDSCAPS_VIDEOMEMORY), unusable = texture(DDSCAPS_VIDEOMEMORY), system = texture(DDSCAPS_SYSTEMMEMORY);
    ASSERT_NE(pSurfHandleLookup(system, ctx()), nullptr);
    ASSERT_NE(pSurfHandleLookup(unusable, ctx()), nullptr);
    pSurfHandleLookup(unusable, ctx())->bMipUnusable = 1;
    struct Case {
        const char* name;
        DWORD stage0, stage1;
        HRESULT result;
        DWORD passes;
    } cases[] = {
        {"video memory on both", video, video, DD_OK, 1},
        {"system memory on the first", system, video, D3DERR_WRONGTEXTUREFORMAT, 1},
        {"system memory on the second", video, system, D3DERR_WRONGTEXTUREFORMAT, 1},
        {"system memory alone", system, 0, D3DERR_WRONGTEXTUREFORMAT, 1},
        {"mip-unusable first of two", unusable, video, D3DERR_CONFLICTINGTEXTUREFILTER, 0},
        {"mip-unusable second of two", video, unusable, D3DERR_CONFLICTINGTEXTUREFILTER, 0},
        {"mip-unusable alone", unusable, 0, DD_OK, 1},
    };
    for (const Case& c : cases) {
        Dp2Writer w(sizeof(TLVertex));
        for (WORD s : {WORD(0), WORD(1)})
            w.texture_stage_states({{s, D3DTSS_TEXTUREMAP, s ? c.stage1 : c.stage0}, {s, D3DTSS_COLOROP, s ? DWORD(D3DTOP_ADD) : DWORD(D3DTOP_MODULATE)},
                                    {s, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {s, D3DTSS_COLORARG2, D3DTA_CURRENT},
                                    {s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                    {s, D3DTSS_MAGFILTER, D3DTFG_LINEAR}, {s, D3DTSS_MINFILTER, D3DTFN_LINEAR}});
        ASSERT_EQ(draw(w).ddrval, D3D_OK) << c.name;
        DWORD passes = 0xBAD;
        EXPECT_EQ(dd_->validate_texture_stage_state(context_, &passes), c.result) << c.name;
        EXPECT_EQ(passes, c.passes) << c.name;
    }
}

}  // namespace
}  // namespace fenwyr::testing
