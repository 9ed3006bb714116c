// The telephony client library's provider list, as a provider or installer of the fax stack reads
// it: the list comes from outside, so every entry and file name must lie inside what was used.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "win32/tspi.h"

namespace fax_shared {

// Calls visit(permanent provider id, file name) for each entry that lies inside the first `size`
// bytes of `list` and its used size, until visit returns true; true when it did.
template <typename Visit>
bool walk_provider_list(const LINEPROVIDERLIST* list, DWORD size, Visit visit) {
    if (size < sizeof(LINEPROVIDERLIST)) return false;
    const auto* base = reinterpret_cast<const uint8_t*>(list);
    DWORD used = list->dwUsedSize < size ? list->dwUsedSize : size;
    for (DWORD i = 0; i < list->dwNumProviders; ++i) {
        uint64_t at = list->dwProviderListOffset + uint64_t{i} * sizeof(LINEPROVIDERENTRY);
        if (at + sizeof(LINEPROVIDERENTRY) > used) break;
        LINEPROVIDERENTRY entry;
        std::memcpy(&entry, base + at, sizeof entry);
        if (uint64_t{entry.dwProviderFilenameOffset} + entry.dwProviderFilenameSize > used) continue;
        if (entry.dwProviderFilenameOffset % 2) continue;
        std::u16string_view name(reinterpret_cast<const char16_t*>(base + entry.dwProviderFilenameOffset),
                                 entry.dwProviderFilenameSize / 2);
        if (size_t end = name.find(u'\0'); end != std::u16string_view::npos) name = name.substr(0, end);
        if (visit(entry.dwPermanentProviderID, name)) return true;
    }
    return false;
}

// `name` and the ASCII text `ascii` are the same without regard to case.
inline bool same_name(std::u16string_view name, std::string_view ascii) {
    if (name.size() != ascii.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t a = name[i], b = static_cast<unsigned char>(ascii[i]);
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace fax_shared
