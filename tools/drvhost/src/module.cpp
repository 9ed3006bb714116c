#include <dlfcn.h>

#include "scenario.h"

namespace drvhost {

std::vector<Scenario>& scenarios() {
    static std::vector<Scenario> all;
    return all;
}

Module::Module(const Context& ctx, const std::string& name) : name_(name) {
    // Local binding: modules never see each other's symbols, only the host's stand-ins.
    handle_ = dlopen((ctx.modules / (name + ".so")).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) ctx.report << "cannot load " << name << ": " << dlerror() << "\n";
}

Module::~Module() {
    if (handle_) dlclose(handle_);
}

void* Module::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace drvhost
