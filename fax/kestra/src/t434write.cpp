// The T.434 writer: builds the BER message in a file from the values the caller's callback supplies
// attribute by attribute. Every length is written in the five-byte long form and patched once the
// content behind it is written, so content can come from the callback through the file itself.
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "kestra/src/t434.h"

using namespace kestra;

namespace {

constexpr int kStringRoom = 512, kTimeRoom = 40, kIntegerRoom = 4;
constexpr int kMoreItems = static_cast<int>(0x80000000u), kNextConstructed = 0x40000000;
constexpr int kLengthBits = 0x3FFFFFFF;
constexpr int kAbort = -1;
constexpr uint8_t kFtam3[5] = {0x28, 0xC2, 0x7B, 0x05, 0x03};  // 1.0.8571.5.3, unstructured binary

class Writer {
public:
    explicit Writer(VellT434Args* a) : a_(a), f_(a->file) {}

    int run() {
        if (a_->version < 0 || a_->version >= 3 || !f_) {
            set_result(&a_->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
            return 1;
        }
        if (a_->version == 0) a_->version = 2;
        seek_end();
        if (tell() == 0) open_item(T434_MSG);
        long seq = open_item(T434_SEQUENCE);
        bool primitive_written = false;
        for (uint8_t tag : kT434Tags) {
            if (state_ != State::Ok) break;
            bool other_form = t434_value(tag) == T434Value::OtherBits || t434_value(tag) == T434Value::OtherGraphic;
            if (other_form && primitive_written) {
                primitive_written = false;
                continue;
            }
            primitive_written = attribute(tag);
        }
        long end = tell();
        patch(seq, end);
        patch(0, end);
        finish(end);
        if (state_ == State::Aborted) {
            _wh_debug(nullptr, VELL_DBG_ERROR, "User abort of Emit.");
            set_result(&a_->result, WH_STATUS_USER_TERMINATED, 0);
        }
        return state_ == State::Ok ? 0 : 1;
    }

private:
    // After the first failure or the callback's abort nothing more is written or asked.
    enum class State { Ok, Failed, Aborted };

    void fail(const char* text, int code = APIERR_FILEIO) {
        if (state_ != State::Ok) return;
        _wh_debug(nullptr, VELL_DBG_ERROR, "%s", text);
        set_result(&a_->result, WH_STATUS_ERROR, code);
        state_ = State::Failed;
    }
    long tell() {
        if (state_ != State::Ok) return 0;
        long p = std::ftell(f_);
        if (p < 0) fail("Ftell error writing file.");
        high_ = p > high_ ? p : high_;
        return p;
    }
    void seek(long to) {
        if (state_ == State::Ok && std::fseek(f_, to, SEEK_SET) != 0) fail("Fseek error writing file.");
    }
    void seek_end() {
        if (std::fseek(f_, 0, SEEK_END) != 0) fail("Fseek error writing file.");
    }
    void write(const void* p, long n) {
        if (state_ != State::Ok) return;
        if (n > 0 && std::fwrite(p, 1, static_cast<size_t>(n), f_) != static_cast<size_t>(n)) fail("Error writing file.");
        tell();
    }
    void byte(int b) {
        uint8_t v = static_cast<uint8_t>(b);
        write(&v, 1);
    }
    void length(uint32_t n) {
        uint8_t l[5] = {0x84, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                        static_cast<uint8_t>(n)};
        write(l, 5);
    }
    // The tag and a length to patch; returns where the tag lies.
    long open_item(int tag) {
        long at = tell();
        byte(tag);
        length(0);
        return at;
    }
    // The item at `at` holds everything up to `end`.
    void patch(long at, long end) {
        if (at < 0 || state_ != State::Ok) return;
        if (end < at + 6) return fail("Incorrect offset writing file.");
        seek(at + 1);
        length(static_cast<uint32_t>(end - at - 6));
        seek(end);
    }
    // An item left out: what was written of it is given back.
    void remove(long at) { seek(at); }
    void finish(long end) {
        if (state_ != State::Ok || high_ <= end) return;
        // Items left out at the end leave nothing behind the message.
        if (std::fflush(f_) != 0 || ftruncate(fileno(f_), end) != 0) fail("Error writing file.");
    }

    void* ask(int tag, int kind, int* len) {
        if (state_ != State::Ok || !a_->emit_func) return nullptr;
        void* v = a_->emit_func(tag, kind, f_, len, a_->user_arg);
        if (*len != kAbort) return v;
        state_ = State::Aborted;
        return nullptr;
    }

    void primitive(int tag, const void* value, uint32_t n) {
        byte(tag);
        length(n);
        write(value, n);
    }

    // A string asked of the callback; false when it left the attribute out.
    bool string(int tag, int kind) {
        int len = kStringRoom;
        void* v = ask(tag, kind, &len);
        if (!v) return false;
        if (len < 0) {
            fail("Error writing file.", APIERR_BADPARAMETER);
            return false;
        }
        primitive(tag, v, static_cast<uint32_t>(len));
        return true;
    }

    // Content that the callback writes itself; false when it wrote none.
    bool written_by_callback(int tag, int kind) {
        long at = open_item(tag);
        int len = 0;
        if (!ask(tag, kind, &len)) {
            remove(at);
            return false;
        }
        patch(at, tell());
        return true;
    }

    bool time(int tag) {
        int len = kTimeRoom;
        auto* t = static_cast<const VellT434Time*>(ask(tag, T434_KIND_TIME, &len));
        if (!t) return false;
        char text[48];
        int n = a_->short_year ? std::snprintf(text, sizeof text, "%02d", ((t->year % 100) + 100) % 100)
                               : std::snprintf(text, sizeof text, "%04d", t->year + 1900);
        n += std::snprintf(text + n, sizeof text - n, "%02d%02d%02d%02d", t->month + 1, t->day, t->hour, t->minute);
        if (t->zone == 0) {
            n += std::snprintf(text + n, sizeof text - n, "Z");
        } else if (t->zone != 32000) {
            int z = t->zone < 0 ? -t->zone : t->zone;  // the sign stands apart: -30 is "-0030"
            n += std::snprintf(text + n, sizeof text - n, "%c%02d%02d", t->zone < 0 ? '-' : '+', z / 60, z % 60);
        }
        primitive(tag, text, static_cast<uint32_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
        return true;
    }

    bool integer(int tag) {
        int len = kIntegerRoom;
        auto* v = static_cast<const uint32_t*>(ask(tag, T434_KIND_INTEGER, &len));
        if (!v) return false;
        uint32_t x = *v;
        int n = x < 0x100 ? 1 : x <= 0xFFFF ? 2 : x <= 0xFFFFFF ? 3 : 4;
        uint8_t b[4];
        for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(x >> (8 * (n - 1 - i)));
        primitive(tag, b, static_cast<uint32_t>(n));
        return true;
    }

    void version() {
        int bit = a_->version - 1;
        uint8_t v[4] = {static_cast<uint8_t>(7 - bit % 8)};
        int n = 1 + bit / 8;
        v[n] = static_cast<uint8_t>(1 << (7 - bit % 8));
        primitive(T434_VERSION, v, static_cast<uint32_t>(n + 1));
    }

    // Items of kind GraphicString, or written by the callback in constructed form, while the callback
    // asks for more; a list without items is left out.
    bool list(int tag) {
        long at = open_item(tag);
        bool any = false, constructed = false;
        while (true) {
            int len = kStringRoom;
            long item = tell();
            void* v;
            if (constructed) {
                open_item(T434_KIND_GRAPHIC_C);
                len = 0;
                v = ask(tag, T434_KIND_GRAPHIC_C, &len);
                if (v)
                    patch(item, tell());
                else
                    remove(item);
            } else {
                v = ask(tag, T434_KIND_GRAPHIC, &len);
                if (v) primitive(T434_KIND_GRAPHIC, v, static_cast<uint32_t>(len & kLengthBits));
            }
            if (!v) break;
            any = true;
            if (!(len & kMoreItems)) break;
            constructed = (len & kNextConstructed) != 0;
        }
        if (!any) {
            remove(at);
            return false;
        }
        patch(at, tell());
        return true;
    }

    // Version 2 carries these as an OBJECT IDENTIFIER when the callback has one.
    bool reference(int tag) {
        if (a_->version == 2) {
            int len = kStringRoom;
            void* v = ask(tag, T434_KIND_OID, &len);
            if (v && len >= 0) {
                byte(tag);
                length(static_cast<uint32_t>(len) + 6);
                primitive(T434_KIND_OID, v, static_cast<uint32_t>(len));
                return true;
            }
        }
        return list(tag);
    }

    bool content() {
        if (a_->raw_content) return written_by_callback(T434_CONTENT, T434_KIND_RAW);
        long at = open_item(T434_CONTENT);
        long external = -1, data;
        if (a_->version == 1) {
            external = open_item(0x28);
            primitive(T434_KIND_OID, kFtam3, sizeof kFtam3);
            data = open_item(0x81);
        } else {
            data = open_item(T434_KIND_OCTETS);
        }
        int len = 0;
        if (!ask(T434_CONTENT, T434_KIND_RAW, &len)) {
            remove(at);
            return false;
        }
        long end = tell();
        patch(data, end);
        patch(external, end);
        patch(at, end);
        return true;
    }

    // One attribute of the table; true when its primitive form was written.
    bool attribute(int tag) {
        switch (t434_value(tag)) {
        case T434Value::Version: version(); return true;
        case T434Value::BitString: return string(tag, T434_KIND_BITSTRING);
        case T434Value::Graphic: return string(tag, T434_KIND_GRAPHIC);
        case T434Value::Oid: return string(tag, T434_KIND_OID);
        case T434Value::Time: return time(tag);
        case T434Value::Integer: return integer(tag);
        case T434Value::List: return tag == 0xB3 || tag == 0xB8 ? reference(tag) : list(tag);
        case T434Value::Content: return content();
        case T434Value::OtherBits: written_by_callback(tag, T434_KIND_BITSTRING_C); return false;
        case T434Value::OtherGraphic: written_by_callback(tag, T434_KIND_GRAPHIC_C); return false;
        case T434Value::Callback: written_by_callback(tag, T434_KIND_RAW); return false;
        }
        return false;
    }

    VellT434Args* a_;
    FILE* f_;
    long high_ = 0;
    State state_ = State::Ok;
};

}  // namespace

VELL_API int VellT434EmitFile(VellT434Args* a) { return Writer(a).run(); }
