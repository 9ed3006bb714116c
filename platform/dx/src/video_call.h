// How the video side calls a driver: each data block in a guarded copy, the result read back.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "dx/ddraw.h"
#include "guarded.h"

namespace plat::dx::video {

template <typename T>
DWORD call(const char* name, DWORD(APIENTRY* fn)(T*), T& data) {
    Guarded<T> block(data);
    const DWORD handled = fn(block.get());
    block.check(name);
    data = *block.get();
    return handled;
}

// A table's callback when its flag announces it.
template <typename Table, typename Fn>
Fn slot(const Table& t, DWORD flag, Fn fn) {
    return (t.dwFlags & flag) ? fn : nullptr;
}

// The driver's ddRVal when it handled the call; `unhandled` when it has no such callback or declined.
template <typename T>
HRESULT answer(const char* name, DWORD(APIENTRY* fn)(T*), T& data, HRESULT unhandled = DDERR_UNSUPPORTED) {
    if (!fn) return unhandled;
    return call(name, fn, data) == DDHAL_DRIVER_HANDLED ? data.ddRVal : unhandled;
}

// The two passes of a list query: the count with no list, then the list sized from it; a second
// answer of more entries than the first is reported, and an overrun of the list is seen by its guard.
template <typename Data, typename Entry>
HRESULT two_passes(const char* name, DWORD(APIENTRY* fn)(Data*), Data data, DWORD Data::*count,
                   Entry* Data::*list, std::vector<Entry>& out) {
    out.clear();
    if (!fn) return DDERR_UNSUPPORTED;
    data.*count = 0;
    data.*list = nullptr;
    data.ddRVal = DDERR_GENERIC;
    HRESULT hr = video::answer(name, fn, data);
    if (hr != DD_OK) return hr;
    const DWORD n = data.*count;
    if (n == 0) return DD_OK;
    GuardedArray<Entry> entries(n);
    for (DWORD i = 0; i < n; ++i) {
        if constexpr (requires { entries.get()[i].dwSize; }) entries.get()[i].dwSize = sizeof(Entry);
    }
    data.*list = entries.get();
    data.ddRVal = DDERR_GENERIC;
    hr = video::answer(name, fn, data);
    entries.check((std::string(name) + " list").c_str());
    if (hr != DD_OK) return hr;
    if (data.*count > n)
        report(std::string(name) + ": the second pass answers " + std::to_string(data.*count) + " entries, the first " +
               std::to_string(n));
    out.assign(entries.get(), entries.get() + std::min(n, data.*count));
    return DD_OK;
}

// A callback table is its size, its flags and its slots, flag bit n for slot n: each announced flag
// needs its slot.
void check_table(const char* table, const void* words, size_t slots);

}  // namespace plat::dx::video
