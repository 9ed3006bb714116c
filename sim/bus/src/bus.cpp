/*
 * Carries simulated memory, port, PCI configuration and device DMA accesses to registered windows,
 * port ranges, functions and RAM blocks. Memory accesses are found by host pointer through a
 * cached last window; port accesses go through a per-port table backed by the list of ranges.
 * Configuration cycles enter as port accesses and are logged as configuration accesses instead.
 * Accesses that reach nothing become report lines, and reads among them give all ones, apart from
 * absent PCI functions, which answer without a report. Removing a window or range must also
 * refresh the cached window or the port table, since both hold raw pointers.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sim/bus.h"

namespace sim {

namespace {
constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
constexpr uint32_t kConfigEnable = 0x80000000u;

std::string hex(uint64_t v) {
    // The longest result is "0x", sixteen digits and the terminator, 19 bytes, so a 64-bit value
    // is never cut short.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}
}  // namespace

std::string to_string(const Access& a) {
    // Indexed by the numeric value of Space, so the order here must follow the enumeration. A line
    // reads like "mem write 0xfd000010/4 = 0x1": address, width in bytes, value.
    static const char* spaces[] = {"mem", "io", "cfg"};
    return std::string(spaces[static_cast<int>(a.space)]) + (a.write ? " write " : " read ") + hex(a.address) +
           "/" + std::to_string(a.width) + " = " + hex(a.value);
}

Bus& bus() {
    // Built on first use, so code that runs during static initialisation can already register
    // devices here.
    static Bus instance;
    return instance;
}

Bus::Bus() { add_config_ports(); }

// Returns the bus to its starting state. References handed out earlier for windows, port ranges,
// PCI functions and interrupt lines dangle afterwards. Only the default for logging carries over,
// through logging_default_.
void Bus::reset() {
    windows_.clear();
    last_window_ = nullptr;
    // Goes through remove_ports rather than clearing the list, so that the port table drops its
    // pointers to the ranges being destroyed.
    remove_ports([](const IoRange&) { return true; });
    pci_.clear();
    irqs_.clear();
    ram_.clear();
    by_host_.clear();
    next_ram_ = 0x00100000;
    config_address_ = 0;
    log_limit_ = kDefaultLogLimit;
    clear_log();
    logging_ = logging_default_;
    reports_.clear();
    // The configuration ports were removed with all the others above, so they have to be
    // registered again, last.
    add_config_ports();
}

// Configuration mechanism 1: the host bridge decodes 0xCF8 (address) and 0xCFC-0xCFF (data).
void Bus::add_config_ports() {
    auto& ports = add_io("pci-config", kConfigAddressPort, 8);
    config_ports_ = &ports;
    ports.on_read([this](uint16_t port, unsigned width) -> uint32_t {
        if (port == kConfigAddressPort && width == 4) return config_address_;
        // Data ports answer only while the enable bit is set in the latched address. Reads of the
        // address port narrower than four bytes also end here and give all ones.
        if (port < kConfigDataPort || !(config_address_ & kConfigEnable)) return 0xFFFFFFFFu;
        // The latched address picks a dword and the port picks the byte within it. With 0x80000810
        // latched, a read at 0xCFE goes to bus 0, device 1, function 0, offset 0x10 + 2 = 0x12.
        uint8_t offset = static_cast<uint8_t>((config_address_ & 0xFC) + (port - kConfigDataPort));
        return config_read((config_address_ >> 16) & 0xFF, (config_address_ >> 11) & 0x1F,
                           (config_address_ >> 8) & 0x7, offset, width);
    });
    ports.on_write([this](uint16_t port, unsigned width, uint32_t value) {
        if (port == kConfigAddressPort && width == 4) {
            config_address_ = value;
            return;
        }
        if (port < kConfigDataPort || !(config_address_ & kConfigEnable)) return;
        uint8_t offset = static_cast<uint8_t>((config_address_ & 0xFC) + (port - kConfigDataPort));
        config_write((config_address_ >> 16) & 0xFF, (config_address_ >> 11) & 0x1F, (config_address_ >> 8) & 0x7,
                     offset, value, width);
    });
}

namespace {
std::string named(const std::string& kind, const std::string& name, const std::string& owner) {
    return kind + " \"" + name + "\"" + (owner.empty() ? "" : " of " + owner);
}

// Held in 64 bits so that the end of a span near the top of a narrower address range does not wrap
// in the comparisons.
struct Span {
    uint64_t first, count;
};
Span span_of(const RegisterWindow& w) { return {w.base(), w.size()}; }
Span span_of(const IoRange& r) { return {r.first(), r.count()}; }

// Each registration of `list` the new one's addresses run into, as report lines.
template <typename Item>
std::vector<std::string> overlaps(const char* kind, const std::vector<std::unique_ptr<Item>>& list,
                                  const std::string& name, Span span, const std::string& owner) {
    // Must run before the new item joins the list, or it would be reported as overlapping itself.
    // Spans are half-open: 0x1000/0x1000 and 0x2000/0x1000 only touch and give no line.
    std::vector<std::string> out;
    for (auto& item : list) {
        Span other = span_of(*item);
        if (span.first < other.first + other.count && other.first < span.first + span.count)
            out.push_back(named(kind, name, owner) + " at " + hex(span.first) + "/" + hex(span.count) + " overlaps " +
                          named(kind, item->name(), item->owner()) + " at " + hex(other.first) + "/" +
                          hex(other.count));
    }
    return out;
}
}  // namespace

RegisterWindow& Bus::add_window(std::string name, PhysAddr base, uint32_t size, std::string owner, uint32_t align) {
    // An overlap is reported but does not stop the registration. Lookups by address walk the list
    // in order, so the older window keeps the shared addresses. The name is still needed here,
    // hence it is moved only afterwards.
    for (auto& r : overlaps("window", windows_, name, {base, size}, owner)) report(std::move(r));
    windows_.push_back(std::make_unique<RegisterWindow>(std::move(name), base, size, std::move(owner), align));
    return *windows_.back();
}

IoRange& Bus::add_io(std::string name, uint16_t first, uint16_t count, std::string owner) {
    for (auto& r : overlaps("port range", io_, name, {first, count}, owner)) report(std::move(r));
    io_.push_back(std::make_unique<IoRange>(std::move(name), first, count, std::move(owner)));
    IoRange* range = io_.back().get();
    // The counter is 32 bits wide so a range ending at port 0xFFFF cannot wrap it. Ports already
    // taken keep their earlier range, which makes the table agree with a first-match walk of the
    // list.
    for (uint32_t port = first; port < uint32_t{first} + count && port < kPorts; ++port)
        if (!port_map_[port]) port_map_[port] = range;
    return *range;
}

// Points the ports of [first, first + count) at the first range still registered that holds each.
void Bus::map_ports(uint32_t first, uint32_t count) {
    // Rebuilds the table for these ports after a removal: entries are emptied first, then refilled
    // in registration order, so a range hidden behind the removed one comes into view. The
    // configuration range is looked up again too, as it may be the one that went.
    uint32_t end = std::min<uint32_t>(first + count, kPorts);
    for (uint32_t port = first; port < end; ++port) port_map_[port] = nullptr;
    config_ports_ = nullptr;
    for (auto& r : io_) {
        if (!config_ports_ && r->name() == "pci-config") config_ports_ = r.get();
        uint32_t from = std::max<uint32_t>(first, r->first()), to = std::min<uint32_t>(end, r->first() + r->count());
        for (uint32_t port = from; port < to; ++port)
            if (!port_map_[port]) port_map_[port] = r.get();
    }
}

template <typename Removes>
size_t Bus::remove_ports(Removes removes) {
    // The spans are copied before the erase because the ranges that hold them are destroyed by it.
    // Remapping waits until afterwards so that no removed range can be entered in the table again.
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (auto& r : io_)
        if (removes(*r)) spans.emplace_back(r->first(), r->count());
    size_t n = std::erase_if(io_, [&](const auto& r) { return removes(*r); });
    for (auto [first, count] : spans) map_ports(first, count);
    return n;
}

PciFunction& Bus::add_pci(uint8_t bus_number, uint8_t device, uint8_t function, std::string owner) {
    // A second function in a used slot is reported and still added, but pci() returns the first
    // match, so configuration cycles keep going to the older one until it is removed.
    if (PciFunction* f = pci(bus_number, device, function))
        report("PCI function " + std::to_string(bus_number) + ":" + std::to_string(device) + "." +
               std::to_string(function) + (owner.empty() ? "" : " of " + owner) + " takes a slot already used" +
               (f->owner().empty() ? "" : " by " + f->owner()));
    pci_.push_back(std::make_unique<PciFunction>(bus_number, device, function, std::move(owner)));
    return *pci_.back();
}

size_t Bus::remove_owner(const std::string& owner) {
    auto mine = [&](const auto& item) { return item->owner() == owner; };
    // The cached window may belong to this owner, and window_for would read through the stale
    // pointer on the next access.
    last_window_ = nullptr;
    // Port ranges take their own path because the port table must be remapped; the returned total
    // counts windows, port ranges and PCI functions.
    size_t ports = remove_ports([&](const IoRange& r) { return r.owner() == owner; });
    return std::erase_if(windows_, mine) + ports + std::erase_if(pci_, mine);
}

void Bus::remove(const RegisterWindow& window) {
    last_window_ = nullptr;
    std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}
void Bus::remove(const IoRange& range) {
    remove_ports([&](const IoRange& r) { return &r == &range; });
}
void Bus::remove(const PciFunction& function) {
    std::erase_if(pci_, [&](const auto& f) { return f.get() == &function; });
}

// Lines are created on first request and held by pointer, so a returned reference stays valid
// while others are added, until reset.
InterruptLine& Bus::irq(unsigned number) {
    auto& line = irqs_[number];
    if (!line) line = std::make_unique<InterruptLine>(number);
    return *line;
}

RegisterWindow* Bus::window_at(PhysAddr address) {
    for (auto& w : windows_)
        if (address >= w->base() && address < w->base() + w->size()) return w.get();
    return nullptr;
}

RegisterWindow* Bus::window_named(const std::string& name) {
    for (auto& w : windows_)
        if (w->name() == name) return w.get();
    return nullptr;
}

PciFunction* Bus::pci(uint8_t bus_number, uint8_t device, uint8_t function) {
    for (auto& f : pci_)
        if (f->bus() == bus_number && f->device() == device && f->function() == function) return f.get();
    return nullptr;
}

std::vector<PciFunction*> Bus::pci_functions() {
    std::vector<PciFunction*> all;
    for (auto& f : pci_) all.push_back(f.get());
    return all;
}

// Hands out physical addresses upwards, each block starting on a page of its own unless a larger
// alignment is asked for. For example, with next_ram_ at 0x100000, a 0x100-byte block whose host
// address ends in 0x234 and alignment 16 gets 0x100234, and the next block starts from 0x101000.
PhysAddr Bus::allocate_ram(void* host, uint32_t size, uint32_t alignment) {
    if (alignment == 0) alignment = 1;
    // Keep the host address's offset within its page, as a real page mapping would.
    PhysAddr page_offset = reinterpret_cast<uintptr_t>(host) & 0xFFF;
    // This result stands only for alignments above 4096, where the host's page offset is dropped;
    // for smaller ones the next line replaces it.
    PhysAddr base = (next_ram_ + alignment - 1) / alignment * alignment;
    if (alignment <= 4096) base = ((next_ram_ + 0xFFF) & ~PhysAddr{0xFFF}) + page_offset;
    next_ram_ = (base + size + 0xFFF) & ~PhysAddr{0xFFF};
    map_ram(base, host, size);
    return base;
}

void Bus::map_ram(PhysAddr address, void* host, uint32_t size) {
    // Two maps are kept in step: by physical address for host_of, and by host address for
    // physical_of and unmap_ram.
    ram_[address] = Ram{static_cast<uint8_t*>(host), size};
    by_host_[static_cast<uint8_t*>(host)] = address;
}

void Bus::unmap_ram(void* host) {
    // Only the exact start pointer given to map_ram matches; a pointer into the middle of a block,
    // or an unknown one, changes nothing.
    auto it = by_host_.find(static_cast<uint8_t*>(host));
    if (it == by_host_.end()) return;
    ram_.erase(it->second);
    by_host_.erase(it);
}

std::optional<PhysAddr> Bus::physical_of(const void* host) const {
    auto p = static_cast<const uint8_t*>(host);
    // upper_bound finds the first block starting beyond p, so the one before it is the only RAM
    // block looked at; the size check then rejects a pointer in the gap after it. Windows are
    // tried next, so a device can also target video memory.
    if (auto it = by_host_.upper_bound(p); it != by_host_.begin()) {
        --it;
        const Ram& r = ram_.at(it->second);
        if (p < r.host + r.size) return it->second + (p - r.host);
    }
    for (auto& w : windows_)
        if (p >= w->data() && p < w->data() + w->size()) return w->base() + (p - w->data());
    return std::nullopt;
}

void* Bus::host_of(PhysAddr address, uint32_t length) {
    auto it = ram_.upper_bound(address);
    if (it != ram_.begin()) {
        --it;
        // The whole length must fit in one block: a transfer running across two adjacent blocks is
        // refused even if both are mapped.
        if (address + length <= it->first + it->second.size) return it->second.host + (address - it->first);
    }
    if (auto* w = window_at(address); w && address + length <= w->base() + w->size())
        return w->data() + (address - w->base());
    return nullptr;
}

bool Bus::dma_read(PhysAddr address, void* buffer, uint32_t length) {
    // DMA copies straight to or from host memory, without the window's read or write and without a
    // log entry. On failure the caller's buffer is left as it was.
    void* src = host_of(address, length);
    if (!src) {
        report("device read of " + std::to_string(length) + " bytes at " + hex(address) + " reaches no memory");
        return false;
    }
    std::memcpy(buffer, src, length);
    return true;
}

bool Bus::dma_write(PhysAddr address, const void* buffer, uint32_t length) {
    void* dst = host_of(address, length);
    if (!dst) {
        report("device write of " + std::to_string(length) + " bytes at " + hex(address) + " reaches no memory");
        return false;
    }
    std::memcpy(dst, buffer, length);
    return true;
}

RegisterWindow* Bus::window_of(const volatile void* host, uint32_t* offset) {
    auto p = reinterpret_cast<const uint8_t*>(const_cast<const void*>(host));
    auto holds = [p](RegisterWindow& w) { return p >= w.data() && p < w.data() + w.size(); };
    // Accesses tend to repeat in one window, so the last hit is tried before the list. The pointer
    // is valid only because every removal of windows clears it.
    if (!last_window_ || !holds(*last_window_)) {
        last_window_ = nullptr;
        for (auto& w : windows_)
            if (holds(*w)) {
                last_window_ = w.get();
                break;
            }
    }
    if (last_window_ && offset) *offset = static_cast<uint32_t>(p - last_window_->data());
    return last_window_;
}

RegisterWindow* Bus::window_for(const volatile void* host, unsigned width) {
    // The last window first, in one comparison of the offset (a host address below the window wraps
    // past its size).
    if (RegisterWindow* w = last_window_) {
        uintptr_t at = reinterpret_cast<uintptr_t>(host) - reinterpret_cast<uintptr_t>(w->data());
        // Subtracting only after at < size is known keeps the difference from wrapping. In a
        // 0x1000-byte window, a 4-byte access at 0xFFD has 3 bytes left and falls through to
        // find_window, which refuses it.
        if (at < w->size() && width <= w->size() - at) return w;
    }
    return find_window(host, width);
}

RegisterWindow* Bus::find_window(const volatile void* host, unsigned width) {
    uint32_t offset = 0;
    RegisterWindow* w = window_of(host, &offset);
    return w && offset + width <= w->size() ? w : nullptr;
}

void Bus::report_unmapped(const volatile void* host, unsigned width, bool write, uint32_t value) {
    std::string where = " at host address " + hex(reinterpret_cast<uintptr_t>(host)) + " outside every mapped window";
    if (write)
        report("register write/" + std::to_string(width) + " of " + hex(value) + where);
    else
        report("register read/" + std::to_string(width) + where);
}

namespace {
uint32_t offset_in(RegisterWindow& w, const volatile void* host) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host) - reinterpret_cast<uintptr_t>(w.data()));
}
}  // namespace

uint32_t Bus::mem_read(const volatile void* host, unsigned width) {
    RegisterWindow* w = window_for(host, width);
    if (!w) {
        report_unmapped(host, width, false, 0);
        return 0xFFFFFFFFu;
    }
    const uint32_t offset = offset_in(*w, host), v = w->read(offset, width);
    // Logged after the read because the value is needed, so whatever the read itself logs comes
    // before this entry.
    record(Space::Memory, false, w->base() + offset, width, v);
    return v;
}

void Bus::mem_write(volatile void* host, uint32_t value, unsigned width) {
    RegisterWindow* w = window_for(host, width);
    if (!w) {
        report_unmapped(host, width, true, value);
        return;
    }
    const uint32_t offset = offset_in(*w, host);
    // Logged before the window acts on it, so accesses set off by the write follow it in the log.
    record(Space::Memory, true, w->base() + offset, width, value);
    w->write(offset, value, width);
}

IoRange* Bus::io_at(uint16_t port, unsigned width) {
    // The first range that holds the port is the first that holds the access, when it holds all of it.
    IoRange* first = port_map_[port];
    if (!first || port + width <= uint32_t(first->first()) + first->count()) return first;
    // The table's range holds the first byte but not the whole access, so a later overlapping
    // range may still take it. With ranges 0x3C0/2 and 0x3C0/16 registered in that order, a 4-byte
    // access at 0x3C0 goes to the second.
    for (auto& r : io_)
        if (port >= r->first() && port + width <= uint32_t(r->first()) + r->count()) return r.get();
    return nullptr;
}

uint32_t Bus::io_read(uint16_t port, unsigned width) {
    if (IoRange* r = io_at(port, width)) {
        uint32_t v = r->read(port, width);
        // The configuration ports are left out because their handlers call config_read and
        // config_write, which log the access themselves in the configuration space.
        if (r != config_ports_) record(Space::Io, false, port, width, v);
        return v;
    }
    report("port read/" + std::to_string(width) + " at " + hex(port) + " reaches no device");
    return 0xFFFFFFFFu;
}

void Bus::io_write(uint16_t port, uint32_t value, unsigned width) {
    if (IoRange* r = io_at(port, width)) {
        if (r != config_ports_) record(Space::Io, true, port, width, value);
        r->write(port, value, width);
        return;
    }
    report("port write/" + std::to_string(width) + " of " + hex(value) + " at " + hex(port) + " reaches no device");
}

uint32_t Bus::config_read(uint8_t bus_number, uint8_t device, uint8_t function, uint8_t offset, unsigned width) {
    PciFunction* f = pci(bus_number, device, function);
    // An absent function reads as all ones in the width asked: 0xFF, 0xFFFF or 0xFFFFFFFF. Four
    // bytes are handled apart because shifting a 32-bit value by 32 is undefined.
    uint32_t v = f ? f->read(offset, width) : (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
    // The logged address packs the target as in the address port without the enable bit: device 1,
    // function 0, offset 0x10 on bus 0 is 0x810. Cycles to absent functions are logged too.
    record(Space::Config, false, uint64_t(bus_number) << 16 | device << 11 | function << 8 | offset, width, v);
    return v;
}

void Bus::config_write(uint8_t bus_number, uint8_t device, uint8_t function, uint8_t offset, uint32_t value,
                       unsigned width) {
    record(Space::Config, true, uint64_t(bus_number) << 16 | device << 11 | function << 8 | offset, width, value);
    if (PciFunction* f = pci(bus_number, device, function)) f->write(offset, value, width);
}

std::vector<Access> Bus::log() const {
    // Unrolls the ring into oldest-first order. With a limit of 4 and six accesses, the slots hold
    // 5, 6, 3, 4 and log_next_ is 2, giving 3, 4, 5, 6. Before the ring fills, log_next_ is 0 and
    // the second part is empty.
    std::vector<Access> out(log_.begin() + static_cast<ptrdiff_t>(log_next_), log_.end());
    out.insert(out.end(), log_.begin(), log_.begin() + static_cast<ptrdiff_t>(log_next_));
    return out;
}

std::vector<Access> Bus::log_of(Space space) const {
    std::vector<Access> out;
    for (auto& a : log())
        if (a.space == space) out.push_back(a);
    return out;
}

std::vector<Access> Bus::log_of(const RegisterWindow& window) const {
    std::vector<Access> out;
    // Selects by physical address, so where windows overlap, accesses served by the other window
    // are included.
    for (auto& a : log())
        if (a.space == Space::Memory && a.address >= window.base() && a.address < window.base() + window.size())
            out.push_back(a);
    return out;
}

void Bus::clear_log() {
    log_.clear();
    log_next_ = 0;
}

void Bus::set_log_limit(size_t accesses) {
    // Put in order first, so that trimming drops the oldest entries and log_next_ can restart at
    // 0; append relies on that both when growing again and when overwriting the oldest slot.
    std::vector<Access> kept = log();
    if (kept.size() > accesses) kept.erase(kept.begin(), kept.end() - static_cast<ptrdiff_t>(accesses));
    log_ = std::move(kept);
    log_.shrink_to_fit();
    log_next_ = 0;
    log_limit_ = accesses;
}

void Bus::append(const Access& a) {
    if (log_.size() < log_limit_) {
        log_.push_back(a);
        return;
    }
    // Once full, log_next_ marks the oldest entry, which is overwritten before the mark moves on
    // and wraps.
    log_[log_next_] = a;
    log_next_ = (log_next_ + 1) % log_limit_;
}

void Bus::report(std::string what) { reports_.push_back(std::move(what)); }

}  // namespace sim
