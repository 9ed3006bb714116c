// tamsel's registry values: the input gives each value below the provider's Parameters and ResetValues
// keys (missing, of any type, any length) and the fax channel behind them, then the provider
// enumerates, initialises (every line reset and configured from those values) and shuts down. Values
// that name folders or files name only the scratch folder and files in it, present or absent: an input
// never chooses a path to write.
#include <string>

#include "input.h"
#include "kestra_bench.h"
#include "kestra/src/kestra.h"
#include "kestra/tests/exports_table.h"
#include "plat/nt.h"
#include "plat/win32.h"
#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace {

using kestra_test::kestra_exports;

const std::string kKeys = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\";

enum Kind { kNumber, kText, kFolder, kFile };
struct Value {
    const char* key;
    const char* name;
    Kind kind;
};
constexpr Value kValues[] = {
    {"Parameters", "did_prefix", kText},        {"Parameters", "dtmf_routing_num", kNumber},
    {"Parameters", "dtmf_routing_timeout", kNumber}, {"Parameters", "loop_cur", kNumber},
    {"Parameters", "whcountry_code", kNumber},  {"Parameters", "do_debug", kNumber},
    {"Parameters", "directory", kFolder},       {"Parameters", "country_code", kNumber},
    {"ResetValues", "CARDWAKE_LOCATION", kFolder}, {"ResetValues", "FONT_FILE", kFile},
    {"ResetValues", "FONT_FILE_PARAM", kText},  {"ResetValues", "WH_CPARM", kFile},
    {"ResetValues", "FIRMWARE_2M", kFile},      {"ResetValues", "BFT_RCV_CAP", kText},
    {"ResetValues", "CABS", kText},             {"ResetValues", "CED_TIMEOUT", kText},
    {"ResetValues", "COUNTRY_CODE", kText},     {"ResetValues", "DID_DIGITS", kText},
    {"ResetValues", "DID_VARIABLE", kText},     {"ResetValues", "DMA", kText},
    {"ResetValues", "ECM_ENABLE", kText},       {"ResetValues", "ERROR_ENABLE", kText},
    {"ResetValues", "ID_STRING", kText},        {"ResetValues", "LINE_COMPRESSION", kText},
    {"ResetValues", "MAX_WIDTH", kText},        {"ResetValues", "NRINGS", kText},
    {"ResetValues", "RESTRICT_RES", kText},     {"ResetValues", "SUBPWDSEP", kText},
    {"ResetValues", "SWITCH_HOOK", kText},      {"ResetValues", "TONE", kText},
    {"ResetValues", "V_LOOP_BREAK", kText},     {"ResetValues", "V_SILENCE_THRESH", kText},
    {"ResetValues", "V_SILENCE_WAIT", kText},   {"ResetValues", "V_TIMEOUT", kText},
    {"ResetValues", "WIDTH_RES_BEHAVIOR", kText},
};

// One value: a first byte says missing (0), the usual form (1) or another form with a type of the
// input's choice (2, 3). The usual form is a number, or text from the input kept wide; the others
// give a number or text as raw bytes. A folder is "." with input-many "/." after it; a file is one
// of the scratch folder's, or an absent one in form 3.
void put_value(fuzz::Input& in, const Value& v) {
    uint8_t form = in.u8() % 4;
    if (form == 0) return;
    ULONG type = form == 1 ? (v.kind == kNumber ? REG_DWORD : REG_SZ) : in.u8() % 12;
    std::string text;
    switch (v.kind) {
    case kNumber:
        if (form == 1) {
            plat::nt::registry_set_dword(kKeys + v.key, v.name, in.u32());
            return;
        }
        [[fallthrough]];
    case kText: {
        std::vector<uint8_t> bytes = in.bytes(in.u16() % 600);
        if (form == 1) text.assign(bytes.begin(), bytes.end());
        else return plat::nt::registry_set(kKeys + v.key, v.name, type, bytes);
        break;
    }
    case kFolder:
        text = ".";
        for (int n = in.u8(); n > 0; --n) text += "/.";
        break;
    case kFile:
        // One literal per branch: GCC's optimiser warns about a copy it sees overlap otherwise.
        if (form == 3)
            text = "absent.bin";
        else
            text = "present.bin";
        break;
    }
    // Text is kept wide, as the registry keeps it.
    std::vector<uint8_t> bytes;
    for (char c : text) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
    bytes.insert(bytes.end(), {0, 0});
    plat::nt::registry_set(kKeys + v.key, v.name, type, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    sim::kestra::ChannelDesc desc;
    uint8_t board = in.u8();
    desc.line_type = board & 1 ? 4 : 3;
    desc.firmware_present = true;
    desc.features = {static_cast<uint8_t>(board & 2 ? 0x00 : 0x08), 0x00, 0x03, 0x00, 0x00};  // MMR coding or not
    fuzz::KestraBench bench{desc};
    tamsel::provider() = tamsel::Provider{};
    plat::win32::register_module("KESTRA.DLL", kestra_exports);
    plat::win32::set_service("wfax", SERVICE_RUNNING);
    plat::win32::set_service("Fax", SERVICE_RUNNING);
    plat::win32::register_tool("cardwake", [](const std::string&, std::string& out) {
        out = "awake\n";
        return DWORD{0};
    });
    sim::kestra::write_file("present.bin", {'f', 'w'});
    for (const Value& v : kValues) put_value(in, v);

    DWORD lines = 0, phones = 0;
    TSPI_providerEnumDevices(7, &lines, &phones, nullptr, nullptr, nullptr);
    DWORD options = 0;
    TSPI_providerInit(0x20000, 7, 100, 0, lines, 0, [](DRV_REQUESTID, LONG) {}, &options);
    TSPI_providerShutdown(0x20000, 7);
    plat::win32::join_threads();
    return 0;
}
