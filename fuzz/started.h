// A machine started once and an input run on a copy of it: the fuzzer hands each input to a server
// process that ran the target's start (up to `started`) and forks a child per input, which goes on
// from there on its own copy of the started machine, tears it down with the target's own checks and
// hands its coverage counters back through shared memory. The start's counters are added to every
// input's, as if it had started afresh.
#pragma once

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "input.h"

// The sanitizers' heap questions and death hook (absent from a build without them).
extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();
extern "C" __attribute__((weak)) size_t __sanitizer_get_current_allocated_bytes();
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*)());
// Defined by the replay tests (replay.cpp), which run every input whole in their own process.
extern "C" __attribute__((weak)) const int fuzz_replay_in_process;

namespace fuzz {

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
inline void clear_counters() {
    if (size_t n = counter_bytes()) std::memset(counters(), 0, n);
}

// What a server or child hands back through memory it shares with the fuzzer: the counters it saw,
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

// Where this process stands: the fuzzer itself, a server (starting, then serving at its start's end),
// or a child running one input.
enum class Role { Fuzzer, Starting, Child };

struct Process {
    Role role = Role::Fuzzer;
    bool in_process = &fuzz_replay_in_process != nullptr;
    int requests = -1, answers = -1;
    size_t before_start = 0;  // the server's heap before its start
    size_t first_size = 0;    // the size of the input the server started with
    std::vector<uint8_t> data;
};

inline Process& process() {
    static Process p;
    return p;
}

// What the server tells the fuzzer once its start is over.
enum Ready : int { kStarted = 0, kRanThrough = 1 };

inline void quiet_death() {}

// A child ends with its coverage handed back and 0, or 1 for a leak; it runs no exit handlers (the
// machine it inherited is its server's). Its heap is searched for leaks only when the run and the
// teardown left more than any clean run before.
[[noreturn]] inline void end_child() {
    std::fflush(nullptr);
    size_t before = process().before_start + process().data.capacity();
    size_t left = heap_bytes() > before ? heap_bytes() - before : 0;
    if (left > shared()->left_clean && __lsan_do_recoverable_leak_check) {
        if (__lsan_do_recoverable_leak_check()) _exit(1);
        shared()->left_clean = left;
    }
    hand_counters_back();
    _exit(0);
}

// A mapping the server shares with its children.
struct SharedMapping {
    uintptr_t start, end;
    int prot;
    off_t offset;
    unsigned long inode;
    bool file;
};

// The server's shared mappings but `keep` (the one shared on purpose), read once: its children start
// with the same.
inline std::vector<SharedMapping> shared_mappings(const void* keep) {
    std::vector<SharedMapping> maps;
    if (FILE* f = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long start = 0, end = 0, inode = 0;
            unsigned long long offset = 0;
            char perms[5] = {}, dev[16] = {};
            int path = 0;
            if (std::sscanf(line, "%lx-%lx %4s %llx %15s %lu %n", &start, &end, perms, &offset, dev, &inode, &path) < 6) continue;
            if (perms[3] != 's' || reinterpret_cast<const void*>(start) == keep) continue;
            int prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
            bool file = path > 0 && std::strncmp(line + path, "/dev/zero", 9) != 0 && std::strncmp(line + path, "/SYSV", 5) != 0;
            maps.push_back({start, end, prot, static_cast<off_t>(offset), inode, file});
        }
        std::fclose(f);
    }
    return maps;
}

// Memory the server maps shared (a miniport's DMA buffer, which processes map again by its file) would
// carry one child's writes to the next: the child gives each such file a copy of its own, mapped where
// the file was and under the descriptor the file had, and each shared mapping without a file a private
// copy.
inline void unshare_memory(const std::vector<SharedMapping>& maps) {
    std::map<unsigned long, int> copies;  // by the file's inode
    for (const SharedMapping& m : maps) {
        void* at = reinterpret_cast<void*>(m.start);
        const size_t bytes = m.end - m.start;
        if (!m.file) {
            std::vector<uint8_t> saved(static_cast<const uint8_t*>(at), static_cast<const uint8_t*>(at) + bytes);
            if (mmap(at, bytes, m.prot | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) _exit(3);
            std::memcpy(at, saved.data(), bytes);
            mprotect(at, bytes, m.prot);
            continue;
        }
        auto copy = copies.find(m.inode);
        if (copy == copies.end()) {
            // The file's descriptor, if the server still holds it.
            int old = -1;
            struct stat st {};
            for (int fd = 0; fd < 1024 && old < 0; ++fd)
                if (fstat(fd, &st) == 0 && st.st_ino == m.inode && S_ISREG(st.st_mode)) old = fd;
            int fresh = memfd_create("started-copy", MFD_CLOEXEC);
            if (fresh < 0) _exit(3);
            if (old >= 0) {
                std::vector<uint8_t> bytes_of(static_cast<size_t>(st.st_size));
                if (pread(old, bytes_of.data(), bytes_of.size(), 0) != st.st_size ||
                    ftruncate(fresh, st.st_size) != 0 || pwrite(fresh, bytes_of.data(), bytes_of.size(), 0) != st.st_size)
                    _exit(3);
                if (dup2(fresh, old) < 0) _exit(3);
                fcntl(old, F_SETFD, FD_CLOEXEC);
                close(fresh);
                fresh = old;
            }
            copy = copies.emplace(m.inode, fresh).first;
        }
        if (struct stat st {}; fstat(copy->second, &st) == 0 && st.st_size < static_cast<off_t>(m.offset + bytes)) {
            // A file the server no longer holds: what its mappings show is all of it.
            if (ftruncate(copy->second, m.offset + bytes) != 0 || pwrite(copy->second, at, bytes, m.offset) != static_cast<ssize_t>(bytes))
                _exit(3);
        }
        if (mmap(at, bytes, m.prot, MAP_SHARED | MAP_FIXED, copy->second, m.offset) == MAP_FAILED) _exit(3);
    }
}

// A fork copies the page table entry of every page of private memory the server has, and a child's
// exit drops them again: most of the server's memory is pages of zeros it inherited from the fuzzer
// (the corpus's tables of features, the sanitizer's shadow of them). Handed back, each reads as zeros
// again, as private anonymous memory does, and costs no fork anything. Huge pages are left whole.
// Unchecked reads: the pages scanned include the sanitizer's own shadow.
#if defined(__clang__)
__attribute__((no_sanitize("address", "coverage")))
#else
__attribute__((no_sanitize("address")))
#endif
inline void drop_zero_pages(uintptr_t from, uintptr_t to) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident[1024];
    for (uintptr_t at = from; at < to; at += sizeof resident * page) {
        const uintptr_t bytes = to - at < sizeof resident * page ? to - at : sizeof resident * page;
        if (mincore(reinterpret_cast<void*>(at), bytes, resident) != 0) return;
        for (uintptr_t i = 0; i < bytes / page; ++i) {
            if (!(resident[i] & 1)) continue;
            const auto* words = reinterpret_cast<const uint32_t*>(at + i * page);
            uint32_t any = 0;
            for (uintptr_t w = 0; w < page / 4 && !any; ++w) any |= words[w];
            if (!any) madvise(const_cast<uint32_t*>(words), page, MADV_DONTNEED);
        }
    }
}

#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline void drop_zero_pages() {
    FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f) return;
    char line[512];
    bool anonymous = false;
    unsigned long start = 0, end = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long from = 0, to = 0, inode = 0, huge = 0;
        char perms[5] = {};
        int path = 0;
        if (line[0] != ' ' && std::sscanf(line, "%lx-%lx %4s %*s %*s %lu %n", &from, &to, perms, &inode, &path) >= 4) {
            anonymous = !std::strcmp(perms, "rw-p") && inode == 0 && (line[path] == '\0' || line[path] == '[');
            start = from, end = to;
        } else if (anonymous && std::sscanf(line, "AnonHugePages: %lu", &huge) == 1) {
            if (huge == 0) drop_zero_pages(start, end);
            anonymous = false;
        }
    }
    std::fclose(f);
}

// A child's report is its own: the fuzzer's crash handlers, inherited with the server's memory, would
// save the server's first input as the finding. The fuzzer saves the right one when the child fails.
inline void become_child(Input& in, size_t read, const std::vector<SharedMapping>& maps) {
    Process& p = process();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    p.role = Role::Child;
    for (int s : {SIGABRT, SIGBUS, SIGILL, SIGFPE, SIGINT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2}) signal(s, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(quiet_death);
    unshare_memory(maps);
    in = Input(p.data.data(), p.data.size());
    in.skip(read);
}

// The server and its input's child on the processor the fuzzer runs on, which the request names: a
// child placed on another processor, idle, and the server or the fuzzer woken on yet another at the
// child's end each waited for that processor to wake up, longer than most inputs run. The three
// processes take turns, so one processor serves them all; the fuzzer itself goes wherever the system
// moves it, and the server follows.
inline void run_on(int cpu) {
    static int pinned = -1;
    if (cpu == pinned || cpu < 0 || cpu >= CPU_SETSIZE) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = cpu;
}

}  // namespace started

// The end of a target's start: what came before ran once in the server for this input's kind, what
// comes after runs in a child for each input. `in` is then the child's input, read on from where the
// start left the server's. Anywhere else (in the fuzzer run in process, in a child) it does nothing.
inline void started_here(Input& in) {
    using namespace started;
    Process& p = process();
    if (p.role != Role::Starting) return;
    const size_t read = p.first_size - in.left();
    const std::vector<SharedMapping> maps = shared_mappings(shared());
    drop_zero_pages();
    hand_counters_back();
    clear_counters();
    int ready = kStarted;
    if (!write_all(p.answers, &ready, sizeof ready)) _exit(1);
    for (;;) {
        uint32_t size = 0;
        int cpu = -1;
        if (!read_all(p.requests, &size, sizeof size) || !read_all(p.requests, &cpu, sizeof cpu)) _exit(0);
        p.data.resize(size);
        if (!read_all(p.requests, p.data.data(), size)) _exit(1);
        std::fflush(nullptr);
        run_on(cpu);
        pid_t child = fork();
        if (child == 0) {
            become_child(in, read, maps);
            return;
        }
        int status = -1;
        if (child > 0) {
            pid_t got;
            while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
            }
            if (got != child) status = -1;
        }
        if (!write_all(p.answers, &status, sizeof status)) _exit(1);
    }
}

namespace started {

// Whether a thread of this process other than the caller is running (not asleep or waiting). Uncounted,
// as the machinery around the inputs is.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline bool other_thread_running() {
    const long self = syscall(SYS_gettid);
    bool running = false;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* t = readdir(tasks)) {
            if (t->d_name[0] == '.' || std::atol(t->d_name) == self) continue;
            char path[sizeof "/proc/self/task//stat" + sizeof t->d_name], stat[512] = {};
            std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", t->d_name);
            int fd = open(path, O_RDONLY);
            if (fd < 0) continue;
            ssize_t got = read(fd, stat, sizeof stat - 1);
            close(fd);
            const char* end = got > 0 ? std::strrchr(stat, ')') : nullptr;  // the state follows the name
            if (end && end[1] == ' ' && end[2] == 'R') running = true;
        }
        closedir(tasks);
    }
    return running;
}

// A fork copies the loader's lock as it stands, and only the forking thread: a lock another thread
// holds then stays held for ever in the server and in every child, whose leak search waits on it.
// The fuzzer's memory-limit thread takes it as it starts, just as the first input comes, so the fork
// waits (a second at most) till no other thread is running.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline void wait_for_other_threads() {
    for (int tries = 0; tries < 1000 && other_thread_running(); ++tries) usleep(1000);
}

// The servers one fuzzer keeps at most: each holds a started machine.
inline constexpr size_t kMostServers = 8;

struct Server {
    pid_t pid = -1;
    int requests = -1, answers = -1;
    bool in_process = false;            // the body never reached its start's end for this kind
    uint64_t used = 0;                  // when it last ran an input, for the one to drop
    std::vector<uint8_t> start_counts;  // what the start ran, which every input's run follows
};

// Servers started later hold this one's pipes as well, so it is stopped rather than left to see the
// end of its requests.
inline void stop(Server& s) {
    if (s.pid < 0) return;
    close(s.requests);
    close(s.answers);
    kill(s.pid, SIGKILL);
    while (waitpid(s.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    s.pid = -1;
}

// The server of `kind`, started on the input now at hand when there is none; the one used longest
// ago is dropped when there are too many.
template <typename Body>
Server& server(const std::string& kind, const uint8_t* data, size_t size, Body& body) {
    static std::map<std::string, Server> servers;
    static uint64_t clock = 0;
    auto found = servers.find(kind);
    if (found != servers.end()) {
        found->second.used = ++clock;
        return found->second;
    }
    if (servers.size() >= kMostServers) {
        auto oldest = servers.begin();
        for (auto k = servers.begin(); k != servers.end(); ++k)
            if (k->second.used < oldest->second.used) oldest = k;
        stop(oldest->second);
        servers.erase(oldest);
    }
    Server& s = servers[kind];
    s.used = ++clock;
    signal(SIGPIPE, SIG_IGN);  // a server that died is reported by the caller, not by the signal
    int to[2], from[2];
    if (pipe(to) || pipe(from)) std::abort();
    shared();  // before the fork: the server and its children share it
    std::fflush(nullptr);
    wait_for_other_threads();
    s.pid = fork();
    if (s.pid < 0) std::abort();
    if (s.pid == 0) {
        close(to[1]);
        close(from[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        Process& p = process();
        p.role = Role::Starting;
        p.requests = to[0];
        p.answers = from[1];
        p.first_size = size;
        clear_counters();
        p.before_start = heap_bytes();
        Input in(data, size);
        body(in);
        if (p.role == Role::Child) end_child();
        int ready = kRanThrough;
        write_all(p.answers, &ready, sizeof ready);
        _exit(0);
    }
    close(to[0]);
    close(from[1]);
    s.requests = to[1];
    s.answers = from[0];
    int ready = -1;
    if (!read_all(s.answers, &ready, sizeof ready) || (ready != kStarted && ready != kRanThrough)) {
        std::fprintf(stderr, "the machine did not start\n");
        std::abort();
    }
    if (ready == kRanThrough) {
        stop(s);
        s.in_process = true;
    } else {
        const uint8_t* counts = shared_counters();
        s.start_counts.assign(counts, counts + counter_bytes());
    }
    return s;
}

}  // namespace started

// Runs `body` on an input. The part of it before `started_here` runs once for each `kind` (the first
// input of that kind pays for it), so everything the start reads of the input must follow from the
// kind. Every input sees the same started machine and none of its changes reach the next. Whatever
// goes wrong in the input's process (a sanitizer report, a problem the machine saw, a leak) stops the
// fuzzer here, the child's report above it. A body that never reaches `started_here` for a kind runs
// in the fuzzer's own process for that kind.
template <typename Body>
int started_input(const std::string& kind, const uint8_t* data, size_t size, Body&& body) {
    using namespace started;
    if (process().in_process) {
        Input in(data, size);
        body(in);
        return 0;
    }
    Server& s = server(kind, data, size, body);
    if (s.in_process) {
        Input in(data, size);
        body(in);
        return 0;
    }
    // One write: the server wakes once, with all of it there.
    static std::vector<uint8_t> request;
    const uint32_t length = static_cast<uint32_t>(size);
    const int cpu = sched_getcpu();
    request.resize(sizeof length + sizeof cpu + size);
    std::memcpy(request.data(), &length, sizeof length);
    std::memcpy(request.data() + sizeof length, &cpu, sizeof cpu);
    if (size) std::memcpy(request.data() + sizeof length + sizeof cpu, data, size);
    int status = -1;
    if (!write_all(s.requests, request.data(), request.size()) || !read_all(s.answers, &status, sizeof status) || status != 0) {
        if (WIFSIGNALED(status)) std::fprintf(stderr, "the input's run ended by signal %d\n", WTERMSIG(status));
        else std::fprintf(stderr, "the input's run ended with status %#x\n", static_cast<unsigned>(status));
        std::abort();
    }
    take_counters(s.start_counts.data());
    take_counters();
    return 0;
}

// The input's first bytes as its start reads them (zeros past its end, as Input gives them), of which
// a target takes its kind.
class Head {
public:
    Head(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    unsigned operator[](size_t i) const { return i < size_ ? data_[i] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
};

// A kind named by the values the start takes from the input.
template <typename... Values>
std::string kind_of(Values... values) {
    std::string kind;
    ((kind += std::to_string(values) + ','), ...);
    return kind;
}

}  // namespace fuzz
