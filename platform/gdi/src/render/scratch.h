// Working rows and tiles of a drawing call: held in the call's own frame up to a size, on the heap
// beyond, so that a small call allocates nothing.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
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

// An object a call may need, made only when it does: unlike std::optional, whose storage the
// compiler clears on every call, an unused one costs nothing.
template <typename T>
class Lazy {
public:
    Lazy() {}
    ~Lazy() {
        if (made_) get()->~T();
    }
    Lazy(const Lazy&) = delete;
    Lazy& operator=(const Lazy&) = delete;
    // Without arguments the object is default-initialised: its members' initialisers run, and rooms
    // without one (a SmallVector's) are not cleared first.
    template <typename... Args>
    T& emplace(Args&&... args) {
        T* t;
        if constexpr (sizeof...(Args) == 0)
            t = new (room_) T;
        else
            t = new (room_) T(std::forward<Args>(args)...);
        made_ = true;
        return *t;
    }
    T* get() { return std::launder(reinterpret_cast<T*>(room_)); }
    bool made() const { return made_; }

private:
    alignas(T) unsigned char room_[sizeof(T)];
    bool made_ = false;
};

}  // namespace render
