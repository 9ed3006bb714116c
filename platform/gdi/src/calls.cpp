// The log of the engine's drawing routines that drivers called.
#include "engine.h"
#include "plat/gdi.h"

namespace plat::gdi::detail {
// Logs calls in two stages: notes gather in g_call_notes, and become EngineCall records in g_calls
// only when the log is read or its last record is wanted. Converting appends them in order, so the
// records are always older than the notes still waiting.
CallNotes g_call_notes;
}  // namespace plat::gdi::detail

namespace {
using plat::gdi::detail::g_call_notes;
std::vector<plat::gdi::EngineCall> g_calls;

// The notes taken since the log was last read, made into records in their order.
void made_into_records() {
    for (size_t i = 0; i < g_call_notes.used; ++i) {
        const plat::gdi::detail::CallNote& n = g_call_notes.room[i];
        plat::gdi::EngineCall& c = g_calls.emplace_back();
        c.routine.assign(n.routine, n.length);
        c.target = n.target;
        c.source = n.source;
        if (n.target) c.target_state = n.target_state;
        if (n.source) c.source_state = n.source_state;
        c.clip = n.clip;
        c.xlate = n.xlate;
        c.brush = n.brush;
        c.rect = n.rect;
        if (n.has_source_point) c.source_point = n.source_point;
        if (n.has_brush_origin) c.brush_origin = n.brush_origin;
        c.rop4 = n.rop4;
        c.result = n.result;
        c.mask = n.mask;
        c.blend = n.blend;
        if (n.has_source_rect) c.source_rect = n.source_rect;
        c.mode = n.mode;
    }
    // Without this the next read would append the same notes again; the slots themselves stay for
    // reuse.
    g_call_notes.used = 0;
}

void start_state() {
    g_calls.clear();
    g_call_notes.used = 0;
}
plat::gdi::detail::ResetHook hook(start_state);
}  // namespace

namespace plat::gdi {
namespace detail {
// Room goes 16, 32, 64 and so on.
void CallNotes::grow() { room.resize(room.empty() ? 16 : 2 * room.size()); }

EngineCall& last_call() {
    made_into_records();
    // Needs at least one logged call, since back() on an empty vector is undefined.
    return g_calls.back();
}
BOOL answer_call(BOOL result) {
    // A waiting note is the latest call; with none waiting, that call is already the last record.
    if (g_call_notes.used > 0)
        g_call_notes.room[g_call_notes.used - 1].result = result;
    else if (!g_calls.empty())
        g_calls.back().result = result;
    return result;
}
}  // namespace detail

const std::vector<EngineCall>& engine_calls() {
    made_into_records();
    return g_calls;
}
void clear_engine_calls() {
    g_calls.clear();
    g_call_notes.used = 0;
}
}  // namespace plat::gdi
