// A simulated board behind the library, a scratch folder for its files and the captured trace.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestra/vell.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "sim/kestra.h"

namespace kestra_test {

inline std::vector<std::string>& trace_lines() {
    static std::vector<std::string> lines;
    return lines;
}

// The library calls its trace hook on whichever thread traces, with no lock held.
inline int capture(const char* line) {
    static std::mutex m;
    std::lock_guard lock(m);
    trace_lines().emplace_back(line);
    return 0;
}

// True when a captured trace line contains `text`.
inline bool traced(const std::string& text) {
    for (auto& l : trace_lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

inline sim::kestra::ChannelDesc channel(int unit, int line_type = 3) {
    sim::kestra::ChannelDesc s;
    s.unit = unit;
    s.line_type = line_type;
    if (line_type != 3) s.board_type = line_type == 4 ? 7 : 4;
    if (line_type == 1) s.direct_hangup_codes = false;
    return s;
}

class KestraTest : public plat::testing::Machine {
protected:
    void SetUp() override {
        trace_lines().clear();
        VellDebugFuncSet(capture);
        VellDebugModeSet(-1);
        dir_ = std::filesystem::temp_directory_path() /
               ("kestra-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }

    void TearDown() override {
        for (VellLine* l : lines_) {
            VellLineArgs a{};
            VellLineDetach(l, &a);
        }
        lines_.clear();
        board_.reset();
        VellDebugModeSet(0);
        VellDebugFuncSet(nullptr);
        VellMemAllocFuncsSet(nullptr, nullptr);
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    sim::kestra::Board& board(std::vector<sim::kestra::ChannelDesc> channels) {
        board_.reset();  // its devices go before the new board registers its own
        board_ = std::make_unique<sim::kestra::Board>(std::move(channels));
        return *board_;
    }
    sim::kestra::Board& board() { return *board_; }

    // Attaches a unit; the fixture detaches it at the end.
    VellLine* attach(int unit) {
        VellLineArgs a{};
        a.unit = unit;
        VellLine* l = VellLineAttach(&a);
        if (l) lines_.push_back(l);
        return l;
    }
    void forget(VellLine* l) { std::erase(lines_, l); }
    // Detaches a line before the end of the test.
    void drop(VellLine* l) {
        forget(l);
        VellLineArgs d{};
        VellLineDetach(l, &d);
    }

    // Attach and reset with the default configuration; firmware comes from a fixture file.
    VellLine* ready(int unit, const std::vector<std::string>& config = {}) {
        write_firmware();
        VellLine* l = attach(unit);
        if (!l) return nullptr;
        VellLineArgs a{};
        a.use_defaults = 1;
        if (VellLineReset(l, &a) != 0) return nullptr;
        for (auto& text : config) {
            a.config_line = const_cast<char*>(text.c_str());
            VellLineConfig(l, &a);
        }
        a.config_line = nullptr;
        last_reset_ = VellLineConfig(l, &a);
        last_status_ = a.reset_status;
        return l;
    }

    void write_firmware(size_t size = 3000) {
        for (const char* name : {"kt509.pex", "kt509-2m.pex", "kt509-16.pex"})
            sim::kestra::write_file(name, sim::kestra::image(size));
    }

    static void write_text(const std::string& name, const std::string& text) {
        std::ofstream(name) << text;
    }

    std::filesystem::path dir_, old_dir_;
    std::unique_ptr<sim::kestra::Board> board_;
    std::vector<VellLine*> lines_;
    int last_reset_ = 0;
    uint32_t last_status_ = 0;
};

}  // namespace kestra_test
