// The board driver's protocol: the one I/O control that carries every request, the driver's
// command numbers and the argument records kestra sends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestra {

constexpr uint32_t kWfaxIoctl = 0x80E82000;  // device type 0x80E8, function 0x800, buffered, any access
constexpr int kDriverVersion = 4300;

struct WfaxIoctlBlock {
    int32_t command;
    void* arg;
    int32_t err;
};
static_assert(sizeof(WfaxIoctlBlock) == 12);

// Driver commands.
enum : int {
    WFAX_INB = 0,
    WFAX_OUTB = 1,
    WFAX_GETSTATUS = 6,
    WFAX_SETSTATUS = 7,
    WFAX_AWAIT_INTERRUPT = 8,
    WFAX_SEND_CMD = 10,
    WFAX_RESET_OLD = 11,
    WFAX_DRAIN = 12,
    WFAX_FILL = 13,
    WFAX_FLUSH = 14,
    WFAX_USER_DRIVER = 15,
    WFAX_ENABLE_DMA = 17,
    WFAX_CHECK_DMA_DONE = 18,
    WFAX_DMA_SETUP = 19,
    WFAX_SET_PORT = 21,
    WFAX_SEND_ALERT = 23,
    WFAX_V_TO_PHYS = 24,
    WFAX_GET_PORT = 25,
    WFAX_SET_SIGNAL = 26,
    WFAX_READ_STATUS = 27,
    WFAX_GETHISTORY = 28,
    WFAX_FREE_DMA = 29,
    WFAX_OBEY_REQUESTS = 30,
    WFAX_CLEAR_OUTPUT_BUFFER = 31,
    WFAX_GET_DMA_USAGE = 32,
    WFAX_READ_MCU = 33,
    WFAX_SET_DMA_SINGLE = 34,
    WFAX_SET_DIRECTION = 35,
    WFAX_SEND_CMD_SYNC = 36,
    WFAX_FILL_NOWAIT = 37,
    WFAX_BLOCK_INB = 38,
    WFAX_BLOCK_OUTB = 39,
    WFAX_AWAIT_INTERRUPT_TIMEOUT = 40,
    WFAX_SHORT_SLEEP = 41,
    WFAX_DMA_TEST = 42,
    WFAX_MAX_INT = 43,
    WFAX_ENABLE_PIO = 44,
    WFAX_FAX_CONFIG = 45,
    WFAX_GET_VERSION = 46,
    WFAX_RESET = 47,
    WFAX_CLEAR_HISTORY = 48,
    WFAX_SYNC_INTRS = 49,
    WFAX_RETAIN_STATE = 55,
};

// Event request, always preceded in memory by its 128-byte event data buffer.
struct WfaxEventRequest {
    int16_t wait;
    int16_t alert;
    int16_t present;
    uint8_t code;
    uint8_t data;
    uint8_t* buffer;
    void* self;
    int16_t reserved;
    int16_t overrun;
    int32_t timeout;
    int32_t timestamp;
    int32_t reserved2;
};
static_assert(sizeof(WfaxEventRequest) == 32 && offsetof(WfaxEventRequest, timeout) == 20);

struct WfaxEventBlock {
    uint8_t data[128];
    WfaxEventRequest request;
};

struct WfaxCommandRequest {
    uint8_t code;
    uint8_t arg;
    int16_t length;
    const void* data;
    int16_t event_waiting;
    int16_t wait;  // in 1; out (SEND_CMD_SYNC) 1 = accepted
    int32_t timeout;
};
static_assert(sizeof(WfaxCommandRequest) == 16);

struct WfaxTransferRequest {
    int32_t count;
    const void* data;
    int16_t event_waiting;
    int16_t wait;
    void* self;
    int32_t pending;
    int32_t timeout;
};
static_assert(sizeof(WfaxTransferRequest) == 24);

struct WfaxPortInfo {
    int32_t port;
    int32_t extra;  // interrupt in the low word, DMA channel in the high word
    int16_t unit;
    int16_t line_type;
};
static_assert(sizeof(WfaxPortInfo) == 12);

struct WfaxAlertRequest {
    int32_t unit;
    uint8_t value;
    uint8_t zero[3];
};
static_assert(sizeof(WfaxAlertRequest) == 8);

struct WfaxHistoryRequest {
    int16_t unit;
    int16_t next;
    int32_t entries_size;
    void* entries;
    int32_t data_size;
    void* data;
    uint8_t board_type;
    uint8_t fw_major, fw_middle, fw_minor;
    uint8_t fw_month, fw_day, fw_year;
    uint8_t cpu;
    char boot[5][2];  // ROM major, minor, month, day, year
    uint8_t pad[2];
};
static_assert(sizeof(WfaxHistoryRequest) == 40 && offsetof(WfaxHistoryRequest, board_type) == 20);

struct WfaxHistoryEntry {
    uint32_t time_low;
    uint32_t time_high;
    uint16_t value;
    uint16_t value2;
    uint16_t code;
    uint16_t seq;
};
static_assert(sizeof(WfaxHistoryEntry) == 16);

struct WfaxTransferSetup {
    int16_t words[3];
};

}  // namespace kestra
