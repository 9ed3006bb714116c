/*
 * Settles once, when a translation is built, which of four ways pixel values are mapped, so that
 * Map only switches on the result. The identity test must come first, since the channel branch
 * would also accept those cases.
 */
#include "xlate.h"

namespace render {

Xlate::Xlate(XLATEOBJ* pxlo, const Layout& src, const Layout& dst) : pxlo_(pxlo), src_(src), dst_(dst) {
    if (Identity(pxlo, src, dst)) {
        kind_ = Kind::Identity;
    } else if (pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0) {
        kind_ = Kind::Channels;
    } else if ((pxlo->flXlate & XO_TABLE) != 0 && pxlo->pulXlate != nullptr) {
        kind_ = Kind::Table;
        table_ = pxlo->pulXlate;
        cEntries_ = pxlo->cEntries;
    } else {
        kind_ = Kind::Function;
    }
}

}  // namespace render
