// The fax board's kernel driver as the library sees it, with a scripted model of the board behind
// it: the control device "faxctl" and one device "fax<unit>" per channel behind CreateFileA, the one
// I/O control that carries a command block, per-channel event queues with time stamps and overrun,
// blocking event waits that time-outs and alerts end, firmware that answers reset, identification,
// dialling, call progress and downloads, transfer pipes with a capacity, history rings, and failure
// injection on every request. Everything runs under the machine lock on the virtual clock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim::kestra {

// One channel of a board.
struct ChannelDesc {
    int unit = 0;
    int line_type = 3;  // 1..4 as the driver reports it; 2 = the older family
    int port = 0x300;   // 0 = no channel there
    int irq = 5;
    int dma = 1;
    // Reset report (line type 3).
    uint8_t report_version = 30;
    uint8_t reset_board_type = 2;
    uint8_t country_request = 0;  // 132 or 134 ask for a country code
    uint8_t cpu_type = 0x11;
    bool firmware_present = false;
    uint8_t diagnostics = 0;
    bool reset_ok = true;  // data bit 0 of the reset-complete interrupt
    bool answers_reset = true;  // false: the reset-complete interrupt never comes
    // Identification answer.
    uint8_t board_type = 114;
    uint8_t fw_major = 4, fw_middle = 2, fw_minor = 7;
    uint8_t fw_month = 6, fw_day = 12, fw_year = 101;  // year - 1900
    uint8_t modem_code = 0x2C;
    std::string firmware_id = "SIM-FW 4.2.7";
    uint16_t checksum = 0xBEEF;
    bool checksum_ok = true;
    uint8_t daa_type = 0xFF, daa_status = 0x80, daa_third = 0;
    std::vector<uint8_t> features = {0x00, 0x00, 0x03, 0x00, 0x00};  // bytes 34..38
    int romid_length = 40;
    uint8_t older_board_type = 4;  // answer of the history request on an older-family channel
    // IDISCN carries the hangup code itself (extended firmware) instead of the board's own code.
    bool direct_hangup_codes = true;
    // Answers as a fax: the caller's call progress hears the fax answer tone (IANSWER) instead of
    // a voice answer.
    bool answers_with_fax_tone = false;
};

struct Command {
    uint8_t code;
    uint8_t arg;
    std::vector<uint8_t> data;
    bool sync;
};

// Driver command numbers, as the model knows them.
enum DriverCommand : int {
    kAwaitInterrupt = 8, kSendCmd = 10, kDrain = 12, kFill = 13, kFlush = 14, kEnableDma = 17, kSendAlert = 23,
    kGetPort = 25, kGetHistory = 28, kSetDirection = 35, kSendCmdSync = 36, kFillNowait = 37,
    kAwaitInterruptTimeout = 40, kMaxInt = 43, kEnablePio = 44, kFaxConfig = 45, kGetVersion = 46, kReset = 47,
    kClearHistory = 48, kSyncIntrs = 49, kRetainState = 55, kClearOutputBuffer = 31,
};

class Board {
public:
    explicit Board(std::vector<ChannelDesc> channels);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // ---- scripting
    // Queues an interrupt on a channel, now or after `delay_ms` of virtual time.
    void raise(int unit, uint8_t code, uint8_t data, std::vector<uint8_t> bytes = {}, uint32_t delay_ms = 0);
    // The next `count` requests of `command` on the unit (-1 = the control device), after `after` good
    // ones, fail with the driver errno `err`; a negative err fails the exchange itself with Win32 error -err.
    void fail(int unit, int command, int err, unsigned count = 1, unsigned after = 0);
    void set_driver_version(int version);
    // What the board answers to a dial string: 0 = dialled.
    void set_dial_result(int unit, uint8_t result);
    // A dialled number that rings another channel; any other number rings back without an answer.
    void route(const std::string& number, int unit);
    void set_pipe_capacity(int bytes);
    // The error byte the board reports at the end of a download.
    void set_download_error(int unit, uint8_t error);
    // Events beyond this many per channel are dropped and counted as overrun.
    void set_queue_capacity(size_t events);
    // SEND_CMD_SYNC answers "not yet" this many times before it accepts.
    void set_sync_refusals(int unit, int count);
    // The history request reports this many bytes of entries instead of the ring's true size.
    void set_history_size(int unit, int32_t entry_bytes);
    // The channel's history ring holds `entries` (1..256) from now, or after `delay_ms` of virtual
    // time; entries past a smaller ring's end are lost and the driver reports the new sizes.
    void set_history_entries(int unit, int entries, uint32_t delay_ms = 0);

    // Fax calls: as a receiver the channel answers FTT to the first `times` trainings and RTN to page
    // `page` (from 1); as a transmitter its line drops once it has sent `bytes` of page data.
    void fax_refuse_training(int unit, int times);
    void fax_answer_rtn(int unit, int page);
    void fax_drop_line(int unit, long bytes);

    // Speech: samples that reach the channel from the line (a recording takes them), and every
    // sample the channel played since its last reset.
    void speak(int unit, std::vector<uint8_t> samples, uint32_t delay_ms = 0);
    std::vector<uint8_t> played(int unit) const;

    // ---- observation
    std::vector<Command> commands(int unit) const;
    std::vector<int> requests(int unit) const;
    bool sent(int unit, uint8_t code) const;
    // Bytes received by a download: kind 2 = firmware, 100 + n = font slot n.
    std::vector<uint8_t> downloaded(int unit, int kind) const;
    bool off_hook(int unit) const;
    int fax_config(int unit) const;
    size_t queued(int unit) const;
    // Waits found in a hang of the machine (every thread blocked, nothing due): they fail with EIO
    // and the hang is reported by the user-mode stand-in.
    unsigned hung_waits() const;
    void clear_log(int unit);

    struct Channel;
    struct State;

private:
    std::shared_ptr<State> state_;
};

// Fixture files: a country parameter file of records {code, 202 bytes} with the record length given,
// and a firmware or font image of `size` bytes in a recognisable pattern.
struct CountryRecord {
    uint16_t code;
    std::vector<uint8_t> bytes;  // cut or padded to the record length
};
bool write_country_file(const std::string& path, uint16_t record_length, const std::vector<CountryRecord>& records);
std::vector<uint8_t> image(size_t size, uint8_t seed = 1);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace sim::kestra
