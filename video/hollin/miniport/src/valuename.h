// Registry value names built from text and decimal numbers, bounded by their buffer.
#pragma once

#include "hollin/miniport/src/extension.h"

struct ZanValueName {
    char s[48] = {};
    ULONG n = 0;
    ZanValueName& add(const char* t) {
        while (*t && n + 1 < sizeof s) s[n++] = *t++;
        s[n] = 0;
        return *this;
    }
    // Leading zeros dropped; 0 itself is written as five zeros.
    ZanValueName& num(ULONG v) {
        char d[12];
        ULONG k = 0;
        if (v == 0) return add("00000");
        while (v && k < sizeof d) {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        while (k && n + 1 < sizeof s) s[n++] = d[--k];
        s[n] = 0;
        return *this;
    }
};
