// String objects: glyph images at positions, handed out whole or in batches.
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "plat/gdi.h"

using plat::gdi::detail::String;
using plat::gdi::detail::report;

namespace {
plat::gdi::detail::Registry<String> g_strings;
// Each Text takes the next number, so two fonts made between resets differ in iUniq.
ULONG g_next_font = 1;
void start_state() {
    g_strings.clear();
    g_next_font = 1;
}
plat::gdi::detail::ResetHook hook(start_state);
}  // namespace

namespace plat::gdi::detail {
String* string_of(STROBJ* pstro) { return g_strings.find(pstro); }
void string_register(String* s) { g_strings.add(s); }
void string_unregister(String* s) { g_strings.remove(s); }
}  // namespace plat::gdi::detail

namespace plat::gdi {

// The String lives on the heap because the registry and the STROBJ pointers given out refer to it
// by address, which must not change when the Text is moved.
Text::Text() : s_(std::make_unique<detail::String>()) {
    detail::string_register(s_.get());
    font_.iUniq = g_next_font++;
    font_.flFontType = FO_TYPE_RASTER;
    font_.sizLogResPpi = {96, 96};
}
Text::~Text() {
    // A moved-from Text has a null s_ and nothing to unregister.
    if (s_) detail::string_unregister(s_.get());
}
// Moving hands over the pointer only; the String keeps its address, so its registration stays
// valid.
Text::Text(Text&&) noexcept = default;

Text& Text::glyph(HGLYPH hg, POINTL position, SIZEL size, const std::vector<BYTE>& rows, POINTL origin) {
    // Rows are one bit per pixel rounded up to bytes: a width of 9 gives (9 + 7) / 8 = 2. Negative
    // sizes count as zero.
    const size_t stride = (static_cast<size_t>(std::max<LONG>(size.cx, 0)) + 7) / 8;
    const size_t bytes = stride * static_cast<size_t>(std::max<LONG>(size.cy, 0));
    // The image is allocated as ULONGs to align the header, with at least one byte of bits. A 9 by
    // 3 glyph has 6 bytes after a 16-byte header: (16 + 6 + 3) / 4 = 6 words.
    const size_t words = (offsetof(GLYPHBITS, aj) + std::max<size_t>(bytes, 1) + 3) / 4;
    auto image = std::make_unique<ULONG[]>(words);
    auto* gb = reinterpret_cast<GLYPHBITS*>(image.get());
    gb->ptlOrigin = origin;
    gb->sizlBitmap = size;
    // Surplus row data is ignored, and missing rows stay zero because make_unique clears the
    // array.
    std::memcpy(gb->aj, rows.data(), std::min(bytes, rows.size()));
    auto def = std::make_unique<GLYPHDEF>();
    def->pgb = gb;
    // The glyph entry points at the definition, which points at the image. The two vectors below
    // own them through unique_ptr, so their growth moves the owners and not the objects.
    s_->glyphs.push_back({hg, def.get(), position});
    s_->images.push_back(std::move(image));
    s_->defs.push_back(std::move(def));
    s_->text.push_back(static_cast<char16_t>(hg));
    font_.cxMax = std::max<ULONG>(font_.cxMax, static_cast<ULONG>(std::max<LONG>(size.cx, 0)));
    return *this;
}

Text& Text::all_at_once(bool on) {
    all_ = on;
    return *this;
}
Text& Text::batch(ULONG glyphs) {
    s_->batch = std::max<ULONG>(glyphs, 1);
    return *this;
}
Text& Text::accel(FLONG flAccel) {
    s_->so.flAccel = flAccel;
    return *this;
}
Text& Text::char_inc(ULONG inc) {
    s_->so.ulCharInc = inc;
    return *this;
}

// Call this after the last glyph has been added: pgp and pwszOrg point into vectors that a later
// glyph() may reallocate.
STROBJ* Text::get() {
    STROBJ& so = s_->so;
    so.cGlyphs = static_cast<ULONG>(s_->glyphs.size());
    // A null pgp is what sends STROBJ_bEnum down its batch path.
    so.pgp = all_ && !s_->glyphs.empty() ? s_->glyphs.data() : nullptr;
    so.pwszOrg = reinterpret_cast<LPWSTR>(s_->text.data());
    // The background box covers every glyph image at its position.
    std::vector<RECTL> boxes;
    for (auto& g : s_->glyphs) {
        const GLYPHBITS* gb = g.pgdf->pgb;
        // A glyph at (10, 20) with origin (-1, -7) and size 8 by 9 gives the box {9, 13, 17, 22}.
        const LONG left = g.ptl.x + gb->ptlOrigin.x, top = g.ptl.y + gb->ptlOrigin.y;
        boxes.push_back({left, top, left + gb->sizlBitmap.cx, top + gb->sizlBitmap.cy});
    }
    so.rclBkGround = detail::bounds_of(boxes);
    s_->next = 0;
    return &so;
}

}  // namespace plat::gdi

extern "C" {

VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro) {
    if (String* s = plat::gdi::detail::string_of(pstro))
        s->next = 0;
    else
        report("STROBJ_vEnumStart: not an engine string");
}

BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
    String* s = plat::gdi::detail::string_of(pstro);
    if (!s || !pc || !ppgpos) {
        report("STROBJ_bEnum: not an engine string or no result");
        return FALSE;
    }
    const size_t total = s->glyphs.size();
    if (s->so.pgp) {
        *pc = static_cast<ULONG>(total);
        *ppgpos = s->so.pgp;
        // Everything went out in one piece, so FALSE here means that nothing is left, not that the
        // call failed.
        s->next = total;
        return FALSE;
    }
    // The inner min keeps the unsigned subtraction from wrapping. Five glyphs in batches of two
    // give counts 2, 2 and 1 with results TRUE, TRUE and FALSE; a further call gives zero glyphs
    // and a null pointer.
    const size_t count = std::min<size_t>(s->batch, total - std::min(s->next, total));
    *pc = static_cast<ULONG>(count);
    *ppgpos = count ? &s->glyphs[s->next] : nullptr;
    s->next += count;
    return s->next < total;
}
}
