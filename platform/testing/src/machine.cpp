#include "plat/testing/machine.h"

#include "plat/com.h"
#include "plat/console.h"
#include "plat/print.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/portcls.h"
#include "plat/videoport.h"
#include "plat/win32.h"
#include "sim/bus.h"

namespace plat::testing {

namespace {
// Hangs of the user-mode threading model and threads its reset could not join.
std::vector<std::string> thread_reports() {
    plat::win32::Findings f = plat::win32::findings();
    std::vector<std::string> out;
    for (const std::string& h : f.hangs) out.push_back("hang: " + h);
    for (const std::string& s : f.stragglers) out.push_back("thread not joined: " + s);
    return out;
}

std::vector<std::string> left_open() {
    plat::win32::Findings f = plat::win32::findings();
    std::vector<std::string> out;
    if (f.live_threads) out.push_back(std::to_string(f.live_threads) + " threads still running");
    if (f.open_handles) out.push_back(std::to_string(f.open_handles) + " handles left open");
    return out;
}

std::vector<std::string> windows_left() {
    std::vector<std::string> out;
    if (size_t n = plat::console::open_windows()) out.push_back(std::to_string(n) + " windows left open");
    if (size_t n = plat::console::open_icons()) out.push_back(std::to_string(n) + " icons not destroyed");
    if (size_t n = plat::print::open_dcs()) out.push_back(std::to_string(n) + " printer device contexts not deleted");
    return out;
}

std::vector<std::string> task_memory_left() {
    size_t n = plat::com::task_memory_blocks();
    if (!n) return {};
    return {std::to_string(n) + " blocks not freed"};
}

// The one list of what fails a test, with how to forget a report a test provoked on purpose. A
// kernel wait that nothing could end is a kernel report, a user-mode one a thread report.
struct Check {
    const char* who;
    std::vector<std::string> (*problems)();
    void (*take)();  // null: state the test must put right itself
};
const Check kChecks[] = {
    {"bus", [] { return sim::bus().reports(); }, [] { sim::bus().clear_reports(); }},
    {"kernel", [] { return plat::nt::kernel_errors(); }, plat::nt::clear_kernel_errors},
    {"pool", [] { return plat::nt::pool_errors(); }, plat::nt::clear_pool_errors},
    {"engine", [] { return plat::gdi::errors(); }, plat::gdi::clear_errors},
    {"directdraw", [] { return plat::dx::errors(); }, plat::dx::clear_errors},
    {"video port", [] { return plat::videoport::reports(); }, plat::videoport::clear_reports},
    {"threads", thread_reports, [] { plat::win32::take_reports(); }},
    {"com", [] { return plat::com::errors(); }, plat::com::clear_errors},
    {"user interface", [] { return plat::console::errors(); }, plat::console::clear_errors},
    {"printing", [] { return plat::print::errors(); }, plat::print::clear_errors},
    {"windows", windows_left, nullptr},
    {"win32", left_open, nullptr},
    {"task memory", task_memory_left, nullptr},
};

void collect(const Check& c, std::vector<std::string>& out) {
    for (const std::string& p : c.problems()) out.push_back(std::string(c.who) + ": " + p);
}
}  // namespace

// Windows first (their procedures live in modules), then threads (their code may be a driver's),
// then the ports that hold drivers and devices, then the engine, and last the kernel, which also
// clears the bus and the clock everything above used.
void reset_machine() {
    plat::print::reset();
    plat::console::reset();
    plat::win32::reset();
    plat::com::reset();
    plat::portcls::reset();
    plat::videoport::reset();
    plat::dx::reset();
    plat::gdi::reset();
    plat::nt::reset();
}

std::vector<std::string> machine_problems() {
    std::vector<std::string> out;
    for (const Check& c : kChecks) collect(c, out);
    return out;
}

std::vector<std::string> take_reports() {
    std::vector<std::string> taken;
    for (const Check& c : kChecks)
        if (c.take) {
            collect(c, taken);
            c.take();
        }
    return taken;
}

void Machine::restart() {
    for (const std::string& problem : machine_problems()) ADD_FAILURE() << problem;
    reset_machine();
}

}  // namespace plat::testing
