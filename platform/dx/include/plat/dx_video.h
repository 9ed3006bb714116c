// Test-facing side of the DirectDraw stand-in for video: overlays (UpdateOverlay, position, flips,
// colour controls; their colour keys are the runtime's set_color_key), video ports (create, update,
// flip, field, line, signal, formats, bandwidth, connections, sync, destroy), the kernel-mode
// callbacks that give the DirectX kernel its surface and video-port records (the ones a miniport's
// DirectX kernel services take), and motion compensation (GUIDs, formats, compressed-buffer
// information, create, begin, render with DirectX VA 1 buffers, end, status, destroy). It drives a
// display driver through a Runtime that has enabled DirectDraw; every block handed to the driver is
// guarded, and misuse is reported in errors() like the rest of the runtime.
#pragma once

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "dx/ddraw.h"
#include "dx/dxva.h"
#include "plat/dx.h"
#include "videoport/dxapi.h"

namespace plat::dx {

struct VideoPort {
    DD_VIDEOPORT_LOCAL local{};
    DDPIXELFORMAT input_format{}, vbi_input_format{}, vbi_output_format{};
    std::vector<DD_SURFACE_INT*> surfaces, vbi_surfaces;
    bool started = false;
};

// One compressed buffer of a decoder: a surface the runtime keeps in its own memory, or one the
// driver's CreateSurface placed (`surface`, of `placed` bytes).
struct CompressedBuffer {
    DD_SURFACE_LOCAL local{};
    DD_SURFACE_GLOBAL global{};
    DD_SURFACE_MORE more{};
    // The runtime's own memory for it, zeros from the allocator: a buffer of a megabyte or more is
    // then not written through before the decoder fills what it uses.
    std::unique_ptr<uint8_t, decltype(&std::free)> memory{nullptr, &std::free};
    size_t allocated = 0;
    Surface* surface = nullptr;
    size_t placed = 0;
    DD_SURFACE_LOCAL* lcl() { return surface ? &surface->local : &local; }
    // A driver's surface at its address, or where `rt`'s process reaches it.
    uint8_t* bytes(const Runtime* rt = nullptr) {
        if (!surface) return memory.get();
        return reinterpret_cast<uint8_t*>(rt ? rt->address_of(*surface) : surface->global.fpVidMem);
    }
    size_t size() const { return surface ? placed : allocated; }
};

struct Decoder {
    DD_MOTIONCOMP_LOCAL local{};
    GUID guid{};
    std::vector<Surface*> pictures;                // the uncompressed surfaces, by picture index
    std::vector<DDMCCOMPBUFFERINFO> buffer_info;   // by buffer type, as the driver answered
    std::vector<std::vector<std::unique_ptr<CompressedBuffer>>> buffers;  // [type][n]
    std::vector<unsigned> next;                    // the buffer of each type the next render fills
};

// One buffer a decoder hands over in a RenderMoComp call.
struct DxvaBuffer {
    DWORD type = 0;
    std::vector<uint8_t> data;
    DWORD first_mb = 0, num_mbs = 0;
    DWORD width = 0, height = 0, stride = 0;
};

// Writes the DirectX VA 1 buffers of one call in the decoders' byte layouts.
class DxvaWriter {
public:
    DxvaWriter& picture(const DXVA_PictureParameters& p);
    template <typename Record>
    DxvaWriter& macroblocks(const std::vector<Record>& records, DWORD first_mb = 0) {
        return add(DXVA_MACROBLOCK_CONTROL_BUFFER, records.data(), records.size() * sizeof(Record), first_mb,
                   DWORD(records.size()));
    }
    template <typename Coefficient>
    DxvaWriter& residual(const std::vector<Coefficient>& coefficients, DWORD first_mb = 0, DWORD num_mbs = 0) {
        return add(DXVA_RESIDUAL_DIFFERENCE_BUFFER, coefficients.data(), coefficients.size() * sizeof(Coefficient),
                   first_mb, num_mbs);
    }
    DxvaWriter& qmatrix(const DXVA_QmatrixData& q);
    DxvaWriter& slices(const std::vector<DXVA_SliceInfo>& slices);
    DxvaWriter& bitstream(const std::vector<uint8_t>& bytes);
    DxvaWriter& palette(const std::array<DXVA_AYUVsample2, 16>& entries);
    DxvaWriter& highlight(const DXVA_Highlight& h);
    DxvaWriter& blend(const DXVA_BlendCombination& b);
    // A sub-picture bitmap (DXVA_DPXD_SURFACE_BUFFER or DXVA_IA44_SURFACE_BUFFER) of `height` lines.
    DxvaWriter& bitmap(DWORD type, const std::vector<uint8_t>& bytes, DWORD width, DWORD height, DWORD stride);
    DxvaWriter& control_commands(const std::vector<uint8_t>& bytes);
    DxvaWriter& add(DWORD type, const void* bytes, size_t size, DWORD first_mb = 0, DWORD num_mbs = 0);
    const std::vector<DxvaBuffer>& buffers() const { return buffers_; }

private:
    std::vector<DxvaBuffer> buffers_;
};

// A blend that lays a DVD graphic (720 x 480) over the whole picture of `width` x `height`, one
// picture pixel on one graphic pixel from the top left.
DXVA_BlendCombination blend_over_picture(DWORD width, DWORD height);

// RenderMoComp's dwFunction for work of one DirectX VA function, and for a configuration query.
constexpr DWORD dxva_function(BYTE function) { return DWORD(function) << 24; }
constexpr DWORD dxva_query(DWORD kind, BYTE function) { return kind << 8 | function; }

class Video {
public:
    explicit Video(Runtime& runtime);
    ~Video();  // destroys the decoders and video ports left
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // GetDriverInfo for the video-port, colour-control, kernel and motion-compensation tables and the
    // video-port and kernel capabilities; what the driver does not answer stays empty.
    void get_info();
    const DD_VIDEOPORTCALLBACKS& video_port_callbacks() const { return vp_; }
    const std::vector<DDVIDEOPORTCAPS>& video_port_caps() const { return vp_caps_; }
    const DD_COLORCONTROLCALLBACKS& color_callbacks() const { return color_; }
    const DD_KERNELCALLBACKS& kernel_callbacks() const { return kernel_; }
    const DDKERNELCAPS& kernel_caps() const { return kernel_caps_; }
    const DD_MOTIONCOMPCALLBACKS& motion_callbacks() const { return mc_; }

    // ---- overlays
    HRESULT update_overlay(Surface* overlay, Surface* dest, const RECTL* src, const RECTL* dst, DWORD flags,
                           const DDOVERLAYFX* fx = nullptr);
    HRESULT set_overlay_position(Surface* overlay, Surface* dest, LONG x, LONG y);
    // DDRAWI_GETCOLOR or DDRAWI_SETCOLOR on an overlay or the primary.
    HRESULT color_control(Surface* surface, DWORD flags, DDCOLORCONTROL& data);
    // A flip of an overlay chain through the runtime; the overlay shows the new front.
    HRESULT flip(Surface* current, Surface* target, DWORD flags);
    // A lock through the runtime, checking that the driver refuses one of memory its chip still
    // shows on the overlay after a flip away from it.
    HRESULT lock(Surface* surface, const RECTL* area, DWORD flags, void** address);
    // What the chip scans out on the overlay right now (read from a model's registers).
    void watch_scanout(std::function<FLATPTR()> shown) { shown_ = std::move(shown); }
    Surface* overlay() const { return overlay_; }
    bool overlay_visible() const { return visible_; }

    // ---- video ports
    HRESULT create_video_port(const DDVIDEOPORTDESC& desc, VideoPort*& made);
    // DDRAWI_VPORTSTART, DDRAWI_VPORTUPDATE or DDRAWI_VPORTSTOP with the surfaces written.
    HRESULT update_video_port(VideoPort* port, DWORD command, const DDVIDEOPORTINFO& info,
                              const std::vector<Surface*>& surfaces, const std::vector<Surface*>& vbi = {});
    HRESULT flip_video_port(VideoPort* port, Surface* current, Surface* target);
    HRESULT video_port_field(VideoPort* port, BOOL& even);
    HRESULT video_port_line(VideoPort* port, DWORD& line);
    HRESULT video_signal_status(VideoPort* port, DWORD& status);
    HRESULT wait_for_video_port_sync(VideoPort* port, DWORD flags, DWORD line, DWORD timeout_ms);
    HRESULT video_port_bandwidth(VideoPort* port, const DDPIXELFORMAT& format, DWORD width, DWORD height,
                                 DWORD flags, DDVIDEOPORTBANDWIDTH& out);
    HRESULT video_port_input_formats(VideoPort* port, DWORD flags, std::vector<DDPIXELFORMAT>& out);
    HRESULT video_port_output_formats(VideoPort* port, const DDPIXELFORMAT& input, DWORD flags,
                                      std::vector<DDPIXELFORMAT>& out);
    HRESULT video_port_connections(DWORD port_id, std::vector<DDVIDEOPORTCONNECT>& out);
    HRESULT video_port_flip_status(const Surface* surface);
    HRESULT video_port_color(VideoPort* port, DWORD flags, DDCOLORCONTROL& data);
    HRESULT destroy_video_port(VideoPort* port);

    // ---- kernel callbacks: the records the DirectX kernel hands a miniport's services
    HRESULT sync_surface(Surface* surface, DDSURFACEDATA& out);
    HRESULT sync_video_port(VideoPort* port, DDVIDEOPORTDATA& out);

    // ---- motion compensation
    HRESULT motion_guids(std::vector<GUID>& out);
    HRESULT motion_formats(const GUID& guid, std::vector<DDPIXELFORMAT>& out);
    HRESULT compressed_buffer_info(const GUID& guid, DWORD width, DWORD height, const DDPIXELFORMAT& format,
                                   std::vector<DDMCCOMPBUFFERINFO>& out);
    HRESULT internal_info(const GUID& guid, DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD& scratch);
    // Compressed buffers made through the driver's CreateSurface, as a driver whose buffers are its
    // own decoder surfaces needs them; otherwise the runtime keeps them in its own memory.
    // `in_view`: their addresses are offsets in the process's view of video memory, as a lock answers
    // them, not addresses of their own.
    void place_buffers_with_driver(bool on, bool in_view = false) { driver_buffers_ = on, buffers_in_view_ = on && in_view; }
    // Asks for the compressed buffers, makes them, then CreateMoComp with `data` (the connection mode).
    HRESULT create_decoder(const GUID& guid, const std::vector<Surface*>& pictures, const void* data, DWORD size,
                           Decoder*& made);
    // `index_bytes`: how much of the index the decoder hands over (a WORD for some, a DWORD for others).
    HRESULT begin_frame(Decoder* decoder, DWORD picture, void* output = nullptr, DWORD output_size = 0,
                        DWORD index_bytes = sizeof(DWORD));
    // Fills the next buffer of each type, describes them and calls RenderMoComp.
    HRESULT render(Decoder* decoder, DWORD function, const std::vector<DxvaBuffer>& buffers, void* output = nullptr,
                   DWORD output_size = 0);
    // A configuration probe or lock: no buffers, the configuration in, the reply out.
    HRESULT configure(Decoder* decoder, DWORD function, const void* config, DWORD size, void* reply, DWORD reply_size);
    // `picture`: the index a DirectX VA decoder names at the end of its picture (none: no input).
    HRESULT end_frame(Decoder* decoder, const WORD* picture = nullptr);
    HRESULT query_status(Decoder* decoder, DWORD picture, DWORD flags = DDMCQUERY_READ);
    HRESULT destroy_decoder(Decoder* decoder);

private:
    HRESULT mc_call_render(Decoder* d, DWORD function, std::vector<DDMCBUFFERINFO>& info, const void* input,
                           DWORD input_size, void* output, DWORD output_size);
    bool picture_index_ok(const Decoder* d, DWORD index, const char* what);

    Runtime& rt_;
    DD_VIDEOPORTCALLBACKS vp_{};
    std::vector<DDVIDEOPORTCAPS> vp_caps_;
    DD_COLORCONTROLCALLBACKS color_{};
    DD_KERNELCALLBACKS kernel_{};
    DDKERNELCAPS kernel_caps_{};
    DD_MOTIONCOMPCALLBACKS mc_{};
    Surface* overlay_ = nullptr;
    bool visible_ = false;
    RECTL overlay_dst_{};
    std::function<FLATPTR()> shown_;
    std::vector<std::unique_ptr<VideoPort>> ports_;
    std::vector<std::unique_ptr<Decoder>> decoders_;
    bool driver_buffers_ = false, buffers_in_view_ = false;
};

// The picture parameters of a 4:2:0 frame picture of cols x rows 16x16 macroblocks, 8-bit samples,
// as an application decoding MPEG-2 through DirectX VA hands them over.
inline DXVA_PictureParameters frame_picture(WORD decoded, WORD forward, WORD backward, bool intra, DWORD cols,
                                            DWORD rows) {
    DXVA_PictureParameters p{};
    p.wDecodedPictureIndex = decoded;
    p.wDeblockedPictureIndex = DXVA_NO_PICTURE;
    p.wForwardRefPictureIndex = forward;
    p.wBackwardRefPictureIndex = backward;
    p.wPicWidthInMBminus1 = WORD(cols - 1);
    p.wPicHeightInMBminus1 = WORD(rows - 1);
    p.bMacroblockWidthMinus1 = p.bMacroblockHeightMinus1 = 15;
    p.bBlockWidthMinus1 = p.bBlockHeightMinus1 = 7;
    p.bBPPminus1 = 7;
    p.bPicStructure = DXVA_PICTURE_STRUCTURE_FRAME;
    p.bPicIntra = BYTE(intra);
    p.bPicBackwardPrediction = BYTE(backward != DXVA_NO_PICTURE);
    p.bChromaFormat = 1;
    return p;
}

}  // namespace plat::dx
