// The platform's debug-print formatting: printf conversions, plus %ws and %S for wide strings, %wZ
// and %Z for counted strings, and I64 for 64-bit integers.
#include <cstdio>
#include <string>

#include "internal.h"

namespace plat::nt::detail {

namespace {
// A counted string takes exactly count units and may hold NULs; otherwise count is ignored and the
// terminator ends it. Units from 0x80 up become '?', so a surrogate pair shows as two.
void append_wide(std::string& out, const WCHAR* s, size_t count, bool counted) {
    if (!s) {
        out += "(null)";
        return;
    }
    for (size_t i = 0; counted ? i < count : s[i] != 0; ++i) out += s[i] < 0x80 ? char(s[i]) : '?';
}
}  // namespace

// Rebuilds each directive in the host's spelling and formats one argument at a time. Each branch
// must fetch the argument with the type the caller passed, or the later arguments are read from
// the wrong place.
std::string vformat(const char* format, va_list args) {
    std::string out;
    if (!format) return out;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // Remembered so that an unknown conversion can be copied out whole.
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string directive = "%";
        while (*p && std::string_view("-+ #0").find(*p) != std::string_view::npos) directive += *p++;
        if (*p == '*') {
            // A starred width is written into the directive as digits, because snprintf later
            // receives just the value: "%*d" with 5 becomes "%5d". A negative width turns into the
            // '-' flag plus digits, which means the same.
            directive += std::to_string(va_arg(args, int));
            ++p;
        } else
            while (*p >= '0' && *p <= '9') directive += *p++;
        if (*p == '.') {
            directive += *p++;
            if (*p == '*') {
                directive += std::to_string(va_arg(args, int));
                ++p;
            } else
                while (*p >= '0' && *p <= '9') directive += *p++;
        }
        enum { None, Short, Long, LongLong, Wide } size = None;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            size = LongLong;
            p += 3;
        } else if (p[0] == 'l' && p[1] == 'l') {
            size = LongLong;
            p += 2;
        } else if (*p == 'l') {
            size = Long;
            ++p;
        } else if (*p == 'h') {
            size = Short;
            ++p;
        } else if (*p == 'w') {
            size = Wide;
            ++p;
        }
        // When the format ends inside a directive, p stays on the terminator: the default branch
        // copies the fragment and the loop ends.
        char conv = *p ? *p++ : '\0';
        // Numeric results are cut at 127 characters by snprintf; narrow strings are sized
        // separately below.
        char buf[128];
        switch (conv) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
            if (size == LongLong) {
                directive += "ll";
                directive += conv;
                // "%I64x" becomes "%llx". The value fills two 32-bit argument slots on i386, so it
                // has to be fetched as long long.
                std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(args, long long));
            } else {
                if (size == Short) directive += 'h';
                directive += conv;
                // Long needs no modifier, as int and long are both 32-bit here.
                std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(args, int));
            }
            out += buf;
            break;
        }
        case 'c':
            out += char(va_arg(args, int));
            break;
        case 'C':
            out += char(va_arg(args, int));
            break;
        case 'p':
            std::snprintf(buf, sizeof buf, "%08lX", (unsigned long)(uintptr_t)va_arg(args, void*));
            out += buf;
            break;
        case 's':
            if (size == Wide || size == Long) {
                // Flags, width and precision have no effect on wide strings.
                append_wide(out, va_arg(args, const WCHAR*), 0, false);
            } else {
                const char* s = va_arg(args, const char*);
                directive += 's';
                std::string tmp(s ? s : "(null)");
                // The first call only measures. The second writes the text, and its terminator
                // lands on the string's own closing NUL, hence size() + 1.
                int n = std::snprintf(nullptr, 0, directive.c_str(), tmp.c_str());
                std::string formatted(n > 0 ? size_t(n) : 0, '\0');
                std::snprintf(formatted.data(), formatted.size() + 1, directive.c_str(), tmp.c_str());
                out += formatted;
            }
            break;
        case 'S':
            append_wide(out, va_arg(args, const WCHAR*), 0, false);
            break;
        case 'Z':
            if (size == Wide) {
                auto* u = va_arg(args, const UNICODE_STRING*);
                // Length is in bytes, so 6 means three characters.
                if (u) append_wide(out, u->Buffer, u->Length / 2, true);
                else out += "(null)";
            } else {
                auto* a = va_arg(args, const ANSI_STRING*);
                if (a && a->Buffer) out.append(a->Buffer, a->Length);
                else out += "(null)";
            }
            break;
        case 'f': case 'g': case 'e': case 'G': case 'E':
            directive += conv;
            std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(args, double));
            out += buf;
            break;
        default:
            // No argument is fetched here, so the next directive gets the one meant for this.
            out.append(start, p);  // unknown conversion: shown as written
            break;
        }
    }
    return out;
}

}  // namespace plat::nt::detail
