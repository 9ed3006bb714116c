// The stream's shader and stream commands: vertex shaders (declarations, with or without code), pixel
// shaders, their constants, and the vertex buffers of the streams.
#include <cstring>

#include "internal.h"
#include "plat/dx_d3d.h"
#include "shader.h"

namespace plat::dx::reference {

namespace {
// Tokens of a stream, which holds them at any alignment.
std::vector<DWORD> tokens(const uint8_t* p, size_t bytes) {
    // Division drops a partial last token, so callers check that the byte count is a multiple of 4
    // first.
    std::vector<DWORD> t(bytes / 4);
    // The copy replaces a cast because the source may be unaligned. An empty vector is skipped
    // since its data pointer may be null.
    if (!t.empty()) std::memcpy(t.data(), p, t.size() * 4);
    return t;
}

// Constant records {first register, count, count x 4 floats}: registers past the file are not kept.
void set_constants(const uint8_t* r, DWORD entries, Vec4* file, DWORD size) {
    for (DWORD i = 0; i < entries; ++i) {
        const auto head = dp2_read<D3DHAL_DP2SETVERTEXSHADERCONST>(r);
        r += sizeof head;
        // The sum is taken in 64 bits so that a huge first register cannot wrap round into the
        // file. With size 96, register 95 and count 2, the first vector lands in 95 and the second
        // is dropped.
        for (DWORD k = 0; k < head.dwCount; ++k)
            if (uint64_t(head.dwRegister) + k < size) std::memcpy(file[head.dwRegister + k].data(), r + 16 * size_t(k), 16);
        // Advances by the full count, dropped registers included, or the next record's head would
        // be read from the wrong place.
        r += 16 * size_t(head.dwCount);
    }
}
}  // namespace

void Rasterizer::bind_vertex_buffer(DWORD handle, const void* bytes, size_t size) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The bytes are copied, and a second bind of the same handle replaces the earlier contents.
    programs_->vertex_buffers[handle].assign(b, b + size);
}

// The command's records lie wholly before `end` (the walker checked their lengths).
HRESULT Rasterizer::program_command(BYTE op, DWORD n, const uint8_t* r, const uint8_t* end) {
    Programs& p = *programs_;
    switch (op) {
    case D3DDP2OP_CREATEVERTEXSHADER:
        for (DWORD i = 0; i < n; ++i) {
            const auto head = dp2_read<D3DHAL_DP2CREATEVERTEXSHADER>(r);
            const uint8_t* declaration = r + sizeof head;
            const uint8_t* code = declaration + head.dwDeclSize;
            r = code + head.dwCodeSize;
            // Shader handles are odd, which tells them from FVF codes. By now r stands at the end
            // of this record, so the bounds test covers declaration and code before either is
            // read.
            if (!(head.dwHandle & 1) || head.dwDeclSize % 4 || head.dwCodeSize % 4 || r > end) return D3DERR_INVALIDCALL;
            VertexShader shader;
            const auto d = tokens(declaration, head.dwDeclSize);
            if (!parse_declaration(d.data(), d.size(), &shader)) return D3DERR_INVALIDCALL;
            if (head.dwCodeSize) {
                const auto c = tokens(code, head.dwCodeSize);
                if (!decode_vertex_shader(c.data(), c.size(), &shader.code)) return D3DERR_INVALIDCALL;
                shader.programmable = true;
            }
            // Stored only after both parts have parsed. A failing record leaves those before it in
            // the same command created.
            p.vertex[head.dwHandle] = shader;
        }
        return D3D_OK;
    case D3DDP2OP_DELETEVERTEXSHADER:
        for (DWORD i = 0; i < n; ++i) {
            const DWORD handle = dp2_read<DWORD>(r + 4 * i);
            if (!(handle & 1)) continue;  // an FVF code
            // erase returns the number removed, so an unknown handle fails the command.
            if (!p.vertex.erase(handle)) return D3DERR_INVALIDCALL;
            // Unselects the deleted shader so that the current handle does not name an erased
            // entry.
            if (p.vertex_handle == handle) p.vertex_handle = 0;
        }
        return D3D_OK;
    case D3DDP2OP_SETVERTEXSHADER: {
        // Of n handles only the last takes effect.
        const DWORD handle = dp2_read<DWORD>(r + 4 * (n - 1));
        if (handle & 1) {
            const auto it = p.vertex.find(handle);
            if (it == p.vertex.end()) return D3DERR_INVALIDCALL;
            // The constants of the declaration are written into the context's registers at
            // selection, over earlier values, and a later constant command can replace them.
            for (const auto& [reg, value] : it->second.constants) p.vertex_constants[reg] = value;
        }
        // An even handle is an FVF code and is kept without a lookup.
        p.vertex_handle = handle;
        return D3D_OK;
    }
    case D3DDP2OP_SETVERTEXSHADERCONST: set_constants(r, n, p.vertex_constants, 96); return D3D_OK;
    case D3DDP2OP_SETSTREAMSOURCE:
        for (DWORD i = 0; i < n; ++i) {
            const auto s = dp2_read<D3DHAL_DP2SETSTREAMSOURCE>(r + 12 * i);
            // There are 16 streams. Records ahead of a bad one stay applied.
            if (s.dwStream >= 16) return D3DERR_INVALIDCALL;
            p.streams[s.dwStream] = {s.dwVBHandle, s.dwStride};
        }
        return D3D_OK;
    case D3DDP2OP_CREATEPIXELSHADER:
        for (DWORD i = 0; i < n; ++i) {
            const auto head = dp2_read<D3DHAL_DP2CREATEPIXELSHADER>(r);
            const uint8_t* code = r + sizeof head;
            r = code + head.dwCodeSize;
            // Pixel shader handles may be even or odd, but 0 is reserved for no shader.
            if (!head.dwHandle || head.dwCodeSize % 4 || r > end) return D3DERR_INVALIDCALL;
            Shader shader;
            const auto c = tokens(code, head.dwCodeSize);
            if (!decode_pixel_shader(c.data(), c.size(), &shader)) return D3DERR_INVALIDCALL;
            p.pixel[head.dwHandle] = shader;
        }
        return D3D_OK;
    case D3DDP2OP_DELETEPIXELSHADER:
        for (DWORD i = 0; i < n; ++i) {
            const DWORD handle = dp2_read<DWORD>(r + 4 * i);
            if (!p.pixel.erase(handle)) return D3DERR_INVALIDCALL;
            if (p.pixel_handle == handle) p.pixel_handle = 0;
        }
        return D3D_OK;
    case D3DDP2OP_SETPIXELSHADER: {
        const DWORD handle = dp2_read<DWORD>(r + 4 * (n - 1));
        // Handle 0 passes and returns Rasterizer::fragment to the texture stages.
        if (handle && !p.pixel.count(handle)) return D3DERR_INVALIDCALL;
        p.pixel_handle = handle;
        return D3D_OK;
    }
    case D3DDP2OP_SETPIXELSHADERCONST: set_constants(r, n, p.pixel_constants, 8); return D3D_OK;
    default: return D3D_OK;
    }
}

}  // namespace plat::dx::reference
