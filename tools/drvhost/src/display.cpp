/*
 * Runs a display driver through its own entry points and turns what it draws into values a report
 * or frame can hold. Enabling comes first, because the mode list and the drawing calls look their
 * entries up in the driver's table. Painter's fills, patterns and copies all pass through blt, and
 * blt and stroke end in count, which keeps the shared tallies. Colours given to Painter must
 * already be packed for the screen's mode, as pel does; screen_rgb undoes that packing.
 */
#include "display.h"

#include <cstring>
#include <sstream>

namespace drvhost {

bool enable_driver(Context& ctx, const Module& module, plat::gdi::DisplayDriver& driver) {
    if (!driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        ctx.report << "DrvEnableDriver refused\n";
        return false;
    }
    // The report stream is shared, so the base goes back to decimal before the entry count and
    // whatever is printed later.
    ctx.report << "driver version 0x" << std::hex << driver.driver_version() << std::dec << ", " << driver.table_size()
               << " entry points";
    return true;
}

bool load_palette(plat::gdi::DisplayDevice& device, const std::vector<ULONG>& colours) {
    HPALETTE hpal = device.devinfo().hpalDefault;
    // The palette object is filled before the call because the driver reads the colours through
    // its PALOBJ, over the range from 0 to the number of colours.
    plat::gdi::palette_set(hpal, 0, colours);
    return device.call<PFN_DrvSetPalette>(INDEX_DrvSetPalette, device.dhpdev(), plat::gdi::palobj(hpal), FLONG{0}, ULONG{0},
                                          ULONG(colours.size()));
}

std::string mode_list(const plat::gdi::DisplayDriver& driver, HANDLE device) {
    auto get_modes = reinterpret_cast<PFN_DrvGetModes>(driver.entry(INDEX_DrvGetModes));
    // With no buffer the driver returns the bytes its list needs; the second call fills the buffer
    // and returns the bytes written. A driver that answers 0 gives an empty string.
    ULONG cj = get_modes(device, 0, nullptr);
    std::vector<DEVMODEW> dm(cj / sizeof(DEVMODEW));
    ULONG n = get_modes(device, cj, dm.data()) / sizeof(DEVMODEW);
    std::ostringstream list;
    for (ULONG i = 0; i < n; ++i)
        list << " " << dm[i].dmPelsWidth << "x" << dm[i].dmPelsHeight << "x" << dm[i].dmBitsPerPel << "@"
             << dm[i].dmDisplayFrequency;
    return list.str();
}

// Each channel must be at most 255, or its bits spill into the neighbouring field. For 255, 128,
// 64 the result is 7 + (4 << 3) + (1 << 6) = 0x67 at 8 bpp, 0xFC08 at 16 and 0xFF8040 at any other
// depth.
ULONG pel(ULONG bpp, ULONG r, ULONG g, ULONG b) {
    if (bpp == 8) return (r >> 5) | (g >> 5) << 3 | (b >> 6) << 6;
    if (bpp == 16) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    return r << 16 | g << 8 | b;
}

namespace {

// 5 x 7 letters, a row a byte (most significant bit leftmost).
struct Letter {
    char16_t c;
    // Only the top five bits of a row are read.
    BYTE rows[7];
};
constexpr Letter kFont[] = {
    {u'L', {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xF8}}, {u'O', {0x70, 0x88, 0x88, 0x88, 0x88, 0x88, 0x70}},
    {u'M', {0x88, 0xD8, 0xA8, 0xA8, 0x88, 0x88, 0x88}}, {u'V', {0x88, 0x88, 0x88, 0x88, 0x50, 0x50, 0x20}},
    {u'E', {0xF8, 0x80, 0x80, 0xF0, 0x80, 0x80, 0xF8}}, {u'X', {0x88, 0x88, 0x50, 0x20, 0x50, 0x88, 0x88}},
    {u'J', {0x38, 0x10, 0x10, 0x10, 0x10, 0x90, 0x60}}, {u'R', {0xF0, 0x88, 0x88, 0xF0, 0xA0, 0x90, 0x88}},
    {u'A', {0x70, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88}}, {u'K', {0x88, 0x90, 0xA0, 0xC0, 0xA0, 0x90, 0x88}},
    {u'1', {0x20, 0x60, 0x20, 0x20, 0x20, 0x20, 0x70}}, {u'2', {0x70, 0x88, 0x08, 0x30, 0x40, 0x80, 0xF8}},
    {u'3', {0xF8, 0x10, 0x20, 0x10, 0x08, 0x88, 0x70}}, {u'6', {0x30, 0x40, 0x80, 0xF0, 0x88, 0x88, 0x70}},
    {u'8', {0x70, 0x88, 0x88, 0x70, 0x88, 0x88, 0x70}}, {u' ', {0, 0, 0, 0, 0, 0, 0}},
};

}  // namespace

plat::gdi::Text text_of(const std::u16string& s, LONG x, LONG y) {
    plat::gdi::Text t;
    for (size_t i = 0; i < s.size(); ++i)
        for (const Letter& l : kFont) {
            // A letter without a glyph still uses up its position, since x comes from the index in
            // the string, so it leaves a 13-pixel gap.
            if (l.c != s[i]) continue;
            std::vector<BYTE> rows(14 * 2);
            for (int r = 0; r < 14; ++r) {
                uint16_t wide = 0;
                // Each font bit b becomes two bits at 2b, and r / 2 uses each row twice. Row 0x88
                // has bits 0 and 4 set, giving 0xC000 | 0x00C0 = 0xC0C0.
                for (int b = 0; b < 5; ++b)
                    if (l.rows[r / 2] & (0x80 >> b)) wide |= uint16_t(0xC000 >> (2 * b));
                // The high byte goes first because the leftmost pixel is the most significant bit
                // of the first byte.
                rows[r * 2] = BYTE(wide >> 8);
                rows[r * 2 + 1] = BYTE(wide);
            }
            // The origin of -14 lifts the glyph's top 14 rows above y.
            t.glyph(s[i], {x + LONG(i) * 13, y}, {10, 14}, rows, {0, -14});
        }
    return t;
}

void Painter::count(BOOL ok) {
    ++calls;
    refused += !ok;
}

// No mask surface is passed, so callers give a ROP4 whose two bytes are the same ROP3: 0xF0 takes
// the brush, 0xCC the source, and 0x66 XORs source with target.
void Painter::blt(SURFOBJ* trg, SURFOBJ* src, XLATEOBJ* pxlo, RECTL r, POINTL pt, BRUSHOBJ* pbo, ROP4 rop, CLIPOBJ* pco) {
    POINTL org = {0, 0};
    count(device.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, trg, src, static_cast<SURFOBJ*>(nullptr), pco, pxlo, &r, &pt,
                                     static_cast<POINTL*>(nullptr), pbo, &org, rop));
}

void Painter::fill(SURFOBJ* trg, RECTL r, ULONG colour) {
    plat::gdi::Brush b = plat::gdi::Brush::solid(colour);
    blt(trg, nullptr, nullptr, r, {0, 0}, b.get(), 0xF0F0);
}

void Painter::mono_pattern(SURFOBJ* trg, const std::array<BYTE, 8>& rows, ULONG fore, ULONG back, RECTL r) {
    plat::gdi::Bitmap bits(8, 8, BMF_1BPP);
    // Eight pixels at 1 bpp fill one byte, so only the first byte of each scan line is set.
    for (LONG y = 0; y < 8; ++y) *bits.row(y) = rows[size_t(y)];
    plat::gdi::Xlate two = plat::gdi::Xlate::table({fore, back});
    plat::gdi::Brush brush = plat::gdi::Brush::pattern(trg, bits.so(), two.get());
    blt(trg, nullptr, nullptr, r, {0, 0}, brush.get(), 0xF0F0);
}

void Painter::stroke(SURFOBJ* trg, plat::gdi::Path& path, ULONG colour, MIX mix, LINEATTRS* attrs, CLIPOBJ* pco) {
    plat::gdi::Brush pen = plat::gdi::Brush::solid(colour);
    // A zeroed LINEATTRS has no style array and no geometric flag, which makes a solid cosmetic
    // line when the caller gives no attributes.
    LINEATTRS solid{};
    count(device.call<PFN_DrvStrokePath>(INDEX_DrvStrokePath, trg, path.get(), pco, static_cast<XFORMOBJ*>(nullptr),
                                         pen.get(), static_cast<POINTL*>(nullptr), attrs ? attrs : &solid, mix));
}

void Painter::offscreen(SURFOBJ* screen, SIZEL size, LONG inset, ULONG back, ULONG face, POINTL copy_at, POINTL mix_at) {
    HBITMAP hbm = device.call<PFN_DrvCreateDeviceBitmap>(INDEX_DrvCreateDeviceBitmap, device.dhpdev(), size,
                                                         screen->iBitmapFormat);
    // A driver may decline to make the bitmap; then nothing is drawn and neither tally changes.
    if (!hbm) return;
    SURFOBJ* dev = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    fill(dev, {0, 0, size.cx, size.cy}, back);
    fill(dev, {inset, inset, size.cx - inset, size.cy - inset}, face);
    blt(screen, dev, nullptr, {copy_at.x, copy_at.y, copy_at.x + size.cx, copy_at.y + size.cy}, {0, 0}, nullptr, 0xCCCC);
    blt(screen, dev, nullptr, {mix_at.x, mix_at.y, mix_at.x + size.cx, mix_at.y + size.cy}, {0, 0}, nullptr, 0x6666);
    // The driver's handle is read from dev, so this call comes before the unlock, and the surface
    // itself is deleted last.
    device.call<PFN_DrvDeleteDeviceBitmap>(INDEX_DrvDeleteDeviceBitmap, dev->dhsurf);
    EngUnlockSurface(dev);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

std::vector<uint8_t> screen_rgb(const SURFOBJ* screen, ULONG bpp, const std::function<Rgb(uint8_t)>& palette) {
    LONG cx = screen->sizlBitmap.cx, cy = screen->sizlBitmap.cy;
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(cx) * cy * 3);
    for (LONG y = 0; y < cy; ++y) {
        // lDelta is signed, so stepping from pvScan0 also follows a surface stored bottom-up.
        const BYTE* row = static_cast<const BYTE*>(screen->pvScan0) + y * screen->lDelta;
        for (LONG x = 0; x < cx; ++x) {
            uint32_t v = 0;
            // Copying bpp / 8 bytes into a zeroed value avoids unaligned reads, and puts them in
            // the low bytes on a little-endian host.
            std::memcpy(&v, row + x * (bpp / 8), bpp / 8);
            if (bpp == 8) {
                Rgb e = palette(uint8_t(v));
                rgb.insert(rgb.end(), e.begin(), e.end());
            } else if (bpp == 16) {
                // Each field is shifted up with its low bits left zero: 0xFC08 gives 248, 128, 64,
                // and white gives 248, 252, 248.
                rgb.insert(rgb.end(), {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 0x3F) << 2), uint8_t((v & 0x1F) << 3)});
            } else {
                rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
            }
        }
    }
    return rgb;
}

}  // namespace drvhost
