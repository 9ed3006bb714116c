// Runs a fuzz target once over every file in the folders named on the command line (a missing folder
// is an empty one), in name order, printing each name first so a failure shows its input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The targets that start their machine once (started.h) run each input whole here, one after the
// other in this process: a finding shows its report and stack in the test's own output, and state
// one input leaves behind for the next (which the fuzzer's forked runs never see) fails here.
extern "C" const int fuzz_replay_in_process = 1;

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!fs::is_directory(argv[i])) continue;
        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(argv[i]))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::printf("%s\n", f.c_str());
            std::fflush(stdout);
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return replayed ? 0 : 1;  // a target without seeds replays nothing: a mistake in the tree
}
