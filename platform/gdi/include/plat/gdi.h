// Test-facing side of the graphics engine stand-in: reset it, play the simulated processes and their
// user memory, stand in for the outside miniport, build engine objects for drawing calls and drive
// a display driver the way the engine does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gdi/ddi.h"

namespace plat::gdi {

// Puts the engine back to its start state: one process (current), no objects, default settings.
// The kernel stand-in is reset separately (plat::nt::reset).
void reset();
// Misuse of the interface seen so far (unknown handles, unbalanced semaphores, ...), in order.
const std::vector<std::string>& errors();
void clear_errors();

// ---- simulated processes and user memory
ULONG process_create();
bool process_enter(ULONG pid);  // makes it the current process
ULONG current_process();
// Ends a process: the engine cleans up its driver objects (calling their callbacks in the process's
// context) and its user memory goes away. FALSE for an unknown process.
bool process_destroy(ULONG pid);
// Called with the pid when a process ends, before its memory goes away.
void on_process_end(std::function<void(ULONG)> hook);
// A block of user memory of `pid` (zeroed), e.g. a client's buffer.
void* user_alloc(ULONG pid, size_t bytes);
// Marks part of a user block unreadable: guarded copies touching it fail.
bool user_invalidate(const void* address, size_t bytes);
size_t user_blocks(ULONG pid);
bool is_secured(const void* address, size_t bytes);

// ---- processor and floating point (the features come from plat::nt::cpu_set_leaf)
void fp_set_save_size(ULONG bytes);  // 0: the engine offers no floating-point save
unsigned fp_saves();
unsigned fp_restores();
void fail_system_attribute(bool fail);

}  // namespace plat::gdi
