/*
 * Takes a display driver through the life of DirectDraw. get_info reads its HAL information, heaps
 * and FourCC codes, enable collects its callback tables, create_surfaces and destroy_surface work
 * through those tables, and the destructor takes everything down again. surfaces_ owns the
 * surfaces, and callers hold plain pointers that end with destroy_surface. Memory the driver
 * leaves to the runtime comes from place and goes back through release. Driver mistakes are
 * collected by report in g_errors, often without failing the call, so a good result does not mean
 * an empty error list.
 */
#include <algorithm>
#include <cstring>

#include "d3d_state.h"
#include "guarded.h"
#include "heap.h"
#include "invoke.h"
#include "plat/dx.h"

namespace plat::dx {

namespace {
std::vector<std::string> g_errors;

// Rounds up to whole bytes, so a 15-bit format takes 2.
DWORD bytes_per_pixel(const DDPIXELFORMAT& pf) { return (pf.dwRGBBitCount + 7) / 8; }

bool is_flip_chain(const DDSURFACEDESC& desc) { return (desc.ddsCaps.dwCaps & DDSCAPS_FLIP) != 0; }

// A callback table is its size, its flags, then its slots; each announced flag needs its slot.
struct Slot {
    DWORD flag;
    // Position among the table's pointers, counted from 0 after the size and flags.
    unsigned index;
    const char* name;
};
constexpr Slot kCallbackSlots[] = {
    {DDHAL_CB32_DESTROYDRIVER, 0, "DestroyDriver"}, {DDHAL_CB32_CREATESURFACE, 1, "CreateSurface"},
    {DDHAL_CB32_SETCOLORKEY, 2, "SetColorKey"},     {DDHAL_CB32_SETMODE, 3, "SetMode"},
    {DDHAL_CB32_WAITFORVERTICALBLANK, 4, "WaitForVerticalBlank"},
    {DDHAL_CB32_CANCREATESURFACE, 5, "CanCreateSurface"}, {DDHAL_CB32_CREATEPALETTE, 6, "CreatePalette"},
    {DDHAL_CB32_GETSCANLINE, 7, "GetScanLine"},     {DDHAL_CB32_MAPMEMORY, 8, "MapMemory"},
};
// Position 12 has no entry here, so SetPalette follows at 13 and an empty slot 12 is not looked
// at.
constexpr Slot kSurfaceSlots[] = {
    {DDHAL_SURFCB32_DESTROYSURFACE, 0, "DestroySurface"}, {DDHAL_SURFCB32_FLIP, 1, "Flip"},
    {DDHAL_SURFCB32_SETCLIPLIST, 2, "SetClipList"},       {DDHAL_SURFCB32_LOCK, 3, "Lock"},
    {DDHAL_SURFCB32_UNLOCK, 4, "Unlock"},                 {DDHAL_SURFCB32_BLT, 5, "Blt"},
    {DDHAL_SURFCB32_SETCOLORKEY, 6, "SetColorKey"},       {DDHAL_SURFCB32_ADDATTACHEDSURFACE, 7, "AddAttachedSurface"},
    {DDHAL_SURFCB32_GETBLTSTATUS, 8, "GetBltStatus"},     {DDHAL_SURFCB32_GETFLIPSTATUS, 9, "GetFlipStatus"},
    {DDHAL_SURFCB32_UPDATEOVERLAY, 10, "UpdateOverlay"},  {DDHAL_SURFCB32_SETOVERLAYPOSITION, 11, "SetOverlayPosition"},
    {DDHAL_SURFCB32_SETPALETTE, 13, "SetPalette"},
};

// The driver gets a zeroed table with its size filled in, so a slot it does not write stays null.
template <typename Table>
Table sized() {
    Table t{};
    t.dwSize = sizeof t;
    return t;
}

template <typename Table, size_t N>
void check_announced(const char* table, const Table& t, const Slot (&slots)[N]) {
    // Reads the table as pointer-sized words: size and flags are words 0 and 1, so slot 10 is word
    // 12. This holds where a DWORD is as wide as a pointer, as on a 32-bit build.
    const auto* words = reinterpret_cast<const ULONG_PTR*>(&t);
    for (const Slot& s : slots)
        if ((t.dwFlags & s.flag) && !words[2 + s.index])
            report(std::string(table) + " announces " + s.name + " without handing it");
}
}  // namespace

void report(const std::string& what) { g_errors.push_back(what); }
const std::vector<std::string>& errors() { return g_errors; }
void clear_errors() { g_errors.clear(); }
void reset() { g_errors.clear(); }

Runtime::Runtime(plat::gdi::DisplayDevice& device)
    : device_(device), heap_sets_(std::make_unique<Heaps>()), d3d_(std::make_unique<D3DState>()) {
    global_.dhpdev = device.dhpdev();
    // local_ points into this object, so a Runtime must stay at one address.
    local_.lpGbl = &global_;
}

Runtime::~Runtime() {
    // Order matters: Direct3D state and surfaces go while the driver is still enabled and can
    // answer their callbacks. The heaps are looked at after disable, which gives the driver its
    // last chance to free its blocks.
    d3d_shutdown();
    while (!surfaces_.empty()) destroy_surface(surfaces_.back().get());
    if (enabled_) disable();
    // The heaps go with DirectDraw: whatever the driver still keeps in them would be lost.
    for (const auto& set : heap_sets_->sets) {
        // The driver has kept this list's address since get_info, so a write past its end may have
        // come long after the first check.
        set->list.check("DrvGetDirectDrawInfo heap list");
        for (size_t i = 0; i < set->heaps.size(); ++i)
            if (set->heaps[i] && set->heaps[i]->driver_blocks())
                report("heap " + std::to_string(i) + " goes with DirectDraw holding " +
                       std::to_string(set->heaps[i]->driver_blocks()) + " blocks of the driver");
    }
}

// Asks the driver twice, first for counts and then for the lists. Members change only after both
// passes succeed and agree, so a false return leaves the earlier information in force.
bool Runtime::get_info() {
    auto* fn = reinterpret_cast<PFN_DrvGetDirectDrawInfo>(device_.entry(INDEX_DrvGetDirectDrawInfo));
    if (!fn) {
        report("DrvGetDirectDrawInfo is missing from the table");
        return false;
    }
    // First pass: counts only.
    Guarded<DD_HALINFO> info(DD_HALINFO{});
    DWORD heaps = 0, codes = 0;
    if (!fn(device_.dhpdev(), info.get(), &heaps, nullptr, &codes, nullptr)) return false;
    info.check("DrvGetDirectDrawInfo");
    // Second pass: the lists, sized from the first answer. The heap list stays the driver's to read.
    auto set = std::make_unique<HeapSet>(heaps);
    GuardedArray<VIDEOMEMORY>& heap_list = set->list;
    GuardedArray<DWORD> code_list(codes);
    // The same HAL information goes back in: a driver may fill it on the first pass only.
    Guarded<DD_HALINFO> final_info(*info.get());
    DWORD heaps2 = heaps, codes2 = codes;
    if (!fn(device_.dhpdev(), final_info.get(), &heaps2, heap_list.get(), &codes2, code_list.get())) return false;
    final_info.check("DrvGetDirectDrawInfo");
    heap_list.check("DrvGetDirectDrawInfo heap list");
    code_list.check("DrvGetDirectDrawInfo FourCC list");
    // The lists were sized by the first counts, so differing second counts leave it unclear what
    // they hold.
    if (heaps2 != heaps || codes2 != codes) {
        report("DrvGetDirectDrawInfo: the second pass reports " + std::to_string(heaps2) + " heaps and " +
               std::to_string(codes2) + " FourCC codes, the first " + std::to_string(heaps) + " and " +
               std::to_string(codes));
        return false;
    }
    halinfo_ = *final_info.get();
    if (halinfo_.dwSize != sizeof(DD_HALINFO)) report("DD_HALINFO.dwSize is " + std::to_string(halinfo_.dwSize));
    // With no codes the pointer is null and the range empty, which assign accepts.
    fourcc_.assign(code_list.get(), code_list.get() + codes);
    // The manager keeps each linear heap; its record goes into the driver's list.
    set->heaps.resize(heaps);
    for (size_t i = 0; i < heaps; ++i) {
        VIDEOMEMORY& h = heap_list.get()[i];
        // Skipped heaps leave a null at their index, so positions in set->heaps and in the
        // driver's list stay the same.
        if (!(h.dwFlags & VIDMEM_ISLINEAR)) continue;
        if (h.fpEnd < h.fpStart) {
            report("heap " + std::to_string(i) + " ends before it starts");
            continue;
        }
        set->heaps[i] = std::make_unique<VMEMHEAP>(VMEMHEAP{h.fpStart, h.fpEnd, {}});
        // Through this pointer the driver's own HeapVidMemAllocAligned calls reach the same record
        // that place allocates from, so the two cannot be given overlapping blocks.
        h.lpHeap = set->heaps[i].get();
    }
    // Copied after the loop, so the copies carry the lpHeap values that place and release use.
    heaps_.assign(heap_list.get(), heap_list.get() + heaps);
    // An earlier list stays too: a driver may still hold blocks of its heaps.
    heap_sets_->sets.push_back(std::move(set));
    informed_ = true;
    return true;
}

bool Runtime::enable() {
    // Reported but not refused: the call still goes to the driver.
    if (!informed_) report("DrvEnableDirectDraw called before DrvGetDirectDrawInfo");
    auto* fn = reinterpret_cast<PFN_DrvEnableDirectDraw>(device_.entry(INDEX_DrvEnableDirectDraw));
    if (!fn) {
        report("DrvEnableDirectDraw is missing from the table");
        return false;
    }
    Guarded<DD_CALLBACKS> cb(sized<DD_CALLBACKS>());
    Guarded<DD_SURFACECALLBACKS> scb(sized<DD_SURFACECALLBACKS>());
    Guarded<DD_PALETTECALLBACKS> pcb(sized<DD_PALETTECALLBACKS>());
    if (!fn(device_.dhpdev(), cb.get(), scb.get(), pcb.get())) return false;
    cb.check("DrvEnableDirectDraw DD_CALLBACKS");
    scb.check("DrvEnableDirectDraw DD_SURFACECALLBACKS");
    pcb.check("DrvEnableDirectDraw DD_PALETTECALLBACKS");
    // The guarded tables end with this function, so later calls work from these copies.
    callbacks_ = *cb.get();
    surface_callbacks_ = *scb.get();
    palette_callbacks_ = *pcb.get();
    check_announced("DD_CALLBACKS", callbacks_, kCallbackSlots);
    check_announced("DD_SURFACECALLBACKS", surface_callbacks_, kSurfaceSlots);
    enabled_ = true;
    return true;
}

void Runtime::disable() {
    auto* fn = reinterpret_cast<PFN_DrvDisableDirectDraw>(device_.entry(INDEX_DrvDisableDirectDraw));
    if (!fn) report("DrvDisableDirectDraw is missing from the table");
    else fn(device_.dhpdev());
    // Cleared even when the entry is missing, so the destructor does not try a second time.
    enabled_ = false;
}

// Sends one GetDriverInfo request with a guarded block of the expected size, which may carry
// input. The returned data is always that full size once the driver was asked, zero where nothing
// was written; actual tells what the driver claims to have filled. Without driver support the
// answer comes back with no data.
InfoAnswer Runtime::driver_info(const GUID& guid, DWORD expected, const void* in, DWORD in_size) {
    InfoAnswer answer;
    if (!halinfo_.GetDriverInfo || !(halinfo_.dwFlags & DDHALINFO_GETDRIVERINFOSET)) {
        report("GetDriverInfo asked of a driver that offers none");
        return answer;
    }
    GuardedArray<uint8_t> data(expected);
    // Input longer than the block is cut to it; shorter input leaves zeros behind it.
    if (in && expected) std::memcpy(data.get(), in, std::min(in_size, expected));
    DD_GETDRIVERINFODATA request{};
    request.dhpdev = global_.dhpdev;
    request.dwSize = sizeof request;
    request.guidInfo = guid;
    request.dwExpectedSize = expected;
    request.lpvData = data.get();
    request.ddRVal = DDERR_CURRENTLYNOTAVAIL;
    // invoke hands over a guarded copy of the request, but lpvData in it still points at data,
    // which therefore needs its own check.
    answer.result = invoke("GetDriverInfo", halinfo_.GetDriverInfo, request);
    data.check("GetDriverInfo data");
    answer.ddRVal = request.ddRVal;
    answer.actual = request.dwActualSize;
    answer.data.assign(data.get(), data.get() + expected);
    return answer;
}

size_t Runtime::heap_bytes_in_use() const {
    size_t total = 0;
    // Counts earlier heap sets too, and the driver's blocks as well as the runtime's.
    for (const auto& set : heap_sets_->sets)
        for (const auto& h : set->heaps)
            if (h) total += h->bytes_in_use();
    return total;
}

// First fit in the first heap the caps allow (a heap's ddsCaps are what it may not hold).
bool Runtime::place(Surface& s, const DDSURFACEDESC& desc) {
    const bool nonlocal = desc.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM;
    const DWORD align = std::max<DWORD>(halinfo_.vmiData.dwOffscreenAlign, 4);
    DWORD bytes;
    const DWORD block_row = block_row_bytes(s.global.ddpfSurface, s.global.wWidth);
    if (s.global.fpVidMem == DDHAL_PLEASEALLOC_BLOCKSIZE) {
        // The driver's block sizes are multiplied as they stand and taken as bytes; the pitch is
        // left as the driver set it.
        bytes = s.global.dwBlockSizeX * s.global.dwBlockSizeY;
    } else if (block_row && (desc.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)) {
        // A compressed surface in system memory is its rows of blocks one after another, described by
        // their linear size (which shares the pitch's place), not by a pitch.
        bytes = block_row * ((s.global.wHeight + 3) / 4);
        // A height of 10 makes 3 rows of blocks, so with 128 bytes a row this is 384.
        s.global.dwLinearSize = bytes;
    } else {
        // With 16-bit pixels and an alignment of 32, a width of 645 needs 1290 bytes and gets a
        // pitch of 1312.
        const DWORD pitch = (s.global.wWidth * bytes_per_pixel(s.global.ddpfSurface) + align - 1) / align * align;
        s.global.lPitch = LONG(pitch);
        bytes = pitch * s.global.wHeight;
    }
    // System-memory surfaces are the runtime's own, in the creating process's memory.
    if (desc.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) {
        void* block = plat::gdi::user_alloc(plat::gdi::current_process(), bytes);
        if (!block) return false;
        s.global.fpVidMem = reinterpret_cast<FLATPTR>(block);
        // A set runtime_block with heap -1 tells release that this is process memory, not a heap
        // block.
        s.runtime_block = s.global.fpVidMem;
        s.heap = -1;
        return true;
    }
    for (size_t i = 0; i < heaps_.size(); ++i) {
        const VIDEOMEMORY& h = heaps_[i];
        // Local and nonlocal requests never share a heap: the kind must match exactly. A heap
        // without a record is passed over.
        if (bool(h.dwFlags & VIDMEM_ISNONLOCAL) != nonlocal || !h.lpHeap || (h.ddsCaps.dwCaps & desc.ddsCaps.dwCaps))
            continue;
        // The false marks the block as the runtime's, which keeps it out of the driver_blocks
        // count at shutdown.
        const FLATPTR at = static_cast<LPVMEMHEAP>(h.lpHeap)->allocate(bytes, align, false);
        if (!at) continue;
        s.global.fpVidMem = at;
        // Points into the list the driver was given, not into the heaps_ copy, so the driver meets
        // an address it already knows.
        s.global.lpVidMemHeap = &heap_sets_->sets.back()->list.get()[i];
        s.global.fpHeapOffset = at - h.fpStart;
        s.runtime_block = at;
        s.heap = LONG(i);
        return true;
    }
    return false;
}

// True says only that the driver claims to have given something up, not that the surface now fits,
// so the caller has to try place again. System-memory surfaces are turned away, since freeing
// video memory would not help them.
bool Runtime::free_driver_memory(Surface& s) {
    if ((s.local.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) || !halinfo_.GetDriverInfo ||
        !(halinfo_.dwFlags & DDHALINFO_GETDRIVERINFOSET))
        return false;
    const InfoAnswer answer = driver_info(GUID_NTCallbacks, sizeof(DD_NTCALLBACKS));
    DD_NTCALLBACKS nt{};
    // The table starts zeroed, so whatever a short answer does not cover reads as not offered.
    std::memcpy(&nt, answer.data.data(), std::min(answer.data.size(), sizeof nt));
    if (answer.result != DDHAL_DRIVER_HANDLED || answer.ddRVal != DD_OK ||
        !(nt.dwFlags & DDHAL_NTCB32_FREEDRIVERMEMORY) || !nt.FreeDriverMemory)
        return false;
    DD_FREEDRIVERMEMORYDATA data{};
    data.lpDD = &global_;
    data.lpDDSurface = &s.local;
    data.ddRVal = DDERR_GENERIC;
    return invoke("FreeDriverMemory", nt.FreeDriverMemory, data) == DDHAL_DRIVER_HANDLED && data.ddRVal == DD_OK;
}

void Runtime::release(Surface& s) {
    if (s.heap >= 0) {
        static_cast<LPVMEMHEAP>(heaps_[size_t(s.heap)].lpHeap)->free(s.runtime_block);
    } else if (s.runtime_block) {
        // Freed in the process that created the surface, which need not be the current one.
        plat::gdi::user_free(ULONG(ULONG_PTR(s.global.hCreatorProcess)), reinterpret_cast<void*>(s.runtime_block));
    }
    // With both fields reset a second release does nothing.
    s.runtime_block = 0;
    s.heap = -1;
}

// Builds the surfaces, lets the driver refuse or create them, then places what is left. Until they
// move into surfaces_, an early return simply drops them. On failure made is empty.
HRESULT Runtime::create_surfaces(const DDSURFACEDESC& desc_in, DWORD count, std::vector<Surface*>& made) {
    made.clear();
    if (!enabled_ || count == 0) return DDERR_INVALIDPARAMS;
    DDSURFACEDESC desc = desc_in;
    const bool primary = desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE;
    if (primary) {
        desc.dwWidth = halinfo_.vmiData.dwDisplayWidth;
        desc.dwHeight = halinfo_.vmiData.dwDisplayHeight;
    }
    // A size the caller gives is a pixel at least: an empty one is refused before a driver sees it.
    if (!primary && (((desc.dwFlags & DDSD_WIDTH) && !desc.dwWidth) || ((desc.dwFlags & DDSD_HEIGHT) && !desc.dwHeight)))
        return DDERR_INVALIDPARAMS;
    std::vector<std::unique_ptr<Surface>> fresh;
    std::vector<PDD_SURFACE_LOCAL> list;
    // Chain 0 means no flip chain; a single surface does not get a number even with the flip flag.
    const unsigned chain = is_flip_chain(desc) && count > 1 ? ++chains_ : 0;
    for (DWORD i = 0; i < count; ++i) {
        auto s = std::make_unique<Surface>();
        // These pointers lead into the same Surface. It is held by unique_ptr so that a growing
        // vector does not move it.
        s->local.lpGbl = &s->global;
        s->local.lpSurfMore = &s->more;
        s->handle.lpLcl = &s->local;
        s->local.ddsCaps = desc.ddsCaps;
        s->chain = chain;
        // Of three surfaces the first is the front buffer, the second the back buffer and the
        // third neither; all but the first lose the primary flag.
        if (chain) {
            if (i == 0) s->local.ddsCaps.dwCaps |= DDSCAPS_FRONTBUFFER;
            else s->local.ddsCaps.dwCaps &= ~DWORD(DDSCAPS_PRIMARYSURFACE);
            if (i == 1) s->local.ddsCaps.dwCaps |= DDSCAPS_BACKBUFFER;
        }
        // The levels of a mip chain halve in each dimension, down to one pixel.
        const DWORD level = (desc.ddsCaps.dwCaps & DDSCAPS_MIPMAP) ? i : 0;
        // At level 5 a 64x16 chain is 2x1: the height would shift to 0 and is held at 1.
        s->global.wWidth = std::max<DWORD>(desc.dwWidth >> level, 1);
        s->global.wHeight = std::max<DWORD>(desc.dwHeight >> level, 1);
        if (desc.dwFlags & DDSD_PIXELFORMAT) {
            s->global.ddpfSurface = desc.ddpfPixelFormat;
            s->local.dwFlags |= DDRAWISURF_HASPIXELFORMAT;
        } else {
            s->global.ddpfSurface = halinfo_.vmiData.ddpfDisplay;
        }
        // Each level counts the levels from it down, as an application reads them level by level.
        if (desc.dwFlags & DDSD_MIPMAPCOUNT) s->more.dwMipMapCount = desc.dwMipMapCount > level ? desc.dwMipMapCount - level : 1;
        s->global.hCreatorProcess = reinterpret_cast<HANDLE>(ULONG_PTR(plat::gdi::current_process()));
        list.push_back(&s->local);
        fresh.push_back(std::move(s));
    }
    // A mip chain reaches the driver linked: each level attached to the one above it.
    if (desc.ddsCaps.dwCaps & DDSCAPS_MIPMAP)
        for (size_t i = 0; i + 1 < fresh.size(); ++i) {
            Surface& upper = *fresh[i];
            Surface& lower = *fresh[i + 1];
            // The link nodes live inside the two surfaces, so destroy_surface must cut them before
            // either one goes.
            upper.attached_to.lpAttached = &lower.local;
            upper.local.lpAttachList = &upper.attached_to;
            lower.attached_from.lpAttached = &upper.local;
            lower.local.lpAttachListFrom = &lower.attached_from;
        }

    if (callbacks_.CanCreateSurface && (callbacks_.dwFlags & DDHAL_CB32_CANCREATESURFACE)) {
        DD_CANCREATESURFACEDATA can{};
        can.lpDD = &global_;
        can.lpDDSurfaceDesc = &desc;
        can.bIsDifferentPixelFormat = (desc.dwFlags & DDSD_PIXELFORMAT) != 0;
        can.ddRVal = DDERR_GENERIC;
        // Only a handled call with an error refuses. A driver that does not handle the question
        // lets creation go on.
        if (invoke("CanCreateSurface", callbacks_.CanCreateSurface, can) == DDHAL_DRIVER_HANDLED && can.ddRVal != DD_OK)
            return can.ddRVal;
    }

    bool driver_made = false;
    if (callbacks_.CreateSurface && (callbacks_.dwFlags & DDHAL_CB32_CREATESURFACE)) {
        DD_CREATESURFACEDATA create{};
        create.lpDD = &global_;
        create.lpDDSurfaceDesc = &desc;
        create.lplpSList = list.data();
        create.dwSCnt = count;
        create.ddRVal = DDERR_GENERIC;
        const DWORD handled = invoke("CreateSurface", callbacks_.CreateSurface, create);
        // Saved after the call, because the driver got a pointer to desc and may have changed it.
        created_desc_ = desc;
        // An unhandled call is no failure: driver_made stays false and the runtime places the
        // surfaces below.
        if (handled == DDHAL_DRIVER_HANDLED) {
            if (create.ddRVal != DD_OK) return create.ddRVal;
            driver_made = true;
        }
    }

    // The surfaces of a chain are alike: a driver that laid out the first as a block leaves the
    // others to the runtime with the same layout.
    const DD_SURFACE_GLOBAL& lead = fresh[0]->global;
    // Mip levels are left out because each has its own size and cannot take the first one's
    // layout.
    if (lead.fpVidMem == DDHAL_PLEASEALLOC_BLOCKSIZE && !(desc.ddsCaps.dwCaps & DDSCAPS_MIPMAP))
        for (size_t i = 1; i < fresh.size(); ++i) {
            DD_SURFACE_GLOBAL& g = fresh[i]->global;
            // A surface the driver has already answered for keeps its own address and layout.
            if (g.fpVidMem) continue;
            g.fpVidMem = lead.fpVidMem;
            g.dwBlockSizeX = lead.dwBlockSizeX, g.dwBlockSizeY = lead.dwBlockSizeY;
            g.lPitch = lead.lPitch;
            g.wWidth = lead.wWidth;
            g.ddpfSurface = lead.ddpfSurface;
        }
    // Place what the driver left to the runtime; on a shortage undo everything made so far.
    HRESULT result = DD_OK;
    for (auto& s : fresh) {
        if (result != DD_OK) break;
        if (s->global.fpVidMem == DDHAL_PLEASEALLOC_USERMEM) {
            // Here the driver names the size and the runtime supplies process memory. If that
            // fails, runtime_block is 0.
            void* block = plat::gdi::user_alloc(plat::gdi::current_process(), s->global.dwUserMemSize);
            s->global.fpVidMem = reinterpret_cast<FLATPTR>(block);
            s->runtime_block = s->global.fpVidMem;
            if (!block) result = DDERR_OUTOFMEMORY;
        } else if (!driver_made || s->global.fpVidMem == DDHAL_PLEASEALLOC_BLOCKSIZE) {
            // Short of video memory the runtime asks the driver to give up what it keeps there, once.
            if (!place(*s, desc) && !(free_driver_memory(*s) && place(*s, desc))) result = DDERR_OUTOFVIDEOMEMORY;
        } else if (s->global.ddpfSurface.dwFlags & DDPF_RGB) {
            // The driver placed this one itself, so only its pitch is checked: 640 pixels of 2
            // bytes need at least 1280. A short pitch is reported, yet creation still succeeds.
            const LONG row = LONG(s->global.wWidth * bytes_per_pixel(s->global.ddpfSurface));
            if (s->global.lPitch < row)
                report("CreateSurface left a pitch of " + std::to_string(s->global.lPitch) + " for rows of " +
                       std::to_string(row) + " bytes");
        }
    }
    // Even a failed batch is handed over first, because destroy_surface acts only on surfaces it
    // finds here. That way the driver also hears of the end of those it made.
    for (auto& s : fresh) surfaces_.push_back(std::move(s));
    // Earlier surfaces come first in the list, so the new ones are its last count entries.
    const size_t first = surfaces_.size() - count;
    for (size_t i = first; i < surfaces_.size(); ++i) made.push_back(surfaces_[i].get());
    if (result != DD_OK) {
        for (Surface* s : made) destroy_surface(s);
        made.clear();
    }
    return result;
}

HRESULT Runtime::destroy_surface(Surface* surface) {
    // Compares addresses without reading through the pointer, so one already destroyed is reported
    // instead of followed.
    auto it = std::find_if(surfaces_.begin(), surfaces_.end(), [&](const auto& s) { return s.get() == surface; });
    if (it == surfaces_.end()) {
        report("destroy of a surface the runtime does not hold");
        return DDERR_INVALIDOBJECT;
    }
    HRESULT result = DD_OK;
    if (surface->buffer) {
        result = destroy_buffer(*surface);
    } else if (surface_callbacks_.DestroySurface && (surface_callbacks_.dwFlags & DDHAL_SURFCB32_DESTROYSURFACE)) {
        // The driver is told while the surface and its memory are still whole; release comes
        // afterwards.
        DD_DESTROYSURFACEDATA data{};
        data.lpDD = &global_;
        data.lpDDSurface = &surface->local;
        if (invoke("DestroySurface", surface_callbacks_.DestroySurface, data) == DDHAL_DRIVER_HANDLED)
            result = data.ddRVal;
    }
    d3d_release(*surface);
    release(*surface);
    // The levels left of its chain no longer reach it.
    for (const auto& s : surfaces_) {
        // Only links that lead to the surface being destroyed are cut; the rest of the chain stays
        // joined.
        if (s->local.lpAttachList == &s->attached_to && s->attached_to.lpAttached == &surface->local)
            s->local.lpAttachList = nullptr;
        if (s->local.lpAttachListFrom == &s->attached_from && s->attached_from.lpAttached == &surface->local)
            s->local.lpAttachListFrom = nullptr;
    }
    // This ends the Surface itself, even when the driver answered with an error; the result still
    // passes that error on.
    surfaces_.erase(it);
    return result;
}

// Returns 0 on failure, the new view when mapping, and the given address when unmapping. An unmap
// of address 0 therefore looks like a failure. process_view_ changes only when the driver
// succeeds.
FLATPTR Runtime::map_memory(bool map, FLATPTR fpProcess) {
    if (!callbacks_.MapMemory || !(callbacks_.dwFlags & DDHAL_CB32_MAPMEMORY)) return 0;
    DD_MAPMEMORYDATA data{};
    data.lpDD = &global_;
    data.bMap = map;
    data.hProcess = reinterpret_cast<HANDLE>(ULONG_PTR(plat::gdi::current_process()));
    data.fpProcess = fpProcess;
    data.ddRVal = DDERR_GENERIC;
    if (invoke("MapMemory", callbacks_.MapMemory, data) != DDHAL_DRIVER_HANDLED || data.ddRVal != DD_OK) return 0;
    process_view_ = map ? data.fpProcess : 0;
    return map ? data.fpProcess : fpProcess;
}

}  // namespace plat::dx
