// DrawPrimitives2 of a running jorvak device at 16 or 32 bpp driven with the hostile streams of
// d3d_bench.h, or with texture blits between textures and system-memory surfaces of any size and
// format (compressed, mip chains, in AGP pages): the walker checks every command, index and range before use, the copies stay inside
// both surfaces, the chip model draws what the driver sent, and the device's teardown must leave
// nothing behind.
#include "d3d_bench.h"
#include "input.h"
#include "jorvak_bench.h"

namespace {

DDPIXELFORMAT texel_format(uint8_t pick) {
    static const DWORD kMasks[][5] = {{16, 0, 0xF800, 0x7E0, 0x1F},
                                      {16, 0x8000, 0x7C00, 0x3E0, 0x1F},
                                      {16, 0xF000, 0xF00, 0xF0, 0xF},
                                      {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF}};
    const DWORD* m = kMasks[pick % 4];
    DDPIXELFORMAT f = plat::dx::rgb_format(m[0], m[2], m[3], m[4], m[1] ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBAlphaBitMask = m[1];
    return f;
}

// With `kinds`, a further byte may make the texture compressed (bit 0), a mip chain of up to four
// levels (bits 4-5, with bit 1), or put a video-memory one in AGP pages (bit 2).
plat::dx::Surface* surface(fuzz::Input& in, plat::dx::Runtime& rt, DWORD caps, bool kinds) {
    std::vector<plat::dx::Surface*> made;
    const DWORD cx = 1 + in.u16() % 300, cy = 1 + in.u16() % 300;
    DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(caps, cx, cy), texel_format(in.u8()));
    DWORD count = 1;
    if (kinds) {
        const uint8_t k = in.u8();
        if (k & 1) d.ddpfPixelFormat = plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '1'));
        if (k & 2) {
            count = 1 + (k >> 4) % 4;
            d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
            d.dwFlags |= DDSD_MIPMAPCOUNT;
            d.dwMipMapCount = count;
        }
        if ((k & 4) && (caps & DDSCAPS_VIDEOMEMORY)) d.ddsCaps.dwCaps |= DDSCAPS_NONLOCALVIDMEM;
    }
    if (rt.create_surfaces(d, count, made) != DD_OK || rt.create_surface_ex(made[0]) != DD_OK) return nullptr;
    return made[0];
}

// Texture blits by any handles between two textures and a system-memory surface, then a draw.
void texture_blits(fuzz::Input& in, plat::dx::Runtime& rt, bool kinds) {
    if (!rt.d3d_info()) return;
    std::vector<plat::dx::Surface*> made;
    if (rt.create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 64, 48), 1, made) !=
            DD_OK ||
        rt.create_surface_ex(made[0]) != DD_OK)
        return;
    plat::dx::Surface* target = made[0];
    plat::dx::Surface* surfaces[3] = {surface(in, rt, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, kinds),
                                      surface(in, rt, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, kinds),
                                      surface(in, rt, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, kinds)};
    auto handle = [&](uint8_t pick) -> DWORD {
        if (pick < 3) return surfaces[pick] ? surfaces[pick]->more.dwSurfaceHandle : 0;
        return pick == 3 ? target->more.dwSurfaceHandle : in.u32();
    };
    plat::dx::Context* context = nullptr;
    if (rt.create_context(target, nullptr, 4, &context) != D3D_OK) return;
    for (int n = 0; n < 3 && !in.empty(); ++n) {
        plat::dx::Dp2Writer w(plat::dx::fvf_stride(D3DFVF_TLVERTEX));
        for (int k = 1 + in.u8() % 4; k > 0; --k)
            w.tex_blt({handle(in.u8() % 5), handle(in.u8() % 5), {LONG(in.u32()), LONG(in.u32())},
                       {LONG(in.u32()), LONG(in.u32()), LONG(in.u32()), LONG(in.u32())}, in.u32()});
        w.texture_stage_state(0, D3DTSS_TEXTUREMAP, handle(in.u8() % 5));
        w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        std::vector<uint8_t> bytes = w.bytes();
        const std::vector<uint8_t> tail = in.bytes(in.u16() % 128);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        fuzz::hostile_draw(rt, context, in, D3DFVF_TLVERTEX, bytes, 0.75f, 0x1C);
    }
    rt.destroy_context(context);
}

void run(fuzz::Input& in) {
    const uint8_t mode = in.u8();
    const bool wide = mode & 1;
    fuzz::jorvak::with_directdraw({}, wide ? 1024 : 800, wide ? 768 : 600, wide ? 32 : 16, [&](plat::dx::Runtime& rt) {
        if (!rt.map_memory(true)) return;
        if (mode & 0x80) texture_blits(in, rt, mode & 0x40);
        else fuzz::d3d_streams(in, rt);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
