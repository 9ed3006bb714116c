// Driver against reference: pixels compared, pictures left behind on failure.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plat/dx_compare.h"
#include "plat/testing/png.h"

namespace plat::dx {

namespace {
// Judges a driver's drawing by the reference rasterizer's. Copies of the target and Z buffer are
// taken before the driver draws, then the reference replays the same stream on those copies, so
// both start from equal pixels. The two pictures are then reduced to 8-bit RGB and compared pixel
// by pixel, which leaves alpha out of the verdict. A comparison beyond its tolerance leaves three
// PNGs behind.
std::vector<uint8_t> rgb_of(const reference::Image& im) {
    std::vector<uint8_t> rgb(size_t(im.width) * im.height * 3);
    for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x) {
            const reference::Color c = reference::read_color(im, x, y);
            uint8_t* p = &rgb[(size_t(y) * im.width + x) * 3];
            p[0] = uint8_t(std::lround(c.r * 255)), p[1] = uint8_t(std::lround(c.g * 255)), p[2] = uint8_t(std::lround(c.b * 255));
        }
    return rgb;
}

// A copy of an image's pixels the reference may draw into without touching the original.
struct Copy {
    // Owns the pixels that image.bits points into, so it must outlive every use of image.
    std::vector<uint8_t> bytes;
    reference::Image image;
    explicit Copy(const reference::Image& from) : image(from) {
        const size_t row = size_t(from.width) * reference::bytes_per_pixel(from.format);
        bytes.resize(row * from.height);
        // Rows are packed without the source's padding: 64 pixels of 2 bytes take 128 bytes even
        // where the source pitch is larger. The signed offset also lets a negative pitch step
        // backwards.
        for (uint32_t y = 0; y < from.height; ++y)
            std::memcpy(&bytes[y * row], from.bits + ptrdiff_t(y) * from.pitch, row);
        image.bits = bytes.data();
        image.pitch = int32_t(row);
    }
};
}  // namespace

std::string Comparison::describe() const {
    std::string s = ok ? "matches" : "differs";
    s += ": worst channel difference " + std::to_string(worst) + ", " + std::to_string(beyond) + " pixels beyond the tolerance";
    if (!pictures.empty()) s += "; pictures in " + pictures.string();
    return s;
}

Comparison compare_images(const reference::Image& driver, const reference::Image& ref, const Tolerance& tolerance,
                          const std::string& name) {
    Comparison c;
    // Images of different sizes fail with zero counts and no pictures.
    if (driver.width != ref.width || driver.height != ref.height) return c;
    const std::vector<uint8_t> a = rgb_of(driver), b = rgb_of(ref);
    std::vector<uint8_t> difference(a.size());
    for (size_t i = 0; i < a.size(); i += 3) {
        unsigned worst = 0;
        for (size_t k = 0; k < 3; ++k) {
            const unsigned d = unsigned(std::abs(int(a[i + k]) - int(b[i + k])));
            worst = std::max(worst, d);
            // Scaled by 8 and capped: a difference of 5 shows as 40, and 32 or more as 255.
            difference[i + k] = uint8_t(std::min(255u, d * 8));
        }
        c.worst = std::max(c.worst, worst);
        // A pixel counts once, by its worst channel; with a tolerance of 2, a difference of 2
        // passes and 3 counts.
        if (worst > tolerance.channel) ++c.beyond;
    }
    c.ok = c.beyond <= tolerance.outliers;
    if (!c.ok) {
        const char* dir = std::getenv("D3D_COMPARE_DIR");
        c.pictures = dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path() / "compare-out";
        // With the error code, a folder that cannot be made does not throw here.
        std::error_code ec;
        std::filesystem::create_directories(c.pictures, ec);
        plat::testing::write_png(c.pictures / (name + "-driver.png"), driver.width, driver.height, a);
        plat::testing::write_png(c.pictures / (name + "-reference.png"), ref.width, ref.height, b);
        plat::testing::write_png(c.pictures / (name + "-difference.png"), ref.width, ref.height, difference);
    }
    return c;
}

Comparison draw_and_compare(Runtime& runtime, Context* context, const Dp2Call& call, const Scene& scene,
                            const Tolerance& tolerance, const std::string& name, const reference::Breaks& breaks) {
    // A view of the surface's own memory, not a snapshot: after the driver's call it shows the
    // driver's picture.
    const reference::Image target = reference::image_of(*scene.target);
    Copy before(target);
    std::unique_ptr<Copy> z_before;
    // Only the reference's depth and stencil tests use this copy; Z contents are not compared.
    if (scene.z) z_before = std::make_unique<Copy>(reference::image_of(*scene.z));

    const Dp2Result driven = runtime.draw_primitives2(context, call);
    if (scene.settle) scene.settle();
    Comparison failed;
    // A default Comparison has ok false, so an early return fails the test without writing
    // pictures.
    if (driven.ddrval != D3D_OK || !target.width) return failed;

    reference::Rasterizer ref(before.image, z_before ? &z_before->image : nullptr);
    ref.breaks = breaks;
    ref.interface_version = context->version;
    for (const auto& [handle, surface] : scene.textures) {
        reference::Texture t;
        t.levels.push_back(reference::image_of(*surface));
        if (surface->local.dwFlags & DDRAWISURF_HASCKEYSRCBLT) {
            t.keyed = true;
            t.key = surface->local.ddckCKSrcBlt.dwColorSpaceLowValue;
        }
        ref.bind_texture(handle, t);
    }
    // Bound after the plain surfaces, so a full description replaces a surface under the same
    // handle.
    for (const auto& [handle, t] : scene.described_textures) ref.bind_texture(handle, t);
    for (const auto& [handle, buffer] : scene.index_buffers)
        ref.bind_index_buffer(handle, reinterpret_cast<const void*>(buffer->global.fpVidMem), buffer->global.dwLinearSize);
    for (const auto& [handle, buffer] : scene.vertex_buffers)
        ref.bind_vertex_buffer(handle, reinterpret_cast<const void*>(buffer->global.fpVidMem), buffer->global.dwLinearSize);
    // Without user memory, the vertices start vertex_offset bytes into the call's vertex buffer.
    const void* vertices = call.vertices ? call.vertices
                                         : reinterpret_cast<const void*>(call.vertex_buffer->global.fpVidMem + call.vertex_offset);
    if (!call.commands || ref.execute(*call.commands, vertices, call.vertex_count, call.fvf) != D3D_OK) return failed;
    return compare_images(target, before.image, tolerance, name);
}

}  // namespace plat::dx
