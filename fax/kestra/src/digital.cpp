// Digital bus and ISDN interface set-up, and the advice-of-charge reports of ISDN lines.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

// ISDN country of a country code, first match wins; 255 when absent.
int isdn_country(int code) {
    static const struct {
        int code, country;
    } kTable[] = {
        {0x10, 181}, {0x11, 32}, {0x2130, 2}, {0x6840, 3}, {0x540, 7}, {0x610, 9}, {0x430, 10}, {0x9730, 12},
        {0x320, 15}, {0x5010, 16}, {0x5910, 20}, {0x550, 22}, {0x2370, 31}, {0x560, 37}, {0x570, 39},
        {0x5060, 43}, {0x3570, 45}, {0x420, 46}, {0x450, 49}, {0x5930, 53}, {0x200, 54}, {0x5030, 55},
        {0x2510, 57}, {0x6790, 59}, {0x3580, 60}, {0x330, 61}, {0x331, 61}, {0x6890, 62}, {0x2410, 64},
        {0x490, 4}, {0x491, 4}, {0x300, 70}, {0x6710, 72}, {0x5020, 73}, {0x5920, 77}, {0x5090, 78},
        {0x5040, 79}, {0x8520, 80}, {0x360, 81}, {0x3540, 82}, {0x910, 83}, {0x620, 84}, {0x980, 85},
        {0x9640, 86}, {0x3530, 87}, {0x9720, 88}, {0x390, 89}, {0x391, 89}, {0x2250, 90}, {0x810, 0},
        {0x812, 0}, {0x814, 0}, {0x9620, 94}, {0x2540, 95}, {0x820, 97}, {0x9650, 98}, {0x2310, 102},
        {0x2180, 103}, {0x410, 104}, {0x3520, 105}, {0x2650, 109}, {0x600, 108}, {0x520, 115}, {0x330, 116},
        {0x2120, 119}, {0x310, 123}, {0x319, 123}, {0x5990, 124}, {0x6870, 125}, {0x640, 126}, {20560, 127},
        {0x2340, 129}, {0x470, 130}, {0x471, 130}, {0x9680, 131}, {0x920, 132}, {0x5070, 133}, {0x6750, 134},
        {0x5950, 135}, {0x510, 136}, {0x630, 137}, {0x480, 138}, {0x3510, 139}, {0x9740, 141}, {0x400, 142},
        {0x70, 184}, {0x390, 148}, {0x9660, 152}, {0x2210, 153}, {0x650, 156}, {0x270, 159}, {0x340, 160},
        {0x940, 161}, {0x5970, 163}, {0x460, 165}, {0x410, 166}, {0x660, 169}, {0x2160, 173}, {0x900, 174},
        {0x9710, 179}, {0x440, 180}, {0x441, 180}, {0x5980, 183}, {0x390, 186}, {0x580, 187}, {0x9670, 191},
        {0x380, 193},
    };
    for (auto& e : kTable)
        if (e.code == code) return e.country;
    return 255;
}

// The PCM_SETUP exchange shared by both set-ups: send, then wait for the board's verdict.
int pcm_setup(VellLine* line, VellLineArgs* a, const uint8_t* data, int length, const char* error_text,
              uint32_t bit1, uint32_t bit2) {
    auto* bytes = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    if (VellLineSendCmd(line, NCMD_PCM_SETUP, length, length, bytes) < 0) {
        set_res_refused(line, &a->result);  // the board never got it: no verdict will come
        return -1;
    }
    line->Send_alert = 0;
    line->Disconnect = 0;
    if (!wait_for_interrupt(line, NINT_CMD_COMPLETE)) {
        if (line->Send_alert) line->Reset_status |= 0x40000;
        _wh_set_res_hangup(line, &a->result);
        return -1;
    }
    int verdict = line->Last_data;
    if (verdict == 0) return 0;
    _wh_debug(line, VELL_DBG_ERROR, error_text, verdict);
    if (verdict & 0x01) line->Reset_status |= bit1;
    if (verdict & 0x02) line->Reset_status |= bit2;
    if (verdict > 3) line->Reset_status |= 0x1000000;
    set_result(&a->result, WH_STATUS_ERROR, 0);
    return verdict;
}

int file_failure(VellLine* line, VellLineArgs* a, uint32_t bit, int code, const char* text) {
    _wh_debug(line, VELL_DBG_ERROR, "%s", text);
    line->Reset_status |= bit;
    set_result(&a->result, WH_STATUS_ERROR, code);
    return -1;
}

// Opens the set-up file named in the block; null with the failure reported.
FILE* open_setup_file(VellLine* line, VellLineArgs* a, const char* kind) {
    FILE* fp = a->file ? std::fopen(a->file, "r") : nullptr;
    if (!fp) {
        char text[320];
        format_to(text, "%s config file '%s' unreadable", kind, a->file ? a->file : "");
        file_failure(line, a, 0x4000, APIERR_FILEIO, text);
    }
    return fp;
}

}  // namespace

VELL_API int VellLineDigitalInit(VellLine* line, VellLineArgs* a) {
    FILE* fp = open_setup_file(line, a, "Digital");
    if (!fp) return -1;
    auto bad = [&] {
        std::fclose(fp);
        return file_failure(line, a, 0x8000, APIERR_FILEFORMAT, "Digital config file has bad format");
    };
    char text[301];
    bool have_bus = false, have_unit = false;
    while (std::fgets(text, sizeof text, fp)) {
        if (text[0] == '#') continue;
        int v[6];
        if (!have_bus) {
            if (std::sscanf(text, "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return bad();
            for (int i = 0; i < 6; ++i) a->digital[i] = v[i];
            have_bus = true;
            continue;
        }
        int n = std::sscanf(text, "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        if (n < 3 || n == 4) return bad();
        if (v[0] != line->unit) continue;
        have_unit = true;
        a->digital[6] = v[1];
        a->digital[7] = v[2];
        a->digital[8] = n >= 5 ? v[3] : v[1];
        a->digital[9] = n >= 5 ? v[4] : v[2];
        if (n == 6) a->digital[4] = v[5];
    }
    std::fclose(fp);
    if (!have_bus) return file_failure(line, a, 0x8000, APIERR_FILEFORMAT, "Digital config file has bad format");
    if (!have_unit) {
        a->digital[6] = a->digital[8] = 0;
        a->digital[7] = a->digital[9] = -1;
    }
    int rc = VellLineDigitalInitData(line, a);
    return !have_unit && rc == 0 ? -2 : rc;
}

VELL_API int VellLineDigitalInitData(VellLine* line, VellLineArgs* a) {
    bool mvip = line->Capabilities[0] & 0x08;
    if (!mvip && !(line->Capabilities[0] & 0x80)) {
        line->Reset_status |= 0x10000;
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BOARDCAPABILITY);
        return -1;
    }
    const int32_t* bus = a->digital;      // bus values 1..6
    const int32_t* unit = a->digital + 6;  // unit values 1..4
    bool own = mvip || bus[0] != 0;
    uint8_t data[7] = {
        static_cast<uint8_t>(unit[1]),
        static_cast<uint8_t>(unit[3]),
        static_cast<uint8_t>(own ? unit[0] : 0),
        static_cast<uint8_t>(own ? unit[2] : 1),
        static_cast<uint8_t>(static_cast<uint32_t>(bus[3]) * 8 + static_cast<uint32_t>(bus[0]) * 2 +
                             static_cast<uint32_t>(bus[1]) + (mvip ? static_cast<uint32_t>(bus[2]) * 4 : 0)),
        static_cast<uint8_t>(mvip ? bus[4] : 255),
        static_cast<uint8_t>(mvip ? bus[5] : 0),
    };
    _wh_debug_fifo(line, VELL_DBG_INFO, data, 7);
    return pcm_setup(line, a, data, 7, "Digital configuration error %x.", 0x10000, 0x200000);
}

VELL_API int VellLineISDNInit(VellLine* line, VellLineArgs* a) {
    FILE* fp = open_setup_file(line, a, "ISDN");
    if (!fp) return -1;
    char text[301];
    char texts[5][64];
    while (std::fgets(text, sizeof text, fp)) {
        if (text[0] == '#') continue;
        int unit, bearer, pref;
        char t[5][64];
        if (std::sscanf(text, "%d %d %63s %63s %63s %63s %63s %d", &unit, &bearer, t[0], t[1], t[2], t[3], t[4],
                        &pref) != 8) {
            std::fclose(fp);
            return file_failure(line, a, 0x8000, APIERR_FILEFORMAT, "ISDN config file has bad format");
        }
        if (unit != line->unit) continue;
        std::fclose(fp);
        // The block holds t3, t4, t5, t1, t2; "x" stands for not given.
        static const int kOrder[5] = {2, 3, 4, 0, 1};
        for (int i = 0; i < 5; ++i) {
            std::memcpy(texts[i], t[kOrder[i]], sizeof texts[i]);
            a->isdn_text[i] = std::strcmp(texts[i], "x") == 0 ? nullptr : texts[i];
        }
        a->isdn_bearer = bearer;
        a->isdn_bchan_pref = pref;
        int rc = VellLineISDNInitData(line, a);
        for (char*& p : a->isdn_text) p = nullptr;  // they pointed at this call's copies
        return rc;
    }
    std::fclose(fp);
    return -2;
}

VELL_API int VellLineISDNInitData(VellLine* line, VellLineArgs* a) {
    if (!(line->Capabilities[0] & 0x40)) {
        line->Reset_status |= 0x10000;
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BOARDCAPABILITY);
        return -1;
    }
    uint8_t data[128];
    int n = 0;
    auto element = [&](uint8_t tag, const char* text) {
        size_t len = text ? std::strlen(text) : 0;
        if (n + 2 + static_cast<int>(len) > static_cast<int>(sizeof data)) return false;
        data[n++] = tag;
        data[n++] = static_cast<uint8_t>(len);
        if (len) std::memcpy(data + n, text, len);
        n += static_cast<int>(len);
        return true;
    };
    auto byte = [&](uint8_t tag, uint8_t v) {
        data[n++] = tag;
        data[n++] = 1;
        data[n++] = v;
    };
    byte(1, static_cast<uint8_t>(isdn_country(line->config.country_code)));
    byte(7, 1);
    byte(9, static_cast<uint8_t>(a->isdn_bearer));
    byte(13, static_cast<uint8_t>(a->isdn_bchan_pref));
    char* const* t = a->isdn_text;  // t3, t4, t5, t1, t2
    bool fits = element(5, t[0]) && element(6, t[1]) && element(2, t[2]) && (!t[3] || element(3, t[3])) &&
                (!t[4] || element(4, t[4]));
    if (!fits) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    const char* pref = a->isdn_bchan_pref == 1   ? "B1 chan pref"
                       : a->isdn_bchan_pref == 2 ? "B2 chan pref"
                       : a->isdn_bchan_pref == 3 ? "Neither B chan pref"
                                                 : "No B chan pref sent";
    auto s = [](const char* p) { return p ? p : ""; };
    _wh_debug(line, VELL_DBG_INFO, "ISDN config: %s \"%s\" \"%s\" \"%s\" \"%s\" \"%s\" %s",
              a->isdn_bearer == 2 ? "Speech" : "3.1KHz Audio", s(t[3]), s(t[4]), s(t[0]), s(t[1]), s(t[2]), pref);
    return pcm_setup(line, a, data, n, "ISDN configuration error %x.", 0x200000, 0x10000);
}

void kestra::isdn_status(VellLine* line, const uint8_t* d, int size) {
    static const char* const kMultipliers[] = {"1/1000", "1/100", "1/10", "1", "10", "100", "1000"};
    int i = 0;
    while (i + 1 < size && d[i] != 0) {
        int id = d[i], len = d[i + 1];
        const uint8_t* c = d + i + 2;
        if (i + 2 + len > size) len = size - i - 2;  // an element running past the end is cut
        if (id == 1 && len >= 1) {
            int32_t value = len >= 5 ? static_cast<int32_t>(c[1] | c[2] << 8 | c[3] << 16 | static_cast<uint32_t>(c[4]) << 24) : 0;
            switch (c[0]) {
            case 1:
                _wh_debug(line, VELL_DBG_INFO, "AOC info not available");
                line->Isdn_aoc_kind = 0;
                break;
            case 2:
                _wh_debug(line, VELL_DBG_INFO, "AOC free");
                line->Isdn_aoc_kind = 1;
                break;
            case 3: {
                unsigned type = len > 5 ? c[5] : 0;
                _wh_debug(line, VELL_DBG_INFO, "AOC units %ld type %u", static_cast<long>(value), type);
                line->Isdn_aoc_kind = 2;
                line->Isdn_aoc_value = value;
                line->Isdn_aoc_value_kind = static_cast<int32_t>(type);
                break;
            }
            case 4: {
                unsigned mult = len > 5 ? c[5] : 0;
                _wh_debug(line, VELL_DBG_INFO, "AOC currency %ld mult %u (%s)", static_cast<long>(value), mult,
                          mult < 7 ? kMultipliers[mult] : "illegal multiplier");
                line->Isdn_aoc_kind = 3;
                line->Isdn_aoc_value = value;
                line->Isdn_aoc_value_kind = static_cast<int32_t>(mult);
                break;
            }
            default: break;
            }
        }
        i += 2 + len;
    }
}
