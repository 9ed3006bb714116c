// drvhost: runs each deliverable's scenario against the simulated machine.
//   drvhost --list                 the deliverables it knows and every file each writes
//   drvhost [--out DIR] [--modules DIR] [--debug] [NAME ...]   run the named scenarios (all when none
//                                  is named) and leave that list in DIR/README.txt; --debug also shows
//                                  the drivers' debug output
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>

#include "listing.h"
#include "plat/nt.h"
#include "scenario.h"

namespace fs = std::filesystem;

namespace {
fs::path self_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return fs::current_path();
    buf[n] = 0;
    return fs::path(buf).parent_path();
}

int usage() {
    std::cerr << "usage: drvhost [--list] [--out DIR] [--modules DIR] [--debug] [NAME ...]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    fs::path out = fs::absolute("out");
    fs::path modules = self_dir().parent_path().parent_path() / "modules";
    std::vector<std::string> names;
    auto& all = drvhost::scenarios();
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.name < b.name; });

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") {
            drvhost::write_listing(std::cout, all);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            out = fs::absolute(argv[++i]);  // scenarios may change the working folder
        } else if (a == "--modules" && i + 1 < argc) {
            modules = fs::absolute(argv[++i]);
        } else if (a == "--debug") {
            plat::nt::echo_debug_output(true);
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            names.push_back(a);
        }
    }

    std::vector<const drvhost::Scenario*> chosen;
    for (auto& n : names) {
        auto it = std::find_if(all.begin(), all.end(), [&](auto& s) { return s.name == n; });
        if (it == all.end()) {
            std::cerr << "drvhost: no deliverable named '" << n << "' (see --list)\n";
            return 2;
        }
        chosen.push_back(&*it);
    }
    if (names.empty())
        for (auto& s : all) chosen.push_back(&s);
    if (chosen.empty()) {
        std::cout << "drvhost: no deliverables yet\n";
        return 0;
    }

    fs::create_directories(out);
    std::ofstream listing(out / "README.txt");
    drvhost::write_listing(listing, all);
    int failures = 0;
    for (auto* s : chosen) {
        fs::path dir = out / s->name;
        fs::create_directories(dir);
        std::cout << "== " << s->name << ": " << s->description << "\n";
        drvhost::Context ctx{modules, dir, std::cout};
        int rc = s->run(ctx);
        std::cout << "== " << s->name << (rc == 0 ? ": ok" : ": FAILED") << "\n\n";
        if (rc != 0) ++failures;
    }
    return failures ? 1 : 0;
}
