// The comparison a driver's Direct3D tests make: one DrawPrimitives2 stream drawn by the driver on its
// chip model (through the runtime) and by the reference rasterizer, the two pictures compared under a
// tolerance stated per feature. A failing comparison leaves both pictures and their difference as PNG.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "plat/dx.h"
#include "plat/dx_reference.h"

namespace plat::dx {

struct Tolerance {
    unsigned channel = 0;   // largest difference of a colour channel accepted, in steps of 1/255
    unsigned outliers = 0;  // pixels allowed beyond it
    const char* reason = "";
};

struct Comparison {
    bool ok = false;
    unsigned worst = 0;   // the largest channel difference seen
    unsigned beyond = 0;  // pixels beyond the tolerance
    std::filesystem::path pictures;  // where a failure's PNGs went (empty when it passed)
    std::string describe() const;    // one line for a test's failure message
};

// Compares the colour channels of two images of one size. On failure writes <name>-driver.png,
// <name>-reference.png and <name>-difference.png (differences scaled to be seen) into the folder named
// by D3D_COMPARE_DIR, or "compare-out" under the working folder.
Comparison compare_images(const reference::Image& driver, const reference::Image& reference, const Tolerance& tolerance,
                          const std::string& name);

// What the stream draws on: the render target and Z surfaces of the context, the textures by surface
// handle (level 0 of a surface, or described in full: mip chains, cube faces, volume slices), and the
// index and vertex buffers the newer interface's draws and streams read.
struct Scene {
    Surface* target = nullptr;
    Surface* z = nullptr;
    std::map<DWORD, Surface*> textures = {};
    std::map<DWORD, Surface*> index_buffers = {};
    std::map<DWORD, reference::Texture> described_textures = {};
    std::map<DWORD, Surface*> vertex_buffers = {};
    // Run after the driver's call, before its picture is read: a chip model whose engine works on
    // its own clock finishes the call's drawing here.
    std::function<void()> settle = {};
};

// Draws `call` through the driver and through the reference, then compares the targets. The reference
// starts from the target's and Z buffer's contents before the call and from a new context's states, so
// the stream sets every state the picture depends on. The driver's own result must be D3D_OK.
Comparison draw_and_compare(Runtime& runtime, Context* context, const Dp2Call& call, const Scene& scene,
                            const Tolerance& tolerance, const std::string& name,
                            const reference::Breaks& breaks = {});

}  // namespace plat::dx
