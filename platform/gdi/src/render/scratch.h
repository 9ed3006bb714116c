// Working rows and tiles of a drawing call: held in the call's own frame up to a size, on the heap
// beyond, so that a small call allocates nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace render {

template <typename T, size_t N = 128>
class Scratch {
public:
    // Room for n values (their contents undefined until written), kept until the next Get.
    T* Get(size_t n) {
        if (n <= N) return small_;
        big_.resize(n);
        return big_.data();
    }

private:
    T small_[N];
    std::vector<T> big_;
};

// The same as a growing array of values that starts empty; new values are zero, as a vector's.
template <typename T, size_t N>
class SmallVector {
public:
    void resize(size_t n) {
        if (n > N) {
            if (size_ <= N) big_.assign(small_, small_ + size_);
            big_.resize(n);
        } else {
            for (size_t i = size_; i < n; ++i) small_[i] = T{};
        }
        size_ = n;
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return size_ <= N ? small_ : big_.data(); }
    const T* data() const { return size_ <= N ? small_ : big_.data(); }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }

private:
    T small_[N];
    std::vector<T> big_;
    size_t size_ = 0;
};

}  // namespace render
