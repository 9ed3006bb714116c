// State shared between the kernel stand-in's source files.
#pragma once

#include <string>

#include "nt/kernel.h"

namespace plat::nt::detail {

void report_kernel_error(std::string what);
void append_debug_output(const std::string& text);
std::string vformat(const char* format, va_list args);

// Deferred work: DPCs run when the level drops below dispatch, work items at passive level.
void drain_deferred();
// Interrupts held while the level was too high, delivered once it dropped below their line's level.
void deliver_held_interrupts();
void hook_clock();
// Lets the clock run until `ready` holds or `deadline` (virtual ticks, 0 = none) passes; false on time-out.
bool wait_until(bool (*ready)(void*), void* context, uint64_t deadline);
// The clock tick at which a relative (negative) or absolute (positive) time-out ends.
uint64_t deadline_of(const LARGE_INTEGER* timeout);

bool pool_physical(const void* address, uint64_t* physical);

void reset_pool();
void reset_zw_handles();
void reset_irql();
void reset_debug();
void reset_time();
void reset_registry();
void reset_cpu();
void reset_guards();
void reset_hal();
void reset_mm();
void reset_paging();
void reset_io_devices();
void reset_pnp();

}  // namespace plat::nt::detail
