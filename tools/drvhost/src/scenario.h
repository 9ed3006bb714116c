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

struct Scenario {
    std::string name;         // the deliverable
    std::string description;  // one line for --list
    std::function<int(Context&)> run;  // 0 on success
};

std::vector<Scenario>& scenarios();

struct Registration {
    explicit Registration(Scenario s) { scenarios().push_back(std::move(s)); }
};

// A loaded module; unloads when it goes out of scope.
class Module {
public:
    Module(const std::filesystem::path& file);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    void* symbol(const char* name) const;
    template <typename F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace drvhost

#define DRVHOST_CONCAT2(a, b) a##b
#define DRVHOST_CONCAT(a, b) DRVHOST_CONCAT2(a, b)
// DRVHOST_SCENARIO("cordix", "display driver on a simulated chip", run_cordix);
#define DRVHOST_SCENARIO(name, description, fn) \
    static ::drvhost::Registration DRVHOST_CONCAT(drvhost_registration_, __LINE__)({name, description, fn})
