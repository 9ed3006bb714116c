// Test-facing side of the graphics engine stand-in: reset it, play the simulated processes and their
// user memory, stand in for the outside miniport, build engine objects for drawing calls and drive
// a display driver the way the engine does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gdi/ddi.h"
#include "plat/gdi_contract.h"

namespace plat::gdi {

namespace detail {
struct Clip;
struct Xlate;
struct Brush;
struct Path;
struct String;
struct Device;
}  // namespace detail

// Puts the engine back to its start state: one process (current), no objects, default settings.
// The kernel stand-in is reset separately (plat::nt::reset).
void reset();
// Misuse of the interface seen so far (unknown handles, unbalanced semaphores, ...), in order.
const std::vector<std::string>& errors();
void clear_errors();

// ---- simulated processes and user memory
ULONG process_create();
bool process_enter(ULONG pid);  // makes it the current process
ULONG current_process();
// Ends a process: the engine cleans up its driver objects (calling their callbacks in the process's
// context) and its user memory goes away. FALSE for an unknown process.
bool process_destroy(ULONG pid);
// Called with the pid when a process ends, before its memory goes away.
void on_process_end(std::function<void(ULONG)> hook);
// A block of user memory of `pid` (zeroed), e.g. a client's buffer.
void* user_alloc(ULONG pid, size_t bytes);
// Memory that a process sees at `address` (a view another component made, e.g. a mapping the miniport
// made of a buffer it shares): guarded copies treat it as the process's until it is detached.
bool user_attach(ULONG pid, void* address, size_t bytes);
bool user_detach(void* address);
// Marks part of a user block unreadable: guarded copies touching it fail.
bool user_invalidate(const void* address, size_t bytes);
// Gives back a block of user_alloc (a runtime's own block, not one the engine handed a driver).
bool user_free(ULONG pid, void* address);
size_t user_blocks(ULONG pid);
bool is_secured(const void* address, size_t bytes);
size_t live_secured();

// ---- processor and floating point (the features come from plat::nt::cpu_set_leaf)
void fp_set_save_size(ULONG bytes);  // 0: the engine offers no floating-point save
unsigned fp_saves();
unsigned fp_restores();
void fail_system_attribute(bool fail);
// Replaces the performance-counter frequency the engine answers (0 is allowed); nullopt restores it.
void perf_set_frequency(std::optional<long long> frequency);

// ---- failure injection: the nth call from now of an engine routine fails (1 = the next; 0 clears).
// Routines: EngCreateBitmap, EngCreateDeviceSurface, EngCreateDeviceBitmap, EngAssociateSurface,
// EngModifySurface, EngLockSurface, EngCreatePalette, EngCreateDriverObj, EngCreateSemaphore,
// EngCreateEvent, EngCreateWnd.
void fail_call(const std::string& routine, unsigned nth = 1);

// ---- surfaces and palettes
size_t live_surfaces();
FLONG surface_hooks(HSURF hsurf);
bool set_surface_masks(HSURF hsurf, FLONG red, FLONG green, FLONG blue);
size_t live_palettes();
std::vector<ULONG> palette_colors(HPALETTE hpal);
// Changes entries of an indexed palette, as the engine does before DrvSetPalette.
bool palette_set(HPALETTE hpal, ULONG iStart, const std::vector<ULONG>& colors);
PALOBJ* palobj(HPALETTE hpal);

// An engine bitmap made, locked and deleted by the engine.
class Bitmap {
public:
    Bitmap(LONG cx, LONG cy, ULONG iFormat, FLONG fl = BMF_TOPDOWN);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    SURFOBJ* so() const { return so_; }
    HSURF handle() const { return hsurf_; }
    BYTE* row(LONG y) const;

private:
    HSURF hsurf_ = nullptr;
    SURFOBJ* so_ = nullptr;
};

// ---- engine objects for drawing calls
class Clip {
public:
    static Clip trivial(RECTL bounds = {0, 0, 0x7FFF, 0x7FFF});
    static Clip rect(RECTL r);
    // DC_COMPLEX over the union of the rectangles (kept as y-x bands).
    static Clip complex(const std::vector<RECTL>& rects);
    ~Clip();
    Clip(Clip&&) noexcept;
    CLIPOBJ* get();
    const std::vector<RECTL>& bands() const;

private:
    Clip();
    std::unique_ptr<detail::Clip> c_;
};

class Xlate {
public:
    static Xlate trivial();
    static Xlate table(std::vector<ULONG> entries);
    // From the colours of one palette to another: a table for an indexed source, trivial between equal
    // formats, otherwise translated colour by colour.
    static Xlate between(HPALETTE src, HPALETTE dst);
    ~Xlate();
    Xlate(Xlate&&) noexcept;
    XLATEOBJ* get();

private:
    Xlate();
    std::unique_ptr<detail::Xlate> x_;
};

class Brush {
public:
    static Brush solid(ULONG color);
    // Realised by the driver of `target`'s device when the driver asks for its realisation.
    static Brush pattern(SURFOBJ* target, SURFOBJ* pattern, XLATEOBJ* pxlo = nullptr, SURFOBJ* mask = nullptr);
    static Brush dithered(SURFOBJ* target, ULONG rgb);  // iHatch = RB_DITHERCOLOR | rgb
    ~Brush();
    Brush(Brush&&) noexcept;
    BRUSHOBJ* get();
    unsigned realizations() const;  // calls of DrvRealizeBrush so far

private:
    Brush();
    std::unique_ptr<detail::Brush> b_;
};

// A path in 28.4 fixed point; a subpath ends at the next move_to or when the path is handed out.
class Path {
public:
    Path();
    ~Path();
    Path(Path&&) noexcept;
    Path& move_to(FIX x, FIX y);
    Path& line_to(FIX x, FIX y);
    Path& bezier_to(FIX x1, FIX y1, FIX x2, FIX y2, FIX x3, FIX y3);
    Path& close();
    PATHOBJ* get();

private:
    void end_subpath();
    std::unique_ptr<detail::Path> p_;
    bool open_ = false;
};

// A string of glyph images (1 bpp rows padded to bytes) at positions, with its font.
class Text {
public:
    Text();
    ~Text();
    Text(Text&&) noexcept;
    Text& glyph(HGLYPH hg, POINTL position, SIZEL size, const std::vector<BYTE>& rows, POINTL origin = {0, 0});
    Text& all_at_once(bool on);  // pgp set, or the glyphs only through STROBJ_bEnum
    Text& batch(ULONG glyphs);   // glyphs per STROBJ_bEnum
    Text& accel(FLONG flAccel);
    Text& char_inc(ULONG inc);
    STROBJ* get();
    FONTOBJ* font() { return &font_; }

private:
    std::unique_ptr<detail::String> s_;
    FONTOBJ font_{};
    bool all_ = false;
};

// ---- windows the engine tracks for drivers (EngCreateWnd)
// A window of the current process: it is destroyed when the process ends. A window object made for it
// hears of its region when the driver call that made it returns (DisplayDevice::escape).
bool window_create(HWND hwnd, RECTL client, const std::vector<RECTL>& visible);
// The window moved or its visible part changed: every WNDOBJ of it hears of it as it asked.
bool window_update(HWND hwnd, RECTL client, const std::vector<RECTL>& visible);
// The window is gone: WOC_DELETE to every WNDOBJ of it, which then goes away.
bool window_destroy(HWND hwnd);
size_t live_wndobjs();
// EngControlSprites calls in order: the window's handle and the flags.
struct SpriteControl {
    HWND hwnd;
    FLONG fl;
};
const std::vector<SpriteControl>& sprite_controls();
void clear_sprite_controls();

// ---- the outside miniport reached by EngDeviceIoControl
// Buffered requests (method 0) get one system buffer as both `in` and `out`, of max(cbIn, cbOut) bytes,
// zeroed, with the caller's input copied in; the engine copies min(*cbReturned, cbOut) bytes back on
// success (0) or ERROR_MORE_DATA. Other methods get the caller's buffers.
using MiniportHandler =
    std::function<DWORD(ULONG code, void* in, ULONG cbIn, void* out, ULONG cbOut, ULONG* cbReturned)>;
class Miniport {
public:
    virtual ~Miniport() = default;
    virtual DWORD device_io_control(ULONG code, void* in, ULONG cbIn, void* out, ULONG cbOut, ULONG* cbReturned) = 0;
};
void set_miniport(HANDLE hDriver, MiniportHandler handler);
void set_miniport(HANDLE hDriver, Miniport* miniport);
void clear_miniport(HANDLE hDriver);

struct IoctlCall {
    ULONG code;
    std::vector<uint8_t> input;  // the caller's input bytes (empty without a buffer)
    ULONG cbIn, cbOut;
    bool in_buffer, out_buffer;  // whether the caller gave the buffers
    DWORD status;
    ULONG returned;
    bool reached_miniport;  // false for scripted replies and injected failures
};
const std::vector<IoctlCall>& ioctl_calls(HANDLE hDriver);
void ioctl_clear_calls(HANDLE hDriver);
// The next request `code` is answered with `reply` (copied to the output) and `status` instead of
// reaching the miniport; a reply longer than the output buffer answers ERROR_INSUFFICIENT_BUFFER.
void ioctl_script(HANDLE hDriver, ULONG code, std::vector<uint8_t> reply, DWORD status = NO_ERROR);
// The next `times` requests `code` (kAnyIoctl: any) fail with `status` before reaching the miniport.
constexpr ULONG kAnyIoctl = 0xFFFFFFFF;
void ioctl_fail(HANDLE hDriver, ULONG code, DWORD status, unsigned times = 1);

// ---- the engine's drawing routines as drivers called them (EngBitBlt, EngCopyBits, EngLineTo,
// EngStrokePath, EngFillPath, EngTextOut, EngStretchBlt, EngTransparentBlt, EngAlphaBlend,
// EngGradientFill), in order
struct EngineCall {
    // A constructor of its own: a record is made on every drawing call, and value-initialising one
    // would clear all of it before its members' initialisers run.
    EngineCall() {}
    std::string routine;
    SURFOBJ* target = nullptr;
    SURFOBJ* source = nullptr;
    SURFOBJ target_state{}, source_state{};  // the surfaces as they were at the call
    CLIPOBJ* clip = nullptr;
    XLATEOBJ* xlate = nullptr;
    BRUSHOBJ* brush = nullptr;
    RECTL rect{};  // the target rectangle (a line's bounds, a gradient's extents)
    std::optional<POINTL> source_point, brush_origin;
    ROP4 rop4 = 0;
    BOOL result = FALSE;
    // The other arguments of the routines that take them.
    SURFOBJ* mask = nullptr;
    PATHOBJ* path = nullptr;
    LINEATTRS* line_attrs = nullptr;
    STROBJ* string = nullptr;
    FONTOBJ* font = nullptr;
    BRUSHOBJ* opaque_brush = nullptr;
    BLENDOBJ* blend = nullptr;
    TRIVERTEX* vertices = nullptr;
    ULONG vertex_count = 0, mesh_count = 0;
    std::optional<RECTL> source_rect, opaque_rect;
    std::optional<POINTL> line_start, line_end;
    MIX mix = 0;
    ULONG mode = 0;  // iMode, flOptions, iTransColor or ulMode
};
const std::vector<EngineCall>& engine_calls();
void clear_engine_calls();

// ---- driver objects and semaphores
size_t live_driver_objects();
// Runs the callbacks of driver objects whose process ended while the callback refused; returns how
// many are still left.
size_t retry_driver_object_cleanup();
size_t live_semaphores();
size_t live_events();

// ---- the engine side of a display driver
class DisplayDriver {
public:
    // Calls DrvEnableDriver as the engine does; false when the driver refuses or hands no table.
    bool enable(PFN_DrvEnableDriver entry, ULONG engine_version = DDI_DRIVER_VERSION_NT5_01);
    ULONG driver_version() const { return data_.iDriverVersion; }
    size_t table_size() const { return data_.c; }
    PFN entry(ULONG index) const { return index < INDEX_LAST ? fns_[index] : nullptr; }

private:
    DRVENABLEDATA data_{};
    PFN fns_[INDEX_LAST] = {};
};

DEVMODEW make_mode(ULONG width, ULONG height, ULONG bpp, ULONG frequency = 60);

// One display device of a driver, driven in the engine's order: enable_pdev (DrvEnablePDEV then
// DrvCompletePDEV), enable_surface, any assert_mode pairs, disable_surface, disable_pdev. Calls are
// serialised per device; a call out of order is refused and reported.
class DisplayDevice {
public:
    DisplayDevice(const DisplayDriver& driver, HANDLE hDriver);
    ~DisplayDevice();  // takes down what is still enabled
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    bool enable_pdev(const DEVMODEW& mode, ULONG cjCaps = sizeof(GDIINFO), ULONG cjDevInfo = sizeof(DEVINFO));
    HSURF enable_surface();
    bool assert_mode(bool enable);
    void disable_surface();
    void disable_pdev();

    HDEV hdev() const;
    DHPDEV dhpdev() const;
    HANDLE hDriver() const;
    const GDIINFO& gdiinfo() const;
    const DEVINFO& devinfo() const;
    const DEVMODEW& mode() const { return mode_; }  // as the driver wrote it back
    HSURF screen_handle() const { return hsurf_; }
    SURFOBJ* screen() const { return screen_; }  // locked while the surface is enabled
    // Destroys a font the driver may have cached data for (DrvDestroyFont when pvConsumer is set).
    void destroy_font(FONTOBJ* pfo);

    // An escape from the current process, as the engine passes one on: the input is copied into an
    // engine buffer of exactly its size (none when empty), the driver answers into a zeroed buffer of
    // `cbOut` bytes (none for 0) with the device's surface, and the output comes back whole. While it
    // runs the caller is user mode: guarded copies reach only the current process's memory.
    struct EscapeResult {
        ULONG result = 0;
        std::vector<uint8_t> out;
    };
    EscapeResult escape(ULONG iEsc, const std::vector<uint8_t>& in, ULONG cbOut);
    // SetPixelFormat and SwapBuffers of the current process on a window of it, as the engine passes
    // them on (the caller is user mode). A window object the driver made hears of its region when the
    // call returns; a swap of a window without a window object of this device answers FALSE unasked.
    BOOL set_pixel_format(LONG iPixelFormat, HWND hwnd);
    BOOL swap_buffers(HWND hwnd);

    // Calls the driver's entry point `index` with the engine's lock held, the call checked and
    // normalised first as the engine's contract says (gdi_contract.h): a refused call answers FALSE,
    // one with nothing to draw TRUE, neither entering the driver. A missing entry is reported and
    // answers R{}.
    template <typename F, typename... A>
    auto call(ULONG index, A... args) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto fn = reinterpret_cast<F>(entry(index));
        using R = decltype(fn(args...));
        if (!fn) {
            missing(index);
            if constexpr (!std::is_void_v<R>) return R{};
            else return;
        } else {
            typename contract::Parameters<F>::Tuple params(args...);
            contract::Scratch scratch;
            auto verdict = std::apply([&](auto&... p) { return contract::admit(scratch, p...); }, params);
            if constexpr (std::is_same_v<R, BOOL>) {
                if (verdict != contract::Verdict::Call) return BOOL(verdict == contract::Verdict::Nothing);
            }
            return std::apply(fn, params);
        }
    }
    PFN entry(ULONG index) const;

private:
    void missing(ULONG index);
    enum class State { Created, Pdev, Surface, Suspended };
    std::unique_ptr<detail::Device> device_;
    DEVMODEW mode_{};
    HSURF hsurf_ = nullptr;
    SURFOBJ* screen_ = nullptr;
    State state_ = State::Created;
    std::recursive_mutex lock_;
};

}  // namespace plat::gdi
