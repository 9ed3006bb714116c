// Shared inside the library: board command and interrupt codes, small helpers on a line, and the
// routines one file offers the others.
#pragma once

#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "kestra/vell.h"
#include "kestra/vell37.h"
#include "kestra/src/wfax.h"

namespace kestra {

// Allocation tags.
enum { TAG_LINE = 1, TAG_LINES_AVAIL = 2, TAG_FONT_NAME = 3, TAG_HISTORY = 4, TAG_FOPEN = 13 };

// Board commands of the newer family.
constexpr int
    NCMD_DEBUGGING = 21, NCMD_ROMID = 22, NCMD_DIAL_PARAM = 24, NCMD_RING_PARAM = 25, NCMD_TONE_LEN = 26,
    NCMD_TONE_INTERDIGIT = 27, NCMD_PULSE_INTERDIGIT = 28, NCMD_PULSE_MAKE = 29, NCMD_PULSE_BREAK = 30,
    NCMD_NUM_RINGS = 31, NCMD_PCM_SETUP = 34, NCMD_SET_COUNTRY_CODE = 35, NCMD_ENABLE_TONE_DET = 36,
    NCMD_LOOP_CURRENT_MON = 37, NCMD_DIS_RING_DET = 38, NCMD_ENA_RING_DET = 39, NCMD_DIAL_TYPE = 40,
    NCMD_BEEP_ENABLE = 41, NCMD_DIS_CALL_PROG = 42, NCMD_ENA_CALL_PROG = 43, NCMD_SET_CALL_PARA = 44,
    NCMD_SET_DID = 45, NCMD_PHONE_PARAM = 46, NCMD_DID_PARAMS = 47, NCMD_HANG_UP = 48, NCMD_PICK_UP = 49,
    NCMD_HANG_UP_LOCAL = 50, NCMD_DIAL_STRING = 55, NCMD_MODEM_SETUP = 64, NCMD_FAX_FMT_PARAMS = 65,
    NCMD_T30_PARAM = 66, NCMD_NSF = 67, NCMD_BIT_RATE = 68, NCMD_ID_STRING = 69, NCMD_POLL_BUTTON = 70,
    NCMD_ERROR_CHECKING = 71, NCMD_ERROR_PARAM = 72, NCMD_RECEIVE_LEVEL = 73, NCMD_FILTER_COEF = 74,
    NCMD_CP_GENERATION = 75, NCMD_NSS = 78, NCMD_TRANSMIT_LEVELS = 79, NCMD_RECV_FMT = 86, NCMD_XMIT_FMT = 87,
    NCMD_FONT_DOWNLOAD = 89, NCMD_SET_PAGE_PARAM = 90, NCMD_VOICE_SWITCH = 91, NCMD_SPEECH_ALTER = 93,
    NCMD_ENHANCED_MODE = 95, NCMD_T30_CONTINUE = 96, NCMD_DOWNLOAD = 97, NCMD_KT_MINI_CP_PARAMS = 100;

// Board commands of the older family.
constexpr int
    OCMD_WRITE_ANALOG = 4, OCMD_DTMF_IDGT_TIME = 19, OCMD_DTMF_LENGTH = 23, OCMD_PULSE_INTERDIGIT = 27,
    OCMD_PULSE_BREAK = 31, OCMD_DISABLE_RING_DETECT = 32, OCMD_ENABLE_RING_DETECT = 33,
    OCMD_DISABLE_TOUCH_TONE_DETECT = 34, OCMD_ENABLE_TOUCH_TONE_DETECT = 35, OCMD_NRINGS_1 = 49,
    OCMD_SET_DTMF_ENCODING = 76, OCMD_PULSE_MAKE = 77, OCMD_ANSWER = 112, OCMD_HANGUP = 113,
    OCMD_ENABLE_CALL_PROGRESS = 115, OCMD_DIAL_STRING = 117, OCMD_STRING_DIAL_PARAM = 118,
    OCMD_ENABLE_LOOP_DETECT = 120;

// Interrupts of the newer family.
constexpr int
    NINT_IERROR = 1, NINT_IRSDONE = 3, NINT_IDREADY = 4, NINT_CMD_COMPLETE = 5, NINT_DLOAD_DONE = 6,
    NINT_LOOPLOST = 7, NINT_ITTDONE = 8, NINT_ISTRDNE = 10, NINT_TONE_DETECT = 11, NINT_IRING = 12,
    NINT_IDISCN = 14, NINT_TONE_DONE = 15, NINT_DEBUG_DATA = 20, NINT_ILOW = 24, NINT_IHI = 25,
    NINT_IANSWER = 26, NINT_CALL_PROG = 27, NINT_SILENCE_TIMEOUT = 31, NINT_IFXSTAT = 33, NINT_ICNFIRM = 35,
    NINT_LINE_PARAM = 36, NINT_FSK_RECV = 37, NINT_FSK_XMIT = 38, NINT_TIMING_INFO = 39,
    NINT_PAGE_COMPLETE = 42, NINT_CONT_PAGE_COMPL = 43, NINT_IDIRCHG = 48, NINT_VOICE_ALERT = 49,
    NINT_T30_HOLDUP = 50, NINT_SPEECH_DONE = 56, NINT_ISDN_STATUS = 58, NINT_IMPOSSIBLE = 0x7F;

// Interrupts of the older family.
constexpr int
    OINT_DMA_TO_PC_STOPPED = 20, OINT_DMA_TO_BOARD_STOPPED = 21, OINT_SOUND_DONE_NO_DIALTONE = 34,
    OINT_SOUND_DONE_DIALTONE_PRESENT = 35, OINT_END_OF_TT = 36, OINT_SILENCE_TIMEOUT = 37,
    OINT_RING_DETECT = 48, OINT_NO_LOOP_CURRENT = 50, OINT_CALL_PROGRESS_LOW = 54,
    OINT_CALL_PROGRESS_HI = 55, OINT_ERROR = 56, OINT_STRING_DIAL_COMPLETE = 57,
    OINT_CALL_PROGRESS_RESULT = 59;

constexpr int kAlertCommand = 255;
constexpr int kAlertCancelled = 254;

// Line states.
enum { LS_IDLE = 0, LS_RINGING = 1, LS_CONNECTED = 2, LS_DIALLING = 6, LS_RESETTING = 8, LS_RETAINED = 12 };

// Reset_status bits that make a reset or an applied configuration fail.
constexpr uint32_t kResetFailMask = 0x3B98500;

inline bool newer_family(const VellLine* line) { return line->Capabilities[7] & 0x04; }
inline bool extended_firmware(const VellLine* line) { return line->Capabilities[7] & 0x10; }
// The call is over: a hangup code or an alert is pending.
inline bool line_down(const VellLine* line) { return line->Disconnect != 0 || line->Send_alert != 0; }

inline void set_result(VellResult* r, int status_class, int code) {
    r->status_class = status_class;
    r->code = code;
}

// The text of an errno value as the C run time gives it.
const char* errno_text(int err);

// Trace that ignores the mask (failures the caller must always see).
void trace_always(VellLine* line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Whether a trace of `category` would be written.
bool trace_enabled(int category);
// The configuration key "debug": trace everything, to `file` when one is named.
void trace_to_file(const char* file);

// A board command with its data bytes.
int send_command(VellLine* line, int cmd, int arg, std::initializer_list<uint8_t> data);
inline int send_command(VellLine* line, int cmd, int arg) { return VellLineSendCmd(line, cmd, arg, 0, nullptr); }

// Takes every event already waiting, without blocking, while the line stays up.
void fetch_pending(VellLine* line);
// Milliseconds from *last to now, moving *last to now; the millisecond clock wraps.
inline int32_t millis_since(int32_t* last) {
    int32_t now = _wh_millitime();
    int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(*last));
    *last = now;
    return elapsed;
}
// Blocking fetches until `code` arrives as Last command; false when the line went down first.
bool wait_for_interrupt(VellLine* line, int code);
// The result of an operation whose board command the driver refused: the hangup the refusal caused,
// or a driver error when it left the line up (an interrupted request).
void set_res_refused(VellLine* line, VellResult* r);

// Board reset, with or without clearing the line first.
int board_reset(VellLine* line, VellLineArgs* a, bool full_clear);
// The board-specific set-up at the end of applying a configuration.
int older_family_setup(VellLine* line);
int kt509_firmware_download(VellLine* line, VellLineArgs* a);
int newer_family_setup(VellLine* line, VellLineArgs* a);
// The default configuration and the built-in USA phone parameters.
void load_config_defaults(VellLine* line);
void load_usa_country(VellLine* line);
void read_country_file(VellLine* line);
void release_font_names(VellLine* line);

// Moves data to the board with a start command, ending with the completion interrupt.
int block_transfer(VellLine* line, const uint8_t* data, int length, int start_cmd, int start_arg, int end_arg,
                   int completion, uint8_t* reply, VellResult* r, int* done);

// The frame ring of the T.30 monitor.
void t30_monitor(VellLine* line, int sent, const uint8_t* frame, int length);
// Advice-of-charge elements of an ISDN status report.
void isdn_status(VellLine* line, const uint8_t* data, int length);
// Sends the local identifier.
void send_local_id(VellLine* line, const char* id);
// An identifier as the board takes it: the last `room` characters from the last to the first, then spaces.
void reversed_id(uint8_t* out, const char* id, size_t room);

// Name tables.
const char* command_name(const VellLine* line_or_type, int code);
const char* interrupt_name(const VellLine* line_or_type, int code);
const char* driver_command_name(int command);
const char* call_progress_name(int code);
const char* t30_frame_name(uint8_t fcf);
// A line pointer of 0..4 stands for a line type, not a line.
inline bool is_real_line(const VellLine* line) { return reinterpret_cast<uintptr_t>(line) > 4; }
int line_type_of(const VellLine* line);

// Formats into a fixed buffer, never past its end.
template <size_t N>
void format_to(char (&buf)[N], const char* fmt, ...) __attribute__((format(printf, 2, 3)));
template <size_t N>
void format_to(char (&buf)[N], const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, N, fmt, args);
    va_end(args);
}

}  // namespace kestra
