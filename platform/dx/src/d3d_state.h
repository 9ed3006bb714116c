// What the runtime keeps for its Direct3D side.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "guarded.h"
#include "plat/dx.h"

namespace plat::dx {

struct D3DState {
    bool informed = false;
    D3DInfo info;
    std::vector<std::unique_ptr<DD_DIRECTDRAW_LOCAL>> locals;  // further locals; the runtime's own is local_
    std::map<const DD_DIRECTDRAW_LOCAL*, std::map<DWORD, Surface*>> handles;
    std::vector<std::unique_ptr<Context>> contexts;
    UnknownCommandAnswer unknown_answer;
    std::vector<BYTE> unknown_seen;
};

// The runtime's parser of unknown commands, as the driver calls it during DrawPrimitives2.
HRESULT APIENTRY parse_unknown_command(LPVOID command, LPVOID* next);

}  // namespace plat::dx
