// The entry points that answer questions: versions, identity, capabilities, status and media checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace {

class CapsTest : public plat::testing::Machine {
protected:
    CapsTest() {
        tamsel::Provider& p = tamsel::provider();
        p = tamsel::Provider{};
        p.device_id_base = 10;
        p.permanent_provider_id = 3;
        p.units[0] = 4, p.line_types[0] = 3, p.rates[0] = 9600;
        p.units[1] = 7, p.line_types[1] = 4, p.rates[1] = 14400;
        p.units[2] = 9, p.line_types[2] = 2;
        line_.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        line_.channel = &channel_;
        line_.device_id = 11;
        line_.call_state = LINECALLSTATE_IDLE;
        channel_.Firm_bitrate = 0x2C;  // 14400
        p.line_table[7] = &line_;
    }
    ~CapsTest() override {
        tamsel::provider().line_table[7] = nullptr;
        CloseHandle(line_.mutex);
    }
    HDRVLINE hd() { return reinterpret_cast<HDRVLINE>(&line_); }
    HDRVCALL hc() { return reinterpret_cast<HDRVCALL>(&line_); }
    tamsel::TspLine line_{};
    VellLine channel_{};
};

TEST_F(CapsTest, VersionsAndIdentity) {
    DWORD v = 0;
    EXPECT_EQ(TSPI_lineNegotiateTSPIVersion(0, 0x10004, 0x20000, &v), 0);
    EXPECT_EQ(v, 0x20000u);
    EXPECT_EQ(TSPI_lineNegotiateTSPIVersion(0, 0x20001, 0x30000, &v), static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION));
    EXPECT_EQ(TSPI_lineNegotiateTSPIVersion(0, 0x10000, 0x1FFFF, &v), static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION));
    EXPECT_EQ(TSPI_lineNegotiateExtVersion(0, 0x20000, 0x20001, 0x30000, &v),
              static_cast<LONG>(LINEERR_INCOMPATIBLEEXTVERSION));
    EXPECT_EQ(TSPI_lineNegotiateExtVersion(0, 0x20000, 0x20000, 0x20000, &v), 0);
    EXPECT_EQ(TSPI_lineSelectExtVersion(nullptr, 0), 0);
    EXPECT_EQ(TSPI_lineSelectExtVersion(nullptr, 0x20000), 0);
    EXPECT_EQ(TSPI_lineSelectExtVersion(nullptr, 0x10000), static_cast<LONG>(LINEERR_INCOMPATIBLEEXTVERSION));
    LINEEXTENSIONID id{};
    EXPECT_EQ(TSPI_lineGetExtensionID(0, 0, &id), 0);
    EXPECT_EQ(id.dwExtensionID0, 0x580F6780u);
    EXPECT_EQ(id.dwExtensionID3, 0x4A3D13C8u);
    DWORD n = 9;
    EXPECT_EQ(TSPI_lineGetNumAddressIDs(nullptr, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(TSPI_lineGetCallAddressID(nullptr, &n), 0);
    EXPECT_EQ(n, 0u);
}

TEST_F(CapsTest, DeviceCapabilitiesByLineTypeAndSize) {
    struct Case {
        DWORD device;
        const char* name;
        DWORD rate, permanent;
    } cases[] = {{10, "Wrenhollow Line #1 (KT509)", 9600, 0x30004},
                 {11, "Wrenhollow Line #2 (SORFAX)", 14400, 0x30007},
                 {12, "Wrenhollow Line #3 (ERROR)", 0, 0x30009}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer(1024, 0xEE);
        auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
        std::memset(caps, 0, sizeof *caps);
        caps->dwTotalSize = static_cast<DWORD>(buffer.size());
        caps->dwLineStates = 0x1;
        ASSERT_EQ(TSPI_lineGetDevCaps(c.device, 0x20000, 0, caps), 0);
        DWORD needed = static_cast<DWORD>(352 + 2 * (std::strlen(c.name) + 1));
        EXPECT_EQ(caps->dwNeededSize, needed);
        EXPECT_EQ(caps->dwUsedSize, needed);
        EXPECT_EQ(caps->dwProviderInfoOffset, 268u);
        EXPECT_EQ(caps->dwProviderInfoSize, 84u);
        EXPECT_EQ(caps->dwLineNameOffset, 352u);
        std::string name;
        for (auto* w = reinterpret_cast<const WCHAR*>(buffer.data() + 352); *w; ++w) name += static_cast<char>(*w);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(buffer[needed], 0xEE);  // nothing written past the needed size
        EXPECT_EQ(caps->dwStringFormat, 3u);
        EXPECT_EQ(caps->dwAddressModes, 1u);
        EXPECT_EQ(caps->dwNumAddresses, 1u);
        EXPECT_EQ(caps->dwBearerModes, 1u);
        EXPECT_EQ(caps->dwMaxRate, c.rate);
        EXPECT_EQ(caps->dwMediaModes, 0x20u);
        EXPECT_EQ(caps->dwDevCapFlags, 0x120u);
        EXPECT_EQ(caps->dwMaxNumActiveCalls, 1u);
        EXPECT_EQ(caps->dwRingModes, 1u);
        EXPECT_EQ(caps->dwLineStates, 0x803u);
        EXPECT_EQ(caps->dwLineFeatures, 8u);
        EXPECT_EQ(caps->dwPermanentLineID, c.permanent);
    }
    LINEDEVCAPS small{};
    small.dwTotalSize = 300;
    ASSERT_EQ(TSPI_lineGetDevCaps(10, 0x20000, 0, &small), 0);
    EXPECT_EQ(small.dwUsedSize, 268u);
    EXPECT_EQ(small.dwNeededSize, 352u + 2 * 27);
    EXPECT_EQ(small.dwLineNameOffset, 0u);
}

TEST_F(CapsTest, AddressCapabilitiesAreFilledAlsoForAWrongAddress) {
    for (DWORD address : {0ul, 1ul}) {
        LINEADDRESSCAPS caps{};
        caps.dwTotalSize = sizeof caps;
        EXPECT_EQ(TSPI_lineGetAddressCaps(10, address, 0x20000, 0, &caps),
                  address ? static_cast<LONG>(LINEERR_INVALADDRESSID) : 0);
        EXPECT_EQ(caps.dwNeededSize, 228u);
        EXPECT_EQ(caps.dwUsedSize, 228u);
        EXPECT_EQ(caps.dwLineDeviceID, 10u);
        EXPECT_EQ(caps.dwAddressSharing, 1u);
        EXPECT_EQ(caps.dwCallInfoStates, 0x30u);
        EXPECT_EQ(caps.dwCallerIDFlags, 0x40u);
        EXPECT_EQ(caps.dwCalledIDFlags, 0x40u);
        EXPECT_EQ(caps.dwRedirectionIDFlags, 0x40u);
        EXPECT_EQ(caps.dwRedirectingIDFlags, 0x40u);
        EXPECT_EQ(caps.dwConnectedIDFlags, 0u);
        EXPECT_EQ(caps.dwCallStates, 0xC3FFu);
        EXPECT_EQ(caps.dwDialToneModes, 0x20u);
        EXPECT_EQ(caps.dwBusyModes, 3u);
        EXPECT_EQ(caps.dwSpecialInfo, 15u);
        EXPECT_EQ(caps.dwDisconnectModes, 0x7FFFFu);
        EXPECT_EQ(caps.dwMaxNumActiveCalls, 1u);
        EXPECT_EQ(caps.dwAddrCapFlags, 0x10020u);
        EXPECT_EQ(caps.dwCallFeatures, 0x2000C5u);
        EXPECT_EQ(caps.dwAddressFeatures, 2u);
    }
}

TEST_F(CapsTest, LineAndAddressStatusCountTheActiveCall) {
    struct Case {
        HTAPICALL call;
        int32_t state;
        DWORD active;
    } cases[] = {{nullptr, 0, 0}, {reinterpret_cast<HTAPICALL>(1), 0, 0}, {reinterpret_cast<HTAPICALL>(1), 4, 1},
                 {nullptr, 6, 0}};
    for (auto& c : cases) {
        line_.htCall = c.call;
        line_.state = c.state;
        LINEADDRESSSTATUS a{};
        ASSERT_EQ(TSPI_lineGetAddressStatus(hd(), 0, &a), 0);
        EXPECT_EQ(a.dwNeededSize, 64u);
        EXPECT_EQ(a.dwNumActiveCalls, c.active);
        EXPECT_EQ(a.dwAddressFeatures, 2u);
        LINEDEVSTATUS d{};
        ASSERT_EQ(TSPI_lineGetLineDevStatus(hd(), &d), 0);
        EXPECT_EQ(d.dwUsedSize, 88u);
        EXPECT_EQ(d.dwNumActiveCalls, c.active);
        EXPECT_EQ(d.dwDevStatusFlags, 5u);
    }
    LINEADDRESSSTATUS a{};
    int other = 0;
    EXPECT_EQ(TSPI_lineGetAddressStatus(reinterpret_cast<HDRVLINE>(&other), 0, &a),
              static_cast<LONG>(LINEERR_INVALLINEHANDLE));
    LINEDEVSTATUS d{};
    EXPECT_EQ(TSPI_lineGetLineDevStatus(nullptr, &d), static_cast<LONG>(LINEERR_INVALLINEHANDLE));
}

TEST_F(CapsTest, CallStatusFeaturesFollowTheCallState) {
    struct Case {
        DWORD call_state;
        int32_t state;
        DWORD features;
    } cases[] = {{LINECALLSTATE_IDLE, 0, 0},          {LINECALLSTATE_OFFERING, 4, 0x85},
                 {LINECALLSTATE_ACCEPTED, 5, 0x84},   {LINECALLSTATE_CONNECTED, 6, 0x80},
                 {LINECALLSTATE_DIALTONE, 1, 0xC0},   {LINECALLSTATE_DIALING, 1, 0xC0}};
    for (auto& c : cases) {
        line_.call_state = c.call_state;
        line_.call_state_mode = 1;
        line_.state = c.state;
        LINECALLSTATUS s{};
        ASSERT_EQ(TSPI_lineGetCallStatus(hc(), &s), 0);
        EXPECT_EQ(s.dwNeededSize, 56u);
        EXPECT_EQ(s.dwCallState, c.call_state);
        EXPECT_EQ(s.dwCallStateMode, c.call_state == LINECALLSTATE_IDLE ? 0u : 1u);
        EXPECT_EQ(s.dwCallFeatures, c.features) << std::hex << c.call_state;
    }
    LINECALLSTATUS s{};
    EXPECT_EQ(TSPI_lineGetCallStatus(nullptr, &s), static_cast<LONG>(LINEERR_INVALCALLHANDLE));
}

TEST_F(CapsTest, CallInfoCarriesTheDidDigitsAsFarAsTheyFit) {
    line_.rate = 9600;
    line_.media_mode = LINEMEDIAMODE_G3FAX;
    std::vector<uint8_t> buffer(400, 0);
    auto* info = reinterpret_cast<LINECALLINFO*>(buffer.data());
    info->dwTotalSize = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(TSPI_lineGetCallInfo(hc(), info), 0);
    EXPECT_EQ(info->dwNeededSize, 324u);
    EXPECT_EQ(info->dwCalledIDFlags, 0x40u);
    EXPECT_EQ(info->dwRate, 9600u);
    EXPECT_EQ(info->dwMediaMode, 0x20u);
    EXPECT_EQ(info->dwCallStates, 0xC3FFu);
    EXPECT_EQ(info->dwOrigin, 1u);
    EXPECT_EQ(info->dwReason, 1u);
    EXPECT_EQ(info->dwCallerIDFlags, 0x40u);
    line_.has_did = true;
    std::strcpy(line_.did_digits, "4711");
    ASSERT_EQ(TSPI_lineGetCallInfo(hc(), info), 0);
    EXPECT_EQ(info->dwCalledIDFlags, 0x10u);
    EXPECT_EQ(info->dwNeededSize, 334u);
    EXPECT_EQ(info->dwUsedSize, 334u);
    EXPECT_EQ(info->dwCalledIDOffset, 324u);
    auto* w = reinterpret_cast<const WCHAR*>(buffer.data() + 324);
    EXPECT_EQ(std::u16string(w), u"4711");
    // A full field of digits is read no further than its end.
    std::memset(line_.did_digits, '9', sizeof line_.did_digits);
    info->dwTotalSize = 324;
    ASSERT_EQ(TSPI_lineGetCallInfo(hc(), info), 0);
    EXPECT_EQ(info->dwNeededSize, 324u + 2 * 128);
    EXPECT_EQ(info->dwUsedSize, 324u);
}

TEST_F(CapsTest, GetIdAnswersTheLineDeviceForTapiLineOnly) {
    std::vector<uint8_t> buffer(32, 0);
    auto* id = reinterpret_cast<VARSTRING*>(buffer.data());
    id->dwTotalSize = 32;
    EXPECT_EQ(TSPI_lineGetID(hd(), 0, nullptr, 1, id, u"TAPI/Line", nullptr), 0);
    EXPECT_EQ(id->dwUsedSize, 28u);
    EXPECT_EQ(id->dwStringFormat, 4u);
    EXPECT_EQ(id->dwStringOffset, 24u);
    DWORD device = 0;
    std::memcpy(&device, buffer.data() + 24, 4);
    EXPECT_EQ(device, 11u);
    id->dwTotalSize = 27;
    EXPECT_EQ(TSPI_lineGetID(nullptr, 0, hc(), LINECALLSELECT_CALL, id, u"tapi/line", nullptr), 0);
    EXPECT_EQ(id->dwUsedSize, 12u);
    EXPECT_EQ(id->dwNeededSize, 28u);
    EXPECT_EQ(TSPI_lineGetID(hd(), 0, nullptr, 1, id, u"tapi/phone", nullptr), static_cast<LONG>(LINEERR_NODEVICE));
    EXPECT_EQ(TSPI_lineGetID(hd(), 0, nullptr, LINECALLSELECT_CALL, id, u"tapi/line", nullptr),
              static_cast<LONG>(LINEERR_INVALCALLHANDLE));
    EXPECT_EQ(TSPI_lineGetID(nullptr, 0, hc(), 1, id, u"tapi/line", nullptr),
              static_cast<LONG>(LINEERR_INVALLINEHANDLE));
}

TEST_F(CapsTest, MediaModesAreG3FaxOnly) {
    EXPECT_EQ(TSPI_lineSetDefaultMediaDetection(hd(), 0), static_cast<LONG>(LINEERR_INVALMEDIAMODE));
    EXPECT_EQ(TSPI_lineSetDefaultMediaDetection(hd(), 0x20), 0);
    EXPECT_EQ(TSPI_lineSetDefaultMediaDetection(hd(), 0x30), static_cast<LONG>(LINEERR_INVALMEDIAMODE));
    EXPECT_EQ(TSPI_lineSetMediaMode(hc(), 0), 0);
    EXPECT_EQ(TSPI_lineSetMediaMode(hc(), 0x20), 0);
    EXPECT_EQ(TSPI_lineSetMediaMode(hc(), 0x24), static_cast<LONG>(LINEERR_INVALMEDIAMODE));
    EXPECT_EQ(TSPI_lineSetStatusMessages(hd(), ~0ul, ~0ul), 0);
    LINECALLPARAMS good{sizeof(LINECALLPARAMS), LINEBEARERMODE_VOICE, 0, 14400, LINEMEDIAMODE_G3FAX, 0, 1, 0};
    EXPECT_EQ(TSPI_lineConditionalMediaDetection(hd(), 0x20, &good), 0);
    EXPECT_EQ(TSPI_lineConditionalMediaDetection(hd(), 0x20, nullptr), 0);
    struct Case {
        const char* what;
        void (*change)(LINECALLPARAMS&);
    } cases[] = {{"bearer", [](LINECALLPARAMS& p) { p.dwBearerMode = 2; }},
                 {"rate", [](LINECALLPARAMS& p) { p.dwMaxRate = 14401; }},
                 {"media", [](LINECALLPARAMS& p) { p.dwMediaMode = 0x10; }},
                 {"flags", [](LINECALLPARAMS& p) { p.dwCallParamFlags = 1; }},
                 {"address mode", [](LINECALLPARAMS& p) { p.dwAddressMode = 2; }}};
    for (auto& c : cases) {
        LINECALLPARAMS p = good;
        c.change(p);
        EXPECT_EQ(TSPI_lineConditionalMediaDetection(hd(), 0x20, &p), static_cast<LONG>(LINEERR_INVALMEDIAMODE))
            << c.what;
    }
    EXPECT_EQ(TSPI_lineConditionalMediaDetection(hd(), 0x30, &good), static_cast<LONG>(LINEERR_INVALMEDIAMODE));
}

// ---- provider and user-interface entry points
LONG g_list_calls = 0;
std::vector<std::u16string> g_providers;

LONG WINAPI provider_list(DWORD version, LPLINEPROVIDERLIST list) {
    ++g_list_calls;
    EXPECT_EQ(version, 0x20000u);
    DWORD needed = sizeof(LINEPROVIDERLIST) + static_cast<DWORD>(g_providers.size() * sizeof(LINEPROVIDERENTRY));
    DWORD names = needed;
    for (auto& n : g_providers) needed += static_cast<DWORD>(2 * (n.size() + 1));
    list->dwNeededSize = needed;
    list->dwNumProviders = static_cast<DWORD>(g_providers.size());
    if (list->dwTotalSize < needed) {
        list->dwUsedSize = sizeof(LINEPROVIDERLIST);
        return 0;
    }
    list->dwUsedSize = needed;
    list->dwProviderListOffset = sizeof(LINEPROVIDERLIST);
    auto* base = reinterpret_cast<uint8_t*>(list);
    for (size_t i = 0; i < g_providers.size(); ++i) {
        LINEPROVIDERENTRY e{static_cast<DWORD>(i + 1), static_cast<DWORD>(2 * (g_providers[i].size() + 1)), names};
        std::memcpy(base + sizeof(LINEPROVIDERLIST) + i * sizeof e, &e, sizeof e);
        std::memcpy(base + names, g_providers[i].c_str(), e.dwProviderFilenameSize);
        names += e.dwProviderFilenameSize;
    }
    return 0;
}

const WIN32_EXPORT kTapi[] = {{1, "lineGetProviderListW", reinterpret_cast<LPVOID>(&provider_list)}, {0, nullptr, nullptr}};
const WIN32_EXPORT* WINAPI tapi_exports() { return kTapi; }

int g_sheet_result = 0;
int WINAPI prop_sheet(HMODULE, HWND) { return g_sheet_result; }
const WIN32_EXPORT kApplet[] = {{1, "do_prop_sheet", reinterpret_cast<LPVOID>(&prop_sheet)}, {0, nullptr, nullptr}};
const WIN32_EXPORT* WINAPI applet_exports() { return kApplet; }
const WIN32_EXPORT kEmpty[] = {{0, nullptr, nullptr}};
const WIN32_EXPORT* WINAPI empty_exports() { return kEmpty; }

TEST_F(CapsTest, SecondInstallationIsRefused) {
    plat::win32::hide_system_module("tapi32");
    EXPECT_EQ(TUISPI_providerInstall(nullptr, nullptr, 0), static_cast<LONG>(LINEERR_OPERATIONFAILED));
    plat::win32::register_module("tapi32.dll", tapi_exports);
    struct Case {
        std::vector<std::u16string> providers;
        LONG result;
    } cases[] = {{{}, 0},
                 {{u"unimdm.tsp", u"kmddsp.tsp"}, 0},
                 {{u"unimdm.tsp", u"C:\\WINNT\\system32\\TAMSEL.TSP"}, static_cast<LONG>(LINEERR_NOMULTIPLEINSTANCE)},
                 {{u"Tamsel.tsp"}, static_cast<LONG>(LINEERR_NOMULTIPLEINSTANCE)},
                 {{u"tamsel.tsp.old"}, 0}};
    for (auto& c : cases) {
        g_providers = c.providers;
        g_list_calls = 0;
        EXPECT_EQ(TUISPI_providerInstall(nullptr, nullptr, 0), c.result);
        EXPECT_EQ(g_list_calls, c.providers.empty() ? 1 : 2);  // the first buffer holds only the header
    }
}

TEST_F(CapsTest, ConfigDialogRunsTheApplet) {
    EXPECT_EQ(TUISPI_lineConfigDialog(nullptr, 0, nullptr, nullptr), static_cast<LONG>(LINEERR_OPERATIONFAILED));
    plat::win32::register_module("wfaxconf.cpl", applet_exports);
    for (int r : {0, 3, -1}) {
        g_sheet_result = r;
        EXPECT_EQ(TUISPI_lineConfigDialog(nullptr, 0, nullptr, nullptr), r >= 0 ? 0 : static_cast<LONG>(LINEERR_OPERATIONFAILED));
    }
    plat::win32::register_module("wfaxconf.cpl", empty_exports);
    EXPECT_EQ(TUISPI_lineConfigDialog(nullptr, 0, nullptr, nullptr), static_cast<LONG>(LINEERR_OPERATIONFAILED));
}

TEST_F(CapsTest, ProviderEntryPoints) {
    EXPECT_EQ(TSPI_providerConfig(nullptr, 3), 0);
    EXPECT_EQ(TSPI_providerInstall(nullptr, 3), 0);
    EXPECT_EQ(TSPI_providerRemove(nullptr, 3), 0);
    EXPECT_EQ(TUISPI_providerConfig(nullptr, nullptr, 3), 0);
    EXPECT_EQ(TUISPI_providerRemove(nullptr, nullptr, 3), 0);
    DWORD data[2] = {0, 5};
    EXPECT_EQ(TSPI_providerGenericDialogData(0, 0, data, sizeof data), 0);
    EXPECT_EQ(data[0], 3u);
    EXPECT_EQ(data[1], 5u);
    setenv("windir", "C:\\WINNT", 1);
    WCHAR name[MAX_PATH];
    EXPECT_EQ(TSPI_providerUIIdentify(name), 0);
    EXPECT_EQ(std::u16string(name), u"C:\\WINNT\\system32\\tamsel.tsp");
}

}  // namespace
