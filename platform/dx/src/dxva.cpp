/*
 * Plays the runtime's side of video decoding through the driver's motion compensation callbacks.
 * The caller asks for GUIDs and formats, creates a decoder over a set of picture surfaces, then
 * begins a frame, renders buffers into it and ends it. Each decoder holds pools of compressed
 * buffers sized by the driver's own answer, and render fills them in rotation. Decoders belong to
 * decoders_ and are handed out as raw pointers, which stay valid until destroy_decoder. Most
 * blocks the driver may read or write are guarded copies that are checked after the call.
 */
#include <algorithm>
#include <cstring>

#include "plat/dx_video.h"
#include "video_call.h"

namespace plat::dx {

// The count and the list start out empty; the two member pointers tell the shared helper which
// fields of this request hold them.
HRESULT Video::motion_guids(std::vector<GUID>& out) {
    DD_GETMOCOMPGUIDSDATA data{rt_.directdraw_local(), 0, nullptr, DDERR_GENERIC};
    return video::two_passes("GetMoCompGuids", video::slot(mc_, DDHAL_MOCOMP32_GETGUIDS, mc_.GetMoCompGuids), data,
                  &DD_GETMOCOMPGUIDSDATA::dwNumGuids, &DD_GETMOCOMPGUIDSDATA::lpGuids, out);
}

HRESULT Video::motion_formats(const GUID& guid, std::vector<DDPIXELFORMAT>& out) {
    // The request takes a pointer to a GUID that is not const, so the driver gets a local copy and
    // the caller's stays unchanged.
    GUID g = guid;
    DD_GETMOCOMPFORMATSDATA data{rt_.directdraw_local(), &g, 0, nullptr, DDERR_GENERIC};
    return video::two_passes("GetMoCompFormats", video::slot(mc_, DDHAL_MOCOMP32_GETFORMATS, mc_.GetMoCompFormats), data,
                  &DD_GETMOCOMPFORMATSDATA::dwNumFormats, &DD_GETMOCOMPFORMATSDATA::lpFormats, out);
}

// The position of an entry in the list is the buffer type: create_decoder builds one pool per
// entry and render looks the pool up by that number.
HRESULT Video::compressed_buffer_info(const GUID& guid, DWORD width, DWORD height, const DDPIXELFORMAT& format,
                                      std::vector<DDMCCOMPBUFFERINFO>& out) {
    GUID g = guid;
    DD_GETMOCOMPCOMPBUFFDATA data{rt_.directdraw_local(), &g, width, height, format, 0, nullptr, DDERR_GENERIC};
    return video::two_passes("GetMoCompBuffInfo", video::slot(mc_, DDHAL_MOCOMP32_GETCOMPBUFFINFO, mc_.GetMoCompBuffInfo), data,
                  &DD_GETMOCOMPCOMPBUFFDATA::dwNumTypesCompBuffs, &DD_GETMOCOMPCOMPBUFFDATA::lpCompBuffInfo, out);
}

HRESULT Video::internal_info(const GUID& guid, DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD& scratch) {
    auto fn = video::slot(mc_, DDHAL_MOCOMP32_GETINTERNALINFO, mc_.GetInternalMoCompInfo);
    GUID g = guid;
    DD_GETINTERNALMOCOMPDATA data{rt_.directdraw_local(), &g, width, height, format, 0, DDERR_GENERIC};
    const HRESULT hr = video::answer("GetInternalMoCompInfo", fn, data);
    // Written on failure too, so scratch is then whatever the driver left in the field, or 0 if it
    // wrote nothing.
    scratch = data.dwScratchMemAlloc;
    return hr;
}

// Asks which compressed buffers are needed, makes them, and only then calls CreateMoComp. `made`
// stays null unless everything succeeds, and a failure on the way gives back the surfaces already
// created.
HRESULT Video::create_decoder(const GUID& guid, const std::vector<Surface*>& pictures, const void* connect, DWORD size,
                              Decoder*& made) {
    made = nullptr;
    auto fn = video::slot(mc_, DDHAL_MOCOMP32_CREATE, mc_.CreateMoComp);
    if (!fn) return DDERR_UNSUPPORTED;
    if (pictures.empty()) return DDERR_INVALIDPARAMS;
    // The first picture gives the size and format for the whole decoder; the others are not
    // compared with it.
    const DD_SURFACE_GLOBAL& first = pictures[0]->global;
    auto d = std::make_unique<Decoder>();
    d->guid = guid;
    // Only the pointers are copied, so the surfaces must outlive the decoder.
    d->pictures = pictures;
    HRESULT hr = compressed_buffer_info(guid, first.wWidth, first.wHeight, first.ddpfSurface, d->buffer_info);
    // A driver that does not support this question can still create a decoder; any other error
    // ends the attempt.
    if (hr != DD_OK && hr != DDERR_UNSUPPORTED) return hr;
    // The compressed buffers the driver asked for, in the runtime's own memory or the driver's.
    d->buffers.resize(d->buffer_info.size());
    // One counter per buffer type, from which render picks the next buffer of the pool.
    d->next.assign(d->buffer_info.size(), 0);
    // Only surfaces need handing back by name; plain memory goes with the buffer that owns it when
    // the decoder is dropped.
    auto give_back = [&] {
        for (auto& pool : d->buffers)
            for (auto& b : pool)
                if (b->surface) rt_.destroy_surface(b->surface);
    };
    for (size_t type = 0; type < d->buffer_info.size(); ++type) {
        const DDMCCOMPBUFFERINFO& info = d->buffer_info[type];
        for (DWORD n = 0; n < info.dwNumCompBuffers; ++n) {
            auto b = std::make_unique<CompressedBuffer>();
            // With driver_buffers_ each buffer is a real surface; otherwise it is runtime memory
            // dressed up as one in the lines below.
            if (driver_buffers_) {
                DDSURFACEDESC desc = with_format(describe(info.ddCompCaps.dwCaps, info.dwWidthToCreate, info.dwHeightToCreate),
                                                 info.ddPixelFormat);
                std::vector<Surface*> one;
                hr = rt_.create_surfaces(desc, 1, one);
                if (hr != DD_OK) {
                    give_back();
                    return hr;
                }
                b->surface = one[0];
                b->placed = info.dwBytesToAllocate;
                d->buffers[type].push_back(std::move(b));
                continue;
            }
            // A size of zero is allowed: the buffer then has no memory and its fpVidMem is 0.
            // Other memory starts zeroed.
            if (info.dwBytesToAllocate) {
                b->memory.reset(static_cast<uint8_t*>(std::calloc(info.dwBytesToAllocate, 1)));
                if (!b->memory) {
                    give_back();
                    return DDERR_OUTOFMEMORY;
                }
                b->allocated = info.dwBytesToAllocate;
            }
            // The local part points at siblings within the same heap object, so these links
            // survive moving the owning pointer into the pool.
            b->local.lpGbl = &b->global;
            b->local.lpSurfMore = &b->more;
            b->local.ddsCaps.dwCaps = info.ddCompCaps.dwCaps;
            b->global.wWidth = info.dwWidthToCreate;
            b->global.wHeight = info.dwHeightToCreate;
            b->global.ddpfSurface = info.ddPixelFormat;
            // The pitch follows from the size: 4096 bytes at a height of 16 give 256 a row. A
            // height of 0 would divide by zero and gets pitch 0.
            b->global.lPitch = info.dwHeightToCreate ? LONG(info.dwBytesToAllocate / info.dwHeightToCreate) : 0;
            b->global.fpVidMem = reinterpret_cast<FLATPTR>(b->memory.get());
            d->buffers[type].push_back(std::move(b));
        }
    }
    // Filled before the call because the driver is handed this structure. It lives inside the
    // Decoder, so its address holds after ownership moves to decoders_.
    d->local.lpDD = rt_.directdraw_local();
    d->local.guid = guid;
    d->local.dwUncompWidth = first.wWidth;
    d->local.dwUncompHeight = first.wHeight;
    d->local.ddUncompPixelFormat = first.ddpfSurface;
    // The driver works on a copy of the caller's connect data, and what it changes there is not
    // passed back.
    GuardedArray<uint8_t> data_copy(size);
    if (size) std::memcpy(data_copy.get(), connect, size);
    DD_CREATEMOCOMPDATA data{rt_.directdraw_local(), &d->local, &d->guid, first.wWidth, first.wHeight,
                             first.ddpfSurface, data_copy.get(), size, DDERR_GENERIC};
    hr = video::answer("CreateMoComp", fn, data);
    data_copy.check("CreateMoComp data");
    if (hr != DD_OK) {
        give_back();
        return hr;
    }
    // The raw pointer has to be taken before the move empties d.
    made = d.get();
    decoders_.push_back(std::move(d));
    return DD_OK;
}

bool Video::picture_index_ok(const Decoder* d, DWORD index, const char* what) {
    // With four pictures the indices 0 to 3 pass; the index is unsigned, so one comparison covers
    // the range.
    if (index < d->pictures.size()) return true;
    report(std::string(what) + ": picture index " + std::to_string(index) + " is outside the decoder's " +
           std::to_string(d->pictures.size()) + " surfaces");
    return false;
}

// The picture index is checked before it selects a surface, and is also passed to the driver as
// input data.
HRESULT Video::begin_frame(Decoder* d, DWORD picture, void* output, DWORD output_size, DWORD index_bytes) {
    auto fn = video::slot(mc_, DDHAL_MOCOMP32_BEGINFRAME, mc_.BeginMoCompFrame);
    if (!fn) return DDERR_UNSUPPORTED;
    if (!picture_index_ok(d, picture, "BeginMoCompFrame")) return DDERR_INVALIDPARAMS;
    Guarded<DWORD> index(picture);
    GuardedArray<uint8_t> out(output_size);
    // The driver is told of at most the four bytes the index has: an index_bytes of 2 stays 2,
    // while 8 becomes 4.
    DD_BEGINMOCOMPFRAMEDATA data{&d->local, &d->pictures[picture]->local, std::min<DWORD>(index_bytes, sizeof(DWORD)), index.get(), output_size,
                                 out.get(), DDERR_GENERIC};
    const HRESULT hr = video::answer("BeginMoCompFrame", fn, data);
    index.check("BeginMoCompFrame input");
    out.check("BeginMoCompFrame output");
    // Copied back whatever the result. The caller's previous contents are not shown to the driver,
    // unlike in mc_call_render.
    if (output_size) std::memcpy(output, out.get(), output_size);
    return hr;
}

// The common path of render and configure: copies the buffer list, input and output into guarded
// blocks, calls the driver, checks them and returns the output.
HRESULT Video::mc_call_render(Decoder* d, DWORD function, std::vector<DDMCBUFFERINFO>& info, const void* input,
                              DWORD input_size, void* output, DWORD output_size) {
    auto fn = video::slot(mc_, DDHAL_MOCOMP32_RENDER, mc_.RenderMoComp);
    if (!fn) return DDERR_UNSUPPORTED;
    GuardedArray<DDMCBUFFERINFO> buffers(info.size());
    if (!info.empty()) std::memcpy(buffers.get(), info.data(), info.size() * sizeof(DDMCBUFFERINFO));
    GuardedArray<uint8_t> in(input_size), out(output_size);
    if (input_size) std::memcpy(in.get(), input, input_size);
    // The output goes in with the caller's contents, so bytes the driver leaves alone come back
    // unchanged.
    if (output_size) std::memcpy(out.get(), output, output_size);
    DD_RENDERMOCOMPDATA data{&d->local, DWORD(info.size()), buffers.get(), function, in.get(), input_size,
                             out.get(), output_size, DDERR_GENERIC};
    const HRESULT hr = video::answer("RenderMoComp", fn, data);
    buffers.check("RenderMoComp buffer list");
    in.check("RenderMoComp input");
    out.check("RenderMoComp output");
    if (output_size) std::memcpy(output, out.get(), output_size);
    return hr;
}

// Copies each piece of data into one of the driver's buffers and builds two lists in the same
// order: info names the surfaces, descriptions what they hold. The driver is called only once
// every buffer has passed, though data copied before a refusal stays in its buffer.
HRESULT Video::render(Decoder* d, DWORD function, const std::vector<DxvaBuffer>& buffers, void* output,
                      DWORD output_size) {
    std::vector<DDMCBUFFERINFO> info;
    std::vector<DXVA_BufferDescription> descriptions;
    for (const DxvaBuffer& b : buffers) {
        // The type must be tested against the pools before it is used as an index.
        if (b.type >= d->buffers.size() || d->buffers[b.type].empty()) {
            report("RenderMoComp: a buffer of type " + std::to_string(b.type) + ", which the driver offers none of");
            return DDERR_INVALIDPARAMS;
        }
        auto& pool = d->buffers[b.type];
        // Takes the buffers of a type in turn, so with a pool of three the picks run 0, 1, 2, 0.
        // The counter carries over from call to call.
        CompressedBuffer& target = *pool[d->next[b.type]++ % pool.size()];
        if (b.data.size() > target.size()) {
            report("RenderMoComp: " + std::to_string(b.data.size()) + " bytes of type " + std::to_string(b.type) +
                   " do not fit the driver's buffer of " + std::to_string(target.size()));
            return DDERR_INVALIDPARAMS;
        }
        // Copied into a proper structure because the data is plain bytes; a block too short to
        // hold one is passed on without this check.
        if (b.type == DXVA_PICTURE_DECODE_BUFFER && b.data.size() >= sizeof(DXVA_PictureParameters)) {
            DXVA_PictureParameters p;
            std::memcpy(&p, b.data.data(), sizeof p);
            // These indices refer to the decoder's pictures and must be in range, except
            // DXVA_NO_PICTURE, which stands for no picture at all.
            for (WORD index : {p.wDecodedPictureIndex, p.wDeblockedPictureIndex, p.wForwardRefPictureIndex,
                               p.wBackwardRefPictureIndex})
                if (index != DXVA_NO_PICTURE && !picture_index_ok(d, index, "RenderMoComp picture parameters"))
                    return DDERR_INVALIDPARAMS;
        }
        std::copy(b.data.begin(), b.data.end(), target.bytes(buffers_in_view_ ? &rt_ : nullptr));
        info.push_back({sizeof(DDMCBUFFERINFO), target.lcl(), 0, DWORD(b.data.size()), nullptr});
        // The counter has already moved on, hence the minus one to name the buffer just filled:
        // after the second pick from a pool of three, (2 - 1) % 3 = 1.
        descriptions.push_back({b.type, DWORD((d->next[b.type] - 1) % pool.size()), 0, DWORD(b.data.size()),
                                b.first_mb, b.num_mbs, b.width, b.height, b.stride, 0});
    }
    // The descriptions travel as the input data of the call, beside the list of surfaces.
    return mc_call_render(d, function, info, descriptions.data(),
                          DWORD(descriptions.size() * sizeof(DXVA_BufferDescription)), output, output_size);
}

// Uses the render callback with no buffers, only a configuration block going in and a reply coming
// out.
HRESULT Video::configure(Decoder* d, DWORD function, const void* config, DWORD size, void* reply, DWORD reply_size) {
    std::vector<DDMCBUFFERINFO> none;
    return mc_call_render(d, function, none, config, size, reply, reply_size);
}

// The picture index is optional: with a null pointer the driver gets a null input of size 0.
HRESULT Video::end_frame(Decoder* d, const WORD* picture) {
    auto fn = video::slot(mc_, DDHAL_MOCOMP32_ENDFRAME, mc_.EndMoCompFrame);
    GuardedArray<uint8_t> in(picture ? sizeof *picture : 0);
    if (picture) std::memcpy(in.get(), picture, sizeof *picture);
    DD_ENDMOCOMPFRAMEDATA data{&d->local, picture ? in.get() : nullptr, picture ? DWORD(sizeof *picture) : 0, DDERR_GENERIC};
    const HRESULT hr = video::answer("EndMoCompFrame", fn, data);
    in.check("EndMoCompFrame input");
    return hr;
}

HRESULT Video::query_status(Decoder* d, DWORD picture, DWORD flags) {
    auto fn = video::slot(mc_, DDHAL_MOCOMP32_QUERYSTATUS, mc_.QueryMoCompStatus);
    // Without the callback the picture counts as finished, and its index is not checked.
    if (!fn) return DD_OK;
    if (!picture_index_ok(d, picture, "QueryMoCompStatus")) return DDERR_INVALIDPARAMS;
    DD_QUERYMOCOMPSTATUSDATA data{&d->local, &d->pictures[picture]->local, flags, DDERR_GENERIC};
    return video::answer("QueryMoCompStatus", fn, data, DD_OK);
}

HRESULT Video::destroy_decoder(Decoder* d) {
    // The pointer is only compared until it is found, so one the runtime does not hold is never
    // followed.
    auto it = std::find_if(decoders_.begin(), decoders_.end(), [&](const auto& p) { return p.get() == d; });
    if (it == decoders_.end()) {
        report("destroy of a decoder the runtime does not hold");
        return DDERR_INVALIDOBJECT;
    }
    HRESULT hr = DD_OK;
    // The driver lets go of its decoder before the buffers it was given are destroyed below.
    if (auto fn = video::slot(mc_, DDHAL_MOCOMP32_DESTROY, mc_.DestroyMoComp)) {
        DD_DESTROYMOCOMPDATA data{&d->local, DDERR_GENERIC};
        hr = video::answer("DestroyMoComp", fn, data, DD_OK);
    }
    // A driver's refusal does not stop the cleanup. A surface that cannot be destroyed turns the
    // result into DDERR_GENERIC, and the loop still goes on to the rest.
    for (auto& pool : d->buffers)
        for (auto& b : pool)
            if (b->surface && rt_.destroy_surface(b->surface) != DD_OK) hr = DDERR_GENERIC;
    // Frees the Decoder with its plain memory, so it comes after the loop that reads its pools;
    // from here on d must not be used.
    decoders_.erase(it);
    return hr;
}

}  // namespace plat::dx
