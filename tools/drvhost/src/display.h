// What the display scenarios share: the engine's device I/O control routed to a miniport model, the
// driver's mode list, drawing calls counted as the driver takes or refuses them, and the screen as
// 8-bit RGB for a frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "scenario.h"

namespace drvhost {

// The engine reaches a miniport model through its device I/O control.
template <typename Miniport>
void plug_miniport(HANDLE driver, Miniport& mp) {
    plat::gdi::set_miniport(driver, [&mp](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
        uint32_t r = 0;
        DWORD status = mp.request(code, in, cb_in, out, cb_out, &r);
        *ret = r;
        return status;
    });
}

// The display driver of `module` through its DrvEnableDriver; the report says it was refused, or
// gives its version and the number of its entry points (the line left open).
bool enable_driver(Context& ctx, const Module& module, plat::gdi::DisplayDriver& driver);

// `colours` (0x00BBGGRR each) into the device's default palette, handed to the driver at once.
bool load_palette(plat::gdi::DisplayDevice& device, const std::vector<ULONG>& colours);

// The modes the driver lists for `device`, each as " <width>x<height>x<bpp>@<hz>".
std::string mode_list(const plat::gdi::DisplayDriver& driver, HANDLE device);

// A colour of the mode from 8-bit red, green and blue: 5-6-5 at 16 bpp, 8-8-8 at 32, and at 8 bpp an
// index of the 3-3-2 cube with red in the low bits.
ULONG pel(ULONG bpp, ULONG r, ULONG g, ULONG b);

// Diagonal lines crossing in an 8 x 8 cell, for a monochrome pattern.
inline constexpr std::array<BYTE, 8> kCrossHatch = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};

// Drawing calls into the driver, counted with those it refused.
struct Painter {
    plat::gdi::DisplayDevice& device;
    ULONG bpp;
    unsigned calls = 0, refused = 0, engine = 0;  // engine: declined calls the engine drew itself

    void count(BOOL ok);
    void blt(SURFOBJ* trg, SURFOBJ* src, XLATEOBJ* pxlo, RECTL r, POINTL pt, BRUSHOBJ* pbo, ROP4 rop,
             CLIPOBJ* pco = nullptr);
    void fill(SURFOBJ* trg, RECTL r, ULONG colour);
    // `r` filled with an 8 x 8 monochrome pattern of `rows`, set bits in `fore`, clear ones in `back`.
    void mono_pattern(SURFOBJ* trg, const std::array<BYTE, 8>& rows, ULONG fore, ULONG back, RECTL r);
    // A device bitmap of `size` the driver makes: `back` with `face` inset by `inset`, copied to the
    // screen at `copy_at` and mixed into it (0x6666) at `mix_at`, then deleted.
    void offscreen(SURFOBJ* screen, SIZEL size, LONG inset, ULONG back, ULONG face, POINTL copy_at, POINTL mix_at);
    // `path` stroked as a cosmetic line of `colour`, solid or with `attrs`' style.
    void stroke(SURFOBJ* trg, plat::gdi::Path& path, ULONG colour, MIX mix = R2_COPYPEN, LINEATTRS* attrs = nullptr,
                CLIPOBJ* pco = nullptr);
};

// Text in 5 x 7 letters scaled by 2 (10 x 14 glyphs, 13 pixels apart), baseline at y; letters the
// small font lacks are left out.
plat::gdi::Text text_of(const std::u16string& s, LONG x, LONG y);

using Rgb = std::array<uint8_t, 3>;

// The screen as the engine sees it, in 8-bit RGB rows from the top; at 8 bpp each index through
// `palette`.
std::vector<uint8_t> screen_rgb(const SURFOBJ* screen, ULONG bpp, const std::function<Rgb(uint8_t)>& palette);

}  // namespace drvhost
