// Names of board commands, interrupts, driver commands, call-progress results and T.30 frames, and
// the command and interrupt trace lines built from them.
#include <atomic>
#include <cstdio>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

struct CodeName {
    int code;
    const char* name;
};

const CodeName kNewerCommands[] = {
    {0, "NULL"}, {1, "RESET"}, {6, "KT_REFLECT"}, {7, "KT_INTERRUPT"}, {9, "KT_RAM_CHECK"}, {12, "KT_WRITE_FIFO"},
    {13, "KT_READ_FIFO"}, {14, "KT_TEST_DMA_FR"}, {15, "KT_TEST_DMA_TO"}, {17, "FIFO_DIRECTION"},
    {20, "TRANSFER_MODE"}, {21, "DEBUGGING"}, {22, "ROMID"}, {24, "DIAL_PARAM"}, {25, "RING_PARAM"},
    {26, "TONE_LEN"}, {27, "TONE_INTERDIGIT"}, {28, "PULSE_INTERDIGIT"}, {29, "PULSE_MAKE"}, {30, "PULSE_BREAK"},
    {31, "NUM_RINGS"}, {32, "DMA_MULTIPLIER"}, {33, "HW_SETUP"}, {34, "PCM_SETUP"}, {35, "SET_COUNTRY_CODE"},
    {36, "ENABLE_TONE_DET"}, {37, "LOOP_CURRENT_MON"}, {38, "DIS_RING_DET"}, {39, "ENA_RING_DET"},
    {40, "DIAL_TYPE"}, {41, "BEEP_ENABLE"}, {42, "DIS_CALL_PROG"}, {43, "ENA_CALL_PROG"}, {44, "SET_CALL_PARA"},
    {45, "SET_DID"}, {46, "PHONE_PARAM"}, {47, "DID_PARAMS"}, {48, "HANG_UP"}, {49, "PICK_UP"},
    {50, "HANG_UP_LOCAL"}, {51, "PICK_UP_LOCAL"}, {52, "DIAL_DTMF"}, {53, "DIAL_PULSE"}, {54, "PLAY_TONE"},
    {55, "DIAL_STRING"}, {56, "INT_ACK"}, {57, "TIMER_LOW"}, {58, "TIMER_HIGH"}, {59, "TIMER_DIS"},
    {60, "GRANT_TO_PC"}, {61, "DENY_TO_PC"}, {62, "GRANT_FR_PC"}, {63, "DENY_FR_PC"}, {64, "MODEM_SETUP"},
    {65, "FAX_FMT_PARAMS"}, {66, "T30_PARAM"}, {67, "NSF"}, {68, "BIT_RATE"}, {69, "ID_STRING"},
    {70, "POLL_BUTTON"}, {71, "ERROR_CHECKING"}, {72, "ERROR_PARAM"}, {73, "RECEIVE_LEVEL"}, {74, "FILTER_COEF"},
    {75, "CP_GENERATION"}, {76, "DIS_PARAMS"}, {77, "DCS_PARAMS"}, {78, "NSS"}, {79, "TRANSMIT_LEVELS"},
    {80, "AUTO_XMIT"}, {81, "MAN_XMIT"}, {82, "ABORT"}, {83, "END_OF_PAGE"}, {84, "AUTO_RECEIVE"},
    {85, "MAN_RECEIVE"}, {86, "RECV_FMT"}, {87, "XMIT_FMT"}, {88, "DIAGNOS_XMIT"}, {89, "FONT_DOWNLOAD"},
    {90, "SET_PAGE_PARAM"}, {91, "VOICE_SWITCH"}, {92, "SPEECH_START"}, {93, "SPEECH_ALTER"},
    {94, "SPEECH_PARAMS"}, {95, "ENHANCED_MODE"}, {96, "T30_CONTINUE"}, {97, "DOWNLOAD"}, {98, "HDR_FMT"},
    {99, "DATE_TIME"}, {100, "KT_MINI_CP_PARAMS"}, {112, "CUSTOM_CODE"}, {125, "SET_FIFO_TIMEOUT"},
    {126, "READ_MCU_REGS"}, {127, "READ_MCU_MEM"},
};

const CodeName kNewerInterrupts[] = {
    {0, "IDLE"}, {1, "IERROR"}, {2, "ITMOUT"}, {3, "IRSDONE"}, {4, "IDREADY"}, {5, "CMD_COMPLETE"},
    {6, "DLOAD_DONE"}, {7, "LOOPLOST"}, {8, "ITTDONE"}, {9, "IPLSDNE"}, {10, "ISTRDNE"}, {11, "TONE_DETECT"},
    {12, "IRING"}, {13, "IBEEP"}, {14, "IDISCN"}, {15, "TONE_DONE"}, {16, "IDMAFR"}, {17, "IFRDONE"},
    {18, "IDMATO"}, {19, "ITODONE"}, {20, "DEBUG_DATA"}, {24, "ILOW"}, {25, "IHI"}, {26, "IANSWER"},
    {27, "CALL_PROG"}, {31, "SILENCE_TIMEOUT"}, {33, "IFXSTAT"}, {35, "ICNFIRM"}, {36, "LINE_PARAM"},
    {37, "FSK_RECV"}, {38, "FSK_XMIT"}, {39, "TIMING_INFO"}, {42, "PAGE_COMPLETE"}, {43, "CONT_PAGE_COMPL"},
    {44, "ECHO_ADAPT"}, {48, "IDIRCHG"}, {49, "VOICE_ALERT"}, {50, "T30_HOLDUP"}, {51, "FAXPAD_INFO"},
    {56, "SPEECH_DONE"}, {57, "VOICE_LEVEL"}, {58, "ISDN_STATUS"},
};

const CodeName kOlderCommands[] = {
    {0, "NULL"}, {1, "INIT"}, {2, "RESET"}, {3, "WRITE_ANALOG_ALT"}, {4, "WRITE_ANALOG"}, {6, "WRITE_P2"},
    {7, "WRITE_P3"}, {8, "INTERRUPT"}, {9, "REFLECT"}, {10, "RAM_CHECK"}, {12, "BAD_CMD_TRAP"},
    {13, "LOCAL_SWITCHHOOK"}, {14, "ROMID"}, {16, "TEST_DMA_TO"}, {17, "TEST_DMA_FR"}, {19, "DTMF_IDGT_TIME"},
    {20, "DMA_MULTIPLIER"}, {23, "DTMF_LENGTH"}, {27, "PULSE_INTERDIGIT"}, {28, "TEST_WRITE_FIFO"},
    {29, "TEST_READ_FIFO"}, {31, "PULSE_BREAK"}, {32, "DISABLE_RING_DETECT"}, {33, "ENABLE_RING_DETECT"},
    {34, "DISABLE_TOUCH_TONE_DETECT"}, {35, "ENABLE_TOUCH_TONE_DETECT"}, {37, "ENABLE_DIAL_TONE_DETECT"},
    {42, "DISABLE_SILENCE_REMOVAL"}, {43, "ENABLE_SILENCE_REMOVAL"}, {47, "FIFO_DIRECTION"}, {49, "NRINGS_1"},
    {56, "TIMER_LOW"}, {57, "TIMER_HIGH"}, {58, "BIT_RATE"}, {60, "DMA_COUNT"}, {61, "SILENCE_THRESHHOLD"},
    {62, "SET_SILENCE_WAIT"}, {63, "SET_SILENCE_TIMEOUT"}, {76, "SET_DTMF_ENCODING"}, {77, "PULSE_MAKE"},
    {78, "PLAY_TONE_E"}, {79, "PLAY_TONE_F"}, {80, "DIAL_D"}, {81, "DIAL_1"}, {82, "DIAL_2"}, {83, "DIAL_3"},
    {84, "DIAL_4"}, {85, "DIAL_5"}, {86, "DIAL_6"}, {87, "DIAL_7"}, {88, "DIAL_8"}, {89, "DIAL_9"},
    {90, "DIAL_0"}, {91, "DIAL_*"}, {92, "DIAL_#"}, {93, "DIAL_A"}, {94, "DIAL_B"}, {95, "DIAL_C"},
    {96, "GRANT_TO_PC"}, {97, "DENY_TO_PC"}, {100, "GRANT_FR_PC"}, {101, "DENY_FR_PC"}, {104, "START_PLAYING"},
    {105, "STOP_PLAYING"}, {106, "START_RECORDING"}, {107, "STOP_RECORDING"}, {110, "STOP_PLAYING_IMMEDIATE"},
    {112, "ANSWER"}, {113, "HANGUP"}, {114, "INT_ACK"}, {115, "ENABLE_CALL_PROGRESS"}, {117, "DIAL_STRING"},
    {118, "STRING_DIAL_PARAM"}, {120, "ENABLE_LOOP_DETECT"}, {124, "SET_DTMF_THRESHHOLD"},
};

const CodeName kOlderInterrupts[] = {
    {0, "GOT_TT_D"}, {1, "GOT_TT_1"}, {2, "GOT_TT_2"}, {3, "GOT_TT_3"}, {4, "GOT_TT_4"}, {5, "GOT_TT_5"},
    {6, "GOT_TT_6"}, {7, "GOT_TT_7"}, {8, "GOT_TT_8"}, {9, "GOT_TT_9"}, {10, "GOT_TT_0"}, {11, "GOT_TT_STAR"},
    {12, "GOT_TT_SHARP"}, {13, "GOT_TT_A"}, {14, "GOT_TT_B"}, {15, "GOT_TT_C"}, {16, "DMA_TO_PC_REQ"},
    {17, "DMA_TO_PC_DONE"}, {18, "DMA_TO_BOARD_REQ"}, {19, "DMA_TO_BOARD_DONE"}, {20, "DMA_TO_PC_STOPPED"},
    {21, "DMA_TO_BOARD_STOPPED"}, {32, "ITMOUT"}, {34, "SOUND_DONE_NO_DIALTONE"},
    {35, "SOUND_DONE_DIALTONE_PRESENT"}, {36, "END_OF_TT"}, {37, "SILENCE_TIMEOUT"}, {48, "RING_DETECT"},
    {49, "DIAL_TONE_DETECT"}, {50, "NO_LOOP_CURRENT"}, {54, "CALL_PROGRESS_LOW"}, {55, "CALL_PROGRESS_HI"},
    {56, "ERROR"}, {57, "STRING_DIAL_COMPLETE"}, {59, "CALL_PROGRESS_RESULT"},
};

const CodeName kDriverCommands[] = {
    {0, "INB"}, {1, "OUTB"}, {6, "GETSTATUS"}, {7, "SETSTATUS"}, {8, "AWAIT_INTERRUPT"}, {10, "SEND_CMD"},
    {11, "RESET"}, {12, "DRAIN"}, {13, "FILL"}, {14, "FLUSH"}, {15, "USER_DRIVER"}, {17, "ENABLE_DMA"},
    {18, "CHECK_DMA_DONE"}, {19, "DMA_SETUP"}, {21, "SET_PORT"}, {23, "SEND_ALERT"}, {24, "V_TO_PHYS"},
    {25, "GET_PORT"}, {26, "SET_SIGNAL"}, {27, "READ_STATUS"}, {28, "GETHISTORY"}, {29, "FREE_DMA"},
    {30, "OBEY_REQUESTS"}, {31, "CLEAR_OUTPUT_BUFFER"}, {32, "GET_DMA_USAGE"}, {33, "READ_MCU"},
    {34, "SET_DMA_SINGLE"}, {35, "SET_DIRECTION"}, {36, "SEND_CMD_SYNC"}, {37, "FILL_NOWAIT"},
    {38, "BLOCK_INB"}, {39, "BLOCK_OUTB"}, {40, "AWAIT_INTERRUPT_TIMEOUT"}, {41, "SHORT_SLEEP"},
    {42, "DMA_TEST"}, {43, "MAX_INT"}, {44, "ENABLE_PIO"}, {45, "FAX_CONFIG"}, {46, "GET_VERSION"},
    {47, "RESET"}, {48, "CLEAR_HISTORY"}, {49, "SYNC_INTRS"}, {55, "RETAIN_STATE"},
};

const char* const kCallProgress[35] = {
    nullptr, "BUSY1 (normal busy)", "BUSY2 (distinctive busy)", "ROBUSY (reorder busy)",
    "RECALL (recall dial tone)", "CONFIRM (confirm tone)", "PULSE", nullptr, "RING1", "RING2", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "HUMAN", "ANSWER (silence)", "DIALTON (dial tone)", nullptr, nullptr,
    nullptr, nullptr, nullptr, "SILENCE", "RNGNOANS (no answer)", "G2DETCT (group 2 tones)",
    "SITINTC (SIT Intercept tone)", "QUIET", "SITVACODE (SIT Vacant code tone)", "SITREORD (SIT Reorder tone)",
    "SITNOCIR (SIT No circuit detected tone)", "CNGDETCT (CNG tone)", "RMTOFFHK (Remote off-hook)",
    "SPECIALCP (Special CPtone)",
};

// One lookup array per table, built once under the process mutex.
struct Lookup {
    const char* names[256] = {};
    std::atomic<bool> built{false};
};
Lookup g_lookups[4];

template <size_t N>
const char* look_up(int which, const CodeName (&table)[N], int code) {
    Lookup& l = g_lookups[which];
    if (!l.built.load(std::memory_order_acquire)) {
        void* lock = _wfax_enter_crit_sec();
        if (!l.built.load(std::memory_order_relaxed)) {
            for (const CodeName& e : table) {
                if (l.names[e.code]) trace_always(nullptr, "Warning: duplicate %s (%X)\n", e.name, e.code);
                l.names[e.code] = e.name;
            }
            l.built.store(true, std::memory_order_release);
        }
        _wfax_leave_crit_sec(lock);
    }
    return code >= 0 && code < 256 ? l.names[code] : nullptr;
}

bool older_tables(const VellLine* line) { return line_type_of(line) == 2; }

}  // namespace

int kestra::line_type_of(const VellLine* line) {
    if (!line) return 0;
    if (!is_real_line(line)) return static_cast<int>(reinterpret_cast<uintptr_t>(line));
    return line->type;
}

const char* kestra::command_name(const VellLine* line, int code) {
    return older_tables(line) ? look_up(2, kOlderCommands, code) : look_up(0, kNewerCommands, code);
}

const char* kestra::interrupt_name(const VellLine* line, int code) {
    return older_tables(line) ? look_up(3, kOlderInterrupts, code) : look_up(1, kNewerInterrupts, code);
}

const char* kestra::driver_command_name(int command) {
    for (const CodeName& e : kDriverCommands)
        if (e.code == command) return e.name;
    return nullptr;
}

const char* kestra::call_progress_name(int code) { return code >= 0 && code < 35 ? kCallProgress[code] : nullptr; }

const char* kestra::t30_frame_name(uint8_t fcf) {
    switch (fcf) {
    case 0: return "NULL";
    case 6: return "FCD";
    case 18: case 19: return "CTC";
    case 26: case 27: return "CRP";
    case 28: case 29: return "ERR";
    case 32: return "NSF";
    case 33: return "NSC";
    case 34: case 35: return "NSS";
    case 44: case 45: return "PIN";
    case 46: case 47: return "EOP";
    case 62: case 63: return "PRI-EOP";
    case 64: return "CSI";
    case 65: return "CIG";
    case 66: case 67: return "TSI";
    case 68: case 69: return "FTT";
    case 76: case 77: return "RTN";
    case 78: case 79: return "MPS";
    case 94: case 95: return "PRI-MPS";
    case 110: case 111: return "RR ";
    case 128: return "DIS";
    case 129: return "DTC";
    case 130: case 131: return "DCS";
    case 132: case 133: return "CFR";
    case 134: return "RCP";
    case 140: case 141: return "MCF";
    case 142: case 143: return "EOM";
    case 158: case 159: return "PRI-EOM";
    case 161: return "SEP";
    case 162: case 163: case 193: return "PWD";
    case 172: case 173: return "PIP";
    case 188: case 189: return "PPR";
    case 190: case 191: return "PPS-";
    case 194: case 195: return "SUB";
    case 196: case 197: return "CTR";
    case 204: case 205: return "RTP";
    case 206: case 207: return "EOR-";
    case 236: case 237: return "RNR";
    case 250: case 251: return "DCN";
    default: return "";
    }
}

VELL_API void _wh_debug_send_cmd(VellLine* line, int cmd, int arg, int len, const char* data, int sync) {
    if (!trace_enabled(VELL_DBG_CMD)) return;
    const char* name = command_name(line, cmd);
    _wh_debug(line, VELL_DBG_CMD, "cmd%s: 0x%x %s 0x%x", sync ? "-sync" : "", cmd, name ? name : "(unknown)", arg);
    bool with_data = !older_tables(line) && (cmd == NCMD_FAX_FMT_PARAMS || cmd == NCMD_RECV_FMT ||
                                            cmd == NCMD_XMIT_FMT || cmd == NCMD_SET_PAGE_PARAM);
    if (with_data && data) _wh_debug_fifo(line, VELL_DBG_CMD, reinterpret_cast<const uint8_t*>(data), len);
}

VELL_API void _wh_debug_intr(VellLine* line, int code, int data) {
    if (!trace_enabled(VELL_DBG_INTR)) return;
    const char* name = interrupt_name(line, older_tables(line) ? (code & 0x3F) : code);
    _wh_debug(line, VELL_DBG_INTR, "intr: 0x%x %s 0x%x", code, name ? name : "(unknown)", data);
}
