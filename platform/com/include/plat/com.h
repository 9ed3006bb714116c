// Test-facing side of the COM stand-in: its start state, the servers it keeps loaded, the task
// memory still out, and the misuse it saw.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "com/objbase.h"

namespace plat::com {

// Forgets the servers (the user-mode stand-in's reset has unloaded them), frees the task memory
// still out and clears the reports; run after plat::win32::reset().
void reset();
// The module names of the servers loaded for activations, in load order.
std::vector<std::string> loaded_servers();
// Task memory blocks allocated and not freed.
size_t task_memory_blocks();
// The next `count` task memory allocations fail.
void fail_task_memory(unsigned count = 1);
// Misuse: a block freed that task memory never handed out, a call before CoInitialize.
std::vector<std::string> errors();
void clear_errors();

}  // namespace plat::com
