#include <vector>

#include "engine.h"
#include "plat/gdi.h"

namespace plat::gdi {
namespace {
std::vector<void (*)()>& hooks() {
    static std::vector<void (*)()> list;
    return list;
}
std::vector<std::string> g_errors;
}  // namespace

namespace detail {
ResetHook::ResetHook(void (*fn)()) {
    hooks().push_back(fn);
    fn();
}
void report(const std::string& what) { g_errors.push_back(what); }
}  // namespace detail

void reset() {
    for (auto fn : hooks()) fn();
    g_errors.clear();
}

const std::vector<std::string>& errors() { return g_errors; }
void clear_errors() { g_errors.clear(); }

}  // namespace plat::gdi
