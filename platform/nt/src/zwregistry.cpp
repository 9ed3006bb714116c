// The kernel's registry calls on the store, each under the store's lock.
#include <algorithm>
#include <map>

#include "internal.h"
#include "plat/nt.h"
#include "plat/registry_store.h"

using plat::nt::registry::Key;
using Lock = std::lock_guard<std::recursive_mutex>;

namespace {
std::map<HANDLE, Key*> g_handles;
uintptr_t g_next_handle = 0x100;

std::u16string_view view(PUNICODE_STRING s) {
    if (!s || !s->Buffer) return {};
    return {s->Buffer, size_t(s->Length / 2)};
}

Key* key_of(HANDLE h) {
    auto it = g_handles.find(h);
    return it == g_handles.end() ? nullptr : it->second;
}

HANDLE open_handle(Key* k) {
    HANDLE h = reinterpret_cast<HANDLE>(g_next_handle);
    g_next_handle += 4;
    g_handles[h] = k;
    return h;
}

// Resolves the object name against the root directory, or from the store's root when it is absolute.
NTSTATUS resolve(POBJECT_ATTRIBUTES a, Key** base, std::u16string_view* path) {
    if (!a || !a->ObjectName) return STATUS_INVALID_PARAMETER;
    *path = view(a->ObjectName);
    *base = nullptr;
    if (a->RootDirectory) {
        *base = key_of(a->RootDirectory);
        if (!*base) return STATUS_INVALID_HANDLE;
    } else if (path->empty() || (*path)[0] != u'\\') {
        return STATUS_OBJECT_PATH_NOT_FOUND;
    }
    return STATUS_SUCCESS;
}

bool within(Key* k, Key* ancestor) {
    for (; k; k = k->parent)
        if (k == ancestor) return true;
    return false;
}

// Writes the fixed part and as much of the rest as fits, the platform's way.
NTSTATUS fill(const std::vector<uint8_t>& record, size_t fixed, PVOID info, ULONG length, PULONG result_length) {
    if (result_length) *result_length = static_cast<ULONG>(record.size());
    if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
    if (length < record.size()) {
        std::memcpy(info, record.data(), fixed);
        return STATUS_BUFFER_OVERFLOW;
    }
    std::memcpy(info, record.data(), record.size());
    return STATUS_SUCCESS;
}

void put32(std::vector<uint8_t>& r, size_t at, ULONG v) { std::memcpy(r.data() + at, &v, 4); }

NTSTATUS value_record(const plat::nt::registry::Value& v, KEY_VALUE_INFORMATION_CLASS cls, PVOID info, ULONG length,
                      PULONG result_length) {
    ULONG name_bytes = static_cast<ULONG>(v.name.size() * 2);
    ULONG data_bytes = static_cast<ULONG>(v.data.size());
    std::vector<uint8_t> r;
    switch (cls) {
    case KeyValueBasicInformation: {
        size_t fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
        r.assign(fixed + name_bytes, 0);
        put32(r, 4, v.type);
        put32(r, 8, name_bytes);
        std::memcpy(r.data() + fixed, v.name.data(), name_bytes);
        return fill(r, fixed, info, length, result_length);
    }
    case KeyValueFullInformation: {
        size_t fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        ULONG data_offset = static_cast<ULONG>((fixed + name_bytes + 3) & ~size_t(3));
        r.assign(data_offset + data_bytes, 0);
        put32(r, 4, v.type);
        put32(r, 8, data_offset);
        put32(r, 12, data_bytes);
        put32(r, 16, name_bytes);
        std::memcpy(r.data() + fixed, v.name.data(), name_bytes);
        if (data_bytes) std::memcpy(r.data() + data_offset, v.data.data(), data_bytes);
        return fill(r, fixed, info, length, result_length);
    }
    case KeyValuePartialInformation: {
        size_t fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        r.assign(fixed + data_bytes, 0);
        put32(r, 4, v.type);
        put32(r, 8, data_bytes);
        if (data_bytes) std::memcpy(r.data() + fixed, v.data.data(), data_bytes);
        return fill(r, fixed, info, length, result_length);
    }
    }
    return STATUS_INVALID_INFO_CLASS;
}
}  // namespace

namespace plat::nt::detail {
void reset_zw_handles() {
    std::lock_guard lock(plat::nt::registry::store_lock());
    g_handles.clear();
    g_next_handle = 0x100;
}
}  // namespace plat::nt::detail

extern "C" NTSTATUS NTAPI ZwOpenKey(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes) {
    Lock lock(plat::nt::registry::store_lock());
    Key* base;
    std::u16string_view path;
    if (NTSTATUS s = resolve(attributes, &base, &path); !NT_SUCCESS(s)) return s;
    Key* k = plat::nt::registry::find(path, base);
    if (!k) return STATUS_OBJECT_NAME_NOT_FOUND;
    *key = open_handle(k);
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI ZwCreateKey(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, ULONG, PUNICODE_STRING,
                                      ULONG, PULONG disposition) {
    Lock lock(plat::nt::registry::store_lock());
    Key* base;
    std::u16string_view path;
    if (NTSTATUS s = resolve(attributes, &base, &path); !NT_SUCCESS(s)) return s;
    bool created = false;
    Key* k = plat::nt::registry::create(path, base, &created);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *key = open_handle(k);
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI ZwClose(HANDLE handle) {
    Lock lock(plat::nt::registry::store_lock());
    return g_handles.erase(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

extern "C" NTSTATUS NTAPI ZwDeleteKey(HANDLE key) {
    Lock lock(plat::nt::registry::store_lock());
    Key* k = key_of(key);
    if (!k) return STATUS_INVALID_HANDLE;
    if (!k->parent) return STATUS_ACCESS_DENIED;
    // Handles into the deleted subtree stop working.
    for (auto it = g_handles.begin(); it != g_handles.end();)
        it = (it->first != key && within(it->second, k)) ? g_handles.erase(it) : std::next(it);
    g_handles.erase(key);
    k->parent->remove_child(k);
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS info_class,
                                          PVOID info, ULONG length, PULONG result_length) {
    Lock lock(plat::nt::registry::store_lock());
    Key* k = key_of(key);
    if (!k) return STATUS_INVALID_HANDLE;
    auto* v = k->value(view(name));
    if (!v) return STATUS_OBJECT_NAME_NOT_FOUND;
    return value_record(*v, info_class, info, length, result_length);
}

extern "C" NTSTATUS NTAPI ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG, ULONG type, PVOID data, ULONG size) {
    Lock lock(plat::nt::registry::store_lock());
    Key* k = key_of(key);
    if (!k) return STATUS_INVALID_HANDLE;
    if (size && !data) return STATUS_INVALID_PARAMETER;
    auto* bytes = static_cast<const uint8_t*>(data);
    k->set(view(name), type, std::vector<uint8_t>(bytes, bytes + size));
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS NTAPI ZwDeleteValueKey(HANDLE key, PUNICODE_STRING name) {
    Lock lock(plat::nt::registry::store_lock());
    Key* k = key_of(key);
    if (!k) return STATUS_INVALID_HANDLE;
    return k->erase(view(name)) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

extern "C" NTSTATUS NTAPI ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS info_class, PVOID info,
                                         ULONG length, PULONG result_length) {
    Lock lock(plat::nt::registry::store_lock());
    Key* k = key_of(key);
    if (!k) return STATUS_INVALID_HANDLE;
    if (info_class != KeyBasicInformation) return STATUS_INVALID_INFO_CLASS;
    if (index >= k->order.size()) return STATUS_NO_MORE_ENTRIES;
    const std::u16string& n = k->subkeys[k->order[index]]->name;
    size_t fixed = offsetof(KEY_BASIC_INFORMATION, Name);
    std::vector<uint8_t> r(fixed + n.size() * 2, 0);
    put32(r, 12, static_cast<ULONG>(n.size() * 2));
    std::memcpy(r.data() + fixed, n.data(), n.size() * 2);
    return fill(r, fixed, info, length, result_length);
}

extern "C" NTSTATUS NTAPI ZwEnumerateValueKey(HANDLE key, ULONG index, KEY_VALUE_INFORMATION_CLASS info_class,
                                              PVOID info, ULONG length, PULONG result_length) {
    Lock lock(plat::nt::registry::store_lock());
    Key* k = key_of(key);
    if (!k) return STATUS_INVALID_HANDLE;
    if (index >= k->values.size()) return STATUS_NO_MORE_ENTRIES;
    return value_record(k->values[index], info_class, info, length, result_length);
}
