// Board set-up after a configuration is applied: the older family's parameters, the KT509 firmware
// download, and the newer family's identification and configuration push.
#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

constexpr int kFirmwareKind = 2;

bool readable(const char* path) { return path[0] && access(path, R_OK) == 0; }

int alert_or_hangup_fail(VellLine* line) {
    if (line->Send_alert) line->Reset_status |= 0x40000;
    if (line->Disconnect && line->Disconnect != HNG_ALERTED) line->Reset_status |= 0x80000;
    return -1;
}

int fax_config(VellLine* line, int flags) {
    WfaxTransferSetup s{{static_cast<int16_t>(flags), 1, 0}};
    if (_wh_ioctl(line, WFAX_FAX_CONFIG, &s) != 0) {
        _wh_p_e(line, "FAX_CONFIG");
        return -1;
    }
    return 0;
}

// ENABLE_DMA or ENABLE_PIO with a size; the size granted, or -1.
int transfer_size(VellLine* line, int command, int size) {
    WfaxTransferSetup s{{static_cast<int16_t>(size), 1, 0}};
    if (_wh_ioctl(line, command, &s) != 0) {
        _wh_p_e(line, command == WFAX_ENABLE_DMA ? "ENABLE_DMA" : "ENABLE_PIO");
        return -1;
    }
    return s.words[2];
}

// ROMID and the identification answer; false when the driver refused the command (no answer will
// come) or the line went down first.
bool identify(VellLine* line) {
    return send_command(line, NCMD_ROMID, 0) >= 0 && wait_for_interrupt(line, NINT_IDREADY);
}

struct Model {
    std::string name;
    int interface = 0;  // capability byte 1 gets bit 2^interface
};

Model newer_model(VellLine* line, uint8_t reset_board_type, const uint8_t* id, int length) {
    Model m;
    switch (line->Firm_type) {
    case 1: m.name = "KT240MC"; break;
    case 2: m.name = "KT240WG"; break;
    case 4: m.name = "KT242"; break;
    case 5: m.name = "KT242DID", m.interface = 1; break;
    case 6: m.name = "KT242T1", m.interface = 2; break;
    case 7: m.name = "Sorfax"; break;
    case 8: m.name = "Sorfax AEB", m.interface = 2; break;
    case 114: {
        std::string base = (line->Cpu_type & 0xF0) ? "KT509+" : "KT509";
        uint8_t daa = length > 31 ? id[31] : 0xFF, status = id[32], third = id[33];
        m.name = base;
        switch (daa) {
        case 7:
            m.name += "MVIP/PEB", m.interface = 3;
            line->Capabilities[0] |= 0x30;
            break;
        case 8:
            m.name += "SCBUS", m.interface = 7;
            line->Capabilities[0] |= 0x20;
            break;
        case 9: m.name += "BRI", m.interface = 6; break;
        case 0x7C:
        case 0x80:
            if (reset_board_type >= 8 || !((status >> reset_board_type) & 1)) {
                m.name += "DID", m.interface = 1;
                if (!(status & 0x80)) {
                    _wh_debug(line, VELL_DBG_INFO | VELL_DBG_ERROR, "Warning: DID battery not sensed.");
                    line->Reset_status |= 0x1000;
                }
            }
            break;
        case 0x84: m.name += "JP"; break;
        case 0x86: m.name += "EC"; break;
        case 0xFF: break;
        default:
            _wh_debug(line, VELL_DBG_ERROR, "Warning: Unknown %s DAA type %02X,%02X,%02X", base.c_str(), daa, status, third);
            line->Reset_status |= 0x800;
            break;
        }
        break;
    }
    default: {
        char text[16];
        format_to(text, "Type %d", line->Firm_type);
        m.name = text;
        line->Reset_status |= 0x2000;
        break;
    }
    }
    return m;
}

void feature_bytes(VellLine* line, const uint8_t* id, int length) {
    struct Map {
        int byte;
        uint8_t bit;
        int cap;
        uint8_t value;
    };
    static const Map kMap[] = {
        {34, 0x01, 3, 0x02}, {34, 0x02, 2, 0x80}, {34, 0x04, 3, 0x01}, {34, 0x08, 3, 0x10}, {34, 0x10, 3, 0x08},
        {34, 0x20, 3, 0xE0}, {34, 0x40, 4, 0x02}, {35, 0x01, 6, 0x08}, {35, 0x02, 6, 0x04}, {35, 0x04, 6, 0x02},
        {35, 0x08, 6, 0x01}, {35, 0x10, 6, 0x10}, {35, 0x20, 6, 0x20}, {35, 0x40, 6, 0x40}, {35, 0x80, 9, 0x01},
        {36, 0x01, 8, 0x20}, {36, 0x02, 8, 0x40}, {36, 0x04, 8, 0x80}, {36, 0x08, 4, 0x01}, {36, 0x10, 4, 0x08},
        {36, 0x20, 4, 0x10}, {36, 0x40, 9, 0x02}, {36, 0x80, 4, 0x20}, {37, 0x01, 4, 0x40}, {37, 0x02, 5, 0x02},
        {37, 0x04, 5, 0x04}, {37, 0x08, 5, 0x20}, {37, 0x80, 4, 0x80}, {38, 0x01, 5, 0x01},
    };
    for (const Map& m : kMap)
        if (length > m.byte && (id[m.byte] & m.bit)) line->Capabilities[m.cap - 1] |= m.value;
}

// The configuration and country push of step 10.
void push_parameters(VellLine* line) {
    const VellConfig& c = line->config;
    const VellCountry& k = line->country;
    bool ext = extended_firmware(line);
    auto data_cmd = [&](int cmd, std::vector<uint8_t> base, std::initializer_list<uint8_t> more) {
        if (ext) base.insert(base.end(), more);
        VellLineSendCmd(line, cmd, static_cast<int>(base.size()), static_cast<int>(base.size()),
                        reinterpret_cast<char*>(base.data()));
    };
    send_command(line, NCMD_TONE_LEN, k.Tone_length);
    send_command(line, NCMD_TONE_INTERDIGIT, k.Tone_inter_time);
    send_command(line, NCMD_PULSE_INTERDIGIT, k.Pulse_inter_time);
    send_command(line, NCMD_PULSE_MAKE, k.Pulse_make);
    send_command(line, NCMD_PULSE_BREAK, k.Pulse_break);
    data_cmd(NCMD_DIAL_PARAM, {k.Dtone_len, k.Dtone_timeout_lowbyte, k.Loopcur_len, k.Loopcur_timeout, k.Loopcur_debounce},
             {k.Dtone_timeout_highbyte, k.Dial_tone_min, k.Drop_out_time, k.Min_on_hook, k.Internat_delay, c.missing_wait});
    data_cmd(NCMD_SET_CALL_PARA,
             {k.Sil_thresh_high, k.Sil_thresh_low, k.Pulse_up_thresh, k.Pulse_low_thresh, k.Ring_on_high, k.Ring_on_low,
              k.Ring_off_high, k.Ring_off_low, k.Reorder_busy, k.Reorder_var},
             {k.Busy_high_thresh, k.Busy_low_thresh, k.Busy_sum, k.Busy_ratio, k.Agc_min_high, k.Agc_min_low, k.Filt_lev,
              k.busy_ratio_lh});
    send_command(line, NCMD_RING_PARAM, 4, {k.Ring_len, k.Ring_lower, k.Ring_upper, k.Ring_blank});
    send_command(line, NCMD_DID_PARAMS, 10,
                 {k.loop_seizure, k.loop_max_break, k.pulse_min_break, k.pulse_max_make, k.pulse_min_make,
                  k.max_interdigit, k.pre_wink, k.wink_time, k.post_wink, k.jp_did_oh_time});
    send_command(line, NCMD_SET_COUNTRY_CODE, k.Country_lead);
    send_command(line, NCMD_DIAL_TYPE, c.dial_type);
    send_command(line, NCMD_ERROR_CHECKING, c.error_enable ? 1 : 0);
    send_command(line, NCMD_ERROR_PARAM, 0x83, {c.error_mult, c.error_thresh, c.min_length});
    send_command(line, NCMD_TRANSMIT_LEVELS, 0,
                 {static_cast<uint8_t>(k.Data_level), static_cast<uint8_t>(k.DTMF_low_level),
                  static_cast<uint8_t>(k.DTMF_high_level)});
    int level = (k.Rec_level == -94 ? 0x01 : 0) | (line->type == 3 ? 0x10 : 0);
    if (line->type == 3)
        send_command(line, NCMD_RECEIVE_LEVEL, level,
                     {static_cast<uint8_t>(k.Rec_level), static_cast<uint8_t>(c.dtmf_thresh),
                      static_cast<uint8_t>(k.dtmf_thresh_other), k.dtmf_len_min, k.dtmf_interdigit_min, c.dtmf_twist,
                      c.dtmf_playoff, c.agc});
    else
        send_command(line, NCMD_RECEIVE_LEVEL, level);
    send_command(line, NCMD_LOOP_CURRENT_MON, k.Enable_loop_cur);
    send_command(line, NCMD_BEEP_ENABLE, k.Enable_beep);
}

// Step 11 from the transfer mode on; -1 on a failed driver request.
int push_transfer_and_fax(VellLine* line) {
    VellConfig& c = line->config;
    VellCountry& k = line->country;
    bool ext = extended_firmware(line);
    if (c.dma >= 1) {
        _wh_debug(line, VELL_DBG_INFO, "Requesting DMA size %d", c.dma);
        int granted = transfer_size(line, WFAX_ENABLE_DMA, c.dma);
        if (granted < 0) return -1;
        line->Xfer_size = static_cast<uint16_t>(granted);
    } else if (!(line->Capabilities[7] & 0x20)) {
        line->Xfer_size = 128;
        _wh_debug(line, VELL_DBG_INFO, "Requesting PIO size 128");
    } else {
        int size = c.dma == 0 ? 512 : -c.dma;
        _wh_debug(line, VELL_DBG_INFO, "Requesting PIO size %d", size);
        if (size == 128) {
            line->Xfer_size = 128;
        } else {
            int granted = transfer_size(line, WFAX_ENABLE_PIO, size);
            if (granted < 0) return -1;
            line->Xfer_size = static_cast<uint16_t>(granted);
        }
    }
    if (k.Max_bitrate > 3 && !(line->Capabilities[2] & 0x04)) k.Max_bitrate = 3;
    send_command(line, NCMD_BIT_RATE, k.Max_bitrate);
    send_command(line, NCMD_POLL_BUTTON, 0);
    if (ext)
        send_command(line, NCMD_PHONE_PARAM, 6,
                     {c.switch_hook, k.Pulse_line, k.gen_ring_on, k.gen_ring_off, k.gen_busy_on, k.gen_busy_off});
    else
        send_command(line, NCMD_PHONE_PARAM, 1, {c.switch_hook});
    if (ext) {
        uint8_t e = c.ecm_enable == 0 ? 0 : c.ecm_enable == 2 ? 1 : 3;
        send_command(line, NCMD_T30_PARAM, 22,
                     {k.Wait_for_CED_high, k.Wait_for_CED_low, k.Scan_time, 5, 11, 9, 0x30, e, 0x96, 0x0E, 0x14, 0x00,
                      0x50, 0x00, 0x14, 0x3C, 0x3C, 0x3C, 0x00, 0x28, 0x32, k.t30_behavior});
        if (line->type == 3) {
            bool mvip = line->Capabilities[0] & 0x08;
            if (mvip)
                send_command(line, NCMD_MODEM_SETUP, 4, {k.Cabs, 0, 0, 0});
            else if (c.afe_valid)
                send_command(line, NCMD_MODEM_SETUP, 4, {k.Cabs, c.afe[0], c.afe[1], c.afe[2]});
            else
                send_command(line, NCMD_MODEM_SETUP, 1, {k.Cabs});
        } else {
            send_command(line, NCMD_MODEM_SETUP, 1, {k.Cabs});
        }
        // The five sets of each family lie one after another in the country record.
        static_assert(offsetof(VellCountry, Sit_3rd) + 12 == offsetof(VellCountry, Int_dial_509));
        static_assert(offsetof(VellCountry, Sit_3rd_509) + 8 == offsetof(VellCountry, Max_bitrate));
        uint8_t coef[60];
        int n = line->type == 3 ? 40 : 60;
        std::memcpy(coef, line->type == 3 ? k.Int_dial_509 : k.Int_dial, static_cast<size_t>(n));
        VellLineSendCmd(line, NCMD_FILTER_COEF, n, n, reinterpret_cast<char*>(coef));
        send_command(line, NCMD_ENHANCED_MODE, 1);
    }
    if (line->type == 3) {
        send_command(line, NCMD_FAX_FMT_PARAMS, (c.restrict_res & 0x01) ? 0xC0 : 0xCF,
                     {10, c.max_width, c.width_res_behavior, c.line_compression, c.bft_rcv_cap, c.subpwdsep, 0, 0,
                      c.restrict_res, static_cast<uint8_t>(c.eff_pt_caps), static_cast<uint8_t>(c.eff_pt_caps >> 8)});
        if (c.whnsf) {
            send_command(line, NCMD_NSF, 0xFF);
            send_command(line, NCMD_NSS, 0xFF);
        }
        // Voice play gain in steps: louder (2) or softer (3).
        for (int i = 0; i < (c.v_play_gain < 0 ? -c.v_play_gain : c.v_play_gain); ++i)
            send_command(line, NCMD_SPEECH_ALTER, c.v_play_gain > 0 ? 2 : 3);
        send_command(line, NCMD_KT_MINI_CP_PARAMS, 10,
                     {k.v_rec_busy_pow, k.v_rec_busy_diff, k.v_rec_busy_dur, k.v_play_busy_pow, k.v_play_busy_dur,
                      k.v_play_busy_int, k.v_play_busy_num, k.v_play_busy_rep, k.v_rp_jpn_dial, k.v_rp_cng_pow});
    }
    if (line->type == 4 && !(c.restrict_res & 0x01)) send_command(line, NCMD_FAX_FMT_PARAMS, 0x0F);
    if (line->type == 3 || line->type == 4) {
        int flags = 0;
        if ((line->Capabilities[7] & 0x40) && !c.nofast) {
            flags = 0x2;
            _wh_debug(line, VELL_DBG_INFO, "setup fast xfers");
        }
        if (fax_config(line, flags) != 0) return -1;
    }
    return 0;
}

const char* older_model(int type, char (&buf)[16]) {
    switch (type) {
    case 0: return "KT220 A1/A2";
    case 1: return "KT220 A3";
    case 2: return "KT222";
    case 3: return "KT220 A3/A2";
    case 4: return "KT362/362D";
    case 6: return "KT360";
    case 8: return "KT364";
    default: format_to(buf, "Type %02X", type); return buf;
    }
}

}  // namespace

void kestra::send_local_id(VellLine* line, const char* id) {
    uint8_t bytes[20];
    reversed_id(bytes, id, sizeof bytes);
    VellLineSendCmd(line, NCMD_ID_STRING, 20, 20, reinterpret_cast<char*>(bytes));
}

int kestra::older_family_setup(VellLine* line) {
    WfaxHistoryRequest h{};
    h.unit = static_cast<int16_t>(line->unit);
    if (_wh_ioctl(line, WFAX_GETHISTORY, &h) != 0) {
        _wh_p_e(line, "GETHISTORY");
        return -1;
    }
    line->Firm_type = h.board_type;
    char buf[16];
    _wh_debug(line, VELL_DBG_INFO, "Firmware Info: %s", older_model(h.board_type, buf));
    line->Capabilities[4] |= 0xC0;
    line->Capabilities[5] |= 0x06;
    line->Capabilities[0] |= 0x01;
    const VellConfig& c = line->config;
    const VellCountry& k = line->country;
    if (c.dma > 0) {
        _wh_debug(line, VELL_DBG_INFO, "set dmasize %d", c.dma);
        if (transfer_size(line, WFAX_ENABLE_DMA, c.dma) < 0) return -1;
    }
    send_command(line, OCMD_DTMF_IDGT_TIME, k.Tone_inter_time);
    send_command(line, OCMD_DTMF_LENGTH, k.Tone_length);
    send_command(line, OCMD_PULSE_INTERDIGIT, k.Pulse_inter_time);
    send_command(line, OCMD_PULSE_BREAK, k.Pulse_break);
    send_command(line, OCMD_PULSE_MAKE, k.Pulse_make);
    send_command(line, OCMD_WRITE_ANALOG, 6);
    send_command(line, OCMD_STRING_DIAL_PARAM, 0, {k.Dtone_len, k.Dtone_timeout_lowbyte, 0, 0, 0, c.switch_hook});
    if (line_down(line)) return alert_or_hangup_fail(line);
    return 0;
}

int kestra::kt509_firmware_download(VellLine* line, VellLineArgs*) {
    if (line->Firm_dloaded) {
        _wh_debug(line, VELL_DBG_INFO, "KT509 firmware download skipped");
        return 0;
    }
    VellConfig& c = line->config;
    bool two_mb = (line->Cpu_type & 0x0F) >= 2;
    const char* file = line->Cpu_type <= 15 ? c.firm16 : two_mb ? c.firm164_2m : c.firm164;
    if (!readable(file)) {
        _wh_debug(line, VELL_DBG_ERROR, "Reset: KT509 firmware file '%s' unreadable.", file);
        line->Reset_status |= 0x80;
        file = nullptr;
        if (line->Cpu_type > 15 && two_mb && readable(c.firm164)) {
            _wh_debug(line, VELL_DBG_ERROR, "Using 1M firmware instead.");
            file = c.firm164;
        }
        if (!file) {
            line->Reset_status |= 0x100;
            return -1;
        }
    }
    if (fax_config(line, 0) != 0) return -1;
    if (!identify(line)) return alert_or_hangup_fail(line);
    int length = line->Last_data;
    bool long_answer = length > 36;
    uint8_t byte36 = line->Last_fifo[36];
    int flags = 0;
    if (long_answer && (byte36 & 0x02) && !c.nofast) {
        flags = 0x2;
        _wh_debug(line, VELL_DBG_INFO, "setup fast xfers");
    }
    if (fax_config(line, flags) != 0) return -1;
    if (c.dma > 0) {
        int size = c.dma < 128 ? 512 : c.dma;
        _wh_debug(line, VELL_DBG_INFO, "set dmasize %d", size);
        if (transfer_size(line, WFAX_ENABLE_DMA, size) < 0) return -1;
    } else if (long_answer && (byte36 & 0x01)) {
        int size = -c.dma;
        if (c.dma == 0 || size < 128) size = 512;
        if (size > 128) {
            _wh_debug(line, VELL_DBG_INFO, "set piosize %d", size);
            if (transfer_size(line, WFAX_ENABLE_PIO, size) < 0) return -1;
        }
    }
    VellDownloadArgs d{};
    d.file = const_cast<char*>(file);
    d.kind = kFirmwareKind;
    int rc = 0;
    if (VellDownload(line, &d) != 0) {
        _wh_debug(line, VELL_DBG_ERROR, "Firmware file download error. API error %d, %d", d.result.status_class,
                  d.result.code);
        line->Reset_status |= 0x100;
        if (d.result.status_class == WH_STATUS_ERROR && d.result.code == APIERR_FILEIO) line->Reset_status |= 0x80;
        if (d.result.status_class == WH_STATUS_ALERT) line->Reset_status |= 0x40000;
        if (d.result.status_class == WH_STATUS_ERROR_HANGUP) line->Reset_status |= 0x80000;
        rc = -1;
    } else if (d.reply[1] != 0) {
        _wh_debug(line, VELL_DBG_ERROR, "Firmware file download error. Linecard error %d.", d.reply[1]);
        line->Reset_status |= 0x100;
        rc = -1;
    }
    VellLineArgs empty{};
    if (board_reset(line, &empty, false) != 0) rc = -1;
    return rc;
}

int kestra::newer_family_setup(VellLine* line, VellLineArgs* a) {
    if ((line->type == 3 || line->type == 4) && fax_config(line, 0) != 0) return -1;
    uint8_t reset_board_type = line->Firm_type;
    auto down = [&] {
        if (line->Send_alert) line->Reset_status |= 0x40000;
        if (line->Disconnect && line->Disconnect != HNG_ALERTED)
            line->Reset_status |= line->Disconnect == HNG_MAX_TIMEOUT ? 0x800000 : 0x80000;
        return -1;
    };
    if (!identify(line)) return down();
    const uint8_t* id = line->Last_fifo;
    int length = line->Last_data;
    if (line->type == 1) {
        line->Firm_major = id[0] >> 2;
        line->Firm_minor = id[0] & 3;
    }
    line->Firm_bitrate = id[3];
    if ((line->Firm_bitrate & 0x3C) == 0x1C || (line->Firm_bitrate & 0x3C) == 0x2C) line->Capabilities[2] |= 0x04;
    std::memcpy(line->Firm_id, id + 4, 20);
    line->Firm_id[20] = '\0';
    line->Firm_type = id[24];
    line->Firm_checksum = static_cast<uint16_t>(id[25] << 8 | id[26]);
    line->Firm_checksum_ok = id[27];
    if (line->type != 1) {
        line->Firm_major = id[28];
        line->Firm_middle = id[29];
        line->Firm_minor = id[30];
    }
    if (line->type != 1 || line->Firm_major > 6) line->Capabilities[7] |= 0x10;
    line->Capabilities[1] |= 0x40;
    if (line->type == 1) {
        line->Capabilities[4] |= 0x40;
        line->Capabilities[5] |= 0x02;
    }
    if (line->type == 3) line->Capabilities[4] |= 0xC0;
    Model model = newer_model(line, reset_board_type, id, length);
    line->Capabilities[0] |= static_cast<uint8_t>(1u << model.interface);
    VellConfig& c = line->config;
    int year = 0;
    if (line->type == 3) {
        feature_bytes(line, id, length);
        if (length > 39) year = id[39] + 1900;
    } else {
        if (line->type == 1 && (line->Firm_major > 7 || (line->Firm_major == 7 && line->Firm_minor != 0)))
            line->Capabilities[2] |= 0x02;
        if (line->type == 4 || line->Firm_major > 7) line->Capabilities[3] |= 0x02;
        if (line->type == 4) {
            if (c.dma > 0) c.dma = 0;
            line->Capabilities[7] |= 0x60;
            if (line->Firm_major > 1 || (line->Firm_major == 1 && line->Firm_middle != 0)) line->Capabilities[8] |= 0x02;
        }
    }
    line->Capabilities[3] |= 0x04;
    if (!year) {
        year = (id[1] & 0xF) + 1990;
        if (year < 1995) year += 10;
    }
    format_to(line->Firm_date, "%d/%d/%02d", id[1] >> 4, id[2], year % 100);
    char info[160];
    int n = std::snprintf(info, sizeof info, "Firmware Info: %s V%d", model.name.c_str(), line->Firm_major);
    if (line->type != 1 && n > 0 && static_cast<size_t>(n) < sizeof info)
        n += std::snprintf(info + n, sizeof info - n, ".%d", line->Firm_middle);
    if (n > 0 && static_cast<size_t>(n) < sizeof info) {
        char chk[40] = "";
        if (extended_firmware(line))
            format_to(chk, "  CHK %04X %s Ok", line->Firm_checksum, line->Firm_checksum_ok ? "" : "*NOT*");
        std::snprintf(info + n, sizeof info - n, ".%d %s %02x%s", line->Firm_minor, line->Firm_date, line->Firm_bitrate,
                      chk);
    }
    _wh_debug(line, VELL_DBG_INFO, "%s", info);
    _wh_debug(line, VELL_DBG_INFO, "FW ID: \"%s\"", line->Firm_id);

    line->Last_fmt = 0;
    line->Ascii_eof_char = 0x1A;
    line->Cur_rcv_fmt = 2;
    send_command(line, NCMD_DEBUGGING, 1);
    send_local_id(line, c.id_string);
    int limit = extended_firmware(line) ? 63 : 15;
    if (c.did_digits > limit) {
        _wh_debug(line, VELL_DBG_INFO,
                  "Warning: Unable to capture more than %d DID digits - extra digits will be ignored.\n", limit);
        c.did_digits = static_cast<uint8_t>(limit);
    }
    int did = (c.did_digits & 0x0F) | ((c.did_digits & 0x10) ? 0x20 : 0) | ((c.did_digits & 0x20) ? 0x80 : 0);
    if (c.did_start == 1) did |= 0x10;
    if (c.did_variable) did |= 0x40;
    send_command(line, NCMD_SET_DID, did);
    push_parameters(line);
    if (push_transfer_and_fax(line) != 0) return -1;

    if (line->Capabilities[0] & 0x88) {
        VellLineArgs d{};
        d.file = c.digital;
        VellLineDigitalInit(line, &d);
    }
    if (line->Capabilities[0] & 0x40) {
        VellLineArgs d{};
        d.file = c.isdn;
        VellLineISDNInit(line, &d);
    }
    if (line->type != 4 && !a->no_fonts) {
        int last = line->type == 3 ? 31 : 0;
        for (int i = 0; i <= last; ++i) {
            char* font = c.font_file[i];
            if (!font) continue;
            if (!readable(font)) {
                _wh_debug(line, VELL_DBG_INFO | VELL_DBG_ERROR, "Reset: font file '%s' unreadable", font);
                line->Reset_status |= 0x200;
                continue;
            }
            VellFaxArgs f{};
            f.file = font;
            f.font = i;
            if (VellFaxDownloadFont(line, &f) != 0) line->Reset_status |= 0x400;
        }
    }
    if (line_down(line)) return down();
    return 0;
}
