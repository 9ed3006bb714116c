// Brush objects: solid colours, and pattern brushes that the target's driver realises on demand.
#include <cstring>

#include "engine.h"
#include "nt/pool.h"
#include "plat/gdi.h"

using plat::gdi::detail::Brush;
using plat::gdi::detail::report;

namespace {
// Keeps the engine's brushes in a registry, so a BRUSHOBJ pointer coming from a driver can be
// looked up before use. A solid brush carries its colour, while pattern and dithered brushes carry
// 0xFFFFFFFF and remember their target. BRUSHOBJ_pvGetRbrush realises those on first request: it
// calls the target device's DrvRealizeBrush, which allocates through BRUSHOBJ_pvAllocRbrush, then
// keeps the memory in pvRbrush for later requests.
plat::gdi::detail::Registry<Brush> g_brushes;
void start_state() { g_brushes.clear(); }
plat::gdi::detail::ResetHook hook(start_state);

void free_allocation(Brush* b) {
    if (b->allocation) ExFreePool(b->allocation);
    b->allocation = nullptr;
}
}  // namespace

namespace plat::gdi::detail {
Brush* brush_of(BRUSHOBJ* pbo) { return g_brushes.find(pbo); }
void brush_register(Brush* b) { g_brushes.add(b); }
void brush_unregister(Brush* b) { g_brushes.remove(b); }
}  // namespace plat::gdi::detail

namespace plat::gdi {

Brush::Brush() : b_(std::make_unique<detail::Brush>()) { detail::brush_register(b_.get()); }
Brush::~Brush() {
    // A brush that was moved from has a null b_ and nothing to release.
    if (!b_) return;
    free_allocation(b_.get());
    detail::brush_unregister(b_.get());
}
// Only the owning pointer moves, so the registered object keeps its address and pointers from
// get() stay valid.
Brush::Brush(Brush&&) noexcept = default;

Brush Brush::solid(ULONG color) {
    Brush b;
    b.b_->bo.iSolidColor = color;
    return b;
}

Brush Brush::pattern(SURFOBJ* target, SURFOBJ* pattern, XLATEOBJ* pxlo, SURFOBJ* mask) {
    Brush b;
    b.b_->bo.iSolidColor = 0xFFFFFFFF;
    b.b_->target = target;
    b.b_->pattern = pattern;
    b.b_->pxlo = pxlo;
    b.b_->mask = mask;
    return b;
}

Brush Brush::dithered(SURFOBJ* target, ULONG rgb) {
    Brush b;
    b.b_->bo.iSolidColor = 0xFFFFFFFF;
    b.b_->target = target;
    // The flag tells the driver that the low 24 bits are a colour: an rgb of 0xFF123456
    // contributes 0x123456.
    b.b_->hatch = RB_DITHERCOLOR | (rgb & 0xFFFFFF);
    return b;
}

BRUSHOBJ* Brush::get() { return &b_->bo; }
unsigned Brush::realizations() const { return b_->realizations; }

}  // namespace plat::gdi

extern "C" {

PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
    Brush* b = plat::gdi::detail::brush_of(pbo);
    if (!b || cj == 0) {
        report("BRUSHOBJ_pvAllocRbrush: not an engine brush or no size");
        return nullptr;
    }
    if (b->bo.pvRbrush) {
        report("BRUSHOBJ_pvAllocRbrush: the brush is already realised");
        return nullptr;
    }
    // A second allocation within one realisation replaces the first, whose pointer is dead from
    // here on.
    free_allocation(b);
    b->allocation = ExAllocatePoolWithTag(PagedPool, cj, plat::gdi::detail::kTagRbrush);
    if (b->allocation) std::memset(b->allocation, 0, cj);
    return b->allocation;
}

PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
    Brush* b = plat::gdi::detail::brush_of(pbo);
    if (!b) {
        report("BRUSHOBJ_pvGetRbrush: not an engine brush");
        return nullptr;
    }
    if (b->bo.pvRbrush) return b->bo.pvRbrush;
    if (b->bo.iSolidColor != 0xFFFFFFFF || !b->target) return nullptr;
    auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(
        plat::gdi::detail::device_entry(b->target->hdev, INDEX_DrvRealizeBrush));
    if (!realize) return nullptr;
    ++b->realizations;
    BOOL ok = realize(pbo, b->target, b->pattern, b->mask, b->pxlo, b->hatch);
    if (ok && !b->allocation) report("DrvRealizeBrush answered TRUE without allocating a realisation");
    // A failed realisation leaves pvRbrush null, so the next request calls the driver again and
    // counts once more.
    if (!ok || !b->allocation) {
        free_allocation(b);
        return nullptr;
    }
    b->bo.pvRbrush = b->allocation;
    return b->bo.pvRbrush;
}

ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) { return pbo ? pbo->iSolidColor : 0xFFFFFFFF; }
}
