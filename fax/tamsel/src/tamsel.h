// tamsel: every fax channel of the board library as one telephony line. Provider-wide state, the
// line object, the shared line-status records and the board library's entry points bound by ordinal.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "kestra/vell.h"
#include "win32/tspi.h"
#include "win32/windows.h"

namespace tamsel {

constexpr int kUnits = 96;
constexpr DWORD kDefaultRate = 14400;
constexpr char kMappingName[] = "WrenhollowTSPSharedMemory";
constexpr char kEventSource[] = "Wrenhollow TSP";
constexpr char kParametersKey[] = "SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\Parameters";
constexpr char kResetValuesKey[] = "SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\ResetValues";

#pragma pack(push, 1)
// The line's call status as the fax device provider reads it: record offsets 12 to 551.
struct CallStatus {
    char remote_id[22];
    WCHAR routing_info[257];
    int32_t pages;
};
static_assert(sizeof(CallStatus) == 540);

struct TspSharedLineRecord {
    uint32_t reserved;
    int32_t status_class;
    int32_t status_code;
    CallStatus call_status;
};
static_assert(sizeof(TspSharedLineRecord) == 552);
#pragma pack(pop)
constexpr DWORD kMappingBytes = kUnits * sizeof(TspSharedLineRecord);
static_assert(kMappingBytes == 52992);

// The board library's entry points that tamsel uses, bound by the ordinals of its export table.
struct Kestra {
    VellDebugFunc (*DebugFuncSet)(VellDebugFunc);
    int (*DataCP)(VellLine*, VellCallArgs*);
    void (*LineAlert)(VellLineArgs*);
    void (*LineAnswer)(VellLine*, VellCallArgs*);
    VellLine* (*LineAttach)(VellLineArgs*);
    int (*LineCallProgressDisable)(VellLine*, VellCallArgs*);
    int (*LineCallProgressEnable)(VellLine*, VellCallArgs*);
    int (*LineConfig)(VellLine*, VellLineArgs*);
    void (*LineDetach)(VellLine*, VellLineArgs*);
    int (*LineDialString)(VellLine*, VellCallArgs*);
    int (*LineReset)(VellLine*, VellLineArgs*);
    void (*LineTerminateCall)(VellLine*, VellCallArgs*);
    int (*LineWaitForCall)(VellLine*, VellCallArgs*);
    char* (*LinesAvail)(VellLineArgs*);
    void (*LoopCurrentDetectEnable)(VellLine*, VellCallArgs*);
    int (*ToneGet)(VellLine*, VellToneArgs*);
    int (*DebugModeSet)(int);
    int (*TiffClose)(VellTiffArgs*);
    int (*TiffReadIFD)(VellTiffArgs*);
    int (*TiffReadImage)(VellTiffArgs*);
    int (*TiffReadRes)(VellTiffArgs*);
    int (*TiffWriteIFD)(VellTiffArgs*);
    int (*TiffWriteImage)(VellTiffArgs*);
    int (*TiffWriteRes)(VellTiffArgs*);
    VellTiff* (*TiffOpen)(VellTiffArgs*);
    using Fax = int (*)(VellLine*, VellFaxArgs*);
    Fax FaxBeginReceive, FaxBeginSendRaw, FaxBeginSendTiff, FaxEndOfDocument, FaxEndReception, FaxGetRemoteInfo,
        FaxHeader, FaxNextPageRaw, FaxNextPageTiff, FaxRcvPageTiff, FaxSendData, FaxSendPageTiff, FaxSetLocalId,
        FaxSetReceiveFmt, FaxWaitForTraining;
};
// Loads the board library once; null when it or one of its entry points is missing.
const Kestra* kestra();

// The registry parameters, read once per process.
struct Parameters {
    WCHAR did_prefix[128];
    DWORD dtmf_routing_num, dtmf_routing_timeout, loop_cur, whcountry_code, do_debug, country_code;
    char directory[510];
};

struct Provider {
    DWORD device_id_base = 0;
    DWORD permanent_provider_id = 0;
    ASYNC_COMPLETION completion = nullptr;
    DWORD lines = 0;
    int32_t units[kUnits] = {};      // by device index; a unit that failed to start is complemented
    int32_t line_types[kUnits] = {};
    DWORD rates[kUnits] = {};
    struct TspLine* line_table[kUnits] = {};
    Parameters params{};
    bool params_read = false;
    bool cardwake_done = false;
    FILE* debug_file = nullptr;
    HANDLE mapping = nullptr;
    TspSharedLineRecord* records = nullptr;
    // During TSPI_providerInit only.
    HANDLE startup_lock = nullptr;
    HANDLE startup_done = nullptr;
    int startup_count = 0;
};
Provider& provider();

// The line object (opened lines).
struct TspLine {
    HTAPILINE htLine;
    LINEEVENT event_proc;
    uint32_t device_id;
    uint8_t line_type;
    HTAPICALL htCall;
    uint32_t call_state, call_state_mode, media_mode;
    HANDLE worker_done, drop_done, resume;
    HANDLE mutex;
    VellLine* channel;
    bool closing, call_closing, dial_active;
    int32_t state;
    int32_t worker_count;
    bool has_did;
    char did_digits[128];  // the board's 127 digits and room for their terminator
    VellTiff* tiff;
    char file_path[260];  // the job's file (request type 1)
    // The page that the tag callback last read from `tiff`, for re-encoding.
    int32_t page_resolution;
    int32_t page_width;
    int16_t page_length;
    bool reverse_bits;
    int32_t fill_order;
    VellTiffTag xres_entry;
    int32_t page_compression;  // 0 when the page declares none
    uint32_t page_t4_options;
    int32_t pending_mps;  // frame code (37 received, 38 sent) of the last multi-page signal, 0 none
    CallStatus call_status;
    bool transfer_active;
    int32_t rate;
    // The wait-for-call thread is inside its board wait (set under the lock, cleared by the
    // thread as the wait returns and read atomically); while
    // `waiter_held` is set it starts no work on the channel and parks instead.
    bool in_wait;
    bool waiter_held;
};

// Event-log categories and messages.
enum Category : WORD { kHardwareFailure = 1, kHardwareConfiguration = 2, kSystemFailure = 3, kFaxRequest = 5 };
enum Message : DWORD {
    MSG_CREATEMUTEX = 0xC0000007,
    MSG_CREATEEVENT = 0xC0000008,
    MSG_MEMORY = 0xC0000009,
    MSG_RESET_FAILURE = 0xC000000B,
    MSG_RESET_TIMEOUT = 0xC000000C,
    MSG_FIRMWARE_DOWNLOAD = 0xC000000D,
    MSG_ATTACH_FAILURE = 0xC000000E,
    MSG_DRIVER_STARTUP = 0xC000000F,
    MSG_REGISTRY = 0xC0000010,
    MSG_NO_MMR = 0x80000011,
    MSG_UNKNOWN_REQUEST = 0xC0000012,
    MSG_TEMP_NAME = 0xC0000013,
};
// One error entry under the provider's source; the inserts become %2, %3 ... as upper-case hex.
void report_event(WORD category, DWORD id, std::initializer_list<DWORD> inserts = {});

// The platform kind: 2 .. 5 for the NT versions 5.0, 5.1, 5.2 and later, -1 other, -2 unknown.
int os_kind();
// True when the board driver's service runs or starts.
bool board_driver_started();
// Runs the board initialisation tool once per process.
void run_cardwake();
bool read_parameters(Parameters* p);
// 0 all applied, 1 some value unreadable, -1 key or library failure, -3/-4 short path failures.
int reset_and_configure(VellLine* channel);
void report_reset_failure(VellLine* channel);
DWORD rate_of(const VellLine* channel);

// A handle the telephony service passed in is valid only as one of the line table's entries.
TspLine* find_line(const void* handle);
// The line lock, re-entrant for its owner; waits without limit.
void lock(TspLine* line);
void unlock(TspLine* line);

// Holds of the line lock taken through it, released when it goes (also when an exception passes).
class LineLock {
public:
    explicit LineLock(TspLine* line) : line_(line) {}
    ~LineLock() {
        while (held_ > 0) release();
    }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;
    void take() {
        lock(line_);
        ++held_;
    }
    void release() {
        --held_;
        unlock(line_);
    }

private:
    TspLine* line_;
    int held_ = 0;
};

// Messages to the telephony service through the line's event routine (lock held or taken).
// The call state is reported only when it changes and the line has a call.
void set_call_state(TspLine* line, DWORD state, DWORD mode);
// LINE_LINEDEVSTATE with the number of calls, then LINE_ADDRESSSTATE with the number of calls.
void numbers_changed(TspLine* line);
void complete(DRV_REQUESTID request, LONG result);
// Raises the board alert on the line's channel: ends a blocking board call of another thread.
void alert(const TspLine* line);
// Gets the wait-for-call thread out of its board wait and keeps it off the channel until the
// hold is released; the lock is held on entry and on return.
void hold_waiter(TspLine* line);
void release_waiter(TspLine* line);

// The board's event callback that the transfer threads install: counts pages completed after a
// multi-page signal and follows the rate of the session's DCS.
void frame_event(VellLine* channel, int32_t timestamp, uint8_t code, uint8_t length, char* data);

// Starts a send or receive thread on `block` with `transfer_active` set; false, with the flag
// cleared and the block still the caller's, when the thread cannot start. The thread clears the
// flag under the lock when it ends.
bool start_transfer(TspLine* line, LPTHREAD_START_ROUTINE transfer, void* block);

// What a send or receive thread gets from its request: the line and a copy of the page header's
// sender, the local identifier and whether sent pages carry a header.
struct TransferBlock {
    TspLine* line;
    char sender[51];  // the request's 50 bytes, always terminated
    char local_id[51];
    uint32_t header;
};
DWORD WINAPI send_thread(LPVOID block);
DWORD WINAPI receive_thread(LPVOID block);
// The start of either thread: the record zeroed and published, the frame callback installed.
// `while_locked`, when given, runs before the lock is released.
void begin_transfer(TspLine* line, void (*while_locked)(TspLine*));
// The end of either thread: frees the block, writes the result into the record before the
// provider is told, disconnects the call and clears `transfer_active`.
void end_transfer(TransferBlock* block, VellResult result, bool succeeded);
constexpr size_t kRoutingChars = 256;
// Appends narrow text (at most `n` bytes) to the routing information, cut at its 256 characters.
void append_routing(TspLine* line, const char* text, size_t n);
// Phase B's outcome: the remote station's identifier (and on reception its sub-address) into the
// record, the provider told, then the wait for training; false with the failing call's result.
bool remote_and_training(const Kestra& k, TspLine* line, bool receiving, VellResult* result);
// LINE_CALLDEVSPECIFIC with `what` (3 the record changed, 1 the transfer ended).
void tell_provider(const TspLine* line, DWORD what, DWORD_PTR p2 = 0, DWORD_PTR p3 = 0);
// The raw-mode send job of a line of type 4: every page of `tiff` re-encoded for the board.
VellResult raw_send(const Kestra& k, TspLine* line);

// The tag callback of the page reads: keeps the page's geometry and coding in the line whose
// `tiff` the entries come from; 1 (the read stops) for a file of no line or an unreadable resolution.
int page_tags(VellTiff* tiff, VellTiffTag* entry, int tag_arg);
// The received pages of `temp` (the board's one- or two-dimensional T.4) as T.6 pages of `target`;
// 0, or -1 when a page cannot be read or written (the pages before it stay in `target`).
int receive_reencode(const Kestra& k, VellTiff* temp, VellTiff* target, TspLine* line);

// The shared records: created and mapped by initialisation, gone at shutdown.
DWORD create_shared_records();
void close_shared_records();
void publish(const TspLine* line);

}  // namespace tamsel
