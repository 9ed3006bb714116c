// The source whose code runs now: the driver or device a stand-in or a test called into.
#include "internal.h"
#include "plat/nt.h"

namespace plat::nt {
namespace {
// Threads of user-mode code each run their own source.
thread_local std::string t_source;
}  // namespace

SourceScope::SourceScope(std::string source) : previous_(std::move(t_source)) { t_source = std::move(source); }
SourceScope::~SourceScope() { t_source = std::move(previous_); }
const std::string& current_source() { return t_source; }

}  // namespace plat::nt
