/*
 * Keeps simulated time and runs callbacks in order of their due time, moving the clock to each one
 * before calling it. index_ maps an id to its time so that cancel can rebuild the key in events_;
 * both must change together.
 */
#include "sim/clock.h"

namespace sim {

Clock& clock() {
    static Clock instance;
    return instance;
}

void Clock::advance_to(Ticks when) {
    while (!events_.empty() && events_.begin()->first.when <= when) run_next();
    if (when > now_) now_ = when;
}

bool Clock::run_next() {
    if (events_.empty()) return false;
    auto it = events_.begin();
    if (it->first.when > now_) now_ = it->first.when;
    // The event leaves both maps before its callback runs, so the callback may schedule more, and
    // cancelling its own id just returns false.
    Callback cb = std::move(it->second);
    index_.erase(it->first.id);
    events_.erase(it);
    cb();
    // A hook may remove itself or add another while it runs.
    for (HookId id = 0;;) {
        auto h = after_event_.upper_bound(id);
        if (h == after_event_.end()) break;
        id = h->first;
        // A copy, so that a hook removing itself does not destroy the function being run.
        Callback hook = h->second;
        hook();
    }
    return true;
}

Clock::HookId Clock::add_after_event(Callback cb) {
    HookId id = next_hook_++;
    after_event_.emplace(id, std::move(cb));
    return id;
}

bool Clock::remove_after_event(HookId id) { return after_event_.erase(id) != 0; }

Clock::EventId Clock::schedule_at(Ticks when, Callback cb) {
    if (when < now_) when = now_;
    EventId id = next_id_++;
    events_.emplace(Key{when, id}, std::move(cb));
    index_.emplace(id, when);
    return id;
}

bool Clock::cancel(EventId id) {
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    events_.erase(Key{it->second, id});
    index_.erase(it);
    return true;
}

bool Clock::pending(EventId id) const { return index_.count(id) != 0; }

// Hooks from add_after_event stay registered.
void Clock::reset() {
    now_ = 0;
    next_id_ = 1;
    events_.clear();
    index_.clear();
}

}  // namespace sim
