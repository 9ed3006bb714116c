// The one registry store: a tree of keys whose names compare without regard to case, each holding
// typed values of exact size in the order they were first written.
#include <algorithm>
#include <map>
#include <memory>

#include "internal.h"
#include "plat/nt.h"
#include "plat/registry_store.h"

namespace plat::nt::registry {

namespace {
// Folds a to z only; accented and other letters compare exactly.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// Gives the form under which `subkeys` and `order` hold a name. Lookups must fold the same way or
// they miss.
std::u16string fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = upper(c);
    return out;
}

// Whether two names are one without regard to case (drivers read their values by name, often).
bool same_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// The root lives until the program ends and its address is fixed; clear() empties it instead of
// replacing it.
Key& root() {
    static Key r;
    return r;
}

std::vector<std::u16string> split(std::u16string_view path) {
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos) j = path.size();
        if (j > i) parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}
}  // namespace

// The parent owns the child; the pointer is good until that child is removed or the store is
// cleared.
Key* Key::child(std::u16string_view child_name) {
    auto it = subkeys.find(fold(child_name));
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::create_child(std::u16string_view child_name, bool* created) {
    // Indexing inserts an empty pointer when the name is new, which is what tells a new key from
    // an old one below.
    auto& slot = subkeys[fold(child_name)];
    if (created) *created = !slot;
    if (!slot) {
        slot = std::make_unique<Key>();
        // The first creator's spelling is kept for display, while `order` gets the folded form so
        // that it can index `subkeys`.
        slot->name = std::u16string(child_name);
        slot->parent = this;
        order.push_back(fold(child_name));
    }
    return slot.get();
}

// Compares identity as well as name, so a key that is not this one's child is refused even if a
// child shares its name. Success destroys `k` with everything below it.
bool Key::remove_child(Key* k) {
    std::u16string f = fold(k->name);
    auto it = subkeys.find(f);
    if (it == subkeys.end() || it->second.get() != k) return false;
    subkeys.erase(it);
    // `k` is gone by now, so the folded name taken earlier is used instead of k->name.
    order.erase(std::find(order.begin(), order.end(), f));
    return true;
}

// Points into `values`, so do not keep the result across a set or erase on this key.
Value* Key::value(std::u16string_view value_name) {
    for (auto& v : values)
        if (same_name(v.name, value_name)) return &v;
    return nullptr;
}

// Overwriting changes type and data but keeps the value's place in the order and the spelling of
// its first write.
void Key::set(std::u16string_view value_name, ULONG type, std::vector<uint8_t> data) {
    if (Value* v = value(value_name)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    values.push_back(Value{std::u16string(value_name), type, std::move(data)});
}

bool Key::erase(std::u16string_view value_name) {
    for (auto it = values.begin(); it != values.end(); ++it)
        if (same_name(it->name, value_name)) {
            values.erase(it);
            return true;
        }
    return false;
}

// Walks the path in place, skipping empty parts as split does. A missing part makes `k` null and
// ends the loop; an empty path returns the starting key. Like create, it takes no lock, so callers
// hold store_lock around the call and their use of the result.
Key* find(std::u16string_view path, Key* from) {
    Key* k = from ? from : &root();
    for (size_t i = 0; k && i <= path.size();) {
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos) j = path.size();
        if (j > i) k = k->child(path.substr(i, j - i));
        i = j + 1;
    }
    return k;
}

// Makes whatever parts are missing. `created` is true if at least one was new: for A\B with A
// present and B absent it is true, and with both present it is false.
Key* create(std::u16string_view path, Key* from, bool* created) {
    Key* k = from ? from : &root();
    bool any = false;
    for (auto& part : split(path)) {
        bool c = false;
        k = k->create_child(part, &c);
        any = any || c;
    }
    if (created) *created = any;
    return k;
}

// Recursive, so a thread already holding it can call functions here that lock for themselves.
std::recursive_mutex& store_lock() {
    static std::recursive_mutex m;
    return m;
}

// Destroys all keys below the root, so Key pointers to them obtained earlier are dead afterwards.
void clear() {
    std::lock_guard lock(store_lock());
    root().subkeys.clear();
    root().order.clear();
    root().values.clear();
}

}  // namespace plat::nt::registry

// ---- test-facing API
namespace plat::nt {
using registry::Key;

// Maps each byte to the code unit of the same value; UTF-8 is not decoded. The unsigned type keeps
// 0xE9 at 0x00E9 instead of sign-extending it.
std::u16string widen(std::string_view s) {
    std::u16string out;
    for (unsigned char c : s) out += char16_t(c);
    return out;
}

// The reverse of widen; units above 0xFF have no byte and turn into '?'.
std::string narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 0x100 ? char(c) : '?';
    return out;
}

void registry_clear() { registry::clear(); }

// One lock spans create and set, so the key cannot vanish between the two.
void registry_set(std::string_view key_path, std::string_view name, ULONG type, std::vector<uint8_t> data) {
    std::lock_guard lock(registry::store_lock());
    registry::create(widen(key_path))->set(widen(name), type, std::move(data));
}

void registry_set_dword(std::string_view key_path, std::string_view name, ULONG value) {
    std::vector<uint8_t> d(4);
    std::memcpy(d.data(), &value, 4);
    registry_set(key_path, name, REG_DWORD, std::move(d));
}

static std::vector<uint8_t> wide_bytes(std::string_view s, bool terminate = true) {
    std::u16string w = widen(s);
    if (terminate) w.push_back(0);
    std::vector<uint8_t> d(w.size() * 2);
    std::memcpy(d.data(), w.data(), d.size());
    return d;
}

void registry_set_string(std::string_view key_path, std::string_view name, std::string_view value) {
    registry_set(key_path, name, REG_SZ, wide_bytes(value));
}

// A missing key and a missing value look the same to the caller: both give nullopt.
std::optional<RegValue> registry_get(std::string_view key_path, std::string_view name) {
    std::lock_guard lock(registry::store_lock());
    Key* k = registry::find(widen(key_path));
    if (!k) return std::nullopt;
    registry::Value* v = k->value(widen(name));
    if (!v) return std::nullopt;
    return RegValue{v->type, v->data};
}

// Strict about both type and size; a REG_DWORD that was stored with other than 4 bytes reads as
// absent.
std::optional<ULONG> registry_get_dword(std::string_view key_path, std::string_view name) {
    auto v = registry_get(key_path, name);
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    ULONG x;
    std::memcpy(&x, v->data.data(), 4);
    return x;
}

std::optional<std::string> registry_get_string(std::string_view key_path, std::string_view name) {
    auto v = registry_get(key_path, name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return std::nullopt;
    // Works on data with or without terminators. Halving drops an odd last byte, so 5 bytes give 2
    // units, and zeros at the end are stripped next.
    std::u16string w(v->data.size() / 2, u'\0');
    std::memcpy(w.data(), v->data.data(), w.size() * 2);
    while (!w.empty() && w.back() == 0) w.pop_back();
    return narrow(w);
}

bool registry_key_exists(std::string_view key_path) {
    std::lock_guard lock(registry::store_lock());
    return registry::find(widen(key_path)) != nullptr;
}

// Lists children in creation order with their original spelling. A missing key gives an empty
// list, just like a key without children.
std::vector<std::string> registry_subkeys(std::string_view key_path) {
    std::vector<std::string> out;
    std::lock_guard lock(registry::store_lock());
    if (Key* k = registry::find(widen(key_path)))
        for (auto& f : k->order) out.push_back(narrow(k->subkeys[f]->name));
    return out;
}

namespace detail {
void reset_registry() { registry::clear(); }
}  // namespace detail
}  // namespace plat::nt
