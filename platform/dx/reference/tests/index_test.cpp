#include <gtest/gtest.h>

#include <cstring>

#include "plat/dx_dp2.h"
#include "plat/dx_reference.h"

namespace {

using namespace plat::dx;

struct TlVertex {
    float x, y, z, rhw;
    DWORD color;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kIndexBuffer = 7;

// Six vertices around the middle of a 32 by 32 target; the indexed draws pick among them.
const TlVertex kVertices[] = {{4, 4, 0.5f, 1, 0xFFFF0000},  {28, 3, 0.5f, 1, 0xFF00FF00}, {27, 29, 0.5f, 1, 0xFF0000FF},
                              {3, 27, 0.5f, 1, 0xFFFFFF00}, {16, 1, 0.5f, 1, 0xFF00FFFF}, {30, 16, 0.5f, 1, 0xFFFF00FF}};

Dp2Writer& states(Dp2Writer& w) {
    return w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                            {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}})
        .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}})
        .viewport(0, 0, 32, 32);
}

struct Target {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(32 * 32, 0);
    reference::Rasterizer r{{reference::Format::X8R8G8B8, 32, 32, 128, reinterpret_cast<uint8_t*>(pixels.data())}};
};

// Indices of `stride` bytes each, with `lead` unused ones before them.
std::vector<uint8_t> index_bytes(const std::vector<DWORD>& indices, DWORD stride, DWORD lead) {
    std::vector<uint8_t> b((lead + indices.size()) * stride, 0xEE);
    for (size_t i = 0; i < indices.size(); ++i) std::memcpy(&b[(lead + i) * stride], &indices[i], stride);
    return b;
}

// An indexed draw of every primitive kind, by index buffers of both widths, through both indexed draw
// records and with a base vertex, draws what the non-indexed draw of the same vertices in the same order
// draws, to the bit.
TEST(ReferenceIndexedDraws, DrawWhatTheSameVerticesDrawInOrder) {
    struct Case {
        const char* name;
        DWORD type, primitives;
        std::vector<DWORD> indices;
    } cases[] = {
        {"points", D3DPT_POINTLIST, 4, {5, 0, 2, 4}},
        {"line list", D3DPT_LINELIST, 3, {0, 2, 1, 3, 4, 5}},
        {"line strip", D3DPT_LINESTRIP, 4, {3, 0, 4, 1, 2}},
        {"triangle list", D3DPT_TRIANGLELIST, 2, {0, 1, 3, 2, 3, 5}},
        {"triangle strip", D3DPT_TRIANGLESTRIP, 3, {3, 0, 2, 1, 5}},
        {"triangle fan", D3DPT_TRIANGLEFAN, 4, {2, 3, 0, 4, 1, 5}},
    };
    constexpr DWORD kBase = 2;  // the vertices sit after two unused ones
    std::vector<TlVertex> shifted(kBase, TlVertex{100, 100, 0, 1, 0});
    shifted.insert(shifted.end(), std::begin(kVertices), std::end(kVertices));
    for (const Case& c : cases)
        for (const DWORD stride : {2u, 4u})
            for (const bool bytewise : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << stride << "-byte indices"
                                                << (bytewise ? ", byte offsets" : ""));
                std::vector<TlVertex> in_order;
                for (DWORD i : c.indices) in_order.push_back(kVertices[i]);
                Target expected;
                Dp2Writer plain;
                states(plain).draw_primitive(c.type, 0, c.primitives);
                ASSERT_EQ(expected.r.execute(plain.bytes(), in_order.data(), DWORD(in_order.size()), kFvf), D3D_OK);

                constexpr DWORD kLead = 3;
                const auto buffer = index_bytes(c.indices, stride, kLead);
                Target indexed;
                indexed.r.bind_index_buffer(kIndexBuffer, buffer.data(), buffer.size());
                Dp2Writer w;
                states(w).set_indices(kIndexBuffer, stride);
                if (bytewise)
                    w.draw_indexed_primitive2({c.type, INT(kBase * sizeof(TlVertex)), 0, 6, kLead * stride, c.primitives});
                else
                    w.draw_indexed_primitive({c.type, INT(kBase), 0, 6, kLead, c.primitives});
                ASSERT_EQ(indexed.r.execute(w.bytes(), shifted.data(), DWORD(shifted.size()), kFvf), D3D_OK);
                EXPECT_EQ(indexed.pixels, expected.pixels);
                EXPECT_NE(indexed.pixels, std::vector<uint32_t>(32 * 32, 0));
            }
}

// Indices come from the draw's caller: every one is checked against the index buffer's end and the
// call's vertices before anything is drawn from it.
TEST(ReferenceIndexedDraws, RefuseIndicesOutsideTheBufferOrTheVertices) {
    const auto buffer = index_bytes({0, 1, 2, 3, 4, 9}, 2, 0);  // the last names no vertex
    struct Case {
        const char* name;
        bool bind;
        DWORD stride;
        D3DHAL_DP2DRAWINDEXEDPRIMITIVE draw;
        HRESULT result;
    } cases[] = {
        {"within", true, 2, {D3DPT_TRIANGLELIST, 0, 0, 6, 0, 1}, D3D_OK},
        {"an index past the vertices", true, 2, {D3DPT_TRIANGLELIST, 0, 0, 6, 3, 1}, D3DERR_COMMAND_UNPARSED},
        {"a base past the vertices", true, 2, {D3DPT_TRIANGLELIST, 4, 0, 6, 0, 1}, D3DERR_COMMAND_UNPARSED},
        {"a negative base", true, 2, {D3DPT_TRIANGLELIST, -1, 0, 6, 0, 1}, D3DERR_COMMAND_UNPARSED},
        {"indices past the buffer", true, 2, {D3DPT_TRIANGLELIST, 0, 0, 6, 4, 1}, D3DERR_COMMAND_UNPARSED},
        {"a count that wraps", true, 2, {D3DPT_TRIANGLELIST, 0, 0, 6, 0, 0xFFFFFFFF}, D3DERR_COMMAND_UNPARSED},
        {"a start that wraps", true, 2, {D3DPT_TRIANGLELIST, 0, 0, 6, 0x80000000, 1}, D3DERR_COMMAND_UNPARSED},
        {"no index buffer", false, 2, {D3DPT_TRIANGLELIST, 0, 0, 6, 0, 1}, D3DERR_INVALIDCALL},
        {"an index width of three", true, 3, {D3DPT_TRIANGLELIST, 0, 0, 6, 0, 1}, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t;
        if (c.bind) t.r.bind_index_buffer(kIndexBuffer, buffer.data(), buffer.size());
        Dp2Writer w;
        states(w).set_indices(kIndexBuffer, c.stride).draw_indexed_primitive(c.draw);
        DWORD offset = 0;
        EXPECT_EQ(t.r.execute(w.bytes(), kVertices, 6, kFvf, &offset), c.result);
        if (c.result == D3DERR_COMMAND_UNPARSED) {
            EXPECT_EQ(offset, w.offsets().back());  // the draw is where it stopped
            EXPECT_EQ(t.pixels, std::vector<uint32_t>(32 * 32, 0));
        }
    }
}

}  // namespace
