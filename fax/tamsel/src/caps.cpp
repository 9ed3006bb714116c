// Version negotiation, the extension identifier, capabilities and status, and media-mode checks.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace tamsel {

TspLine* find_line(const void* handle) {
    if (!handle) return nullptr;
    for (TspLine* line : provider().line_table)
        if (line == handle) return line;
    return nullptr;
}

void lock(TspLine* line) { WaitForSingleObject(line->mutex, INFINITE); }
void unlock(TspLine* line) { ReleaseMutex(line->mutex); }

namespace {

constexpr DWORD kAllCallStates = 0xC3FF;
const char16_t kProviderInfo[] = u"Wrenhollow Fax Telephony Service Provider";
static_assert(sizeof kProviderInfo == 84);

DWORD active_calls(const TspLine* line) { return line->htCall && line->state != 0 ? 1 : 0; }

// Runs `body` on a known line under its lock; an exception fails the call.
template <typename F>
LONG on_line(const void* handle, LONG unknown, F body) {
    TspLine* line = find_line(handle);
    if (!line) return unknown;
    bool locked = false;
    try {
        lock(line);
        locked = true;
        LONG r = body(line);
        unlock(line);
        return r;
    } catch (...) {
        if (locked) unlock(line);
        return LINEERR_OPERATIONFAILED;
    }
}

LONG negotiate(DWORD low, DWORD high, LPDWORD version, LONG refusal) {
    if (low > TAPI_CURRENT_VERSION || high < TAPI_CURRENT_VERSION) return refusal;
    *version = TAPI_CURRENT_VERSION;
    return 0;
}

// "Wrenhollow Line #<n> (<model>)", cut to 31 characters.
void line_name(DWORD device_index, char out[32]) {
    int type = device_index < static_cast<DWORD>(kUnits) ? provider().line_types[device_index] : 0;
    const char* model = type == 3 ? "KT509" : type == 4 ? "SORFAX" : "ERROR";
    if (std::snprintf(out, 32, "Wrenhollow Line #%lu (%s)", static_cast<unsigned long>(device_index + 1), model) < 0)
        std::snprintf(out, 32, "Wrenhollow Line ERROR");
}

}  // namespace

}  // namespace tamsel

using namespace tamsel;

extern "C" {

LONG TSPI_lineNegotiateTSPIVersion(DWORD, DWORD low, DWORD high, LPDWORD version) {
    return negotiate(low, high, version, LINEERR_INCOMPATIBLEAPIVERSION);
}

LONG TSPI_lineNegotiateExtVersion(DWORD, DWORD, DWORD low, DWORD high, LPDWORD version) {
    return negotiate(low, high, version, LINEERR_INCOMPATIBLEEXTVERSION);
}

LONG TSPI_lineSelectExtVersion(HDRVLINE, DWORD version) {
    return version == 0 || version == TAPI_CURRENT_VERSION ? 0 : LINEERR_INCOMPATIBLEEXTVERSION;
}

LONG TSPI_lineGetExtensionID(DWORD, DWORD, LPLINEEXTENSIONID id) {
    *id = LINEEXTENSIONID{0x580F6780, 0x101D580E, 0x8000F880, 0x4A3D13C8};
    return 0;
}

LONG TSPI_lineGetNumAddressIDs(HDRVLINE, LPDWORD count) {
    *count = 1;
    return 0;
}

LONG TSPI_lineGetCallAddressID(HDRVCALL, LPDWORD address) {
    *address = 0;
    return 0;
}

LONG TSPI_lineGetDevCaps(DWORD device_id, DWORD, DWORD, LPLINEDEVCAPS caps) {
    Provider& p = provider();
    DWORD index = device_id - p.device_id_base;
    char name[32];
    line_name(index, name);
    size_t length = std::strlen(name);
    DWORD needed = static_cast<DWORD>(sizeof(LINEDEVCAPS) + sizeof kProviderInfo + 2 * (length + 1));
    caps->dwNeededSize = needed;
    if (caps->dwTotalSize < needed) {
        caps->dwUsedSize = sizeof(LINEDEVCAPS);
    } else {
        caps->dwUsedSize = needed;
        auto* base = reinterpret_cast<uint8_t*>(caps);
        std::memcpy(base + sizeof(LINEDEVCAPS), kProviderInfo, sizeof kProviderInfo);
        caps->dwProviderInfoSize = sizeof kProviderInfo;
        caps->dwProviderInfoOffset = sizeof(LINEDEVCAPS);
        auto* wide = reinterpret_cast<WCHAR*>(base + sizeof(LINEDEVCAPS) + sizeof kProviderInfo);
        for (size_t i = 0; i <= length; ++i) wide[i] = static_cast<unsigned char>(name[i]);
        caps->dwLineNameSize = static_cast<DWORD>(2 * (length + 1));
        caps->dwLineNameOffset = sizeof(LINEDEVCAPS) + sizeof kProviderInfo;
    }
    caps->dwStringFormat = STRINGFORMAT_UNICODE;
    caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
    caps->dwNumAddresses = 1;
    caps->dwBearerModes = LINEBEARERMODE_VOICE;
    caps->dwMaxRate = index < static_cast<DWORD>(kUnits) ? p.rates[index] : 0;
    caps->dwMediaModes = LINEMEDIAMODE_G3FAX;
    caps->dwDevCapFlags = LINEDEVCAPFLAGS_CLOSEDROP | LINEDEVCAPFLAGS_DIALDIALTONE;
    caps->dwMaxNumActiveCalls = 1;
    caps->dwRingModes = 1;
    caps->dwLineStates |= LINEDEVSTATE_RINGING | LINEDEVSTATE_NUMCALLS;
    caps->dwLineFeatures = LINEFEATURE_MAKECALL;
    int32_t unit = index < static_cast<DWORD>(kUnits) ? p.units[index] : 0;
    caps->dwPermanentLineID = (p.permanent_provider_id << 16) | static_cast<DWORD>(unit);
    return 0;
}

LONG TSPI_lineGetAddressCaps(DWORD device_id, DWORD address_id, DWORD, DWORD, LPLINEADDRESSCAPS caps) {
    caps->dwNeededSize = caps->dwUsedSize = sizeof(LINEADDRESSCAPS);
    caps->dwLineDeviceID = device_id;
    caps->dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
    caps->dwCallInfoStates = 0x30;
    caps->dwCallerIDFlags = caps->dwCalledIDFlags = caps->dwRedirectionIDFlags = caps->dwRedirectingIDFlags =
        LINECALLPARTYID_UNAVAIL;
    caps->dwCallStates = kAllCallStates;
    caps->dwDialToneModes = LINEDIALTONEMODE_UNAVAIL;
    caps->dwBusyModes = 3;
    caps->dwSpecialInfo = 15;
    caps->dwDisconnectModes = 0x7FFFF;
    caps->dwMaxNumActiveCalls = 1;
    caps->dwAddrCapFlags = 0x10020;
    caps->dwCallFeatures = 0x2000C5;
    caps->dwAddressFeatures = LINEADDRFEATURE_MAKECALL;
    return address_id == 0 ? 0 : LINEERR_INVALADDRESSID;
}

LONG TSPI_lineGetAddressStatus(HDRVLINE handle, DWORD, LPLINEADDRESSSTATUS status) {
    return on_line(handle, LINEERR_INVALLINEHANDLE, [&](TspLine* line) {
        status->dwNeededSize = status->dwUsedSize = sizeof(LINEADDRESSSTATUS);
        status->dwNumActiveCalls = active_calls(line);
        status->dwAddressFeatures = LINEADDRFEATURE_MAKECALL;
        return 0L;
    });
}

LONG TSPI_lineGetLineDevStatus(HDRVLINE handle, LPLINEDEVSTATUS status) {
    return on_line(handle, LINEERR_INVALLINEHANDLE, [&](TspLine* line) {
        status->dwNeededSize = status->dwUsedSize = sizeof(LINEDEVSTATUS);
        status->dwNumActiveCalls = active_calls(line);
        status->dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
        return 0L;
    });
}

LONG TSPI_lineGetCallStatus(HDRVCALL handle, LPLINECALLSTATUS status) {
    return on_line(handle, LINEERR_INVALCALLHANDLE, [&](TspLine* line) {
        status->dwNeededSize = status->dwUsedSize = sizeof(LINECALLSTATUS);
        status->dwCallState = line->call_state;
        if (line->call_state != LINECALLSTATE_IDLE) {
            status->dwCallStateMode = line->call_state_mode;
            DWORD features = LINECALLFEATURE_DROP;
            if (line->call_state == LINECALLSTATE_OFFERING)
                features |= LINECALLFEATURE_ANSWER | LINECALLFEATURE_ACCEPT;
            else if (line->call_state == LINECALLSTATE_ACCEPTED)
                features |= LINECALLFEATURE_ANSWER;
            if (line->state == 1) features |= LINECALLFEATURE_DIAL;
            status->dwCallFeatures = features;
        }
        return 0L;
    });
}

LONG TSPI_lineGetCallInfo(HDRVCALL handle, LPLINECALLINFO info) {
    return on_line(handle, LINEERR_INVALCALLHANDLE, [&](TspLine* line) {
        DWORD needed = sizeof(LINECALLINFO), used = sizeof(LINECALLINFO);
        info->dwBearerMode = LINEBEARERMODE_VOICE;
        info->dwRate = static_cast<DWORD>(line->rate);
        info->dwMediaMode = line->media_mode;
        info->dwCallStates = kAllCallStates;
        info->dwOrigin = LINECALLORIGIN_OUTBOUND;
        info->dwReason = LINECALLREASON_DIRECT;
        info->dwCallerIDFlags = info->dwConnectedIDFlags = info->dwRedirectionIDFlags = info->dwRedirectingIDFlags =
            LINECALLPARTYID_UNAVAIL;
        if (line->has_did) {
            info->dwCalledIDFlags = LINECALLPARTYID_PARTIAL;
            size_t length = strnlen(line->did_digits, sizeof line->did_digits - 1);
            DWORD bytes = static_cast<DWORD>(2 * (length + 1));
            needed += bytes;
            if (info->dwTotalSize >= needed) {
                auto* wide = reinterpret_cast<WCHAR*>(reinterpret_cast<uint8_t*>(info) + sizeof(LINECALLINFO));
                for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(line->did_digits[i]);
                wide[length] = 0;
                info->dwCalledIDSize = bytes;
                info->dwCalledIDOffset = sizeof(LINECALLINFO);
                used += bytes;
            }
        } else {
            info->dwCalledIDFlags = LINECALLPARTYID_UNAVAIL;
        }
        info->dwNeededSize = needed;
        info->dwUsedSize = used;
        return 0L;
    });
}

LONG TSPI_lineGetID(HDRVLINE line_handle, DWORD, HDRVCALL call_handle, DWORD select, LPVARSTRING id,
                    LPCWSTR device_class, HANDLE) {
    bool call = select == LINECALLSELECT_CALL;
    const void* handle = call ? static_cast<const void*>(call_handle) : static_cast<const void*>(line_handle);
    return on_line(handle, call ? LINEERR_INVALCALLHANDLE : LINEERR_INVALLINEHANDLE, [&](TspLine* line) {
        char narrow[32] = {};
        for (size_t i = 0; device_class && device_class[i] && i < sizeof narrow - 1; ++i)
            narrow[i] = device_class[i] < 0x80 ? static_cast<char>(device_class[i]) : '?';
        if (strcasecmp(narrow, "tapi/line") != 0) return static_cast<LONG>(LINEERR_NODEVICE);
        constexpr DWORD kNeeded = sizeof(VARSTRING) + sizeof(DWORD);
        id->dwNeededSize = kNeeded;
        if (id->dwTotalSize < kNeeded) {
            id->dwUsedSize = 12;
            return 0L;
        }
        id->dwUsedSize = kNeeded;
        id->dwStringFormat = STRINGFORMAT_BINARY;
        id->dwStringSize = sizeof(DWORD);
        id->dwStringOffset = sizeof(VARSTRING);
        DWORD device = line->device_id;
        std::memcpy(reinterpret_cast<uint8_t*>(id) + sizeof(VARSTRING), &device, sizeof device);
        return 0L;
    });
}

LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE, DWORD modes) {
    return modes == LINEMEDIAMODE_G3FAX ? 0 : LINEERR_INVALMEDIAMODE;
}

LONG TSPI_lineSetMediaMode(HDRVCALL, DWORD modes) { return modes & ~LINEMEDIAMODE_G3FAX ? LINEERR_INVALMEDIAMODE : 0; }

LONG TSPI_lineConditionalMediaDetection(HDRVLINE handle, DWORD modes, LPLINECALLPARAMS params) {
    return on_line(handle, LINEERR_INVALLINEHANDLE, [&](TspLine* line) {
        bool refused = modes != LINEMEDIAMODE_G3FAX;
        if (params)
            refused = refused || params->dwBearerMode != LINEBEARERMODE_VOICE ||
                      params->dwMaxRate > rate_of(line->channel) || params->dwMediaMode != LINEMEDIAMODE_G3FAX ||
                      params->dwCallParamFlags != 0 ||
                      (params->dwAddressMode != 0 && params->dwAddressMode != LINEADDRESSMODE_ADDRESSID);
        return refused ? static_cast<LONG>(LINEERR_INVALMEDIAMODE) : 0L;
    });
}

LONG TSPI_lineSetStatusMessages(HDRVLINE, DWORD, DWORD) { return 0; }

}  // extern "C"
