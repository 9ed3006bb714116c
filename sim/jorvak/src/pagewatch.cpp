#include "sim/jorvak/pagewatch.h"

#include <cstring>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sim::jorvak {

namespace {

// The ranges watched now, which the fault handler searches. Slots change only outside the handler, on
// the one thread the models run on.
struct Slot {
    std::atomic<uint8_t*> base{nullptr};
    size_t bytes = 0, block = 0;
    uint8_t* marks = nullptr;
};
constexpr unsigned kSlots = 64;
Slot g_slots[kSlots];
struct sigaction g_previous;
std::mutex g_mutex;

// A store to an armed block opens it and marks it; any other fault goes to the handler there was
// before (the sanitizer's or the fuzzer's), or ends the process as it would have.
void on_fault(int sig, siginfo_t* info, void* context) {
    auto* at = static_cast<uint8_t*>(info->si_addr);
    for (Slot& s : g_slots) {
        uint8_t* base = s.base.load(std::memory_order_acquire);
        if (!base || at < base || at >= base + s.bytes) continue;
        size_t b = static_cast<size_t>(at - base) / s.block;
        if (s.marks[b] || mprotect(base + b * s.block, s.block, PROT_READ | PROT_WRITE) != 0) break;
        s.marks[b] = 1;
        return;
    }
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) return g_previous.sa_sigaction(sig, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        return g_previous.sa_handler(sig);
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGSEGV, &fallback, nullptr);  // the store faults again, now fatally
}

unsigned take_slot(uint8_t* base, size_t bytes, size_t block, uint8_t* marks) {
    std::lock_guard<std::mutex> lock(g_mutex);
    static bool installed = false;
    if (!installed) {
        struct sigaction action = {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGSEGV, &action, &g_previous) != 0) {
            std::perror("sim::jorvak::PageWatch: sigaction");
            std::abort();
        }
        installed = true;
    }
    for (unsigned i = 0; i < kSlots; ++i)
        if (!g_slots[i].base.load(std::memory_order_relaxed)) {
            g_slots[i].bytes = bytes;
            g_slots[i].block = block;
            g_slots[i].marks = marks;
            g_slots[i].base.store(base, std::memory_order_release);
            return i;
        }
    std::fprintf(stderr, "sim::jorvak::PageWatch: more than %u ranges watched\n", kSlots);
    std::abort();
}

}  // namespace

PageWatch::PageWatch(uint8_t* base, size_t bytes, size_t block) : base_(base), block_(block), marks_(bytes / block, 1) {
    if (block % static_cast<size_t>(sysconf(_SC_PAGESIZE)) != 0) marks_.clear();  // nothing watched: all written
    slot_ = take_slot(base_, marks_.size() * block_, block_, marks_.data());
    rearm_marked();
}

PageWatch::~PageWatch() {
    open_all();
    g_slots[slot_].base.store(nullptr, std::memory_order_release);
}

bool PageWatch::written(size_t offset, size_t bytes) const {
    if (!bytes) return false;
    size_t last = (offset + bytes - 1) / block_;
    if (last >= marks_.size()) return true;  // a last partial block is never armed
    for (size_t b = offset / block_; b <= last; ++b)
        if (marks_[b]) return true;
    return false;
}

bool PageWatch::any() const { return marks_.empty() || std::memchr(marks_.data(), 1, marks_.size()) != nullptr; }

void PageWatch::open(size_t offset, size_t bytes) {
    if (!bytes) return;
    size_t first = offset / block_, end = std::min((offset + bytes - 1) / block_ + 1, marks_.size());
    while (first < end && marks_[first]) ++first;
    while (end > first && marks_[end - 1]) --end;
    // Blocks that cannot be opened stay armed: a store to one still marks it through the handler.
    if (first < end && mprotect(base_ + first * block_, (end - first) * block_, PROT_READ | PROT_WRITE) == 0)
        for (size_t b = first; b < end; ++b) marks_[b] = 1;
}

// Runs of marked blocks are armed with one call each. A run the system refuses (out of mappings)
// stays marked, so it only counts as written again: nothing written is ever missed.
void PageWatch::rearm_marked() {
    for (size_t b = 0; b < marks_.size();) {
        if (!marks_[b]) {
            ++b;
            continue;
        }
        size_t end = b;
        while (end < marks_.size() && marks_[end]) ++end;
        if (mprotect(base_ + b * block_, (end - b) * block_, PROT_READ) == 0)
            for (size_t q = b; q < end; ++q) marks_[q] = 0;
        b = end;
    }
}

}  // namespace sim::jorvak
