// Colour translation of source pixel values into target pixel values.
#pragma once

#include "surface.h"

namespace render {

// Without a translation object (or with a trivial one) values pass unchanged, except between two
// different bit-field layouts, where the colour channels are carried over.
class Xlate {
public:
    Xlate(XLATEOBJ* pxlo, const Layout& src, const Layout& dst);
    // Whether values pass unchanged, as Trivial() of such an object would say.
    static bool Identity(XLATEOBJ* pxlo, const Layout& src, const Layout& dst) {
        return (pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0) &&
               (src.indexed || dst.indexed || SameLayout(src, dst));
    }
    bool Trivial() const { return kind_ == Kind::Identity; }
    // Whether a translation object (not just a change of layout) decides the colours.
    bool Translates() const { return kind_ == Kind::Table || kind_ == Kind::Function; }
    ULONG Map(ULONG v) {
        switch (kind_) {
        case Kind::Identity:
            return v;
        case Kind::Table:
            return v < cEntries_ ? table_[v] : 0;
        case Kind::Channels:
            return FromArgb(dst_, ToArgb(src_, v));
        default:
            if (!cached_ || v != lastIn_) {
                lastIn_ = v;
                lastOut_ = XLATEOBJ_iXlate(pxlo_, v);
                cached_ = true;
            }
            return lastOut_;
        }
    }
    void MapRow(ULONG* v, LONG n) {
        if (kind_ == Kind::Identity) return;
        for (LONG i = 0; i < n; ++i) v[i] = Map(v[i]);
    }

private:
    enum class Kind { Identity, Table, Channels, Function };
    Kind kind_ = Kind::Identity;
    XLATEOBJ* pxlo_ = nullptr;
    Layout src_, dst_;
    const ULONG* table_ = nullptr;
    ULONG cEntries_ = 0;
    bool cached_ = false;
    ULONG lastIn_ = 0;
    ULONG lastOut_ = 0;
};

}  // namespace render
