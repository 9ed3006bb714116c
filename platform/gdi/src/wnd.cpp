// Window objects: the engine tracks a window's client region for a driver and tells it of changes.
#include <algorithm>
#include <list>
#include <map>

#include "engine.h"
#include "plat/gdi.h"

using plat::gdi::detail::report;

namespace plat::gdi::detail {
// One driver-visible window object with the engine's own bookkeeping behind it. It holds its own
// copy of the region, which set_region refreshes from WindowState.
struct Window {
    WNDOBJ wo{};  // first: a WNDOBJ* is the window object
    HWND hwnd = nullptr;
    PWNDOBJCHANGEPROC pfn = nullptr;
    FLONG fl = 0;
    int pixel_format = 0;
    HDEV hdev = nullptr;
    std::vector<RECTL> bands;
    Enumeration e;
    bool told = false;  // has heard of its region once
};
}  // namespace plat::gdi::detail

using plat::gdi::detail::Window;

namespace {

struct WindowState {
    RECTL client;
    std::vector<RECTL> bands;
    ULONG pid = 0;  // the process whose window it is
};

std::map<HWND, WindowState> g_windows;
// A list, because drivers hold WNDOBJ pointers into its nodes: adding or erasing one object must
// leave the others where they are.
std::list<Window> g_wndobjs;
std::vector<plat::gdi::SpriteControl> g_sprite_controls;
// Not put back by start_state, so region numbers keep rising across resets.
ULONG g_next_uniq = 1;

void start_state() {
    g_windows.clear();
    g_wndobjs.clear();
    g_sprite_controls.clear();
}
plat::gdi::detail::ResetHook hook(start_state);

// Each region the object asked for; deltas are handed as the whole new region.
void tell(Window& w) {
    static const std::pair<FLONG, FLONG> kinds[] = {{WO_RGN_CLIENT_DELTA, WOC_RGN_CLIENT_DELTA},
                                                    {WO_RGN_CLIENT, WOC_RGN_CLIENT},
                                                    {WO_RGN_SURFACE_DELTA, WOC_RGN_SURFACE_DELTA},
                                                    {WO_RGN_SURFACE, WOC_RGN_SURFACE}};
    // Set before the callbacks run, so that a nested notify_new_windows does not announce this
    // object again. It is set for an object without a callback too.
    w.told = true;
    for (auto [asked, change] : kinds)
        if ((w.fl & asked) && w.pfn) w.pfn(&w.wo, change);
}

// A process's windows go with it.
struct ProcessEndHook {
    ProcessEndHook() {
        plat::gdi::on_process_end([](ULONG pid) {
            std::vector<HWND> gone;
            // The handles are collected first because window_destroy erases from g_windows, which
            // would invalidate the iterator of this loop.
            for (auto& [hwnd, state] : g_windows)
                if (state.pid == pid) gone.push_back(hwnd);
            for (HWND hwnd : gone) plat::gdi::window_destroy(hwnd);
        });
    }
} g_process_end_hook;

// Copies the region into the object without calling the driver; callers decide when to tell it.
void set_region(Window& w, const WindowState& state) {
    w.bands = state.bands;
    w.wo.rclClient = state.client;
    CLIPOBJ& co = w.wo.coClient;
    // A new number for each region lets a driver that caches by iUniq notice the change.
    co.iUniq = g_next_uniq++;
    co.rclBounds = plat::gdi::detail::bounds_of(state.bands);
    // One band or none counts as a plain rectangle described by rclBounds alone; two or more must
    // be enumerated.
    co.iDComplexity = state.bands.size() > 1 ? DC_COMPLEX : DC_RECT;
    co.iFComplexity = state.bands.size() > 1 ? FC_COMPLEX : FC_RECT;
    co.iMode = TC_RECTANGLES;
}

}  // namespace

namespace plat::gdi::detail {
// Compares addresses and never reads through pwo, so a null or stale pointer simply yields
// nullptr.
Window* window_of(WNDOBJ* pwo) {
    for (auto& w : g_wndobjs)
        if (&w.wo == pwo) return &w;
    return nullptr;
}

WNDOBJ* wndobj_of(HWND hwnd, HDEV hdev) {
    for (auto& w : g_wndobjs)
        if (w.hwnd == hwnd && w.hdev == hdev) return &w.wo;
    return nullptr;
}

// Announces objects that EngCreateWnd made without calling the driver. They are gathered before
// the first callback, so an object created inside a callback waits for the next round.
void notify_new_windows() {
    std::vector<Window*> fresh;
    for (auto& w : g_wndobjs)
        if (!w.told) fresh.push_back(&w);
    for (Window* w : fresh) tell(*w);
    // The closing WOC_CHANGED, with no object, comes after all the region calls. It is sent once
    // per object, so two objects sharing a callback bring it twice.
    for (Window* w : fresh)
        if (w->pfn) w->pfn(nullptr, WOC_CHANGED);
}
}  // namespace plat::gdi::detail

namespace plat::gdi {

bool window_create(HWND hwnd, RECTL client, const std::vector<RECTL>& visible) {
    if (!hwnd || g_windows.count(hwnd)) return false;
    // The window belongs to the process current at this moment, and goes when that process ends.
    g_windows[hwnd] = {client, detail::make_bands(visible), current_process()};
    return true;
}

bool window_update(HWND hwnd, RECTL client, const std::vector<RECTL>& visible) {
    auto it = g_windows.find(hwnd);
    if (it == g_windows.end()) return false;
    it->second.client = client;
    it->second.bands = detail::make_bands(visible);
    std::vector<Window*> told;
    for (auto& w : g_wndobjs) {
        if (w.hwnd != hwnd) continue;
        // The object must hold the new region before tell(), since the callback receives the
        // object itself. A new object told here is skipped by notify_new_windows later.
        set_region(w, it->second);
        tell(w);
        told.push_back(&w);
    }
    for (Window* w : told)
        if (w->pfn) w->pfn(nullptr, WOC_CHANGED);
    return true;
}

bool window_destroy(HWND hwnd) {
    // The window's state goes first, so an EngCreateWnd for this handle from within the delete
    // callback is refused.
    if (!g_windows.erase(hwnd)) return false;
    for (auto it = g_wndobjs.begin(); it != g_wndobjs.end();) {
        if (it->hwnd != hwnd) {
            ++it;
            continue;
        }
        // The driver hears of the deletion while the object still exists; the node is freed only
        // after the callback returns.
        if (it->pfn) it->pfn(&it->wo, WOC_DELETE);
        it = g_wndobjs.erase(it);
    }
    return true;
}

size_t live_wndobjs() { return g_wndobjs.size(); }
const std::vector<SpriteControl>& sprite_controls() { return g_sprite_controls; }
void clear_sprite_controls() { g_sprite_controls.clear(); }

}  // namespace plat::gdi

extern "C" {

// Has three kinds of result: nullptr for failure, -1 for a pixel format conflict, otherwise the
// object. The driver's callback is not called here; a new object stays untold until
// notify_new_windows or window_update.
WNDOBJ* APIENTRY EngCreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat) {
    if (plat::gdi::detail::injected_failure("EngCreateWnd")) return nullptr;
    auto state = g_windows.find(hwnd);
    if (!plat::gdi::detail::surface_of(pso) || state == g_windows.end()) {
        report("EngCreateWnd: unknown surface or window");
        return nullptr;
    }
    for (auto& w : g_wndobjs) {
        if (w.hwnd != hwnd || w.hdev != pso->hdev) continue;
        // One window object per window and device; a different pixel format cannot be had.
        if (w.pixel_format != iPixelFormat) return reinterpret_cast<WNDOBJ*>(-1);
        // A repeated request gets the existing object, which keeps its first callback and flags.
        return &w.wo;
    }
    Window& w = g_wndobjs.emplace_back();
    w.hwnd = hwnd;
    w.pfn = pfn;
    w.fl = fl;
    w.pixel_format = iPixelFormat;
    w.wo.psoOwner = pso;
    w.hdev = pso->hdev;
    set_region(w, state->second);
    return &w.wo;
}

// Unlike window_destroy, this sends no WOC_DELETE: the driver itself asked for the deletion.
VOID APIENTRY EngDeleteWnd(WNDOBJ* pwo) {
    auto it = std::find_if(g_wndobjs.begin(), g_wndobjs.end(), [&](auto& w) { return &w.wo == pwo; });
    if (it == g_wndobjs.end()) {
        report("EngDeleteWnd: unknown window object");
        return;
    }
    g_wndobjs.erase(it);
}

ULONG APIENTRY WNDOBJ_cEnumStart(WNDOBJ* pwo, ULONG iType, ULONG iDirection, ULONG cLimit) {
    // The enumeration's state is kept in the window object, so WNDOBJ_bEnum continues from what
    // this call set up. An unknown object is passed on as null pointers.
    Window* w = plat::gdi::detail::window_of(pwo);
    return plat::gdi::detail::enum_start("WNDOBJ_cEnumStart", w ? &w->e : nullptr, w ? &w->bands : nullptr, iType,
                                         iDirection, cLimit);
}

BOOL APIENTRY WNDOBJ_bEnum(WNDOBJ* pwo, ULONG cj, ULONG* pul) {
    Window* w = plat::gdi::detail::window_of(pwo);
    return plat::gdi::detail::enum_next("WNDOBJ_bEnum", w ? &w->e : nullptr, cj, pul);
}

VOID APIENTRY WNDOBJ_vSetConsumer(WNDOBJ* pwo, PVOID pvConsumer) {
    if (Window* w = plat::gdi::detail::window_of(pwo))
        w->wo.pvConsumer = pvConsumer;
    else
        report("WNDOBJ_vSetConsumer: unknown window object");
}

BOOL APIENTRY EngControlSprites(WNDOBJ* pwo, FLONG fl) {
    Window* w = plat::gdi::detail::window_of(pwo);
    // The flags are compared as whole values, so both flags combined are refused just like an
    // unknown one.
    if (!w || (fl != ECS_TEARDOWN && fl != ECS_REDRAW)) {
        report("EngControlSprites: unknown window object or flags");
        return FALSE;
    }
    g_sprite_controls.push_back({w->hwnd, fl});
    return TRUE;
}
}
