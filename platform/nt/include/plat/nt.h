// Test-facing side of the kernel stand-in: reset the machine, inspect pool and debug output, load
// registry fixtures, inject failures, configure the processor, run deferred work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nt/types.h"

namespace plat::nt {

// Puts the kernel stand-in and the simulated machine (bus, clock) back to their start state.
void reset();

// ---- sources: the driver or device whose code runs now ("" when none was named)
// Debug output is also kept per source, and injected failures can be limited to one. A test or host
// that calls into a driver names it for the length of the call; an interrupt routine runs as the
// source that connected it, a DPC as the one that initialised it.
class SourceScope {
public:
    explicit SourceScope(std::string source);
    ~SourceScope();
    SourceScope(const SourceScope&) = delete;
    SourceScope& operator=(const SourceScope&) = delete;

private:
    std::string previous_;
};
const std::string& current_source();

// ---- pool
size_t pool_live_blocks();
size_t pool_live_bytes(ULONG tag);
// One line per block still allocated: tag, size, allocation number. Empty when nothing leaked.
std::string pool_leak_report();
// The size a live block was allocated with (0 for anything the pool did not hand out, or freed).
size_t pool_block_size(const void* block);
// Frees of pointers the pool did not hand out, double frees and tag mismatches, in order.
const std::vector<std::string>& pool_errors();
// Fails the nth allocation from now (1 = the next one); with a source, the nth that source makes.
void pool_fail_nth(unsigned n, std::string source = {});
// Fails every allocation carrying `tag` until cleared; with a source, only that source's.
void pool_fail_tag(ULONG tag, bool fail = true, std::string source = {});
void clear_pool_errors();
std::string tag_name(ULONG tag);

// ---- IRQL and assertions
// Pageable code run above APC level, assertion failures and breakpoints, in order.
const std::vector<std::string>& kernel_errors();
void clear_kernel_errors();
unsigned breakpoints();
// A wait that nothing could satisfy (no pending clock event) is reported here and ends as a time-out.
unsigned hung_waits();

// ---- debug output
std::string debug_output();
// What code running as `source` printed.
std::string debug_output(const std::string& source);
void clear_debug_output();
// Also copy debug output to standard error (the host program turns this on).
void echo_debug_output(bool on);

// ---- time and deferred work
uint64_t now_100ns();
void advance_us(uint64_t microseconds);
// Runs queued DPCs (at dispatch level) and work items (at passive level) until none are left.
void run_deferred();

// ---- registry
struct RegValue {
    ULONG type;
    std::vector<uint8_t> data;
};
// Loads a fixture in the .reg text form:
//   [\Registry\Machine\System\CurrentControlSet\Services\x]
//   "Name"=dword:00000001   "Text"="value"   "Bin"=hex:01,02   "Multi"=multi:"a","b"   "Exp"=expand:"%x%"
//   "Big"=qword:0000000100000000   @=... (the default value)
// Lines starting with ';' are comments. Returns false and fills *error on a malformed line.
bool registry_load(std::string_view text, std::string* error = nullptr);
void registry_clear();
void registry_set(std::string_view key_path, std::string_view name, ULONG type, std::vector<uint8_t> data);
void registry_set_dword(std::string_view key_path, std::string_view name, ULONG value);
void registry_set_string(std::string_view key_path, std::string_view name, std::string_view value);
std::optional<RegValue> registry_get(std::string_view key_path, std::string_view name);
std::optional<ULONG> registry_get_dword(std::string_view key_path, std::string_view name);
std::optional<std::string> registry_get_string(std::string_view key_path, std::string_view name);
bool registry_key_exists(std::string_view key_path);
std::vector<std::string> registry_subkeys(std::string_view key_path);

// ---- processor
void cpu_set_leaf(ULONG leaf, ULONG eax, ULONG ebx, ULONG ecx, ULONG edx, ULONG subleaf = 0);
void cpu_set_present(bool cpuid_present);
void cpu_set_mhz(ULONG mhz);
// Whether the system enabled the register state of a probe's instruction set (PLAT_PROBE_*); a probe of
// a set left off faults. Every set starts enabled.
void cpu_set_probe_enabled(ULONG instruction, bool enabled);

// ---- wide strings
std::u16string widen(std::string_view s);
std::string narrow(std::u16string_view s);

}  // namespace plat::nt
