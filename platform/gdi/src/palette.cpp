// Palettes (indexed, bit-field, RGB) and the colour translation between two of them.
#include <algorithm>
#include <map>
#include <memory>

#include "engine.h"
#include "plat/gdi.h"

using plat::gdi::detail::Palette;
using plat::gdi::detail::Xlate;
using plat::gdi::detail::report;

namespace {

constexpr ULONG kMaxIndexed = 65536;

std::map<HPALETTE, std::unique_ptr<Palette>> g_palettes;
ULONG_PTR g_next_handle = 0x20000;
plat::gdi::detail::Registry<Xlate> g_xlates;

void start_state() {
    g_palettes.clear();
    g_next_handle = 0x20000;
    g_xlates.clear();
}
plat::gdi::detail::ResetHook hook(start_state);

int mask_shift(FLONG mask) { return mask ? __builtin_ctz(mask) : 0; }
int mask_width(FLONG mask) { return mask ? __builtin_popcount(mask) : 0; }

ULONG channel_to_8(ULONG color, FLONG mask) {
    const int w = mask_width(mask);
    if (w == 0) return 0;
    const uint64_t max = (uint64_t(1) << w) - 1;
    const uint64_t v = (color & mask) >> mask_shift(mask);
    return static_cast<ULONG>((v * 255 + max / 2) / max);
}

ULONG channel_from_8(ULONG v8, FLONG mask) {
    const int w = mask_width(mask);
    if (w == 0) return 0;
    const uint64_t max = (uint64_t(1) << w) - 1;
    return static_cast<ULONG>(((v8 * max + 127) / 255) << mask_shift(mask)) & mask;
}

ULONG swap_rb(ULONG c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

ULONG palette_entries(const Palette* pal, ULONG cPal, ULONG* pPal) {
    if (!pal || pal->mode != PAL_INDEXED) return 0;
    const ULONG n = static_cast<ULONG>(pal->colors.size());
    if (!pPal) return n;
    const ULONG count = std::min(cPal, n);
    std::copy_n(pal->colors.begin(), count, pPal);
    return count;
}

ULONG palette_masks(const Palette* pal, ULONG cPal, ULONG* pPal) {
    if (!pal || pal->mode != PAL_BITFIELDS) return 0;
    if (!pPal) return 3;
    if (cPal < 3) return 0;
    pPal[0] = pal->red, pPal[1] = pal->green, pPal[2] = pal->blue;
    return 3;
}

}  // namespace

namespace plat::gdi::detail {

Palette* palette_from(HPALETTE hpal) {
    auto it = g_palettes.find(hpal);
    return it == g_palettes.end() ? nullptr : it->second.get();
}

Palette* palette_of(PALOBJ* ppalo) {
    for (auto& [h, p] : g_palettes)
        if (&p->po == ppalo) return p.get();
    return nullptr;
}

ULONG palette_to_rgb(const Palette& pal, ULONG color) {
    switch (pal.mode) {
    case PAL_INDEXED:
        return color < pal.colors.size() ? pal.colors[color] & 0xFFFFFF : 0;
    case PAL_BITFIELDS:
        return channel_to_8(color, pal.red) | channel_to_8(color, pal.green) << 8 | channel_to_8(color, pal.blue) << 16;
    case PAL_BGR:
        return swap_rb(color & 0xFFFFFF);
    default:
        return color & 0xFFFFFF;
    }
}

ULONG palette_from_rgb(const Palette& pal, ULONG rgb) {
    const ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    switch (pal.mode) {
    case PAL_INDEXED: {
        ULONG best = 0;
        uint64_t best_distance = ~uint64_t(0);
        for (ULONG i = 0; i < pal.colors.size(); ++i) {
            const ULONG c = pal.colors[i];
            const int64_t dr = int64_t(c & 0xFF) - r, dg = int64_t((c >> 8) & 0xFF) - g,
                          db = int64_t((c >> 16) & 0xFF) - b;
            const uint64_t d = uint64_t(dr * dr + dg * dg + db * db);
            if (d < best_distance) best = i, best_distance = d;
        }
        return best;
    }
    case PAL_BITFIELDS:
        return channel_from_8(r, pal.red) | channel_from_8(g, pal.green) | channel_from_8(b, pal.blue);
    case PAL_BGR:
        return swap_rb(rgb & 0xFFFFFF);
    default:
        return rgb & 0xFFFFFF;
    }
}

Xlate* xlate_of(XLATEOBJ* pxlo) { return g_xlates.find(pxlo); }
void xlate_register(Xlate* x) { g_xlates.add(x); }
void xlate_unregister(Xlate* x) { g_xlates.remove(x); }

ULONG xlate(XLATEOBJ* pxlo, ULONG color) {
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return color;
    if (pxlo->flXlate & XO_TABLE) {
        if (pxlo->pulXlate && color < pxlo->cEntries) return pxlo->pulXlate[color];
        report("XLATEOBJ_iXlate: index beyond the translation table");
        return 0;
    }
    Xlate* x = xlate_of(pxlo);
    if (!x || !x->src || !x->dst) {
        report("XLATEOBJ_iXlate: not an engine translation");
        return color;
    }
    const ULONG value = palette_from_rgb(*x->dst, palette_to_rgb(*x->src, color));
    return (pxlo->flXlate & XO_TO_MONO) ? (value ? 1 : 0) : value;
}

}  // namespace plat::gdi::detail

namespace plat::gdi {

std::vector<ULONG> palette_colors(HPALETTE hpal) {
    auto* pal = detail::palette_from(hpal);
    return pal ? pal->colors : std::vector<ULONG>{};
}

bool palette_set(HPALETTE hpal, ULONG iStart, const std::vector<ULONG>& colors) {
    auto* pal = detail::palette_from(hpal);
    if (!pal || pal->mode != PAL_INDEXED || iStart > pal->colors.size() ||
        colors.size() > pal->colors.size() - iStart)
        return false;
    std::copy(colors.begin(), colors.end(), pal->colors.begin() + iStart);
    return true;
}

PALOBJ* palobj(HPALETTE hpal) {
    auto* pal = detail::palette_from(hpal);
    return pal ? &pal->po : nullptr;
}

size_t live_palettes() { return g_palettes.size(); }

Xlate::Xlate() : x_(std::make_unique<detail::Xlate>()) {
    x_->xo.iUniq = 1;
    x_->xo.flXlate = XO_TRIVIAL;
    detail::xlate_register(x_.get());
}
Xlate::~Xlate() {
    if (x_) detail::xlate_unregister(x_.get());
}
Xlate::Xlate(Xlate&&) noexcept = default;

Xlate Xlate::trivial() { return Xlate(); }

Xlate Xlate::table(std::vector<ULONG> entries) {
    Xlate t;
    t.x_->table = std::move(entries);
    t.x_->xo.flXlate = XO_TABLE;
    t.x_->xo.cEntries = static_cast<ULONG>(t.x_->table.size());
    t.x_->xo.pulXlate = t.x_->table.data();
    return t;
}

Xlate Xlate::between(HPALETTE src, HPALETTE dst) {
    Xlate t;
    auto* s = detail::palette_from(src);
    auto* d = detail::palette_from(dst);
    if (!s || !d) {
        detail::report("Xlate::between: unknown palette");
        return t;
    }
    t.x_->src = std::make_unique<detail::Palette>(*s);
    t.x_->dst = std::make_unique<detail::Palette>(*d);
    const bool same_bitfields = s->mode == PAL_BITFIELDS && d->mode == PAL_BITFIELDS && s->red == d->red &&
                                s->green == d->green && s->blue == d->blue;
    if (same_bitfields || (s->mode == d->mode && s->mode != PAL_INDEXED && s->mode != PAL_BITFIELDS)) {
        t.x_->xo.flXlate = XO_TRIVIAL;
    } else if (s->mode == PAL_INDEXED) {
        for (ULONG i = 0; i < s->colors.size(); ++i)
            t.x_->table.push_back(detail::palette_from_rgb(*d, s->colors[i] & 0xFFFFFF));
        t.x_->xo.flXlate = XO_TABLE;
        t.x_->xo.cEntries = static_cast<ULONG>(t.x_->table.size());
        t.x_->xo.pulXlate = t.x_->table.data();
    } else {
        t.x_->xo.flXlate = 0;
    }
    return t;
}

XLATEOBJ* Xlate::get() { return &x_->xo; }

}  // namespace plat::gdi

extern "C" {

HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue) {
    if (plat::gdi::detail::injected_failure("EngCreatePalette")) return nullptr;
    auto pal = std::make_unique<Palette>();
    pal->mode = iMode;
    switch (iMode) {
    case PAL_INDEXED:
        if (cColors == 0 || cColors > kMaxIndexed) {
            report("EngCreatePalette: bad number of colours");
            return nullptr;
        }
        pal->colors.assign(cColors, 0);
        if (pulColors) std::copy_n(pulColors, cColors, pal->colors.begin());
        break;
    case PAL_BITFIELDS:
        if (!flRed || !flGreen || !flBlue || (flRed & flGreen) || (flRed & flBlue) || (flGreen & flBlue)) {
            report("EngCreatePalette: bad colour masks");
            return nullptr;
        }
        pal->red = flRed, pal->green = flGreen, pal->blue = flBlue;
        break;
    case PAL_RGB:
        pal->red = 0xFF, pal->green = 0xFF00, pal->blue = 0xFF0000;
        break;
    case PAL_BGR:
        pal->red = 0xFF0000, pal->green = 0xFF00, pal->blue = 0xFF;
        break;
    default:
        report("EngCreatePalette: unknown mode");
        return nullptr;
    }
    HPALETTE h = reinterpret_cast<HPALETTE>(g_next_handle++);
    g_palettes[h] = std::move(pal);
    return h;
}

BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
    if (!g_palettes.erase(hpal)) {
        report("EngDeletePalette: unknown palette");
        return FALSE;
    }
    return TRUE;
}

ULONG APIENTRY PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors) {
    Palette* pal = plat::gdi::detail::palette_of(ppalo);
    if (!pal || !pulColors) {
        report("PALOBJ_cGetColors: unknown palette or no buffer");
        return 0;
    }
    if (pal->mode != PAL_INDEXED || iStart >= pal->colors.size()) return 0;
    const ULONG count = std::min<ULONG>(cColors, static_cast<ULONG>(pal->colors.size()) - iStart);
    std::copy_n(pal->colors.begin() + iStart, count, pulColors);
    return count;
}

ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
    if (!pxlo) {
        report("XLATEOBJ_iXlate: no object");
        return iColor;
    }
    return plat::gdi::detail::xlate(pxlo, iColor);
}

ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo) {
    return pxlo && (pxlo->flXlate & XO_TABLE) ? pxlo->pulXlate : nullptr;
}

ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
    Xlate* x = plat::gdi::detail::xlate_of(pxlo);
    if (!x) {
        report("XLATEOBJ_cGetPalette: not an engine translation");
        return 0;
    }
    switch (iPal) {
    case XO_SRCPALETTE: return palette_entries(x->src.get(), cPal, pPal);
    case XO_DESTPALETTE:
    case XO_DESTDCPALETTE: return palette_entries(x->dst.get(), cPal, pPal);
    case XO_SRCBITFIELDS: return palette_masks(x->src.get(), cPal, pPal);
    case XO_DESTBITFIELDS: return palette_masks(x->dst.get(), cPal, pPal);
    default: return 0;
    }
}
}
