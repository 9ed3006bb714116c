// DrvCircle: a small solid circle is one host-data packet whose pixels are the stored outline of its
// diameter, cut by the clip; what the packet cannot draw goes to the engine's stroke.
#include "fixture.h"

#include "gastrel/draw/draw.h"

#include <cstring>

namespace gastrel::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;

// The outlines, spelled as their rows of the first byte of each row pair (no row is wider than 8
// pixels but those of 9 and 10 across, whose ninth and tenth pixels are given separately).
struct Outline {
    ULONG d;
    std::vector<uint16_t> rows;  // 16 pixels a row, the leftmost in the top bit
};
const Outline kOutlines[] = {
    {1, {0x8000}},
    {4, {0x6000, 0x9000, 0x9000, 0x6000}},
    {7, {0x3800, 0x4400, 0x8200, 0x8200, 0x8200, 0x4400, 0x3800}},
    {8, {0x1800, 0x6600, 0x4200, 0x8100, 0x8100, 0x4200, 0x6600, 0x1800}},
    {9, {0x1C00, 0x6300, 0x4100, 0x8080, 0x8080, 0x8080, 0x4100, 0x6300, 0x1C00}},
    {10, {0x0C00, 0x3300, 0x4080, 0x4080, 0x8040, 0x8040, 0x4080, 0x4080, 0x3300, 0x0C00}},
};

class Circle : public DeviceFixture {
protected:
    BOOL circle(LONG x, LONG y, ULONG d, CLIPOBJ* pco, ULONG colour = 0x00FF00, MIX mix = 0x0D0D, LINEATTRS* pla = nullptr) {
        FIX l = x * 16, t = y * 16, r = l + static_cast<FIX>(d) * 16 - 8, b = t + static_cast<FIX>(d) * 16 - 8;
        plat::gdi::Path p;
        p.move_to(l, t).line_to(r, t).line_to(r, b).line_to(l, b).close();
        Brush brush = Brush::solid(colour);
        LINEATTRS la{};
        return DrvCircle(device_->screen(), p.get(), pco, nullptr, brush.get(), nullptr, pla ? pla : &la, mix, l, t, r, b);
    }
    uint32_t pixel(LONG x, LONG y) {
        CH* pch = pdev()->pdsurfScreen->pch;
        uint32_t v = 0;
        std::memcpy(&v, reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress)) + y * pch->lPitch + x * 4, 4);
        return v;
    }
    size_t packets(uint32_t opcode) const {
        size_t n = 0;
        for (const auto& k : chip_.packets(0)) n += k.type == 3 && k.opcode == opcode;
        return n;
    }
    void clear() {
        vPM4Synchronize(hw());
        CH* pch = pdev()->pdsurfScreen->pch;
        std::memset(reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress)), 0, pch->cjSize);
    }
};

TEST_F(Circle, EachDiameterDrawsItsOutlineAtThePosition) {
    ASSERT_TRUE(start());
    for (const Outline& o : kOutlines) {
        clear();
        chip_.clear_packets(0);
        ASSERT_TRUE(circle(100, 50, o.d, nullptr));
        vPM4Synchronize(hw());
        EXPECT_EQ(packets(0x94), 1u) << o.d;
        for (LONG y = -1; y <= 11; ++y)
            for (LONG x = -1; x < 16; ++x) {
                bool set = y >= 0 && y < static_cast<LONG>(o.d) && x >= 0 && (o.rows[static_cast<size_t>(y)] >> (15 - x) & 1);
                EXPECT_EQ(pixel(100 + x, 50 + y), set ? 0x00FF00u : 0u) << "d " << o.d << " at " << x << ", " << y;
            }
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(Circle, TheClipCutsTheOutline) {
    ASSERT_TRUE(start());
    clear();
    Clip c = Clip::rect({0, 0, 105, 54});  // the left five columns and top four rows of a 10 across at (100, 50)
    ASSERT_TRUE(circle(100, 50, 10, c.get()));
    vPM4Synchronize(hw());
    const Outline& o = kOutlines[5];
    for (LONG y = 0; y < 10; ++y)
        for (LONG x = 0; x < 10; ++x) {
            bool set = x < 5 && y < 4 && (o.rows[static_cast<size_t>(y)] >> (15 - x) & 1);
            EXPECT_EQ(pixel(100 + x, 50 + y), set ? 0x00FF00u : 0u) << x << ", " << y;
        }
    // A later blit is not clipped by the circle's scissors.
    Brush b = Brush::solid(0x123456);
    RECTL r = {200, 200, 220, 210};
    ASSERT_TRUE(DrvBitBlt(device_->screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    vPM4Synchronize(hw());
    EXPECT_EQ(pixel(219, 209), 0x123456u);
}

TEST_F(Circle, WhatThePacketCannotDrawGoesToTheEngine) {
    ASSERT_TRUE(start());
    LINEATTRS alternate{};
    alternate.fl = LA_ALTERNATE;
    LONG style = 1;
    LINEATTRS styled{};
    styled.cstyle = 1;
    styled.pstyle = reinterpret_cast<PFLOAT_LONG>(&style);
    Clip complex = Clip::complex({{0, 0, 50, 50}, {60, 0, 90, 50}});
    struct Case {
        const char* name;
        LONG x, y;
        ULONG d;
        CLIPOBJ* pco;
        MIX mix;
        LINEATTRS* pla;
        FLONG flDisable;
    } cases[] = {
        {"eleven across", 100, 50, 11, nullptr, 0x0D0D, nullptr, 0},
        {"an xor pen", 100, 50, 5, nullptr, 0x0707, nullptr, 0},
        {"alternate pixels", 100, 50, 5, nullptr, 0x0D0D, &alternate, 0},
        {"a style", 100, 50, 5, nullptr, 0x0D0D, &styled, 0},
        {"a complex clip", 10, 10, 5, complex.get(), 0x0D0D, nullptr, 0},
        {"circles switched off", 100, 50, 5, nullptr, 0x0D0D, nullptr, DIS_CIRCLE},
        {"left of the screen", -3, 50, 5, nullptr, 0x0D0D, nullptr, 0},
    };
    for (const Case& k : cases) {
        chip_.clear_packets(0);
        plat::nt::clear_debug_output();
        pdev()->flDisable |= k.flDisable;
        EXPECT_TRUE(circle(k.x, k.y, k.d, k.pco, 0x00FF00, k.mix, k.pla)) << k.name;
        pdev()->flDisable &= ~k.flDisable;
        EXPECT_EQ(packets(0x94), 0u) << k.name;
        EXPECT_TRUE(printed("DrvCircle - punted to EngStrokePath")) << k.name;
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

}  // namespace
}  // namespace gastrel::testing
