/*
 * Collects what drivers print and keeps it for tests. The print calls format their text and append
 * it to one overall log and to a log for the source running at that moment, with an optional copy
 * to standard error. Breakpoints and failed assertions are recorded as kernel errors and then
 * return, so the calling code carries on.
 */
#include <cstdio>
#include <map>

#include "internal.h"
#include "plat/nt.h"

BOOLEAN KdDebuggerEnabled = FALSE;

namespace plat::nt {
namespace {
std::string g_output;
std::map<std::string, std::string> g_by_source;
bool g_echo = false;
}  // namespace

std::string debug_output() { return g_output; }
std::string debug_output(const std::string& source) {
    // Looked up with find, because indexing would add an empty entry for a source that never
    // printed.
    auto it = g_by_source.find(source);
    return it == g_by_source.end() ? std::string() : it->second;
}
void clear_debug_output() {
    g_output.clear();
    g_by_source.clear();
}
void echo_debug_output(bool on) { g_echo = on; }

namespace detail {
void append_debug_output(const std::string& text) {
    g_output += text;
    g_by_source[current_source()] += text;
    if (g_echo) std::fputs(text.c_str(), stderr);
}
void reset_debug() {
    clear_debug_output();
    KdDebuggerEnabled = FALSE;
}
}  // namespace detail
}  // namespace plat::nt

using namespace plat::nt;

extern "C" ULONG DbgPrint(PCSTR format, ...) {
    va_list args;
    va_start(args, format);
    detail::append_debug_output(detail::vformat(format, args));
    va_end(args);
    return STATUS_SUCCESS;
}

// Component and level are ignored, so no message is filtered out.
extern "C" ULONG NTAPI vDbgPrintEx(ULONG, ULONG, PCSTR format, va_list args) {
    detail::append_debug_output(detail::vformat(format, args));
    return STATUS_SUCCESS;
}

extern "C" ULONG DbgPrintEx(ULONG component, ULONG level, PCSTR format, ...) {
    va_list args;
    va_start(args, format);
    vDbgPrintEx(component, level, format, args);
    va_end(args);
    return STATUS_SUCCESS;
}

extern "C" VOID NTAPI DbgBreakPoint(VOID) { detail::report_kernel_error("breakpoint"); }

extern "C" VOID NTAPI RtlAssert(PVOID assertion, PVOID file, ULONG line, PCHAR message) {
    std::string text = "assertion failed: " + std::string(static_cast<const char*>(assertion)) + " at " +
                       static_cast<const char*>(file) + ":" + std::to_string(line);
    if (message) text += std::string(" (") + message + ")";
    // The text goes in as an argument, not as the format, so a percent sign in an assertion such
    // as "a % b" is printed as it stands.
    DbgPrint("*** %s\n", text.c_str());
    detail::report_kernel_error(text);
}
