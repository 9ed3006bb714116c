// Stand-in for brisel, the outside video miniport that pairs with jorvak: the blocks it shares with
// the display driver (the shared block with its wait routine, the hardware lock word, the dwords of
// request 0x23206C and the status shadow) and the requests that hand them out. Each code can be made
// to fail. Plugged into the engine's device I/O control through `request`.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/jorvak/chip.h"

namespace sim::jorvak {

constexpr uint32_t kNoError = 0;
constexpr uint32_t kInvalidFunction = 1;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kInsufficientBuffer = 122;

// Offsets in the shared block as this miniport lays it out.
namespace shared {
constexpr uint32_t kWaitRoutine = 608;
constexpr uint32_t kWaitContext = 612;
constexpr uint32_t kSize = 1024;
}  // namespace shared

struct MiniportConfig {
    // What the wait routine answers: 1 arms the event (signalled once the condition holds), 0 polls.
    uint32_t wait_answer = 1;
    Ticks wait_limit = 100 * kTicksPerMs;  // how long it lets the chip work before giving up
};

class Miniport {
public:
    Miniport(Bus& bus, Chip& chip, MiniportConfig config = {});
    Miniport(const Miniport&) = delete;
    Miniport& operator=(const Miniport&) = delete;

    uint32_t request(uint32_t code, void* in, uint32_t cb_in, void* out, uint32_t cb_out, uint32_t* cb_returned);

    MiniportConfig& config() { return config_; }
    Chip& chip() { return chip_; }
    uint8_t* shared_block() { return shared_.data(); }
    uint32_t& lock_word() { return lock_; }
    uint32_t* mp_shared() { return mp_shared_; }

    // Fails `code` with `status` after letting `skip` calls of it succeed; `times` failures (0: always).
    void fail(uint32_t code, uint32_t status = kInvalidParameter, unsigned skip = 0, unsigned times = 0);

    // The wait routine's calls: the watched address, value, mask and mode, and whether the
    // condition held when it returned.
    struct Wait {
        const void* watch;
        uint32_t value, mask, mode;
        bool held;
    };
    const std::vector<Wait>& waits() const { return waits_; }
    unsigned count(uint32_t code) const;

private:
    struct Failure {
        uint32_t status;
        unsigned skip, times;
    };
    static uint8_t wait_routine(uint32_t* watch, uint32_t value, uint32_t mask, uint32_t mode, void* event, void* context);
    bool condition(const uint32_t* watch, uint32_t value, uint32_t mask, uint32_t mode);
    uint32_t answer(uint32_t code, uint8_t* out, uint32_t cb_out, uint32_t* cb_returned);

    Bus& bus_;
    Chip& chip_;
    MiniportConfig config_;
    alignas(8) std::vector<uint8_t> shared_ = std::vector<uint8_t>(shared::kSize);
    uint32_t lock_ = 0;
    uint32_t mp_shared_[4] = {};
    std::map<uint32_t, Failure> failures_;
    std::map<uint32_t, unsigned> seen_;
    std::vector<Wait> waits_;
};

}  // namespace sim::jorvak
