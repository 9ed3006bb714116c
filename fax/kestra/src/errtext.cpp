// Names and texts of every result code.
#include <cstdio>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

struct Entry {
    int code;
    const char* name;
    const char* text;
};

const Entry kApiErr[] = {
    {0, "APIERR_UNCLASSIFIED", "Unclassified error"},
    {1, "APIERR_FILEIO", "File open/read/write error"},
    {2, "APIERR_FILEFORMAT", "Incorrect file format"},
    {3, "APIERR_BOARDCAPABILITY", "Hardware or firmware does not have a required capability"},
    {4, "APIERR_NOTCONNECTED", "Channel not in a connected state"},
    {5, "APIERR_BADPARAMETER", "Invalid parameter given"},
    {6, "APIERR_MEMORY", "Memory allocation error"},
    {7, "APIERR_BADSTATE", "Channel not in a required state"},
    {8, "APIERR_TOOSOON", "Dialing attempted too soon"},
    {9, "APIERR_BUSY", "Resource busy"},
    {10, "APIERR_DRV_OPEN_ERR", "Driver open failed - invalid channel/driver incorrectly installed"},
    {11, "APIERR_DRV_IOCTL_ERR", "Driver ioctl call failed"},
    {12, "APIERR_VERSION", "Incompatible driver version"},
    {13, "APIERR_INVALID_PORT", "Invalid port; cardwake probably not run correctly"},
    {14, "APIERR_RINGING", "Ringing during dialing attempt"},
    {15, "APIERR_INFOPKT_NESTING", "Indir infopkt nesting level too deep"},
    {16, "APIERR_MAX_TAGS", "Maximum number of TIFF tags exceeded"},
    {17, "APIERR_LOCK_FAILED", "An attempt to gain a lock failed"},
};

const Entry kDial[] = {
    {257, "DIAL_OK", "Dialing completed normally"},
    {258, "DIAL_NO_DIAL_TONE", "No dialtone detected"},
    {259, "DIAL_NO_LOOP_CUR", "No loop current detected"},
    {260, "DIAL_LOCAL_IN_USE", "Local line in use"},
    {261, "DIAL_TRUNK_BUSY", "Trunk busy signal detected"},
    {265, "DIAL_SLOT_BUSY", "Digital timeslot busy"},
    {266, "DIAL_CALL_COLLISION", "Call collision detected"},
    {267, "DIAL_NO_WINK", "No wink signal on (non-first) 'w'"},
    {268, "DIAL_ISDN_INVAL", "Invalid ISDN dial string"},
    {269, "DIAL_JP_REDIAL_FAIL", "Japanese redial attempted too soon"},
};

const Entry kFcp[] = {
    {301, "FCP_BUSY1", "Normal busy"},
    {302, "FCP_BUSY2", "Distinctive or fast busy"},
    {303, "FCP_ROBUSY", "Reorder busy"},
    {304, "FCP_RECALL", "Recall dial tone"},
    {305, "FCP_CONFIRM", "Confirmation dial tone"},
    {306, "FCP_PULSE", "Specified pulse dial tone"},
    {308, "FCP_RING1", "On-off ringback"},
    {309, "FCP_RING2", "Short on-short off, short on-long off ringback"},
    {316, "FCP_HUMAN", "Probable human detected"},
    {317, "FCP_ANSWER", "Answer (silence)"},
    {318, "FCP_DIALTON", "Dial tone"},
    {324, "FCP_SILENCE", "Silence, no signal detected for timeout period"},
    {325, "FCP_RNGNOANS", "Ringing, but no answer (T.30 timeout)"},
    {326, "FCP_G2DETCT", "Group 2 tones"},
    {327, "FCP_SITINTC", "Special Information Intercept tone"},
    {328, "FCP_QUIET", "Quiet (T.30 timeout)"},
    {329, "FCP_SITVACODE", "Special Information Vacant Code tone"},
    {330, "FCP_SITREORD", "Special Information Reorder tone"},
    {331, "FCP_SITNOCIR", "Special Information No Circuit Detected tone"},
    {332, "FCP_CNGDETCT", "CNG Tone"},
    {333, "FCP_RMTOFFHK", "Remote off hook detected"},
    {334, "FCP_SPECIALCP", "Special CP tone detected"},
    {339, "FCP_ANSWER_TONE_DETECT", "Fax answer tone detected"},
    {340, "FCP_UNKNOWN", "Unknown CP result"},
    {349, "FCP_ISDN_CALL_COLLISION", "ISDN Call collision occurred"},
};

const Entry kWait[] = {
    {352, "WAIT_FOR_CALL_OK", "Ring detected"},
    {353, "WAIT_FOR_CALL_TIMEOUT", "Timeout, no ring detected"},
};

// Hangup codes with an entry; texts only where the board software documents one.
const Entry kHangup[] = {
    {0, "HNG_NORMAL_XMIT", "Normal end of connection"},
    {1, "HNG_RNG_DET", "Ring detect without a successful handshake"},
    {2, "HNG_ABORT", "Call aborted"},
    {3, "HNG_NO_LOOP_CURRENT", "No loop current"},
    {4, "HNG_ISDN_DISCONNECT", "ISDN line disconnect"},
    {11, "HNG_T1_TIMEOUT", "No answer, T.30 T1 timeout"},
    {20, "HNG_XMITB_TIMEOUT", nullptr}, {21, "HNG_XMITB_NORM", nullptr}, {22, "HNG_XMITB_MISC", nullptr},
    {23, "HNG_XMITB_COMREC_VCNR", nullptr}, {24, "HNG_XMITB_SE", nullptr},
    {25, "HNG_XMITB_DCS_FTC", "DCS sent 3 times without response"},
    {26, "HNG_XMITB_DIS_FTC", "DIS/DTC received 3 times; DCS not recognized"},
    {27, "HNG_XMITB_TRAINFAIL", "Failure to train"},
    {28, "HNG_XMITB_RSPREC_VCNR", nullptr}, {29, "HNG_XMITB_COMREC_DCN", nullptr},
    {30, "HNG_XMITB_RSPREC_DCN", nullptr},
    {33, "HNG_PHASEB_INCOMPAT_FMT", "Incompatible fax formats, e.g. page width"},
    {34, "HNG_XMITB_INVAL_DMACNT", nullptr}, {35, "HNG_XMITB_FTM_NOECM", nullptr},
    {36, "HNG_XMITB_INCMP_FTM", nullptr}, {37, "HNG_XMITB_INCMP_EFF", nullptr}, {38, "HNG_XMITB_NOEFF", nullptr},
    {40, "HNG_XMITD_RR_NORES", nullptr}, {41, "HNG_XMITD_CTC_NORES", nullptr}, {42, "HNG_XMITD_T5TO_RR", nullptr},
    {43, "HNG_XMITD_NOCONT_NSTMSG", nullptr}, {44, "HNG_XMITD_ERRRES_EOREOP", nullptr},
    {45, "HNG_XMITD_RTN_DCN", nullptr}, {46, "HNG_XMITD_PPR_EOR", nullptr}, {51, "HNG_XMITD_SE", nullptr},
    {52, "HNG_XMITD_MPS_FTC", nullptr}, {53, "HNG_XMITD_MPS_VCNR", nullptr},
    {54, "HNG_XMITD_EOP_FTC", "No response to EOP, repeated three times"},
    {55, "HNG_XMITD_EOP_VCNR", nullptr}, {56, "HNG_XMITD_EOM_FTC", nullptr}, {57, "HNG_XMITD_EOM_VCNR", nullptr},
    {60, "HNG_XMITD_RSPREC_DCN", nullptr}, {61, "HNG_XMITD_PPSNULL_NORES", nullptr},
    {62, "HNG_XMITD_PPSMPS_NORES", nullptr}, {63, "HNG_XMITD_PPSEOP_NORES", nullptr},
    {64, "HNG_XMITD_PPSEOM_NORES", nullptr}, {65, "HNG_XMITD_EORNULL_NORES", nullptr},
    {66, "HNG_XMITD_EORMPS_NORES", nullptr}, {67, "HNG_XMITD_EOREOP_NORES", nullptr},
    {68, "HNG_XMITD_EOREOM_NORES", nullptr}, {70, "HNG_RCVB_TIMEOUT", nullptr}, {71, "HNG_RCVB_SE", nullptr},
    {72, "HNG_RCVB_MISC", nullptr}, {73, "HNG_T2_PNOTREC", nullptr}, {74, "HNG_RCVB_T1_TIMEOUT", nullptr},
    {75, "HNG_NORMAL_RCV", "DCN received in Command-Receive"},
    {76, "HNG_RCVB_RSPREC_DCN", nullptr},
    {77, "HNG_T2_TIMEOUT", "T.30 T2 timeout, expected page received"},
    {78, "HNG_RCVB_INVAL_DMACNT", nullptr}, {79, "HNG_RCVB_FTM_NOECM", nullptr},
    {101, "HNG_RCVD_SE_VCNR", nullptr}, {102, "HNG_RCVD_COMREC_VCNR", nullptr},
    {103, "HNG_RCVD_T3TO_NORESP", nullptr}, {104, "HNG_RCVD_T2TO", nullptr}, {105, "HNG_RCVD_DCN_COMREC", nullptr},
    {106, "HNG_RCVD_COMREC_ERR", nullptr},
    {240, "HNG_INTERRUPT_ACK", "No interrupt acknowledge, timeout"},
    {241, "HNG_COMM_FAULT", "Loop current still present while playing reorder tone after timeout"},
    {242, "HNG_T30_HOLDUP", "T.30 holdup timeout"},
    {243, "HNG_HOLDUP_DCN", "DCN received in rcv holdup section, FAXPAD mode"},
    {244, "HNG_HOLDUP_DCN_NON_FPAD", "DCN received in rcv holdup section, non-FAXPAD mode"},
};

template <size_t N>
const Entry* find(const Entry (&table)[N], int code) {
    for (const Entry& e : table)
        if (e.code == code) return &e;
    return nullptr;
}

struct Out {
    char* name;
    char* text;
    void set_name(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(name, VELL_ERROR_TEXT, fmt, args);
        va_end(args);
    }
    void set_text(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, VELL_ERROR_BUFFER - VELL_ERROR_TEXT, fmt, args);
        va_end(args);
    }
    // The numeric form: the text, and its first 30 characters as the name.
    void numeric(const char* fmt, int a, int b = 0, bool two = false) {
        if (two)
            std::snprintf(text, VELL_ERROR_BUFFER - VELL_ERROR_TEXT, fmt, a, b);
        else
            std::snprintf(text, VELL_ERROR_BUFFER - VELL_ERROR_TEXT, fmt, a);
        std::snprintf(name, VELL_ERROR_TEXT, "%.30s", text);
    }
};

void hangup_text(Out& o, const VellLine* line, int code) {
    bool have_line = line != nullptr;
    switch (code) {
    case HNG_ERROR_INTERRUPT:
        o.set_name("HNG_ERROR_INTERRUPT (%d)", code);
        if (have_line && line->Last_error)
            o.set_text("Hangup: Error interrupt 0x%X received. (%d)", line->Last_error, code);
        else
            o.set_text("Hangup: Error interrupt received. (%d)", code);
        return;
    case HNG_INTERRUPT_OVERRUN:
        o.set_name("HNG_INTERRUPT_OVERRUN (%d)", code);
        if (have_line && line->Interrupt_overrun)
            o.set_text("Hangup: Interrupt overrun %d occurred. (%d)", static_cast<int>(line->Interrupt_overrun), code);
        else
            o.set_text("Hangup: Interrupt overrun occurred. (%d)", code);
        return;
    case HNG_UNEXPECTED_IRSDONE:
        o.set_name("HNG_UNEXPECTED_IRSDONE (%d)", code);
        o.set_text("Hangup: Unexpected 03/7F interrupt occurred. (%d)", code);
        return;
    case HNG_IOCTL_ERROR:
        o.set_name("HNG_IOCTL_ERROR (%d)", code);
        if (have_line && line->Ioctl_errno)
            o.set_text("Hangup: Driver ioctl error %d - %s (%d)", static_cast<int>(line->Ioctl_errno),
                       errno_text(line->Ioctl_errno), code);
        else
            o.set_text("Hangup: Driver ioctl error occurred. (%d)", code);
        return;
    case HNG_OVERLAY_DLOAD_ERR:
        o.set_name("HNG_OVERLAY_DLOAD_ERR (%d)", code);
        o.set_text("Hangup: Overlay download error occurred. (%d)", code);
        return;
    case HNG_MAX_TIMEOUT:
        o.set_name("HNG_MAX_TIMEOUT (%d)", code);
        o.set_text("Hangup: Maximum timeout exceeded. (%d)", code);
        return;
    default: break;
    }
    const Entry* e = code >= 0 && code <= 244 ? find(kHangup, code) : nullptr;
    if (!e) {
        o.numeric("WH_STATUS_ERROR_HANGUP: %d", code);
        return;
    }
    o.set_name("%s (%d)", e->name, code);
    o.set_text("Hangup: %s. (%d)", e->text ? e->text : e->name, code);
}

}  // namespace

VELL_API void VellErrorMessage(VellLine* line, const VellResult* r, char* buf) {
    Out o{buf, buf + VELL_ERROR_TEXT};
    buf[0] = buf[VELL_ERROR_TEXT] = '\0';
    if (!is_real_line(line)) line = nullptr;
    int code = r->code;
    const Entry* e;
    switch (r->status_class) {
    case WH_STATUS_OK:
        if (code == 0) {
            o.set_name("WH_STATUS_OK");
            o.set_text("WH_STATUS_OK");
        } else if (code >= 301 && code <= 349 && (e = find(kFcp, code))) {
            o.set_name("%s", e->name);
            o.set_text("Final call progress: %s.", e->text);
        } else if ((e = find(kWait, code))) {
            o.set_name("%s", e->name);
            o.set_text("Wait for call: %s.", e->text);
        } else {
            o.numeric("WH_STATUS_OK: %d", code);
        }
        break;
    case WH_STATUS_ERROR:
        if ((e = find(kApiErr, code))) {
            o.set_name("%s", e->name);
            o.set_text("Misc error: %s.", e->text);
        } else {
            o.numeric("WH_STATUS_ERROR: %d", code);
        }
        break;
    case WH_STATUS_ERROR_DIAL:
        if ((e = find(kDial, code))) {
            o.set_name("%s", e->name);
            o.set_text("Dial: %s.", e->text);
        } else {
            o.numeric("WH_STATUS_ERROR_DIAL: %d", code);
        }
        break;
    case WH_STATUS_ERROR_HANGUP: hangup_text(o, line, code); break;
    case WH_STATUS_USER_TERMINATED:
        o.set_name("WH_STATUS_USER_TERMINATED");
        o.set_text("WH_STATUS_USER_TERMINATED");
        break;
    case WH_STATUS_TIMEOUT:
        o.set_name("WH_STATUS_TIMEOUT %d", code);
        o.set_text("%s", code == 0   ? "Timeout from total time elapsed"
                         : code == 1 ? "Timeout from silence timeout"
                                     : "Timeout for unknown reason");
        break;
    case WH_STATUS_ALERT:
        o.set_name("WH_STATUS_ALERT %d", code);
        o.set_text("WH_STATUS_ALERT %d", code);
        break;
    case WH_STATUS_VV:
        o.set_name("WH_STATUS_VV");
        o.set_text("VoxLink mode switch required.");
        break;
    default: o.numeric("WH_STATUS_ ? %d,%d", r->status_class, code, true); break;
    }
}
