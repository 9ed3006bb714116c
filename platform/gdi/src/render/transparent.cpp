// EngTransparentBlt: copies (stretching to the nearest pixel) every source pixel except those equal
// to the transparent colour, which is compared in the source's own format before translation.
#include "hooks.h"
#include "stretch.h"
#include "xlate.h"

using namespace render;

// Each piece of a target row is read, changed where the source differs from the key, and written
// back whole. Pixels under transparent source pixels thus get their own value again.
static BOOL TransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG /*ulReserved*/) {
    Stretch st;
    if (!MakeStretch(psoDst, psoSrc, prclDst, prclSrc, &st)) return FALSE;
    Xlate xl(pxlo, st.src.fmt, st.dst.fmt);
    // Bits a source pixel cannot hold are dropped, or the key could never match: for an 8 bpp
    // source 0x1FF becomes 0xFF.
    ULONG key = iTransColor & st.src.fmt.valueMask;
    LONG sw = st.x.srcHi - st.x.srcLo;
    Scratch<ULONG> srowRoom, lineRoom;
    ULONG* srow = srowRoom.Get(static_cast<size_t>(sw));
    ForEachStretchRow(st, pco, [&](const RECTL& piece, LONG sy, const LONG* sx) {
        LONG n = piece.right - piece.left;
        ULONG* line = lineRoom.Get(static_cast<size_t>(n));
        // The whole source span is read for each piece, however narrow, so that any column sx
        // names is present.
        ReadRow(st.src, st.x.srcLo, sy, sw, srow);
        ReadRow(st.dst, piece.left, piece.top, n, line);
        for (LONG i = 0; i < n; ++i) {
            // sx holds source columns, while srow starts at srcLo: with srcLo = 10, column 13 is
            // srow[3]. The comparison precedes Map because the key is a source value.
            ULONG s = srow[sx[i] - st.x.srcLo];
            if (s != key) line[i] = xl.Map(s);
        }
        WriteRow(st.dst, piece.left, piece.top, n, line);
    });
    Drawn(psoDst);
    return TRUE;
}

BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                       ULONG iTransColor, ULONG ulReserved) {
    render::Called("EngTransparentBlt", psoDst, psoSrc, pco, pxlo, prclDst, nullptr, nullptr, nullptr, 0);
    plat::gdi::detail::CallNote& c = render::Noted();
    render::NoteSourceRect(c, prclSrc);
    c.mode = iTransColor;
    return render::Answered(TransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved));
}
