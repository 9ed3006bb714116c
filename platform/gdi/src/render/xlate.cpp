#include "xlate.h"

namespace render {

namespace {

bool SameLayout(const Layout& a, const Layout& b) {
    return a.bpp == b.bpp && a.mask[0] == b.mask[0] && a.mask[1] == b.mask[1] && a.mask[2] == b.mask[2];
}

}  // namespace

Xlate::Xlate(XLATEOBJ* pxlo, const Layout& src, const Layout& dst) : pxlo_(pxlo), src_(src), dst_(dst) {
    if (pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0) {
        kind_ = (src.indexed || dst.indexed || SameLayout(src, dst)) ? Kind::Identity : Kind::Channels;
    } else if ((pxlo->flXlate & XO_TABLE) != 0 && pxlo->pulXlate != nullptr) {
        kind_ = Kind::Table;
        table_ = pxlo->pulXlate;
        cEntries_ = pxlo->cEntries;
    } else {
        kind_ = Kind::Function;
    }
}

}  // namespace render
