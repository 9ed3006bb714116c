// The simulated machine's bus: memory-mapped register windows, I/O port ranges, PCI functions,
// interrupt lines and the physical-address map of memory that devices read and write. The platform's
// access routines come through here, so every access reaches its model in order and can be logged;
// an access to nothing is reported, never silently dropped. Several devices may share the bus: each
// registration carries its owner's name, a registration that collides with another is reported, and
// an owner's registrations can be removed together.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/access.h"

namespace sim {

using PhysAddr = uint64_t;

enum class Space : uint8_t { Memory, Io, Config };

struct Access {
    Space space;
    bool write;
    uint64_t address;  // physical address, port number, or (bus << 16 | dev << 11 | fn << 8 | offset)
    unsigned width;    // bytes: 1, 2 or 4
    uint32_t value;
    bool operator==(const Access&) const = default;
};
std::string to_string(const Access& a);

// Read handler: gets the offset, the width and the value memory holds there; returns what the read
// sees. Write handler: gets the offset, width and value; the value has not been stored yet, and is
// stored unless the handler returns false.
using ReadHook = std::function<uint32_t(uint32_t offset, unsigned width, uint32_t stored)>;
using WriteHook = std::function<bool(uint32_t offset, unsigned width, uint32_t value)>;

// Zeroed host memory for a model's large store (video memory, AGP memory, a shadow copy). Stores of a
// megabyte or more are mapped from the system with a guard page behind them, and those a model gives
// up are kept and handed to the next model that asks for the same size, with only the pages the last
// one touched cleared: models built afresh for every test or fuzz input then cost what they use rather
// than fresh pages or a clear of all their memory. What a new store holds is the same either way: zeros.
class Store {
public:
    Store() = default;
    explicit Store(size_t bytes);
    ~Store();
    Store(Store&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr, other.size_ = 0; }
    Store& operator=(Store&& other) noexcept;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Address space with no memory behind it, for views of device ranges a model does not decode:
// touching it faults.
class Reservation {
public:
    explicit Reservation(size_t bytes);
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    uint8_t* base() const { return base_; }

private:
    uint8_t* base_;
    size_t size_;
};

// A window of device memory: registers or video memory. It is backed by host memory, so memory the
// driver touches directly (a frame buffer) works; registers reached through the access routines
// also pass through the hooks and the log.
class RegisterWindow {
public:
    // `align`: the host alignment of the backing store (a page, or more for an aperture that must be).
    RegisterWindow(std::string name, PhysAddr base, uint32_t size, std::string owner = {}, uint32_t align = 4096);

    const std::string& name() const { return name_; }
    const std::string& owner() const { return owner_; }
    PhysAddr base() const { return base_; }
    uint32_t size() const { return size_; }
    uint8_t* data() { return memory_.data() + start_; }  // on a page, as device memory is

    // A handler for the register at `offset` (any width that starts there), or for the whole window.
    void on_read(uint32_t offset, ReadHook hook);
    void on_write(uint32_t offset, WriteHook hook);
    void on_any_read(ReadHook hook) { any_read_ = std::move(hook); }
    void on_any_write(WriteHook hook) { any_write_ = std::move(hook); }

    // Reads of [0, length) return `bytes` (which the caller keeps), before any script or hook: memory a
    // model shows in the window for a while, such as an expansion ROM, read as plain memory. Each such
    // read leaves the offset of its last byte in `*last_read` when given (a model whose reads also
    // latch what they read catches up from there). nullptr ends it.
    void serve_reads(const uint8_t* bytes, uint32_t length, uint32_t* last_read = nullptr) {
        served_ = bytes, served_size_ = bytes ? length : 0, served_last_ = last_read;
    }

    // The next reads of `offset` return these values in turn, then the stored value again.
    void script_reads(uint32_t offset, std::vector<uint32_t> values);

    // Model-side access to the backing store: no hooks, no log.
    uint32_t peek(uint32_t offset, unsigned width = 4) const {
        return offset + width > size_ ? 0 : detail::load(memory_.data() + start_ + offset, width);
    }
    void poke(uint32_t offset, uint32_t value, unsigned width = 4) {
        if (offset + width <= size_) detail::store(memory_.data() + start_ + offset, value, width);
    }

    // Driver-side access through the platform's routines. Served bytes and registers with no script
    // or hook, most of a driver's accesses, are answered here in line.
    uint32_t read(uint32_t offset, unsigned width) {
        if (offset < served_size_ && width <= served_size_ - offset) {
            if (served_last_) *served_last_ = offset + width - 1;
            return detail::load(served_ + offset, width);
        }
        if (scripted_.empty() && !read_hook(offset) && !any_read_) return peek(offset, width);
        return scripted_.empty() ? read_hooked(offset, width) : read_scripted(offset, width);
    }
    void write(uint32_t offset, uint32_t value, unsigned width) {
        if (!write_hook(offset) && !any_write_)
            poke(offset, value & detail::mask_of(width), width);
        else
            write_hooked(offset, value, width);
    }

private:
    std::string name_, owner_;
    PhysAddr base_;
    Store memory_;
    uint32_t size_, start_ = 0;
    const ReadHook* read_hook(uint32_t offset) const {
        if (read_hooks_.empty()) return nullptr;
        if (size_ <= kDenseHooks) return offset < read_at_.size() ? read_at_[offset] : nullptr;
        return sparse_read_hook(offset);
    }
    const WriteHook* write_hook(uint32_t offset) const {
        if (write_hooks_.empty()) return nullptr;
        if (size_ <= kDenseHooks) return offset < write_at_.size() ? write_at_[offset] : nullptr;
        return sparse_write_hook(offset);
    }
    const ReadHook* sparse_read_hook(uint32_t offset) const;
    const WriteHook* sparse_write_hook(uint32_t offset) const;
    uint32_t read_scripted(uint32_t offset, unsigned width);
    uint32_t read_hooked(uint32_t offset, unsigned width);
    void write_hooked(uint32_t offset, uint32_t value, unsigned width);

    std::unordered_map<uint32_t, ReadHook> read_hooks_;
    std::unordered_map<uint32_t, WriteHook> write_hooks_;
    // Looked up on every access of a driver's register loops: in a window of up to kDenseHooks bytes
    // each offset's hook is one load away (the maps' entries, which stay where they are).
    static constexpr uint32_t kDenseHooks = 0x10000;
    std::vector<const ReadHook*> read_at_;
    std::vector<const WriteHook*> write_at_;
    ReadHook any_read_;
    WriteHook any_write_;
    std::map<uint32_t, std::deque<uint32_t>> scripted_;
    const uint8_t* served_ = nullptr;
    uint32_t served_size_ = 0;
    uint32_t* served_last_ = nullptr;
};

// A range of I/O ports. Unhooked ports behave as latches: a read returns the last value written.
class IoRange {
public:
    using ReadFn = std::function<uint32_t(uint16_t port, unsigned width)>;
    using WriteFn = std::function<void(uint16_t port, unsigned width, uint32_t value)>;

    IoRange(std::string name, uint16_t first, uint16_t count, std::string owner = {})
        : name_(std::move(name)), owner_(std::move(owner)), first_(first), count_(count) {}
    const std::string& name() const { return name_; }
    const std::string& owner() const { return owner_; }
    uint16_t first() const { return first_; }
    uint16_t count() const { return count_; }

    void on_read(ReadFn fn) { read_ = std::move(fn); }
    void on_write(WriteFn fn) { write_ = std::move(fn); }
    void script_reads(uint16_t port, std::vector<uint32_t> values);

    uint32_t read(uint16_t port, unsigned width);
    void write(uint16_t port, uint32_t value, unsigned width);

private:
    std::string name_, owner_;
    uint16_t first_, count_;
    ReadFn read_;
    WriteFn write_;
    std::map<uint16_t, uint32_t> latch_;
    std::map<uint16_t, std::deque<uint32_t>> scripted_;
};

// One PCI function: a 256-byte configuration space with BAR sizing, an expansion ROM and a capability
// list, plus hooks for registers a model drives itself.
class PciFunction {
public:
    PciFunction(uint8_t bus, uint8_t device, uint8_t function, std::string owner = {});

    const std::string& owner() const { return owner_; }
    uint8_t bus() const { return bus_; }
    uint8_t device() const { return device_; }
    uint8_t function() const { return function_; }
    // The slot number as the platform packs it: device in bits 0-4, function in bits 5-7.
    uint32_t slot() const { return device_ | function_ << 5; }

    PciFunction& ids(uint16_t vendor, uint16_t device_id, uint8_t revision, uint32_t class_code,
                     uint16_t subsys_vendor = 0, uint16_t subsys_id = 0);
    // BAR `index` decodes `size` bytes (a power of two) at `base`; io selects I/O space.
    PciFunction& bar(unsigned index, uint32_t base, uint32_t size, bool io = false, bool prefetchable = false);
    PciFunction& expansion_rom(uint32_t base, uint32_t size);
    PciFunction& interrupt(uint8_t line, uint8_t pin = 1);
    // Appends a capability (id, then `body` after the next pointer) and links it into the list.
    PciFunction& capability(uint8_t id, const std::vector<uint8_t>& body);

    using ReadHook = std::function<uint32_t(uint8_t offset, unsigned width, uint32_t stored)>;
    using WriteHook = std::function<bool(uint8_t offset, unsigned width, uint32_t value)>;
    void on_read(uint8_t offset, ReadHook hook) { read_hooks_[offset] = std::move(hook); }
    void on_write(uint8_t offset, WriteHook hook) { write_hooks_[offset] = std::move(hook); }
    // Called after the stored configuration changed, by a write or a poke, with what changed: for a
    // model that keeps something the configuration decides up to date.
    void on_change(std::function<void(uint8_t offset, unsigned width)> changed) { changed_ = std::move(changed); }

    uint32_t peek(uint8_t offset, unsigned width = 4) const;
    void poke(uint8_t offset, uint32_t value, unsigned width = 4);

    uint32_t read(uint8_t offset, unsigned width);
    void write(uint8_t offset, uint32_t value, unsigned width);

private:
    std::string owner_;
    uint8_t bus_, device_, function_;
    uint8_t config_[256] = {};
    uint32_t bar_mask_[7] = {};  // six BARs and the expansion ROM: the bits software may write
    uint8_t next_cap_ = 0x40;
    std::map<uint8_t, ReadHook> read_hooks_;
    std::map<uint8_t, WriteHook> write_hooks_;
    std::function<void(uint8_t, unsigned)> changed_;
};

// An interrupt line. The platform connects a service routine; a model raises the line. The platform
// may hold an interrupt while the processor runs at or above the line's level and deliver it later.
class InterruptLine {
public:
    enum class Delivery { Claimed, Unclaimed, Held };
    using Service = std::function<Delivery()>;

    explicit InterruptLine(unsigned number) : number_(number) {}
    unsigned number() const { return number_; }

    void connect(Service service) { service_ = std::move(service); }
    void disconnect() { service_ = nullptr; }
    bool connected() const { return static_cast<bool>(service_); }

    // Delivers one interrupt to the connected routine; an unclaimed or unconnected one is reported.
    void raise();
    // The platform ran the routines for the interrupt it held: one delivery answers every raise
    // held since, as on a level-triggered line.
    void delivered_held(bool claimed);
    unsigned raised() const { return raised_; }
    unsigned claimed() const { return claimed_; }
    unsigned held() const { return held_; }  // raised, not yet delivered

private:
    void count(bool claimed);

    unsigned number_;
    Service service_;
    unsigned raised_ = 0, claimed_ = 0, held_ = 0;
};

class Bus {
public:
    Bus();

    // Removes every device and mapping, clears the log and the reports.
    void reset();

    // A registration that overlaps another (window, port range) or takes a used PCI slot is
    // reported; it is still made, so the first one keeps answering its addresses.
    RegisterWindow& add_window(std::string name, PhysAddr base, uint32_t size, std::string owner = {}, uint32_t align = 4096);
    IoRange& add_io(std::string name, uint16_t first, uint16_t count, std::string owner = {});
    PciFunction& add_pci(uint8_t bus, uint8_t device, uint8_t function = 0, std::string owner = {});
    InterruptLine& irq(unsigned number);
    // Removes every window, port range and PCI function the owner registered; how many went.
    size_t remove_owner(const std::string& owner);
    void remove(const RegisterWindow& window);
    void remove(const IoRange& range);
    void remove(const PciFunction& function);

    RegisterWindow* window_at(PhysAddr address);
    RegisterWindow* window_named(const std::string& name);
    PciFunction* pci(uint8_t bus, uint8_t device, uint8_t function);
    std::vector<PciFunction*> pci_functions();

    // Host memory that devices may reach by physical address (pool, contiguous and common buffers).
    // `allocate_ram` hands out a fresh 32-bit physical range for host memory; `map_ram` places host
    // memory at a chosen address.
    PhysAddr allocate_ram(void* host, uint32_t size, uint32_t alignment = 4096);
    void map_ram(PhysAddr address, void* host, uint32_t size);
    void unmap_ram(void* host);
    std::optional<PhysAddr> physical_of(const void* host) const;
    // Host address of a physical address in RAM or in a window (nullptr when nothing is there).
    void* host_of(PhysAddr address, uint32_t length = 1);

    // Device-side memory access by physical address; false (and a report) when nothing is there.
    bool dma_read(PhysAddr address, void* buffer, uint32_t length);
    bool dma_write(PhysAddr address, const void* buffer, uint32_t length);

    // Driver-side access through the platform: memory by host address inside a mapped window,
    // ports by number, configuration by function and offset.
    uint32_t mem_read(const volatile void* host, unsigned width);
    void mem_write(volatile void* host, uint32_t value, unsigned width);
    // The window that host memory belongs to (for mapping), with the offset into it.
    RegisterWindow* window_of(const volatile void* host, uint32_t* offset = nullptr);
    uint32_t io_read(uint16_t port, unsigned width);
    void io_write(uint16_t port, uint32_t value, unsigned width);
    // Configuration reads of a missing function return all ones, as on a real bus.
    uint32_t config_read(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, unsigned width);
    void config_write(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t value,
                      unsigned width);

    // The ordered log of the latest accesses that came through the platform: it keeps the last
    // log_limit() of them, so a long run stays flat in memory.
    std::vector<Access> log() const;
    std::vector<Access> log_of(Space space) const;
    // Memory accesses that fall inside the window.
    std::vector<Access> log_of(const RegisterWindow& window) const;
    void clear_log();
    void set_logging(bool on) { logging_ = on; }
    // What reset() turns logging back to: a fuzz run, which reads no log, keeps it off for every input.
    void set_logging_default(bool on) { logging_ = logging_default_ = on; }
    static constexpr size_t kDefaultLogLimit = 1u << 16;
    size_t log_limit() const { return log_limit_; }
    void set_log_limit(size_t accesses);

    // Accesses to nothing and other misuse, in order.
    const std::vector<std::string>& reports() const { return reports_; }
    void clear_reports() { reports_.clear(); }
    void report(std::string what);

private:
    struct Ram {
        uint8_t* host;
        uint32_t size;
    };
    // Checked here, in line: a run without logging pays one test an access.
    void record(Space space, bool write, uint64_t address, unsigned width, uint32_t value) {
        if (logging_ && log_limit_ != 0) append(Access{space, write, address, width, value});
    }
    void append(const Access& a);
    // The window that holds all of an access of `width` bytes at `host` (nullptr when none does). The
    // access path takes no local's address and makes its reports apart: the sanitizer guards every
    // such local, on every access.
    RegisterWindow* window_for(const volatile void* host, unsigned width);
    RegisterWindow* find_window(const volatile void* host, unsigned width);
    void report_unmapped(const volatile void* host, unsigned width, bool write, uint32_t value);
    void add_config_ports();
    IoRange* io_at(uint16_t port, unsigned width);
    void map_ports(uint32_t first, uint32_t count);
    template <typename Removes>
    size_t remove_ports(Removes removes);

    static constexpr size_t kPorts = 0x10000;

    std::vector<std::unique_ptr<RegisterWindow>> windows_;
    // The window the last memory access landed in: a driver's accesses come in runs to one window.
    // Forgotten whenever windows go.
    RegisterWindow* last_window_ = nullptr;
    std::vector<std::unique_ptr<IoRange>> io_;
    // For each port, the first range registered that holds it; drivers poll ports in tight loops.
    std::vector<IoRange*> port_map_ = std::vector<IoRange*>(kPorts);
    IoRange* config_ports_ = nullptr;  // not logged: the configuration accesses are, by function
    std::vector<std::unique_ptr<PciFunction>> pci_;
    std::map<unsigned, std::unique_ptr<InterruptLine>> irqs_;
    std::map<PhysAddr, Ram> ram_;                 // by physical address
    std::map<const uint8_t*, PhysAddr> by_host_;  // the same regions by host address
    PhysAddr next_ram_ = 0x00100000;
    uint32_t config_address_ = 0;  // port 0xCF8
    std::vector<Access> log_;  // a ring once full: log_next_ is the oldest entry
    size_t log_next_ = 0;
    size_t log_limit_ = kDefaultLogLimit;
    bool logging_ = true;
    bool logging_default_ = true;
    std::vector<std::string> reports_;
};

// The machine's one bus.
Bus& bus();

}  // namespace sim
