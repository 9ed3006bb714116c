// Failures go to the system event log under the provider's source.
#include <cstdio>
#include <string>
#include <vector>

#include "tamsel/src/tamsel.h"

namespace tamsel {

void report_event(WORD category, DWORD id, std::initializer_list<DWORD> inserts) {
    HANDLE log = RegisterEventSourceA(nullptr, kEventSource);
    if (!log) return;
    // The first insertion string is empty; the texts use %2 onwards.
    std::vector<std::string> texts{""};
    for (DWORD v : inserts) {
        char hex[12];
        std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(v));
        texts.emplace_back(hex);
    }
    std::vector<LPCSTR> strings;
    for (auto& t : texts) strings.push_back(t.c_str());
    ReportEventA(log, EVENTLOG_ERROR_TYPE, category, id, nullptr, static_cast<WORD>(strings.size()), 0, strings.data(),
                 nullptr);
    DeregisterEventSource(log);
}

}  // namespace tamsel
