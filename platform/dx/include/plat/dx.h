// Test-facing side of the DirectDraw stand-in: a runtime that drives a display driver's DirectDraw
// interface the way the platform's runtime does. It asks for the HAL information (both passes), enables
// DirectDraw, asks GetDriverInfo by GUID, creates surfaces (placing them in the heaps the driver reported
// when the driver leaves that to it, through the heap manager the driver allocates from too, and asking
// the driver to free its own video memory when they are short), locks, blits, flips and destroys them, and checks what the driver
// wrote back. Every block handed to the driver carries guard bytes; a driver that writes past a block,
// misses a callback it announced or answers with an impossible layout is reported in errors().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dx/ddraw.h"
#include "plat/dx_d3d.h"
#include "plat/gdi.h"

namespace plat::dx {

struct Heaps;

// Misuse by a driver seen so far, in order.
const std::vector<std::string>& errors();
void clear_errors();
void reset();

// One surface the runtime made: its local, global and more records as the driver sees them.
struct Surface {
    DD_SURFACE_LOCAL local{};
    DD_SURFACE_GLOBAL global{};
    DD_SURFACE_MORE more{};
    DD_SURFACE_INT handle{};
    ULONG_PTR runtime_block = 0;  // memory the runtime placed for it (0: the driver placed it)
    LONG heap = -1;               // index of the reported heap it was placed in
    unsigned locks = 0;           // locks not yet unlocked
    DD_DIRECTDRAW_LOCAL* owner = nullptr;  // the local whose surface handle it has (CreateSurfaceEx)
    bool buffer = false;          // made through the Direct3D buffer callbacks
    unsigned chain = 0;           // the flip chain it was made in (0: none); flips stay inside one
    // A mip chain's links, as the runtime makes them: to the level below and from the level above.
    DD_ATTACHLIST attached_to{}, attached_from{};
};

struct InfoAnswer {
    DWORD result = DDHAL_DRIVER_NOTHANDLED;  // what GetDriverInfo returned
    HRESULT ddRVal = 0;
    DWORD actual = 0;                        // dwActualSize as the driver left it
    std::vector<uint8_t> data;               // lpvData after the call (dwExpectedSize bytes)
};

// The levels of a mip chain linked as an application's complex surface holds them: each level attached
// to the one above it, through `links` (one a level, kept while the chain is used).
inline void attach_mip_levels(const std::vector<Surface*>& levels, std::vector<DD_ATTACHLIST>& links) {
    links.assign(levels.size(), DD_ATTACHLIST{});
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
        links[i].lpAttached = &levels[i + 1]->local;
        levels[i]->local.lpAttachList = &links[i];
    }
}

// A surface description that asks for `caps`, and for a size where `width` is given.
inline DDSURFACEDESC describe(DWORD caps, DWORD width = 0, DWORD height = 0) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | (width ? DDSD_WIDTH | DDSD_HEIGHT : 0);
    d.dwWidth = width;
    d.dwHeight = height;
    d.ddsCaps.dwCaps = caps;
    return d;
}

// Pixel formats of surface descriptions: RGB with its masks, a FourCC code, a Z buffer; and a
// description that asks for one.
inline DDPIXELFORMAT rgb_format(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD flags = 0) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | flags;
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = r;
    pf.dwGBitMask = g;
    pf.dwBBitMask = b;
    return pf;
}
inline DDPIXELFORMAT fourcc_format(DWORD code) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_FOURCC;
    pf.dwFourCC = code;
    return pf;
}
// The bytes of a 4 x 4 block of a compressed FourCC format (DXT1 to DXT5); 0 for any other format.
inline DWORD compressed_block_bytes(const DDPIXELFORMAT& pf) {
    if (!(pf.dwFlags & DDPF_FOURCC)) return 0;
    switch (pf.dwFourCC) {
    case MAKEFOURCC('D', 'X', 'T', '1'): return 8;
    case MAKEFOURCC('D', 'X', 'T', '2'): case MAKEFOURCC('D', 'X', 'T', '3'):
    case MAKEFOURCC('D', 'X', 'T', '4'): case MAKEFOURCC('D', 'X', 'T', '5'): return 16;
    default: return 0;
    }
}
// A row of blocks of a compressed surface `width` texels wide.
inline DWORD block_row_bytes(const DDPIXELFORMAT& pf, DWORD width) { return (width + 3) / 4 * compressed_block_bytes(pf); }
inline DDPIXELFORMAT zbuffer_format(DWORD bits, DWORD flags = DDPF_ZBUFFER) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = flags;
    pf.dwZBufferBitDepth = bits;
    return pf;
}
// A colour of 0xAARRGGBB as a pixel of an RGB format: each channel cut to its mask's width (up to 8 bits).
inline DWORD pixel_of(const DDPIXELFORMAT& pf, DWORD argb) {
    auto pack = [](DWORD v, DWORD mask) -> DWORD {
        if (!mask) return 0;
        DWORD shift = 0, bits = 0;
        while (!(mask & (1u << shift))) ++shift;
        while (shift + bits < 32 && (mask & (1u << (shift + bits)))) ++bits;
        return (v >> (8 - bits)) << shift;
    };
    return pack((argb >> 16) & 0xFF, pf.dwRBitMask) | pack((argb >> 8) & 0xFF, pf.dwGBitMask) | pack(argb & 0xFF, pf.dwBBitMask) |
           pack(argb >> 24, pf.dwRGBAlphaBitMask);
}
inline DDSURFACEDESC with_format(DDSURFACEDESC d, const DDPIXELFORMAT& pf) {
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = pf;
    return d;
}

class Runtime {
public:
    explicit Runtime(plat::gdi::DisplayDevice& device);
    ~Runtime();  // destroys what is left, disables DirectDraw
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // DrvGetDirectDrawInfo twice: first without heap list or FourCC buffer, then with both sized from
    // the first answer. False when a pass fails or the passes disagree.
    bool get_info();
    const DD_HALINFO& halinfo() const { return halinfo_; }
    const std::vector<VIDEOMEMORY>& heaps() const { return heaps_; }
    const std::vector<DWORD>& fourcc() const { return fourcc_; }

    bool enable();  // DrvEnableDirectDraw; the tables are checked against their flags
    void disable(); // DrvDisableDirectDraw
    bool enabled() const { return enabled_; }
    const DD_CALLBACKS& callbacks() const { return callbacks_; }
    const DD_SURFACECALLBACKS& surface_callbacks() const { return surface_callbacks_; }
    const DD_PALETTECALLBACKS& palette_callbacks() const { return palette_callbacks_; }
    DD_DIRECTDRAW_GLOBAL* directdraw() { return &global_; }
    DD_DIRECTDRAW_LOCAL* directdraw_local() { return &local_; }

    // GetDriverInfo for one GUID with a block of `expected` bytes (initialised from `in` when given).
    InfoAnswer driver_info(const GUID& guid, DWORD expected, const void* in = nullptr, DWORD in_size = 0);

    // CanCreateSurface then CreateSurface for `count` surfaces described by `desc` (a primary and its
    // back buffers, or a chain of one kind). The runtime places the surfaces the driver leaves to it.
    // Returns ddRVal; on success `made` holds the surfaces, owned by the runtime until destroyed.
    HRESULT create_surfaces(const DDSURFACEDESC& desc, DWORD count, std::vector<Surface*>& made);
    // The description as the driver's CreateSurface left it, the last time it was asked.
    const DDSURFACEDESC& created_description() const { return created_desc_; }
    HRESULT destroy_surface(Surface* surface);
    // Surface callbacks. With a wait flag (DDLOCK_WAIT, DDBLT_WAIT, DDFLIP_WAIT) a driver's
    // DDERR_WASSTILLDRAWING is asked again as the clock runs, as the runtime spins; a driver that stays
    // busy past kBusyLimitUs is reported.
    HRESULT lock(Surface* surface, const RECTL* area, DWORD flags, void** address);
    HRESULT unlock(Surface* surface);
    HRESULT blt(DD_BLTDATA& data);  // lpDD is filled in; the surfaces are the caller's
    // The blit as the runtime hands it: rectangles checked against the surfaces (null: the whole
    // surface), DDBLT_KEYSRC / DDBLT_KEYDEST turned into their override forms with the surfaces' keys,
    // the fill colour or raster operation taken from `fx`. A blit the driver does not handle answers
    // DDERR_UNSUPPORTED, or, once a test asks for the emulation, the runtime does it through the
    // surfaces' locks (whose addresses must then be memory the test process can reach): fills, copies
    // (stretched by point sampling) with colour keys, and the black and white raster operations; others
    // answer DDERR_NORASTEROPHW or DDERR_UNSUPPORTED.
    HRESULT blt(Surface* dest, const RECTL* dest_rect, Surface* src, const RECTL* src_rect, DWORD flags,
                const DDBLTFX* fx = nullptr);
    void emulate_declined_blts(bool on) { emulate_blts_ = on; }
    // The same blit done by the runtime's emulation alone, the driver's blit callback never asked: the
    // picture a driver's accelerated blit is judged against.
    HRESULT emulate(Surface* dest, const RECTL* dest_rect, Surface* src, const RECTL* src_rect, DWORD flags,
                    const DDBLTFX* fx = nullptr);
    // The runtime does every blit itself without offering it to the driver: the judge of a driver's
    // blits, run on a second set of surfaces holding the same pixels.
    void emulate_every_blt(bool on) { emulate_only_ = on; }
    // After a good flip the runtime swaps the memory behind the two surfaces (with the driver's private word
    // for it), so the front stays the front. Only two surfaces of one flip chain (made together with
    // DDSCAPS_FLIP) flip: any other pair is DDERR_NOTFLIPPABLE, the driver never asked.
    HRESULT flip(Surface* current, Surface* target, DWORD flags);
    // The same flip of any two surfaces, no chain asked for: a test that hands the driver a pair no
    // runtime would, to check what the driver makes of it.
    HRESULT flip_any_pair(Surface* current, Surface* target, DWORD flags);
    HRESULT get_blt_status(Surface* surface, DWORD flags);   // DDGBS_CANBLT or DDGBS_ISBLTDONE
    HRESULT get_flip_status(Surface* surface, DWORD flags);  // DDGFS_CANFLIP or DDGFS_ISFLIPDONE
    // DDCKEY_* selector; the runtime keeps blit keys itself, so a driver may leave those unhandled.
    HRESULT set_color_key(Surface* surface, DWORD flags, const DDCOLORKEY& key);
    HRESULT wait_for_vertical_blank(DWORD flags, bool* in_blank = nullptr);  // DDWAITVB_*
    HRESULT get_scan_line(DWORD* line);
    static constexpr uint64_t kBusyLimitUs = 2'000'000;
    size_t live_surfaces() const { return surfaces_.size(); }
    // Bytes of the reported heaps still handed out, to surfaces and to the driver's own blocks.
    size_t heap_bytes_in_use() const;

    // DdMapMemory for the current process; returns fpProcess (0 on failure). The view it maps becomes
    // the process's view that locks pass to the driver.
    FLATPTR map_memory(bool map, FLATPTR fpProcess = 0);
    // The process's view of video memory: Lock hands it to the driver, and a lock the driver leaves to
    // the runtime, of a surface in local video memory (in a local heap, or placed by the driver), answers
    // the view plus the surface's offset; without a view fpVidMem is an address.
    void set_process_view(FLATPTR view) { process_view_ = view; }
    // Where the process reaches a surface's memory, as its lock would answer for the whole surface.
    FLATPTR address_of(const Surface& surface) const;

    // ---- Direct3D (dx_d3d.h). d3d_info reads the Direct3D part of the HAL information and asks every
    // Direct3D GUID; false when the driver offers no Direct3D or an answer is unusable.
    bool d3d_info();
    const D3DInfo& d3d() const;
    D3DCAPS8 caps8();  // GetDriverInfo2 questions
    DWORD format_count();
    DDPIXELFORMAT format(DWORD index);
    // A further DirectDraw local (another process's object); DestroyDDLocal when it goes.
    DD_DIRECTDRAW_LOCAL* create_local();
    HRESULT destroy_local(DD_DIRECTDRAW_LOCAL* local);
    // Gives the surface the next free handle of `local` (null: the runtime's own) and tells the driver.
    HRESULT create_surface_ex(Surface* surface, DD_DIRECTDRAW_LOCAL* local = nullptr);
    // `version` is the interface version the runtime passes in dwhContext.
    HRESULT create_context(Surface* target, Surface* z, DWORD version, Context** made);
    HRESULT destroy_context(Context* context);
    // An execute, vertex (DDSCAPS2_VERTEXBUFFER), index or command buffer of `bytes`.
    // A vertex buffer may name the FVF code of its vertices.
    HRESULT create_buffer(DWORD caps2, DWORD bytes, Surface** made, DWORD fvf = 0);
    HRESULT lock_buffer(Surface* buffer, DWORD flags, void** address);
    HRESULT unlock_buffer(Surface* buffer);
    Dp2Result draw_primitives2(Context* context, const Dp2Call& call);
    HRESULT validate_texture_stage_state(Context* context, DWORD* passes);
    HRESULT clear2(Context* context, DWORD flags, DWORD color, float depth, DWORD stencil,
                   const std::vector<D3DRECT>& rects);
    void answer_unknown_commands(UnknownCommandAnswer answer);
    const std::vector<BYTE>& unknown_commands() const;  // operations offered to the parser so far

private:
    template <typename T>
    DWORD invoke(const char* name, DWORD(APIENTRY* fn)(T*), T& data);
    template <typename T>
    HRESULT invoke_waiting(const char* name, DWORD(APIENTRY* fn)(T*), T& data, bool wait, HRESULT unhandled);
    bool place(Surface& s, const DDSURFACEDESC& desc);
    bool free_driver_memory(Surface& s);  // DdFreeDriverMemory through the NT callbacks; true once it freed
    HRESULT emulate_blt(const DD_BLTDATA& data, Surface* dest, Surface* src);
    void release(Surface& s);

    plat::gdi::DisplayDevice& device_;
    DD_HALINFO halinfo_{};
    std::vector<VIDEOMEMORY> heaps_;
    std::vector<DWORD> fourcc_;
    DD_DIRECTDRAW_GLOBAL global_{};
    DD_DIRECTDRAW_LOCAL local_{};
    DD_CALLBACKS callbacks_{};
    DD_SURFACECALLBACKS surface_callbacks_{};
    DD_PALETTECALLBACKS palette_callbacks_{};
    bool informed_ = false, enabled_ = false;
    bool emulate_blts_ = false, emulate_only_ = false;
    DDSURFACEDESC created_desc_{};
    unsigned chains_ = 0;  // flip chains made so far
    FLATPTR process_view_ = 0;
    HRESULT prepare_blt(DD_BLTDATA& data, Surface* dest, const RECTL* dest_rect, Surface* src, const RECTL* src_rect,
                        DWORD flags, const DDBLTFX* fx);
    std::unique_ptr<Heaps> heap_sets_;
    std::vector<std::unique_ptr<Surface>> surfaces_;
    std::unique_ptr<D3DState> d3d_;
    void d3d_release(Surface& s);
    HRESULT destroy_buffer(Surface& s);
    bool info_answer(const char* what, const GUID& guid, void* block, DWORD expected, DWORD fixed_size);
    void d3d_shutdown();
};

}  // namespace plat::dx
