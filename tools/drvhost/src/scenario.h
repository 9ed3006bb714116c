// A deliverable's scenario in the host program: load its module, drive it against the simulated
// hardware, print a short report and write what it produces under the output folder.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace drvhost {

class Module;

struct Context {
    std::filesystem::path modules;  // where the deliverables' modules are
    std::filesystem::path out;      // this scenario's output folder (created)
    std::ostream& report;
};

// A file a scenario writes, relative to its output folder, and a line on what it is. The files it
// makes for the driver to read stand under inputs/.
struct Output {
    std::string file;
    std::string what;
};

struct Scenario {
    std::string name;         // the deliverable
    std::string description;  // one line for --list
    std::function<int(Context&)> run;  // 0 on success
    std::vector<Output> files;  // every file it writes
};

std::vector<Scenario>& scenarios();

struct Registration {
    explicit Registration(Scenario s) { scenarios().push_back(std::move(s)); }
};

// A deliverable's module from the modules folder; unloads when it goes out of scope. When it cannot
// be loaded, the report says why.
class Module {
public:
    Module(const Context& ctx, const std::string& name);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& name() const { return name_; }
    void* symbol(const char* name) const;
    template <typename F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

private:
    std::string name_;
    void* handle_ = nullptr;
};

}  // namespace drvhost

#define DRVHOST_CONCAT2(a, b) a##b
#define DRVHOST_CONCAT(a, b) DRVHOST_CONCAT2(a, b)
// DRVHOST_SCENARIO("cordix", "display driver on a simulated chip", run_cordix,
//                  {{"frame-8.png", "the screen at 8 bpp"}, ...});
#define DRVHOST_SCENARIO(name, description, fn, ...) \
    static ::drvhost::Registration DRVHOST_CONCAT(drvhost_registration_, __LINE__)( \
        {name, description, fn __VA_OPT__(, ) __VA_ARGS__})
