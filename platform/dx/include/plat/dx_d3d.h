// The Direct3D side of the test-facing runtime (plat::dx::Runtime in dx.h): what it learnt from the
// HAL information and GetDriverInfo, the contexts it made, and one DrawPrimitives2 call as it hands it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dx/ddraw.h"
#include "plat/dx_dp2.h"

namespace plat::dx {

struct Surface;
struct D3DState;
template <typename T>
class GuardedArray;

// Bytes of one vertex of an FVF code (0 for a code with reserved bits).
DWORD fvf_stride(DWORD fvf);

struct D3DInfo {
    D3DHAL_GLOBALDRIVERDATA global{};
    std::vector<DDSURFACEDESC> texture_formats;
    D3DNTHAL_CALLBACKS callbacks{};
    DD_D3DBUFCALLBACKS buffer_callbacks{};  // dwSize 0 when the driver gives none
    D3DNTHAL_CALLBACKS3 callbacks3{};
    D3DHAL_D3DEXTENDEDCAPS extended_caps{};
    DD_MISCELLANEOUS2CALLBACKS misc2{};
    std::vector<DDPIXELFORMAT> z_formats;
};

struct Context {
    ULONG_PTR handle = 0;  // dwhContext as the driver answered it
    Surface* target = nullptr;
    Surface* z = nullptr;
    DD_DIRECTDRAW_LOCAL* local = nullptr;
    DWORD version = 0;     // the interface version it was created with (its filters' numbering)
    std::shared_ptr<GuardedArray<DWORD>> render_states;  // the runtime's mirror, handed to every call
    DWORD render_state(DWORD state) const;               // as the mirror holds it now
};

// One DrawPrimitives2 call. The commands are placed `command_offset` bytes into a command buffer of
// the runtime's; the vertices come from user memory (`vertices`) or from a buffer surface.
struct Dp2Call {
    const std::vector<uint8_t>* commands = nullptr;
    DWORD command_offset = 0;
    DWORD fvf = D3DFVF_TLVERTEX;
    const void* vertices = nullptr;  // user memory of vertex_count vertices
    Surface* vertex_buffer = nullptr;
    DWORD vertex_offset = 0;         // bytes
    DWORD vertex_count = 0;          // dwVertexLength
    DWORD flags = 0;                 // further D3DHALDP2_* asks (REQVERTEXBUFSIZE, ...)
    DWORD required_vertex_bytes = 0; // dwReqVertexBufSize
};

struct Dp2Result {
    HRESULT ddrval = D3D_OK;
    DWORD error_offset = 0;  // dwErrorOffset: from the command buffer's start
    DWORD flags = 0;         // dwFlags as the driver left them
    PDD_SURFACE_LOCAL vertex_buffer = nullptr;  // lpDDVertex after a swap
    DWORD vertex_offset = 0;
};

// The runtime's parser of commands a driver hands back as unknown: by default it steps over every
// command whose length it knows and refuses the others; a test may answer instead.
using UnknownCommandAnswer = std::function<HRESULT(const D3DHAL_DP2COMMAND& command)>;

}  // namespace plat::dx
