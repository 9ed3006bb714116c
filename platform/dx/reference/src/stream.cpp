// The DrawPrimitives2 stream as the reference walks it: state, transforms, lights, state blocks,
// clears and every primitive operation the drivers draw from user-memory vertices, indexed or not.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "plat/dx_d3d.h"
#include "shader.h"

namespace plat::dx::reference {

namespace {

// Vertices a primitive of `type` needs for `count` primitives.
DWORD vertices_for(DWORD type, DWORD count) {
    // Lists use fresh vertices for each primitive while strips and fans share them: 4 triangles
    // take 12 vertices as a list and 6 as a strip or fan, which is the default case.
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return 2 * count;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return 3 * count;
    default: return count + 2;
    }
}
}  // namespace

// The range check comes before recording, so the states held in a block are valid indices when a
// capture later reads rs_ with them.
void Rasterizer::set_render_state(DWORD state, DWORD value) {
    if (state >= D3D_RENDER_STATES) return;
    // While a block is being recorded, the state goes into it and does not take effect. An entry
    // is {kind, key, value}, with kind 0 for render states and 1 for stage states.
    if (recording_) {
        blocks_[recording_handle_].push_back({0, state, value});
        return;
    }
    rs_[state] = value;
    // The older single-texture states reach stage 0.
    DWORD* t = tss_[0];
    // These writes go straight to stage 0, not through set_stage_state. Executing a state block
    // comes through this method too, so recorded legacy states reach the stage in the same way.
    if (state == D3DRS_TEXTUREHANDLE) t[D3DTSS_TEXTUREMAP] = value;
    if (state == D3DRS_TEXTUREADDRESS) t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = value;
    if (state == D3DRS_TEXTUREADDRESSU) t[D3DTSS_ADDRESSU] = value;
    if (state == D3DRS_TEXTUREADDRESSV) t[D3DTSS_ADDRESSV] = value;
    if (state == D3DRS_TEXTUREMAG || state == D3DRS_TEXTUREMIN) legacy_filter(state, value);
    if (state == D3DRS_TEXTUREMAPBLEND) legacy_blend(value);
}

// D3DFILTER_* as stage 0's filters, in the numbering of the context's interface version. Magnification
// knows no mip levels: the filters that are linear within a level magnify linearly.
void Rasterizer::legacy_filter(DWORD state, DWORD value) {
    // An unknown filter leaves the stage's filters as they were.
    if (value < D3DFILTER_NEAREST || value > D3DFILTER_LINEARMIPLINEAR) return;
    // The name gives the filter between levels first and the one within a level last.
    // D3DFILTER_LINEARMIPNEAREST therefore minifies with point sampling, while `mip` below becomes
    // 2, linear between levels.
    const bool linear = value == D3DFILTER_LINEAR || value == D3DFILTER_MIPLINEAR || value == D3DFILTER_LINEARMIPLINEAR;
    // Point and linear have the same numbers in both numberings of the magnification and minification.
    static_assert(DWORD(D3DTFG_POINT) == D3DTEXF_POINT && DWORD(D3DTFG_LINEAR) == D3DTEXF_LINEAR &&
                  DWORD(D3DTFN_POINT) == D3DTEXF_POINT && DWORD(D3DTFN_LINEAR) == D3DTEXF_LINEAR);
    DWORD* t = tss_[0];
    t[state == D3DRS_TEXTUREMAG ? D3DTSS_MAGFILTER : D3DTSS_MINFILTER] = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    // The mip filter follows the minification state only.
    if (state == D3DRS_TEXTUREMAG) return;
    // Unlike the other two filters, the mip filter has different numbers in the two numberings, so
    // the table must fit the interface version. D3DFILTER_MIPLINEAR gives index 1, the point entry
    // of either table.
    const bool older = interface_version < 4;
    const int mip = value <= D3DFILTER_LINEAR ? 0 : value <= D3DFILTER_MIPLINEAR ? 1 : 2;  // none, point, linear
    static constexpr DWORD kOlder[3] = {D3DTFP_NONE, D3DTFP_POINT, D3DTFP_LINEAR}, kNewer[3] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR};
    t[D3DTSS_MIPFILTER] = older ? kOlder[mip] : kNewer[mip];
}

// D3DTBLEND_* as stage 0's operations over the texture and the diffuse colour, the later stages off.
// The masked blends draw as their plain ones.
void Rasterizer::legacy_blend(DWORD value) {
    // Both default to the first argument, which is set to the texture below, so the plain decal
    // and copy modes show the texture unchanged. SELECTARG2 in the cases picks the diffuse alpha.
    DWORD colour = D3DTOP_SELECTARG1, alpha = D3DTOP_SELECTARG1;
    switch (value) {
    case D3DTBLEND_MODULATE: case D3DTBLEND_MODULATEMASK: colour = D3DTOP_MODULATE; break;
    case D3DTBLEND_DECALALPHA: colour = D3DTOP_BLENDTEXTUREALPHA, alpha = D3DTOP_SELECTARG2; break;
    case D3DTBLEND_MODULATEALPHA: colour = alpha = D3DTOP_MODULATE; break;
    case D3DTBLEND_ADD: colour = D3DTOP_ADD, alpha = D3DTOP_SELECTARG2; break;
    default: break;  // DECAL, DECALMASK, COPY
    }
    DWORD* t = tss_[0];
    t[D3DTSS_COLOROP] = colour, t[D3DTSS_ALPHAOP] = alpha;
    t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
    // Disabling stage 1 is enough to end the cascade, since stages after a disabled one are not
    // evaluated.
    tss_[1][D3DTSS_COLOROP] = tss_[1][D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
    // Marks that stage 0's alpha setup comes from a plain modulate blend. Any other blend clears
    // the mark, and so does set_stage_state when an alpha operation or argument is set directly.
    modulate_texture_alpha_ = value == D3DTBLEND_MODULATE || value == D3DTBLEND_MODULATEMASK;
}

// As with render states, the bounds are checked before recording, because execution and capture
// unpack the stage and state from the recorded key.
void Rasterizer::set_stage_state(DWORD stage, DWORD state, DWORD value) {
    if (stage >= D3D_TEXTURE_STAGES || state >= D3D_TEXTURE_STAGE_STATES) return;
    if (recording_) {
        // Stage and state share one key: stage 2, state 5 is stored as 0x20005 and split again
        // with a shift and a mask.
        blocks_[recording_handle_].push_back({1, stage << 16 | state, value});
        return;
    }
    tss_[stage][state] = value;
    // An explicit alpha setting on stage 0 replaces what legacy_blend chose, so its mark no longer
    // holds.
    if (stage == 0 && (state == D3DTSS_ALPHAOP || state == D3DTSS_ALPHAARG1 || state == D3DTSS_ALPHAARG2))
        modulate_texture_alpha_ = false;
}

// `r` points to 16 bytes of flags, colour, depth and stencil, followed by `count` rectangles of 16
// bytes each.
void Rasterizer::clear(const uint8_t* r, WORD count) {
    const DWORD flags = dp2_read<DWORD>(r);
    const Color color = unpack(dp2_read<DWORD>(r + 4));
    const float depth = dp2_read<float>(r + 8);
    const DWORD stencil = dp2_read<DWORD>(r + 12);
    // D3DCLEAR_COMPUTERECTS without rectangles clears the viewport.
    const bool viewport = (flags & 8) && !count;
    for (WORD i = 0; i < (viewport ? 1 : count); ++i) {
        // The viewport is turned into corner form, so both kinds of rectangle share the loops
        // below.
        const D3DRECT rect = viewport ? D3DRECT{LONG(viewport_.dwX), LONG(viewport_.dwY), LONG(viewport_.dwX + viewport_.dwWidth),
                                                LONG(viewport_.dwY + viewport_.dwHeight)}
                                      : dp2_read<D3DRECT>(r + 16 + 16 * i);
        // Rectangles are clipped to the target, and x2 and y2 are exclusive. An inverted or wholly
        // outside rectangle gives an empty loop.
        for (LONG y = std::max<LONG>(rect.y1, 0); y < std::min<LONG>(rect.y2, LONG(target_.height)); ++y)
            for (LONG x = std::max<LONG>(rect.x1, 0); x < std::min<LONG>(rect.x2, LONG(target_.width)); ++x) {
                if (flags & D3DCLEAR_TARGET) write_color(target_, uint32_t(x), uint32_t(y), color);
                if (!has_z_) continue;
                if (flags & D3DCLEAR_ZBUFFER) {
                    const uint32_t bits = depth_bits(z_.format);
                    // Depth 0 to 1 is scaled to the format's full integer range: with 16 bits, 1.0
                    // becomes 65535 and 0.5 rounds from 32767.5 to 32768. Doubles are used because
                    // a float cannot hold 4294967295 exactly.
                    const double max = bits == 32 ? 4294967295.0 : double((1ull << bits) - 1);
                    write_depth(z_, uint32_t(x), uint32_t(y), uint64_t(std::llround(double(depth) * max)));
                }
                if (flags & D3DCLEAR_STENCIL) write_stencil(z_, uint32_t(x), uint32_t(y), stencil & 0xFF);
            }
    }
}

// Walks the buffer command by command. Each one either sets state or gathers vertices in `v` for
// the draw at the foot of the loop. The first failure ends the walk, and whatever was set or drawn
// before it stays. `error_offset` is written only on failure.
HRESULT Rasterizer::execute(const std::vector<uint8_t>& commands, const void* vertex_data, DWORD count, DWORD fvf,
                            DWORD* error_offset) {
    const DWORD stride = fvf_stride(fvf);
    // The FVF's stride serves as a default only while no stream stride has been set; a stride set
    // by a command lasts into later calls.
    if (!stream_stride_) stream_stride_ = stride;
    const auto* vb = static_cast<const uint8_t*>(vertex_data);
    const uint8_t* base = commands.data();
    const uint8_t* end = base + commands.size();
    const uint8_t* p = base;
    // `p` moves on only after a command has succeeded, so the offset reported is the start of the
    // command that failed.
    auto fail = [&](HRESULT hr) {
        if (error_offset) *error_offset = DWORD(p - base);
        return hr;
    };
    while (p < end) {
        // The length covers the header and everything after it. The cases below read their records
        // from `r` without comparing against `end`, so they depend on it.
        const size_t bytes = dp2_command_bytes(p, end, stride);
        if (!bytes) return fail(D3DERR_COMMAND_UNPARSED);
        const auto cmd = dp2_read<D3DHAL_DP2COMMAND>(p);
        const uint8_t* r = p + sizeof cmd;
        const DWORD n = cmd.wPrimitiveCount;
        std::vector<Vertex> v;
        DWORD type = 0;
        // Nothing to draw or set, whatever the operation, but a clear that computes its rectangle.
        const bool computed = cmd.bCommand == D3DDP2OP_CLEAR && bytes >= sizeof cmd + 16 && (dp2_read<DWORD>(r) & 8);
        // Leaving here also protects the cases that read record `n - 1`, which would wrap for
        // zero.
        if (n == 0 && !computed) {
            p += bytes;
            continue;
        }
        // Set by the helpers below and tested after the switch, so a command with a vertex out of
        // range fails before its gathered vertices are drawn.
        bool bad_vertex = false;
        // Vertices by index into the call's vertices, or from an explicit address (immediate data).
        // A declared vertex shader reads its streams, each checked against the data it has.
        const bool declared = programs_->vertex_handle & 1;
        auto take = [&](DWORD index) {
            Vertex out;
            if (declared) {
                if (declared_vertex(index, vb, size_t(count) * stride, &out)) v.push_back(out);
                else bad_vertex = true;
            } else if (index >= count) {
                bad_vertex = true;
            } else {
                v.push_back(fixed_function(decode_fvf(vb + size_t(index) * stride, fvf)));
            }
        };
        // Both stop at the first vertex past the call's: the command fails there.
        auto take_range = [&](DWORD first, DWORD number) {
            // Arranged so that nothing wraps: once `number` is known to be at most `count`, the
            // subtraction cannot go below zero. With 10 vertices and a run of 4, `first` may be at
            // most 6. Declared shaders skip this, since their streams may hold more vertices than
            // the call passed.
            if (!declared && (number > count || first > count - number)) bad_vertex = true;
            for (DWORD i = 0; i < number && !bad_vertex; ++i) take(first + i);
        };
        auto take_words = [&](const uint8_t* words, DWORD number, DWORD add) {
            for (DWORD i = 0; i < number && !bad_vertex; ++i) take(add + dp2_read<WORD>(words + 2 * i));
        };
        switch (cmd.bCommand) {
        case D3DDP2OP_RENDERSTATE:
            for (DWORD i = 0; i < n; ++i) set_render_state(dp2_read<DWORD>(r + 8 * i), dp2_read<DWORD>(r + 8 * i + 4));
            break;
        case D3DDP2OP_TEXTURESTAGESTATE:
            for (DWORD i = 0; i < n; ++i) {
                const auto t = dp2_read<D3DHAL_DP2TEXTURESTAGESTATE>(r + 8 * i);
                set_stage_state(t.wStage, t.TSState, t.dwValue);
            }
            break;
        // Each record replaces the whole viewport, so only the last matters: with n = 3 it lies 32
        // bytes in. The W range, depth range, material and index commands do the same.
        case D3DDP2OP_VIEWPORTINFO: viewport_ = dp2_read<D3DHAL_DP2VIEWPORTINFO>(r + 16 * (n - 1)); break;
        case D3DDP2OP_WINFO: {
            const auto wi = dp2_read<D3DHAL_DP2WINFO>(r + 8 * (n - 1));
            w_near_ = wi.dvWNear, w_far_ = wi.dvWFar;
            break;
        }
        case D3DDP2OP_ZRANGE: {
            const auto zr = dp2_read<D3DHAL_DP2ZRANGE>(r + 8 * (n - 1));
            min_z_ = zr.dvMinZ, max_z_ = zr.dvMaxZ;
            break;
        }
        case D3DDP2OP_SETMATERIAL: material_ = dp2_read<D3DMATERIAL7>(r + 68 * (n - 1)); break;
        case D3DDP2OP_SETTRANSFORM:
            for (DWORD i = 0; i < n; ++i) {
                const auto t = dp2_read<D3DHAL_DP2SETTRANSFORM>(r + 68 * i);
                // World matrices arrive in two numberings, and both end up in worlds_[0] to
                // worlds_[3]: D3DTRANSFORMSTATE_WORLD2 and D3DTS_WORLD + 2 both set worlds_[2]. A
                // transform type matching none of these tests is ignored.
                if (t.xfrmType == D3DTRANSFORMSTATE_WORLD || t.xfrmType == D3DTS_WORLD) worlds_[0] = t.matrix;
                else if (t.xfrmType >= D3DTRANSFORMSTATE_WORLD1 && t.xfrmType <= D3DTRANSFORMSTATE_WORLD3)
                    worlds_[t.xfrmType - D3DTRANSFORMSTATE_WORLD1 + 1] = t.matrix;
                else if (t.xfrmType > D3DTS_WORLD && t.xfrmType <= D3DTS_WORLD + 3) worlds_[t.xfrmType - D3DTS_WORLD] = t.matrix;
                else if (t.xfrmType == D3DTRANSFORMSTATE_VIEW) view_ = t.matrix;
                else if (t.xfrmType == D3DTRANSFORMSTATE_PROJECTION) projection_ = t.matrix;
                else if (t.xfrmType >= D3DTRANSFORMSTATE_TEXTURE0 && t.xfrmType < D3DTRANSFORMSTATE_TEXTURE0 + D3D_TEXTURE_STAGES)
                    texture_matrices_[t.xfrmType - D3DTRANSFORMSTATE_TEXTURE0] = t.matrix;
            }
            break;
        case D3DDP2OP_SETLIGHT:
            // Records differ in length, because only a data record is followed by a D3DLIGHT7. The
            // loop therefore runs to the end of the command and does not use `n`.
            for (const uint8_t* e = r; e < p + bytes;) {
                const auto l = dp2_read<D3DHAL_DP2SETLIGHT>(e);
                e += sizeof l;
                // Setting a light's data does not switch it on. That takes a separate enable
                // record, and any other type switches the light off.
                if (l.dwDataType == D3DHAL_SETLIGHT_DATA) lights_[l.dwIndex] = dp2_read<D3DLIGHT7>(e), e += sizeof(D3DLIGHT7);
                else light_on_[l.dwIndex] = l.dwDataType == D3DHAL_SETLIGHT_ENABLE;
            }
            break;
        case D3DDP2OP_STATESET: {
            const auto s = dp2_read<D3DHAL_DP2STATESET>(r);  // the first entry only, as the drivers take it
            auto& block = blocks_[s.dwParam];
            switch (s.dwOperation) {
            // Clearing first makes a second recording under the same handle replace the earlier
            // one. From here until STATESETEND, the setters store into this block.
            case D3DHAL_STATESETBEGIN: block.clear(), recording_ = true, recording_handle_ = s.dwParam; break;
            case D3DHAL_STATESETEND: recording_ = false; break;
            case D3DHAL_STATESETDELETE: blocks_.erase(s.dwParam); break;
            case D3DHAL_STATESETEXECUTE: {
                // From a copy: executed while recording, the block may be the one that grows.
                const auto entries = block;
                // Replaying through the setters repeats their side effects, such as the legacy
                // states reaching stage 0. If recording is on, the entries are added to the block
                // being recorded and do not take effect.
                for (const auto& e : entries)
                    e[0] ? set_stage_state(e[1] >> 16, e[1] & 0xFFFF, e[2]) : set_render_state(e[1], e[2]);
                break;
            }
            case D3DHAL_STATESETCAPTURE:
                // Capture refreshes the values of the states the block already lists and adds
                // none. If a block holds one render state, only that state's current value is
                // taken.
                for (auto& e : block) e[2] = e[0] ? tss_[e[1] >> 16][e[1] & 0xFFFF] : rs_[e[1]];
                break;
            default: return fail(E_INVALIDARG);
            }
            break;
        }
        case D3DDP2OP_CLEAR: clear(r, WORD(n)); break;
        case D3DDP2OP_SETCLIPPLANE:
            for (DWORD i = 0; i < n; ++i) {
                const auto c = dp2_read<D3DHAL_DP2SETCLIPPLANE>(r + 20 * i);
                // The index is checked before the copy. Planes from earlier records of the same
                // command stay set when a later one fails.
                if (c.dwIndex >= 6) return fail(E_INVALIDARG);
                std::copy(std::begin(c.plane), std::end(c.plane), user_planes_[c.dwIndex]);
            }
            break;
        case D3DDP2OP_SETSTREAMSOURCEUM:
            stream_stride_ = dp2_read<D3DHAL_DP2SETSTREAMSOURCEUM>(r).dwStride;
            // A zero stride is refused because the draws with byte offsets divide by it.
            if (!stream_stride_) return fail(D3DERR_INVALIDCALL);
            // Handle 0 makes stream 0 read the vertices passed with the call.
            programs_->streams[0] = {0, stream_stride_};
            break;
        case D3DDP2OP_CREATEVERTEXSHADER: case D3DDP2OP_DELETEVERTEXSHADER: case D3DDP2OP_SETVERTEXSHADER:
        case D3DDP2OP_SETVERTEXSHADERCONST: case D3DDP2OP_SETSTREAMSOURCE: case D3DDP2OP_CREATEPIXELSHADER:
        case D3DDP2OP_DELETEPIXELSHADER: case D3DDP2OP_SETPIXELSHADER: case D3DDP2OP_SETPIXELSHADERCONST:
            // The end of the command is passed along as the limit for shader code and constants,
            // whose length varies.
            if (const HRESULT hr = program_command(cmd.bCommand, n, r, p + bytes); hr != D3D_OK) return fail(hr);
            break;
        case D3DDP2OP_POINTS:
            type = D3DPT_POINTLIST;
            // Each 4-byte record is a count followed by a first vertex. All the runs are gathered
            // into one point list and drawn together.
            for (DWORD i = 0; i < n; ++i) take_range(dp2_read<WORD>(r + 4 * i + 2), dp2_read<WORD>(r + 4 * i));
            break;
        case D3DDP2OP_LINELIST: type = D3DPT_LINELIST, take_range(dp2_read<WORD>(r), 2 * n); break;
        case D3DDP2OP_LINESTRIP: type = D3DPT_LINESTRIP, take_range(dp2_read<WORD>(r), n ? n + 1 : 0); break;
        case D3DDP2OP_TRIANGLELIST: type = D3DPT_TRIANGLELIST, take_range(dp2_read<WORD>(r), 3 * n); break;
        case D3DDP2OP_TRIANGLESTRIP: type = D3DPT_TRIANGLESTRIP, take_range(dp2_read<WORD>(r), n ? n + 2 : 0); break;
        case D3DDP2OP_TRIANGLEFAN: type = D3DPT_TRIANGLEFAN, take_range(dp2_read<WORD>(r), n ? n + 2 : 0); break;
        case D3DDP2OP_INDEXEDLINELIST: type = D3DPT_LINELIST, take_words(r, 2 * n, 0); break;
        case D3DDP2OP_INDEXEDTRIANGLELIST:
            // Each entry on its own: its flags (D3DTRIFLAG_EDGEENABLE1-3) say which edges a wire frame draws.
            for (DWORD i = 0; i < n && !bad_vertex; ++i) {
                v.clear();
                // An entry is 8 bytes: three indices and then the flags word. This case draws for
                // itself and leaves `type` at 0, so nothing is drawn again after the switch.
                take_words(r + 8 * i, 3, 0);
                if (bad_vertex) break;
                // The three edge bits lie at 8 to 10 of the flags word: 0x0300 gives 3, the first
                // two edges. With breaks.edge_flags set, the entry's flags are ignored and all
                // three edges count.
                edge_flags_ = breaks.edge_flags ? 7 : dp2_read<WORD>(r + 8 * i + 6) >> 8 & 7;
                draw(D3DPT_TRIANGLELIST, v);
                // All edges are turned on again, so that later draws, which carry no such flags,
                // do not inherit this entry's.
                edge_flags_ = 7;
            }
            v.clear();
            break;
        // The leading word is a base vertex added to every index, so the indices start 2 bytes in.
        // The cases below that pass `r + 2` share this layout.
        case D3DDP2OP_INDEXEDLINESTRIP: type = D3DPT_LINESTRIP, take_words(r + 2, n + 1, dp2_read<WORD>(r)); break;
        case D3DDP2OP_INDEXEDTRIANGLESTRIP: type = D3DPT_TRIANGLESTRIP, take_words(r + 2, n + 2, dp2_read<WORD>(r)); break;
        case D3DDP2OP_INDEXEDTRIANGLEFAN: type = D3DPT_TRIANGLEFAN, take_words(r + 2, n + 2, dp2_read<WORD>(r)); break;
        case D3DDP2OP_INDEXEDTRIANGLE2: type = D3DPT_TRIANGLELIST, take_words(r + 2, 3 * n, dp2_read<WORD>(r)); break;
        case D3DDP2OP_INDEXEDLINELIST2: type = D3DPT_LINELIST, take_words(r + 2, 2 * n, dp2_read<WORD>(r)); break;
        case D3DDP2OP_TRIANGLEFAN_IMM:
        case D3DDP2OP_LINELIST_IMM: {
            const bool fan = cmd.bCommand == D3DDP2OP_TRIANGLEFAN_IMM;
            type = fan ? D3DPT_TRIANGLEFAN : D3DPT_LINELIST;
            const DWORD number = fan ? n + 2 : 2 * n;
            // The vertices are the last bytes of the command, so counting back from its end skips
            // whatever precedes them. A fan with n = 2 and a stride of 32 has 4 vertices and
            // starts 128 bytes before the end.
            const uint8_t* first = p + bytes - size_t(number) * stride;
            for (DWORD i = 0; i < number; ++i) v.push_back(fixed_function(decode_fvf(first + size_t(i) * stride, fvf)));
            break;
        }
        case D3DDP2OP_DRAWPRIMITIVE:
        case D3DDP2OP_DRAWPRIMITIVE2:
        case D3DDP2OP_CLIPPEDTRIANGLEFAN:
            for (DWORD i = 0; i < n; ++i) {
                const auto d = dp2_read<D3DHAL_DP2DRAWPRIMITIVE>(r + 12 * i);
                const bool clipped = cmd.bCommand == D3DDP2OP_CLIPPEDTRIANGLEFAN;
                // The fan's fields are {first byte, edge flags, count}; the draws' {type, start, count}.
                const DWORD prim = clipped ? DWORD(D3DPT_TRIANGLEFAN) : d.primType;
                // Byte offsets become vertex numbers by dividing by the stream's stride: offset 96
                // with stride 32 is vertex 3.
                const DWORD first = clipped ? d.primType / stream_stride_
                                    : cmd.bCommand == D3DDP2OP_DRAWPRIMITIVE2 ? d.VStart / stream_stride_
                                                                              : d.VStart;
                v.clear();
                take_range(first, vertices_for(prim, d.PrimitiveCount));
                // Each record is drawn as soon as it is gathered, so the records before a bad one
                // have already been drawn when the command fails.
                if (bad_vertex) return fail(D3DERR_COMMAND_UNPARSED);
                draw(prim, v);
            }
            v.clear();
            break;
        case D3DDP2OP_SETINDICES: {
            const auto s = dp2_read<D3DHAL_DP2SETINDICES>(r + 8 * (n - 1));
            // Indices are 16 or 32 bits wide; the indexed draws rely on the stride being one of
            // these two when they choose how to read.
            if (s.dwStride != 2 && s.dwStride != 4) return fail(D3DERR_INVALIDCALL);
            index_handle_ = s.dwVBHandle, index_stride_ = s.dwStride;
            break;
        }
        case D3DDP2OP_DRAWINDEXEDPRIMITIVE:
        case D3DDP2OP_DRAWINDEXEDPRIMITIVE2:
            for (DWORD i = 0; i < n; ++i) {
                // Both records share one layout: the second gives its base vertex and first index in bytes.
                const auto d = dp2_read<D3DHAL_DP2DRAWINDEXEDPRIMITIVE>(r + 24 * i);
                const bool bytewise = cmd.bCommand == D3DDP2OP_DRAWINDEXEDPRIMITIVE2;
                const auto buffer = index_buffers_.find(index_handle_);
                // Binding the indices does not look the handle up, so an unknown one is first
                // noticed here.
                if (buffer == index_buffers_.end() || !index_stride_) return fail(D3DERR_INVALIDCALL);
                const uint64_t number = vertices_for(d.primType, d.PrimitiveCount);
                // Offset and size are computed in 64 bits so that large counts cannot wrap past
                // the check. Two triangles of a list from 16-bit index 6 need bytes 12 to 24 of
                // the buffer.
                const uint64_t start = bytewise ? uint64_t(d.StartIndex) : uint64_t(d.StartIndex) * index_stride_;
                if (start + number * index_stride_ > buffer->second.size()) return fail(D3DERR_COMMAND_UNPARSED);
                // Signed, because a base vertex may be negative as long as each index brings the
                // sum back to zero or above. This `base` hides the command buffer's pointer, but
                // `fail` was defined with the outer one and still reports the right offset.
                const int64_t base = bytewise ? int64_t(d.BaseVertexIndex) / int64_t(stream_stride_) : d.BaseVertexIndex;
                v.clear();
                for (uint64_t k = 0; k < number && !bad_vertex; ++k) {
                    const uint8_t* e = buffer->second.data() + start + k * index_stride_;
                    const int64_t index = base + (index_stride_ == 2 ? dp2_read<WORD>(e) : dp2_read<DWORD>(e));
                    // The sum is checked while still 64 bits wide; narrowed first, a negative
                    // index would turn into a large valid-looking one.
                    if (index < 0 || index > int64_t(UINT32_MAX)) bad_vertex = true;
                    else take(DWORD(index));
                }
                if (bad_vertex) return fail(D3DERR_COMMAND_UNPARSED);
                draw(d.primType, v);
            }
            v.clear();
            break;
        default:
            break;  // state the reference has no use for: render targets, palettes, blits, clip planes, ...
        }
        if (bad_vertex) return fail(D3DERR_COMMAND_UNPARSED);
        // `type` is still 0 for state commands and for the cases that draw record by record, so
        // only the commands that gathered a single list are drawn here.
        if (type) draw(type, v);
        p += bytes;
    }
    return D3D_OK;
}

}  // namespace plat::dx::reference
