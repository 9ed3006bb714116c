// The T.30 frame monitor: every frame seen on the line goes into the ring VellDataFSK hands out, is
// traced (identifiers masked), and moves the line through phase B and the confirmation after a page.
#include <cstdio>
#include <string>

#include "kestra/src/fax.h"

using namespace kestra;

namespace {

constexpr int kTraceCategory = VELL_DBG_INTR | VELL_DBG_INFO;

bool is_id(uint8_t fcf) { return fcf >= 0x40 && fcf <= 0x43; }
bool is_secret(uint8_t fcf) { return (fcf >= 0xA1 && fcf <= 0xA3) || (fcf >= 0xC1 && fcf <= 0xC3); }
// The FCF without its X bit, for the frames that have one.
bool is(uint8_t fcf, uint8_t base) { return (fcf & 0xFE) == base; }

const char* frame_text(uint8_t fcf) {
    static const struct {
        uint8_t fcf, both;
        const char* text;
    } kNames[] = {
        {0x00, 0, "NULL NULL"}, {0x06, 0, "FCD Facsimile coded data"}, {0x12, 1, "CTC Continue to correct"},
        {0x1A, 1, "CRP Command repeat"}, {0x1C, 1, "ERR Response for end of retransmission"},
        {0x20, 0, "NSF Non-standard facilities"}, {0x21, 0, "NSC Non-standard facilities command"},
        {0x22, 1, "NSS Non-standard facilities setup"}, {0x2C, 1, "PIN Procedure interrupt negative"},
        {0x2E, 1, "EOP End of procedures"}, {0x3E, 1, "PRI-EOP Procedure interrupt - End of Procedures"},
        {0x40, 0, "CSI Called"}, {0x41, 0, "CIG Calling"}, {0x42, 1, "TSI Transmitting"},
        {0x44, 1, "FTT Failure to train"}, {0x4C, 1, "RTN Retrain negative"}, {0x4E, 1, "MPS Multipage signal"},
        {0x5E, 1, "PRI-MPS Priority interrupt - Multipage signal"}, {0x6E, 1, "RR Receive ready"},
        {0x80, 0, "DIS Digital identification signal"}, {0x81, 0, "DTC Digital transmit command"},
        {0x82, 1, "DCS Digital command signal"}, {0x84, 1, "CFR Confirmation to receive"},
        {0x86, 0, "RCP Return to control for partial page"}, {0x8C, 1, "MCF Message Confirmation"},
        {0x8E, 1, "EOM End of message"}, {0x9E, 1, "PRI-EOM Procedure interrupt - End of message"},
        {0xA1, 0, "SEP Selective Polling"}, {0xA2, 1, "PWD Password (for transmission)"},
        {0xAC, 1, "PIP Procedure interrupt positive"}, {0xBC, 1, "PPR Partial page request"},
        {0xBE, 1, "  PPS-%s Partial page signal: %s"}, {0xC1, 0, "PWD Password (for polling)"},
        {0xC2, 1, "SUB Subaddress"}, {0xC4, 1, "CTR Response to continue to correct"},
        {0xCC, 1, "RTP Retrain positive"}, {0xCE, 1, "  EOR-%s End of retransmission: %s"},
        {0xEC, 1, "RNR Receive not ready"}, {0xFA, 1, "DCN Disconnect"},
    };
    for (auto& n : kNames)
        if (n.fcf == fcf || (n.both && n.fcf == (fcf & 0xFE))) return n.text;
    return nullptr;
}

// Identifier characters in reading order: from the last FIF byte down to the first, at most 20.
void identifier(char (&out)[21], const uint8_t* frame, int length, bool skip_fill) {
    int n = 0;
    int i = length - 3;
    if (skip_fill)
        while (i >= 3 && frame[i] == ' ') --i;
    for (; i >= 3 && n < 20; --i) out[n++] = static_cast<char>(frame[i]);
    out[n] = '\0';
}

void trace_bytes(VellLine* line, int sent, const uint8_t* frame, int length) {
    std::string text = sent ? "> " : "< ";
    bool masked = length >= 3 && (is_id(frame[2]) || is_secret(frame[2]));
    char hex[8];
    for (int i = 0; i < length; ++i) {
        if (masked && i >= 3 && i <= 22) {
            if (i == 3) text += "... ";
            continue;
        }
        std::snprintf(hex, sizeof hex, "%02x ", frame[i]);
        text += hex;
    }
    _wh_debug(line, kTraceCategory, "%s", text.c_str());
}

void trace_name(VellLine* line, const uint8_t* frame, int length) {
    uint8_t fcf = frame[2];
    const char* text = frame_text(fcf);
    if (!text) return;
    if (is(fcf, 0xBE) || is(fcf, 0xCE)) {
        std::string inner = length > 3 && frame_text(frame[3]) ? frame_text(frame[3]) : "";
        size_t space = inner.find(' ');
        std::string shortname = inner.substr(0, space), description = space == std::string::npos ? "" : inner.substr(space + 1);
        char line_text[160];
        std::snprintf(line_text, sizeof line_text, text, shortname.c_str(), description.c_str());
        _wh_debug(line, kTraceCategory, "%s", line_text);
        return;
    }
    std::string out = text;
    if (is_id(fcf)) {
        char sub[64];
        // Byte 24 lies beyond a short frame; such a frame shows "--" there.
        if (length > 24)
            std::snprintf(sub, sizeof sub, " subscriber identification %02x %02x %02x", frame[0], frame[1], frame[24]);
        else
            std::snprintf(sub, sizeof sub, " subscriber identification %02x %02x --", frame[0], frame[1]);
        out += sub;
    }
    if ((is_id(fcf) || is_secret(fcf)) && length >= 23) {
        out += " \"";
        for (int i = 22; i >= 3; --i) {
            char c = static_cast<char>(frame[i]);
            if (is_secret(fcf)) {
                out += '*';
            } else if (c >= ' ' && c <= '~') {
                out += c;
            } else {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\%03o", frame[i]);
                out += esc;
            }
        }
        out += '"';
    }
    _wh_debug(line, kTraceCategory, "  %s", out.c_str());
}

void append_to_ring(VellLine* line, int sent, const uint8_t* frame, int length) {
    if (line->Fsk_length < 0 || line->Fsk_length + length + 1 > 1022) line->Fsk_length = 0;
    uint8_t* p = line->Fsk_buffer + line->Fsk_length;
    p[0] = static_cast<uint8_t>(length);
    p[1] = sent ? 1 : 0;
    std::memcpy(p + 2, frame, static_cast<size_t>(length));
    line->Fsk_length += length + 2;
}

void store_nsf(VellLine* line, const uint8_t* frame, int length) {
    int i = line->Nsf_nss_data_size;
    if (i + length - 3 > 255) return;
    uint8_t* out = line->Info_res_buf.nsf_nss_frame;
    out[i] = static_cast<uint8_t>(length - 5);
    std::memcpy(out + i + 1, frame + 3, static_cast<size_t>(length - 5));
    line->Nsf_nss_data_size = static_cast<uint8_t>(i + length - 4);
    out[line->Nsf_nss_data_size] = 0;
}

}  // namespace

void kestra::t30_monitor(VellLine* line, int sent, const uint8_t* frame, int length) {
    if (length <= 0) return;
    if (length > 255) length = 255;
    append_to_ring(line, sent, frame, length);
    trace_bytes(line, sent, frame, length);
    if (length < 3 || frame[0] != 0xFF) return;
    uint8_t fcf = frame[2];
    VellRemoteInfo& info = line->Info_res_buf;

    if (line->Confirm == 1 && line->Cur_mode == 0 && sent) {
        line->Confirm = is(fcf, 0x2C) || is(fcf, 0x4C) ? 3 : 2;
        note_confirmation(line, fcf);
        if (line->Page_complete_func) line->Page_complete_func(line, 2, line->Page_complete_arg);
    }

    int fif = length - 5;  // FIF bytes between the FCF and the two FCS bytes
    if (fcf >= 0x20 && fcf <= 0x23) {
        if (!sent && length >= 6) store_nsf(line, frame, length);
    } else if (is_id(fcf)) {
        if (!sent) identifier(info.remote_id, frame, length, true);
    } else if (fcf == 0x80 || fcf == 0x81) {
        if (!sent && line->Line_state != LS_PAGE) line->Line_state = LS_PHASE_B;
        std::memset(line->Dis_dtc, 0, sizeof line->Dis_dtc);
        line->Dis_dtc_sent = sent ? 1 : 0;
        decode_dis(line, frame + 3, fif);
    } else if (is(fcf, 0x82)) {
        if (line->Line_state != LS_PAGE) line->Line_state = LS_PHASE_B;
        _wh_set_direction(line, sent ? 1 : 0);
        _wh_set_sync_ints(line, sent ? 0 : 1);
        std::memset(line->Dcs, 0, sizeof line->Dcs);
        line->cur_eff_page_type = 0;
        line->Dcs_sent = sent ? 1 : 0;
        decode_dcs(line, frame + 3, fif);
        const uint8_t* d = line->Dcs;
        line->Cur_bft_mode = d[DCS_BFT] ? 1 : d[DCS_BTM] ? 2 : d[DCS_DTM] ? 4 : d[DCS_EDIFACT] ? 8 : 0;
        if (sent && special_mode(line)) line->last_pg_total = 0;
    } else if (!sent && fcf == 0xA1) {
        identifier(info.selective_polling, frame, length, false);
    } else if (!sent && (is(fcf, 0xA2) || fcf == 0xC1)) {
        identifier(info.password, frame, length, false);
    } else if (!sent && is(fcf, 0xC2)) {
        identifier(info.subaddress, frame, length, false);
    }

    if (line->Line_state == LS_PHASE_B && frame[1] == 0x13) line->Line_state = LS_PHASE_B_DONE;

    if (line->Confirm == 3 && line->Cur_mode == 0 && !sent) {
        if (is(fcf, 0xFA))
            line->Confirm = 4;
        else if (!is(fcf, 0x2E) && !is(fcf, 0x3E) && !is(fcf, 0xBE) && !is(fcf, 0xCE))
            line->Confirm = 5;
    }
    trace_name(line, frame, length);
}
