// The kestra library in front of a simulated board, in a scratch folder of its own, as an application
// starts it: attach a unit and reset it with a configuration file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench.h"
#include "kestra/vell.h"
#include "sim/kestra.h"

namespace fuzz {

class KestraBench {
public:
    explicit KestraBench(sim::kestra::ChannelDesc desc) {
        static Scratch scratch;
        plat::testing::reset_machine();
        VellDebugFuncSet([](const char*) { return 0; });
        VellDebugModeSet(-1);  // every trace is formatted, none kept
        board_ = std::make_unique<sim::kestra::Board>(std::vector<sim::kestra::ChannelDesc>{desc});
        for (const char* name : {"kt509.pex", "kt509-2m.pex", "kt509-16.pex"})
            sim::kestra::write_file(name, sim::kestra::image(3000));
    }
    ~KestraBench() {
        if (line_) {
            VellLineArgs a{};
            VellLineDetach(line_, &a);
        }
        board_.reset();
        VellDebugModeSet(0);
        VellDebugFuncSet(nullptr);
        abort_on_machine_problems();
    }
    sim::kestra::Board& board() { return *board_; }

    // Attaches unit 0 and resets it with `config_file` (none: the defaults); null when attach fails.
    VellLine* start(const char* config_file) {
        VellLineArgs a{};
        line_ = VellLineAttach(&a);
        if (!line_) return nullptr;
        a = {};
        a.file = const_cast<char*>(config_file);
        a.use_defaults = config_file ? 0 : 1;
        VellLineReset(line_, &a);
        return line_;
    }

private:
    struct Scratch {
        Scratch() : dir(std::filesystem::temp_directory_path() / ("kestra-fuzz-" + std::to_string(::getpid()))) {
            std::filesystem::create_directories(dir);
            std::filesystem::current_path(dir);
        }
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
        std::filesystem::path dir;
    };
    std::unique_ptr<sim::kestra::Board> board_;
    VellLine* line_ = nullptr;
};

}  // namespace fuzz
