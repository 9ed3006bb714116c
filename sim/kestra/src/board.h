// The model's state: channels, their event queues, pipes and history, shared by the driver and the
// firmware halves. Every member is touched only under the machine lock.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <set>

#include "fax.h"
#include "plat/win32.h"
#include "sim/kestra.h"

namespace sim::kestra {

// The request records as the driver reads them from the caller's memory.
struct IoctlBlock {
    int32_t command;
    void* arg;
    int32_t err;
};
struct EventRequest {
    int16_t wait, alert, present;
    uint8_t code, data;
    uint8_t* buffer;
    void* self;
    int16_t reserved, overrun;
    int32_t timeout, timestamp, reserved2;
};
struct CommandRequest {
    uint8_t code, arg;
    int16_t length;
    const uint8_t* data;
    int16_t event_waiting, wait;
    int32_t timeout;
};
struct TransferRequest {
    int32_t count;
    const uint8_t* data;
    int16_t event_waiting, wait;
    void* self;
    int32_t pending, timeout;
};
struct PortInfo {
    int32_t port, extra;
    int16_t unit, line_type;
};
struct AlertRequest {
    int32_t unit;
    uint8_t value, zero[3];
};
struct HistoryRequest {
    int16_t unit, next;
    int32_t entries_size;
    uint8_t* entries;
    int32_t data_size;
    uint8_t* data;
    uint8_t board_type, fw[3], date[3], cpu;
    char boot[10];
    uint8_t pad[2];
};
static_assert(sizeof(IoctlBlock) == 12 && sizeof(EventRequest) == 32 && sizeof(CommandRequest) == 16);
static_assert(sizeof(TransferRequest) == 24 && sizeof(PortInfo) == 12 && sizeof(HistoryRequest) == 40);

constexpr uint32_t kIoctlCode = 0x80E82000;
constexpr int kEintr = 4, kEio = 5, kEnxio = 6, kEbusy = 16, kEfault = 14, kEinval = 22;
constexpr int kHistoryEntries = 256;
constexpr int kHistorySlice = 32;

struct Event {
    uint8_t code = 0, data = 0;
    std::array<uint8_t, 128> bytes{};
    int32_t timestamp = 0;
};

// A channel's speech path as the firmware runs it: what it plays, what it records and its timers.
struct VoiceLink {
    enum Mode { kIdle, kPlaying, kRecording };
    Mode mode = kIdle;
    bool ending = false;          // a play ends once its samples are out
    uint8_t term_digit = 255;     // a play's terminating digit
    int silence_units = 0;        // a recording's silence time-out, 100-ms units (0 = none)
    unsigned silence_generation = 0;
    uint8_t tone_length = 18;     // 5-ms units of a DTMF digit
    bool tone_detect = false;
    std::vector<uint8_t> played;  // every sample the channel played since the last reset
};

struct Fault {
    int command;
    int err;
    unsigned count;
    unsigned after;
};

struct Board::Channel {
    ChannelDesc desc;
    bool open = false;
    bool retain = false;  // RETAIN_STATE seen on the last attachment
    std::deque<Event> queue;
    int overrun = 0;
    int alert = 0;
    std::vector<Command> commands;
    std::vector<int> requests;
    // Firmware state.
    bool firmware_loaded = false;
    bool off_hook = false;
    bool ring_detect = false;
    bool call_progress = false;
    int nrings = 1;
    int rings = 0;  // rings of the incoming call so far
    bool ring_reported = false;  // the incoming call was reported
    bool answered = false;       // the far end of this channel's call answered
    int rings_sent = 0;          // rings of the outgoing call so far
    int peer = -1;        // the channel at the other end of a call
    bool ringing = false;  // an incoming call rings here
    uint64_t ring_timer = 0;
    std::shared_ptr<std::function<void()>> ring_tick;  // keeps the ring cadence alive
    uint8_t dial_result = 0;
    int sync_refusals = 0;
    int fax_config = 0;
    // Transfers: bytes in the pipe, and the download that consumes them.
    std::vector<uint8_t> pipe;
    int download_cmd = -1;
    int download_kind = 0;
    uint8_t download_error = 0;
    std::map<int, std::vector<uint8_t>> downloads;
    // History ring.
    std::array<std::array<uint8_t, 16>, kHistoryEntries> entries{};
    std::array<std::array<uint8_t, kHistorySlice>, kHistoryEntries> slices{};
    int next_entry = 0;
    int history_entries = kHistoryEntries;  // entries the ring holds now (at most kHistoryEntries)
    int32_t history_size_override = 0;  // a size the driver reports instead of its ring's
    FaxLink fax;
    VoiceLink voice;
};

struct Board::State : std::enable_shared_from_this<Board::State> {
    std::map<int, Channel> channels;
    std::vector<Fault> control_faults;
    std::map<int, std::vector<Fault>> faults;
    std::map<std::string, int> routes;
    int version = 4300;
    size_t pipe_capacity = 4096;
    size_t queue_capacity = 64;
    unsigned hung = 0;
    uint16_t sequence = 0;

    Channel* channel(int unit);
    // The firmware's answer to a board command (firmware.cpp).
    void board_command(Channel& ch, const Command& cmd);
    void reset_channel(Channel& ch);
    // Something happened that a wait on another thread may be waiting for.
    void poke() { plat::win32::wake_waiters(); }
    void drain_pipe(Channel& ch);
    // The fax side of the firmware (fax.cpp): its board commands (false = not a fax command), page
    // data from the host, and page data to the host behind the events that came before it (a drain
    // waits while ch.fax.to_host and ch.queue are both empty).
    bool fax_command(Channel& ch, const Command& cmd);
    void fax_transmit(Channel& ch);
    void drain_to_host(Channel& ch, TransferRequest* r);
    // The speech side of the firmware (voice.cpp): its board commands (false = not a voice command),
    // samples from the host while playing, samples from the line while recording, and the discarding
    // of what waits in the pipe.
    bool voice_command(Channel& ch, const Command& cmd);
    void voice_play(Channel& ch);
    void voice_hear(Channel& ch, const std::vector<uint8_t>& samples);
    void clear_output(Channel& ch);
    // Queues an interrupt now (driver.cpp).
    void queue_event(Channel& ch, uint8_t code, uint8_t data, const std::vector<uint8_t>& bytes = {});
    void queue_later(int unit, uint32_t delay_ms, uint8_t code, uint8_t data, std::vector<uint8_t> bytes = {});
    void resize_history(Channel& ch, int entries);
    void history(Channel& ch, uint16_t code, uint16_t value, uint16_t value2, const uint8_t* data = nullptr,
                 size_t len = 0);
};

}  // namespace sim::kestra
