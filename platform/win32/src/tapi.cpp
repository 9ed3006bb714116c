// The telephony client library's provider calls: the providers the telephony service knows, by
// permanent id and file name, and the dialling-location answer.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "win32/tapi.h"

namespace plat::win32::detail {
namespace {

// Keeps an in-memory table of providers and answers the four line calls from it. Each call checks
// its arguments first, then applies a scripted result if one is set, and otherwise reads or
// changes the table; the outcome is logged either way. This mutex guards all the state below, and
// `record` and `write_list` expect their caller to hold it. Tests prepare and inspect that state
// through the plat::win32 functions at the end, while the calls themselves are handed out through
// an export table.
std::mutex g_mutex;
std::vector<TelephonyProvider> g_providers;
// Counts up only, so the id of a removed provider is not given out again before `reset_tapi`.
DWORD g_next_id = 1;
// Returned by lineAddProviderW only while `g_add_failures` is above 0; each such return lowers
// that count.
LONG g_add_result = 0;
unsigned g_add_failures = 0;
// Has no count, unlike the other scripted results: it applies until it is set again, and 0 means
// success.
LONG g_translate_result = 0;
std::vector<uint8_t> g_list_reply;
unsigned g_list_replies = 0;
std::vector<std::string> g_calls;

void record(const std::string& call, LONG result) { g_calls.push_back(call + " -> " + hex(static_cast<ULONG_PTR>(result))); }

// The list as the library lays it out: the fixed part, the entries, then each file name (wide,
// terminated). Sizes beyond the caller's block are only counted.
void write_list(LPLINEPROVIDERLIST list) {
    // Read before the block is overwritten, since the header written back must still carry the
    // caller's size.
    DWORD total = list->dwTotalSize;
    // Starts with zeroed room for the header and entries, and names are appended behind it, so
    // `out.size()` is the offset of the next name. With "a.tsp" and "bc.tsp" that room is 24 + 2 *
    // 12 = 48 bytes; the names take 12 bytes at 48 and 14 at 60, giving a needed size of 74.
    std::vector<uint8_t> out(sizeof(LINEPROVIDERLIST) + g_providers.size() * sizeof(LINEPROVIDERENTRY));
    std::vector<LINEPROVIDERENTRY> entries;
    for (auto& p : g_providers) {
        std::u16string name(p.file_name.begin(), p.file_name.end());
        LINEPROVIDERENTRY e{p.permanent_id, static_cast<DWORD>((name.size() + 1) * 2), static_cast<DWORD>(out.size())};
        const auto* bytes = reinterpret_cast<const uint8_t*>(name.c_str());
        out.insert(out.end(), bytes, bytes + e.dwProviderFilenameSize);
        entries.push_back(e);
    }
    LINEPROVIDERLIST head{total, static_cast<DWORD>(out.size()), 0, 0, 0, 0};
    // A block of 74 bytes gets the whole list in that example. One of 50 gets only the 24-byte
    // header, with no providers and a needed size of 74, so the caller can retry with a larger
    // block.
    if (out.size() <= total) {
        head.dwUsedSize = head.dwNeededSize;
        head.dwNumProviders = static_cast<DWORD>(entries.size());
        head.dwProviderListSize = static_cast<DWORD>(entries.size() * sizeof(LINEPROVIDERENTRY));
        head.dwProviderListOffset = sizeof(LINEPROVIDERLIST);
        if (!entries.empty())
            std::memcpy(out.data() + sizeof head, entries.data(), entries.size() * sizeof(LINEPROVIDERENTRY));
    } else {
        head.dwUsedSize = sizeof head;
        // Cuts the copy down to the header, which fits because lineGetProviderListW has already
        // refused smaller blocks.
        out.resize(sizeof head);
    }
    std::memcpy(out.data(), &head, sizeof head);
    std::memcpy(list, out.data(), out.size());
}

LONG WINAPI lineGetProviderListW(DWORD api_version, LPLINEPROVIDERLIST list) {
    std::lock_guard lock(g_mutex);
    LONG result = 0;
    // The order matters: the pointer is tested before `dwTotalSize` is read through it, and a call
    // with bad arguments does not use up a scripted reply.
    if (api_version < 0x10004 || api_version > TAPI_CURRENT_VERSION) result = LINEERR_INCOMPATIBLEAPIVERSION;
    else if (!list) result = LINEERR_INVALPOINTER;
    else if (list->dwTotalSize < sizeof(LINEPROVIDERLIST)) result = LINEERR_STRUCTURETOOSMALL;
    else if (g_list_replies) {
        --g_list_replies;
        // The scripted bytes go out as they are, cut to the caller's block. An empty reply leaves
        // the block untouched and the call still returns 0.
        if (!g_list_reply.empty())
            std::memcpy(list, g_list_reply.data(), std::min<size_t>(g_list_reply.size(), list->dwTotalSize));
    } else {
        write_list(list);
    }
    record("lineGetProviderListW", result);
    return result;
}

LONG WINAPI lineAddProviderW(LPCWSTR file_name, HWND, LPDWORD permanent_id) {
    std::lock_guard lock(g_mutex);
    std::string name = narrow_text(file_name);
    LONG result = 0;
    if (!file_name || !permanent_id) {
        result = LINEERR_INVALPOINTER;
    } else if (g_add_failures) {
        // Scripted failures come before the duplicate check and leave both the table and
        // `*permanent_id` unchanged.
        --g_add_failures;
        result = g_add_result;
    } else if (std::any_of(g_providers.begin(), g_providers.end(),
                           [&](auto& p) { return lower(p.file_name) == lower(name); })) {
        // Names are compared in lower case, so "A.TSP" is refused when "a.tsp" is listed.
        result = LINEERR_NOMULTIPLEINSTANCE;
    } else {
        *permanent_id = g_next_id;
        // The counter moves on only after its value has been stored, so the entry has the id just
        // given to the caller.
        g_providers.push_back({g_next_id++, name});
    }
    record("lineAddProviderW " + name, result);
    return result;
}

LONG WINAPI lineRemoveProvider(DWORD permanent_id, HWND) {
    std::lock_guard lock(g_mutex);
    // Ids are unique, so this removes one entry or none, and none is reported as a bad parameter.
    size_t removed = std::erase_if(g_providers, [&](auto& p) { return p.permanent_id == permanent_id; });
    LONG result = removed ? 0 : LINEERR_INVALPARAM;
    record("lineRemoveProvider " + std::to_string(permanent_id), result);
    return result;
}

LONG WINAPI lineGetTranslateCapsW(HLINEAPP, DWORD api_version, LPLINETRANSLATECAPS caps) {
    std::lock_guard lock(g_mutex);
    // An argument error found below replaces the scripted result.
    LONG result = g_translate_result;
    if (api_version < 0x10004 || api_version > TAPI_CURRENT_VERSION) result = LINEERR_INCOMPATIBLEAPIVERSION;
    else if (!caps) result = LINEERR_INVALPOINTER;
    else if (caps->dwTotalSize < sizeof(LINETRANSLATECAPS)) result = LINEERR_STRUCTURETOOSMALL;
    else if (!result) {
        // Saved because clearing the structure would wipe the caller's size. The answer is just
        // the fixed part, with its other fields zero.
        DWORD total = caps->dwTotalSize;
        *caps = LINETRANSLATECAPS{};
        caps->dwTotalSize = total;
        caps->dwNeededSize = caps->dwUsedSize = sizeof(LINETRANSLATECAPS);
    }
    record("lineGetTranslateCapsW", result);
    return result;
}

// Name and address come from the same token, so an entry cannot pair a name with another function.
#define TAPI_EXPORT(ordinal, name) {ordinal, #name, reinterpret_cast<LPVOID>(&name)}
// Has no stored length; a reader stops at the entry with null fields.
const WIN32_EXPORT kExports[] = {
    TAPI_EXPORT(1, lineAddProviderW),
    TAPI_EXPORT(2, lineGetProviderListW),
    TAPI_EXPORT(3, lineGetTranslateCapsW),
    TAPI_EXPORT(4, lineRemoveProvider),
    {0, nullptr, nullptr},
};
#undef TAPI_EXPORT

}  // namespace

const WIN32_EXPORT* tapi32_exports() { return kExports; }

void reset_tapi() {
    std::lock_guard lock(g_mutex);
    g_providers.clear();
    g_next_id = 1;
    g_add_result = 0;
    g_add_failures = 0;
    g_translate_result = 0;
    g_list_reply.clear();
    g_list_replies = 0;
    g_calls.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

std::vector<TelephonyProvider> telephony_providers() {
    std::lock_guard lock(g_mutex);
    return g_providers;
}

// Adds directly, with no duplicate check, scripted failure or log entry, but draws its id from the
// same counter as lineAddProviderW.
void add_telephony_provider(const std::string& file_name) {
    std::lock_guard lock(g_mutex);
    g_providers.push_back({g_next_id++, file_name});
}

// Replaces an earlier script instead of queueing behind it; a count of 0 ends it.
void fail_add_provider(LONG result, unsigned count) {
    std::lock_guard lock(g_mutex);
    g_add_result = result;
    g_add_failures = count;
}

void set_translate_caps_result(LONG result) {
    std::lock_guard lock(g_mutex);
    g_translate_result = result;
}

void reply_provider_list(std::vector<uint8_t> bytes, unsigned count) {
    std::lock_guard lock(g_mutex);
    g_list_reply = std::move(bytes);
    g_list_replies = count;
}

// Returns a copy made under the lock, so later calls do not change it.
std::vector<std::string> telephony_calls() {
    std::lock_guard lock(g_mutex);
    return g_calls;
}

}  // namespace plat::win32
