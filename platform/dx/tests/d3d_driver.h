// The Direct3D side of the runtime tests' small driver: contexts, surface handles, buffers and a
// DrawPrimitives2 that applies render states, checks and counts primitives and hands every other
// command to the runtime's parser; and switches that plant each misuse the runtime must catch.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "dx/ddraw.h"

namespace d3dfixture {

enum class Misuse {
    None,
    NoDrawPrimitives2Slot,  // announces DrawPrimitives2 without the function
    ShortCallbacks3Size,    // reports 20 bytes for D3DCallbacks3
    NullContextHandle,
    SameContextHandle,      // every context gets handle 1
    ErrorOffsetOutside,     // a refused command reported at an offset past the buffer
    ErrorOffsetMidCommand,  // ... at an offset inside a command
    WritePastCommands,      // scribbles behind the command buffer
    WritePastRenderStates,
    MoveVertexOffset,       // changes dwVertexOffset without a swap
    SwapUnknownBuffer,      // sets SWAPVERTEXBUFFER with a buffer the runtime never made
    NotHandled,             // DrawPrimitives2 answers DDHAL_DRIVER_NOTHANDLED
    ParseOutside,           // hands the parser an address outside the command buffer
    ZeroPasses,             // ValidateTextureStageState accepts in zero passes
    GlobalDataSize,         // D3DHAL_GLOBALDRIVERDATA.dwSize one word short
    NoContextCreate,        // the HAL callbacks lack ContextCreate
    FormatsWithoutList,     // counts texture formats without a list
    BufferSlotMissing,      // announces UnlockD3DBuffer without handing it
    ZFormatsMiscounted,     // counts three Z formats in the bytes of two
    LockBufferNoAddress,    // LockD3DBuffer succeeds without an address
    ParseDuringCreate,      // calls the parser from ContextCreate
    Clear2NotHandled,
};

struct State {
    Misuse misuse = Misuse::None;
    bool driver_buffers = true;  // CreateD3DBuffer places buffers itself
    std::vector<BYTE> ops;       // every command DrawPrimitives2 walked, in order
    unsigned triangles = 0;
    std::map<DWORD, PDD_SURFACE_LOCAL> handles;  // CreateSurfaceEx of the runtime's local
    unsigned destroyed_locals = 0, surface_ex_without_memory = 0, contexts = 0;
    PFND3DPARSEUNKNOWNCOMMAND parser = nullptr;
    D3DNTHAL_CLEAR2DATA last_clear{};
    bool buffer_used[4] = {};
    HRESULT vertex_type_refusal = D3D_OK;  // fails every call at its start, before any command
    // The chip: draws what a call asks for into the render target, before the walk checks the commands.
    std::function<void(const D3DNTHAL_DRAWPRIMITIVES2DATA&)> render;
};
State& state();

void fill_halinfo(DD_HALINFO* info);
bool driver_info(DD_GETDRIVERINFODATA* data);  // true when the GUID is Direct3D's

}  // namespace d3dfixture
