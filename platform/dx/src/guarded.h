// Blocks handed to a driver with guard bytes behind them, so a driver writing past a block it was
// given is seen (and reported) instead of quietly corrupting the runtime's memory.
#pragma once

#include <cstring>
#include <memory>
#include <string>

namespace plat::dx {

void report(const std::string& what);

constexpr size_t kGuardBytes = 64;
constexpr unsigned char kGuard = 0xA5;

template <typename T>
class GuardedArray {
public:
    explicit GuardedArray(size_t count) : count_(count), bytes_(new unsigned char[count * sizeof(T) + kGuardBytes]) {
        std::memset(bytes_.get(), 0, count * sizeof(T));
        std::memset(bytes_.get() + count * sizeof(T), kGuard, kGuardBytes);
    }
    // Null for an empty list, as the runtime passes it.
    T* get() { return count_ ? reinterpret_cast<T*>(bytes_.get()) : nullptr; }
    void check(const char* what) const {
        const unsigned char* guard = bytes_.get() + count_ * sizeof(T);
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (guard[i] != kGuard) {
                report(std::string(what) + ": the driver wrote past the block of " +
                       std::to_string(count_ * sizeof(T)) + " bytes");
                return;
            }
    }

private:
    size_t count_;
    std::unique_ptr<unsigned char[]> bytes_;
};

template <typename T>
class Guarded : public GuardedArray<T> {
public:
    explicit Guarded(const T& value) : GuardedArray<T>(1) { std::memcpy(this->get(), &value, sizeof(T)); }
};

}  // namespace plat::dx
