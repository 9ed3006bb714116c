// Registry fixtures in the .reg text form.
#include <cstdlib>

#include "internal.h"
#include "plat/nt.h"
#include "plat/registry_store.h"

namespace plat::nt {
namespace {
// Narrows the view without copying. A carriage return is dropped at the end, so lines ending in CR
// LF parse like those ending in LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A quoted string starting at s[0] == '"'; backslash escapes \" and \\. Advances s past it.
bool quoted(std::string_view& s, std::string* out) {
    // On failure `s` is left where it was, though `out` may hold part of the text.
    if (s.empty() || s[0] != '"') return false;
    out->clear();
    for (size_t i = 1; i < s.size(); ++i) {
        // Whatever follows a backslash is taken as it stands, so \n yields the letter n. A
        // backslash that ends the input is kept as a character, and the string then fails as
        // unterminated.
        if (s[i] == '\\' && i + 1 < s.size()) {
            *out += s[++i];
        } else if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return true;
        } else {
            *out += s[i];
        }
    }
    return false;
}

// The terminator is part of the stored data: "ab" becomes 6 bytes.
std::vector<uint8_t> wide(const std::string& s) {
    std::u16string w = widen(s);
    w.push_back(0);
    std::vector<uint8_t> d(w.size() * 2);
    std::memcpy(d.data(), w.data(), d.size());
    return d;
}

// Parses hexadecimal without a prefix. `digits` is an upper limit, not an exact width: "1F" passes
// with a limit of 8 and gives 31. The callers' limits, 16 at most, keep the value within 64 bits.
bool number(std::string_view s, int digits, uint64_t* v) {
    if (s.empty() || s.size() > size_t(digits)) return false;
    *v = 0;
    for (char c : s) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        *v = *v << 4 | unsigned(d);
    }
    return true;
}

// Picks the value type from the prefix, or REG_SZ for a bare quoted string. `type` and `out` may
// already be written when it returns false, so a caller must discard them then.
bool data(std::string_view s, ULONG* type, std::vector<uint8_t>* out) {
    std::string str;
    uint64_t v;
    out->clear();
    // Consumes the prefix only on a match, so a failed test leaves `s` intact for the next one.
    auto starts = [&](std::string_view p) {
        if (s.substr(0, p.size()) != p) return false;
        s.remove_prefix(p.size());
        return true;
    };
    if (!s.empty() && s[0] == '"') {
        *type = REG_SZ;
        // Anything but blanks after the closing quote makes the value malformed.
        if (!quoted(s, &str) || !trim(s).empty()) return false;
        *out = wide(str);
        return true;
    }
    if (starts("dword:")) {
        *type = REG_DWORD;
        if (!number(trim(s), 8, &v)) return false;
        ULONG x = static_cast<ULONG>(v);
        out->resize(4);
        std::memcpy(out->data(), &x, 4);
        return true;
    }
    if (starts("qword:")) {
        *type = REG_QWORD;
        if (!number(trim(s), 16, &v)) return false;
        out->resize(8);
        std::memcpy(out->data(), &v, 8);
        return true;
    }
    if (starts("expand:")) {
        *type = REG_EXPAND_SZ;
        s = trim(s);
        if (!quoted(s, &str) || !trim(s).empty()) return false;
        *out = wide(str);
        return true;
    }
    if (starts("multi:")) {
        *type = REG_MULTI_SZ;
        // Each string brings its own terminator, and the loop accepts a comma after the last one.
        // multi:"a","b" gives a, 0, b, 0 and the closing 0 below, 10 bytes in all.
        for (s = trim(s); !s.empty();) {
            if (!quoted(s, &str)) return false;
            auto w = wide(str);
            out->insert(out->end(), w.begin(), w.end());
            s = trim(s);
            if (!s.empty() && s[0] == ',') s = trim(s.substr(1));
            else if (!s.empty()) return false;
        }
        // The extra 16-bit zero that ends the list; an empty list consists of this alone.
        out->push_back(0);
        out->push_back(0);
        return true;
    }
    // "hex(" is tested but not consumed, so the offsets below count from its start. In "hex(7):01"
    // the ')' is at 5, the type is the one digit at 4, and 7 characters are dropped. The type is
    // read as hexadecimal.
    bool typed = s.substr(0, 4) == "hex(";
    if (typed || starts("hex:")) {
        *type = REG_BINARY;
        if (typed) {
            size_t close = s.find("):");
            if (close == std::string_view::npos || !number(s.substr(4, close - 4), 8, &v)) return false;
            *type = static_cast<ULONG>(v);
            s.remove_prefix(close + 2);
        }
        // No bytes at all gives an empty value, and "01,02," gives two bytes, but "01,,02" fails
        // because number refuses an empty field.
        for (s = trim(s); !s.empty();) {
            size_t comma = s.find(',');
            if (!number(trim(s.substr(0, comma)), 2, &v)) return false;
            out->push_back(static_cast<uint8_t>(v));
            if (comma == std::string_view::npos) break;
            s = trim(s.substr(comma + 1));
        }
        return true;
    }
    return false;
}
}  // namespace

// Lines take effect as they are read and nothing is cleared first: the text merges into the store,
// and a failure leaves the lines before it applied. The lock is held for the whole load.
bool registry_load(std::string_view text, std::string* error) {
    std::lock_guard lock(registry::store_lock());
    registry::Key* key = nullptr;
    int line_no = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++line_no;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return fail("unterminated key name");
            // An existing key is reused, so a repeated section adds to it. "[]" has an empty path
            // and selects the root.
            key = registry::create(widen(line.substr(1, line.size() - 2)));
            continue;
        }
        if (!key) return fail("value before any key");
        std::string name;
        // '@' leaves `name` empty, which addresses the key's unnamed value.
        if (line[0] == '@') {
            line.remove_prefix(1);
        } else if (!quoted(line, &name)) {
            return fail("value name must be quoted");
        }
        line = trim(line);
        if (line.empty() || line[0] != '=') return fail("expected '='");
        ULONG type;
        std::vector<uint8_t> bytes;
        if (!data(trim(line.substr(1)), &type, &bytes)) return fail("malformed value data");
        key->set(widen(name), type, std::move(bytes));
    }
    return true;
}

}  // namespace plat::nt
