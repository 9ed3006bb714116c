// Registry parameters of a device, and the files the port reads for a miniport by a value's name.
#include <algorithm>
#include <cctype>
#include <map>

#include "internal.h"
#include "nt/registry.h"
#include "plat/nt.h"

using namespace plat::videoport::detail;

namespace {

// Keys are stored folded. add_file, remove_file and the lookup in VideoPortGetRegistryParameters
// all go through folded(), so a key put in raw with an upper-case letter would never be found.
std::map<std::string, std::vector<uint8_t>>& files() {
    static std::map<std::string, std::vector<uint8_t>> f;
    return f;
}

// Folded value names that VideoPortSetRegistryParameters turns down. Duplicates do no harm, since
// the search only asks whether a name is present.
std::vector<std::string>& refused() {
    static std::vector<std::string> r;
    return r;
}

std::string folded(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7F can be.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A wide name handed in by the miniport; it must end within a sane length.
bool name_of(PCWSTR name, std::string* out) {
    if (!name) return false;
    std::u16string w;
    for (size_t i = 0; name[i]; ++i) {
        // Reached only when the character at index 1024 is not NUL: a name of 1024 characters
        // passes, one of 1025 is turned down.
        if (i == 1024) return false;
        w.push_back(name[i]);
    }
    *out = plat::nt::narrow(w);
    return !out->empty();
}

// A file name stored in a value: 16-bit characters up to the first NUL or the end of the data.
std::string file_name_in(const std::vector<uint8_t>& data) {
    std::u16string w;
    // Testing i + 1 keeps the pair read inside the data, so an odd last byte is ignored: 5 bytes
    // give at most 2 characters.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        // Low byte first: 0x41 0x00 becomes 0x0041.
        char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (!c) break;
        w.push_back(c);
    }
    return plat::nt::narrow(w);
}

}  // namespace

namespace plat::videoport::detail {
void reset_files() {
    files().clear();
    refused().clear();
}
}  // namespace plat::videoport::detail

extern "C" VP_STATUS NTAPI VideoPortGetRegistryParameters(PVOID ext, PWSTR ParameterName, UCHAR IsParameterFileName,
                                                          PMINIPORT_GET_REGISTRY_ROUTINE routine, PVOID Context) {
    DeviceRecord* r = record_of(ext, "VideoPortGetRegistryParameters");
    std::string name;
    if (!r || !routine || !name_of(ParameterName, &name)) return ERROR_INVALID_PARAMETER;
    auto value = plat::nt::registry_get(r->registry_key, name);
    if (!value) return ERROR_INVALID_PARAMETER;
    if (!IsParameterFileName) {
        // data() of an empty vector may be null, so the routine gets the address of this byte with
        // length 0 instead.
        uint8_t none = 0;
        return routine(ext, Context, ParameterName, value->data.empty() ? &none : value->data.data(),
                       static_cast<ULONG>(value->data.size()));
    }
    // The value's data names the file, and what the routine receives is the file's contents. The
    // whole stored name must match apart from case; no directory part is stripped.
    auto file = files().find(folded(file_name_in(value->data)));
    if (file == files().end()) return ERROR_FILE_NOT_FOUND;
    uint8_t none = 0;
    return routine(ext, Context, ParameterName, file->second.empty() ? &none : file->second.data(),
                   static_cast<ULONG>(file->second.size()));
}

extern "C" VP_STATUS NTAPI VideoPortSetRegistryParameters(PVOID ext, PWSTR ValueName, PVOID ValueData,
                                                          ULONG ValueLength) {
    DeviceRecord* r = record_of(ext, "VideoPortSetRegistryParameters");
    std::string name;
    // A null ValueData is accepted with length 0 and stores an empty value.
    if (!r || !name_of(ValueName, &name) || (ValueLength && !ValueData)) return ERROR_INVALID_PARAMETER;
    // Checked before the write, so a refused value keeps whatever data it had.
    if (std::find(refused().begin(), refused().end(), folded(name)) != refused().end()) return ERROR_INVALID_PARAMETER;
    auto* bytes = static_cast<const uint8_t*>(ValueData);
    plat::nt::registry_set(r->registry_key, name, REG_BINARY, std::vector<uint8_t>(bytes, bytes + ValueLength));
    return NO_ERROR;
}

// The stand-in's registry is its storage already.
extern "C" VP_STATUS NTAPI VideoPortFlushRegistry(PVOID ext) {
    return record_of(ext, "VideoPortFlushRegistry") ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

namespace plat::videoport {
// Adding a name again, in whatever case, replaces the earlier contents.
void add_file(std::string_view name, std::vector<uint8_t> contents) { files()[folded(name)] = std::move(contents); }
void remove_file(std::string_view name) { files().erase(folded(name)); }
void refuse_registry_write(std::string_view name) { refused().push_back(folded(name)); }
}  // namespace plat::videoport
