// The virtual clock of the simulated machine. Time is in 100 ns units and only moves when something
// advances it: a stall or delay of the platform, a device model's status read, or a test. Scheduled
// events fire in time order (ties in the order they were scheduled) with the clock set to their time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace sim {

using Ticks = uint64_t;  // 100 ns

constexpr Ticks kTicksPerUs = 10;
constexpr Ticks kTicksPerMs = 10'000;
constexpr Ticks kTicksPerSecond = 10'000'000;

class Clock {
public:
    using EventId = uint64_t;
    using Callback = std::function<void()>;

    Ticks now() const { return now_; }

    // Moves time forward by `delta`, firing every event that falls due on the way.
    void advance(Ticks delta) { advance_to(now_ + delta); }
    void advance_to(Ticks when);

    // Fires the earliest pending event (moving time to it); false when none is pending.
    bool run_next();

    EventId schedule_at(Ticks when, Callback cb);
    EventId schedule_in(Ticks delta, Callback cb) { return schedule_at(now_ + delta, std::move(cb)); }
    bool cancel(EventId id);
    bool pending(EventId id) const;
    size_t pending_count() const { return events_.size(); }
    std::optional<Ticks> next_event() const {
        if (events_.empty()) return std::nullopt;
        return events_.begin()->first.when;
    }

    // Called after each event fires, with the clock at that event's time, in the order they were
    // added; the platform drains its deferred work here. Hooks outlive reset().
    using HookId = uint64_t;
    HookId add_after_event(Callback cb);
    bool remove_after_event(HookId id);

    void reset();

private:
    struct Key {
        Ticks when;
        EventId id;
        bool operator<(const Key& o) const { return when != o.when ? when < o.when : id < o.id; }
    };
    Ticks now_ = 0;
    EventId next_id_ = 1;
    std::map<Key, Callback> events_;
    std::map<EventId, Ticks> index_;
    std::map<HookId, Callback> after_event_;
    HookId next_hook_ = 1;
};

// The machine's one clock.
Clock& clock();

}  // namespace sim
