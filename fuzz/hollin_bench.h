// What hollin's miniport targets share: the board they start, and a machine started once.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "bench.h"
#include "input.h"
#include "sim/hollin/z310.h"

// The sanitizers' heap questions (absent from a build without them).
extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();
extern "C" __attribute__((weak)) size_t __sanitizer_get_current_allocated_bytes();

namespace fuzz {

// A Z310 board without the add-on memory module: its start sizes memory but, with nothing added,
// calibrates no read delay, which would take most of every input.
inline sim::hollin::BoardConfig hollin_board() {
    sim::hollin::BoardConfig c = sim::hollin::z310_board();
    c.memory = 4u << 20;
    return c;
}

namespace started {

struct Counters {
    uint8_t* begin = nullptr;
    size_t size = 0;
};

// The coverage counters of the deliverables linked into a fuzzer: the program's own counter section
// (none outside the fuzz build).
inline Counters find_counters() {
    Counters c;
    int fd = open("/proc/self/exe", O_RDONLY);
    if (fd < 0) return c;
    ElfW(Ehdr) eh{};
    std::vector<ElfW(Shdr)> sections;
    std::vector<char> names;
    if (pread(fd, &eh, sizeof eh, 0) == sizeof eh && eh.e_shentsize == sizeof(ElfW(Shdr)) && eh.e_shstrndx < eh.e_shnum) {
        sections.resize(eh.e_shnum);
        size_t bytes = sections.size() * sizeof(ElfW(Shdr));
        if (pread(fd, sections.data(), bytes, eh.e_shoff) != static_cast<ssize_t>(bytes)) sections.clear();
    }
    if (!sections.empty()) {
        const ElfW(Shdr)& strings = sections[eh.e_shstrndx];
        names.resize(strings.sh_size + 1);
        if (pread(fd, names.data(), strings.sh_size, strings.sh_offset) != static_cast<ssize_t>(strings.sh_size)) {
            sections.clear();
        }
    }
    close(fd);
    for (const ElfW(Shdr)& sh : sections) {
        if (sh.sh_name < names.size() - 1 && !std::strcmp(&names[sh.sh_name], "__sancov_cntrs")) {
            uintptr_t bias = 0;
            dl_iterate_phdr([](dl_phdr_info* info, size_t, void* to) {
                *static_cast<uintptr_t*>(to) = info->dlpi_addr;
                return 1;  // the program comes first
            }, &bias);
            c = {reinterpret_cast<uint8_t*>(bias + sh.sh_addr), sh.sh_size};
        }
    }
    return c;
}

inline const Counters& program_counters() {
    static const Counters c = find_counters();
    return c;
}
inline uint8_t* counters() { return program_counters().begin; }
inline size_t counter_bytes() { return program_counters().size; }

// What a child process hands back through memory it shares with the fuzzer: the counters it saw,
// and how much heap a clean run leaves over its start (allocations some stand-ins keep once made).
struct Shared {
    size_t left_clean;
    uint8_t counts[1];
};

inline Shared* shared() {
    static Shared* page = [] {
        void* p = mmap(nullptr, sizeof(Shared) + counter_bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        return static_cast<Shared*>(p);
    }();
    return page;
}
inline uint8_t* shared_counters() { return shared()->counts; }

inline void hand_counters_back() {
    if (size_t n = counter_bytes()) std::memcpy(shared_counters(), counters(), n);
}

// Adds counts (the child's, by default) to the fuzzer's; uncounted itself, as it runs for every input.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline void take_counters(const uint8_t* from = shared_counters()) {
    uint8_t* to = counters();
    for (size_t i = 0, n = counter_bytes(); i < n; ++i) {
        unsigned sum = to[i] + from[i];
        to[i] = static_cast<uint8_t>(sum > 0xFF ? 0xFF : sum);
    }
}

inline bool read_all(int fd, void* to, size_t n) {
    auto* p = static_cast<uint8_t*>(to);
    while (n) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;  // the fuzzer's own timer
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

inline bool write_all(int fd, const void* from, size_t n) {
    const auto* p = static_cast<const uint8_t*>(from);
    while (n) {
        ssize_t put = write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

inline size_t heap_bytes() { return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0; }

// A child ends with its coverage handed back and 0, or 1 for a leak; it runs no exit handlers (the
// machine it inherited is its parent's). Its heap is searched for leaks only when the run and the
// teardown left more than any clean run before.
[[noreturn]] inline void end_child(size_t before_start) {
    std::fflush(nullptr);
    size_t left = heap_bytes() > before_start ? heap_bytes() - before_start : 0;
    if (left > shared()->left_clean && __lsan_do_recoverable_leak_check) {
        if (__lsan_do_recoverable_leak_check()) _exit(1);
        shared()->left_clean = left;
    }
    hand_counters_back();
    _exit(0);
}

// The process holding one started machine: it forks a child for each input, which runs the input on
// that machine, tears it down with the same checks as a fresh bench and ends.
template <typename Fixture>
[[noreturn]] void serve(int requests, int answers, void (*start)(Fixture&, unsigned), unsigned kind,
                        void (*run)(Fixture&, Input&)) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (size_t n = counter_bytes()) std::memset(counters(), 0, n);
    size_t before_start = heap_bytes();
    auto* machine = new Bench<Fixture>();
    start(*machine, kind);
    hand_counters_back();
    if (size_t n = counter_bytes()) std::memset(counters(), 0, n);
    int ready = 0;
    if (!write_all(answers, &ready, sizeof ready)) _exit(1);
    std::vector<uint8_t> data;
    for (;;) {
        uint32_t size = 0;
        if (!read_all(requests, &size, sizeof size)) _exit(0);
        data.resize(size);
        if (!read_all(requests, data.data(), size)) _exit(1);
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            Input in(data.data(), data.size());
            run(*machine, in);
            delete machine;
            end_child(before_start + data.capacity());
        }
        int status = -1;
        if (child > 0) {
            pid_t got;
            while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
            }
            if (got != child) status = -1;
        }
        if (!write_all(answers, &status, sizeof status)) _exit(1);
    }
}

struct Server {
    int requests = -1, answers = -1;
    std::vector<uint8_t> start_counts;  // what the start ran, which every input's run follows
};

}  // namespace started

// Runs an input on a machine `start` made once for each `kind` (the first input of that kind pays
// for it): every input sees the same started machine and none of its changes reach the next, while
// the start's slow I2C and memory work runs once instead of per input. Whatever goes wrong in the
// input's process (a sanitizer report, a problem the machine saw, a leak) stops the fuzzer here.
template <typename Fixture>
int started_input(unsigned kind, void (*start)(Fixture&, unsigned), void (*run)(Fixture&, Input&),
                  const uint8_t* data, size_t size) {
    static std::map<unsigned, started::Server> servers;
    started::Server& s = servers[kind];
    if (s.requests < 0) {
        signal(SIGPIPE, SIG_IGN);  // a server that died is reported below, not by the signal
        int to[2], from[2];
        if (pipe(to) || pipe(from)) std::abort();
        started::shared();  // before the fork: the server and its children share it
        std::fflush(nullptr);
        pid_t server = fork();
        if (server < 0) std::abort();
        if (server == 0) {
            close(to[1]);
            close(from[0]);
            started::serve<Fixture>(to[0], from[1], start, kind, run);
        }
        close(to[0]);
        close(from[1]);
        s.requests = to[1];
        s.answers = from[0];
        int ready = -1;
        if (!started::read_all(s.answers, &ready, sizeof ready) || ready != 0) {
            std::fprintf(stderr, "the machine did not start\n");
            std::abort();
        }
        const uint8_t* counts = started::shared_counters();
        s.start_counts.assign(counts, counts + started::counter_bytes());
    }
    uint32_t length = static_cast<uint32_t>(size);
    int status = -1;
    if (!started::write_all(s.requests, &length, sizeof length) || !started::write_all(s.requests, data, size) ||
        !started::read_all(s.answers, &status, sizeof status) || status != 0) {
        std::fprintf(stderr, "the input's run ended with status %#x\n", static_cast<unsigned>(status));
        std::abort();
    }
    started::take_counters(s.start_counts.data());
    started::take_counters();
    return 0;
}

}  // namespace fuzz
