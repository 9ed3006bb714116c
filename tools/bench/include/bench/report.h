// A benchmark's table of cases: each case runs the project's code and its peer on the same work,
// after a check that both produced the same output. The rows print once every case has run.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

constexpr int kRepetitions = 7;

class Table {
public:
    // `ours` and `peer` head the two medians' columns, `check` the column of each case's check.
    Table(std::string title, std::string ours, std::string peer, std::string check);

    // Registers both sides of a case (each timed as medians of kRepetitions), with its check's text
    // and verdict, worked out before anything is timed.
    void Add(const std::string& name, std::function<void()> ours, std::function<void()> peer, std::string check,
             bool checked);

    // Runs every case; prints the peers' build, the rows and a summary. Returns the process's exit
    // status: non-zero when a check failed.
    int Run(int argc, char** argv);

private:
    class Reporter;
    struct Case {
        std::string check;
        bool checked = false;
        double ours = 0, peer = 0;  // median nanoseconds per call
    };
    std::string title_, ours_, peer_, check_;
    std::vector<std::string> order_;
    std::map<std::string, Case> cases_;
};

}  // namespace bench
