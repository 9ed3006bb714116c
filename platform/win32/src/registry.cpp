// The registry calls of user mode, carried out on the kernel stand-in's registry store.
#include <cstring>
#include <vector>

#include "internal.h"
#include "plat/nt.h"

namespace {

// Each call turns its narrow names into counted wide strings, hands them to a Zw routine and maps
// the returned NTSTATUS to a Win32 error. Calls that take a sub key build a KeyPath, which decides
// between an absolute path and one relative to an open handle. String values are kept wide in the
// store, so setting widens them and querying narrows them again. Creating and deleting a key first
// consult a list of scripted faults, shared under its own mutex; opens, queries and value writes
// do not.
struct RegistryFault {
    std::string fragment;
    LSTATUS error;
    unsigned count;
};
std::mutex g_fault_mutex;
std::vector<RegistryFault> g_faults;

// The error a scripted fault gives the creation or removal of `sub_key`, else ERROR_SUCCESS.
LSTATUS injected(LPCSTR sub_key) {
    // The first entry in the order added whose fragment occurs in `sub_key` decides, with case
    // taken into account. A null `sub_key` matches none and uses up no fault.
    std::lock_guard lock(g_fault_mutex);
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it)
        if (sub_key && std::strstr(sub_key, it->fragment.c_str())) {
            LSTATUS e = it->error;
            // The error was copied first because the erase destroys the entry. A fault added with
            // count 2 fails two matching calls and is gone for the third.
            if (--it->count == 0) g_faults.erase(it);
            return e;
        }
    return ERROR_SUCCESS;
}

// A counted wide string together with its text. `us.Buffer` points into `text`, so the object has
// to stay in place and outlive the call that reads `us`; a copy would still point at the first
// one's storage.
struct WideName {
    std::u16string text;
    UNICODE_STRING us{};
    explicit WideName(std::string_view s) : text(plat::nt::widen(s)) {
        // Lengths are in bytes and leave out the terminator: "Run" gives 6.
        us.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
        us.MaximumLength = us.Length;
        us.Buffer = const_cast<PWSTR>(reinterpret_cast<const WCHAR*>(text.data()));
    }
};

// Statuses without a case of their own become ERROR_GEN_FAILURE, so a new status that callers must
// tell apart needs a line here.
LSTATUS to_error(NTSTATUS s) {
    switch (s) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_INVALID_HANDLE: return ERROR_INVALID_HANDLE;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    case STATUS_BUFFER_OVERFLOW:
    case STATUS_BUFFER_TOO_SMALL: return ERROR_MORE_DATA;
    case STATUS_NO_MORE_ENTRIES: return ERROR_NO_MORE_ITEMS;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
    }
}

// Predefined roots are constants, not handles the kernel routines opened. Null means that `key` is
// to be used as a handle.
const char* root_path(HKEY key) {
    switch (reinterpret_cast<ULONG_PTR>(key)) {
    case 0x80000000: return "\\Registry\\Machine\\Software\\Classes";
    case 0x80000001: return "\\Registry\\User\\CurrentUser";
    case 0x80000002: return "\\Registry\\Machine";
    case 0x80000003: return "\\Registry\\User";
    default: return nullptr;
    }
}

// Object attributes for `sub_key` below `key`: absolute for the predefined roots, relative otherwise.
struct KeyPath {
    std::string path;
    std::unique_ptr<WideName> name;
    OBJECT_ATTRIBUTES attributes{};
    // With 0x80000002 and "Software\X" the path becomes "\Registry\Machine\Software\X" and the
    // root handle stays null. With an opened key the path is just "Software\X" and the key is the
    // root.
    KeyPath(HKEY key, LPCSTR sub_key) {
        HANDLE root = nullptr;
        if (const char* r = root_path(key)) {
            path = r;
            if (sub_key && *sub_key) path += std::string("\\") + sub_key;
        } else {
            root = key;
            path = sub_key ? sub_key : "";
        }
        // `attributes` keeps a pointer to `name->us`, so the KeyPath must live until the Zw call
        // has returned.
        name = std::make_unique<WideName>(path);
        InitializeObjectAttributes(&attributes, &name->us, OBJ_CASE_INSENSITIVE, root, nullptr);
    }
};

bool is_string(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

namespace plat::win32 {

void fail_registry(const std::string& fragment, LSTATUS error, unsigned count) {
    std::lock_guard lock(g_fault_mutex);
    g_faults.push_back({fragment, error, count});
}

namespace detail {
void reset_registry() {
    std::lock_guard lock(g_fault_mutex);
    g_faults.clear();
}
}  // namespace detail

}  // namespace plat::win32

extern "C" {

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    KeyPath p(key, sub_key);
    HANDLE h = nullptr;
    NTSTATUS s = ZwOpenKey(&h, access, &p.attributes);
    // `*result` is written on success only; after an error the caller's variable keeps its old
    // value.
    if (NT_SUCCESS(s)) *result = static_cast<HKEY>(h);
    return to_error(s);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD options, REGSAM access,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (!result || !sub_key) return ERROR_INVALID_PARAMETER;
    // Comes before the kernel call, so a scripted failure leaves the store as it was.
    if (LSTATUS e = injected(sub_key)) return e;
    KeyPath p(key, sub_key);
    HANDLE h = nullptr;
    ULONG disp = 0;
    NTSTATUS s = ZwCreateKey(&h, access, &p.attributes, 0, nullptr, options, &disp);
    if (NT_SUCCESS(s)) {
        *result = static_cast<HKEY>(h);
        if (disposition) *disposition = disp;
    }
    return to_error(s);
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    // Nothing was opened for a predefined root, so closing one succeeds without reaching ZwClose.
    if (root_path(key)) return ERROR_SUCCESS;
    return to_error(ZwClose(key));
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    HKEY opened = key;
    // The query needs a real handle, so a predefined root is opened just for this call and closed
    // again after the loop.
    if (root_path(key) && RegOpenKeyExA(key, nullptr, 0, KEY_READ, &opened) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    WideName n(name ? name : "");
    ULONG needed = 0;
    std::vector<uint8_t> info(256);
    NTSTATUS s;
    while (true) {
        s = ZwQueryValueKey(opened, &n.us, KeyValuePartialInformation, info.data(), static_cast<ULONG>(info.size()),
                            &needed);
        // Repeats only while the value is larger than the buffer. If 300 bytes are needed, the
        // first pass with 256 fails, the buffer grows to 300 and the second pass reads it.
        if ((s != STATUS_BUFFER_OVERFLOW && s != STATUS_BUFFER_TOO_SMALL) || needed <= info.size()) break;
        info.resize(needed);
    }
    if (opened != key) RegCloseKey(opened);
    if (!NT_SUCCESS(s)) return to_error(s);
    auto* partial = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(info.data());
    std::vector<uint8_t> value(partial->Data, partial->Data + partial->DataLength);
    if (is_string(partial->Type)) {
        // From here on sizes count narrow bytes, not the stored wide ones. An odd last byte of the
        // stored data is dropped by the division.
        std::u16string wide(value.size() / 2, u'\0');
        if (!wide.empty()) std::memcpy(wide.data(), value.data(), wide.size() * 2);
        std::string narrow = plat::nt::narrow(wide);
        value.assign(narrow.begin(), narrow.end());
    }
    if (type) *type = partial->Type;
    if (!size) return ERROR_SUCCESS;
    // The caller's capacity must be read before `*size` is overwritten with the real size. That
    // size is thus reported even with ERROR_MORE_DATA or without a data buffer, which lets a
    // caller ask first and allocate afterwards.
    DWORD room = *size;
    *size = static_cast<DWORD>(value.size());
    if (!data) return ERROR_SUCCESS;
    if (room < value.size()) return ERROR_MORE_DATA;
    if (!value.empty()) std::memcpy(data, value.data(), value.size());  // an empty one may have no storage
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> stored(data, data + size);
    if (is_string(type)) {
        // The view spans exactly `size` bytes, so the text needs no terminator and inner zeros, as
        // in REG_MULTI_SZ, do not cut it short.
        std::u16string wide = plat::nt::widen(std::string_view(reinterpret_cast<const char*>(data), size));
        stored.assign(reinterpret_cast<const uint8_t*>(wide.data()),
                      reinterpret_cast<const uint8_t*>(wide.data()) + wide.size() * 2);
    }
    WideName n(name ? name : "");
    return to_error(ZwSetValueKey(key, &n.us, 0, type, stored.data(), static_cast<ULONG>(stored.size())));
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
    WideName n(name ? name : "");
    return to_error(ZwDeleteValueKey(key, &n.us));
}

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
    if (LSTATUS e = injected(sub_key)) return e;
    HKEY sub = nullptr;
    if (LSTATUS e = RegOpenKeyExA(key, sub_key, 0, KEY_ALL_ACCESS, &sub)) return e;
    // The result is kept aside because the handle has to be closed whether or not the delete
    // worked.
    LSTATUS e = to_error(ZwDeleteKey(sub));
    RegCloseKey(sub);
    return e;
}

// Callers count `index` up from 0 until ERROR_NO_MORE_ITEMS.
LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPSTR, LPDWORD,
                             PFILETIME) {
    if (!name || !name_size) return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> info(sizeof(KEY_BASIC_INFORMATION) + 512 * sizeof(WCHAR));
    ULONG needed = 0;
    NTSTATUS s = ZwEnumerateKey(key, index, KeyBasicInformation, info.data(), static_cast<ULONG>(info.size()), &needed);
    if (!NT_SUCCESS(s)) return to_error(s);
    auto* basic = reinterpret_cast<KEY_BASIC_INFORMATION*>(info.data());
    std::u16string wide(basic->NameLength / 2, u'\0');
    std::memcpy(wide.data(), basic->Name, basic->NameLength);
    std::string narrow = plat::nt::narrow(wide);
    // On entry `*name_size` includes room for the terminator, on return it does not: "Run" needs 4
    // and reports 3. When the room is too small, `*name_size` is left unchanged.
    if (narrow.size() + 1 > *name_size) return ERROR_MORE_DATA;
    std::memcpy(name, narrow.c_str(), narrow.size() + 1);
    *name_size = static_cast<DWORD>(narrow.size());
    return ERROR_SUCCESS;
}

}  // extern "C"
