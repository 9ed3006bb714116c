// The engine's own records behind the objects it hands drivers. Shared by the engine's sources and
// the fall-back renderer; never seen by a driver.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "gdi/ddi.h"

namespace plat::gdi::detail {

// Misuse of the interface (unknown handles, unbalanced semaphores, ...) is recorded, never fatal.
void report(const std::string& what);

// The live objects of one kind the engine made, so a pointer a driver hands back can be checked.
template <typename T>
class Registry {
public:
    T* find(const void* p) const {
        auto* t = static_cast<T*>(const_cast<void*>(p));
        return items_.count(t) ? t : nullptr;
    }
    void add(T* t) { items_.insert(t); }
    void remove(T* t) { items_.erase(t); }
    void clear() { items_.clear(); }

private:
    std::set<T*> items_;
};

// Pool tags of the engine's own allocations.
constexpr ULONG kTagBits = MakePoolTag("Gbit");
constexpr ULONG kTagRbrush = MakePoolTag("Gbru");
constexpr ULONG kTagUser = MakePoolTag("Gusr");

// An engine call a test made fail (plat::gdi::fail_call): true when this call is to fail.
bool injected_failure(const char* call);

// ---- devices: the engine's record of one enabled display driver instance
struct Device {
    PFN fns[INDEX_LAST] = {};  // the driver's table by index
    DHPDEV dhpdev = nullptr;
    HANDLE hDriver = nullptr;
    GDIINFO gdiinfo{};
    DEVINFO devinfo{};
};
Device* device_from(HDEV hdev);
void device_register(Device* device);
void device_unregister(Device* device);
// The driver's entry point for `index` of the device `hdev`, or nullptr.
PFN device_entry(HDEV hdev, ULONG index);

// ---- surfaces
struct Surface {
    SURFOBJ so{};  // first: a SURFOBJ* is the surface
    FLONG hooks = 0;
    FLONG surface_flags = 0;  // MS_ flags of EngModifySurface
    PVOID owned_bits = nullptr;  // bits the engine allocated
    unsigned locks = 0;
    bool has_masks = false;  // colour masks from the device's palette or set by a test
    FLONG red = 0, green = 0, blue = 0;
};
Surface* surface_from(HSURF hsurf);
Surface* surface_of(SURFOBJ* pso);
// Changes whenever a surface is made or deleted or its colour masks change: what was worked out
// from a SURFOBJ's fields and its engine object stays true while this stays the same.
extern ULONG g_surfaces_generation;
inline ULONG surfaces_generation() { return g_surfaces_generation; }
// Drawing changed the surface: a new iUniq, so caches keyed on it miss.
void touch(SURFOBJ* pso);
// The same for a SURFOBJ known to be an engine surface's own (surface_of finds it).
extern ULONG g_next_uniq;
inline void touch_own(SURFOBJ* pso) { pso->iUniq = g_next_uniq++; }
// Bits per pixel of a BMF_ format, 0 for formats without plain pixels.
ULONG format_bits(ULONG iFormat);
// Red, green and blue masks of a surface's pixels; false for an indexed (1, 4, 8 bpp) surface. Without a
// palette of its own: 5-5-5 at 16 bpp, 8-8-8 at 24 and 32 bpp.
bool surface_bitfields(SURFOBJ* pso, FLONG* red, FLONG* green, FLONG* blue);

// ---- regions and clip objects
inline bool empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }
// The common part of a and b into *out; false when they do not meet.
inline bool intersect(const RECTL& a, const RECTL& b, RECTL* out) {
    *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return !empty(*out);
}
// A region as y-x bands: rectangles sorted by top then left, not overlapping; those of one band share
// top and bottom.
std::vector<RECTL> make_bands(const std::vector<RECTL>& rects);
RECTL bounds_of(const std::vector<RECTL>& rects);

// An enumeration of a region's rectangles in one of the CD_ directions, handed out in batches.
struct Enumeration {
    std::vector<RECTL> order;
    size_t next = 0;
    bool started = false;
    // The count (or 0xFFFFFFFF above cLimit); bad arguments are reported and enumerate nothing.
    ULONG start(const char* call, const std::vector<RECTL>& bands, ULONG iType, ULONG iDirection, ULONG cLimit);
    BOOL next_batch(const char* call, ULONG cj, ULONG* pul);
};
// The two calls on an object that may not be the engine's (e == nullptr): reported, nothing enumerated.
ULONG enum_start(const char* call, Enumeration* e, const std::vector<RECTL>* bands, ULONG iType, ULONG iDirection,
                 ULONG cLimit);
BOOL enum_next(const char* call, Enumeration* e, ULONG cj, ULONG* pul);

struct Clip {
    CLIPOBJ co{};
    std::vector<RECTL> bands;  // the region: DC_RECT and DC_TRIVIAL hold rclBounds alone
    Enumeration e;
};
Clip* clip_of(CLIPOBJ* pco);
void clip_register(Clip* clip);
void clip_unregister(Clip* clip);
// The rectangles a drawing call may touch inside `bound`: `bound` itself without a clip object or for
// DC_TRIVIAL, else each clip rectangle intersected with it (empty ones left out).
std::vector<RECTL> clip_rects(CLIPOBJ* pco, const RECTL& bound);

// ---- palettes and colour translation
struct Palette {
    PALOBJ po{};  // first: a PALOBJ* is the palette
    ULONG mode = 0;
    std::vector<ULONG> colors;  // PAL_INDEXED entries, PALETTEENTRY byte order
    FLONG red = 0, green = 0, blue = 0;
};
Palette* palette_from(HPALETTE hpal);
Palette* palette_of(PALOBJ* ppalo);
// A colour of `pal` as 0x00BBGGRR, and the colour of `pal` closest to an 0x00BBGGRR value.
ULONG palette_to_rgb(const Palette& pal, ULONG color);
ULONG palette_from_rgb(const Palette& pal, ULONG rgb);

struct Xlate {
    XLATEOBJ xo{};
    std::vector<ULONG> table;
    std::unique_ptr<Palette> src, dst;  // copies, so the object outlives the palettes it came from
};
Xlate* xlate_of(XLATEOBJ* pxlo);
void xlate_register(Xlate* xlate);
void xlate_unregister(Xlate* xlate);
// XLATEOBJ_iXlate, with a NULL object meaning no translation.
ULONG xlate(XLATEOBJ* pxlo, ULONG color);

// ---- brushes
struct Brush {
    BRUSHOBJ bo{};
    SURFOBJ* target = nullptr;   // where the brush is used; its device realises it
    SURFOBJ* pattern = nullptr;  // pattern brushes
    SURFOBJ* mask = nullptr;
    XLATEOBJ* pxlo = nullptr;
    ULONG hatch = 0;             // iHatch handed to DrvRealizeBrush
    PVOID allocation = nullptr;  // from BRUSHOBJ_pvAllocRbrush during a realisation
    unsigned realizations = 0;   // calls of DrvRealizeBrush
};
Brush* brush_of(BRUSHOBJ* pbo);
void brush_register(Brush* brush);
void brush_unregister(Brush* brush);

// ---- paths
struct PathRecord {
    FLONG flags = 0;  // PD_ flags
    std::vector<POINTFIX> points;
};
struct Path {
    PATHOBJ po{};
    std::vector<PathRecord> records;
    size_t next = 0;
    // clip-line enumeration
    std::vector<CLIPLINE> lines;  // one per line with at least one run (runs in `runs`)
    std::vector<std::vector<RUN>> runs;
    size_t line = 0, run = 0;
};
Path* path_of(PATHOBJ* ppo);
void path_register(Path* path);
void path_unregister(Path* path);
void path_update(Path* path);  // fl and cCurves from the records

// ---- text
struct String {
    STROBJ so{};
    std::vector<GLYPHPOS> glyphs;
    std::vector<std::unique_ptr<ULONG[]>> images;  // GLYPHBITS storage, ULONG-aligned
    std::vector<std::unique_ptr<GLYPHDEF>> defs;
    std::u16string text;
    ULONG batch = 16;  // glyphs per STROBJ_bEnum when pgp is not given
    size_t next = 0;
};
String* string_of(STROBJ* pstro);
void string_register(String* str);
void string_unregister(String* str);

// ---- the log of the engine's drawing routines a driver called
}  // namespace plat::gdi::detail
namespace plat::gdi {
struct EngineCall;
}
namespace plat::gdi::detail {
// A call's common arguments as they were taken, made into its EngineCall only when the log is read:
// a small drawing call then pays for a few stores rather than a whole record.
struct CallNote {
    const char* routine;
    size_t length;
    SURFOBJ* target;
    SURFOBJ* source;
    SURFOBJ target_state, source_state;  // valid where target and source are given
    CLIPOBJ* clip;
    XLATEOBJ* xlate;
    BRUSHOBJ* brush;
    RECTL rect;
    POINTL source_point, brush_origin;
    bool has_source_point, has_brush_origin;
    ROP4 rop4;
    BOOL result;
    // Completed by the routines that take them.
    SURFOBJ* mask;
    BLENDOBJ* blend;
    RECTL source_rect;
    bool has_source_rect;
    ULONG mode;
};
// The notes not yet made into records; every other reader of the log goes through the functions below.
struct CallNotes {
    std::vector<CallNote> room;  // only grows: the notes in use are its first `used`
    size_t used = 0;
    CallNote& add() {
        if (used == room.size()) grow();
        return room[used++];
    }
    void grow();
};
extern CallNotes g_call_notes;
EngineCall& last_call();  // the last call's full record, for its routine to complete
BOOL answer_call(BOOL result);  // stores the result in the last record and hands it back

// ---- windows
struct Window;
Window* window_of(WNDOBJ* pwo);
// A call into a driver made on behalf of a user-mode caller (an escape): while one runs, guarded
// copies reach only the current process's memory, as a probe of a user-mode caller's address does.
extern int g_user_mode_calls;
struct UserModeCall {
    UserModeCall() { ++g_user_mode_calls; }
    ~UserModeCall() { --g_user_mode_calls; }
    UserModeCall(const UserModeCall&) = delete;
    UserModeCall& operator=(const UserModeCall&) = delete;
};

// Window objects made since the last notification hear of their first region, as after any call into
// a driver that created them.
void notify_new_windows();
// The window object of `hwnd` on device `hdev`; NULL when the driver made none.
WNDOBJ* wndobj_of(HWND hwnd, HDEV hdev);

}  // namespace plat::gdi::detail

namespace plat::gdi::detail {
// Each part of the engine puts its state back to the start state through a hook run by reset().
struct ResetHook {
    explicit ResetHook(void (*fn)());
};
}  // namespace plat::gdi::detail
