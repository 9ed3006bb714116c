/*
 * Times the two sides of each case with Google Benchmark and pairs their medians under the case's
 * name. Add stores the check's verdict and registers two benchmarks whose names differ only in a
 * suffix; Run hands the library a Reporter, which splits the names again and files each median in
 * the table's map. Cases have to be added before Run, which runs what is registered and then shuts
 * the library down. The exit status depends on the stored verdicts alone, not on the timings.
 */
#include "bench/report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace bench {
namespace {

// Colour codes go to a terminal only, never into a file or a pipe.
bool Colour() {
    static const bool tty = isatty(fileno(stdout)) != 0;
    return tty;
}

// The escape codes count towards a printf field width, so text that must line up has to be padded
// before it is painted.
std::string Painted(const std::string& text, bool good) {
    if (!Colour()) return text;
    return (good ? "\033[32m" : "\033[31m") + text + "\033[0m";
}

// The unit changes at 1,000 and 1,000,000 ns: 1532 ns gives "1.53 us".
std::string Duration(double ns) {
    char b[32];
    if (ns < 1e3)
        std::snprintf(b, sizeof b, "%.1f ns", ns);
    else if (ns < 1e6)
        std::snprintf(b, sizeof b, "%.2f us", ns / 1e3);
    else
        std::snprintf(b, sizeof b, "%.3f ms", ns / 1e6);
    return b;
}

// The path is fixed at build time. A file that cannot be opened gives an empty text, not an error.
std::string PeersBuild() {
    std::string path = BENCH_PEERS_BUILD;
    if (path.empty())
        return "peers: the distribution's i386 packages, not built with the project's flags "
               "(scripts/bench builds them from source)\n";
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

// The suffix is cut off at the last bar, so a case's name may itself contain one: "a|b|ours"
// belongs to case "a|b".
constexpr const char* kOurs = "|ours";
constexpr const char* kPeer = "|peer";

}  // namespace

// Keeps each side's median and prints a case's row once both are known.
class Table::Reporter : public benchmark::BenchmarkReporter {
public:
    explicit Reporter(Table& table) : table_(table) {}

    bool ReportContext(const Context&) override {
        std::printf("%s\n%s", table_.title_.c_str(), PeersBuild().c_str());
        std::printf("%-36s %12s %12s %7s  %s\n", "case", table_.ours_.c_str(), table_.peer_.c_str(), "ratio",
                    table_.check_.c_str());
        std::fflush(stdout);
        // Returning false here would make the library skip the benchmarks.
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Of the aggregates the library reports, such as mean and deviation, only the median
            // is kept; runs that failed leave their side at 0.
            if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
            const std::string& full = r.run_name.function_name;
            size_t bar = full.rfind('|');
            if (bar == std::string::npos) continue;
            Case& c = table_.cases_[full.substr(0, bar)];
            // This is time per iteration in the benchmark's own unit. Add sets nanoseconds, which
            // Duration() relies on.
            double ns = r.GetAdjustedRealTime();
            (full.compare(bar, std::string::npos, kOurs) == 0 ? c.ours : c.peer) = ns;
        }
    }

    // Rows in the order the cases were added (interleaved repetitions end together).
    void Finalize() override {
        double lowest = 1e300, logSum = 0;
        int rows = 0, failed = 0;
        for (const std::string& name : table_.order_) {
            const Case& c = table_.cases_[name];
            if (!c.checked) ++failed;
            // A side without a median, for example one left out by a command-line filter, still
            // holds 0 and would spoil the ratio and its logarithm.
            if (c.ours <= 0 || c.peer <= 0) continue;
            Row(name, c);
            double ratio = c.peer / c.ours;
            lowest = std::min(lowest, ratio);
            // Summing logarithms gives the geometric mean, in which ratios of 2.00 and 0.50
            // balance out to 1.00.
            logSum += std::log(ratio);
            ++rows;
        }
        if (rows == 0) return;
        std::printf("%d cases: ratio (peer time / our time) lowest %.2f, geometric mean %.2f; %s; %s\n", rows, lowest,
                    std::exp(logSum / rows), Painted(lowest >= 1.0 ? "every ratio >= 1.00" : "a ratio < 1.00",
                                                     lowest >= 1.0).c_str(),
                    Painted(failed ? std::to_string(failed) + " check(s) failed" : "every check passed", failed == 0)
                        .c_str());
    }

private:
    void Row(const std::string& name, const Case& c) {
        double ratio = c.peer / c.ours;
        char r[16];
        // Padded to seven places first, because colour codes would upset the width.
        std::snprintf(r, sizeof r, "%7.2f", ratio);
        std::printf("%-36s %12s %12s %s  %s\n", name.c_str(), Duration(c.ours).c_str(), Duration(c.peer).c_str(),
                    Painted(r, ratio >= 1.0).c_str(), Painted(c.check, c.checked).c_str());
        std::fflush(stdout);
    }

    Table& table_;
};

Table::Table(std::string title, std::string ours, std::string peer, std::string check)
    : title_(std::move(title)), ours_(std::move(ours)), peer_(std::move(peer)), check_(std::move(check)) {}

void Table::Add(const std::string& name, std::function<void()> ours, std::function<void()> peer, std::string check,
                bool checked) {
    cases_[name] = Case{std::move(check), checked};
    // Each side's benchmark holds its own copy of the work, which therefore outlives this call.
    // With seven repetitions a side, a case is timed 14 times.
    for (auto [side, work] : {std::pair{kOurs, std::move(ours)}, std::pair{kPeer, std::move(peer)}})
        benchmark::RegisterBenchmark((name + side).c_str(),
                                     [work](benchmark::State& state) {
                                         for (auto _ : state) work();
                                     })
            ->Unit(benchmark::kNanosecond)
            ->MinTime(0.02)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
}

int Table::Run(int argc, char** argv) {
    // Repetitions of both sides run interleaved in random order, so that a change in the machine's
    // load during the run falls on both medians alike (a flag given on the command line wins).
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, so that a later flag overrides it; argv must hold at
    // least that name. The string has to live until Initialize has read it.
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Reporter reporter(*this);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& [name, c] : cases_)
        if (!c.checked) return 1;
    return 0;
}

}  // namespace bench
