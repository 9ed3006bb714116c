#include <cstring>
#include <map>
#include <mutex>

#include "sim/bus.h"

namespace sim {

namespace {

class KeptStores {
public:
    std::vector<uint8_t> take(size_t bytes) {
        if (bytes >= kSmallest) {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = stores_.find(bytes);
            if (it != stores_.end()) {
                std::vector<uint8_t> v = std::move(it->second);
                stores_.erase(it);
                held_ -= bytes;
                std::memset(v.data(), 0, v.size());
                return v;
            }
        }
        return std::vector<uint8_t>(bytes, 0);
    }
    void keep(std::vector<uint8_t>&& v) {
        if (v.size() < kSmallest || v.size() > kMost) return;
        std::lock_guard<std::mutex> lock(mutex_);
        while (held_ + v.size() > kMost) {
            held_ -= stores_.begin()->first;
            stores_.erase(stores_.begin());
        }
        held_ += v.size();
        stores_.emplace(v.size(), std::move(v));
    }

private:
    static constexpr size_t kSmallest = 1u << 20, kMost = 256u << 20;
    std::mutex mutex_;
    std::multimap<size_t, std::vector<uint8_t>> stores_;
    size_t held_ = 0;
};

// Never destroyed: stores of static models may go after every static of this file.
KeptStores& kept() {
    static KeptStores* k = new KeptStores;
    return *k;
}

}  // namespace

Store::Store(size_t bytes) : bytes_(kept().take(bytes)) {}

Store::~Store() { kept().keep(std::move(bytes_)); }

Store& Store::operator=(Store&& other) noexcept {
    if (this != &other) {
        kept().keep(std::move(bytes_));
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

}  // namespace sim
