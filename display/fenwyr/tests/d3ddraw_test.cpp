// Primitives drawn by the driver on the chip model against the reference rasterizer.
#include <gtest/gtest.h>

#include "d3d_fixture.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance;

class D3DDraw : public Direct3DFixture {};

TEST_F(D3DDraw, GouraudTriangleMatchesTheReference) {
    ASSERT_TRUE(start_d3d(32));
    Dp2Writer w;
    w.render_state(D3DRS_ZENABLE, D3DZB_TRUE).render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00203040, 1.0f, 0, {{0, 0, 64, 48}});
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    const std::vector<TLVertex> v = {tl(4.5f, 3.25f, 0.5f, 0xFFFF0000), tl(60, 10, 0.5f, 0xFF00FF00), tl(20, 44, 0.5f, 0xFF0000FF)};
    auto c = compare(w, v, {1, 0, "colours interpolated in double precision on both sides"}, "gouraud");
    EXPECT_TRUE(c.ok) << c.describe();
    EXPECT_GT(chip_.pixels_3d(), 0u);
}

}  // namespace
}  // namespace fenwyr::testing
