// The primitive renderers: culling and batching of solid runs, flat shading, the TL strip joining,
// points and lines as quads, wireframe edges, vertex conversion and the second pass.
#include <array>
#include <cmath>

#include "d3d_fixture.h"
#include "jorvak/d3d/prim.h"

namespace jorvak::testing {
namespace {

// A pre-transformed vertex as the engine takes it.
struct TLV {
    float x, y, z, rhw;
    ULONG diffuse, specular;
    float u, v;
};
static_assert(sizeof(TLV) == 32);

TLV tl(float x, float y, ULONG diffuse = 0xFF808080) { return {x, y, 0.5f, 1.0f, diffuse, 0xFF000000, 0, 0}; }

struct Packet {
    ULONG header;  // 0x80000000 list, 0x82000000 strip, 0x84000000 fan
    std::vector<TLV> v;
};

class D3DPrimTest : public D3DContextFixture {
protected:
    void SetUp() override {
        D3DContextFixture::SetUp();
        check();  // the state is on the engine: what follows is the primitives' own words
        ctx_->ulCullMode = 1;
    }
    // The vertex packets among the words the FIFO took.
    std::vector<Packet> packets() {
        std::vector<uint32_t> w = words();
        std::vector<Packet> out;
        for (size_t i = 0; i < w.size();) {
            ULONG h = w[i];
            if ((h & 0xF9000000) == 0x80000000 && i + 1 + 8 * ((h >> 16) & 0xFF) <= w.size()) {
                Packet p{h & 0xFF000000, {}};
                ULONG c = (h >> 16) & 0xFF;
                p.v.resize(c);
                std::memcpy(p.v.data(), &w[i + 1], 32 * c);
                out.push_back(p);
                i += 1 + 8 * c;
            } else if ((h & 0xFF000000) == 0x96000000) {
                i += 1 + ((h >> 16) & 0xFF);
            } else {
                ++i;
            }
        }
        return out;
    }
    void draw(ULONG group, ULONG type, const std::vector<TLV>& v, const std::vector<USHORT>& idx = {},
              ULONG edges = EDGES_ALL, bool records = false, bool edgeWord = false) {
        PRIM p{type, ULONG(idx.empty() ? v.size() : records ? idx.size() / 4 * 3 : idx.size()),
               reinterpret_cast<const BYTE*>(v.data()), idx.empty() ? nullptr : idx.data(), &g_TLLayout, edges,
               edgeWord, records};
        g_apfnRender[group][ctx_->ulFillMode - 1](ctx_, p);
    }
    static std::vector<float> xs(const Packet& p) {
        std::vector<float> out;
        for (const TLV& v : p.v) out.push_back(v.x);
        return out;
    }
};

// A strip whose second triangle faces away from a clockwise-culling viewer.
const std::vector<TLV> kStrip = {tl(0, 0),    tl(0, 10),  tl(10, 0),
                                 tl(-10, 5), tl(20, 0),  tl(20, 10)};

TEST_F(D3DPrimTest, StripsAreBatchedBetweenCulledTriangles) {
    ctx_->ulCullMode = 2;
    for (ULONG group : {RT_TL_LIST, RT_LIST}) {
        SCOPED_TRACE(group);
        ctx_->ulFvf = group == RT_TL_LIST ? FVF_TLVERTEX : 0x1C4 | 0;  // the generic path converts the same vertex
        draw(group, PRIM_STRIP, kStrip);
        std::vector<Packet> p = packets();
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].header, PACKET_STRIP);
        EXPECT_EQ(xs(p[0]), (std::vector<float>{0, 0, 10}));
        EXPECT_EQ(xs(p[1]), (std::vector<float>{10, -10, 20, 20}));
        draw(group, PRIM_STRIP, std::vector<TLV>(kStrip.begin(), kStrip.begin() + 4));
        p = packets();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].v.size(), 3u);
    }
    // Without culling the strip is one packet, and a long strip is cut and continued with its last two.
    ctx_->ulCullMode = 1;
    std::vector<TLV> longStrip;
    for (int i = 0; i < 300; ++i) longStrip.push_back(tl(float(i), float(i % 2)));
    draw(RT_TL_LIST, PRIM_STRIP, longStrip);
    std::vector<Packet> p = packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].v.size(), 255u);
    EXPECT_EQ(p[1].v.size(), 300u - 255 + 2);
    EXPECT_EQ(p[1].v[0].x, 253.0f);
}

TEST_F(D3DPrimTest, FlatShadingSplitsStripsAndFansIntoTriangles) {
    ctx_->ulShadeMode = 1;
    std::vector<TLV> fan = {tl(0, 0, 1), tl(10, 0, 2), tl(10, 10, 3), tl(0, 10, 4), tl(-10, 5, 5)};
    draw(RT_TL_LIST, PRIM_FAN, fan);
    std::vector<Packet> p = packets();
    ASSERT_EQ(p.size(), 3u);
    for (ULONG i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].header, PACKET_LIST);
        EXPECT_EQ(p[i].v[0].diffuse, i + 2);  // each triangle starts at the vertex whose colour it takes
        EXPECT_EQ(p[i].v[2].diffuse, 1u);     // the centre last: the winding is kept
    }
    draw(RT_TL_LIST, PRIM_STRIP, kStrip);
    p = packets();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].v[0].x, kStrip[0].x);  // even triangles as they stand
    // Odd triangles start at their middle vertex: (p2, p1, p3), the winding of (p1, p3, p2).
    EXPECT_EQ(p[1].v[0].x, kStrip[2].x);
    EXPECT_EQ(p[1].v[1].x, kStrip[1].x);
    EXPECT_EQ(p[1].v[2].x, kStrip[3].x);
    ctx_->ulShadeMode = 2;
    draw(RT_TL_LIST, PRIM_FAN, fan);
    p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].header, PACKET_FAN);
    EXPECT_EQ(p[0].v.size(), 5u);
}

TEST_F(D3DPrimTest, IndexedTLListsJoinIntoStrips) {
    std::vector<TLV> v = {tl(0, 0), tl(10, 0), tl(0, 10), tl(10, 10), tl(20, 0), tl(20, 10)};
    // (0,1,2), (1,2,3) shares the edge 1-2; (4,5,3) shares nothing.
    std::vector<USHORT> recs = {0, 1, 2, 0x700, 2, 1, 3, 0x700, 4, 5, 3, 0x700};
    draw(RT_TL_INDEXED_LIST, PRIM_LIST, v, recs, 0, true);
    std::vector<Packet> p = packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].header, PACKET_STRIP);
    EXPECT_EQ(xs(p[0]), (std::vector<float>{0, 10, 0, 10}));
    EXPECT_EQ(xs(p[1]), (std::vector<float>{20, 20, 10}));
    // The first triangle is turned when the next one starts with its first and third vertex.
    recs = {1, 0, 2, 0x700, 1, 2, 3, 0x700};
    draw(RT_TL_INDEXED_LIST, PRIM_LIST, v, recs, 0, true);
    p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(xs(p[0]), (std::vector<float>{0, 10, 0, 10}));
    // Flat: each visible triangle is its own list packet.
    ctx_->ulShadeMode = 1;
    draw(RT_TL_INDEXED_LIST, PRIM_LIST, v, recs, 0, true);
    p = packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].header, PACKET_LIST);
}

TEST_F(D3DPrimTest, LinesAreQuadsExtendedAtTheirEnd) {
    ctx_->ulFvf = 0x44;  // XYZRHW and diffuse
    struct V {
        float x, y, z, rhw;
        ULONG diffuse;
    };
    const std::vector<V> v = {{10, 5, 0, 1, 0xFF0000FF}, {2, 5, 0, 1, 0xFF00FF00}};
    VERTEXLAYOUT l{};
    l.offRhw = 12;
    l.offDiffuse = 16;
    l.cjStride = 20;
    vDrawLine(ctx_, reinterpret_cast<const BYTE*>(&v[0]), reinterpret_cast<const BYTE*>(&v[1]), &l);
    std::vector<Packet> p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].header, PACKET_FAN);
    ASSERT_EQ(p[0].v.size(), 4u);
    EXPECT_EQ(xs(p[0]), (std::vector<float>{10.5f, 2, 2, 10.5f}));
    EXPECT_EQ(p[0].v[0].y, 4.5f);
    EXPECT_EQ(p[0].v[2].y, 5.5f);
    EXPECT_EQ(p[0].v[0].specular, 0xFF000000u);
    // A y-major line widens in x; TL lines are two triangles without extension, flat ones in one colour.
    ctx_->ulShadeMode = 1;
    TLV a = tl(5, 0, 1), b = tl(6, 8, 2);
    vDrawLineTL(ctx_, reinterpret_cast<const BYTE*>(&a), reinterpret_cast<const BYTE*>(&b));
    p = packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(xs(p[0]), (std::vector<float>{4.5f, 5.5f, 6.5f}));
    EXPECT_EQ(p[1].v[2].x, 5.5f);  // A widened the other way
    EXPECT_EQ(p[1].v[2].y, 0.0f);
    for (const Packet& q : p)
        for (const TLV& t : q.v) EXPECT_EQ(t.diffuse, 1u);
}

TEST_F(D3DPrimTest, PointsAreQuadsOfTheirSize) {
    TLV pt = tl(100, 50);
    struct Case {
        float size, max;
        float half;
    };
    for (const Case& c : {Case{1.0f, 64, 0.5f}, Case{3.0f, 128, 1.5f}, Case{100.0f, 128, 32.0f}, Case{0.1f, 64, 0.5f}}) {
        SCOPED_TRACE(c.size);
        ctx_->fPointSize = c.size;
        ctx_->fPointSizeMax = c.max;
        ctx_->fPointSizeMin = 1.0f;
        vDrawPointTL(ctx_, reinterpret_cast<const BYTE*>(&pt), reinterpret_cast<const BYTE*>(&pt));
        std::vector<Packet> p = packets();
        ASSERT_EQ(p.size(), 1u);
        ASSERT_EQ(p[0].v.size(), 4u);
        EXPECT_EQ(p[0].v[0].x, 100 + c.half);
        EXPECT_EQ(p[0].v[0].y, 50 + c.half);
        EXPECT_EQ(p[0].v[2].x, 100 - c.half);
        EXPECT_EQ(p[0].v[2].y, 50 - c.half);
    }
    ctx_->fPointSize = 2.0f;
    ctx_->bPointSprite = TRUE;
    vDrawPointTL(ctx_, reinterpret_cast<const BYTE*>(&pt), reinterpret_cast<const BYTE*>(&pt));
    std::vector<Packet> p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].v[0].u, 1.0f);
    EXPECT_EQ(p[0].v[1].u, 0.0f);
    EXPECT_EQ(p[0].v[1].v, 1.0f);
    EXPECT_EQ(p[0].v[2].v, 0.0f);
}

TEST_F(D3DPrimTest, PointAndWireframeFillModes) {
    std::vector<TLV> list = {tl(0, 0), tl(10, 0), tl(0, 10), tl(20, 20), tl(30, 20), tl(20, 30)};
    ctx_->ulFillMode = 1;
    draw(RT_TL_LIST, PRIM_LIST, list);
    std::vector<Packet> p = packets();
    ASSERT_EQ(p.size(), 6u);               // three points a triangle
    EXPECT_EQ(p[0].v[0].x, 0 + 0.5f);      // p2 first
    EXPECT_EQ(p[0].v[0].y, 10 + 0.5f);
    ctx_->ulCullMode = 2;  // both triangles culled
    draw(RT_TL_LIST, PRIM_LIST, list);
    EXPECT_TRUE(packets().empty());
    // The TL indexed list chooses its points by the edge flags.
    ctx_->ulCullMode = 1;
    draw(RT_TL_INDEXED_LIST, PRIM_LIST, list, {0, 1, 2, 0x500}, 0, true);
    EXPECT_EQ(packets().size(), 2u);

    // Wireframe: the edges the flags name, each a quad of two triangles.
    ctx_->ulFillMode = 2;
    struct Case {
        ULONG edges;
        size_t triangles;
    };
    for (const Case& c : {Case{0x700, 6}, Case{0x100, 2}, Case{0x600, 4}, Case{0, 0}}) {
        draw(RT_TL_LIST, PRIM_LIST, std::vector<TLV>(list.begin(), list.begin() + 3), {}, c.edges);
        EXPECT_EQ(packets().size(), c.triangles) << c.edges;
    }
    // A fan's edge word: first triangle its low two bits, middle ones one bit, the last two bits.
    std::vector<TLV> fan = {tl(0, 0), tl(10, 0), tl(10, 10), tl(0, 10), tl(-10, 5)};
    draw(RT_TL_LIST, PRIM_FAN, fan, {}, 0x1 | 0x4 | 0x10, false, true);  // edges 1; middle on; last edge 3
    EXPECT_EQ(packets().size(), 6u);
    // Flat fogged wireframe turns fog off on the engine first.
    ctx_->ulShadeMode = 1;
    ctx_->flState |= CTXF_FOG;
    ctx_->aulDrawRegs[0] = 0x30000000;
    ctx_->flDirty = 0;
    draw(RT_TL_LIST, PRIM_LIST, std::vector<TLV>(list.begin(), list.begin() + 3), {}, 0x100);
    std::vector<uint32_t> w = words();
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[1], 0x96010030u);
    EXPECT_EQ(w[2], 0u);
    EXPECT_TRUE(ctx_->flDirty & DIRTY_FOG);
}

TEST_F(D3DPrimTest, GenericVerticesAreConverted) {
    struct V {
        float x, y, z;
        ULONG diffuse, specular;
        float u0, v0, u1, v1;
    } v = {1, 2, 3, 0x11223344, 0x00556677, 0.25f, 0.5f, 0.75f, 1.0f};
    VERTEXLAYOUT full{}, bare{};
    full.offDiffuse = 12, full.offSpecular = 16, full.aoffTex[0] = 20, full.aoffTex[1] = 28, full.cjStride = 36;
    bare.cjStride = 12;
    ULONG out[8];
    ctx_->ulFvf = 0x2C2;
    pVertexOut(ctx_, reinterpret_cast<const BYTE*>(&v), &full, out);
    EXPECT_EQ(out[3], 0u);
    EXPECT_EQ(out[4], 0x11223344u);
    EXPECT_EQ(out[5], 0xFF556677u);  // specular alpha forced without fog
    EXPECT_EQ(std::bit_cast<float>(out[6]), 0.25f);
    ctx_->ulCoordSet = 1;
    ctx_->flState |= CTXF_FOG;
    pVertexOut(ctx_, reinterpret_cast<const BYTE*>(&v), &full, out);
    EXPECT_EQ(out[5], 0x00556677u);
    EXPECT_EQ(std::bit_cast<float>(out[6]), 0.75f);
    pVertexOut(ctx_, reinterpret_cast<const BYTE*>(&v), &bare, out);
    EXPECT_EQ(out[4], 0xFFFFFFFFu);
    EXPECT_EQ(out[5], 0xFF000000u);
    EXPECT_EQ(out[6], 0u);
    EXPECT_EQ(std::bit_cast<float>(out[2]), 3.0f);
}

TEST_F(D3DPrimTest, TrilinearTexturesDrawASecondBlendedPass) {
    std::vector<TLV> tri = {tl(0, 0), tl(10, 0), tl(0, 10)};
    ctx_->pTexture = record(3);
    record(3)->bTwoPass = TRUE;
    ctx_->aulTexRegs[4] = 3;  // trilinear in the texture-control image
    draw(RT_TL_LIST, PRIM_LIST, tri);
    std::vector<uint32_t> w = words();
    size_t lists = std::count(w.begin(), w.end(), 0x80030000u);
    EXPECT_EQ(lists, 2u);
    // Between the two passes the copy's blend and Z set-up went to the engine.
    auto second = std::find(std::find(w.begin(), w.end(), 0x80030000u) + 1, w.end(), 0x96070030u);
    ASSERT_NE(second, w.end());
    EXPECT_EQ(second[2] & 0x1F80, (4u << 10) | (5u << 7));  // source alpha, inverse source alpha
    EXPECT_EQ(second[3] & 0x7, 2u);                         // Z equal
    EXPECT_EQ(second[3] & 0x10, 0u);                        // no Z write
    EXPECT_EQ(pdev()->pShared->pCurrentContext, ctx_);
    EXPECT_EQ(plat::nt::pool_errors().size(), 0u);
    // Without the two-pass flag (the chain passed the box-filter test) one pass.
    record(3)->bTwoPass = FALSE;
    draw(RT_TL_LIST, PRIM_LIST, tri);
    w = words();
    EXPECT_EQ(std::count(w.begin(), w.end(), 0x80030000u), 1);
}

}  // namespace
}  // namespace jorvak::testing
