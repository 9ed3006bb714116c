// The default configuration, the built-in USA phone parameters and the country parameter file.
#include <cstdio>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

constexpr int kUsa = 0x10;

VellConfig make_defaults() {
    VellConfig c{};
    c.max_timeout = 0;
    c.eff_pt_caps = 0;
    c.country_code = kUsa;
    c.max_pagelist = 30;
    c.v_timeout = 60;
    c.dma = 512;
    c.ced_timeout = -1;
    c.cabs = -1;
    std::memset(c.id_string, ' ', 20);
    c.error_mult = 40;
    c.error_thresh = 3;
    c.error_enable = 1;
    c.v_silence_thresh = 10;
    c.v_silence_wait = 20;
    c.did_start = 1;
    c.nrings = 1;
    c.did_digits = 4;
    c.dial_type = 0;
    c.switch_hook = 100;
    c.v_loop_break = 80;
    std::strcpy(c.wh_cparm, "WH_CPARM.CFG");
    std::strcpy(c.firm16, "kt509-16.pex");
    std::strcpy(c.firm164, "kt509.pex");
    std::strcpy(c.firm164_2m, "kt509-2m.pex");
    c.ecm_enable = 1;
    c.max_width = 0;
    c.width_res_behavior = 1;
    std::strcpy(c.digital, "digital.cfg");
    std::strcpy(c.isdn, "isdn.cfg");
    c.line_compression = 5;
    c.dtmf_twist = 5;
    c.missing_wait = 20;
    c.agc = 2;
    c.busy_dt_ct = 1;
    c.restrict_res = 1;
    return c;
}

VellCountry make_usa() {
    VellCountry k{};
    k.Tone_length = 18, k.Tone_inter_time = 12, k.Pulse_inter_time = 140, k.Pulse_make = 8, k.Pulse_break = 12;
    k.Ring_len = 70, k.Dtone_len = 46, k.Dtone_timeout_lowbyte = 100, k.Dtone_timeout_highbyte = 0;
    k.Loopcur_len = 8, k.Loopcur_timeout = 100, k.Loopcur_debounce = 20, k.Ring_lower = 5, k.Ring_upper = 140;
    k.Ring_blank = 20, k.Data_level = -20, k.DTMF_low_level = -14, k.DTMF_high_level = -12, k.Rec_level = -86;
    k.Dial_tone_min = 50, k.Drop_out_time = 15, k.Wait_for_CED_low = 160, k.Wait_for_CED_high = 15;
    k.Internat_delay = 24, k.Min_on_hook = 40, k.Sil_thresh_high = 8, k.Sil_thresh_low = 52, k.Ring_on_high = 1;
    k.Ring_on_low = 164, k.Ring_off_high = 7, k.Ring_off_low = 208, k.Reorder_busy = 50, k.Reorder_var = 10;
    k.Busy_high_thresh = 210, k.Busy_low_thresh = 210, k.Busy_sum = 50, k.Busy_ratio = 2, k.Filt_lev = 3;
    k.Max_bitrate = 5, k.Scan_time = 7, k.gen_ring_on = 40, k.gen_ring_off = 80, k.gen_busy_on = 10;
    k.gen_busy_off = 10, k.gen_reorder_on = 5, k.gen_reorder_off = 5, k.loop_seizure = 12, k.loop_max_break = 30;
    k.pulse_min_break = 3, k.pulse_max_make = 32, k.pulse_min_make = 2, k.max_interdigit = 10, k.pre_wink = 10;
    k.wink_time = 40, k.dtmf_thresh_other = -76, k.dtmf_interdigit_min = 20, k.post_wink = 5;
    k.jp_did_oh_time = 16, k.busy_ratio_lh = 6, k.dl_configuration = 5, k.dl_wrong_limit = 2;
    k.dl_unsucc_limit = 15, k.dl_uns_lmt_time = 3600, k.v_rec_busy_pow = 22, k.v_rec_busy_dur = 10;
    k.v_rec_busy_diff = 4, k.v_play_busy_pow = 47, k.v_play_busy_dur = 29, k.v_play_busy_int = 14;
    k.v_play_busy_num = 3, k.v_play_busy_rep = 2, k.v_rp_jpn_dial = 1, k.v_rp_cng_pow = 19;
    return k;
}

const VellConfig kDefaults = make_defaults();
const VellCountry kUsaRecord = make_usa();

bool read_u16(FILE* fp, uint16_t* v) {
    uint8_t b[2];
    if (std::fread(b, 1, 2, fp) != 2) return false;
    *v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

}  // namespace

void kestra::load_config_defaults(VellLine* line) { line->config = kDefaults; }
void kestra::load_usa_country(VellLine* line) { line->country = kUsaRecord; }

void kestra::read_country_file(VellLine* line) {
    const char* name = line->config.wh_cparm;
    int wanted = line->config.country_code;
    FILE* fp = wfax_fopen(name, "r", 1);
    if (!fp) {
        _wh_debug(line, VELL_DBG_INFO | VELL_DBG_ERROR, "Warning: Failed to open country parameter file %s, using USA (%X).",
                  name, kUsa);
        line->Reset_status |= 0x20;
        return;
    }
    auto read_error = [&] {
        _wh_debug(line, VELL_DBG_ERROR, "Error: Failed to read country parameter file %s, using USA (%X).", name, kUsa);
        line->Reset_status |= 0x20;
        line->country = kUsaRecord;
    };
    uint16_t length = 0, count = 0;
    if (!read_u16(fp, &length) || !read_u16(fp, &count)) {
        read_error();
    } else if (length <= 201) {
        _wh_debug(line, VELL_DBG_ERROR, "Error: Country parameter file %s is incompatible, using USA (%X).", name, kUsa);
        _wh_debug(line, VELL_DBG_ERROR, "Probably using a file designed for an older API version.");
        line->Reset_status |= 0x20;
    } else {
        if (length > sizeof(VellCountry)) _wh_debug(line, VELL_DBG_INFO, "Country parameter file %s compatibility.", name);
        bool found = false, failed = false;
        for (unsigned i = 0; i < count && !found && !failed; ++i) {
            uint16_t code;
            if (!read_u16(fp, &code)) {
                failed = true;
            } else if (code == static_cast<uint16_t>(wanted)) {
                VellCountry record;
                if (std::fread(&record, 1, sizeof record, fp) != sizeof record) {
                    failed = true;
                } else {
                    line->country = record;
                    found = true;
                }
            } else if (std::fseek(fp, length, SEEK_CUR) != 0) {
                failed = true;
            }
        }
        if (failed) {
            read_error();
        } else if (found) {
            _wh_debug(line, VELL_DBG_INFO, "Country code %X selected.", wanted);
        } else {
            _wh_debug(line, VELL_DBG_INFO | VELL_DBG_ERROR, "Warning: Country code %X not found, using USA (%X).", wanted,
                      kUsa);
            line->Reset_status |= 0x40;
        }
    }
    wfax_fclose(fp);
}
