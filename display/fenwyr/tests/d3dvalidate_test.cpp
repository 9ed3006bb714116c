// What the runtime asks of the stages before drawing (the pass count and its refusals), the newer
// interface's filter values and the driver state question the device does not answer.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fenwyr::testing
