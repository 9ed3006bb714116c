// Collecting a line's configuration line by line and applying it.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

enum class Kind { Long, HexLong, Hex32, Int, U8, U8Hex, I8, Str64, Flag };

struct Key {
    const char* name;
    size_t offset;
    Kind kind;
    uint8_t flag_value = 0;
};

#define CFG(field) offsetof(VellConfig, field)
const Key kKeys[] = {
    {"max_timeout", CFG(max_timeout), Kind::Long},
    {"eff_pt_caps", CFG(eff_pt_caps), Kind::HexLong},
    {"country_code", CFG(country_code), Kind::Hex32},
    {"max_pagelist", CFG(max_pagelist), Kind::Int},
    {"v_timeout", CFG(v_timeout), Kind::Int},
    {"dma", CFG(dma), Kind::Int},
    {"ced_timeout", CFG(ced_timeout), Kind::Int},
    {"cabs", CFG(cabs), Kind::Int},
    {"error_mult", CFG(error_mult), Kind::U8},
    {"error_thresh", CFG(error_thresh), Kind::U8},
    {"error_enable", CFG(error_enable), Kind::U8},
    {"v_silence_thresh", CFG(v_silence_thresh), Kind::U8},
    {"v_silence_wait", CFG(v_silence_wait), Kind::U8},
    {"wink", CFG(did_start), Kind::Flag, 1},
    {"immediate", CFG(did_start), Kind::Flag, 2},
    {"nrings", CFG(nrings), Kind::U8},
    {"did_digits", CFG(did_digits), Kind::U8},
    {"tone", CFG(dial_type), Kind::Flag, 0},
    {"pulse", CFG(dial_type), Kind::Flag, 1},
    {"switch_hook", CFG(switch_hook), Kind::U8},
    {"v_loop_break", CFG(v_loop_break), Kind::U8},
    {"wh_cparm", CFG(wh_cparm), Kind::Str64},
    {"firm16", CFG(firm16), Kind::Str64},
    {"firm164", CFG(firm164), Kind::Str64},
    {"firm164_1m", CFG(firm164), Kind::Str64},
    {"firmware", CFG(firm164), Kind::Str64},
    {"firmware_1m", CFG(firm164), Kind::Str64},
    {"firm164_2m", CFG(firm164_2m), Kind::Str64},
    {"firmware_2m", CFG(firm164_2m), Kind::Str64},
    {"ecm_enable", CFG(ecm_enable), Kind::U8},
    {"max_width", CFG(max_width), Kind::U8},
    {"width_res_behavior", CFG(width_res_behavior), Kind::U8},
    {"width_behavior", CFG(width_res_behavior), Kind::U8},
    {"digital", CFG(digital), Kind::Str64},
    {"isdn", CFG(isdn), Kind::Str64},
    {"did_variable", CFG(did_variable), Kind::U8},
    {"line_compression", CFG(line_compression), Kind::U8},
    {"bft_rcv_cap", CFG(bft_rcv_cap), Kind::U8Hex},
    {"nofast", CFG(nofast), Kind::Flag, 1},
    {"subpwdsep", CFG(subpwdsep), Kind::U8Hex},
    {"dtmf_playoff", CFG(dtmf_playoff), Kind::U8},
    {"dtmf_twist", CFG(dtmf_twist), Kind::U8},
    {"dtmf_thresh", CFG(dtmf_thresh), Kind::I8},
    {"whnsf", CFG(whnsf), Kind::U8},
    {"min_length", CFG(min_length), Kind::U8},
    {"missing_wait", CFG(missing_wait), Kind::U8},
    {"agc", CFG(agc), Kind::U8},
    {"v_play_gain", CFG(v_play_gain), Kind::I8},
    {"busy_ct", CFG(busy_dt_ct), Kind::I8},
    {"busy_dt_ct", CFG(busy_dt_ct), Kind::I8},
    {"v_record_gain", CFG(v_record_gain), Kind::U8},
    {"restrict_res", CFG(restrict_res), Kind::U8Hex},
};
#undef CFG

const char* const kDefaultFont = "dosglyph.fz8";

// The first word of `value`, or false when there is none.
bool first_word(const char* value, char* out, size_t size) {
    while (std::isspace(static_cast<unsigned char>(*value))) ++value;
    size_t n = 0;
    while (value[n] && !std::isspace(static_cast<unsigned char>(value[n]))) ++n;
    if (n == 0 || n >= size) return false;
    std::memcpy(out, value, n);
    out[n] = '\0';
    return true;
}

bool parse_number(const char* value, Kind kind, long* out) {
    char word[32];
    if (!first_word(value, word, sizeof word)) return false;
    char* end = nullptr;
    bool hex = kind == Kind::HexLong || kind == Kind::Hex32 || kind == Kind::U8Hex;
    long v = hex ? static_cast<long>(std::strtoul(word, &end, 16)) : std::strtol(word, &end, 10);
    if (end == word) return false;
    *out = v;
    return true;
}

bool store_key(VellLine* line, const Key& key, const char* value) {
    auto* field = reinterpret_cast<uint8_t*>(&line->config) + key.offset;
    if (key.kind == Kind::Flag) {
        *field = key.flag_value;
        return true;
    }
    if (key.kind == Kind::Str64) {
        char word[64];
        if (!first_word(value, word, sizeof word)) return false;
        std::memcpy(field, word, std::strlen(word) + 1);
        return true;
    }
    long v;
    if (!parse_number(value, key.kind, &v)) return false;
    switch (key.kind) {
    case Kind::Long:
    case Kind::HexLong:
    case Kind::Hex32:
    case Kind::Int: {
        int32_t w = static_cast<int32_t>(v);
        std::memcpy(field, &w, 4);
        break;
    }
    default: *field = static_cast<uint8_t>(v); break;
    }
    return true;
}

bool set_font(VellLine* line, VellLineArgs* a, const char* value) {
    char name[256];
    if (!first_word(value, name, sizeof name)) return false;
    if (a->no_fonts) return true;
    int index = 0;
    std::sscanf(value, "%*s %d", &index);
    int limit = line->type == 3 ? 31 : line->type == 1 ? 0 : -1;
    if (index < 0 || index > limit) return true;
    auto* copy = static_cast<char*>(_wh_alloc_func(static_cast<int>(std::strlen(name) + 1), line->unit, TAG_FONT_NAME));
    if (!copy) {
        _wh_debug(line, VELL_DBG_INFO | VELL_DBG_ERROR, "config: font file mem alloc error");
        line->Reset_status |= 0x20000;
        return true;
    }
    std::strcpy(copy, name);
    if (line->config.font_file[index]) _wh_free_func(line->config.font_file[index], line->unit, TAG_FONT_NAME);
    line->config.font_file[index] = copy;
    return true;
}

void set_id_string(VellLine* line, const char* value) {
    while (std::isspace(static_cast<unsigned char>(*value))) ++value;
    char id[21] = {};
    size_t n = 0;
    while (value[n] && n < 20) {
        id[n] = value[n];
        ++n;
    }
    while (n && std::isspace(static_cast<unsigned char>(id[n - 1]))) id[--n] = '\0';
    if (n) std::memcpy(line->config.id_string, id, sizeof id);
}

// False for a bad line.
bool parse_line(VellLine* line, VellLineArgs* a, const char* text) {
    if (text[0] == '#') return true;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!*text) return true;
    char key[32];
    size_t n = 0;
    while (text[n] && !std::isspace(static_cast<unsigned char>(text[n]))) {
        if (n + 1 >= sizeof key) return false;
        key[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n])));
        ++n;
    }
    key[n] = '\0';
    const char* value = text[n] ? text + n + 1 : text + n;
    for (const Key& k : kKeys)
        if (std::strcmp(k.name, key) == 0) return store_key(line, k, value);
    if (std::strcmp(key, "afe_config") == 0) {
        int unit;
        unsigned b[3];
        if (std::sscanf(value, "%d %x %x %x", &unit, &b[0], &b[1], &b[2]) != 4) return false;
        if (unit == line->unit) {
            for (int i = 0; i < 3; ++i) line->config.afe[i] = static_cast<uint8_t>(b[i]);
            line->config.afe_valid = 1;
        }
        return true;
    }
    if (std::strcmp(key, "debug") == 0) {
        char file[256];
        trace_to_file(first_word(value, file, sizeof file) ? file : nullptr);
        return true;
    }
    if (std::strcmp(key, "font_file") == 0) return set_font(line, a, value);
    if (std::strcmp(key, "id_string") == 0) {
        set_id_string(line, value);
        return true;
    }
    return false;
}

void start_collecting(VellLine* line) {
    load_config_defaults(line);
    if (line->type == 1 || line->type == 3) {
        auto* font = static_cast<char*>(_wh_alloc_func(static_cast<int>(std::strlen(kDefaultFont) + 1), line->unit,
                                                       TAG_FONT_NAME));
        if (font)
            std::strcpy(font, kDefaultFont);
        else
            line->Reset_status |= 0x20000;
        line->config.font_file[0] = font;
    }
    load_usa_country(line);
    line->Play_rec_state = 1;
}

int apply(VellLine* line, VellLineArgs* a) {
    if (!line->Play_rec_state) start_collecting(line);
    line->Play_rec_state = 0;
    VellConfig& c = line->config;
    if (line->Cont_page_cnt) {
        if (line->Cont_page_cnt == 0x810 && (c.country_code == 0x812 || c.country_code == 0x814))
            line->Capabilities[0] |= 0x02;
        else
            c.country_code = line->Cont_page_cnt;
        line->Cont_page_cnt = 0;
    }
    read_country_file(line);
    VellCountry& k = line->country;
    if (!k.fixed_ced && c.ced_timeout >= 0) {
        k.Wait_for_CED_low = static_cast<uint8_t>(c.ced_timeout);
        k.Wait_for_CED_high = static_cast<uint8_t>(c.ced_timeout >> 8);
    }
    if (c.cabs >= 0) k.Cabs = static_cast<uint8_t>(c.cabs);

    int rc = 0;
    if (line->Line_state == LS_RETAINED) {
        line->Line_state = line->Ioctl_errno;
        line->Ioctl_errno = 0;
    } else if (line->type == 2) {
        rc = older_family_setup(line);
    } else {
        if (line->type == 3) rc = kt509_firmware_download(line, a);
        if (rc == 0) rc = newer_family_setup(line, a);
    }
    release_font_names(line);
    a->reset_status = line->Reset_status;
    if (rc != 0 || ((line->Reset_status & kResetFailMask) && a->result.status_class == 0)) {
        set_result(&a->result, WH_STATUS_ERROR, a->result.status_class == WH_STATUS_ERROR ? a->result.code : 0);
        return -1;
    }
    return 0;
}

}  // namespace

void kestra::release_font_names(VellLine* line) {
    for (int i = 0; i < 32; ++i) {
        if (line->config.font_file[i]) _wh_free_func(line->config.font_file[i], line->unit, TAG_FONT_NAME);
        line->config.font_file[i] = nullptr;
    }
}

VELL_API int VellLineConfig(VellLine* line, VellLineArgs* a) {
    if (!a->config_line) return apply(line, a);
    if (!line->Play_rec_state) start_collecting(line);
    if (!parse_line(line, a, a->config_line)) {
        line->Reset_status |= 0x10;
        _wh_debug(line, VELL_DBG_INFO | VELL_DBG_ERROR, "Warning: bad configuration file line: %s", a->config_line);
    }
    return 0;
}
