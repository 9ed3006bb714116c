// Working rows of a drawing call: held in the call's own frame up to a size, on the heap beyond, so
// that a small call allocates nothing.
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

}  // namespace render
