#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>

#include "sim/bus.h"

namespace sim {

namespace {

constexpr size_t kLarge = 1u << 20;

size_t page_size() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}
size_t mapped_bytes(size_t bytes) { return (bytes + page_size() - 1) / page_size() * page_size() + page_size(); }

// A large store is its own mapping, its last page inaccessible: a model running past its memory faults
// at once, as it would past an allocation under the sanitizer. It starts on a huge page and asks for
// huge pages, so that handing its pages back and touching them again costs a fault for every 2 MB rather
// than every page.
uint8_t* map_store(size_t bytes) {
    constexpr uintptr_t kHuge = 2u << 20;
    size_t total = mapped_bytes(bytes);
    void* raw = mmap(nullptr, total + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        std::fprintf(stderr, "sim::Store: no memory for %zu bytes\n", bytes);
        std::abort();
    }
    auto from = reinterpret_cast<uintptr_t>(raw), start = (from + kHuge - 1) & ~(kHuge - 1);
    if (start > from) munmap(raw, start - from);
    munmap(reinterpret_cast<void*>(start + total), from + kHuge - start);
    auto* p = reinterpret_cast<uint8_t*>(start);
    madvise(p, total - page_size(), MADV_HUGEPAGE);  // a hint: without huge pages the store still works
    mprotect(p + total - page_size(), page_size(), PROT_NONE);
    return p;
}

// Hands a large store's pages back to the system, which gives zero pages again at their next touch: the
// clear costs only what was touched, done by the kernel a huge page at a time, rather than a pass over
// the store here (and the sanitizer's check of that pass).
void zero_pages(uint8_t* p, size_t bytes) {
    size_t span = (bytes + page_size() - 1) / page_size() * page_size();  // the guard page stays as it is
    if (madvise(p, span, MADV_DONTNEED) != 0) std::memset(p, 0, bytes);
}

class KeptStores {
public:
    uint8_t* take(size_t bytes) {
        uint8_t* p = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = stores_.find(bytes);
            if (it != stores_.end()) {
                p = it->second;
                stores_.erase(it);
                held_ -= bytes;
            }
        }
        if (!p) return map_store(bytes);
        zero_pages(p, bytes);
        return p;
    }
    void keep(uint8_t* p, size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!stores_.empty() && held_ + bytes > kMost) {
            held_ -= stores_.begin()->first;
            munmap(stores_.begin()->second, mapped_bytes(stores_.begin()->first));
            stores_.erase(stores_.begin());
        }
        if (bytes > kMost) {
            munmap(p, mapped_bytes(bytes));
            return;
        }
        held_ += bytes;
        stores_.emplace(bytes, p);
    }

private:
    static constexpr size_t kMost = 256u << 20;
    std::mutex mutex_;
    std::multimap<size_t, uint8_t*> stores_;
    size_t held_ = 0;
};

// Never destroyed: stores of static models may go after every static of this file.
KeptStores& kept() {
    static KeptStores* k = new KeptStores;
    return *k;
}

}  // namespace

Store::Store(size_t bytes)
    : data_(bytes == 0 ? nullptr : bytes >= kLarge ? kept().take(bytes) : new uint8_t[bytes]()), size_(bytes) {}

Store::~Store() { release(); }

void Store::release() {
    if (size_ >= kLarge)
        kept().keep(data_, size_);
    else
        delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

Store& Store::operator=(Store&& other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

Reservation::Reservation(size_t bytes) : size_(bytes) {
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "sim::Reservation: no address space for %zu bytes\n", bytes);
        std::abort();
    }
    base_ = static_cast<uint8_t*>(p);
}

Reservation::~Reservation() { munmap(base_, size_); }

}  // namespace sim
