// Direct3D surface handles, contexts, buffers, and the calls made in a context: DrawPrimitives2 with
// the checks of what the driver hands back, Clear2, ValidateTextureStageState.
#include <algorithm>
#include <cstring>

#include "d3d_state.h"
#include "invoke.h"

namespace plat::dx {

namespace {
// The DrawPrimitives2 call running now, for the parser of unknown commands, which gets no context.
struct ActiveCall {
    // A non-null state marks a DrawPrimitives2 call in progress. draw_primitives2 sets the struct
    // just before calling the driver and clears it right after, and parse_unknown_command refuses
    // to work while it is null.
    D3DState* state = nullptr;
    // The half-open range of the commands themselves: it starts after the command offset and stops
    // before the guard bytes.
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    // Bytes per vertex, needed because commands with vertices inline have a length that depends on
    // it.
    DWORD stride = 0;
};
ActiveCall g_active;

// Callers that test a capability flag do so first, so there the report means that the driver set
// the flag but left the pointer null. DrawPrimitives2 has no flag test before this one.
bool needs(const char* what, const void* fn) {
    if (fn) return true;
    report(std::string(what) + " called on a driver that offers none");
    return false;
}
}  // namespace

// Handed an address in the command buffer, answers whether the command there may be skipped and
// where the next one starts. The default answer follows from dp2_command_bytes: a command whose
// length can be worked out is accepted, any other is unparsed. *next is written only when the
// result is D3D_OK.
HRESULT APIENTRY parse_unknown_command(LPVOID command, LPVOID* next) {
    const auto* at = static_cast<const uint8_t*>(command);
    if (!g_active.state) {
        report("the unknown-command parser was called outside DrawPrimitives2");
        return D3DERR_COMMAND_UNPARSED;
    }
    if (at < g_active.begin || at >= g_active.end) {
        report("the unknown-command parser was handed an address outside the command buffer");
        return D3DERR_COMMAND_UNPARSED;
    }
    D3DHAL_DP2COMMAND header;
    std::memcpy(&header, at, sizeof header);
    // Recorded before the answer is decided, so refused commands appear in the list too.
    g_active.state->unknown_seen.push_back(header.bCommand);
    const size_t bytes = dp2_command_bytes(at, g_active.end, g_active.stride);
    HRESULT hr = bytes ? D3D_OK : D3DERR_COMMAND_UNPARSED;
    // A registered answer replaces the default in both directions: it can refuse a command whose
    // length is known, but accepting one of unknown length still ends as unparsed below.
    if (g_active.state->unknown_answer) hr = g_active.state->unknown_answer(header);
    if (hr == D3D_OK) {
        if (!bytes) return D3DERR_COMMAND_UNPARSED;  // an accepted command still needs a length
        *next = const_cast<uint8_t*>(at + bytes);
    }
    return hr;
}

// A state number past the array reads as 0 instead of running into the guard bytes. The values are
// those in the array the driver gets with each DrawPrimitives2.
DWORD Context::render_state(DWORD state) const { return state < D3D_RENDER_STATES ? render_states->get()[state] : 0; }

void Runtime::answer_unknown_commands(UnknownCommandAnswer answer) { d3d_->unknown_answer = std::move(answer); }
const std::vector<BYTE>& Runtime::unknown_commands() const { return d3d_->unknown_seen; }

// The local lives behind a unique_ptr, so the returned pointer stays valid while the vector grows,
// until destroy_local. Further locals share the one global_.
DD_DIRECTDRAW_LOCAL* Runtime::create_local() {
    auto local = std::make_unique<DD_DIRECTDRAW_LOCAL>();
    local->lpGbl = &global_;
    d3d_->locals.push_back(std::move(local));
    return d3d_->locals.back().get();
}

// The driver hears of it first, while the local and the handles of its surfaces still exist; the
// bookkeeping goes afterwards. A driver's error is returned but does not keep the local alive. The
// process's own local_ is not in this list and gets DDERR_INVALIDOBJECT; d3d_shutdown handles that
// one.
HRESULT Runtime::destroy_local(DD_DIRECTDRAW_LOCAL* local) {
    auto& locals = d3d_->locals;
    auto it = std::find_if(locals.begin(), locals.end(), [&](const auto& l) { return l.get() == local; });
    if (it == locals.end()) return DDERR_INVALIDOBJECT;
    HRESULT hr = DD_OK;
    const DD_MISCELLANEOUS2CALLBACKS& m = d3d_->info.misc2;
    if ((m.dwFlags & DDHAL_MISC2CB32_DESTROYDDLOCAL) && m.DestroyDDLocal) {
        DD_DESTROYDDLOCALDATA data{0, local, DDERR_GENERIC};
        if (invoke("DestroyDDLocal", m.DestroyDDLocal, data) == DDHAL_DRIVER_HANDLED) hr = data.ddRVal;
    }
    // Its surfaces lose their handles with it.
    for (auto& [handle, s] : d3d_->handles[local]) {
        // With no owner, a later d3d_release returns early and does not touch the local freed
        // below.
        s->owner = nullptr;
        s->more.dwSurfaceHandle = 0;
    }
    // The table is keyed by address, so a stale entry could be taken up by a later local allocated
    // at the same place.
    d3d_->handles.erase(local);
    locals.erase(it);
    return hr;
}

// Gives the surface a handle in the table of its local and tells the driver. Handles count from 1
// in each local separately, so two locals can both use handle 1; 0 means no handle. A null local
// stands for the process's own.
HRESULT Runtime::create_surface_ex(Surface* surface, DD_DIRECTDRAW_LOCAL* local) {
    if (!local) local = &local_;
    const DD_MISCELLANEOUS2CALLBACKS& m = d3d_->info.misc2;
    if (!(m.dwFlags & DDHAL_MISC2CB32_CREATESURFACEEX) || !needs("CreateSurfaceEx", reinterpret_cast<void*>(m.CreateSurfaceEx)))
        return DDERR_UNSUPPORTED;
    auto& table = d3d_->handles[local];
    DWORD handle = 1;
    while (table.count(handle)) ++handle;  // the smallest free handle, as the runtime hands them
    // Written before the call because the driver reads the handle from the surface's own
    // structure, not from the call data. With 1 and 3 taken, the new handle is 2.
    surface->more.dwSurfaceHandle = handle;
    DD_CREATESURFACEEXDATA data{0, local, &surface->local, DDERR_GENERIC};
    if (invoke("CreateSurfaceEx", m.CreateSurfaceEx, data) != DDHAL_DRIVER_HANDLED || data.ddRVal != DD_OK) {
        surface->more.dwSurfaceHandle = 0;
        // A driver that does not handle the call and leaves ddRVal alone yields the preset
        // DDERR_GENERIC. DDERR_UNSUPPORTED is for one that wrote DD_OK without claiming the call.
        return data.ddRVal == DD_OK ? DDERR_UNSUPPORTED : data.ddRVal;
    }
    // Entered only after success, so a handle the driver refused is free for the next surface.
    table[handle] = surface;
    surface->owner = local;
    return DD_OK;
}

// A surface going away gives its handle back; a system-memory surface the driver never made is
// announced by a CreateSurfaceEx without memory.
void Runtime::d3d_release(Surface& s) {
    for (auto& c : d3d_->contexts)
        if (c->target == &s || c->z == &s) report("a surface was destroyed while a Direct3D context draws on it");
    // No owner means that the surface never got a handle or that destroy_local already took it
    // back.
    if (!s.owner) return;
    const DD_MISCELLANEOUS2CALLBACKS& m = d3d_->info.misc2;
    if ((s.local.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) && m.CreateSurfaceEx) {
        s.global.fpVidMem = 0;
        DD_CREATESURFACEEXDATA data{0, s.owner, &s.local, DDERR_GENERIC};
        invoke("CreateSurfaceEx", m.CreateSurfaceEx, data);
    }
    // Comes after the driver call, which still needs the handle in s.more. From here on
    // create_surface_ex can hand the number out again.
    d3d_->handles[s.owner].erase(s.more.dwSurfaceHandle);
    s.owner = nullptr;
}

void Runtime::d3d_shutdown() {
    while (!d3d_->contexts.empty()) destroy_context(d3d_->contexts.back().get());
    // The process's own DirectDraw object goes with the runtime, as further locals go with theirs.
    const DD_MISCELLANEOUS2CALLBACKS& m = d3d_->info.misc2;
    // Contexts go before this, since they were created on surfaces of a local. The loop above ends
    // even if the driver fails ContextDestroy, because destroy_context drops its entry whatever
    // the answer.
    if (d3d_->informed && (m.dwFlags & DDHAL_MISC2CB32_DESTROYDDLOCAL) && m.DestroyDDLocal) {
        DD_DESTROYDDLOCALDATA data{0, &local_, DDERR_GENERIC};
        invoke("DestroyDDLocal", m.DestroyDDLocal, data);
    }
}

// Needs a target that has been through create_surface_ex, and a depth surface, if given, of the
// same local. On failure *made stays null. Odd handles from the driver are reported, yet the
// context is still made.
HRESULT Runtime::create_context(Surface* target, Surface* z, DWORD version, Context** made) {
    *made = nullptr;
    if (!d3d_->informed || !target || !target->owner || (z && z->owner != target->owner))
        return DDERR_INVALIDPARAMS;  // the runtime gives surfaces handles before a context uses them
    D3DNTHAL_CONTEXTCREATEDATA data{};
    data.lpDDLcl = target->owner;
    data.lpDDSLcl = &target->local;
    data.lpDDSZLcl = z ? &z->local : nullptr;
    data.dwPID = plat::gdi::current_process();
    // This field works both ways: the interface version goes in, and the driver overwrites it with
    // its context handle.
    data.dwhContext = version;
    // Preset to a failure, so that a driver claiming the call without writing a result does not
    // count as successful.
    data.ddrval = DDERR_GENERIC;
    if (invoke("ContextCreate", d3d_->info.callbacks.ContextCreate, data) != DDHAL_DRIVER_HANDLED) {
        report("ContextCreate was not handled");
        return DDERR_GENERIC;
    }
    if (data.ddrval != D3D_OK) return data.ddrval;
    if (!data.dwhContext) report("ContextCreate succeeded with a null context handle");
    for (auto& c : d3d_->contexts)
        if (c->handle == data.dwhContext) report("ContextCreate handed out a context handle that is still live");
    auto context = std::make_unique<Context>();
    context->handle = data.dwhContext;
    context->target = target;
    context->z = z;
    context->local = target->owner;
    context->version = version;
    // One array for the whole life of the context: every DrawPrimitives2 on it gets this same
    // memory, so state written in one call is there in the next.
    context->render_states = std::make_shared<GuardedArray<DWORD>>(D3D_RENDER_STATES);
    d3d_->contexts.push_back(std::move(context));
    *made = d3d_->contexts.back().get();
    return D3D_OK;
}

// The entry is erased whatever the driver answers, so the pointer is dead after any result but
// D3DHAL_CONTEXT_BAD, which means it was not a live context.
HRESULT Runtime::destroy_context(Context* context) {
    auto& contexts = d3d_->contexts;
    auto it = std::find_if(contexts.begin(), contexts.end(), [&](const auto& c) { return c.get() == context; });
    if (it == contexts.end()) return D3DHAL_CONTEXT_BAD;
    D3DNTHAL_CONTEXTDESTROYDATA data{context->handle, DDERR_GENERIC};
    HRESULT hr = DDERR_GENERIC;
    if (invoke("ContextDestroy", d3d_->info.callbacks.ContextDestroy, data) == DDHAL_DRIVER_HANDLED) hr = data.ddrval;
    else report("ContextDestroy was not handled");
    contexts.erase(it);
    return hr;
}

// Asks the driver whether it can create the buffer, then lets it do so, and falls back to process
// memory if it supplies none. A refusal at either step ends the call before the surface is listed,
// and the unique_ptr frees it.
HRESULT Runtime::create_buffer(DWORD caps2, DWORD bytes, Surface** made, DWORD fvf) {
    *made = nullptr;
    const DD_D3DBUFCALLBACKS& cb = d3d_->info.buffer_callbacks;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_LINEARSIZE;
    desc.dwLinearSize = bytes;
    desc.ddsCaps.dwCaps = DDSCAPS_EXECUTEBUFFER | DDSCAPS_WRITEONLY;
    desc.ddsCaps.dwCaps2 = caps2;
    if (fvf) desc.dwFlags |= DDSD_FVF, desc.dwFVF = fvf;
    auto s = std::make_unique<Surface>();
    // The structures point into their own Surface, which therefore must not move; surfaces_ holds
    // it by unique_ptr, so growth of the vector leaves it in place.
    s->local.lpGbl = &s->global;
    s->local.lpSurfMore = &s->more;
    s->local.ddsCaps.dwCaps = desc.ddsCaps.dwCaps;
    s->more.ddsCapsEx.dwCaps2 = caps2;
    s->global.dwLinearSize = bytes;
    s->global.wWidth = bytes;
    s->global.wHeight = 1;
    s->global.hCreatorProcess = reinterpret_cast<HANDLE>(ULONG_PTR(plat::gdi::current_process()));
    s->buffer = true;
    // The callbacks take the older, shorter type; dwSize still gives the size of the
    // DDSURFACEDESC2 really behind the pointer.
    auto* as_desc = reinterpret_cast<DDSURFACEDESC*>(&desc);
    if ((cb.dwFlags & DDHAL_EXEBUFCB32_CANCREATEEXEBUF) && cb.CanCreateD3DBuffer) {
        DD_CANCREATESURFACEDATA can{&global_, as_desc, FALSE, DDERR_GENERIC, nullptr};
        // An unhandled call counts as no objection; only a handled one with an error stops the
        // creation.
        if (invoke("CanCreateD3DBuffer", cb.CanCreateD3DBuffer, can) == DDHAL_DRIVER_HANDLED && can.ddRVal != DD_OK)
            return can.ddRVal;
    }
    bool driver_made = false;
    if ((cb.dwFlags & DDHAL_EXEBUFCB32_CREATEEXEBUF) && cb.CreateD3DBuffer) {
        PDD_SURFACE_LOCAL list[1] = {&s->local};
        DD_CREATESURFACEDATA create{&global_, as_desc, list, 1, DDERR_GENERIC, nullptr};
        if (invoke("CreateD3DBuffer", cb.CreateD3DBuffer, create) == DDHAL_DRIVER_HANDLED) {
            if (create.ddRVal != DD_OK) return create.ddRVal;
            // Handling the call is not enough: a driver that leaves the address at 0 has supplied
            // no memory, and the fallback below takes over.
            driver_made = s->global.fpVidMem != 0;
        }
    }
    if (!driver_made) {  // the runtime keeps the buffer in the process's memory
        void* block = plat::gdi::user_alloc(plat::gdi::current_process(), bytes);
        if (!block) return DDERR_OUTOFMEMORY;
        s->global.fpVidMem = reinterpret_cast<FLATPTR>(block);
        // Non-zero marks the memory as the runtime's. Locking, unlocking and destroying such a
        // buffer then bypass the driver, which knows nothing of the block.
        s->runtime_block = s->global.fpVidMem;
    }
    surfaces_.push_back(std::move(s));
    *made = surfaces_.back().get();
    return DD_OK;
}

// Does only the driver's part; the entry in surfaces_ is not touched here.
HRESULT Runtime::destroy_buffer(Surface& s) {
    const DD_D3DBUFCALLBACKS& cb = d3d_->info.buffer_callbacks;
    if (s.runtime_block || !(cb.dwFlags & DDHAL_EXEBUFCB32_DESTROYEXEBUF) || !cb.DestroyD3DBuffer) return DD_OK;
    DD_DESTROYSURFACEDATA data{&global_, &s.local, DDERR_GENERIC, nullptr};
    return invoke("DestroyD3DBuffer", cb.DestroyD3DBuffer, data) == DDHAL_DRIVER_HANDLED ? data.ddRVal : DD_OK;
}

HRESULT Runtime::lock_buffer(Surface* buffer, DWORD flags, void** address) {
    const DD_D3DBUFCALLBACKS& cb = d3d_->info.buffer_callbacks;
    DD_LOCKDATA data{};
    data.lpDD = &global_;
    data.lpDDSurface = &buffer->local;
    data.dwFlags = flags;
    // Preset to the known address, which is the answer when the runtime owns the memory or the
    // driver has no lock callback.
    data.lpSurfData = reinterpret_cast<LPVOID>(buffer->global.fpVidMem);
    if (!buffer->runtime_block && (cb.dwFlags & DDHAL_EXEBUFCB32_LOCKEXEBUF) && cb.LockD3DBuffer) {
        const HRESULT hr = invoke_waiting("LockD3DBuffer", cb.LockD3DBuffer, data, flags & DDLOCK_WAIT, DD_OK);
        if (hr != DD_OK) return hr;
        if (!data.lpSurfData) report("LockD3DBuffer answered DD_OK without an address");
    }
    // Reached only by a successful lock; a failed one leaves both the count and *address as they
    // were.
    ++buffer->locks;
    *address = data.lpSurfData;
    return DD_OK;
}

// An unlock without a lock is refused before the driver sees it. The count drops first, so it
// stays lowered even if the driver then returns an error.
HRESULT Runtime::unlock_buffer(Surface* buffer) {
    if (!buffer->locks) return DDERR_NOTLOCKED;
    --buffer->locks;
    const DD_D3DBUFCALLBACKS& cb = d3d_->info.buffer_callbacks;
    if (buffer->runtime_block || !(cb.dwFlags & DDHAL_EXEBUFCB32_UNLOCKEXEBUF) || !cb.UnlockD3DBuffer) return DD_OK;
    DD_UNLOCKDATA data{&global_, &buffer->local, DDERR_GENERIC, nullptr};
    return invoke("UnlockD3DBuffer", cb.UnlockD3DBuffer, data) == DDHAL_DRIVER_HANDLED ? data.ddRVal : DD_OK;
}

// Runs one command buffer through the driver. Commands and user-memory vertices are copied into
// guarded arrays, so that writes past their ends show up after the call. Then the error offset and
// the vertex buffer handed back are checked against what was sent. Broken rules are reported, not
// turned into an error code.
Dp2Result Runtime::draw_primitives2(Context* context, const Dp2Call& call) {
    Dp2Result result;
    const D3DNTHAL_CALLBACKS3& cb3 = d3d_->info.callbacks3;
    const DWORD stride = fvf_stride(call.fvf);
    const size_t length = call.commands ? call.commands->size() : 0;
    const size_t vertex_bytes = size_t(call.vertex_count) * stride;
    const bool user_memory = call.vertices != nullptr;
    if (!needs("DrawPrimitives2", reinterpret_cast<void*>(cb3.DrawPrimitives2)) ||
        (call.vertex_buffer && call.vertex_offset + vertex_bytes > call.vertex_buffer->global.dwLinearSize)) {
        result.ddrval = DDERR_INVALIDPARAMS;
        return result;
    }
    // The command buffer: a surface of the runtime's own whose memory carries guard bytes.
    GuardedArray<uint8_t> commands(std::max<size_t>(call.command_offset + length, 1));
    if (length) std::memcpy(commands.get() + call.command_offset, call.commands->data(), length);
    Surface command_surface;
    command_surface.local.lpGbl = &command_surface.global;
    command_surface.local.lpSurfMore = &command_surface.more;
    command_surface.local.ddsCaps.dwCaps = DDSCAPS_EXECUTEBUFFER;
    command_surface.global.fpVidMem = reinterpret_cast<FLATPTR>(commands.get());
    command_surface.global.dwLinearSize = DWORD(call.command_offset + length);
    GuardedArray<uint8_t> vertices(std::max<size_t>(user_memory ? vertex_bytes : 0, 1));
    if (user_memory) std::memcpy(vertices.get(), call.vertices, vertex_bytes);

    D3DNTHAL_DRAWPRIMITIVES2DATA data{};
    data.dwhContext = context->handle;
    // The flag tells the driver which pointer it got, because lpVertices and lpDDVertex share one
    // union in the call data. User memory wins when the call names a vertex buffer as well.
    data.dwFlags = call.flags | (user_memory ? D3DHALDP2_USERMEMVERTICES : 0);
    data.dwVertexType = call.fvf;
    data.lpDDCommands = &command_surface.local;
    data.dwCommandOffset = call.command_offset;
    data.dwCommandLength = DWORD(length);
    if (user_memory) data.lpVertices = vertices.get();
    else data.lpDDVertex = call.vertex_buffer ? &call.vertex_buffer->local : nullptr;
    data.dwVertexOffset = call.vertex_offset;
    // Counted in vertices, while the offset above is in bytes, as the range check at the top
    // shows.
    data.dwVertexLength = call.vertex_count;
    data.dwReqVertexBufSize = call.required_vertex_bytes;
    data.lpdwRStates = context->render_states->get();
    data.dwVertexSize = stride;

    g_active = {d3d_.get(), commands.get() + call.command_offset, commands.get() + call.command_offset + length, stride};
    const DWORD handled = invoke("DrawPrimitives2", cb3.DrawPrimitives2, data);
    // Cleared at once, as the pointers lead into an array local to this function.
    g_active = {};
    commands.check("DrawPrimitives2 command buffer");
    vertices.check("DrawPrimitives2 user-memory vertices");
    context->render_states->check("DrawPrimitives2 render-state array");
    if (handled != DDHAL_DRIVER_HANDLED) report("DrawPrimitives2 was not handled");

    result.ddrval = data.ddrval;
    result.error_offset = data.dwErrorOffset;
    result.flags = data.dwFlags;
    result.vertex_offset = data.dwVertexOffset;
    if (data.ddrval != D3D_OK && data.ddrval != DDERR_CANTLOCKSURFACE && data.ddrval != D3DERR_INVALIDCALL) {
        // The offset must name a command of the buffer, counted from its start.
        const uint8_t* base = commands.get();
        bool found = false;
        // Steps from command to command to collect valid offsets. With command offset 16 and a
        // first command of one render state, 4 header bytes and 8 of data, the valid offsets begin
        // 16, 28.
        for (size_t at = call.command_offset; at < call.command_offset + length;) {
            if (at == data.dwErrorOffset) found = true;
            const size_t bytes = dp2_command_bytes(base + at, base + call.command_offset + length, stride);
            if (!bytes) {
                found = found || data.dwErrorOffset >= at;  // beyond the readable part: any offset inside
                break;
            }
            at += bytes;
        }
        // A call that fails before its first command names the start of its run, empty or not.
        const bool empty_run_start = !length && data.dwErrorOffset == call.command_offset;
        // The upper bound is still needed after an unreadable command, where any offset from there
        // on was accepted as found.
        if (!empty_run_start && (!found || data.dwErrorOffset >= call.command_offset + length))
            report("DrawPrimitives2 failed with dwErrorOffset " + std::to_string(data.dwErrorOffset) +
                   ", which is no command of the buffer");
    }
    if (data.dwFlags & D3DHALDP2_SWAPVERTEXBUFFER) {
        // The driver may swap in only a buffer that create_buffer listed, recognised by the
        // address of its local structure.
        auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                               [&](const auto& s) { return s->buffer && &s->local == data.lpDDVertex; });
        if (it == surfaces_.end()) {
            report("DrawPrimitives2 swapped in a vertex buffer the runtime does not hold");
        } else {
            result.vertex_buffer = data.lpDDVertex;
            // An offset equal to the size passes, since it merely means a full buffer: with 1024
            // bytes, 1024 is accepted and 1025 reported.
            if (data.dwVertexOffset > (*it)->global.dwLinearSize)
                report("DrawPrimitives2 left a vertex offset past the end of the swapped-in buffer");
        }
    } else if (data.dwVertexOffset != call.vertex_offset) {
        report("DrawPrimitives2 moved the vertex offset without swapping the vertex buffer");
    }
    return result;
}

// *passes is written once the driver has handled the call, even if it returned an error, and is
// left alone when the call is unsupported or unhandled.
HRESULT Runtime::validate_texture_stage_state(Context* context, DWORD* passes) {
    const D3DNTHAL_CALLBACKS3& cb3 = d3d_->info.callbacks3;
    if (!(cb3.dwFlags & D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE) ||
        !needs("ValidateTextureStageState", reinterpret_cast<void*>(cb3.ValidateTextureStageState)))
        return DDERR_UNSUPPORTED;
    D3DNTHAL_VALIDATETEXTURESTAGESTATEDATA data{context->handle, 0, 0, 0, DDERR_GENERIC};
    if (invoke("ValidateTextureStageState", cb3.ValidateTextureStageState, data) != DDHAL_DRIVER_HANDLED) {
        report("ValidateTextureStageState was not handled");
        return DDERR_GENERIC;
    }
    if (data.ddrval == D3D_OK && data.dwNumPasses == 0) report("ValidateTextureStageState accepted in zero passes");
    *passes = data.dwNumPasses;
    return data.ddrval;
}

HRESULT Runtime::clear2(Context* context, DWORD flags, DWORD color, float depth, DWORD stencil,
                        const std::vector<D3DRECT>& rects) {
    const D3DNTHAL_CALLBACKS3& cb3 = d3d_->info.callbacks3;
    if (!(cb3.dwFlags & D3DHAL3_CB32_CLEAR2) || !needs("Clear2", reinterpret_cast<void*>(cb3.Clear2)))
        return DDERR_UNSUPPORTED;
    GuardedArray<D3DRECT> list(rects.size());
    if (!rects.empty()) std::memcpy(list.get(), rects.data(), rects.size() * sizeof(D3DRECT));
    D3DNTHAL_CLEAR2DATA data{context->handle, flags, color, depth, stencil, list.get(), DWORD(rects.size()), DDERR_GENERIC};
    const DWORD handled = invoke("Clear2", cb3.Clear2, data);
    // Checked before the result is looked at, so an overrun is noticed even when the driver did
    // not handle the call.
    list.check("Clear2 rectangles");
    if (handled != DDHAL_DRIVER_HANDLED) {
        report("Clear2 was not handled");
        return DDERR_GENERIC;
    }
    return data.ddrval;
}

}  // namespace plat::dx
