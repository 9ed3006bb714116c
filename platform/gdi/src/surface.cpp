// Engine bitmaps, device surfaces and device bitmaps, their association with a device, locking and
// deletion.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "engine.h"
#include "nt/pool.h"
#include "plat/gdi.h"

using plat::gdi::detail::Surface;
using plat::gdi::detail::report;

namespace plat::gdi::detail {
ULONG g_surfaces_generation = 0;  // see surfaces_generation()
ULONG g_next_uniq = 1;
}  // namespace plat::gdi::detail

namespace {

// 256 MiB. The size limits alone would let through 32768 x 32768 at 32 bpp, which is 4 GiB.
constexpr uint64_t kMaxBitsBytes = 256u << 20;

// Looked up on every drawing call, a copy's two surfaces several times: hashed, and the last two
// found kept beside the table (a handle is never used again, and a deleted one leaves them).
std::unordered_map<HSURF, std::unique_ptr<Surface>> g_surfaces;
// The pointer is borrowed from g_surfaces. It survives a rehash, because the table moves only the
// unique_ptr and not the Surface, but it dies with the entry.
struct Found {
    HSURF hsurf = nullptr;
    Surface* surface = nullptr;
};
// The most recently found surface is in the first slot.
Found g_found[2];
using plat::gdi::detail::g_next_uniq;
using plat::gdi::detail::g_surfaces_generation;
ULONG_PTR g_next_handle = 0x10000;

// Raising the generation also makes the renderer's kept views unfit, as they hold pointers and
// layouts taken from surfaces.
void forget_found() {
    g_found[0] = g_found[1] = Found{};
    ++g_surfaces_generation;
}

// The kept pointers go first, or they would outlive the Surface that the erase destroys.
void erase_surface(HSURF hsurf) {
    forget_found();
    g_surfaces.erase(hsurf);
}

// owned_bits is set only for memory EngCreateBitmap allocated itself, so bits supplied by a caller
// are left to the caller.
void free_surface(Surface& s) {
    if (s.owned_bits) ExFreePool(s.owned_bits);
    s.owned_bits = nullptr;
}

// Handles start again at 0x10000, so a kept entry could otherwise match a new surface's handle.
// The generation is not set back but counts on, which keeps views from before the reset from
// fitting again.
void start_state() {
    for (auto& [h, s] : g_surfaces) free_surface(*s);
    g_surfaces.clear();
    forget_found();
    g_next_handle = 0x10000;
    g_next_uniq = 1;
}
// Constructing the hook runs start_state immediately, so it has to stand below the variables that
// function uses: within one file they are initialized from top to bottom.
plat::gdi::detail::ResetHook hook(start_state);

bool valid_size(SIZEL sizl) { return sizl.cx > 0 && sizl.cy > 0 && sizl.cx <= 0x8000 && sizl.cy <= 0x8000; }

// Registers a surface without bits and returns a pointer the table owns. An injected failure gives
// nullptr without a report, a bad argument gives one with a report, and neither uses up a handle.
// A caller that fails later must take the surface out again with erase_surface.
Surface* new_surface(const char* call, SIZEL sizl, ULONG iFormat, USHORT iType) {
    if (plat::gdi::detail::injected_failure(call)) return nullptr;
    if (!valid_size(sizl) || plat::gdi::detail::format_bits(iFormat) == 0) {
        report(std::string(call) + ": bad size or format");
        return nullptr;
    }
    auto s = std::make_unique<Surface>();
    HSURF h = reinterpret_cast<HSURF>(g_next_handle++);
    s->so.hsurf = h;
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormat;
    s->so.iType = iType;
    s->so.iUniq = g_next_uniq++;
    ++g_surfaces_generation;
    Surface* raw = s.get();
    g_surfaces[h] = std::move(s);
    return raw;
}

// pvScan0 is the top row on screen and pvBits the lowest address. For 4 rows with lDelta = -16 and
// pvScan0 at base + 48, first becomes base + 48 - 16 * 3 = base, and cjBits is 16 * 4 = 64.
void set_bits(Surface* s, PVOID pvScan0, LONG lDelta) {
    const LONG cy = s->so.sizlBitmap.cy;
    s->so.pvScan0 = pvScan0;
    s->so.lDelta = lDelta;
    // The lowest row in memory; the address is only computed, never touched.
    uintptr_t first = reinterpret_cast<uintptr_t>(pvScan0);
    if (lDelta < 0) first += static_cast<uintptr_t>(lDelta) * static_cast<uintptr_t>(cy - 1);  // wraps on purpose
    s->so.pvBits = reinterpret_cast<PVOID>(first);
    s->so.cjBits = static_cast<ULONG>(static_cast<uint64_t>(std::llabs(lDelta)) * static_cast<uint64_t>(cy));
}

// Both checks come before the first assignment, so a refused association leaves the surface as it
// was.
bool associate(Surface* s, HDEV hdev, FLONG flHooks, const char* call) {
    auto* device = plat::gdi::detail::device_from(hdev);
    if (!device) {
        report(std::string(call) + ": unknown device");
        return false;
    }
    if (flHooks & ~FLONG(HOOK_FLAGS)) {
        report(std::string(call) + ": unknown hook flags");
        return false;
    }
    s->so.hdev = hdev;
    s->so.dhpdev = device->dhpdev;
    s->hooks = flHooks;
    // Colour masks are taken over only from a bit-field default palette; with any other, masks set
    // earlier stay in force. The generation rises because a change of masks does not show in the
    // SURFOBJ fields that a kept view compares.
    if (auto* pal = plat::gdi::detail::palette_from(device->devinfo.hpalDefault); pal && pal->mode == PAL_BITFIELDS) {
        s->has_masks = true;
        ++g_surfaces_generation;
        s->red = pal->red;
        s->green = pal->green;
        s->blue = pal->blue;
    }
    return true;
}

}  // namespace

namespace plat::gdi::detail {

// 0 stands for a format the engine does not support; new_surface relies on this to refuse it.
ULONG format_bits(ULONG iFormat) {
    switch (iFormat) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

// Keeps the two last found surfaces in order of use. A copy going back and forth between A and B
// only swaps the slots; a third surface C takes the first slot and pushes the older of the two
// out. A failed look-up changes nothing.
Surface* surface_from(HSURF hsurf) {
    // Empty slots hold a null handle, so null is kept from matching one.
    if (hsurf != nullptr && g_found[0].hsurf == hsurf) return g_found[0].surface;
    if (hsurf != nullptr && g_found[1].hsurf == hsurf) {
        std::swap(g_found[0], g_found[1]);
        return g_found[0].surface;
    }
    auto it = g_surfaces.find(hsurf);
    if (it == g_surfaces.end()) return nullptr;
    g_found[1] = g_found[0];
    g_found[0] = Found{hsurf, it->second.get()};
    return g_found[0].surface;
}


// The handle alone is not enough: a SURFOBJ copied or built by a caller may carry a valid hsurf.
// Only the object inside the Surface itself counts as the engine's, hence the comparison of
// addresses.
Surface* surface_of(SURFOBJ* pso) {
    if (!pso) return nullptr;
    Surface* s = surface_from(pso->hsurf);
    return s && &s->so == pso ? s : nullptr;
}

// A new iUniq tells whoever caches the surface's content that it has changed. Objects that are not
// the engine's own are left alone.
void touch(SURFOBJ* pso) {
    if (Surface* s = surface_of(pso)) s->so.iUniq = g_next_uniq++;
}

// A surface's own masks win over the defaults of its format, which are 5-5-5 for 16 bpp and 8-8-8
// for 24 and 32 bpp. Indexed formats without masks give false and leave the outputs untouched;
// each output pointer may be null.
bool surface_bitfields(SURFOBJ* pso, FLONG* red, FLONG* green, FLONG* blue) {
    FLONG r = 0, g = 0, b = 0;
    Surface* s = surface_of(pso);
    const ULONG format = pso ? pso->iBitmapFormat : 0;
    if (s && s->has_masks) {
        r = s->red, g = s->green, b = s->blue;
    } else if (format == BMF_16BPP) {
        r = 0x7C00, g = 0x03E0, b = 0x001F;
    } else if (format == BMF_24BPP || format == BMF_32BPP) {
        r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    } else {
        return false;
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
    return true;
}

}  // namespace plat::gdi::detail

namespace plat::gdi {
size_t live_surfaces() { return g_surfaces.size(); }

bool set_surface_masks(HSURF hsurf, FLONG red, FLONG green, FLONG blue) {
    Surface* s = detail::surface_from(hsurf);
    if (!s) return false;
    s->has_masks = true;
    s->red = red, s->green = green, s->blue = blue;
    // Needed for the new masks to reach the renderer, whose kept views hold the old layout.
    ++g_surfaces_generation;
    return true;
}

// Either step may fail: without a surface both members stay unset, and with a failed lock only so_
// does. The destructor and row test for this.
Bitmap::Bitmap(LONG cx, LONG cy, ULONG iFormat, FLONG fl) {
    hsurf_ = reinterpret_cast<HSURF>(EngCreateBitmap({cx, cy}, 0, iFormat, fl, nullptr));
    if (hsurf_) so_ = EngLockSurface(hsurf_);
}

// Unlocking comes first, since EngDeleteSurface reports a surface that is still locked.
Bitmap::~Bitmap() {
    if (so_) EngUnlockSurface(so_);
    if (hsurf_) EngDeleteSurface(hsurf_);
}

// Row 0 is the top row in both orientations, because lDelta is negative for a bottom-up bitmap and
// pvScan0 then points at the last row in memory.
BYTE* Bitmap::row(LONG y) const {
    if (!so_ || y < 0 || y >= so_->sizlBitmap.cy) return nullptr;
    return static_cast<BYTE*>(so_->pvScan0) + static_cast<intptr_t>(y) * so_->lDelta;
}

// 0 means either an unknown surface or one without hooks.
FLONG surface_hooks(HSURF hsurf) {
    Surface* s = detail::surface_from(hsurf);
    return s ? s->hooks : 0;
}
}  // namespace plat::gdi

namespace detail = plat::gdi::detail;

extern "C" {

HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
    Surface* s = new_surface("EngCreateBitmap", sizl, iFormat, STYPE_BITMAP);
    if (!s) return nullptr;
    s->so.fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_NOZEROINIT | BMF_DONTCACHE | BMF_USERMEM |
                                                  BMF_KMSECTION | BMF_NOTSYSMEM | BMF_WINDOW_BLT));
    LONG stride = lWidth;
    if (!pvBits) {
        // Rows are rounded up to 32 bits: 10 pixels at 24 bpp are 240 bits, and (240 + 31) / 32 *
        // 4 gives 32 bytes.
        const uint64_t row = (static_cast<uint64_t>(sizl.cx) * detail::format_bits(iFormat) + 31) / 32 * 4;
        // A wider pitch asked for by the caller is kept; one too small for a row is replaced by
        // the minimum.
        if (lWidth < 0 || static_cast<uint64_t>(lWidth) < row) stride = static_cast<LONG>(row);
        const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(sizl.cy);
        if (bytes > kMaxBitsBytes) {
            report("EngCreateBitmap: bitmap too large");
            // The surface is already in the table at this point, so each failure from here on must
            // remove it.
            erase_surface(s->so.hsurf);
            return nullptr;
        }
        pvBits = ExAllocatePoolWithTag(PagedPool, static_cast<SIZE_T>(bytes), detail::kTagBits);
        if (!pvBits) {
            erase_surface(s->so.hsurf);
            return nullptr;
        }
        // The bits are cleared even when BMF_NOZEROINIT is given.
        std::memset(pvBits, 0, static_cast<size_t>(bytes));
        s->owned_bits = pvBits;
    }
    if (fl & BMF_TOPDOWN) {
        set_bits(s, pvBits, stride);
    } else {
        // Bottom-up: the top row lies last in memory and the pitch is negative. With a stride of
        // 32 and 3 rows, pvScan0 is pvBits + 64 and set_bits works its way back to pvBits.
        uintptr_t last = reinterpret_cast<uintptr_t>(pvBits) +
                         static_cast<uintptr_t>(stride) * static_cast<uintptr_t>(sizl.cy - 1);
        set_bits(s, reinterpret_cast<PVOID>(last), -stride);
    }
    return reinterpret_cast<HBITMAP>(s->so.hsurf);
}

// The surface gets a format and a size but no pixel memory; EngModifySurface can supply bits
// later.
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    Surface* s = new_surface("EngCreateDeviceSurface", sizl, iFormatCompat, STYPE_DEVICE);
    if (!s) return nullptr;
    s->so.dhsurf = dhsurf;
    return s->so.hsurf;
}

HBITMAP APIENTRY EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    Surface* s = new_surface("EngCreateDeviceBitmap", sizl, iFormatCompat, STYPE_DEVBITMAP);
    if (!s) return nullptr;
    s->so.dhsurf = dhsurf;
    return reinterpret_cast<HBITMAP>(s->so.hsurf);
}

BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    if (detail::injected_failure("EngAssociateSurface")) return FALSE;
    Surface* s = detail::surface_from(hsurf);
    if (!s) {
        report("EngAssociateSurface: unknown surface");
        return FALSE;
    }
    return associate(s, hdev, flHooks, "EngAssociateSurface");
}

// All arguments are checked before anything is stored, and associate makes its own checks before
// it writes, so a refused call changes nothing. A null dhsurf or pvScan0 means that the present
// value stays.
BOOL APIENTRY EngModifySurface(HSURF hsurf, HDEV hdev, FLONG flHooks, FLONG flSurface, DHSURF dhsurf, VOID* pvScan0,
                               LONG lDelta, VOID* pvReserved) {
    if (detail::injected_failure("EngModifySurface")) return FALSE;
    Surface* s = detail::surface_from(hsurf);
    if (!s || pvReserved) {
        report("EngModifySurface: unknown surface or reserved argument set");
        return FALSE;
    }
    if (flSurface & ~FLONG(MS_NOTSYSTEMMEMORY | MS_SHAREDACCESS)) {
        report("EngModifySurface: unknown surface flags");
        return FALSE;
    }
    if (pvScan0 && lDelta == 0) {
        report("EngModifySurface: bits without a pitch");
        return FALSE;
    }
    if (!associate(s, hdev, flHooks, "EngModifySurface")) return FALSE;
    s->surface_flags = flSurface;
    if (dhsurf) s->so.dhsurf = dhsurf;
    if (pvScan0) {
        // The engine can now draw on the surface itself.
        set_bits(s, pvScan0, lDelta);
        // With bits to draw on, a device surface becomes an ordinary bitmap to the engine.
        s->so.iType = STYPE_BITMAP;
        if (flSurface & MS_NOTSYSTEMMEMORY) s->so.fjBitmap |= BMF_NOTSYSMEM;
    }
    return TRUE;
}

// Locks are counted, not exclusive, and every lock of a surface returns the same object. It lives
// inside the table's Surface, so the pointer ends with EngDeleteSurface or a reset whatever the
// count.
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf) {
    if (detail::injected_failure("EngLockSurface")) return nullptr;
    Surface* s = detail::surface_from(hsurf);
    if (!s) {
        report("EngLockSurface: unknown surface");
        return nullptr;
    }
    ++s->locks;
    return &s->so;
}

// Takes only the pointer EngLockSurface returned; a copy of the SURFOBJ fails the address test in
// surface_of and is reported.
VOID APIENTRY EngUnlockSurface(SURFOBJ* pso) {
    Surface* s = detail::surface_of(pso);
    if (!s || s->locks == 0) {
        report("EngUnlockSurface: surface not locked");
        return;
    }
    --s->locks;
}

BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
    // Searches the table directly, so a surface about to go is not put among the kept ones.
    auto it = g_surfaces.find(hsurf);
    if (it == g_surfaces.end()) {
        report("EngDeleteSurface: unknown surface");
        return FALSE;
    }
    // A lock does not prevent the deletion, it only adds a report; pointers from earlier locks are
    // dead afterwards.
    if (it->second->locks) report("EngDeleteSurface: surface deleted while locked");
    free_surface(*it->second);
    erase_surface(hsurf);
    return TRUE;
}
}
