// Shader token streams for tests: a writer of vertex- and pixel-shader code and of vertex-shader
// declarations, as an application's assembler would hand them to the runtime.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "dx/d3dshader.h"

namespace plat::dx::shader {

// Two bits per component, x first: swizzle(3, 3, 3, 3) is .wwww.
constexpr DWORD swizzle(DWORD x, DWORD y, DWORD z, DWORD w) { return x | y << 2 | z << 4 | w << 6; }
constexpr DWORD kXyzw = swizzle(0, 1, 2, 3);

// A destination register: `mask` of components (bit 0 x), `shift` the 4-bit scale code, `saturate`.
constexpr DWORD dst(DWORD type, DWORD number, DWORD mask = 0xF, DWORD shift = 0, bool saturate = false) {
    return D3DSHADER_PARAM | type << D3DSP_REGTYPE_SHIFT | number | mask << 16 | shift << D3DSP_DSTSHIFT_SHIFT |
           (saturate ? D3DSPDM_SATURATE : 0);
}
// A source register with its swizzle and modifier (D3DSPSM_*); `relative` indexes a constant by a0.x.
constexpr DWORD src(DWORD type, DWORD number, DWORD swz = kXyzw, DWORD modifier = D3DSPSM_NONE, bool relative = false) {
    return D3DSHADER_PARAM | type << D3DSP_REGTYPE_SHIFT | number | swz << D3DVS_SWIZZLE_SHIFT |
           modifier << D3DSP_SRCMOD_SHIFT | (relative ? D3DVS_ADDRMODE_RELATIVE : 0);
}

class Writer {
public:
    explicit Writer(DWORD version) : tokens_{version} {}
    // One instruction and its parameters, destination first.
    Writer& op(DWORD opcode, std::initializer_list<DWORD> params, bool coissue = false) {
        tokens_.push_back(opcode | (coissue ? D3DSI_COISSUE : 0));
        tokens_.insert(tokens_.end(), params);
        return *this;
    }
    Writer& def(DWORD constant, float x, float y, float z, float w) {
        tokens_.push_back(D3DSIO_DEF);
        tokens_.push_back(dst(D3DSPR_CONST, constant));
        for (float f : {x, y, z, w}) {
            DWORD d;
            std::memcpy(&d, &f, 4);
            tokens_.push_back(d);
        }
        return *this;
    }
    Writer& comment(std::initializer_list<DWORD> words) {
        tokens_.push_back(D3DSIO_COMMENT | DWORD(words.size()) << D3DSI_COMMENTSIZE_SHIFT);
        tokens_.insert(tokens_.end(), words);
        return *this;
    }
    Writer& phase() {
        tokens_.push_back(D3DSIO_PHASE);
        return *this;
    }
    // The code with its end token.
    std::vector<DWORD> code() const {
        auto c = tokens_;
        c.push_back(D3DSIO_END);
        return c;
    }

private:
    std::vector<DWORD> tokens_;
};

// A declaration: streams, the registers each feeds, constants; ends with D3DVSD_END.
inline std::vector<DWORD> declaration(std::initializer_list<DWORD> tokens) {
    std::vector<DWORD> d(tokens);
    d.push_back(D3DVSD_END);
    return d;
}

}  // namespace plat::dx::shader
