// The log of the engine's drawing routines that drivers called.
#include "engine.h"
#include "plat/gdi.h"

namespace {
std::vector<plat::gdi::EngineCall> g_calls;
void start_state() { g_calls.clear(); }
plat::gdi::detail::ResetHook hook(start_state);
}  // namespace

namespace plat::gdi {
namespace detail {
EngineCall& new_call() { return g_calls.emplace_back(); }
EngineCall& last_call() { return g_calls.back(); }
BOOL answer_call(BOOL result) {
    if (!g_calls.empty()) g_calls.back().result = result;
    return result;
}
}  // namespace detail

const std::vector<EngineCall>& engine_calls() { return g_calls; }
void clear_engine_calls() { g_calls.clear(); }
}  // namespace plat::gdi
