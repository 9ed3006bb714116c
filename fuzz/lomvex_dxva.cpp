// lomvex's motion-compensation callbacks driven with hostile input (dxva_bench.h): the connection
// modes, formats and buffer tables asked for with lists of any length, decoders created with any
// connect-mode bytes, frames begun on any surface chain with any input, RenderMoComp of picture
// decoding and of alpha-blend loading and combination with any buffers (a sub-picture graphic in the
// driver's own video memory too) and configurations of each function, status queries with any flags, ends and destroys in any order; the private protocol's
// RenderMoComp bits with any input and sub-picture surface, and locks of a bitstream surface of any
// size and alignment.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bench.h"
#include "display/lomvex/tests/fixture.h"
#include "dx/dxva.h"
#include "dxva_bench.h"
#include "input.h"
#include "lomvex/video/mocomp.h"
#include "orvane_adapter.h"
#include "sim/clock.h"
#include "started.h"

namespace {

class MoCompBench : public fuzz::Bench<lomvex::testing::DdFixture> {
public:
    explicit MoCompBench(USHORT device) : Bench(config(device), fuzz::unplug_second_displays) {}
    using DdFixture::begin;
    using DdFixture::end;
    using DdFixture::pdev;
    using DdFixture::rt_;

private:
    static sim::orvane::Config config(USHORT device) {
        sim::orvane::Config c = fuzz::orvane_config();
        c.device_id = device;
        return c;
    }
};

constexpr GUID kPrivateMoComp = {0xC062EFE0, 0x8FF3, 0x11D2, {0x9D, 0x9D, 0x00, 0x80, 0xC8, 0x6A, 0xA7, 0xB1}};
constexpr GUID kPrivateBitstream = {0xC1BFE6C0, 0xC196, 0x11D2, {0xB3, 0x74, 0x00, 0x80, 0xC8, 0x6A, 0xA7, 0xB1}};
constexpr GUID kOther = {0x1B81BE0B, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
const GUID kGuids[] = {kPrivateMoComp, kPrivateBitstream, DXVA_ModeMPEG2_D, DXVA_ModeMPEG2_C, DXVA_ModeMPEG2_A, DXVA_ModeMPEG1_A, kOther};
constexpr USHORT kDevices[] = {0x7C01, 0x7C03, 0x7C04, 0x7C05};
constexpr DWORD kPictures = 4;

GUID guid(fuzz::Input& in) { return kGuids[in.u8() % (sizeof kGuids / sizeof kGuids[0])]; }

void run(fuzz::Input& in) {
    // The driver's motion-compensation state as it is when the driver is loaded: the state an input
    // left would name AGP buffers and surfaces of a machine the next bench has reset.
    gMoComp = {};
    MoCompBench bench(kDevices[in.u8() % 4]);
    static const ULONG kDepths[] = {8, 16, 32};
    if (!bench.begin(640, 480, kDepths[in.u8() % 3], 60)) return;
    fuzz::started_here(in);
    plat::dx::Runtime& rt = *bench.rt_;
    plat::dx::Video video(rt);
    video.get_info();
    const DD_MOTIONCOMPCALLBACKS& mc = video.motion_callbacks();
    if (!mc.GetMoCompGuids) std::abort();
    DD_DIRECTDRAW_LOCAL local{rt.directdraw()};
    std::vector<plat::dx::Surface*> pictures;
    plat::dx::Decoder* decoder = nullptr;
    if (fuzz::dxva::make_pictures(in, rt, DDSCAPS_OVERLAY, kPictures, pictures)) {
        const uint8_t how = in.u8();
        const GUID g = (how & 1) ? DXVA_ModeMPEG2_A : DXVA_ModeMPEG2_C;
        // The driver's own buffers, the sub-picture graphic's in video memory where the engine reads it.
        if (how & 2) {
            video.place_buffers_with_driver(true, true);
            rt.set_process_view(reinterpret_cast<FLATPTR>(bench.pdev()->pjVideoRam));
        }
        DXVA_ConnectMode connect{g, 0};
        std::vector<GUID> offered;
        video.motion_guids(offered);
        if (video.create_decoder(g, pictures, &connect, sizeof connect, decoder) != DD_OK) decoder = nullptr;
    }
    DD_MOTIONCOMP_LOCAL own{};
    own.lpDD = &local;
    // The bitstream surface the private protocol's slots are handed out from; it outlives the run.
    std::vector<uint8_t> bitstream(0x20000 + 16);
    DD_SURFACE_GLOBAL bits{};
    bits.wWidth = 1024;
    bits.ddpfSurface.dwFlags = DDPF_FOURCC;
    bits.ddpfSurface.dwFourCC = MAKEFOURCC('A', 'G', 'P', 'M');
    DD_SURFACE_LOCAL bitsLocal{};
    bitsLocal.lpGbl = &bits;
    bitsLocal.dwFlags = DDRAWISURF_HASPIXELFORMAT;
    for (int n = 0; n < 16 && !in.empty(); ++n) {
        DD_MOTIONCOMP_LOCAL* m = decoder && (in.u8() & 1) ? &decoder->local : &own;
        switch (in.u8() % 12) {
        case 0: {
            std::vector<GUID> list(in.u8() % 10);
            DD_GETMOCOMPGUIDSDATA d{&local, DWORD(list.size()), list.empty() ? nullptr : list.data(), 0};
            mc.GetMoCompGuids(&d);
            break;
        }
        case 1: {
            GUID g = guid(in);
            std::vector<DDPIXELFORMAT> list(in.u8() % 3);
            DD_GETMOCOMPFORMATSDATA d{&local, &g, DWORD(list.size()), list.empty() ? nullptr : list.data(), 0};
            mc.GetMoCompFormats(&d);
            break;
        }
        case 2: {
            GUID g = guid(in);
            std::vector<DDMCCOMPBUFFERINFO> list(in.u8() % 20);
            DD_GETMOCOMPCOMPBUFFDATA d{&local, &g, in.u32(), in.u32(), {}, DWORD(list.size()), list.empty() ? nullptr : list.data(), 0};
            mc.GetMoCompBuffInfo(&d);
            break;
        }
        case 3: {
            own.guid = guid(in);
            std::vector<uint8_t> bytes = in.bytes(in.u8() % 40);
            if ((in.u8() & 1) && !bytes.empty()) std::memcpy(bytes.data(), &own.guid, std::min(bytes.size(), sizeof own.guid));
            DD_CREATEMOCOMPDATA d{&local, &own, &own.guid, in.u16(), in.u16(), {}, bytes.empty() ? nullptr : bytes.data(),
                                  DWORD(bytes.size()), HRESULT(in.u32())};
            mc.CreateMoComp(&d);
            break;
        }
        case 4: {
            // A chain of the pictures in any order, begun anywhere.
            DD_ATTACHLIST to[kPictures] = {}, from[kPictures] = {};
            for (DWORD i = 0; i < pictures.size(); ++i) {
                const DWORD next = in.u8() % pictures.size();
                to[i].lpAttached = &pictures[next]->local;
                from[next].lpAttached = &pictures[i]->local;
                pictures[i]->local.lpAttachList = &to[i];
                pictures[next]->local.lpAttachListFrom = (in.u8() & 1) ? &from[next] : nullptr;
            }
            std::vector<uint8_t> bytes = in.bytes(in.u8() % 6);
            if (pictures.empty()) break;
            DD_BEGINMOCOMPFRAMEDATA d{m, &pictures[in.u8() % pictures.size()]->local, DWORD(bytes.size()),
                                      bytes.empty() ? nullptr : bytes.data(), 0, nullptr, 0};
            mc.BeginMoCompFrame(&d);
            for (plat::dx::Surface* s : pictures) s->local.lpAttachList = s->local.lpAttachListFrom = nullptr;
            break;
        }
        case 5:
            if (decoder)
                fuzz::dxva::render(in, decoder, mc.RenderMoComp, {1, 2, 3, 5, 6, 7, 8, 9, 13},
                                   {plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION),
                                    plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION),
                                    plat::dx::dxva_function(DXVA_ALPHA_BLEND_COMBINATION_FUNCTION),
                                    plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION) | DXVA_ALPHA_BLEND_COMBINATION_FUNCTION << 16},
                                   &rt);
            break;
        case 6: {
            DD_QUERYMOCOMPSTATUSDATA d{m, pictures.empty() || (in.u8() & 1) ? nullptr : &pictures[in.u8() % pictures.size()]->local,
                                       in.u8() % 4u, 0};
            mc.QueryMoCompStatus(&d);
            break;
        }
        case 7: {
            std::vector<uint8_t> bytes = in.bytes(in.u8() % 4);
            DD_ENDMOCOMPFRAMEDATA d{m, bytes.empty() ? nullptr : bytes.data(), DWORD(bytes.size()), 0};
            mc.EndMoCompFrame(&d);
            break;
        }
        case 8: {
            // A probe or lock of any configuration, or of one the chip accepts.
            static const DWORD kFunctions[] = {0xFFFFF101, 0xFFFFF501, 0xFFFFF102, 0xFFFFF503, 0xFFFE0001, 0x01000000};
            const DWORD function = kFunctions[in.u8() % 6];
            std::vector<uint8_t> bytes;
            const uint8_t how = in.u8();
            // Before its first lock the surface takes any alignment and any height that fits.
            if (bits.dwReserved1 != 0xFEFEFEFE) {
                bits.fpVidMem = reinterpret_cast<FLATPTR>(bitstream.data()) + in.u8() % 16;
                bits.wHeight = in.u8() % 129;
            }
            // A configuration the chip may accept, of the function the call names.
            const auto config = [&](const auto& c) { bytes.assign(reinterpret_cast<const uint8_t*>(&c), reinterpret_cast<const uint8_t*>(&c) + sizeof c); };
            if ((how & 1) && (function & 0xFF) == DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION) {
                DXVA_ConfigAlphaLoad c{};
                c.bConfigDataType = 1;
                config(c);
            } else if ((how & 1) && (function & 0xFF) == DXVA_ALPHA_BLEND_COMBINATION_FUNCTION) {
                DXVA_ConfigAlphaCombine c{};
                c.bConfigBlendType = (how & 2) ? 0 : 1;
                c.bConfigOnlyUsePicDestRectArea = 1;
                config(c);
            } else if (how & 1) {
                DXVA_ConfigPictureDecode c{};
                c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
                if (how & 2) c.bConfigBitstreamRaw = 1;
                else c.bConfigMBcontrolRasterOrder = c.bConfigResidDiffHost = c.bConfigSpatialHost8or9Clipping = c.bConfigIntraResidUnsigned = 1;
                config(c);
            } else {
                bytes = in.bytes(in.u8() % 100);
            }
            std::vector<uint8_t> out(in.u8() % 100);
            if (decoder)
                video.configure(decoder, function, bytes.empty() ? nullptr : bytes.data(), DWORD(bytes.size()),
                                out.empty() ? nullptr : out.data(), DWORD(out.size()));
            break;
        }
        case 9: {
            // The private protocol's bits, with a sub-picture surface anywhere or none.
            if (in.u8() & 1) own.guid = (in.u8() & 1) ? kPrivateMoComp : kPrivateBitstream;
            std::vector<uint8_t> bytes = in.bytes(in.u8() % 80);
            DD_SURFACE_GLOBAL g{};
            g.fpVidMem = in.u32();
            DD_SURFACE_LOCAL l{};
            l.lpGbl = &g;
            DDMCBUFFERINFO info{sizeof info, (in.u8() & 1) ? &l : nullptr, 0, 0, nullptr};
            DD_RENDERMOCOMPDATA d{m, in.u8() % 2u, &info, in.u32(), bytes.empty() ? nullptr : bytes.data(), DWORD(bytes.size()),
                                  nullptr, 0, 0};
            mc.RenderMoComp(&d);
            break;
        }
        case 10: {
            const uint8_t how = in.u8();
            // The engine's busy slots as any bits.
            if (how & 1) WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(bench.pdev()->pjMmio + 0x8774), in.u8());
            DD_LOCKDATA d{};
            d.lpDD = rt.directdraw();
            d.lpDDSurface = &bitsLocal;
            rt.surface_callbacks().Lock(&d);
            break;
        }
        default: {
            DD_DESTROYMOCOMPDATA d{&own, 0};
            mc.DestroyMoComp(&d);
            break;
        }
        }
        sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
    }
    if (decoder) video.destroy_decoder(decoder);
    DD_DESTROYMOCOMPDATA d{&own, 0};
    mc.DestroyMoComp(&d);
    DD_DESTROYSURFACEDATA ds{};
    ds.lpDD = rt.directdraw();
    ds.lpDDSurface = &bitsLocal;
    rt.surface_callbacks().DestroySurface(&ds);
    for (plat::dx::Surface* s : pictures) rt.destroy_surface(s);
    bench.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The chip and the depth.
    const fuzz::Head h(data, size);
    return fuzz::started_input(fuzz::kind_of(h[0] % 4, h[1] % 3), data, size, run);
}
