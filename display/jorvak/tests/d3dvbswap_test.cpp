// Vertex-buffer swapping at the end of DrawPrimitives2: a vertex buffer whose record holds two
// alternates is handed them in turn when the runtime asks and the option word allows it.
#include "d3ddraw_fixture.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Writer;

// Bit of flOptions the driver tests before it swaps; the tests set it or clear it by hand.
constexpr ULONG kTwoAlternates = 0x400000;

// Draws one triangle from a driver vertex buffer and watches fpVidMem, where the driver puts the
// address of the memory it hands over. The record and both alternates are members of the fixture,
// so the buffer may refer to them only while a test runs.
class VertexBufferSwapTest : public Direct3DFixture {
protected:
    // The same triangle goes into the buffer and both alternates, so a draw reads valid vertices
    // whichever memory it is given. The first address is kept because a swap overwrites it.
    void SetUp() override {
        ASSERT_TRUE(start_d3d());
        ASSERT_EQ(dd_->create_buffer(0, kBytes, &buffer_), DD_OK);
        void* p = nullptr;
        ASSERT_EQ(dd_->lock_buffer(buffer_, 0, &p), DD_OK);
        std::memcpy(p, kTriangle, sizeof kTriangle);
        ASSERT_EQ(dd_->unlock_buffer(buffer_), DD_OK);
        for (auto& a : alternates_) std::memcpy(a, kTriangle, sizeof kTriangle);
        original_ = static_cast<ULONG>(buffer_->global.fpVidMem);
    }
    // Undone before the base class tears down: the buffer gets back the address it was created
    // with and no longer points into this object.
    void TearDown() override {
        buffer_->global.dwReserved1 = 0;
        buffer_->global.fpVidMem = original_;
        Direct3DFixture::TearDown();
    }
    // The buffer's record as DirectDraw keeps it, with its two alternates.
    void give_alternates() {
        record_.aulAltVertexBuffer[0] = reinterpret_cast<ULONG>(alternates_[0]);
        record_.aulAltVertexBuffer[1] = reinterpret_cast<ULONG>(alternates_[1]);
        buffer_->global.dwReserved1 = reinterpret_cast<ULONG_PTR>(&record_);
    }
    // Draws the triangle with the vertices taken from buffer_ rather than from the caller's
    // memory, so both the null pointer and the buffer are set after tl_call. Draining lets the
    // chip finish before a test counts primitives.
    plat::dx::Dp2Result draw_from_buffer(DWORD flags) {
        Dp2Writer w(sizeof(TLVertex));
        plain(w).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
        call.vertices = nullptr;
        call.vertex_buffer = buffer_;
        call.vertex_count = 3;
        call.flags = flags;
        plat::dx::Dp2Result r = dd_->draw_primitives2(context_, call);
        chip().drain();
        return r;
    }
    static constexpr DWORD kBytes = 3 * sizeof(TLVertex);
    const TLVertex kTriangle[3] = {tl(4, 4, 0.5f, 0xFFFF0000), tl(40, 8, 0.5f, 0xFF00FF00), tl(10, 40, 0.5f, 0xFF0000FF)};
    plat::dx::Surface* buffer_ = nullptr;
    ULONG original_ = 0;
    SURFPRIV record_{};
    alignas(8) BYTE alternates_[2][kBytes] = {};
};

// The buffer starts at an address that is neither alternate, and the first swap gives it alternate
// 1; after that the two take turns: 1, 0, 1.
TEST_F(VertexBufferSwapTest, AlternatesAreHandedOutInTurn) {
    give_alternates();
    pdev()->flOptions |= kTwoAlternates;
    plat::dx::Dp2Result r = draw_from_buffer(D3DHALDP2_SWAPVERTEXBUFFER);
    ASSERT_EQ(r.ddrval, D3D_OK);
    EXPECT_TRUE(r.flags & D3DHALDP2_VIDMEMVERTEXBUF);
    EXPECT_EQ(buffer_->global.fpVidMem, reinterpret_cast<FLATPTR>(alternates_[1]));
    r = draw_from_buffer(D3DHALDP2_SWAPVERTEXBUFFER);
    ASSERT_EQ(r.ddrval, D3D_OK);
    EXPECT_EQ(buffer_->global.fpVidMem, reinterpret_cast<FLATPTR>(alternates_[0]));
    r = draw_from_buffer(D3DHALDP2_SWAPVERTEXBUFFER);
    EXPECT_EQ(buffer_->global.fpVidMem, reinterpret_cast<FLATPTR>(alternates_[1]));
    EXPECT_EQ(chip().primitives3d(), 3u);  // each call drew from the buffer it had
}

// Each row takes away one of the three conditions and keeps the other two, so a swap that ignores
// any one of them fails here.
TEST_F(VertexBufferSwapTest, KeptWithoutTheAskTheOptionOrAlternates) {
    const struct {
        const char* name;
        DWORD flags;
        bool option, alternates;
    } cases[] = {
        {"not asked", 0, true, true},
        {"option off", D3DHALDP2_SWAPVERTEXBUFFER, false, true},
        {"no driver record", D3DHALDP2_SWAPVERTEXBUFFER, true, false},
    };
    for (const auto& c : cases) {
        // The buffer and the option word outlive a row, so both are set afresh; the other option
        // bits stay as they were.
        buffer_->global.dwReserved1 = 0;
        if (c.alternates) give_alternates();
        pdev()->flOptions = c.option ? pdev()->flOptions | kTwoAlternates : pdev()->flOptions & ~kTwoAlternates;
        plat::dx::Dp2Result r = draw_from_buffer(c.flags);
        ASSERT_EQ(r.ddrval, D3D_OK) << c.name;
        EXPECT_FALSE(r.flags & D3DHALDP2_VIDMEMVERTEXBUF) << c.name;
        EXPECT_EQ(buffer_->global.fpVidMem, FLATPTR(original_)) << c.name;
    }
}

}  // namespace
}  // namespace jorvak::testing
