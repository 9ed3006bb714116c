#include "sim/jorvak/miniport.h"

#include <cstring>

#include "gdi/services.h"

namespace sim::jorvak {

namespace {
void put(uint8_t* out, uint32_t at, uint32_t v) { std::memcpy(out + at, &v, 4); }
uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

Miniport::Miniport(Bus& bus, Chip& chip, MiniportConfig config) : bus_(bus), chip_(chip), config_(config) {
    auto routine = &Miniport::wait_routine;
    std::memcpy(&shared_[shared::kWaitRoutine], &routine, sizeof routine);
    Miniport* self = this;
    std::memcpy(&shared_[shared::kWaitContext], &self, sizeof self);
}

void Miniport::fail(uint32_t code, uint32_t status, unsigned skip, unsigned times) {
    failures_[code] = Failure{status, skip + seen_[code], times};
}

unsigned Miniport::count(uint32_t code) const {
    auto it = seen_.find(code);
    return it == seen_.end() ? 0 : it->second;
}

uint32_t Miniport::request(uint32_t code, void*, uint32_t, void* out, uint32_t cb_out, uint32_t* cb_returned) {
    if (cb_returned) *cb_returned = 0;
    unsigned nth = ++seen_[code];
    auto f = failures_.find(code);
    if (f != failures_.end() && nth > f->second.skip && f->second.times != ~0u) {
        if (f->second.times && --f->second.times == 0) f->second.times = ~0u;  // used up
        return f->second.status;
    }
    return answer(code, static_cast<uint8_t*>(out), cb_out, cb_returned);
}

uint32_t Miniport::answer(uint32_t code, uint8_t* out, uint32_t cb_out, uint32_t* ret) {
    uint32_t words[2] = {};
    uint32_t n = 1;
    switch (code) {
    case 0x23207C: words[0] = address(shared_.data()); break;
    case 0x232084: words[0] = address(&lock_); break;
    case 0x23206C: words[1] = address(mp_shared_); n = 2; break;
    case 0x232000:
        words[0] = address(chip_.shadow_window().data());
        words[1] = chip_.shadow_register_value();
        n = 2;
        break;
    default: return kInvalidFunction;
    }
    if (!out || cb_out < 4 * n) return kInsufficientBuffer;
    for (uint32_t i = 0; i < n; ++i) put(out, 4 * i, words[i]);
    if (ret) *ret = 4 * n;
    return kNoError;
}

// Mode 0: the watched bits equal the value's; mode 3: they fell to the value or below.
bool Miniport::condition(const uint32_t* watch, uint32_t value, uint32_t mask, uint32_t mode) {
    uint32_t offset = 0;
    RegisterWindow* w = bus_.window_of(watch, &offset);
    chip_.run();
    uint32_t now = *watch;
    if (w == &chip_.registers() && offset == reg::kStatus) now = chip_.status();
    else if (w) now = w->peek(offset);
    return mode == 3 ? (now & mask) <= (value & mask) : (now & mask) == (value & mask);
}

uint8_t Miniport::wait_routine(uint32_t* watch, uint32_t value, uint32_t mask, uint32_t mode, void* event, void* context) {
    auto* self = static_cast<Miniport*>(context);
    bool held = self->condition(watch, value, mask, mode);
    if (self->config_.wait_answer) {
        Ticks until = clock().now() + self->config_.wait_limit;
        while (!held && clock().now() < until) {
            clock().advance(self->chip_.config().poll_ticks);
            held = self->condition(watch, value, mask, mode);
        }
        if (held) EngSetEvent(static_cast<PEVENT>(event));
    }
    self->waits_.push_back({watch, value, mask, mode, held});
    return static_cast<uint8_t>(self->config_.wait_answer != 0);
}

}  // namespace sim::jorvak
