// The structure dump: every field of a line, its configuration and its phone parameters.
#include <cstdio>
#include <utility>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

const char* const kDisDtc[VELL_DIS_DTC_VALUES] = {
    "Transmitter_t4", "Receiver_t4", "Data_Signalling_Rate", "Resolution", "TwoD_Coding", "Recording_Width",
    "Max_Recording_Length", "Min_Scan_Line_Time", "Handshake_2400_bit", "Uncompressed Mode", "Error_Correction_Mode",
    "Error_Limiting_Mode", "MMR", "Resolution_200H_400V", "Resolution_300H_300V", "Resolution_400H_400V",
    "Resolution_Unit", "Min_Scan_Higher", "Selective_Polling", "Subaddressing", "Password", "Data_File",
    "Binary File transfer", "Document_Transfer_Mode", "Edifact_Transfer", "Basic_Transfer_Mode", "Character_File",
    "Character_Mode", "Mixed_Mode", "Processable_Mode_26", "Store_And_Fwd_Internet_Fax", "Real_Time_Internet_Fax", "V8",
    "Num_Preferred_Octets", "Mult_Selective_Polling", "Polled_SubAddress", "Lossless_Mode", "Plane_Interleave_Mode",
    "ADPCM", "Digital_Network", "FullDuplex", "JPEG_Coding", "JPEG_FullColor", "JPEG_12Bit", "JPEG_NoSubSampling",
    "JPEG_CustomIlluminant", "JPEG_CustomGamut", "NA_Letter", "NA_Legal", "JBIG_Coding", "JBIG_L0", "HKM_Key_Mgt",
    "RSA_Key_Mgt", "Override_Mode", "HFX40_Cipher", "HFX40_Hashing", "MRC_Mode", "MRC_Page_Length_Strips",
    "ColorRes_300x300_400x400", "ColorRes_100x100", "PhaseC_BFT_Negotiations", "ISP", "IRA", "Resolution_600H_600V",
    "Resolution_1200H_1200V", "Resolution_300H_600V", "Resolution_400H_800V", "Resolution_600H_1200V",
};

const char* const kDcs[VELL_DCS_VALUES] = {
    "Receiver_t4", "Data_Signalling_Rate", "Resolution", "TwoD_Coding", "Recording_Width", "Max_Recording_Length",
    "Min_Scan_Line_Time", "Handshake_2400_bit", "Uncompressed Mode", "Error_Correction_Mode", "Error_Limiting_Mode",
    "MMR", "Resolution_Unit", "Binary File transfer", "Document_Transfer_Mode", "Edifact_Transfer",
    "Basic_Transfer_Mode", "Character_Mode", "Mixed_Mode", "Processable_Mode_26", "Store_And_Fwd_Internet_Fax",
    "Real_Time_Internet_Fax", "Lossless_Mode", "Plane_Interleave_Mode", "ADPCM", "Digital_Network", "FullDuplex",
    "JPEG_Coding", "JPEG_FullColor", "JPEG_Default_Tables", "JPEG_12Bit", "JPEG_NoSubSampling",
    "JPEG_CustomIlluminant", "JPEG_CustomGamut", "NA_Letter", "NA_Legal", "JBIG_Coding", "JBIG_L0", "HKM_Key_Mgt",
    "RSA_Key_Mgt", "Override_Mode", "HFX40_Cipher", "HFX40_Hashing", "MRC_Mode", "MRC_Page_Length_Strips",
    "PhaseC_BFT_Negotiations", "IRA",
};

// A fixed-size text field, never read past its end.
void text(FILE* f, const char* name, const char* field, size_t size) {
    std::fprintf(f, "%s is %.*s\n", name, static_cast<int>(strnlen(field, size)), field);
}

void secret(FILE* f, const char* name, const char* field, size_t size) {
    std::fprintf(f, "%s is %s\n", name, strnlen(field, size) ? "********" : "");
}

void pointer(FILE* f, const char* name, const void* p) { std::fprintf(f, "%s is %sNULL\n", name, p ? "not " : ""); }

void bytes(FILE* f, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) std::fprintf(f, "%02x", b[i]);
}

void line_fields(FILE* f, const VellLine* l) {
    std::fprintf(f, "Unit number is %d\n", static_cast<int>(l->unit));
    std::fprintf(f, "File descriptor is %d\n", static_cast<int>(l->fd));
    std::fprintf(f, "Type is %d\n", static_cast<int>(l->type));
    std::fprintf(f, "Cpu_type is %02X\n", l->Cpu_type);
    std::fprintf(f, "Firm dloaded is %d\n", l->Firm_dloaded);
    std::fprintf(f, "Firm type is %d\n", l->Firm_type);
    std::fprintf(f, "Capabilities:");
    for (uint8_t c : l->Capabilities) std::fprintf(f, " %02X", c);
    std::fprintf(f, "\n");
    pointer(f, "Intr_func", reinterpret_cast<const void*>(l->Intr_func));
    std::fprintf(f, "Line state is %d\n", static_cast<int>(l->Line_state));
    text(f, "DID digits", l->DID_digits, sizeof l->DID_digits);
    std::fprintf(f, "Call type is %d\n", l->Call_type);
    const VellRemoteInfo& r = l->Info_res_buf;
    text(f, "Remote id", r.remote_id, sizeof r.remote_id);
    std::fprintf(f, "NSF/NSS frame is");
    for (int i = 0; i < 256 && r.nsf_nss_frame[i];) {
        int n = r.nsf_nss_frame[i];
        std::fprintf(f, " [");
        for (int j = i + 1; j <= i + n && j < 256; ++j) std::fprintf(f, "%02X", r.nsf_nss_frame[j]);
        std::fprintf(f, "]");
        i += n + 1;
    }
    std::fprintf(f, "\n");
    text(f, "Subaddress", r.subaddress, sizeof r.subaddress);
    secret(f, "Password", r.password, sizeof r.password);
    secret(f, "Selective polling", r.selective_polling, sizeof r.selective_polling);
    std::fprintf(f, "Nsf_nss_data_size is %d\n", l->Nsf_nss_data_size);
    std::fprintf(f, "Resolution_file is %d\n", l->Resolution_file);
    std::fprintf(f, "Width_file is %d\n", l->Width_file);
    std::fprintf(f, "Resolution_file_rcv_force is %d\n", l->Resolution_file_rcv_force);
    std::fprintf(f, "Confirm is %d\n", l->Confirm);
    std::fprintf(f, "Confirm value is %02X\n", l->Confirm_value);
    std::fprintf(f, "Disconnect is %d\n", static_cast<int>(l->Disconnect));
    std::fprintf(f, "Final call progress is %X\n", static_cast<unsigned>(l->Final_call_progress));
    std::fprintf(f, "Page complete is %d\n", l->Page_complete);
    std::fprintf(f, "Tone buffer is %.*s\n", VELL_TONE_RING, l->Tone_buffer);
    std::fprintf(f, "Tone buffer in is %d\n", l->Tone_buffer_in);
    std::fprintf(f, "Tone buffer out is %d\n", l->Tone_buffer_out);
    std::fprintf(f, "Tone buffer unget is %d\n", l->Tone_buffer_unget);
    std::fprintf(f, "Send alert is %d\n", l->Send_alert);
    std::fprintf(f, "Alert_state is %d\n", static_cast<int>(l->Alert_state));
    std::fprintf(f, "Last command is %02X\n", l->Last_command);
    std::fprintf(f, "Last data is %02X\n", l->Last_data);
    std::fprintf(f, "Last fifo is ");
    bytes(f, l->Last_fifo, 16);
    std::fprintf(f, "...\n");
    std::fprintf(f, "Interrupt overrun is %d\n", static_cast<int>(l->Interrupt_overrun));
    std::fprintf(f, "Last error is %d\n", l->Last_error);
    std::fprintf(f, "Dma_timeout_ct is %d\n", l->Dma_timeout_ct);
    std::fprintf(f, "Last timestamp is %d\n", static_cast<int>(l->Last_timestamp));
    std::fprintf(f, "Firm major is %d\n", l->Firm_major);
    std::fprintf(f, "Firm middle is %d\n", l->Firm_middle);
    std::fprintf(f, "Firm minor is %d\n", l->Firm_minor);
    text(f, "Firm date", l->Firm_date, sizeof l->Firm_date);
    std::fprintf(f, "Firm bitrate is %d\n", l->Firm_bitrate);
    text(f, "Firm id", l->Firm_id, sizeof l->Firm_id);
    std::fprintf(f, "Firm checksum is %04X\n", l->Firm_checksum);
    std::fprintf(f, "Firm checksum ok is %d\n", l->Firm_checksum_ok);
    std::fprintf(f, "Need end-of-page is %d\n", l->Need_eop);
    std::fprintf(f, "Silence timeout is %d\n", l->Silence_timeout);
    std::fprintf(f, "Sound done is %d\n", l->Sound_done);
    std::fprintf(f, "Play_rec_stopped is %d\n", l->Play_rec_stopped);
    std::fprintf(f, "Play_rec_state is %d\n", static_cast<int>(l->Play_rec_state));
    std::fprintf(f, "Play_rec_rate is %d\n", static_cast<int>(l->Play_rec_rate));
    std::fprintf(f, "Play_rec_fmt is %d\n", l->Play_rec_fmt);
    std::fprintf(f, "Play_rec_bps is %d\n", l->Play_rec_bps);
    std::fprintf(f, "Play_rec_afe is %d\n", l->Play_rec_afe);
    std::fprintf(f, "Play_rec_dfmt is %d\n", l->Play_rec_dfmt);
    std::fprintf(f, "DIS/DTC sent flag is %d\n", l->Dis_dtc_sent);
    std::fprintf(f, "DCS sent flag is %d\n", l->Dcs_sent);
    std::fprintf(f, "FSK length is %d\n", static_cast<int>(l->Fsk_length));
    std::fprintf(f, "Call-progress queue in is %d\n", static_cast<int>(l->Cp_queue_in));
    std::fprintf(f, "Call-progress queue out is %d\n", static_cast<int>(l->Cp_queue_out));
    std::fprintf(f, "Cont_page_cnt is %d\n", static_cast<int>(l->Cont_page_cnt));
    std::fprintf(f, "Fax_result is %X\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(l->Fax_result)));
    std::fprintf(f, "Last_fmt is %d\n", l->Last_fmt);
    std::fprintf(f, "Ascii_eof_char is %d\n", l->Ascii_eof_char);
    std::fprintf(f, "Tonedetect_state is %d\n", static_cast<int>(l->Tonedetect_state));
    std::fprintf(f, "Line param vals are");
    for (uint8_t v : l->Line_param_vals) std::fprintf(f, " %d", v);
    std::fprintf(f, "\n");
    std::fprintf(f, "Cur_mode is %d\n", l->Cur_mode);
    std::fprintf(f, "Cur_rcv_fmt is %d\n", l->Cur_rcv_fmt);
    std::fprintf(f, "Font_downloaded is %X\n", static_cast<unsigned>(l->Font_downloaded));
    std::fprintf(f, "Xfer_size is %d\n", l->Xfer_size);
    std::fprintf(f, "Mode_switched is %d\n", l->Mode_switched);
    std::fprintf(f, "Reset_status is %X\n", static_cast<unsigned>(l->Reset_status));
    std::fprintf(f, "Holdup_mode is %X\n", l->Holdup_mode);
    pointer(f, "Holdup_func", reinterpret_cast<const void*>(l->Holdup_func));
    std::fprintf(f, "Holdup_arg is %X\n", static_cast<unsigned>(l->Holdup_arg));
    std::fprintf(f, "Cur_bft_file is %d\n", l->Cur_bft_file);
    std::fprintf(f, "Cur_bft_mode is %d\n", l->Cur_bft_mode);
    std::fprintf(f, "last_pg_total is %d\n", l->last_pg_total);
    std::fprintf(f, "last_pg_bad is %d\n", l->last_pg_bad);
    std::fprintf(f, "Page_ct is %d\n", static_cast<int>(l->Page_ct));
    pointer(f, "Pri_req_func", reinterpret_cast<const void*>(l->Pri_req_func));
    std::fprintf(f, "Pri_req_arg is %X\n", static_cast<unsigned>(l->Pri_req_arg));
    std::fprintf(f, "Cur_pri_val is %d\n", l->Cur_pri_val);
    std::fprintf(f, "Ioctl_errno is %d\n", static_cast<int>(l->Ioctl_errno));
    std::fprintf(f, "Speech_end_time is %X\n", static_cast<unsigned>(l->Speech_end_time));
    std::fprintf(f, "Alert_ctl is %d\n", l->Alert_ctl);
    pointer(f, "Page_complete_func", reinterpret_cast<const void*>(l->Page_complete_func));
    std::fprintf(f, "Page_complete_arg is %X\n", static_cast<unsigned>(l->Page_complete_arg));
    std::fprintf(f, "Save_line_compr is %d\n", l->Save_line_compr);
    std::fprintf(f, "g3_pt_enabled is %d\n", l->g3_pt_enabled);
    std::fprintf(f, "cur_eff_page_type is %X\n", static_cast<unsigned>(l->cur_eff_page_type));
    std::fprintf(f, "overlay_page is %d\n", l->overlay_page);
    std::fprintf(f, "ISDN call information is %d %d %d\n", static_cast<int>(l->Isdn_aoc_kind),
                 static_cast<int>(l->Isdn_aoc_value_kind), static_cast<int>(l->Isdn_aoc_value));
}

void config_fields(FILE* f, const VellLine* l) {
    const VellConfig& c = l->config;
    std::fprintf(f, "\tMax timeout %ld\n", static_cast<long>(c.max_timeout));
    std::fprintf(f, "\tEffective page type capabilities %lx\n", static_cast<long>(c.eff_pt_caps));
    std::fprintf(f, "\tThe country code is %d\n", static_cast<int>(c.country_code));
    std::fprintf(f, "\tMaximum page list %d\n", static_cast<int>(c.max_pagelist));
    std::fprintf(f, "\tVoice timeout %d\n", static_cast<int>(c.v_timeout));
    std::fprintf(f, "\tDMA size %d\n", static_cast<int>(c.dma));
    std::fprintf(f, "\tCED timeout %d\n", static_cast<int>(c.ced_timeout));
    std::fprintf(f, "\tCABS %d\n", static_cast<int>(c.cabs));
    std::fprintf(f, "\tID string %.*s\n", static_cast<int>(strnlen(c.id_string, sizeof c.id_string)), c.id_string);
    for (int i = 0; i < 32; ++i)
        if (c.font_file[i]) std::fprintf(f, "\tFont file name (%d): %s\n", i, c.font_file[i]);
    const struct {
        const char* name;
        int value;
    } numbers[] = {
        {"Error multiplier", c.error_mult}, {"Error threshold", c.error_thresh}, {"Error enable", c.error_enable},
        {"Voice silence threshold", c.v_silence_thresh}, {"Voice silence wait", c.v_silence_wait},
        {"DID start", c.did_start}, {"Rings", c.nrings}, {"DID digits", c.did_digits}, {"Dial type", c.dial_type},
        {"Switch hook", c.switch_hook}, {"Loop break", c.v_loop_break}, {"ECM enable", c.ecm_enable},
        {"Maximum width", c.max_width}, {"Width behavior", c.width_res_behavior}, {"DID variable", c.did_variable},
        {"Line compression", c.line_compression}, {"BFT receive capability", c.bft_rcv_cap},
        {"AFE valid", c.afe_valid}, {"No fast transfers", c.nofast}, {"Subaddress/password/polling", c.subpwdsep},
        {"DTMF playoff", c.dtmf_playoff}, {"DTMF twist", c.dtmf_twist}, {"DTMF threshold", c.dtmf_thresh},
        {"Send NSF", c.whnsf}, {"Minimum length", c.min_length}, {"Missing wait", c.missing_wait}, {"AGC", c.agc},
        {"Voice play gain", c.v_play_gain}, {"Busy/dial tone count", c.busy_dt_ct},
        {"Voice record gain", c.v_record_gain}, {"Restrict resolution", c.restrict_res},
    };
    for (auto& n : numbers) std::fprintf(f, "\t%s %d\n", n.name, n.value);
    std::fprintf(f, "\tAFE bytes %02x %02x %02x\n", c.afe[0], c.afe[1], c.afe[2]);
    for (auto [name, value] : {std::pair{"Country parameter file", c.wh_cparm}, {"Firmware 16", c.firm16},
                               {"Firmware 1M", c.firm164}, {"Firmware 2M", c.firm164_2m}, {"Digital file", c.digital},
                               {"ISDN file", c.isdn}})
        std::fprintf(f, "\t%s %.*s\n", name, static_cast<int>(strnlen(value, 64)), value);
}

void country_fields(FILE* f, const VellLine* l) {
    const VellCountry& k = l->country;
    std::fprintf(f, "For country code = %X\n", static_cast<unsigned>(l->config.country_code));
    const struct {
        const char* name;
        int value;
    } v[] = {
        {"Leading byte", k.Country_lead}, {"Tone length", k.Tone_length}, {"Tone_inter_time", k.Tone_inter_time},
        {"Pulse_inter_time", k.Pulse_inter_time}, {"Pulse_make", k.Pulse_make}, {"Pulse_break", k.Pulse_break},
        {"Ring_len", k.Ring_len}, {"Dtone_len", k.Dtone_len}, {"Dtone_timeout_lowbyte", k.Dtone_timeout_lowbyte},
        {"Dtone_timeout_highbyte", k.Dtone_timeout_highbyte}, {"Loopcur_len", k.Loopcur_len},
        {"Loopcur_timeout", k.Loopcur_timeout}, {"Loopcur_debounce", k.Loopcur_debounce}, {"Ring_lower", k.Ring_lower},
        {"Ring_upper", k.Ring_upper}, {"Ring_blank", k.Ring_blank}, {"Data_level", k.Data_level},
        {"DTMF_low_level", k.DTMF_low_level}, {"DTMF_high_level", k.DTMF_high_level}, {"Rec_level", k.Rec_level},
        {"Enable_loop_cur", k.Enable_loop_cur}, {"Enable_beep", k.Enable_beep}, {"Pulse_line", k.Pulse_line},
        {"Dial_tone_min", k.Dial_tone_min}, {"Drop_out_time", k.Drop_out_time},
        {"Wait_for_CED_low", k.Wait_for_CED_low}, {"Wait_for_CED_high", k.Wait_for_CED_high},
        {"Internat_delay", k.Internat_delay}, {"Fixed_id", k.Fixed_id}, {"Cabs", k.Cabs},
        {"Min_on_hook", k.Min_on_hook}, {"Sil_thresh_high", k.Sil_thresh_high}, {"Sil_thresh_low", k.Sil_thresh_low},
        {"Pulse_up_thresh", k.Pulse_up_thresh}, {"Pulse_low_thresh", k.Pulse_low_thresh},
        {"Ring_on_high", k.Ring_on_high}, {"Ring_on_low", k.Ring_on_low}, {"Ring_off_high", k.Ring_off_high},
        {"Ring_off_low", k.Ring_off_low}, {"Reorder_busy", k.Reorder_busy}, {"Reorder_var", k.Reorder_var},
        {"Busy_high_thresh", k.Busy_high_thresh}, {"Busy_low_thresh", k.Busy_low_thresh}, {"Busy_sum", k.Busy_sum},
        {"Busy_ratio", k.Busy_ratio}, {"Filt_lev", k.Filt_lev}, {"Agc_min_high", k.Agc_min_high},
        {"Agc_min_low", k.Agc_min_low}, {"Blind_dial", k.Blind_dial}, {"Max_bitrate", k.Max_bitrate},
        {"Scan_time", k.Scan_time}, {"gen_ring_on", k.gen_ring_on}, {"gen_ring_off", k.gen_ring_off},
        {"gen_busy_on", k.gen_busy_on}, {"gen_busy_off", k.gen_busy_off}, {"gen_reorder_on", k.gen_reorder_on},
        {"gen_reorder_off", k.gen_reorder_off}, {"fixed_ced", k.fixed_ced}, {"loop_seizure", k.loop_seizure},
        {"loop_max_break", k.loop_max_break}, {"pulse_min_break", k.pulse_min_break},
        {"pulse_max_make", k.pulse_max_make}, {"pulse_min_make", k.pulse_min_make},
        {"max_interdigit", k.max_interdigit}, {"pre_wink", k.pre_wink}, {"wink_time", k.wink_time},
        {"dtmf_thresh_other", k.dtmf_thresh_other}, {"dtmf_len_min", k.dtmf_len_min},
        {"dtmf_interdigit_min", k.dtmf_interdigit_min}, {"t30_behavior", k.t30_behavior}, {"post_wink", k.post_wink},
        {"jp_did_oh_time", k.jp_did_oh_time}, {"busy_ratio_lh", k.busy_ratio_lh},
        {"max_sil_timeout", k.max_sil_timeout}, {"dl_configuration", k.dl_configuration},
        {"dl_wrong_limit", k.dl_wrong_limit}, {"dl_unsucc_limit", k.dl_unsucc_limit}, {"dl_sum_limit", k.dl_sum_limit},
        {"dl_max_limit", k.dl_max_limit}, {"dl_wr_lmt_time", k.dl_wr_lmt_time}, {"dl_uns_lmt_time", k.dl_uns_lmt_time},
        {"dl_min_wrong_first", k.dl_min_wrong_first}, {"dl_min_wrong", k.dl_min_wrong},
        {"dl_min_unsucc_first", k.dl_min_unsucc_first}, {"dl_min_unsucc", k.dl_min_unsucc},
        {"v_rec_busy_pow", k.v_rec_busy_pow}, {"v_rec_busy_dur", k.v_rec_busy_dur},
        {"v_rec_busy_diff", k.v_rec_busy_diff}, {"v_play_busy_pow", k.v_play_busy_pow},
        {"v_play_busy_dur", k.v_play_busy_dur}, {"v_play_busy_int", k.v_play_busy_int},
        {"v_play_busy_num", k.v_play_busy_num}, {"v_play_busy_rep", k.v_play_busy_rep},
        {"v_rp_jpn_dial", k.v_rp_jpn_dial}, {"v_rp_cng_pow", k.v_rp_cng_pow},
    };
    for (auto& e : v) std::fprintf(f, "\t%s %d\n", e.name, e.value);
    const struct {
        const char* name;
        const uint8_t* set;
        int n;
    } sets[] = {
        {"Int_dial", k.Int_dial, 12}, {"Cp", k.Cp, 12}, {"Sit_1st", k.Sit_1st, 12}, {"Sit_2nd", k.Sit_2nd, 12},
        {"Sit_3rd", k.Sit_3rd, 12}, {"Int_dial_509", k.Int_dial_509, 8}, {"Cp_509", k.Cp_509, 8},
        {"Sit_1st_509", k.Sit_1st_509, 8}, {"Sit_2nd_509", k.Sit_2nd_509, 8}, {"Sit_3rd_509", k.Sit_3rd_509, 8},
    };
    for (auto& s : sets) {
        std::fprintf(f, "\t%s ", s.name);
        bytes(f, s.set, s.n);
        std::fprintf(f, "\n");
    }
}

}  // namespace

VELL_API void VellLineDumpStructure(VellLine* line, FILE* file) {
    if (!file) {
        trace_always(line, "Error: couldn't write to file.");
        return;
    }
    std::fprintf(file, "\n\n>>***** Line Structure Values *****<<\n");
    line_fields(file, line);
    std::fprintf(file, "\n\nFor line # %d:\n", static_cast<int>(line->unit));
    std::fprintf(file, "\t>>******* DIS_DTC Info *******<<\n");
    for (int i = 0; i < VELL_DIS_DTC_VALUES; ++i) std::fprintf(file, "\t%s is %d\n", kDisDtc[i], line->Dis_dtc[i]);
    std::fprintf(file, "\n\t>>******* DCS Info *******<<\n");
    for (int i = 0; i < VELL_DCS_VALUES; ++i) std::fprintf(file, "\t%s is %d\n", kDcs[i], line->Dcs[i]);
    std::fprintf(file, "\n >>**** Configuration Parameters ****<<\n");
    std::fprintf(file, "User values:\n");
    config_fields(file, line);
    std::fprintf(file, "\n >>**** Read-Only Phone Parameter Settings ****<<\n");
    country_fields(file, line);
}
