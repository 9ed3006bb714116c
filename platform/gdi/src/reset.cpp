/*
 * Keeps the state shared by the whole engine between resets: the functions that restore each
 * module, the reported errors and the failures to inject. Modules register through a ResetHook,
 * which also runs their function at once, and reset runs them all again. Engine calls ask
 * injected_failure by name before they do their work.
 */
#include <map>
#include <vector>

#include "engine.h"
#include "plat/gdi.h"

namespace plat::gdi {
namespace {
// A static inside the function exists from its first use, so hooks in other source files can
// register during static initialization, whatever the order of the files.
std::vector<void (*)()>& hooks() {
    static std::vector<void (*)()> list;
    return list;
}
std::vector<std::string> g_errors;
std::map<std::string, unsigned> g_failures;  // routine -> calls until the failing one
}  // namespace

namespace detail {
ResetHook::ResetHook(void (*fn)()) {
    hooks().push_back(fn);
    fn();
}
void report(const std::string& what) { g_errors.push_back(what); }
bool injected_failure(const char* call) {
    auto it = g_failures.find(call);
    if (it == g_failures.end()) return false;
    // With a count of 3, two calls pass and the third fails; the entry is then erased, so later
    // calls succeed again.
    if (--it->second > 0) return false;
    g_failures.erase(it);
    return true;
}
}  // namespace detail

void reset() {
    for (auto fn : hooks()) fn();
    // Cleared after the hooks have run, so anything they report is dropped too.
    g_errors.clear();
    g_failures.clear();
}

const std::vector<std::string>& errors() { return g_errors; }
void clear_errors() { g_errors.clear(); }

void fail_call(const std::string& routine, unsigned nth) {
    if (nth == 0)
        g_failures.erase(routine);
    else
        g_failures[routine] = nth;
}

}  // namespace plat::gdi
