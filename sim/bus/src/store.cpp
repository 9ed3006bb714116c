#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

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
// at once, as it would past an allocation under the sanitizer.
uint8_t* map_store(size_t bytes) {
    size_t total = mapped_bytes(bytes);
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "sim::Store: no memory for %zu bytes\n", bytes);
        std::abort();
    }
    mprotect(static_cast<uint8_t*>(p) + total - page_size(), page_size(), PROT_NONE);
    return static_cast<uint8_t*>(p);
}

// Zeroes the pages of a kept store that its last model touched; the others were never given memory
// and still read as zeros. Clearing in place costs less than handing the pages back, when the next model
// touches the same pages as the last one did.
void clear_touched(uint8_t* p, size_t bytes) {
    size_t pages = (bytes + page_size() - 1) / page_size();
    static thread_local std::vector<unsigned char> resident;
    resident.assign(pages, 0);
    if (mincore(p, pages * page_size(), resident.data()) != 0) {
        std::memset(p, 0, bytes);
        return;
    }
    for (size_t first = 0; first < pages;) {
        if (!(resident[first] & 1)) {
            ++first;
            continue;
        }
        size_t last = first;
        while (last < pages && (resident[last] & 1)) ++last;
        size_t from = first * page_size(), to = std::min(last * page_size(), bytes);
        std::memset(p + from, 0, to - from);
        first = last;
    }
}

class KeptStores {
public:
    uint8_t* take(size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = stores_.find(bytes);
            if (it != stores_.end()) {
                uint8_t* p = it->second;
                stores_.erase(it);
                held_ -= bytes;
                clear_touched(p, bytes);
                return p;
            }
        }
        return map_store(bytes);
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
