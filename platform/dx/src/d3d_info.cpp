// The Direct3D part of the HAL information, and the Direct3D questions of GetDriverInfo.
#include <cstring>

#include "d3d_state.h"
#include "invoke.h"

namespace plat::dx {

namespace {
// A structure's dwSize shows whether the driver filled in the same layout as T. A mismatch is
// reported and answered with false; the caller decides whether it matters.
template <typename T>
bool sized_as(const char* what, DWORD size) {
    if (size == sizeof(T)) return true;
    report(std::string(what) + ".dwSize is " + std::to_string(size) + ", not " + std::to_string(sizeof(T)));
    return false;
}
}  // namespace

// Adds up the bytes of one vertex from the parts its FVF code names; a code with D3DFVF_RESERVED0
// gives 0. D3DFVF_XYZ with D3DFVF_DIFFUSE and one two-float texture set makes 12 + 4 + 8 = 24.
DWORD fvf_stride(DWORD fvf) {
    if (fvf & D3DFVF_RESERVED0) return 0;
    DWORD bytes = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: bytes = 12; break;
    case D3DFVF_XYZRHW: bytes = 16; break;
    case 0: break;
    // The blended positions step by two from D3DFVF_XYZB1, and each step adds one 4-byte weight to
    // the 12 bytes of x, y and z. XYZB1 gives 16 and XYZB3 gives 12 + 4 * 3 = 24.
    default: bytes = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1); break;
    }
    if (fvf & D3DFVF_NORMAL) bytes += 12;
    if (fvf & D3DFVF_PSIZE) bytes += 4;
    if (fvf & D3DFVF_DIFFUSE) bytes += 4;
    if (fvf & D3DFVF_SPECULAR) bytes += 4;
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Floats per texture set, indexed by the set's two-bit code: 0 stands for two floats, 1 for
    // three, 2 for four and 3 for one.
    static constexpr DWORD kFloats[4] = {2, 3, 4, 1};
    // The codes start at bit 16, two bits a set. The count field can name more than eight sets,
    // and a ninth would shift by 32, hence the second bound.
    for (DWORD i = 0; i < sets && i < 8; ++i) bytes += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    return bytes;
}

// The reference stays good across calls of d3d_info, but that call resets the contents, so
// iterators into the format lists do not outlive it.
const D3DInfo& Runtime::d3d() const { return d3d_->info; }

// GetDriverInfo with the caller's block; a driver that answers DD_OK must report the size it has
// (`fixed_size` when the answer has one). False when the GUID went unanswered.
bool Runtime::info_answer(const char* what, const GUID& guid, void* block, DWORD expected, DWORD fixed_size) {
    // The caller's block is written only after a handled DD_OK, so an unanswered question leaves
    // it as it was.
    const InfoAnswer a = driver_info(guid, expected);
    if (a.result != DDHAL_DRIVER_HANDLED || a.ddRVal != DD_OK) return false;
    // A wrong size is reported but does not reject the answer: `expected` bytes are copied out all
    // the same. A fixed_size of 0 skips the comparison.
    if (fixed_size && a.actual != fixed_size)
        report(std::string("GetDriverInfo ") + what + " reports " + std::to_string(a.actual) + " bytes, not " +
               std::to_string(fixed_size));
    std::memcpy(block, a.data.data(), expected);
    return true;
}

// Collects what the driver says about Direct3D into d3d_->info. Lesser faults clear `ok` and the
// questions go on, so that one run reports as many of them as it can; without the global data, the
// HAL callbacks or D3DCallbacks3 it stops early.
bool Runtime::d3d_info() {
    D3DState& d = *d3d_;
    d.info = {};
    if (!halinfo_.lpD3DGlobalDriverData || !halinfo_.lpD3DHALCallbacks) return false;  // no Direct3D here
    D3DInfo& info = d.info;
    std::memcpy(&info.global, halinfo_.lpD3DGlobalDriverData, sizeof info.global);
    std::memcpy(&info.callbacks, halinfo_.lpD3DHALCallbacks, sizeof info.callbacks);
    // The single & evaluates all three checks, so each wrong size gets its own report; && would
    // stop at the first.
    bool ok = sized_as<D3DHAL_GLOBALDRIVERDATA>("D3DHAL_GLOBALDRIVERDATA", info.global.dwSize) &
              sized_as<D3DDEVICEDESC_V1>("D3DDEVICEDESC_V1", info.global.hwCaps.dwSize) &
              sized_as<D3DNTHAL_CALLBACKS>("D3DHAL_CALLBACKS", info.callbacks.dwSize);
    if (!info.callbacks.ContextCreate || !info.callbacks.ContextDestroy) {
        report("D3DHAL_CALLBACKS lacks ContextCreate or ContextDestroy");
        ok = false;
    }
    // A count of zero with a null list is fine: it takes the else branch and assigns an empty
    // range.
    if (info.global.dwNumTextureFormats && !info.global.lpTextureFormats) {
        report("D3DHAL_GLOBALDRIVERDATA counts " + std::to_string(info.global.dwNumTextureFormats) +
               " texture formats without a list");
        ok = false;
    } else {
        info.texture_formats.assign(info.global.lpTextureFormats,
                                    info.global.lpTextureFormats + info.global.dwNumTextureFormats);
        for (const DDSURFACEDESC& f : info.texture_formats)
            if (!sized_as<DDSURFACEDESC>("texture format DDSURFACEDESC", f.dwSize)) ok = false;
    }
    // The buffer callbacks are optional, and what is reported about them leaves `ok` unchanged.
    if (halinfo_.lpD3DBufCallbacks) {
        info.buffer_callbacks = *halinfo_.lpD3DBufCallbacks;
        if (sized_as<DD_D3DBUFCALLBACKS>("DD_D3DBUFCALLBACKS", info.buffer_callbacks.dwSize)) {
            const auto* slots = reinterpret_cast<const ULONG_PTR*>(&info.buffer_callbacks) + 2;
            static const char* const kNames[] = {"CanCreateD3DBuffer", "CreateD3DBuffer", "DestroyD3DBuffer",
                                                 "LockD3DBuffer", "UnlockD3DBuffer"};
            for (unsigned i = 0; i < 5; ++i)
                if ((info.buffer_callbacks.dwFlags & (1u << i)) && !slots[i])
                    report(std::string("DD_D3DBUFCALLBACKS announces ") + kNames[i] + " without handing it");
        }
    }

    if (!info_answer("D3DCallbacks3", GUID_D3DCallbacks3, &info.callbacks3, sizeof info.callbacks3,
                     sizeof info.callbacks3)) {
        report("GetDriverInfo leaves GUID_D3DCallbacks3 unanswered");
        return false;
    }
    const struct {
        DWORD flag;
        const void* fn;
        const char* name;
    } slots3[] = {{D3DHAL3_CB32_CLEAR2, reinterpret_cast<const void*>(info.callbacks3.Clear2), "Clear2"},
                  {D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE,
                   reinterpret_cast<const void*>(info.callbacks3.ValidateTextureStageState), "ValidateTextureStageState"},
                  {D3DHAL3_CB32_DRAWPRIMITIVES2, reinterpret_cast<const void*>(info.callbacks3.DrawPrimitives2),
                   "DrawPrimitives2"}};
    for (const auto& s : slots3)
        if ((info.callbacks3.dwFlags & s.flag) && !s.fn)
            report(std::string("D3DHAL_CALLBACKS3 announces ") + s.name + " without handing it");
    // The runtime asks for DrawPrimitives2 by its flag; its absence fails the result but still
    // lets the remaining questions be asked.
    if (!(info.callbacks3.dwFlags & D3DHAL3_CB32_DRAWPRIMITIVES2)) {
        report("D3DHAL_CALLBACKS3 offers no DrawPrimitives2");
        ok = false;
    }
    // The results of these two questions are ignored: an unanswered one leaves its block as the
    // reset at the top made it.
    info_answer("D3DExtendedCaps", GUID_D3DExtendedCaps, &info.extended_caps, sizeof info.extended_caps,
                sizeof info.extended_caps);
    info_answer("Miscellaneous2Callbacks", GUID_Miscellaneous2Callbacks, &info.misc2, sizeof info.misc2,
                sizeof info.misc2);

    // Z formats: a count, then one pixel format each; the runtime offers room for sixteen.
    constexpr DWORD kRoom = 4 + 16 * sizeof(DDPIXELFORMAT);
    const InfoAnswer z = driver_info(GUID_ZPixelFormats, kRoom);
    if (z.result == DDHAL_DRIVER_HANDLED && z.ddRVal == DD_OK) {
        DWORD count;
        std::memcpy(&count, z.data.data(), 4);
        // The bound of sixteen is tested first, which also keeps the product small. With 32-byte
        // pixel formats, a count of 3 must come with exactly 4 + 3 * 32 = 100 bytes.
        if (count > 16 || z.actual != 4 + count * sizeof(DDPIXELFORMAT)) {
            report("GetDriverInfo ZPixelFormats counts " + std::to_string(count) + " formats in " +
                   std::to_string(z.actual) + " bytes");
        } else {
            info.z_formats.resize(count);
            std::memcpy(info.z_formats.data(), z.data.data() + 4, count * sizeof(DDPIXELFORMAT));
        }
    }

    // The parser of unknown commands goes to the driver as lpvData itself.
    DD_GETDRIVERINFODATA request{};
    // This request is built by hand because lpvData carries a function pointer here, not a block
    // for the driver to fill. Its outcome does not touch `ok`.
    request.dhpdev = global_.dhpdev;
    request.dwSize = sizeof request;
    request.guidInfo = GUID_D3DParseUnknownCommandCallback;
    request.lpvData = reinterpret_cast<PVOID>(&parse_unknown_command);
    request.ddRVal = DDERR_CURRENTLYNOTAVAIL;
    invoke("GetDriverInfo", halinfo_.GetDriverInfo, request);

    d.informed = ok;
    return ok;
}

// The question and its answer share one block, so the union makes it large enough for both the
// header and the caps. A refusal yields zeroed caps.
D3DCAPS8 Runtime::caps8() {
    union {
        DD_GETDRIVERINFO2DATA header;
        D3DCAPS8 caps;
    } block{};
    // All these queries go out under one GUID; the type in the header tells the driver which is
    // meant, and the last field how many bytes are expected back.
    block.header = {0, D3DGDI2_MAGIC, D3DGDI2_TYPE_GETD3DCAPS8, sizeof(D3DCAPS8)};
    const InfoAnswer a = driver_info(GUID_GetDriverInfo2, sizeof block, &block, sizeof block);
    D3DCAPS8 caps{};
    if (a.ddRVal == DD_OK) std::memcpy(&caps, a.data.data(), sizeof caps);
    return caps;
}

// A driver that refuses the question counts as having no formats.
DWORD Runtime::format_count() {
    DD_GETFORMATCOUNTDATA q{{0, D3DGDI2_MAGIC, D3DGDI2_TYPE_GETFORMATCOUNT, sizeof q}, 0, 0};
    const InfoAnswer a = driver_info(GUID_GetDriverInfo2, sizeof q, &q, sizeof q);
    if (a.ddRVal != DD_OK) return 0;
    std::memcpy(&q, a.data.data(), sizeof q);
    return q.dwFormatCount;
}

// The index goes to the driver unchecked. A refusal returns a zeroed format, recognisable by its
// dwSize of 0.
DDPIXELFORMAT Runtime::format(DWORD index) {
    DD_GETFORMATDATA q{};
    q.gdi2 = {0, D3DGDI2_MAGIC, D3DGDI2_TYPE_GETFORMAT, sizeof q};
    q.dwFormatIndex = index;
    const InfoAnswer a = driver_info(GUID_GetDriverInfo2, sizeof q, &q, sizeof q);
    if (a.ddRVal != DD_OK) return DDPIXELFORMAT{};
    std::memcpy(&q, a.data.data(), sizeof q);
    return q.format;
}

}  // namespace plat::dx
