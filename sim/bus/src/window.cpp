/*
 * Decides what register windows and port ranges answer, and counts how interrupts were received. A
 * register read takes the next scripted value if there is one, then the hook at that offset, then
 * the hook for any offset, then the stored bytes; ports go through a similar chain ending in a
 * latch. Values are cut to the access width on the way in and out, so hooks need not do it.
 */
#include <cstring>

#include "sim/access.h"
#include "sim/bus.h"

namespace sim {

namespace {
using detail::mask_of;

// Takes the next scripted value of `at` into *v; false when none is left.
template <typename Key>
bool next_scripted(std::map<Key, std::deque<uint32_t>>& scripted, Key at, uint32_t* v) {
    if (scripted.empty()) return false;
    auto s = scripted.find(at);
    if (s == scripted.end() || s->second.empty()) return false;
    *v = s->second.front();
    s->second.pop_front();
    return true;
}

}  // namespace

RegisterWindow::RegisterWindow(std::string name, PhysAddr base, uint32_t size, std::string owner, uint32_t align)
    : name_(std::move(name)), owner_(std::move(owner)), base_(base), memory_(size + size_t{align} - 1), size_(size) {
    // memory_ has align - 1 spare bytes so that an aligned start always fits. With align 0x1000
    // and data at 0x5010 the start is 0xFF0; the outer remainder turns a full align into 0 when
    // data is already aligned.
    start_ = static_cast<uint32_t>((align - reinterpret_cast<uintptr_t>(memory_.data()) % align) % align);
}

void RegisterWindow::script_reads(uint32_t offset, std::vector<uint32_t> values) {
    auto& q = scripted_[offset];
    q.insert(q.end(), values.begin(), values.end());
}

void RegisterWindow::on_read(uint32_t offset, ReadHook hook) {
    // The table points at the hook inside read_hooks_, so elements there must not move as others
    // are added. Replacing a hook assigns to the same element, and the pointer stays good.
    ReadHook& kept = read_hooks_[offset] = std::move(hook);
    if (size_ > kDenseHooks || offset >= size_) return;
    if (read_at_.empty()) read_at_.resize(size_);
    read_at_[offset] = &kept;
}

void RegisterWindow::on_write(uint32_t offset, WriteHook hook) {
    WriteHook& kept = write_hooks_[offset] = std::move(hook);
    if (size_ > kDenseHooks || offset >= size_) return;
    if (write_at_.empty()) write_at_.resize(size_);
    write_at_[offset] = &kept;
}

const ReadHook* RegisterWindow::sparse_read_hook(uint32_t offset) const {
    auto h = read_hooks_.find(offset);
    return h == read_hooks_.end() ? nullptr : &h->second;
}

const WriteHook* RegisterWindow::sparse_write_hook(uint32_t offset) const {
    auto h = write_hooks_.find(offset);
    return h == write_hooks_.end() ? nullptr : &h->second;
}

uint32_t RegisterWindow::read_scripted(uint32_t offset, unsigned width) {
    uint32_t v = 0;
    return next_scripted(scripted_, offset, &v) ? v & mask_of(width) : read_hooked(offset, width);
}

uint32_t RegisterWindow::read_hooked(uint32_t offset, unsigned width) {
    if (const ReadHook* h = read_hook(offset)) return (*h)(offset, width, peek(offset, width)) & mask_of(width);
    if (any_read_) return any_read_(offset, width, peek(offset, width)) & mask_of(width);
    return peek(offset, width);
}

void RegisterWindow::write_hooked(uint32_t offset, uint32_t value, unsigned width) {
    // Hooks see the cut value: 0x1FF written as a byte arrives as 0xFF.
    value &= mask_of(width);
    bool keep = true;
    // A hook at the offset shuts out any_write_, even when it lets the value be stored.
    if (const WriteHook* h = write_hook(offset))
        keep = (*h)(offset, width, value);
    else if (any_write_)
        keep = any_write_(offset, width, value);
    if (keep) poke(offset, value, width);
}

void IoRange::script_reads(uint16_t port, std::vector<uint32_t> values) {
    auto& q = scripted_[port];
    q.insert(q.end(), values.begin(), values.end());
}

uint32_t IoRange::read(uint16_t port, unsigned width) {
    if (uint32_t v = 0; next_scripted(scripted_, port, &v)) return v & mask_of(width);
    if (read_) return read_(port, width) & mask_of(width);
    auto l = latch_.find(port);
    return l == latch_.end() ? 0 : l->second & mask_of(width);
}

void IoRange::write(uint16_t port, uint32_t value, unsigned width) {
    value &= mask_of(width);
    // With a handler set the latch is left alone, so a range that handles writes but not reads
    // still reads 0 for a port never latched.
    if (write_)
        write_(port, width, value);
    else
        latch_[port] = value;
}

void InterruptLine::raise() {
    ++raised_;
    if (!service_) {
        bus().report("interrupt " + std::to_string(number_) + " raised with no service routine connected");
        return;
    }
    switch (service_()) {
    case Delivery::Held: ++held_; break;
    case Delivery::Claimed: count(true); break;
    case Delivery::Unclaimed: count(false); break;
    }
}

void InterruptLine::delivered_held(bool claimed) {
    // One delivery answers for all the raises held so far: three held raises followed by a claimed
    // delivery add one to claimed_, not three.
    held_ = 0;
    count(claimed);
}

void InterruptLine::count(bool claimed) {
    if (claimed)
        ++claimed_;
    else
        bus().report("interrupt " + std::to_string(number_) + " not claimed by its service routine");
}

}  // namespace sim
