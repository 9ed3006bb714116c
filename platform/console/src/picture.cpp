// Dialog pictures: every control drawn by the engine's renderer (EngBitBlt fills, EngTextOut for
// texts, marks and underlines) into a 32 bpp engine bitmap, in the classic raised and sunken look.
#include "plat/console_picture.h"

#include <gdi/render.h>
#include <plat/gdi.h>

#include <algorithm>
#include <optional>

#include "font.h"

namespace plat::console {
namespace {

// Colours are 0xRRGGBB, the order in which picture() takes the bitmap's bytes apart.
constexpr ULONG kFace = 0xD4D0C8, kLight = 0xFFFFFF, kShadow = 0x808080, kDark = 0x404040, kBlack = 0x000000,
                kWindow = 0xFFFFFF, kCaption = 0x0A246A, kCaptionText = 0xFFFFFF, kSelection = 0x0A246A,
                kPlaceholder = 0xA0AAB4;
// With these the dialog's own area starts at pixel 3, 21; control_place and draw must both count
// from there.
constexpr LONG kBorder = 3, kCaptionHeight = 18;
constexpr LONG kBox = 13, kRadio = 12;

// Dialog units at base units of 7 by 14 pixels: a quarter of an average character's width and an
// eighth of its height are both 7/4 pixels.
LONG pixels(LONG units) { return units * 7 / 4; }

// A text with its mnemonic mark taken out: "&&" is an ampersand, "&x" underlines x.
struct Label {
    std::string text;
    // Index into `text`, after the marks are removed; -1 for no underline.
    int underline = -1;
};
// "Save &As" becomes "Save As" with underline 5, and "R&&D" becomes "R&D" with none. Only the
// first mark underlines; later ones are just dropped. A lone '&' at the very end has nothing to
// mark and stays as text.
Label label(const std::string& raw) {
    Label l;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&' && i + 1 < raw.size()) {
            ++i;
            if (raw[i] != '&' && l.underline < 0) l.underline = static_cast<int>(l.text.size());
        }
        l.text += raw[i];
    }
    return l;
}

// Word by word, as many words a line as fit in `width`; a word wider than the line stands alone.
std::vector<Label> wrap(const Label& l, LONG width) {
    // `start` is the line's first character and `end` the space, or the end of the text, after its
    // last accepted word. The first word is accepted unmeasured, so every round moves forward.
    // Empty text gives no lines.
    std::vector<Label> lines;
    size_t start = 0;
    while (start < l.text.size()) {
        size_t end = l.text.find(' ', start);
        end = end == std::string::npos ? l.text.size() : end;
        for (;;) {
            size_t next = l.text.find(' ', end + 1);
            next = next == std::string::npos ? l.text.size() : next;
            // The test for the end of the text comes first, since there is no further word to try.
            // Otherwise the line is measured as if it already held the next word, and that word is
            // taken only if the result fits.
            if (end >= l.text.size() || font::text_width(std::string_view(l.text).substr(start, next - start)) > width)
                break;
            end = next;
        }
        Label line{l.text.substr(start, end - start), -1};
        // The index is moved to count from this line's start: "Save As" with underline 5, broken
        // after "Save", underlines character 0 of "As".
        if (l.underline >= static_cast<int>(start) && l.underline < static_cast<int>(end))
            line.underline = l.underline - static_cast<int>(start);
        lines.push_back(line);
        // Skips the space at the break, which belongs to neither line. After the last line this
        // passes the end of the text and stops the loop.
        start = end + 1;
    }
    return lines;
}

RECTL shrink(RECTL r, LONG by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// Owns the engine bitmap for one picture. ready() must be true before anything is drawn, and
// picture() copies the pixels out at the end.
class Canvas {
public:
    Canvas(LONG width, LONG height) : bitmap_(width, height, BMF_32BPP), width_(width), height_(height) {}
    bool ready() const { return bitmap_.so() != nullptr; }

    void fill(RECTL r, ULONG color) {
        // Cut to the bitmap, so controls that reach outside the dialog may be passed as they are;
        // a rectangle left empty draws nothing.
        r = {std::max(r.left, 0L), std::max(r.top, 0L), std::min(r.right, width_), std::min(r.bottom, height_)};
        if (r.left >= r.right || r.top >= r.bottom) return;
        BRUSHOBJ brush{color, nullptr, 0};
        POINTL origin{0, 0};
        EngBitBlt(bitmap_.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, &origin, 0xF0F0);
    }
    // One-pixel sides inside `r`: top and left in one colour, bottom and right in the other.
    void edge(RECTL r, ULONG top_left, ULONG bottom_right) {
        // The top and left strips stop one pixel short, so the top right and bottom left corners
        // take the bottom and right colour.
        fill({r.left, r.top, r.right - 1, r.top + 1}, top_left);
        fill({r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
        fill({r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
        fill({r.right - 1, r.top, r.right, r.bottom}, bottom_right);
    }
    // The bevel is two pixels deep, as is the sunken one, which is why callers shrink by 2 to
    // reach the inside.
    void raised(RECTL r) {
        edge(r, kLight, kDark);
        edge(shrink(r, 1), kFace, kShadow);
    }
    void sunken(RECTL r) {
        edge(r, kShadow, kLight);
        edge(shrink(r, 1), kDark, kFace);
    }

    // Set bits of `glyphs` (each at its own place) in `color`, within `clip`, with an underline.
    void glyphs(const std::vector<std::pair<POINTL, const font::Glyph*>>& glyphs, LONG rows, ULONG color,
                const RECTL& clip, std::optional<RECTL> underline = {}) {
        plat::gdi::Text text;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            auto [at, g] = glyphs[i];
            // Handles count from 1 by position in the list, so a letter that occurs twice gets two
            // handles. A glyph without width has no bits to draw and is left out.
            if (g->width) text.glyph(static_cast<HGLYPH>(i + 1), at, {g->width, rows}, g->bits);
        }
        text.all_at_once(true);
        // The engine reads the extra rectangles up to an all-zero one, so the second entry ends
        // the list.
        RECTL extra[2] = {underline.value_or(RECTL{}), {0, 0, 0, 0}};
        plat::gdi::Clip c = plat::gdi::Clip::rect(clip);
        BRUSHOBJ brush{color, nullptr, 0};
        EngTextOut(bitmap_.so(), text.get(), text.font(), c.get(), underline ? extra : nullptr, nullptr, &brush, &brush,
                   nullptr, R2_COPYPEN);
    }
    void mask(LONG x, LONG y, const std::vector<std::string_view>& art, ULONG color) {
        font::Glyph g = font::mask(art);
        glyphs({{{x, y}, &g}}, static_cast<LONG>(art.size()), color, {0, 0, width_, height_});
    }
    // One line from `left`, its capitals' tops at `top`.
    void text(LONG left, LONG top, const Label& l, ULONG color, const RECTL& clip) {
        // The list points at the font's glyphs instead of copying them, so they must stay valid
        // until glyphs() has drawn them.
        std::vector<std::pair<POINTL, const font::Glyph*>> list;
        std::optional<RECTL> underline;
        LONG pen = left;
        for (size_t i = 0; i < l.text.size(); ++i) {
            const font::Glyph& g = font::glyph(l.text[i]);
            if (static_cast<int>(i) == l.underline)
                underline = RECTL{pen, top + font::kAscent + 1, pen + g.width, top + font::kAscent + 2};
            list.push_back({{pen, top}, &g});
            pen += font::advance(l.text[i]);
        }
        if (!list.empty()) glyphs(list, font::kRows, color, clip, underline);
    }
    // Black, or grey with a light copy beneath it as a disabled control's text.
    void control_text(LONG left, LONG top, const Label& l, bool enabled, const RECTL& clip) {
        if (enabled) return text(left, top, l, kBlack, clip);
        // The light copy goes first, one pixel right and down, so that the grey text lies over it.
        text(left + 1, top + 1, l, kLight, clip);
        text(left, top, l, kShadow, clip);
    }

    Picture picture() const {
        Picture p;
        p.width = static_cast<uint32_t>(width_);
        p.height = static_cast<uint32_t>(height_);
        p.rgb.reserve(size_t{p.width} * p.height * 3);
        for (LONG y = 0; y < height_; ++y) {
            const BYTE* row = bitmap_.row(y);
            // Each bitmap pixel is four bytes with blue first; red, green and blue are picked out
            // and the fourth byte is dropped.
            for (LONG x = 0; x < width_; ++x) p.rgb.insert(p.rgb.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x]});
        }
        return p;
    }

private:
    plat::gdi::Bitmap bitmap_;
    LONG width_, height_;
};

// The top of a line of text centred in `r`.
LONG centred(const RECTL& r) { return r.top + (r.bottom - r.top - font::kAscent) / 2; }

void draw_button(Canvas& canvas, const Control& c, RECTL r) {
    const Label l = label(c.text);
    switch (c.style & BS_TYPEMASK) {
    case BS_GROUPBOX: {
        const LONG line = r.top + font::kAscent / 2;
        // The light frame is one pixel right of and below the grey one drawn next, which makes the
        // line look etched. It runs at half the height of the capitals, so the caption sits on it.
        canvas.edge({r.left + 1, line + 1, r.right, r.bottom}, kLight, kLight);
        canvas.edge({r.left, line, r.right - 1, r.bottom - 1}, kShadow, kShadow);
        if (l.text.empty()) return;
        // Clears both lines behind the caption, with two pixels to spare on either side; without a
        // caption the frame stays unbroken.
        canvas.fill({r.left + 6, r.top, r.left + 10 + font::text_width(l.text), line + 2}, kFace);
        canvas.control_text(r.left + 8, r.top, l, c.enabled, r);
        return;
    }
    case BS_AUTOCHECKBOX: {
        const LONG top = r.top + (r.bottom - r.top - kBox) / 2;
        const RECTL box{r.left, top, r.left + kBox, top + kBox};
        canvas.sunken(box);
        // The bevel leaves 9 by 9 of the 13 pixels, so the 7 by 7 tick at offset 3 has one clear
        // pixel all round.
        canvas.fill(shrink(box, 2), c.enabled ? kWindow : kFace);
        if (c.checked)
            canvas.mask(box.left + 3, box.top + 3,
                        {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."},
                        c.enabled ? kBlack : kShadow);
        canvas.control_text(r.left + kBox + 4, centred(r), l, c.enabled, r);
        return;
    }
    case BS_AUTORADIOBUTTON: {
        const LONG top = r.top + (r.bottom - r.top - kRadio) / 2;
        canvas.mask(r.left, top,
                    {"....####....", "..##....##..", ".#........#.", ".#........#.", "#..........#", "#..........#",
                     "#..........#", "#..........#", ".#........#.", ".#........#.", "..##....##..", "....####...."},
                    kShadow);
        // The 10 by 10 disc fills the inside of the 12 by 12 ring without touching it; the 4 by 4
        // dot at offset 4 is then centred.
        canvas.mask(r.left + 1, top + 1,
                    {"...####...", ".########.", ".########.", "##########", "##########", "##########", "##########",
                     ".########.", ".########.", "...####..."},
                    c.enabled ? kWindow : kFace);
        if (c.checked) canvas.mask(r.left + 4, top + 4, {".##.", "####", "####", ".##."}, c.enabled ? kBlack : kShadow);
        canvas.control_text(r.left + kRadio + 4, centred(r), l, c.enabled, r);
        return;
    }
    // Takes both push button styles and every button type not handled above.
    default: {
        RECTL b = r;
        // The default button carries a dark frame around its bevel.
        if ((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            canvas.edge(b, kBlack, kBlack);
            b = shrink(b, 1);
        }
        canvas.fill(b, kFace);
        canvas.raised(b);
        // A label wider than the button starts left of it, and the clip cuts it evenly at both
        // ends.
        const LONG left = b.left + (b.right - b.left - font::text_width(l.text)) / 2;
        canvas.control_text(left, centred(b), l, c.enabled, shrink(b, 2));
    }
    }
}

void draw_control(Canvas& canvas, const Control& c) {
    const RECT place = control_place(c);
    const RECTL r{place.left, place.top, place.right, place.bottom};
    if (c.kind == "button") return draw_button(canvas, c, r);
    if (c.kind == "static") {
        // The low five bits hold the static control's type. The record carries no image, so a
        // framed block marks its place.
        if ((c.style & 0x1F) == SS_BITMAP) {
            canvas.fill(r, kPlaceholder);
            canvas.edge(r, kDark, kDark);
            return;
        }
        LONG top = r.top;
        for (const Label& line : wrap(label(c.text), r.right - r.left)) {
            canvas.control_text(r.left, top, line, c.enabled, r);
            // Lines that run past the control's bottom are cut off by the clip `r`.
            top += font::kLineHeight;
        }
        return;
    }
    // Edit, combo and list boxes share this field; any other kind shows it empty.
    canvas.sunken(r);
    RECTL inside = shrink(r, 2);
    canvas.fill(inside, c.enabled ? kWindow : kFace);
    if (c.kind == "edit") {
        // The text skips label(), because an '&' in contents is an ordinary character; list items
        // and the window caption are treated the same way.
        canvas.text(inside.left + 2, centred(inside), Label{c.text}, c.enabled ? kBlack : kShadow, inside);
    } else if (c.kind == "combobox") {
        // The drop button is a square as high as the field's inside.
        const LONG side = inside.bottom - inside.top;
        const RECTL button{inside.right - side, inside.top, inside.right, inside.bottom};
        canvas.fill(button, kFace);
        canvas.raised(button);
        canvas.mask(button.left + (side - 7) / 2, button.top + (side - 4) / 2,
                    {"#######", ".#####.", "..###..", "...#..."}, c.enabled ? kBlack : kShadow);
        // A drop-down list shows its chosen item while it is closed.
        const bool chosen = c.selection >= 0 && static_cast<size_t>(c.selection) < c.items.size();
        // Ends where the button begins, so a long item is cut there. A selection of -1 or beyond
        // the items leaves the field blank.
        const RECTL field{inside.left, inside.top, button.left, inside.bottom};
        if (chosen)
            canvas.text(field.left + 2, centred(field), Label{c.items[static_cast<size_t>(c.selection)]},
                        c.enabled ? kBlack : kShadow, field);
    } else if (c.kind == "listbox") {
        LONG top = inside.top;
        for (size_t i = 0; i < c.items.size() && top < inside.bottom; ++i, top += font::kLineHeight) {
            const bool selected = static_cast<int>(i) == c.selection;
            // The last row may be cut to the box's inside. Rows start from item 0, so a selected
            // item further down than the box reaches is not seen.
            const RECTL row{inside.left, top, inside.right, std::min(top + font::kLineHeight, inside.bottom)};
            if (selected) canvas.fill(row, kSelection);
            canvas.text(row.left + 2, top + 2, Label{c.items[i]}, selected ? kWindow : (c.enabled ? kBlack : kShadow),
                        row);
        }
    }
}

}  // namespace

uint32_t Picture::pixel(LONG x, LONG y) const {
    // Negative values are ruled out before the casts, which would turn them into large unsigned
    // numbers.
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= width || static_cast<uint32_t>(y) >= height) return 0;
    const size_t at = (size_t{static_cast<uint32_t>(y)} * width + static_cast<uint32_t>(x)) * 3;
    return uint32_t{rgb[at]} << 16 | uint32_t{rgb[at + 1]} << 8 | rgb[at + 2];
}

RECT control_place(const Control& c) {
    const LONG left = kBorder, top = kBorder + kCaptionHeight;
    // Right and bottom are converted from the sum, not added up from converted parts, so
    // neighbours meet exactly: x 5 with width 5 ends at pixel 17, where a control at x 10 begins.
    // Converting separately would give 8 + 8 = 16.
    return {left + pixels(c.x), top + pixels(c.y), left + pixels(c.x + c.width), top + pixels(c.y + c.height)};
}

int text_width(const std::string& text) { return font::text_width(label(text).text); }

Picture draw(const Dialog& d, const std::string& caption) {
    // Negative sizes count as 0, leaving just the frame and caption. A dialog of 200 by 100 units
    // gives 350 + 6 = 356 by 175 + 18 + 6 = 199 pixels.
    const LONG width = pixels(std::max<LONG>(d.width, 0)) + 2 * kBorder;
    const LONG height = pixels(std::max<LONG>(d.height, 0)) + kCaptionHeight + 2 * kBorder;
    Canvas canvas(width, height);
    if (!canvas.ready()) return {};
    canvas.fill({0, 0, width, height}, kFace);
    canvas.edge({0, 0, width, height}, kFace, kDark);
    canvas.edge({1, 1, width - 1, height - 1}, kLight, kShadow);
    // One row shorter than kCaptionHeight, which leaves a line of face colour between the caption
    // and the controls.
    const RECTL bar{kBorder, kBorder, width - kBorder, kBorder + kCaptionHeight - 1};
    canvas.fill(bar, kCaption);
    canvas.text(bar.left + 4, centred(bar), Label{caption.empty() ? d.title : caption}, kCaptionText, bar);
    // Later controls paint over earlier ones where they overlap.
    for (const Control& c : d.controls) draw_control(canvas, c);
    return canvas.picture();
}

}  // namespace plat::console
