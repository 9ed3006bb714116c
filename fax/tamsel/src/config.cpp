// The registry parameters and the channel reset that applies the board configuration values.
#include <cstdio>
#include <cstring>
#include <string>

#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

// Wide registry text of `wide_bytes` as the stand-in hands it back: one narrow byte per character.
bool read_text(HKEY key, const char* name, char* out, DWORD wide_bytes) {
    DWORD size = wide_bytes / 2;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    out[size < wide_bytes / 2 ? size : wide_bytes / 2 - 1] = '\0';
    return true;
}

bool read_dword(HKEY key, const char* name, DWORD* out) {
    DWORD size = sizeof *out;
    return RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size) == ERROR_SUCCESS &&
           size == sizeof *out;
}

constexpr const char* kResetValues[] = {
    "BFT_RCV_CAP", "CABS",       "CED_TIMEOUT", "COUNTRY_CODE", "DID_DIGITS",       "DID_VARIABLE",     "DMA",
    "ECM_ENABLE",  "ERROR_ENABLE", "FONT_FILE", "ID_STRING",    "LINE_COMPRESSION", "MAX_WIDTH",        "NRINGS",
    "RESTRICT_RES", "SUBPWDSEP", "SWITCH_HOOK", "TONE",         "V_LOOP_BREAK",     "V_SILENCE_THRESH", "V_SILENCE_WAIT",
    "V_TIMEOUT",   "WIDTH_RES_BEHAVIOR", "WH_CPARM", "FIRMWARE_2M"};

constexpr DWORD kValueBytes = 512;

// The short form of the path in `value`, or false.
bool short_path(const char* value, char* out, DWORD size) {
    DWORD n = GetShortPathNameA(value, out, size);
    return n != 0 && n < size;
}

// Sends one configuration line; false when the library refused it.
bool send_line(VellLine* channel, const char* text) {
    // The library takes lines of at most 255 characters: longer ones are cut.
    char line[256];
    size_t n = strnlen(text, sizeof line - 1);
    std::memcpy(line, text, n);
    line[n] = '\0';
    VellLineArgs a{};
    a.config_line = line;
    return kestra()->LineConfig(channel, &a) >= 0;
}

}  // namespace

bool read_parameters(Parameters* p) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    char prefix[128], directory[255];
    bool ok = read_text(key, "did_prefix", prefix, sizeof p->did_prefix) &&
              read_dword(key, "dtmf_routing_num", &p->dtmf_routing_num) &&
              read_dword(key, "dtmf_routing_timeout", &p->dtmf_routing_timeout) &&
              read_dword(key, "loop_cur", &p->loop_cur) && read_dword(key, "whcountry_code", &p->whcountry_code) &&
              read_dword(key, "do_debug", &p->do_debug) && read_text(key, "directory", directory, 510) &&
              read_dword(key, "country_code", &p->country_code);
    RegCloseKey(key);
    if (!ok) return false;
    for (size_t i = 0; i < 128; ++i) p->did_prefix[i] = static_cast<unsigned char>(prefix[i]);
    DWORD n = ExpandEnvironmentStringsA(directory, p->directory, sizeof p->directory);
    return n != 0 && n <= sizeof p->directory;
}

int reset_and_configure(VellLine* channel) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kResetValuesKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
    VellLineArgs reset{};
    reset.use_defaults = 1;
    kestra()->LineReset(channel, &reset);
    bool missing = false;
    int result = 0;
    for (const char* name : kResetValues) {
        char value[kValueBytes / 2] = "", text[600];
        if (!read_text(key, name, value, kValueBytes)) {
            // A missing value is sent as its name alone: never with another value's text.
            missing = true;
            value[0] = '\0';
        }
        char path[257];
        if (std::strcmp(name, "FONT_FILE") == 0 && value[0]) {
            char param[kValueBytes / 2] = "";
            if (!short_path(value, path, sizeof path)) {
                result = -4;
                break;
            }
            if (!read_text(key, "FONT_FILE_PARAM", param, kValueBytes)) missing = true;
            std::snprintf(text, sizeof text, "%s %s %s", name, path, param);
        } else if ((std::strcmp(name, "WH_CPARM") == 0 || std::strcmp(name, "FIRMWARE_2M") == 0) && value[0]) {
            if (!short_path(value, path, sizeof path)) {
                result = name[0] == 'W' ? -3 : -4;
                break;
            }
            std::snprintf(text, sizeof text, "%s %s", name, path);
        } else {
            std::snprintf(text, sizeof text, "%s %s", name, value);
        }
        if (!send_line(channel, text)) {
            result = -1;
            break;
        }
    }
    if (result == 0) {
        VellLineArgs apply{};
        if (kestra()->LineConfig(channel, &apply) < 0) result = -1;
    }
    RegCloseKey(key);
    return result < 0 ? result : missing ? 1 : 0;
}

void report_reset_failure(VellLine* channel) {
    uint32_t status = channel->Reset_status;
    report_event(kHardwareFailure, MSG_RESET_FAILURE, {static_cast<DWORD>(channel->unit), status});
    if (status & 0x1) report_event(kHardwareFailure, MSG_RESET_TIMEOUT);
    if (status & 0x180) report_event(kHardwareConfiguration, MSG_FIRMWARE_DOWNLOAD);
}

DWORD rate_of(const VellLine* channel) {
    static constexpr DWORD kRates[16] = {2400, 9600, 4800, 9600, 0, 0, 0, 14400, 0, 0, 0, 14400, 0, 0, 0, 0};
    return kRates[(channel->Firm_bitrate >> 2) & 0xF];
}

}  // namespace tamsel
