// The board driver: its devices, the request exchange, event waits, transfers and the history.
#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

#include "board.h"
#include "plat/win32.h"
#include "sim/clock.h"

namespace sim::kestra {
namespace {

using Lock = std::unique_lock<std::mutex>;

// Event and alert time stamps come from the virtual clock, so they advance with it and not with
// real time.
int32_t now_ms() { return static_cast<int32_t>(clock().now() / kTicksPerMs); }


class ChannelDevice;

// One Driver serves the control device and all channel devices of a board. Its public methods take
// the machine lock themselves, so a caller must not hold it; the private ones expect it held.
class Driver {
public:
    explicit Driver(std::shared_ptr<Board::State> s) : state_(std::move(s)) {}

    // Errors travel on two levels. The return value is the Win32 result of the exchange itself,
    // while a request the driver turns down still returns ERROR_SUCCESS and carries its errno in
    // block->err.
    DWORD exchange(int unit, bool control, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                   DWORD* returned) {
        if (code != kIoctlCode) return ERROR_INVALID_FUNCTION;
        // The block is answered in place, so input and output must be the same buffer of exactly
        // the block's size.
        if (!in || in != out || in_size != sizeof(IoctlBlock) || out_size != sizeof(IoctlBlock))
            return ERROR_INVALID_PARAMETER;
        auto* block = static_cast<IoctlBlock*>(in);
        Lock lock(plat::win32::machine_lock());
        Board::State& s = *state_;
        Board::Channel* ch = control ? nullptr : s.channel(unit);
        if (!control && !ch) return ERROR_BAD_DEVICE;
        if (ch) {
            // Logged before any injected failure, so Board::requests also lists the requests that
            // failed.
            ch->requests.push_back(block->command);
            s.history(*ch, 18, static_cast<uint16_t>(block->command), request_detail(block->command, block->arg));
        }
        if (int injected = take_fault(control ? s.control_faults : s.faults[unit], block->command)) {
            // Even a failing request takes time.
            static const std::function<std::string()> what = [] { return std::string("a failing request"); };
            // The condition never holds, so this sleeps for one virtual millisecond. A caller that
            // retries a failing request thereby lets the clock move on instead of spinning at one
            // instant.
            plat::win32::block_until(lock, [] { return false; }, clock().now() + kTicksPerMs, what);
            // A negative fault fails the exchange: -5 returns Win32 error 5 and leaves block->err
            // and *returned untouched. A positive one is delivered as the driver's errno.
            if (injected < 0) return static_cast<DWORD>(-injected);
            block->err = injected;
            *returned = sizeof(IoctlBlock);
            return ERROR_SUCCESS;
        }
        block->err = control ? control_request(block->command, block->arg)
                             : channel_request(lock, *ch, block->command, block->arg);
        s.poke();  // an alert, or board work, for a wait on another thread
        *returned = sizeof(IoctlBlock);
        return ERROR_SUCCESS;
    }

    DWORD open(int unit) {
        std::lock_guard lock(plat::win32::machine_lock());
        Board::Channel* ch = state_->channel(unit);
        if (!ch) return ERROR_FILE_NOT_FOUND;
        // A channel has one owner at a time; a second open gets ERROR_BUSY until close clears the
        // flag.
        if (ch->open) return ERROR_BUSY;
        ch->open = true;
        state_->history(*ch, 16, 0, 0);
        return ERROR_SUCCESS;
    }

    void close(int unit) {
        std::lock_guard lock(plat::win32::machine_lock());
        if (Board::Channel* ch = state_->channel(unit)) {
            // Queue, pipe, pending alert and the retain flag all outlive the close, so the next
            // opener finds them as they were.
            ch->open = false;
            state_->history(*ch, 17, 0, 0);
        }
    }

private:
    // What the history keeps of a request beside its number.
    static uint16_t request_detail(int command, const void* arg) {
        // Runs before the request is validated or served, so it must cope with a null argument and
        // sees the values the caller put in, not the answer.
        if (!arg) return 0;
        switch (command) {
        case kSendCmd:
        case kSendCmdSync: return static_cast<const CommandRequest*>(arg)->code;
        case kGetVersion:
        case kSetDirection:
        case kMaxInt: return static_cast<uint16_t>(*static_cast<const int16_t*>(arg));
        case kEnableDma:
        case kEnablePio: return static_cast<uint16_t>(static_cast<const int16_t*>(arg)[0]);
        // The history field has 16 bits, so a larger count keeps its low half: 70000 is recorded
        // as 4464.
        case kDrain: return static_cast<uint16_t>(static_cast<const TransferRequest*>(arg)->count);
        default: return 0;
        }
    }

    // Returns the errno to inject, or 0 for none. The first entry for the command decides alone,
    // so several entries for one command are used up in the order they were added. With after = 1
    // and count = 2 the first request passes, the next two fail and the fourth passes.
    static int take_fault(std::vector<Fault>& faults, int command) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->command != command) continue;
            if (it->after) {
                --it->after;
                return 0;
            }
            // Copied out first, because the erase below destroys the entry.
            int err = it->err;
            if (--it->count == 0) faults.erase(it);
            return err;
        }
        return 0;
    }

    // The control device has no channel of its own, so requests that concern one name the unit in
    // their argument.
    int control_request(int command, void* arg) {
        Board::State& s = *state_;
        if (!arg) return kEfault;
        switch (command) {
        case kGetVersion: *static_cast<int16_t*>(arg) = static_cast<int16_t>(s.version); return 0;
        case kGetPort: return port_info(static_cast<PortInfo*>(arg));
        case kSendAlert: {
            auto* a = static_cast<AlertRequest*>(arg);
            Board::Channel* ch = s.channel(a->unit);
            if (!ch) return kEnxio;
            // Zero in ch->alert means that no alert is pending, so an alert sent with value 0 is
            // stored as 1. The history keeps the value as sent.
            ch->alert = a->value ? a->value : 1;
            s.history(*ch, 30, a->value, 0);
            return 0;
        }
        case kGetHistory: return history_request(static_cast<HistoryRequest*>(arg));
        case kClearHistory: {
            Board::Channel* ch = s.channel(*static_cast<int32_t*>(arg));
            if (!ch) return kEnxio;
            // Just the contents are wiped. The write position and the sequence number go on from
            // where they were.
            for (auto& e : ch->entries) e.fill(0);
            for (auto& d : ch->slices) d.fill(0);
            return 0;
        }
        default: return kEinval;
        }
    }

    int port_info(PortInfo* p) {
        Board::Channel* ch = state_->channel(p->unit);
        // An unknown unit is no error: port 0 is the answer that no channel is there, which lets a
        // caller probe unit after unit.
        if (!ch) {
            p->port = 0;
            p->extra = 0;
            p->line_type = 0;
            return 0;
        }
        p->port = ch->desc.port;
        // Interrupt in the low half and DMA channel in the high half: irq 5 with dma 1 gives
        // 0x10005.
        p->extra = (ch->desc.irq & 0xFFFF) | ch->desc.dma << 16;
        p->line_type = static_cast<int16_t>(ch->desc.line_type);
        return 0;
    }

    // Each entry takes 16 bytes, so the full ring of 256 reports 4096 unless a test has set
    // another size.
    static int32_t entries_size(const Board::Channel& ch) {
        return ch.history_size_override ? ch.history_size_override : ch.history_entries * 16;
    }

    // The sizes are filled in whether or not buffers are given, so a caller can ask with null
    // pointers first and allocate from the answer. The buffers must hold the ring as it is at the
    // time of the second call, which resize_history may have changed in between.
    int history_request(HistoryRequest* h) {
        Board::Channel* ch = state_->channel(h->unit);
        if (!ch) return kEnxio;
        const ChannelDesc& sp = ch->desc;
        h->next = static_cast<int16_t>(ch->next_entry);
        h->entries_size = entries_size(*ch);
        h->data_size = ch->history_entries * kHistorySlice;
        // The KT509 family reports its line interface here.
        h->board_type = sp.line_type == 2 ? sp.older_board_type : sp.line_type == 3 ? sp.daa_type : sp.board_type;
        h->fw[0] = sp.fw_major, h->fw[1] = sp.fw_middle, h->fw[2] = sp.fw_minor;
        // The year is cut to its last digit: 101, which is 2001, is reported as 1.
        h->date[0] = sp.fw_month, h->date[1] = sp.fw_day, h->date[2] = static_cast<uint8_t>(sp.fw_year % 10);
        h->cpu = sp.cpu_type;
        // Fills all ten characters of the field, so no terminating zero follows.
        std::memcpy(h->boot, "0102061501", 10);
        // A driver reporting a size it does not keep writes nothing.
        if (h->entries && !ch->history_size_override)
            for (int i = 0; i < ch->history_entries; ++i) std::memcpy(h->entries + i * 16, ch->entries[i].data(), 16);
        if (h->data)
            for (int i = 0; i < ch->history_entries; ++i)
                std::memcpy(h->data + i * kHistorySlice, ch->slices[i].data(), kHistorySlice);
        return 0;
    }

    int channel_request(Lock& lock, Board::Channel& ch, int command, void* arg) {
        Board::State& s = *state_;
        // These requests are handled ahead of the null check below because they either work
        // without an argument or test for it themselves.
        switch (command) {
        case kRetainState: ch.retain = true; return 0;
        case kClearOutputBuffer:
            // The discard comes first, so a command passed along reaches the board with the old
            // output already gone.
            s.clear_output(ch);
            return arg ? command_request(ch, static_cast<CommandRequest*>(arg), false) : 0;
        case kAwaitInterrupt:
        case kAwaitInterruptTimeout:
            return arg ? await(lock, ch, static_cast<EventRequest*>(arg), command == kAwaitInterruptTimeout) : kEfault;
        default: break;
        }
        if (!arg) return kEfault;
        switch (command) {
        case kGetVersion: *static_cast<int16_t*>(arg) = static_cast<int16_t>(s.version); return 0;
        case kGetPort: {
            auto* p = static_cast<PortInfo*>(arg);
            // The unit is overwritten with the channel's own, so a channel device answers for
            // itself whatever the caller filled in.
            p->unit = static_cast<int16_t>(ch.desc.unit);
            return port_info(p);
        }
        case kGetHistory: {
            auto* h = static_cast<HistoryRequest*>(arg);
            h->unit = static_cast<int16_t>(ch.desc.unit);
            return history_request(h);
        }
        case kReset: {
            auto* mode = static_cast<int16_t*>(arg);
            // The retain flag is good for one reset. If it was set, the channel keeps its state
            // and the caller reads back 1; otherwise the channel is reset and the caller reads 0.
            bool kept = ch.retain;
            ch.retain = false;
            *mode = kept ? 1 : 0;
            s.history(ch, 15, static_cast<uint16_t>(ch.desc.line_type), 0);
            if (!kept) s.reset_channel(ch);
            return 0;
        }
        case kSendCmd:
        case kSendCmdSync: return command_request(ch, static_cast<CommandRequest*>(arg), command == kSendCmdSync);
        case kFill:
        case kFillNowait:
        case kFlush:
        case kDrain: return transfer(lock, ch, command, static_cast<TransferRequest*>(arg));
        case kEnableDma:
        case kEnablePio: {
            auto* w = static_cast<int16_t*>(arg);
            int limit = command == kEnableDma ? 8192 : 1024;
            // The caller asks in w[0] and finds the granted size in w[2], so the argument must
            // span three 16-bit words. A DMA request for 10000 is granted 8192, a PIO request for
            // 1500 gets 1024.
            w[2] = static_cast<int16_t>(w[0] < limit ? w[0] : limit);
            s.history(ch, 44, 0, static_cast<uint16_t>(w[2]));
            return 0;
        }
        case kFaxConfig: ch.fax_config = static_cast<int16_t*>(arg)[0]; return 0;
        // Accepted without effect, so that callers see success.
        case kSetDirection:
        case kMaxInt:
        case kSyncIntrs: return 0;
        default: return kEinval;
        }
    }

    int command_request(Board::Channel& ch, CommandRequest* r, bool sync) {
        if (r->length < 0 || r->length > 512 || (r->length && !r->data)) return kEinval;
        Board::State& s = *state_;
        // A refusal is a success with wait = 0: the command is neither logged nor run, and the
        // caller has to send it again.
        if (sync && ch.sync_refusals > 0) {
            --ch.sync_refusals;
            r->wait = 0;
            r->event_waiting = !ch.queue.empty();
            return 0;
        }
        // The data is copied, since the log keeps the command after the caller's buffer is gone.
        Command cmd{r->code, r->arg, std::vector<uint8_t>(r->data, r->data + r->length), sync};
        // Log and history are written before the board acts, so a command stands ahead of the
        // interrupts it causes.
        ch.commands.push_back(cmd);
        s.history(ch, 1, r->code, r->arg, cmd.data.data(), cmd.data.size());
        s.board_command(ch, cmd);
        if (sync) {
            r->wait = 1;
            // Read after the board has run, so an answer queued at once already shows here.
            r->event_waiting = !ch.queue.empty();
        }
        return 0;
    }

    // Blocks until `ready` holds (true), the deadline passes or the machine hangs (false; a hang is
    // counted). An alert also ends a wait without a deadline. The clock moves while every thread of
    // the process is blocked, this one included.
    template <typename Ready>
    bool run_until(Lock& lock, Board::Channel& ch, const char* awaited, bool has_deadline, Ticks deadline,
                   Ready ready) {
        Board::State& s = *state_;
        std::function<std::string()> what = [&] { return "fax" + std::to_string(ch.desc.unit) + ": " + awaited; };
        // With a deadline an alert does not end the wait by itself; it stays pending for a later
        // event wait.
        auto woken = [&] { return ready() || (!has_deadline && ch.alert != 0); };
        auto end = plat::win32::block_until(lock, woken, has_deadline ? deadline : plat::win32::kForever, what);
        if (end == plat::win32::WaitEnd::hung) ++s.hung;
        // The condition is tested afresh, so a wait that an alert ended returns false unless the
        // condition holds too. The transfers then look at ch.alert to tell kEintr from kEio.
        return ready();
    }

    int await(Lock& lock, Board::Channel& ch, EventRequest* r, bool timed) {
        Board::State& s = *state_;
        bool wait = r->wait != 0;
        // A negative time-out means no deadline, just as in the untimed command; zero is a
        // deadline that is due at once.
        bool has_deadline = timed && r->timeout >= 0;
        Ticks deadline = clock().now() + (has_deadline ? static_cast<Ticks>(r->timeout) * kTicksPerMs : 0);
        r->alert = r->present = 0;
        r->overrun = 0;
        auto ready = [&] { return ch.alert != 0 || !ch.queue.empty(); };
        // A time-out is not an error here: it falls through and returns 0 with neither `present`
        // nor `alert` set. Without a deadline the one way to fail is a hang, as `ready` already
        // covers alerts.
        if (!ready() && wait && !run_until(lock, ch, "an event", has_deadline, deadline, ready) && !has_deadline)
            return kEio;
        // The overrun count is handed over once, along with whatever this call returns, and starts
        // again from zero.
        if (ch.overrun) {
            r->overrun = static_cast<int16_t>(ch.overrun);
            s.history(ch, 25, 0, 0);
            ch.overrun = 0;
        }
        // An alert goes ahead of queued events. They stay in the queue for the following calls.
        if (ch.alert) {
            r->alert = static_cast<int16_t>(ch.alert);
            r->timestamp = now_ms();
            ch.alert = 0;
            s.history(ch, 39, kAwaitInterrupt, 255);
            return 0;
        }
        if (ch.queue.empty()) {
            s.history(ch, 24, 0, 0);
            return 0;
        }
        Event e = ch.queue.front();
        ch.queue.pop_front();
        r->present = 1;
        r->code = e.code;
        r->data = e.data;
        r->timestamp = e.timestamp;
        // All 128 bytes are copied however few the event carried, so a buffer must have room for
        // them.
        if (r->buffer) std::memcpy(r->buffer, e.bytes.data(), e.bytes.size());
        s.history(ch, 39, kAwaitInterrupt, e.code);
        return 0;
    }

    int transfer(Lock& lock, Board::Channel& ch, int command, TransferRequest* r) {
        Board::State& s = *state_;
        // Unlike in `await`, a time-out of 0 means no deadline here.
        bool has_deadline = r->timeout > 0;
        Ticks deadline = clock().now() + (has_deadline ? static_cast<Ticks>(r->timeout) * kTicksPerMs : 0);
        if (command == kDrain) {
            if (r->count < 0 || (r->count && !r->data)) return kEinval;
            // A queued event ends the wait as well as page data does, so the caller can fetch the
            // events that belong before the data.
            auto ready = [&] { return !ch.fax.to_host.empty() || !ch.queue.empty(); };
            if (r->wait && !run_until(lock, ch, "page data", has_deadline, deadline, ready)) {
                if (!has_deadline) return ch.alert ? kEintr : kEio;
                // A time-out is reported by writing -1 into the request, which itself still
                // succeeds; flush and fill below do the same.
                r->timeout = -1;
            }
            s.drain_to_host(ch, r);
            r->event_waiting = !ch.queue.empty();
            return 0;
        }
        if (command == kFlush) {
            // Gives the consumer its chance first. If that empties the pipe, the wait below ends
            // at once.
            s.drain_pipe(ch);
            bool done = run_until(lock, ch, "the pipe to drain", has_deadline, deadline, [&] { return ch.pipe.empty(); });
            if (!done && !has_deadline) return ch.alert ? kEintr : kEio;
            if (!done && has_deadline) r->timeout = -1;
            // The bytes still in the pipe: 0 after a complete flush, more after a time-out.
            r->count = static_cast<int32_t>(ch.pipe.size());
            r->event_waiting = !ch.queue.empty();
            s.history(ch, 8, 0, 0);
            return 0;
        }
        if (r->count < 0 || (r->count && !r->data)) return kEinval;
        auto room = [&] { return s.pipe_capacity - ch.pipe.size(); };
        // A fill waits just while the pipe is completely full; any free space lets it go on with a
        // part. kFillNowait never waits and may take 0 bytes.
        if (command == kFill && room() == 0 && r->count > 0) {
            bool got = run_until(lock, ch, "room in the pipe", has_deadline, deadline, [&] { return room() > 0; });
            if (!got && !has_deadline) return ch.alert ? kEintr : kEio;
            if (!got) r->timeout = -1;
        }
        // Takes what fits and reports it in `count`, leaving the rest to the caller. With a
        // capacity of 4096 and 4000 bytes in the pipe, a fill of 200 takes 96.
        size_t take = std::min(room(), static_cast<size_t>(r->count));
        ch.pipe.insert(ch.pipe.end(), r->data, r->data + take);
        s.drain_pipe(ch);
        r->count = static_cast<int32_t>(take);
        // Measured after drain_pipe, so it shows what the board has yet to consume.
        r->pending = static_cast<int32_t>(ch.pipe.size());
        r->event_waiting = !ch.queue.empty();
        // The two 16-bit fields hold the low and high halves of the byte count.
        s.history(ch, 12, static_cast<uint16_t>(take), static_cast<uint16_t>(take >> 16));
        return 0;
    }

    // Shared with the Board, so a device that is still held keeps valid state after the Board is
    // gone.
    std::shared_ptr<Board::State> state_;
};

// Forwards the calls of one device name to the shared Driver. The control device keeps no open
// state, so it can be opened any number of times.
class ChannelDevice : public plat::win32::Device {
public:
    ChannelDevice(std::shared_ptr<Driver> d, int unit, bool control) : driver_(std::move(d)), unit_(unit), control_(control) {}
    DWORD open() override { return control_ ? ERROR_SUCCESS : driver_->open(unit_); }
    void close() override {
        if (!control_) driver_->close(unit_);
    }
    DWORD ioctl(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) override {
        return driver_->exchange(unit_, control_, code, in, in_size, out, out_size, returned);
    }

private:
    std::shared_ptr<Driver> driver_;
    int unit_;
    bool control_;
};

}  // namespace

// Returns null for an unknown unit, which callers have to check. The map's nodes do not move, so
// the pointer stays good when other channels are inserted.
Board::Channel* Board::State::channel(int unit) {
    auto it = channels.find(unit);
    return it == channels.end() ? nullptr : &it->second;
}

void Board::State::queue_event(Channel& ch, uint8_t code, uint8_t data, const std::vector<uint8_t>& bytes) {
    // A dropped event leaves no history entry and wakes nobody; the overrun count is its one
    // trace, and the next event wait reports it.
    if (ch.queue.size() >= queue_capacity) {
        ++ch.overrun;
        return;
    }
    Event e;
    e.code = code;
    e.data = data;
    // Shorter data leaves zeros behind it and longer data is cut at 128 bytes.
    std::copy_n(bytes.begin(), std::min(bytes.size(), e.bytes.size()), e.bytes.begin());
    e.timestamp = now_ms();
    ch.queue.push_back(e);
    history(ch, 6, code, data, e.bytes.data(), e.bytes.size());  // the interrupt as it arrives
    // Comes after the push, so that a woken wait finds the event in the queue.
    poke();
}

void Board::State::queue_later(int unit, uint32_t delay_ms, uint8_t code, uint8_t data, std::vector<uint8_t> bytes) {
    Channel* ch = channel(unit);
    if (!ch) return;
    if (delay_ms == 0) {
        queue_event(*ch, code, data, bytes);
        return;
    }
    // The callback holds the state weakly and looks the unit up again when it runs. An event that
    // falls due after the board is gone is thus dropped, and a pending one does not keep the state
    // alive.
    clock().schedule_in(static_cast<Ticks>(delay_ms) * kTicksPerMs, [self = weak_from_this(), unit, code, data, bytes] {
        auto s = self.lock();
        if (!s) return;
        if (Channel* c = s->channel(unit)) s->queue_event(*c, code, data, bytes);
    });
}

// Writes one 16-byte entry, low byte first: wall-clock time in bytes 0 to 7, then value, value2,
// code and sequence number at two bytes each. The data goes into the slice of the same index, so
// the two arrays must move together.
void Board::State::history(Channel& ch, uint16_t code, uint16_t value, uint16_t value2, const uint8_t* data,
                           size_t len) {
    auto& e = ch.entries[ch.next_entry];
    uint64_t t = plat::win32::wall_clock_at(clock().now());
    // One counter runs across all channels, so entries from different rings can be put in order.
    // It wraps after 65535.
    uint16_t seq = ++sequence;
    uint8_t raw[16];
    for (int i = 0; i < 8; ++i) raw[i] = static_cast<uint8_t>(t >> (8 * i));
    raw[8] = static_cast<uint8_t>(value), raw[9] = static_cast<uint8_t>(value >> 8);
    raw[10] = static_cast<uint8_t>(value2), raw[11] = static_cast<uint8_t>(value2 >> 8);
    raw[12] = static_cast<uint8_t>(code), raw[13] = static_cast<uint8_t>(code >> 8);
    raw[14] = static_cast<uint8_t>(seq), raw[15] = static_cast<uint8_t>(seq >> 8);
    std::memcpy(e.data(), raw, 16);
    auto& slice = ch.slices[ch.next_entry];
    slice.fill(0);
    // The first byte of a slice holds the length, which leaves 31 for data: the 128 bytes of an
    // event are cut to 31.
    size_t n = std::min(len, slice.size() - 1);
    slice[0] = static_cast<uint8_t>(n);
    if (n) std::memcpy(slice.data() + 1, data, n);
    // Wraps at the ring's present size, not at the array's, so the oldest entry is overwritten
    // next.
    ch.next_entry = (ch.next_entry + 1) % ch.history_entries;
}

// Entries past the new end are lost, as when the driver rebuilds a smaller ring.
void Board::State::resize_history(Channel& ch, int entries) {
    entries = std::clamp(entries, 1, kHistoryEntries);
    // Clearing the part that is cut off also means that a ring grown again later shows zeros there
    // and no stale entries.
    for (int i = entries; i < kHistoryEntries; ++i) {
        ch.entries[i].fill(0);
        ch.slices[i].fill(0);
    }
    ch.history_entries = entries;
    // Brings the write position back inside the ring: position 200 in a ring cut to 64 becomes 8.
    ch.next_entry %= entries;
}

Board::Board(std::vector<ChannelDesc> channels) : state_(std::make_shared<State>()) {
    // The channels are filled in before any device is registered, so an open cannot find its
    // channel missing. Of two descriptions with the same unit, the later one wins.
    for (auto& desc : channels) state_->channels[desc.unit].desc = desc;
    auto driver = std::make_shared<Driver>(state_);
    plat::win32::register_device("faxctl", std::make_shared<ChannelDevice>(driver, -1, true));
    for (auto& desc : channels)
        plat::win32::register_device("fax" + std::to_string(desc.unit),
                                     std::make_shared<ChannelDevice>(driver, desc.unit, false));
}

Board::~Board() {
    plat::win32::unregister_device("faxctl");
    std::lock_guard lock(plat::win32::machine_lock());
    for (auto& [unit, ch] : state_->channels) plat::win32::unregister_device("fax" + std::to_string(unit));
}

void Board::raise(int unit, uint8_t code, uint8_t data, std::vector<uint8_t> bytes, uint32_t delay_ms) {
    std::lock_guard lock(plat::win32::machine_lock());
    // A unit the board does not have is ignored. Without a delay the interrupt is in the queue
    // when this returns.
    state_->queue_later(unit, delay_ms, code, data, std::move(bytes));
    state_->poke();
}

void Board::fail(int unit, int command, int err, unsigned count, unsigned after) {
    std::lock_guard lock(plat::win32::machine_lock());
    // Any negative unit selects the control device's list. Entries are appended, so repeated calls
    // for one command line up behind each other.
    auto& list = unit < 0 ? state_->control_faults : state_->faults[unit];
    list.push_back(Fault{command, err, count, after});
}

void Board::set_driver_version(int version) {
    std::lock_guard lock(plat::win32::machine_lock());
    state_->version = version;
}

void Board::set_dial_result(int unit, uint8_t result) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (Channel* ch = state_->channel(unit)) ch->dial_result = result;
}

void Board::route(const std::string& number, int unit) {
    std::lock_guard lock(plat::win32::machine_lock());
    state_->routes[number] = unit;
}

void Board::set_pipe_capacity(int bytes) {
    std::lock_guard lock(plat::win32::machine_lock());
    state_->pipe_capacity = static_cast<size_t>(bytes);
}

void Board::set_download_error(int unit, uint8_t error) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (Channel* ch = state_->channel(unit)) ch->download_error = error;
}

void Board::set_queue_capacity(size_t events) {
    std::lock_guard lock(plat::win32::machine_lock());
    // Applies from the next interrupt on; events already queued stay even if they exceed the new
    // limit.
    state_->queue_capacity = events;
}

void Board::set_history_size(int unit, int32_t entry_bytes) {
    std::lock_guard lock(plat::win32::machine_lock());
    // Zero brings the true size back. While another size is set, history requests leave the
    // caller's entry buffer unwritten.
    if (Channel* ch = state_->channel(unit)) ch->history_size_override = entry_bytes;
}

void Board::set_history_entries(int unit, int entries, uint32_t delay_ms) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (delay_ms == 0) {
        if (Channel* ch = state_->channel(unit)) state_->resize_history(*ch, entries);
        return;
    }
    // Looks the channel up again when it runs, as queue_later does, so that a resize outliving the
    // board does nothing.
    clock().schedule_in(static_cast<Ticks>(delay_ms) * kTicksPerMs, [self = state_->weak_from_this(), unit, entries] {
        auto s = self.lock();
        if (!s) return;
        if (Channel* c = s->channel(unit)) s->resize_history(*c, entries);
    });
}

void Board::set_sync_refusals(int unit, int count) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (Channel* ch = state_->channel(unit)) ch->sync_refusals = count;
}

std::vector<Command> Board::commands(int unit) const {
    std::lock_guard lock(plat::win32::machine_lock());
    Channel* ch = state_->channel(unit);
    // A copy, because the lock ends with the call and the log may grow right after.
    return ch ? ch->commands : std::vector<Command>{};
}

std::vector<int> Board::requests(int unit) const {
    std::lock_guard lock(plat::win32::machine_lock());
    Channel* ch = state_->channel(unit);
    return ch ? ch->requests : std::vector<int>{};
}

bool Board::sent(int unit, uint8_t code) const {
    // Works on the copy from commands(), which takes the machine lock. Taking it here as well
    // would deadlock, as the mutex is not recursive.
    for (auto& c : commands(unit))
        if (c.code == code) return true;
    return false;
}

std::vector<uint8_t> Board::downloaded(int unit, int kind) const {
    std::lock_guard lock(plat::win32::machine_lock());
    Channel* ch = state_->channel(unit);
    if (!ch) return {};
    auto it = ch->downloads.find(kind);
    return it == ch->downloads.end() ? std::vector<uint8_t>{} : it->second;
}

bool Board::off_hook(int unit) const {
    std::lock_guard lock(plat::win32::machine_lock());
    Channel* ch = state_->channel(unit);
    return ch && ch->off_hook;
}

int Board::fax_config(int unit) const {
    std::lock_guard lock(plat::win32::machine_lock());
    Channel* ch = state_->channel(unit);
    // -1 stands for an unknown unit; a channel that was never configured reports 0.
    return ch ? ch->fax_config : -1;
}

size_t Board::queued(int unit) const {
    std::lock_guard lock(plat::win32::machine_lock());
    Channel* ch = state_->channel(unit);
    return ch ? ch->queue.size() : 0;
}

unsigned Board::hung_waits() const {
    std::lock_guard lock(plat::win32::machine_lock());
    return state_->hung;
}

void Board::clear_log(int unit) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (Channel* ch = state_->channel(unit)) {
        // Clears the two logs alone. The event queue, the history ring and the count of hung waits
        // remain.
        ch->commands.clear();
        ch->requests.clear();
    }
}

}  // namespace sim::kestra
